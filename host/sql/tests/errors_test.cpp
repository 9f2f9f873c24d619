// Failure answers: the engine's errors, requests the plug-in refuses, and the
// state a failure leaves behind (the connection must stay usable, with no
// statement left running and no transaction opened or closed behind the
// page's back).
#include "sql_fixture.hpp"

#include <cstdio>

namespace tillwise::sql::testing {
namespace {

// Provokes failures at each stage of a call, from unreadable request text through an unknown
// database name to errors raised while a statement runs, and checks the answer. SetUp leaves two
// rows in t, and the tests that touch t mostly end by counting them through the same connection.
// That one check shows both that the connection still answers and that the failed call changed
// nothing. Malformed requests go straight to invoke_sync, because they need argument text that
// need not be valid JSON.
class errors_test : public sql_test {
protected:
  void SetUp() override {
    sql_test::SetUp();
    execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    execute("INSERT INTO t VALUES (1, 'one'), (2, 'two')");
  }

  // Expects exactly the two rows from SetUp, so a test that adds rows must roll them back before
  // calling this.
  void expect_still_usable() { EXPECT_EQ(select("SELECT count(*) AS n FROM t"), json::parse(R"([{"n":2}])")); }
};

TEST_F(errors_test, engine_errors_carry_code_and_message) {
  // Constraint failures carry SQLite's extended codes, whose low byte is the general constraint
  // code 19: 1555 is 6 * 256 + 19 and 1299 is 5 * 256 + 19. The abs() case overflows because the
  // smallest 64-bit integer has no positive counterpart.
  const std::pair<const char *, const char *> cases[] = {
      {"SELECT * FROM nope", "error returned from database: (code: 1) no such table: nope"},
      {"SELEC 1", "error returned from database: (code: 1) near \"SELEC\": syntax error"},
      {"INSERT INTO t VALUES (1, 'again')",
       "error returned from database: (code: 1555) UNIQUE constraint failed: t.id"},
      {"INSERT INTO t VALUES (3, NULL)",
       "error returned from database: (code: 1299) NOT NULL constraint failed: t.name"},
      {"SELECT abs(-9223372036854775807 - 1)", "error returned from database: (code: 1) integer overflow"},
  };
  for (const auto &[query, expected] : cases) {
    SCOPED_TRACE(query);
    const reply r = execute_reply(query);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, expected);
    EXPECT_TRUE(r.json.empty());
  }
  expect_still_usable();
}

// A close that names an unknown database fails like the other commands, whereas a close without a
// name succeeds even with nothing loaded.
TEST_F(errors_test, calls_for_a_database_never_loaded_name_it) {
  EXPECT_EQ(select_reply("SELECT 1", json::array(), "sqlite:other.db").error, "database sqlite:other.db not loaded");
  EXPECT_EQ(execute_reply("SELECT 1", json::array(), "sqlite:other.db").error, "database sqlite:other.db not loaded");
  EXPECT_EQ(call("plugin:sql|close", json{{"db", "sqlite:other.db"}}).error, "database sqlite:other.db not loaded");
}

struct bad_request {
  const char *name;
  const char *command;
  std::string args;
  // Only the start is compared, which lets cases leave out the rest of a message, such as the
  // detail that follows "invalid arguments: " for broken JSON.
  std::string error_start;
};

TEST_F(errors_test, malformed_requests_are_answered_with_a_text) {
  // A hundred balanced brackets are valid JSON, so this case can be refused only for its depth,
  // which exceeds the limit of 64.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  // A fragment without braces, so that each case can wrap it and add, omit or spoil the other
  // members.
  const std::string db = R"("db":"sqlite:tillwise.db")";
  const bad_request cases[] = {
      {"unknown command", "plugin:sql|drop", "{}", "unknown command: plugin:sql|drop"},
      {"not json", "plugin:sql|select", "{", "invalid arguments: "},
      {"empty args", "plugin:sql|select", "", "invalid arguments: "},
      {"args not an object", "plugin:sql|select", "[]", "invalid arguments: expected a JSON object"},
      {"load without db", "plugin:sql|load", "{}", "invalid arguments: `db` must be a string"},
      {"load db not text", "plugin:sql|load", R"({"db":5})", "invalid arguments: `db` must be a string"},
      {"select without db", "plugin:sql|select", R"({"query":"SELECT 1","values":[]})",
       "invalid arguments: `db` must be a string"},
      {"select without query", "plugin:sql|select", "{" + db + R"(,"values":[]})",
       "invalid arguments: `query` must be a string"},
      {"query not text", "plugin:sql|execute", "{" + db + R"(,"query":["SELECT 1"],"values":[]})",
       "invalid arguments: `query` must be a string"},
      {"values missing", "plugin:sql|execute", "{" + db + R"(,"query":"SELECT 1"})",
       "invalid arguments: `values` must be an array"},
      {"values an object", "plugin:sql|select", "{" + db + R"(,"query":"SELECT ?","values":{"a":1}})",
       "invalid arguments: `values` must be an array"},
      {"values a string", "plugin:sql|select", "{" + db + R"(,"query":"SELECT ?","values":"1"})",
       "invalid arguments: `values` must be an array"},
      {"invalid utf-8", "plugin:sql|select", "{" + db + ",\"query\":\"SELECT '\xff'\",\"values\":[]}",
       "invalid arguments: "},
      {"nested too deep", "plugin:sql|select", "{" + db + R"(,"query":"SELECT ?","values":[)" + deep + "]}",
       "invalid arguments: values are nested more than 64 levels deep"},
      {"close db not text", "plugin:sql|close", R"({"db":1})", "invalid arguments: `db` must be a string when given"},
      {"too few values", "plugin:sql|select", "{" + db + R"(,"query":"SELECT ?, ?","values":[1]})",
       "the statement takes 2 value(s) but 1 were given"},
      {"too many values", "plugin:sql|select", "{" + db + R"(,"query":"SELECT 1","values":[1]})",
       "the statement takes 0 value(s) but 1 were given"},
      {"empty query", "plugin:sql|execute", "{" + db + R"(,"query":"","values":[]})",
       "the query holds no SQL statement"},
      {"only a comment", "plugin:sql|execute", "{" + db + R"(,"query":"  -- nothing","values":[]})",
       "the query holds no SQL statement"},
      {"two statements", "plugin:sql|execute", "{" + db + R"(,"query":"SELECT 1; DROP TABLE t","values":[]})",
       "the query holds more than one SQL statement"},
      {"statement after garbage", "plugin:sql|execute", "{" + db + R"(,"query":"SELECT 1; x","values":[]})",
       "the query holds more than one SQL statement"},
      {"NUL inside query", "plugin:sql|execute", "{" + db + R"(,"query":"SELECT 1\u0000; DROP TABLE t","values":[]})",
       "the query must not contain NUL characters"},
      {"huge statement", "plugin:sql|select",
       "{" + db + R"(,"query":"SELECT 1 -- )" + std::string(2'000'000, 'x') + R"(","values":[]})",
       "error returned from database: (code: 18) "},
      {"huge request", "plugin:sql|select", std::string(65U * 1024U * 1024U, ' '),
       "invalid arguments: the request is larger than 64 MiB"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const reply r = m_plugin->invoke_sync(c.command, c.args);
    EXPECT_FALSE(r.ok);
    // If the actual error is shorter than the expected start, substr returns all of it and the
    // comparison fails normally; the full text is then printed.
    EXPECT_EQ(r.error.substr(0, c.error_start.size()), c.error_start) << r.error;
  }
  expect_still_usable(); // and nothing after a ';' ran
}

// The counterpart to the refused "SELECT 1; x": whitespace and comments after the semicolon do not
// make a second statement.
TEST_F(errors_test, a_trailing_semicolon_and_comment_are_one_statement) {
  EXPECT_EQ(select("SELECT 1 AS one; -- done\n  "), json::parse(R"([{"one":1}])"));
}

TEST_F(errors_test, failure_mid_result_leaves_no_statement_running) {
  // Row 2 overflows after row 1 was read: the statement must be reset, or
  // its read lock would keep other connections from writing.
  const reply r = select_reply("SELECT CASE id WHEN 2 THEN abs(-9223372036854775807 - 1) ELSE id END AS v "
                               "FROM t ORDER BY id");
  EXPECT_EQ(r.error, "error returned from database: (code: 1) integer overflow");
  // COMMIT is used as a probe: this error proves that the failed SELECT left no transaction open
  // on the connection.
  EXPECT_EQ(execute_reply("COMMIT").error,
            "error returned from database: (code: 1) cannot commit - no transaction is active");

  // A separate plug-in object has its own connection to the same file, so it meets the first one
  // only through SQLite's file locks.
  plugin other(m_folder.path());
  ASSERT_TRUE(other.invoke_sync("plugin:sql|load", R"({"db":"sqlite:tillwise.db"})").ok);
  const auto run_other = [&](const char *query) {
    return other.invoke_sync("plugin:sql|execute",
                             json{{"db", db_name}, {"query", query}, {"values", json::array()}}.dump());
  };
  // Keeps the wait short, so a leftover lock makes the test fail after about 50 ms instead of the
  // usual timeout.
  ASSERT_TRUE(run_other("PRAGMA busy_timeout = 50").ok);
  // Outside WAL mode an exclusive transaction cannot start while another connection holds a read
  // lock, which is just what an unreset SELECT would keep.
  EXPECT_TRUE(run_other("BEGIN EXCLUSIVE").ok);
  // Gives up the exclusive lock; otherwise the count on the first connection below would be locked
  // out.
  EXPECT_TRUE(run_other("COMMIT").ok);
  expect_still_usable();
}

TEST_F(errors_test, failure_inside_a_transaction_keeps_it_for_the_page_to_end) {
  execute("BEGIN");
  execute("INSERT INTO t VALUES (3, 'three')");
  // The duplicate key undoes only this statement. The ROLLBACK that follows needs the transaction
  // to be open still, and it removes the first row 3.
  EXPECT_FALSE(execute_reply("INSERT INTO t VALUES (3, 'again')").ok);
  execute("ROLLBACK");
  expect_still_usable();
}

TEST_F(errors_test, load_refuses_a_file_that_is_not_a_database) {
  {
    std::FILE *f = std::fopen((m_folder.path() / "notes.db").c_str(), "wb");
    // Stops the test here if the file could not be created, since writing through a null FILE
    // pointer is undefined.
    ASSERT_NE(f, nullptr);
    std::fputs("this is not a database, just text long enough to have a header..........", f);
    std::fclose(f);
  }
  const reply r = call("plugin:sql|load", json{{"db", "sqlite:notes.db"}});
  EXPECT_EQ(r.error, "error returned from database: (code: 26) file is not a database");
  // A failed load must not leave the name registered, so a later call gets the same answer as for
  // a name never loaded.
  EXPECT_EQ(select_reply("SELECT 1", json::array(), "sqlite:notes.db").error, "database sqlite:notes.db not loaded");
}

} // namespace
} // namespace tillwise::sql::testing
