// The batch command: a list of statements run in order on the database's
// connection in one call, each answered with its result, stopping at the
// first failure with a text that names the failing statement.
#include "sql_fixture.hpp"

#include <future>
#include <string>
#include <vector>

namespace tillwise::sql::testing {
namespace {

// Runs the batch and blocks commands against a real database and checks both the answers and the
// rows left behind. The fixtures build JSON requests, send them through the plug-in and read the
// stock table back with a separate select. A batch adds no transaction of its own and reports a
// failing statement as an error reply. Blocks are committed or rolled back one by one, and a
// failure while they run is reported inside a successful reply. The UNIQUE sku column is the usual
// way to provoke a failure: inserting the same sku twice.
class batch_test : public sql_test {
protected:
  void SetUp() override {
    // The base set-up has to come first, since the CREATE TABLE below needs the database it
    // prepares. The REAL column turns a bound whole number into a float, which is why 10 is
    // expected back as 10.0.
    sql_test::SetUp();
    execute("CREATE TABLE stock (id INTEGER PRIMARY KEY, sku TEXT NOT NULL UNIQUE, quantity REAL NOT NULL)");
  }

  // `values` defaults to an empty array because the command refuses a statement without one. The
  // "select" key is added only when rows are wanted; without it the answer is a pair of numbers,
  // the changed row count and the last inserted id.
  static json statement(const std::string &query, json values = json::array(), bool rows = false) {
    json s{{"query", query}, {"values", std::move(values)}};
    if (rows) s["select"] = true;
    return s;
  }

  // Returns the raw reply, so a test can look at the error text as well as at the result.
  reply batch_reply(json statements) {
    return call("plugin:sql|batch", json{{"db", db_name}, {"statements", std::move(statements)}});
  }

