// The bulk upload: answer shape, idempotency by local_uuid, refusals one entry
// at a time, and the order of a till's run (customers first, then the batch).
#include "cloud_fixture.hpp"

#include <thread>
#include <vector>

namespace tillwise::cloud::test {
namespace {

using UploadTest = CloudTest;

TEST_F(UploadTest, AnswersEveryEntryWithItsResult) {
  // Two kinds of entry in one batch, each with its own shape of data; the results must come back
  // in the order the entries were sent.
  const json answer = upload(json::array(
      {sale_entry("s-1", "cash", 10000, json::array({line(rice, 1, 10000)}),
                  json::array({payment("p-1", "cash", 10000)})),
       json{{"type", "estimate"},
            {"local_uuid", "e-1"},
            {"data", {{"branch_id", 1}, {"total_amount", 5000}, {"items", json::array({line(rice, 1, 5000)})}}}}}));
  EXPECT_EQ(answer["success"], true);
  // An ASSERT, because the lines below index into the results.
  ASSERT_EQ(answer["results"].size(), 2u);
  for (const auto &r : answer["results"]) {
    EXPECT_EQ(r["status"], "synced") << r.dump();
    EXPECT_TRUE(r["remote_id"].is_number_integer());
  }
  EXPECT_EQ(answer["results"][0]["local_uuid"], "s-1");
  EXPECT_EQ(answer["results"][0]["type"], "sale");
  EXPECT_EQ(answer["results"][1]["type"], "estimate");
}

TEST_F(UploadTest, SameBatchTwiceIsStoredOnce) {
  // The order matters. The credit payment has no sale_id and names the sale by its local_uuid, so
  // the sale has to come before it. The sums follow on: 9000 less 1000 paid leaves 8000 on credit,
  // and 3000 applied to that leaves the 5000 given as remaining_balance.
  const json batch = json::array({sale_entry("s-dup", "credit", 9000, json::array({line(rice, 2, 4500)}),
                                             json::array({payment("p-dup", "cash", 1000)}), emeka, 8000),
                                  json{{"type", "return"},
                                       {"local_uuid", "r-dup"},
                                       {"data",
                                        {{"branch_id", 1},
                                         {"customer_id", emeka},
                                         {"total_refund", 4500},
                                         {"items", json::array({line(rice, 1, 4500)})},
                                         {"payments", json::array({payment("rp-dup", "cash", 4500)})}}}},
                                  json{{"type", "credit_payment"},
                                       {"local_uuid", "c-dup"},
                                       {"data",
                                        {{"customer_id", emeka},
                                         {"branch_id", 1},
                                         {"payment_method", "cash"},
                                         {"total_payment", 3000},
                                         {"sales_pivot", json::array({{{"sale_id", nullptr},
                                                                       {"sale_local_uuid", "s-dup"},
                                                                       {"amount_applied", 3000},
                                                                       {"remaining_balance", 5000},
                                                                       {"payment_status", "partially_paid"}}})}}}}});
  const json first = upload(batch);
  // The figures are taken after the first upload and compared after the second, so the test does
  // not depend on what the batch itself does to stock and credit, just on the resend adding
  // nothing.
  const double stock_after = stock(branch1, rice), credit_after = credit(emeka);
  const auto sales = count("sales"), items = count("sale_items"), payments = count("sale_payments"),
             links = count("credit_payment_sales");
  const json second = upload(batch);
  ASSERT_EQ(first["results"].size(), second["results"].size());
  for (std::size_t i = 0; i < first["results"].size(); ++i) {
    EXPECT_EQ(second["results"][i]["status"], "synced");
    EXPECT_EQ(second["results"][i]["remote_id"], first["results"][i]["remote_id"]);
  }
  EXPECT_EQ(count("sales"), sales);
  EXPECT_EQ(count("sale_items"), items);
  EXPECT_EQ(count("sale_payments"), payments);
  EXPECT_EQ(count("credit_payment_sales"), links);
  EXPECT_DOUBLE_EQ(stock(branch1, rice), stock_after);
  EXPECT_DOUBLE_EQ(credit(emeka), credit_after);
  const json counts = request("GET", "/api/__test/counts", std::string(), 200);
  // Goes through every table the route reports, so a duplicate is named by its table even where no
  // count above covers it.
  for (const auto &[table, duplicates] : counts["data"]["duplicate_local_uuids"].items())
    EXPECT_EQ(duplicates, 0) << table;
}

TEST_F(UploadTest, TwoTillsSendingTheSameBatchAtOnceStoreItOnce) {
  json entries = json::array();
  // Each sale takes one unit of rice and puts 100 on the customer's credit, so a sale stored twice
  // would show in the stock and the balance as well as in the row count.
  for (int i = 0; i < 50; ++i)
    entries.push_back(sale_entry("race-" + std::to_string(i), "credit", 100, json::array({line(rice, 1, 100)}),
                                 json::array(), emeka, 100));
  const std::string body = json{{"transactions", entries}}.dump();
  std::vector<std::thread> tills;
  // Sized before the threads start, so the vector never reallocates while they write; each thread
  // touches its own element and no lock is needed.
  std::vector<json> answers(4);
  for (std::size_t t = 0; t < answers.size(); ++t) {
    // t is captured by value because the loop goes on changing it; everything else is shared and
    // merely read, apart from answers. Each thread has its own client.
    tills.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", m_port);
      const auto res = client.Post("/api/transactions/sync/upload", {{"Authorization", "Bearer " + m_token}}, body,
                                   "application/json");
      // Parsing is told not to throw, since an exception leaving a thread would end the whole test
      // program. A failed request or an unreadable body leaves a value that is not an object,
      // which the ASSERT after the join reports.
      if (res) answers[t] = json::parse(res->body, nullptr, false);
    });
  }
  for (auto &t : tills) t.join();
  for (const auto &answer : answers) {
    ASSERT_TRUE(answer.is_object());
    for (std::size_t i = 0; i < 50; ++i) {
      EXPECT_EQ(answer["results"][i]["status"], "synced");
      // All four answers must name the same rows, whichever request happened to store them.
      EXPECT_EQ(answer["results"][i]["remote_id"], answers[0]["results"][i]["remote_id"]);
    }
  }
  EXPECT_EQ(count("sales"), 50);
  // One sale of one unit leaves 49 in the refusal test below, so the stock starts at 50, and fifty
  // sales stored once bring it to exactly 0. The credit starts at 5000 and ends at 5000 + 50 * 100
  // = 10000.
  EXPECT_DOUBLE_EQ(stock(branch1, rice), 0);
  EXPECT_DOUBLE_EQ(credit(emeka), 5000 + 50 * 100);
}

