// Order and lifetime: one connection per database whose calls run in
// arrival order on a worker, transactions that span calls, shared loads,
// and closing with work still queued.
#include "sql_fixture.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tillwise::sql::testing {
namespace {

// Checks that calls on one database run one after another in the order they arrive, on a thread
// other than the caller's, and that loading, closing and destruction respect that order. The log
// table is the witness: seq records the order of execution and ticket the order of sending. Tests
// that need work still queued call invoke() with a numbered slot of a reply_sink and read the
// replies only after wait(). What other connections can see is checked through a second plug-in on
// the same file.
class ordering_test : public sql_test {
protected:
  void SetUp() override {
    sql_test::SetUp();
    // WAL lets another connection read while this one holds an uncommitted write, which the
    // transaction test relies on.
    execute("PRAGMA journal_mode = WAL");
    execute("PRAGMA synchronous = NORMAL");
    execute("CREATE TABLE log (seq INTEGER PRIMARY KEY AUTOINCREMENT, ticket INTEGER, source INTEGER)");
  }

  std::string insert_args(int ticket, int source) {
    return json{{"db", db_name},
                {"query", "INSERT INTO log (ticket, source) VALUES (?, ?)"},
                {"values", json::array({ticket, source})}}
        .dump();
  }

  // A second, independent connection to the same file.
  json select_elsewhere(const std::string &query) {
    // Local to the call, so this connection is gone on return and holds no lock or old snapshot
    // that could affect the next check.
    plugin other(m_folder.path());
    EXPECT_TRUE(other.invoke_sync("plugin:sql|load", json{{"db", db_name}}.dump()).ok);
    const reply r = other.invoke_sync("plugin:sql|select",
                                      json{{"db", db_name}, {"query", query}, {"values", json::array()}}.dump());
    EXPECT_TRUE(r.ok) << r.error;
    // A failed call yields a null value, so an error reply is never passed to the parser; the
    // caller's comparison then fails as well.
    return r.ok ? json::parse(r.json) : json();
  }
};

TEST_F(ordering_test, calls_from_several_threads_run_in_arrival_order) {
  constexpr int threads = 4;
  constexpr int per_thread = 150;
  // One slot for each of the 4 * 150 = 600 calls, with the ticket number as the slot index.
  reply_sink sink(threads * per_thread);
  std::mutex arrival;
  int next_ticket = 0;
  std::vector<std::thread> senders;
  for (int source = 0; source < threads; ++source) {
    senders.emplace_back([&, source] {
      for (int i = 0; i < per_thread; ++i) {
        // The ticket records the order in which calls reach invoke().
        const std::lock_guard lock(arrival);
        const int ticket = next_ticket++;
        // Must stay under the same lock as the ticket. If the lock were released in between, the
        // sender of ticket 6 could overtake ticket 5, and the check for equal order would fail
        // although the plug-in did nothing wrong.
        m_plugin->invoke("plugin:sql|execute", insert_args(ticket, source),
                         sink.callback(static_cast<std::size_t>(ticket)));
      }
    });
  }
  for (auto &t : senders) t.join();
  sink.wait();

  for (std::size_t i = 0; i < threads * per_thread; ++i) {
    ASSERT_TRUE(sink.at(i).ok) << sink.at(i).error;
    // [rowsAffected, lastInsertId]: the row of ticket i is row i + 1.
    EXPECT_EQ(json::parse(sink.at(i).json), json::array({1, i + 1}));
  }
  const json rows = select("SELECT ticket FROM log ORDER BY seq");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(threads * per_thread));
  // Rows are read by seq, so row i holding ticket i means that execution order equals arrival
  // order across all threads.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["ticket"], i);
}

TEST_F(ordering_test, replies_come_from_a_worker_not_the_calling_thread) {
  reply_sink sink(1);
  m_plugin->invoke("plugin:sql|select", json{{"db", db_name}, {"query", "SELECT 1"}, {"values", json::array()}}.dump(),
                   sink.callback(0));
  sink.wait();
  EXPECT_TRUE(sink.at(0).ok);
  EXPECT_NE(sink.thread_of(0), std::this_thread::get_id());
}

TEST_F(ordering_test, a_transaction_spans_separate_calls_until_commit) {
  execute("BEGIN");
  execute("INSERT INTO log (ticket, source) VALUES (1, 0)");
  execute("INSERT INTO log (ticket, source) VALUES (2, 0)");
  // The writing connection sees its own two uncommitted rows, while the second connection sees
  // none until COMMIT.
  EXPECT_EQ(select("SELECT count(*) AS n FROM log"), json::parse(R"([{"n":2}])"));
  EXPECT_EQ(select_elsewhere("SELECT count(*) AS n FROM log"), json::parse(R"([{"n":0}])"));
  execute("COMMIT");
  EXPECT_EQ(select_elsewhere("SELECT count(*) AS n FROM log"), json::parse(R"([{"n":2}])"));
}