  // Ordering by id gives insertion order here, which lets tests compare the whole array.
  json skus() { return select("SELECT sku, quantity FROM stock ORDER BY id"); }
};

// The quantities start at 10, 4 and 7. The update takes 1 from those above 5, leaving 9, 4 and 6,
// so all three rows pass the select's "below 10" filter; without the update rice would be missing.
TEST_F(batch_test, runs_statements_in_order_and_answers_each_result) {
  const reply r = batch_reply(json::array({
      statement("INSERT INTO stock (id, sku, quantity) VALUES (?, ?, ?)", {1, "rice", 10}),
      statement("INSERT INTO stock (id, sku, quantity) VALUES (?, ?, ?), (?, ?, ?)", {2, "oil", 4, 3, "salt", 7}),
      statement("UPDATE stock SET quantity = quantity - ? WHERE quantity > ?", {1, 5}),
      statement("SELECT sku, quantity FROM stock WHERE quantity < ? ORDER BY id", {10}, true),
      statement("UPDATE stock SET quantity = 0 WHERE sku = ?", {"none"}),
  }));
  ASSERT_TRUE(r.ok) << r.error;
  const json answer = json::parse(r.json);
  ASSERT_EQ(answer.size(), 5U);
  EXPECT_EQ(answer[0], json::parse("[1,1]"));
  // Two rows were inserted by one statement, and the last of them has id 3.
  EXPECT_EQ(answer[1], json::parse("[2,3]"));
  EXPECT_EQ(answer[2][0], 2); // rice and salt were above 5
  // The select sees the update before it.
  EXPECT_EQ(
      answer[3],
      json::parse(R"([{"sku":"rice","quantity":9.0},{"sku":"oil","quantity":4.0},{"sku":"salt","quantity":6.0}])"));
  // An update that matches no row is a success with a count of 0, not a failure.
  EXPECT_EQ(answer[4][0], 0);
}

TEST_F(batch_test, an_empty_list_answers_an_empty_list) {
  const reply r = batch_reply(json::array());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.json, "[]");
}

// No transaction is open, so the first insert is committed on its own and survives the duplicate
// in the second. The missing oil row shows that the third statement did not run.
TEST_F(batch_test, stops_at_the_first_failure_and_keeps_what_ran_before) {
  const reply r = batch_reply(json::array({
      statement("INSERT INTO stock (sku, quantity) VALUES (?, ?)", {"rice", 10}),
      statement("INSERT INTO stock (sku, quantity) VALUES (?, ?)", {"rice", 3}),
      statement("INSERT INTO stock (sku, quantity) VALUES (?, ?)", {"oil", 4}),
  }));
  ASSERT_FALSE(r.ok);
  // rfind with position 0 can match only at the start, so this is a prefix test. The statement
  // number in the text counts from 1.
  EXPECT_EQ(r.error.rfind("statement 2 of 3 failed: ", 0), 0U) << r.error;
  EXPECT_NE(r.error.find("UNIQUE constraint failed: stock.sku"), std::string::npos) << r.error;
  EXPECT_EQ(skus(), json::parse(R"([{"sku":"rice","quantity":10.0}])"));
}

// Each fault is placed second, after an insert that works, so the same prefix is expected whatever
// the cause.
TEST_F(batch_test, names_the_failing_statement_for_each_kind_of_fault) {
  struct fault {
    json statement;
    std::string text;
  };
  // The faults arise at different stages: an unknown table when the statement is prepared, a wrong
  // value count when it is bound, and a second statement in one text. The last entry repeats the
  // unknown table with rows requested.
  const std::vector<fault> faults{
      {statement("INSERT INTO missing VALUES (?)", {1}), "no such table: missing"},
      {statement("INSERT INTO stock (sku, quantity) VALUES (?, ?)", {"x"}), "takes 2 value(s) but 1 were given"},
      {statement("SELECT 1; SELECT 2"), "more than one SQL statement"},
      {statement("SELECT * FROM nowhere", json::array(), true), "no such table: nowhere"},
  };
  for (const fault &f : faults) {
    const reply r =
        batch_reply(json::array({statement("INSERT INTO stock (sku, quantity) VALUES ('ok', 1)"), f.statement}));
    ASSERT_FALSE(r.ok) << f.statement.dump();
    EXPECT_EQ(r.error.rfind("statement 2 of 2 failed: ", 0), 0U) << r.error;
    EXPECT_NE(r.error.find(f.text), std::string::npos) << r.error;
    // The first statement ran before the failure.
    EXPECT_EQ(skus().size(), 1U);
    // The next round inserts 'ok' again. If the old row stayed, the UNIQUE rule would stop the
    // batch at statement 1 instead of 2.
    execute("DELETE FROM stock");
  }
}

// BEGIN and COMMIT are sent as ordinary statements with empty value lists; the command has no
// separate option for a transaction.
TEST_F(batch_test, a_transaction_inside_a_batch_commits_as_one) {
  const reply r = batch_reply(json::array({
      statement("BEGIN IMMEDIATE"),
      statement("INSERT INTO stock (sku, quantity) VALUES (?, ?)", {"rice", 10}),
      statement("INSERT INTO stock (sku, quantity) VALUES (?, ?)", {"oil", 4}),
      statement("COMMIT"),
  }));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(skus().size(), 2U);
}

// The duplicate rice stops the batch at statement 3, and the batch does not roll back by itself. A
// caller that puts BEGIN in a batch must therefore send ROLLBACK when it fails, or the connection
// stays inside the transaction.
TEST_F(batch_test, a_failure_inside_a_transaction_leaves_it_open_for_the_caller_to_roll_back) {
  const reply r = batch_reply(json::array({
      statement("BEGIN IMMEDIATE"),
      statement("INSERT INTO stock (sku, quantity) VALUES (?, ?)", {"rice", 10}),
      statement("INSERT INTO stock (sku, quantity) VALUES (?, ?)", {"rice", 4}),
      statement("COMMIT"),
  }));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("statement 3 of 4 failed: ", 0), 0U) << r.error;
  // COMMIT did not run: the first insert is still uncommitted and goes with the rollback.
  execute("ROLLBACK");
  EXPECT_TRUE(skus().empty());
}