TEST_F(UploadTest, RefusesEntriesOneByOne) {
  // The one sound sale is third, with bad entries on both sides of it, so a refusal must neither
  // stop the batch nor undo what was stored. The last entry is not even an object, yet it still
  // gets a result of its own.
  const json answer = upload(json::array(
      {json{{"type", "teleport"}, {"local_uuid", "x-1"}, {"data", json::object()}},
       sale_entry("s-bad", "cash", 100, json::array({line(999, 1, 100)}), json::array()),
       sale_entry("s-good", "cash", 10000, json::array({line(rice, 1, 10000)}),
                  json::array({payment("p-g", "cash", 10000)})),
       sale_entry("s-foreign", "cash", 100, json::array({line(4, 1, 100)}), json::array()),
       sale_entry("s-neg-customer", "credit", 100, json::array({line(rice, 1, 100)}), json::array(), -3, 100),
       sale_entry("s-other-branch", "cash", 100, json::array({line(rice, 1, 100)}), json::array(), std::nullopt, 0, 3),
       json{{"type", "sale"}, {"local_uuid", "s-no-data"}}, json("not an entry")}));
  const auto &results = answer["results"];
  ASSERT_EQ(results.size(), 8u);
  // Index 2 is left out: it is s-good.
  for (std::size_t i : {0u, 1u, 3u, 4u, 5u, 6u, 7u}) {
    EXPECT_EQ(results[i]["status"], "failed") << results[i].dump();
    EXPECT_FALSE(results[i]["message"].get<std::string>().empty());
    const std::string text = results[i]["message"].get<std::string>();
    // A refusal must contain none of these phrases, so that its text cannot be read as saying the
    // entry is already stored.
    for (const char *accepted_word : {"duplicate", "already exists", "unique constraint", "integrity constraint"})
      EXPECT_EQ(text.find(accepted_word), std::string::npos) << text;
  }
  EXPECT_EQ(results[2]["status"], "synced");
  EXPECT_EQ(count("sales"), 1);
  // Down by one from 50: the refused sales took no stock.
  EXPECT_DOUBLE_EQ(stock(branch1, rice), 49);
}

