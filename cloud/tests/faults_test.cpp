// The fault hooks that the sync tests use: a 500 with an HTML body, a 200 with
// broken JSON, a delay, and an answer lost after the work was committed.
#include "cloud_fixture.hpp"

#include <chrono>

namespace tillwise::cloud::test {
namespace {

using FaultsTest = CloudTest;

const char *const k_upload = "/api/transactions/sync/upload";

json one_sale(const std::string &uuid) {
  return json{{"transactions", json::array({sale_entry(uuid, "cash", 10000, json::array({line(1, 1, 10000)}),
                                                       json::array({payment(uuid + "-p", "cash", 10000)}))})}};
}

TEST_F(FaultsTest, Status500AnswersHtmlForTheNextRequestsOnly) {
  request("POST", "/api/__test/faults", json{{"mode", "status500"}, {"count", 2}}, 200);
  for (int i = 0; i < 2; ++i) {
    const auto res = m_client->Get("/api/me", {{"Authorization", "Bearer " + m_token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_NE(res->body.find("<html>"), std::string::npos);
    EXPECT_TRUE(json::parse(res->body, nullptr, false).is_discarded());
  }
  request("GET", "/api/me", std::string(), 200);
}

TEST_F(FaultsTest, MalformedAnswersBrokenJsonAndBooksNothing) {
  request("POST", "/api/__test/faults", json{{"mode", "malformed"}}, 200);
  const auto res =
      m_client->Post(k_upload, {{"Authorization", "Bearer " + m_token}}, one_sale("m-1").dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(json::parse(res->body, nullptr, false).is_discarded());
  EXPECT_EQ(count("sales"), 0);
}

TEST_F(FaultsTest, DelayHoldsTheAnswer) {
  request("POST", "/api/__test/faults", json{{"mode", "delay"}, {"delay_ms", 400}}, 200);
  const auto start = std::chrono::steady_clock::now();
  request("GET", "/api/me", std::string(), 200);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 400);
}

TEST_F(FaultsTest, DropAfterCommitBooksButNeverAnswers) {
  request("POST", "/api/__test/faults", json{{"mode", "drop_after_commit"}, {"paths", {"/transactions/sync/upload"}}},
          200);
  request("GET", "/api/me", std::string(), 200); // other paths are not touched
  const auto lost =
      m_client->Post(k_upload, {{"Authorization", "Bearer " + m_token}}, one_sale("d-1").dump(), "application/json");
  EXPECT_FALSE(lost) << "an answer arrived: " << (lost ? lost->body : "");
  EXPECT_EQ(count("sales"), 1);
  EXPECT_DOUBLE_EQ(stock(branch1, rice), 49);
  // The till sends the same entry again and is told it is stored, once.
  const json retry = request("POST", k_upload, one_sale("d-1").dump(), 200);
  EXPECT_EQ(retry["results"][0]["status"], "synced");
  EXPECT_EQ(count("sales"), 1);
  EXPECT_DOUBLE_EQ(stock(branch1, rice), 49);
}

TEST_F(FaultsTest, DropAfterCommitOnADepositIsSafeToRetry) {
  request("POST", "/api/__test/faults", json{{"mode", "drop_after_commit"}}, 200);
  const json body = {{"customer_id", chioma}, {"amount", 700}, {"payment_method", "cash"}, {"local_uuid", "dep-lost"}};
  const auto lost = m_client->Post("/api/customers/deposits", {{"Authorization", "Bearer " + m_token}}, body.dump(),
                                   "application/json");
  EXPECT_FALSE(lost);
  request("POST", "/api/customers/deposits", body, 200);
  EXPECT_DOUBLE_EQ(deposit(chioma), 10700);
}

TEST_F(FaultsTest, RandomModeIsRepeatableAndCanBeSwitchedOff) {
  auto run = [&] {
    request("POST", "/api/__test/faults", json{{"mode", "random"}, {"probability", 0.5}, {"seed", 7}, {"delay_ms", 10}},
            200);
    std::string pattern;
    for (int i = 0; i < 20; ++i) {
      const auto res = m_client->Get("/api/me", {{"Authorization", "Bearer " + m_token}});
      if (!res)
        pattern += 'D';
      else if (res->status == 500)
        pattern += 'E';
      else if (json::parse(res->body, nullptr, false).is_discarded())
        pattern += 'M';
      else
        pattern += 'o';
    }
    return pattern;
  };
  const std::string first = run();
  EXPECT_EQ(run(), first);
  EXPECT_NE(first.find_first_not_of('o'), std::string::npos);
  request("POST", "/api/__test/faults", json{{"mode", "off"}}, 200);
  for (int i = 0; i < 5; ++i) request("GET", "/api/me", std::string(), 200);
}

TEST_F(FaultsTest, CountsReportTablesBalancesAndStock) {
  upload(one_sale("c-1")["transactions"]);
  const json counts = request("GET", "/api/__test/counts?branch_id=1", std::string(), 200)["data"];
  EXPECT_EQ(counts["counts"]["sales"], 1);
  EXPECT_EQ(counts["counts"]["sale_items"], 1);
  EXPECT_EQ(counts["duplicate_local_uuids"]["sales"], 0);
  EXPECT_EQ(counts["customers"].size(), 3u);
  ASSERT_FALSE(counts["inventories"].empty());
  for (const auto &row : counts["inventories"]) EXPECT_EQ(row["branch_id"], 1);
  EXPECT_EQ(counts["inventories"][0]["quantity"], 49.0);
}

TEST_F(FaultsTest, RefusesBadSettings) {
  for (const json &body : {json{{"mode", "explode"}}, json{{"mode", "delay"}, {"delay_ms", -1}},
                           json{{"mode", "random"}, {"probability", 2}}, json{{"count", 1}},
                           json{{"mode", "status500"}, {"paths", "/login"}}})
    request("POST", "/api/__test/faults", body, 422);
}

} // namespace
} // namespace tillwise::cloud::test
