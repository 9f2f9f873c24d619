// The streamed download: the same text as the answer that was built whole
// before, refusals in the usual shape before the stream starts, downloads
// side by side with one left unread, and a till that leaves halfway.
#include "large_shop.hpp"
#include "raw_client.hpp"
#include "reference_download.hpp"

#include <future>
#include <thread>

namespace tillwise::cloud::test {
namespace {

const std::string k_download = "/api/transactions/sync/download";

struct AnswerCase {
  const char *who;      // sign-in identifier
  const char *query;    // after the path
  std::int64_t branch;  // the branch that the query means for that user
  const char *encoding; // Accept-Encoding
};

std::string first_difference(const std::string &a, const std::string &b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const std::size_t from = i < 80 ? 0 : i - 80;
  return "first difference at byte " + std::to_string(i) + ":\n streamed: " + a.substr(from, 200) +
         "\n before:   " + b.substr(from, 200);
}

template <class Base> class StreamedAnswerTest : public Base {
protected:
  // Each case's streamed answer, as the client reads it (gzip undone), is the
  // text that the whole-answer builder gives for the same user and branch.
  void expect_same_text_as_before(const std::vector<AnswerCase> &cases) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.who) + " " + c.query + " " + c.encoding);
      const json signed_in =
          this->request("POST", "/api/login", json{{"identifier", c.who}, {"password", k_password}}.dump(), 200, "");
      const std::string token = signed_in["data"]["tokens"]["accessToken"];
      httplib::Client client("127.0.0.1", this->m_port);
      client.set_read_timeout(120, 0);
      const auto res = client.Get((k_download + c.query).c_str(),
                                  {{"Authorization", "Bearer " + token}, {"Accept-Encoding", c.encoding}});
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
      EXPECT_FALSE(res->has_header("Content-Length"));
      EXPECT_EQ(res->get_header_value("Content-Encoding"), std::string(c.encoding) == "gzip" ? "gzip" : "");
      EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");

      db::Reader reader = this->m_app->readers().take();
      const auto user = accounts::find_by_id(*reader, signed_in["data"]["user"]["id"].get<std::int64_t>());
      ASSERT_TRUE(user);
      const std::string before = reference::download_text(*reader, *user, c.branch);
      EXPECT_EQ(res->body.size(), before.size());
      EXPECT_TRUE(res->body == before) << first_difference(res->body, before);
    }
  }
};

using DemoShopStreamTest = OnDemoShop<StreamedAnswerTest<CloudTest>>;

using LargeShopStreamTest = StreamedAnswerTest<LargeShopTest>;

TEST_F(DemoShopStreamTest, StreamedAnswerIsTheTextBuiltWholeBefore) {
  expect_same_text_as_before({{seed::k_cashier_username, "", 1, "identity"},
                              {seed::k_cashier_username, "", 1, "gzip"},
                              {seed::k_admin_username, "?active_branch_id=2", 2, "gzip"},
                              {seed::k_admin_username, "?active_branch_id=1", 1, "identity"},
                              {"aisha", "", 2, "identity"}});
}

TEST_F(LargeShopStreamTest, StreamedAnswerIsTheTextBuiltWholeBefore) {
  expect_same_text_as_before({{seed::k_cashier_username, "", 1, "gzip"},
                              {seed::k_cashier_username, "?active_branch_id=1", 1, "identity"},
                              {seed::k_admin_username, "?active_branch_id=2", 2, "gzip"}});
}

using DownloadRefusalTest = CloudTest;

