// Reads on the readers of a loaded database: committed data only, beside the
// writer's open transaction and beside each other, nothing that writes, and
// no reader left holding the file once the database is closed.
#include "sql_fixture.hpp"

#include <filesystem>

namespace tillwise::sql::testing {
namespace {

class read_test : public sql_test {
protected:
  void SetUp() override {
    sql_test::SetUp();
    execute("PRAGMA journal_mode = WAL");
    execute("CREATE TABLE sales (id INTEGER PRIMARY KEY, amount REAL)");
    execute("INSERT INTO sales (amount) VALUES (100), (250)");
  }

  reply read_reply(json statements, const std::string &db = db_name) {
    return call("plugin:sql|read", json{{"db", db}, {"statements", std::move(statements)}});
  }

  static json statement(const std::string &query, json values = json::array()) {
    return json{{"query", query}, {"values", std::move(values)}};
  }

  // Reads that must succeed; answers the rows of each statement.
  json read(json statements) {
    const reply r = read_reply(std::move(statements));
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? json::parse(r.json) : json();
  }

  // How many of this process's open files are the database file itself.
  [[nodiscard]] int handles_on_file() const {
    const auto file = std::filesystem::canonical(m_folder.path() / "tillwise.db");
    int count = 0;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = std::filesystem::read_symlink(fd.path(), ec);
      if (!ec && target == file) ++count;
    }
    return count;
  }
};

TEST_F(read_test, answers_the_rows_of_each_statement_with_bound_values) {
  const json answer = read(json::array({statement("SELECT SUM(amount) AS total FROM sales"),
                                        statement("SELECT id FROM sales WHERE amount > ?", json::array({150}))}));
  EXPECT_EQ(answer, json::parse(R"([[{"total":350.0}],[{"id":2}]])"));
}

TEST_F(read_test, sees_committed_data_and_does_not_wait_for_the_writers_transaction) {
  execute("BEGIN IMMEDIATE");
  execute("INSERT INTO sales (amount) VALUES (1000)");
  // The writer's worker is inside its transaction; the read answers at once
  // from the data committed before it.
  EXPECT_EQ(read(json::array({statement("SELECT COUNT(*) AS n FROM sales")})), json::parse(R"([[{"n":2}]])"));
  // The writer itself still sees its own row.
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM sales"), json::parse(R"([{"n":3}])"));
  execute("COMMIT");
  EXPECT_EQ(read(json::array({statement("SELECT COUNT(*) AS n FROM sales")})), json::parse(R"([[{"n":3}]])"));
}

TEST_F(read_test, refuses_every_statement_that_could_write_or_hold_a_transaction) {
  const char *const refused[] = {
      "INSERT INTO sales (amount) VALUES (5)",
      "UPDATE sales SET amount = 0",
      "DELETE FROM sales",
      "CREATE TABLE other (x)",
      "DROP TABLE sales",
      "PRAGMA query_only = OFF",
      "PRAGMA user_version = 7",
      "BEGIN",
      "COMMIT",
      "SAVEPOINT held",
      "ATTACH DATABASE 'other.db' AS other",
      "WITH n AS (SELECT 1) INSERT INTO sales (amount) SELECT 9 FROM n",
  };
  for (const char *query : refused) {
    // A statement that reads first: the refusal ends the read transaction too.
    const reply r = read_reply(json::array({statement("SELECT 1 AS one"), statement(query)}));
    EXPECT_FALSE(r.ok) << query;
    EXPECT_NE(r.error.find("statement 2 of 2 failed"), std::string::npos) << query << ": " << r.error;
  }
  // Nothing changed, and the readers still answer (no transaction was left open).
  EXPECT_EQ(read(json::array({statement("SELECT COUNT(*) AS n, SUM(amount) AS total FROM sales")})),
            json::parse(R"([[{"n":2,"total":350.0}]])"));
  EXPECT_EQ(select("PRAGMA user_version"), json::parse(R"([{"user_version":0}])"));
  execute("INSERT INTO sales (amount) VALUES (5)");
  EXPECT_EQ(read(json::array({statement("SELECT COUNT(*) AS n FROM sales")})), json::parse(R"([[{"n":3}]])"));
}

TEST_F(read_test, refuses_malformed_lists_and_databases_not_loaded) {
  EXPECT_FALSE(read_reply(json::array({json{{"query", "SELECT 1"}}})).ok);
  EXPECT_FALSE(call("plugin:sql|read", json{{"db", db_name}}).ok);
  const reply unknown = read_reply(json::array({statement("SELECT 1")}), "sqlite:other.db");
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.error.find("sqlite:other.db"), std::string::npos) << unknown.error;
  // A read never makes the file it names.
  EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "other.db"));
}

TEST_F(read_test, a_second_read_runs_on_another_reader_while_the_first_is_busy) {
  // The first read counts long enough to be still running when the second
  // is sent; the second must not queue behind it.
  const json slow = json::array(
      {statement("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) "
                 "SELECT COUNT(*) AS n FROM n")});
  const json quick = json::array({statement("SELECT COUNT(*) AS n FROM sales")});
  reply_sink sink(2);
  m_plugin->invoke("plugin:sql|read", json{{"db", db_name}, {"statements", slow}}.dump(), sink.callback(0));
  m_plugin->invoke("plugin:sql|read", json{{"db", db_name}, {"statements", quick}}.dump(), sink.callback(1));
  sink.wait();
  ASSERT_TRUE(sink.at(0).ok) << sink.at(0).error;
  ASSERT_TRUE(sink.at(1).ok) << sink.at(1).error;
  EXPECT_EQ(json::parse(sink.at(0).json), json::parse(R"([[{"n":3000000}]])"));
  EXPECT_EQ(json::parse(sink.at(1).json), json::parse(R"([[{"n":2}]])"));
  EXPECT_NE(sink.thread_of(0), sink.thread_of(1));
}

TEST_F(read_test, closing_the_database_closes_its_readers) {
  // Two readers open: one busy, one beside it.
  reply_sink sink(2);
  const json count = json::array({statement("SELECT COUNT(*) AS n FROM sales")});
  m_plugin->invoke("plugin:sql|read",
                   json{{"db", db_name},
                        {"statements", json::array({statement("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                                              "FROM n WHERE i < 1000000) SELECT COUNT(*) FROM n")})}}
                       .dump(),
                   sink.callback(0));
  m_plugin->invoke("plugin:sql|read", json{{"db", db_name}, {"statements", count}}.dump(), sink.callback(1));
  sink.wait();
  EXPECT_GE(handles_on_file(), 3);

  ASSERT_TRUE(call("plugin:sql|close", json{{"db", db_name}}).ok);
  // No handle is left on the file, so a restore may replace it.
  EXPECT_EQ(handles_on_file(), 0);
  EXPECT_FALSE(read_reply(count).ok);

  // A file put in its place is what the next load and its readers see.
  std::filesystem::remove(m_folder.path() / "tillwise.db");
  std::filesystem::remove(m_folder.path() / "tillwise.db-wal");
  std::filesystem::remove(m_folder.path() / "tillwise.db-shm");
  load();
  execute("CREATE TABLE sales (id INTEGER PRIMARY KEY, amount REAL)");
  EXPECT_EQ(read(count), json::parse(R"([[{"n":0}]])"));
}

} // namespace
} // namespace tillwise::sql::testing