TEST_F(UploadTest, NewCustomerThenItsSalesAsTheTillSendsThem) {
  const json customers = upload(json::array({json{{"type", "customer"},
                                                  {"local_uuid", "cust-1"},
                                                  {"data",
                                                   {{"name", "Bola Ade"},
                                                    {"phone", "0807"},
                                                    {"email", nullptr},
                                                    {"credit_limit", 20000},
                                                    {"previous_credit_balance", 1500},
                                                    {"address", nullptr}}}}}));
  // The id read on the next line exists only if the customer was stored, so the test stops here
  // otherwise.
  ASSERT_EQ(customers["results"][0]["status"], "synced");
  const std::int64_t id = customers["results"][0]["remote_id"].get<std::int64_t>();
  // The balance brought along as previous_credit_balance becomes the customer's credit, not a
  // deposit.
  EXPECT_DOUBLE_EQ(credit(id), 1500);
  EXPECT_DOUBLE_EQ(deposit(id), 0);
  // The same customer sent again (answer lost) keeps its id.
  const json again = upload(json::array(
      {json{{"type", "customer"}, {"local_uuid", "cust-1"}, {"data", {{"name", "Bola Ade"}, {"phone", "0807"}}}}}));
  EXPECT_EQ(again["results"][0]["remote_id"], id);
  // Three customers come with the fixture and one was added; the resend made no fifth.
  EXPECT_EQ(count("customers"), 4);
  // The sale names the customer by the id from the first answer, which is why the customer has to
  // go up before it. The credit then grows from 1500 by 6000 to 7500.
  upload(
      json::array({sale_entry("s-bola", "credit", 6000, json::array({line(rice, 1, 6000)}), json::array(), id, 6000)}));
  EXPECT_DOUBLE_EQ(credit(id), 7500);
}

TEST_F(UploadTest, RefusesBatchShapes) {
  // All four are valid JSON, so the refusal is 422 and concerns the shape: no transactions at all,
  // an object or a string in place of the list, and a list at the top.
  for (const std::string &body : {std::string("{}"), std::string(R"({"transactions": {}})"),
                                  std::string(R"({"transactions": "all"})"), std::string("[]")}) {
    const json answer = request("POST", "/api/transactions/sync/upload", body, 422);
    EXPECT_EQ(answer["success"], false) << body;
    EXPECT_TRUE(answer.contains("errors")) << body;
  }
  // An empty batch is not an error; it succeeds with no results.
  const json empty = upload(json::array());
  EXPECT_EQ(empty["success"], true);
  EXPECT_TRUE(empty["results"].empty());
}

TEST_F(UploadTest, AnotherBusinessCannotClaimOrReadALocalUuid) {
  upload(json::array({sale_entry("s-mine", "cash", 10000, json::array({line(rice, 1, 10000)}), json::array())}));
  const std::string other = login("other", k_password);
  // The branch is the caller's own, and the data holds nothing else, because the local_uuid
  // already belongs to the first business.
  const json answer =
      request("POST", "/api/transactions/sync/upload",
              json{{"transactions",
                    json::array({json{{"type", "sale"}, {"local_uuid", "s-mine"}, {"data", {{"branch_id", 3}}}}})}}
                  .dump(),
              200, other);
  EXPECT_EQ(answer["results"][0]["status"], "failed");
  // A null id keeps the answer from giving away which row the local_uuid belongs to.
  EXPECT_TRUE(answer["results"][0]["remote_id"].is_null());
}

} // namespace
} // namespace tillwise::cloud::test
