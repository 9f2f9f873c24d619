// Statements stay inside the file they were sent to: ATTACH, DETACH, VACUUM
// INTO and the pragmas that move SQLite's temporary files are refused with a
// text that names what was refused, nothing is written anywhere else, and the
// connection, with any transaction the page holds open, stays as it was.
#include "sql_fixture.hpp"

#include <algorithm>
#include <iterator>

namespace tillwise::sql::testing {
namespace {

// Sends statements that would make SQLite open, write or move files elsewhere, and checks both the
// refusal text and the absence of any effect. Every test starts with two rows in t and an empty
// folder below m_folder, so a file found there later, or a changed row count, shows that a
// statement got through. The refusal test tries its cases through execute and select alike. The
// other two tests mark the limits of the refusal: in-place maintenance keeps working, and an open
// transaction survives.
class confinement_test : public sql_test {
protected:
  void SetUp() override {
    sql_test::SetUp();
    execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    execute("INSERT INTO t VALUES (1, 'one'), (2, 'two')");
    // The folder has to exist before the statements run. SQLite does not create missing parent
    // folders, so without it an ATTACH that got through could fail for that reason alone, and
    // directory_iterator would throw in files_outside().
    std::filesystem::create_directories(outside());
  }

  [[nodiscard]] std::filesystem::path outside() const { return m_folder.path() / "outside"; }

  // Counts by walking from the first entry to a default-constructed iterator, which is the end
  // marker. Only direct entries count; the contents of subfolders do not.
  [[nodiscard]] std::size_t files_outside() const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(outside()), std::filesystem::directory_iterator()));
  }
};

struct refused_statement {
  const char *name;
  std::string query;
  json values;
  std::string error;
};

const std::string attach_error =
    "error returned from database: (code: 23) ATTACH is not allowed: a statement may use only the database it "
    "was sent to";
const std::string detach_error =
    "error returned from database: (code: 23) DETACH is not allowed: a statement may use only the database it "
    "was sent to";
const std::string vacuum_into_error =
    "error returned from database: (code: 23) VACUUM INTO is not allowed: the database may not be copied to "
    "another file";

TEST_F(confinement_test, statements_that_reach_other_files_are_refused) {
  const std::string attached = (outside() / "attached.db").string();
  const std::string copy = (outside() / "copy.db").string();
  const std::string folder = outside().string();
  const refused_statement cases[] = {
      {"attach a path", "ATTACH DATABASE '" + attached + "' AS x", json::array(), attach_error},
      {"attach a bound path", "ATTACH ? AS x", json::array({attached}), attach_error},
      {"attach in lower case after a comment", "/* keep */ attach '" + attached + "' as x", json::array(),
       attach_error},
      {"attach beside the database", "ATTACH 'tillwise-2.db' AS x", json::array(), attach_error},
      {"attach a memory database", "ATTACH ':memory:' AS x", json::array(), attach_error},
      {"attach a temporary database", "ATTACH '' AS x", json::array(), attach_error},
      {"detach", "DETACH DATABASE x", json::array(), detach_error},
      {"vacuum into a path", "VACUUM INTO '" + copy + "'", json::array(), vacuum_into_error},
      {"vacuum into a bound path", "VACUUM INTO ?", json::array({copy}), vacuum_into_error},
      {"vacuum a schema into a path", "VACUUM main INTO '" + copy + "'", json::array(), vacuum_into_error},
      {"vacuum into a file beside the database", "vacuum into 'copy.db'", json::array(), vacuum_into_error},
      {"temporary files elsewhere", "PRAGMA temp_store_directory = '" + folder + "'", json::array(),
       "error returned from database: (code: 23) PRAGMA temp_store_directory is not allowed: temporary files "
       "stay where SQLite puts them"},
      {"data files elsewhere", "PRAGMA Data_Store_Directory = '" + folder + "'", json::array(),
       "error returned from database: (code: 23) PRAGMA Data_Store_Directory is not allowed: temporary files "
       "stay where SQLite puts them"},
  };
  for (const auto &c : cases) {
    for (const char *command : {"plugin:sql|execute", "plugin:sql|select"}) {
      SCOPED_TRACE(std::string(c.name) + " via " + command);
      const reply r = call(command, json{{"db", db_name}, {"query", c.query}, {"values", c.values}});
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, c.error);
    }
  }
  // Checked once after 13 cases through 2 commands, 26 calls in all, so a single stray file from
  // one of them is enough to fail.
  EXPECT_EQ(files_outside(), 0U);
  EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "tillwise-2.db"));
  EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "copy.db"));
  // An attached database would appear here as a further row after main.
  EXPECT_EQ(select("SELECT name FROM pragma_database_list ORDER BY seq"), json::parse(R"([{"name":"main"}])"));
  EXPECT_EQ(select("SELECT count(*) AS n FROM t"), json::parse(R"([{"n":2}])"));
}

// The refusal must be narrow enough to tell plain VACUUM from VACUUM INTO.
TEST_F(confinement_test, the_tills_own_maintenance_still_runs) {
  EXPECT_EQ(select("PRAGMA journal_mode = WAL"), json::parse(R"([{"journal_mode":"wal"}])"));
  execute("PRAGMA busy_timeout = 15000");
  // Leaves one row, so the later SELECT shows that both rebuilds kept the remaining data and did
  // not bring row 2 back.
  execute("DELETE FROM t WHERE id = 2");
  execute("VACUUM"); // rebuilds the file in place through a private temporary database
  execute("VACUUM main");
  EXPECT_EQ(select("SELECT id, name FROM t"), json::parse(R"([{"id":1,"name":"one"}])"));
  EXPECT_EQ(select("PRAGMA integrity_check"), json::parse(R"([{"integrity_check":"ok"}])"));
  EXPECT_EQ(files_outside(), 0U);
}

TEST_F(confinement_test, a_refusal_leaves_the_pages_transaction_open) {
  execute("BEGIN");
  execute("INSERT INTO t VALUES (3, 'three')");
  EXPECT_EQ(execute_reply("ATTACH '" + (outside() / "x.db").string() + "' AS x").error, attach_error);
  // rfind with position 0 can match only at the start, so the result is 0 for this prefix and npos
  // otherwise. Inside a transaction the expected text is SQLite's own error with code 1, not
  // vacuum_into_error.
  EXPECT_EQ(execute_reply("VACUUM INTO ?", json::array({(outside() / "y.db").string()}))
                .error.rfind("error returned from database: (code: 1) cannot VACUUM from within a transaction", 0),
            0U);
  // Had either failure ended the transaction, there would be nothing to commit and row 3 would not
  // be counted below.
  execute("COMMIT");
  EXPECT_EQ(select("SELECT count(*) AS n FROM t"), json::parse(R"([{"n":3}])"));
  EXPECT_EQ(files_outside(), 0U);
}

} // namespace
} // namespace tillwise::sql::testing