// The batch must not commit on its own: if it did, the rice row would survive the rollback that
// follows.
TEST_F(batch_test, a_batch_runs_inside_a_transaction_opened_by_earlier_calls) {
  execute("BEGIN IMMEDIATE");
  ASSERT_TRUE(batch_reply(json::array({statement("INSERT INTO stock (sku, quantity) VALUES ('rice', 1)")})).ok);
  execute("ROLLBACK");
  EXPECT_TRUE(skus().empty());
}

// In the cases with a faulty second statement, a valid insert stands first. The table being empty
// at the end shows that the whole list is checked before its first statement runs.
TEST_F(batch_test, refuses_malformed_requests_before_running_anything) {
  struct bad {
    json args;
    std::string text;
  };
  const json good = statement("INSERT INTO stock (sku, quantity) VALUES ('rice', 1)");
  const std::vector<bad> cases{
      {json{{"statements", json::array({good})}}, "invalid arguments: `db` must be a string"},
      {json{{"db", db_name}}, "invalid arguments: `statements` must be an array"},
      {json{{"db", db_name}, {"statements", good}}, "invalid arguments: `statements` must be an array"},
      {json{{"db", db_name}, {"statements", json::array({good, "SELECT 1"})}},
       "invalid arguments: statement 2 must be an object"},
      {json{{"db", db_name}, {"statements", json::array({good, json{{"values", json::array()}}})}},
       "invalid arguments: statement 2: `query` must be a string"},
      {json{{"db", db_name}, {"statements", json::array({good, json{{"query", "SELECT 1"}}})}},
       "invalid arguments: statement 2: `values` must be an array"},
      {json{{"db", db_name},
            {"statements", json::array({good, json{{"query", "SELECT 1"}, {"values", json::array()}, {"select", 1}}})}},
       "invalid arguments: statement 2: `select` must be true or false when given"},
      {json{{"db", "sqlite:other.db"}, {"statements", json::array({good})}}, "not loaded"},
  };
  for (const bad &b : cases) {
    const reply r = call("plugin:sql|batch", b.args);
    ASSERT_FALSE(r.ok) << b.args.dump();
    EXPECT_NE(r.error.find(b.text), std::string::npos) << r.error;
  }
  EXPECT_TRUE(skus().empty());
}

// The last name begins with a known command but is longer, so a match on the beginning alone would
// wrongly accept it.
TEST_F(batch_test, the_command_is_one_of_the_plugins) {
  EXPECT_TRUE(plugin::handles("plugin:sql|batch"));
  EXPECT_TRUE(plugin::handles("plugin:sql|blocks"));
  EXPECT_FALSE(plugin::handles("plugin:sql|batches"));
}

// The blocks command: several lists of statements, each its own transaction.
class blocks_test : public batch_test {
protected:
  // The quantity is a double, so 10 travels as 10.0. It is bound as an INTEGER, and the REAL
  // column turns it back into a float.
  static json insert(const std::string &sku, double quantity) {
    return statement("INSERT INTO stock (sku, quantity) VALUES (?, ?)", {sku, quantity});
  }

  // An empty `chain` leaves the key out of the request altogether, which makes the call
  // independent of any chain.
  reply blocks_reply(json blocks, const std::string &chain = "") {
    json args{{"db", db_name}, {"blocks", std::move(blocks)}};
    if (!chain.empty()) args["chain"] = chain;
    return call("plugin:sql|blocks", args);
  }

  // For calls expected to be accepted, including those whose blocks fail, since such a failure is
  // found in the answer's "failure" field. It uses EXPECT_TRUE because ASSERT_TRUE cannot be used
  // in a function that returns a value; a refused call yields a null value.
  json blocks_answer(json blocks, const std::string &chain = "") {
    const reply r = blocks_reply(std::move(blocks), chain);
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? json::parse(r.json) : json();
  }

  // Keeps just the names, in insertion order, for tests where the quantities do not matter.
  json sku_names() {
    json names = json::array();
    for (const auto &row : skus()) names.push_back(row["sku"]);
    return names;
  }
};