TEST_F(ordering_test, rollback_undoes_every_call_since_begin) {
  // Runs before BEGIN and is therefore committed at once. The rollback has to bring this row back
  // after the DELETE and drop ticket 2.
  execute("INSERT INTO log (ticket, source) VALUES (1, 0)");
  execute("BEGIN");
  execute("INSERT INTO log (ticket, source) VALUES (2, 0)");
  execute("DELETE FROM log WHERE ticket = 1");
  execute("ROLLBACK");
  EXPECT_EQ(select("SELECT ticket FROM log"), json::parse(R"([{"ticket":1}])"));
}

TEST_F(ordering_test, loading_a_name_twice_shares_the_connection) {
  execute("CREATE TEMP TABLE scratch (x INTEGER)"); // visible only on this connection
  // If this opened a new connection in place of the shared one, the INSERT below would find no
  // table named scratch.
  load();
  EXPECT_EQ(execute("INSERT INTO scratch VALUES (1)").at(0), 1);
}

TEST_F(ordering_test, close_runs_queued_work_first_then_forgets_the_name) {
  constexpr int queued = 100;
  // The extra slot, number 100, takes the reply to the close.
  reply_sink sink(queued + 1);
  for (int i = 0; i < queued; ++i) {
    m_plugin->invoke("plugin:sql|execute", insert_args(i, 0), sink.callback(static_cast<std::size_t>(i)));
  }
  // Sent without waiting for the inserts, so it may arrive while many are still queued; each of
  // them must still succeed.
  m_plugin->invoke("plugin:sql|close", json{{"db", db_name}}.dump(), sink.callback(queued));
  sink.wait();
  for (int i = 0; i < queued; ++i) EXPECT_TRUE(sink.at(static_cast<std::size_t>(i)).ok);
  EXPECT_EQ(sink.at(queued).json, "true");

  EXPECT_EQ(select_reply("SELECT 1").error, "database sqlite:tillwise.db not loaded");
  load();
  // Read through a new connection, so the 100 rows really reached the file before the old one
  // closed.
  EXPECT_EQ(select("SELECT count(*) AS n FROM log"), json::parse(R"([{"n":100}])"));
}

TEST_F(ordering_test, a_load_right_after_close_sees_the_work_sent_before_the_close) {
  constexpr int queued = 100;
  reply_sink sink(queued + 3);
  for (int i = 0; i < queued; ++i) {
    m_plugin->invoke("plugin:sql|execute", insert_args(i, 0), sink.callback(static_cast<std::size_t>(i)));
  }
  m_plugin->invoke("plugin:sql|close", json{{"db", db_name}}.dump(), sink.callback(queued));
  // Sent before the close has answered. The new connection may serve the SELECT only after the old
  // one has finished its inserts, or the count would fall short of 100.
  m_plugin->invoke("plugin:sql|load", json{{"db", db_name}}.dump(), sink.callback(queued + 1));
  m_plugin->invoke("plugin:sql|select",
                   json{{"db", db_name}, {"query", "SELECT count(*) AS n FROM log"}, {"values", json::array()}}.dump(),
                   sink.callback(queued + 2));
  sink.wait();
  EXPECT_EQ(sink.at(queued + 2).json, R"([{"n":100}])") << sink.at(queued + 2).error;
}

TEST_F(ordering_test, close_without_a_name_closes_every_database) {
  load("sqlite:second.db");
  // An absent name means all databases, and the last call in this test shows that a null name is
  // treated the same way.
  EXPECT_EQ(call("plugin:sql|close", json::object()).json, "true");
  EXPECT_EQ(select_reply("SELECT 1").error, "database sqlite:tillwise.db not loaded");
  EXPECT_EQ(select_reply("SELECT 1", json::array(), "sqlite:second.db").error, "database sqlite:second.db not loaded");
  EXPECT_EQ(call("plugin:sql|close", json{{"db", nullptr}}).json, "true"); // nothing left: still true
}

TEST_F(ordering_test, closing_rolls_back_an_unfinished_transaction) {
  execute("BEGIN");
  execute("INSERT INTO log (ticket, source) VALUES (1, 0)");
  // The insert succeeded but was never committed, so the close has to discard it and the reloaded
  // database shows no row.
  ASSERT_TRUE(call("plugin:sql|close", json{{"db", db_name}}).ok);
  load();
  EXPECT_EQ(select("SELECT count(*) AS n FROM log"), json::parse(R"([{"n":0}])"));
}

TEST_F(ordering_test, destroying_the_plugin_answers_every_queued_call) {
  constexpr int queued = 50;
  reply_sink sink(queued);
  for (int i = 0; i < queued; ++i) {
    m_plugin->invoke("plugin:sql|execute", insert_args(i, 0), sink.callback(static_cast<std::size_t>(i)));
  }
  // Destroys the plug-in with calls possibly still waiting. They must be carried out and not just
  // answered: each reply is expected to be ok, and the 50 rows are counted afterwards.
  m_plugin.reset();
  sink.wait();
  for (int i = 0; i < queued; ++i) EXPECT_TRUE(sink.at(static_cast<std::size_t>(i)).ok);
  // The fixture's helpers work through m_plugin, so it has to be filled again before load() and
  // select().
  m_plugin = std::make_unique<plugin>(m_folder.path());
  load();
  EXPECT_EQ(select("SELECT count(*) AS n FROM log"), json::parse(R"([{"n":50}])"));
}

} // namespace
} // namespace tillwise::sql::testing