// A refusal is answered whole, before any stream starts, in the one error
// shape: {success: false, message[, errors]} with a Content-Length.
TEST_F(DownloadRefusalTest, RefusalsComeWholeInTheUsualShape) {
  const struct {
    const char *query;
    const char *token; // nullptr: the signed-in token
    int status;
    const char *errors_key; // nullptr: no errors member
  } cases[] = {
      {"", "", 401, nullptr},
      {"", "not-a-token", 401, nullptr},
      {"?active_branch_id=3", nullptr, 422, "active_branch_id"}, // another business's branch
      {"?active_branch_id=99", nullptr, 422, "active_branch_id"},
      {"?active_branch_id=abc", nullptr, 422, "active_branch_id"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.query) + " token " + (c.token ? c.token : "signed-in"));
    httplib::Headers headers = {{"Accept-Encoding", "gzip"}};
    const std::string token = c.token ? c.token : m_token;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const auto res = m_client->Get((k_download + c.query).c_str(), headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_TRUE(res->has_header("Content-Length"));
    EXPECT_NE(res->get_header_value("Transfer-Encoding"), "chunked");
    const json body = json::parse(res->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << res->body;
    EXPECT_EQ(body["success"], false);
    EXPECT_TRUE(body["message"].is_string());
    EXPECT_EQ(body.contains("errors"), c.errors_key != nullptr);
    if (c.errors_key) {
      EXPECT_TRUE(body["errors"][c.errors_key].is_array());
    }
  }
}

// Waits (at most 30 s) until no more than `n` streams run; answers how many do.
int settle_streams(App &app, int n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app.streams_running() > n && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return app.streams_running();
}

const json *find_sale(const json &download, const std::string &local_uuid) {
  for (const auto &sale : download["data"]["transactions"]["sales"])
    if (sale["local_uuid"] == local_uuid) return &sale;
  return nullptr;
}

// A till stops reading its download after the head (its answer is far bigger
// than the connection's buffers, so the stream stays blocked), and eight
// connections send half a request (each holds a listener thread until its
// read times out, 30 s). Meanwhile an upload commits, two more downloads and
// the dashboard run at once, and every one of them completes: readers wait
// neither for each other nor for a stream that does not move, and the
// listener has threads enough. The unread download, read at last, is the
// shop as it was when it started: one snapshot, without the later sale.
TEST_F(LargeShopTest, DownloadsRunSideBySideWhileOneIsLeftUnread) {
  RawClient unread(m_port, 16 * 1024);
  ASSERT_TRUE(unread.connected());
  ASSERT_TRUE(unread.get(k_download + "?active_branch_id=1", m_token));
  const auto head = unread.read_head();
  ASSERT_TRUE(head);
  EXPECT_NE(head->find("200 OK"), std::string::npos) << *head;
  EXPECT_NE(head->find("Transfer-Encoding: chunked"), std::string::npos) << *head;

  std::vector<std::unique_ptr<RawClient>> half_sent;
  for (int i = 0; i < 8; ++i) {
    half_sent.push_back(std::make_unique<RawClient>(m_port));
    ASSERT_TRUE(half_sent.back()->send_text("GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  }

  upload(json::array({sale_entry("side-by-side", "cash", 500, json::array({line(2, 1, 500)}),
                                 json::array({payment("side-by-side-pay", "cash", 500)}))}));

  auto get = [this](const std::string &path) {
    return std::async(std::launch::async, [this, path] {
      httplib::Client client("127.0.0.1", m_port);
      client.set_read_timeout(20, 0); // below the stuck connections' 30 s
      return client.Get(path.c_str(), {{"Authorization", "Bearer " + m_token}, {"Accept-Encoding", "gzip"}});
    });
  };
  auto second = get(k_download + "?active_branch_id=1");
  auto third = get(k_download + "?active_branch_id=2");
  auto dashboard = get("/api/dashboard/admin");
  auto me = get("/api/me");
  json second_body;
  for (auto *answer : {&second, &third, &dashboard, &me}) {
    const httplib::Result res = answer->get();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    const json body = json::parse(res->body, nullptr, false);
    EXPECT_EQ(body["success"], true);
    if (answer == &second) second_body = body;
  }
  EXPECT_EQ(settle_streams(*m_app, 1), 1); // the unread download is still in the middle
  ASSERT_NE(find_sale(second_body, "side-by-side"), nullptr);

  const auto rest = unread.read_to_end();
  ASSERT_TRUE(rest);
  const auto text = dechunk(*rest);
  ASSERT_TRUE(text);
  const json first_body = json::parse(*text, nullptr, false);
  ASSERT_TRUE(first_body.is_object());
  EXPECT_EQ(find_sale(first_body, "side-by-side"), nullptr);
  EXPECT_EQ(first_body["data"]["transactions"]["sales"].size() + 1,
            second_body["data"]["transactions"]["sales"].size());
}

// Tills that drop the connection halfway end their streams, and each stream
// gives its reader connection back: later downloads reuse them.
TEST_F(LargeShopTest, ATillThatLeavesHalfwayGivesItsConnectionBack) {
  for (int i = 0; i < 4; ++i) {
    RawClient leaving(m_port, 16 * 1024);
    ASSERT_TRUE(leaving.get(k_download, m_token));
    ASSERT_TRUE(leaving.read_head());
    leaving.close_now();
  }
  EXPECT_EQ(settle_streams(*m_app, 0), 0);
  const std::size_t opened = m_app->readers().opened();
  EXPECT_LE(opened, 4u);

  const json whole = request("GET", k_download, std::string(), 200);
  EXPECT_EQ(whole["data"]["transactions"]["sales"].size(), static_cast<std::size_t>(k_large_sales / 2));
  EXPECT_EQ(m_app->readers().opened(), opened);
}

} // namespace
} // namespace tillwise::cloud::test