TEST_F(blocks_test, runs_each_block_as_a_transaction_and_answers_each_result) {
  const json answer = blocks_answer(json::array({
      json::array({insert("rice", 10), insert("oil", 4)}),
      json::array({statement("UPDATE stock SET quantity = quantity + 1"),
                   statement("SELECT sku FROM stock WHERE quantity > ? ORDER BY id", {4}, true)}),
  }));
  // A default-constructed json is null, so this checks that no failure was reported.
  EXPECT_EQ(answer["failure"], json());
  EXPECT_EQ(answer["skipped"], false);
  ASSERT_EQ(answer["results"].size(), 2U);
  EXPECT_EQ(answer["results"][0], json::parse("[[1,1],[1,2]]"));
  // The update changes 2 rows and the last inserted id is still 2 from the block before, hence
  // [2,2]. The quantities are then 11 and 5, both above 4, so both names are returned.
  EXPECT_EQ(answer["results"][1], json::parse(R"([[2,2],[{"sku":"rice"},{"sku":"oil"}]])"));
  // Each block committed: no transaction is left open.
  execute("BEGIN IMMEDIATE");
  execute("ROLLBACK");
}

// Three outcomes are told apart in each round: rice from block 0 stays committed, salt is undone
// with its block, and oil is never inserted.
TEST_F(blocks_test, a_failing_block_is_rolled_back_and_the_blocks_after_it_are_not_begun) {
  // The middle block fails on its second statement, after its first one ran.
  struct failing {
    json middle;
    // Counted from 0, like the block number in the answer, so 1 is the second statement. The error
    // texts of the batch command count from 1.
    long long statement;
    std::string text;
  };
  const std::vector<failing> cases{
      {json::array({insert("salt", 1), insert("rice", 2)}), 1, "UNIQUE constraint failed: stock.sku"},
      {json::array({insert("salt", 1), statement("INSERT INTO missing VALUES (1)")}), 1, "no such table: missing"},
      {json::array({insert("salt", 1), statement("INSERT INTO stock (sku, quantity) VALUES (?, ?)", {"x"})}), 1,
       "takes 2 value(s) but 1 were given"},
  };
  for (const failing &f : cases) {
    const json answer = blocks_answer(json::array({
        json::array({insert("rice", 10)}),
        f.middle,
        json::array({insert("oil", 4)}),
    }));
    ASSERT_TRUE(answer["failure"].is_object()) << answer.dump();
    EXPECT_EQ(answer["failure"]["block"], 1) << answer.dump();
    EXPECT_EQ(answer["failure"]["statement"], f.statement) << answer.dump();
    EXPECT_NE(answer["failure"]["text"].get<std::string>().find(f.text), std::string::npos) << answer.dump();
    // Only block 0 has a result; the failed block leaves no partial entry, although its first
    // insert had succeeded.
    EXPECT_EQ(answer["results"].size(), 1U);
    EXPECT_EQ(sku_names(), json::parse(R"(["rice"])")) << f.middle.dump();
    // Nothing stays open: a later write block begins.
    execute("BEGIN IMMEDIATE");
    // Clears rice so that the first block of the next round does not hit the UNIQUE rule.
    execute("DELETE FROM stock");
    execute("COMMIT");
  }
}

// SQLite does not nest transactions, so the block's own BEGIN is refused while the other one is
// open. The block must then fail without a rollback, which would throw away the other caller's
// beans row.
TEST_F(blocks_test, a_transaction_opened_by_another_call_is_left_alone) {
  execute("BEGIN IMMEDIATE");
  execute("INSERT INTO stock (sku, quantity) VALUES ('beans', 3)");
  const json answer = blocks_answer(json::array({json::array({insert("rice", 10)})}));
  ASSERT_TRUE(answer["failure"].is_object()) << answer.dump();
  EXPECT_EQ(answer["failure"]["block"], 0);
  // -1 means that the block failed before its first statement, here while its transaction was
  // being opened.
  EXPECT_EQ(answer["failure"]["statement"], -1);
  EXPECT_NE(answer["failure"]["text"].get<std::string>().find("within a transaction"), std::string::npos);
  // The other caller's transaction is still open and still holds its row.
  execute("COMMIT");
  EXPECT_EQ(sku_names(), json::parse(R"(["beans"])"));
}

