// Connection settings the shop's data relies on: foreign keys enforced (so
// ON DELETE CASCADE and INSERT OR REPLACE clean up child rows) and the busy
// timeout.
#include "sql_fixture.hpp"

namespace tillwise::sql::testing {
namespace {

class integrity_test : public sql_test {
protected:
  void SetUp() override {
    sql_test::SetUp();
    execute("CREATE TABLE sales (local_uuid TEXT PRIMARY KEY, total REAL)");
    execute("CREATE TABLE sale_items (local_uuid TEXT PRIMARY KEY, "
            "sale_uuid TEXT NOT NULL REFERENCES sales(local_uuid) ON DELETE CASCADE, qty REAL)");
    execute("INSERT INTO sales VALUES (?, ?), (?, ?)", json::array({"s1", 100, "s2", 50}));
    // s1 owns i1 and i2, and s2 owns i3, so the surviving items tell which sale was removed.
    execute("INSERT INTO sale_items VALUES (?, ?, ?), (?, ?, ?), (?, ?, ?)",
            json::array({"i1", "s1", 1, "i2", "s1", 2, "i3", "s2", 1}));
  }

  json items() { return select("SELECT local_uuid FROM sale_items ORDER BY local_uuid"); }
};

TEST_F(integrity_test, connection_settings) {
  EXPECT_EQ(select("PRAGMA foreign_keys"), json::parse(R"([{"foreign_keys":1}])"));
  EXPECT_EQ(select("PRAGMA busy_timeout"), json::parse(R"([{"timeout":5000}])"));
  // The page's own setting holds for the rest of the connection's life.
  execute("PRAGMA busy_timeout = 15000");
  EXPECT_EQ(select("PRAGMA busy_timeout"), json::parse(R"([{"timeout":15000}])"));
}

TEST_F(integrity_test, a_child_row_needs_its_parent) {
  const reply r = execute_reply("INSERT INTO sale_items VALUES (?, ?, ?)", json::array({"i9", "missing", 1}));
  // The code is the extended one: 787 is 3 * 256 + 19.
  EXPECT_EQ(r.error, "error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

TEST_F(integrity_test, deleting_a_sale_deletes_its_items) {
  // The count is 1 although three rows go: SQLite does not count rows deleted by a cascade.
  EXPECT_EQ(execute("DELETE FROM sales WHERE local_uuid = ?", json::array({"s1"})).at(0), 1);
  EXPECT_EQ(items(), json::parse(R"([{"local_uuid":"i3"}])"));
}

TEST_F(integrity_test, insert_or_replace_of_a_sale_removes_its_items) {
  // REPLACE deletes the old s1 row before inserting the new one, so the cascade removes i1 and i2
  // even though s1 exists again afterwards.
  execute("INSERT OR REPLACE INTO sales VALUES (?, ?)", json::array({"s1", 120}));
  EXPECT_EQ(items(), json::parse(R"([{"local_uuid":"i3"}])"));
  EXPECT_EQ(select("SELECT total FROM sales WHERE local_uuid = 's1'"), json::parse(R"([{"total":120.0}])"));
}

TEST_F(integrity_test, foreign_keys_hold_on_a_database_loaded_again) {
  // An empty object closes every database, so the load below opens a new connection.
  ASSERT_TRUE(call("plugin:sql|close", json::object()).ok);
  load();
  EXPECT_EQ(select("PRAGMA foreign_keys"), json::parse(R"([{"foreign_keys":1}])"));
  execute("DELETE FROM sales WHERE local_uuid = ?", json::array({"s2"}));
  EXPECT_EQ(items(), json::parse(R"([{"local_uuid":"i1"},{"local_uuid":"i2"}])"));
}

} // namespace
} // namespace tillwise::sql::testing