// A sender can queue several calls without waiting for answers. Once a block fails, later calls
// with the same chain name must do nothing, because they may build on the work that was lost.
TEST_F(blocks_test, a_chain_runs_nothing_after_one_of_its_blocks_failed) {
  // Two calls of one chain sent before the first is answered, as a pipelined merge sends them.
  std::promise<reply> first_answer;
  // The promises let the test wait for each answer whichever thread delivers it. The callbacks
  // hold references to them, so both answers are collected before the function ends.
  std::promise<reply> second_answer;
  // The two blocks insert the same sku. Block 0 commits rice, then block 1 breaks the UNIQUE rule
  // and marks the chain as failed.
  const json failing = json{{"db", db_name},
                            {"chain", "merge-1"},
                            {"blocks", json::array({json::array({insert("rice", 1)}), json::array({insert("rice", 2)})})}};
  const json later = json{{"db", db_name}, {"chain", "merge-1"}, {"blocks", json::array({json::array({insert("oil", 4)})})}};
  m_plugin->invoke("plugin:sql|blocks", failing.dump(), [&](reply r) { first_answer.set_value(std::move(r)); });
  m_plugin->invoke("plugin:sql|blocks", later.dump(), [&](reply r) { second_answer.set_value(std::move(r)); });
  const json first = json::parse(first_answer.get_future().get().json);
  const json second = json::parse(second_answer.get_future().get().json);
  EXPECT_EQ(first["failure"]["block"], 1);
  // A skipped call is still answered, with an empty result list, so its sender is not left
  // waiting.
  EXPECT_EQ(second["skipped"], true);
  EXPECT_EQ(second["results"], json::array());
  // Another chain, or none, still runs.
  EXPECT_EQ(blocks_answer(json::array({json::array({insert("salt", 1)})}), "merge-2")["failure"], json());
  EXPECT_EQ(blocks_answer(json::array({json::array({insert("beans", 1)})}))["failure"], json());
  // Oil is absent because its call was skipped. Rice remains because its block had been committed
  // before the chain failed.
  EXPECT_EQ(sku_names(), json::parse(R"(["rice","salt","beans"])"));
}

// Malformed requests get an error reply, unlike blocks that fail while running. The positions in
// these texts count from 1, while the answer's "failure" numbers count from 0.
TEST_F(blocks_test, refuses_malformed_requests_before_running_anything) {
  struct bad {
    json args;
    std::string text;
  };
  const json good = json::array({insert("rice", 1)});
  // One case passes a bare statement where a block is expected, and another hides the fault in the
  // second statement of the second block, so checking has to reach every level of the nesting.
  const std::vector<bad> cases{
      {json{{"blocks", json::array({good})}}, "invalid arguments: `db` must be a string"},
      {json{{"db", db_name}}, "invalid arguments: `blocks` must be an array"},
      {json{{"db", db_name}, {"chain", 7}, {"blocks", json::array({good})}},
       "invalid arguments: `chain` must be a string when given"},
      {json{{"db", db_name}, {"blocks", json::array({good, insert("oil", 2)})}},
       "invalid arguments: block 2 must be an array"},
      {json{{"db", db_name}, {"blocks", json::array({good, json::array({insert("oil", 2), json{{"query", "SELECT 1"}}})})}},
       "invalid arguments: block 2, statement 2: `values` must be an array"},
      {json{{"db", "sqlite:other.db"}, {"blocks", json::array({good})}}, "not loaded"},
  };
  for (const bad &b : cases) {
    const reply r = call("plugin:sql|blocks", b.args);
    ASSERT_FALSE(r.ok) << b.args.dump();
    EXPECT_NE(r.error.find(b.text), std::string::npos) << r.error;
  }
  // Several cases begin with a valid rice block. No row may remain from it, so a fault in a later
  // block has to be found before the first one is run.
  EXPECT_TRUE(skus().empty());
}

} // namespace
} // namespace tillwise::sql::testing
