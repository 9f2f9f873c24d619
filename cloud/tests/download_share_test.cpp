// gzip downloads: one gzip member that decompresses to the identity answer,
// and a branch's body made once for the downloads that overlap at the same
// data, each still with its own head; a commit between two downloads' snapshots
// keeps them apart; a till that leaves does not spoil the others' answers; a
// stop ends downloads that wait for their body; the write-ahead log is still
// checkpointed.
#include "gunzip.hpp"
#include "large_shop.hpp"
#include "raw_client.hpp"
#include "reference_download.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace tillwise::cloud::test {
namespace {

const std::string k_download = "/api/transactions/sync/download";

std::string branch_path(std::int64_t branch) { return k_download + "?active_branch_id=" + std::to_string(branch); }

// The answer of a raw connection read to its end: headers, and the body as
// sent (chunked framing undone, not decompressed); nullopt when cut off.
struct RawAnswer {
  std::string head;
  std::string body;
};
std::optional<RawAnswer> read_answer(RawClient &client) {
  const auto head = client.read_head();
  if (!head) return std::nullopt;
  const auto rest = client.read_to_end();
  if (!rest) return std::nullopt;
  const auto body = dechunk(*rest);
  if (!body) return std::nullopt;
  return RawAnswer{*head, *body};
}

// The rest of a begun_download(), decompressed; nullopt when it is cut off or
// not one gzip member.
std::optional<std::string> read_rest(RawClient &client) {
  const auto rest = client.read_to_end();
  if (!rest) return std::nullopt;
  const auto body = dechunk(*rest);
  if (!body) return std::nullopt;
  return gunzip_one_member(*body);
}

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The first sign-in's token of each identifier, and the server's own text for
// that user and branch at the current data.
template <class Base> class GzipAnswerTest : public Base {
protected:
  std::string token_of(const std::string &who) {
    const json signed_in =
        this->request("POST", "/api/login", json{{"identifier", who}, {"password", k_password}}.dump(), 200, "");
    m_user_ids[who] = signed_in["data"]["user"]["id"].template get<std::int64_t>();
    return signed_in["data"]["tokens"]["accessToken"];
  }
  std::string expected_text(const std::string &who, std::int64_t branch) {
    db::Reader reader = this->m_app->readers().take();
    const auto user = accounts::find_by_id(*reader, m_user_ids.at(who));
    EXPECT_TRUE(user);
    return user ? reference::download_text(*reader, *user, branch) : std::string();
  }

  // Each case's gzip answer, read off the connection as it is sent, is one
  // gzip member (compressed once, not twice) of exactly the identity answer.
  void expect_one_member_of_the_identity_text(const std::vector<std::pair<std::string, std::int64_t>> &cases) {
    for (const auto &[who, branch] : cases) {
      SCOPED_TRACE(who + " branch " + std::to_string(branch));
      const std::string token = token_of(who);
      std::optional<RawAnswer> answers[2];
      const char *encodings[2] = {"gzip, deflate", "identity"};
      for (int i = 0; i < 2; ++i) {
        RawClient client(this->m_port);
        ASSERT_TRUE(client.get(branch_path(branch), token, true, encodings[i]));
        answers[i] = read_answer(client);
        ASSERT_TRUE(answers[i]) << encodings[i] << " answer cut off";
      }
      const auto &[gz_head, gz_body] = *answers[0];
      EXPECT_NE(gz_head.find("200 OK"), std::string::npos) << gz_head;
      EXPECT_EQ(count_of(gz_head, "Content-Encoding"), 1) << gz_head;
      EXPECT_NE(gz_head.find("Content-Encoding: gzip\r\n"), std::string::npos) << gz_head;
      EXPECT_NE(gz_head.find("Content-Type: application/json\r\n"), std::string::npos) << gz_head;
      EXPECT_EQ(answers[1]->head.find("Content-Encoding"), std::string::npos) << answers[1]->head;
      const auto text = gunzip_one_member(gz_body);
      ASSERT_TRUE(text) << "not one whole gzip member (" << gz_body.size() << " bytes)";
      EXPECT_EQ(text->size(), answers[1]->body.size());
      EXPECT_TRUE(*text == answers[1]->body);
      EXPECT_TRUE(*text == expected_text(who, branch));
      EXPECT_LT(gz_body.size(), text->size() / 4) << "compressed";
    }
  }

  std::map<std::string, std::int64_t> m_user_ids;
};

using DemoShopGzipTest = OnDemoShop<GzipAnswerTest<CloudTest>>;

using LargeShopGzipTest = GzipAnswerTest<LargeShopTest>;

TEST_F(DemoShopGzipTest, TheGzipAnswerIsOneMemberOfTheIdentityText) {
  expect_one_member_of_the_identity_text(
      {{seed::k_cashier_username, 1}, {seed::k_admin_username, 2}, {seed::k_admin_username, 1}});
}

TEST_F(LargeShopGzipTest, TheGzipAnswerIsOneMemberOfTheIdentityText) {
  expect_one_member_of_the_identity_text({{seed::k_cashier_username, 1}, {seed::k_admin_username, 2}});
}

// Holds every body's maker after its second piece until released (or the
// server is cut off), so that downloads started meanwhile overlap it for sure;
// with `throw_at`, the handing on of that piece fails.
class HeldMaker {
public:
  explicit HeldMaker(App &app, std::size_t throw_at = 0) : m_app(app) {
    app.bodies().set_piece_hook([this, throw_at](std::size_t pieces) {
      if (pieces == throw_at) throw std::runtime_error("no room for the piece");
      if (pieces != 2) return;
      std::unique_lock lock(m_mutex);
      m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released || m_app.cancelled(); });
    });
  }
  HeldMaker(const HeldMaker &) = delete;
  HeldMaker &operator=(const HeldMaker &) = delete;
  ~HeldMaker() {
    release();
    m_app.bodies().set_piece_hook(nullptr);
  }
  void release() {
    {
      std::lock_guard guard(m_mutex);
      m_released = true;
    }
    m_changed.notify_all();
  }
  // For a stop: wakes the held maker to see that the server is cut off.
  void nudge() { m_changed.notify_all(); }

private:
  App &m_app;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_released = false;
};

// A download on a bare connection that has begun: its head has arrived and
// the first bytes of its body, so it has joined (or started) its branch's body.
std::unique_ptr<RawClient> begun_download(int port, const std::string &token, std::int64_t branch) {
  auto client = std::make_unique<RawClient>(port, 16 * 1024);
  if (!client->get(branch_path(branch), token, true, "gzip")) return nullptr;
  if (!client->read_head() || !client->read_at_least(16)) return nullptr;
  return client;
}

class SharedBodyTest : public GzipAnswerTest<LargeShopTest> {
protected:
  // A gzip download through the library's client, which undoes the gzip;
  // `begun` is set once its first text has arrived.
  std::future<httplib::Result> download(const std::string &token, std::int64_t branch,
                                        std::atomic<int> *begun = nullptr) {
    return std::async(std::launch::async, [this, token, branch, begun] {
      httplib::Client client("127.0.0.1", m_port);
      client.set_read_timeout(60, 0);
      auto body = std::make_shared<std::string>();
      bool counted = false;
      auto res = client.Get(
          branch_path(branch).c_str(), {{"Authorization", "Bearer " + token}, {"Accept-Encoding", "gzip"}},
          [](const httplib::Response &) { return true; },
          [&](const char *data, std::size_t length) {
            if (!counted && begun) ++*begun;
            counted = true;
            body->append(data, length);
            return true;
          });
      if (res) res.value().body = *body;
      return res;
    });
  }

  static void wait_for(const std::atomic<int> &count, int n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count.load() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

// Four downloads overlap one that started first (a till that reads slowly):
// two more of its branch, one of them by another user, and one of the other
// branch. The first branch's body is made once for three downloads and the
// other branch's once; every answer is exactly what it alone would have been,
// its head (user, settings) its own.
TEST_F(SharedBodyTest, DownloadsThatOverlapShareTheBodyOfTheirBranchOnly) {
  const std::string cashier = token_of(seed::k_cashier_username), admin = token_of(seed::k_admin_username);
  const std::uint64_t made_before = m_app->bodies().made_count();
  HeldMaker held(*m_app);
  auto first = begun_download(m_port, cashier, 1);
  ASSERT_TRUE(first);

  const struct {
    const char *who;
    const std::string *token;
    std::int64_t branch;
  } followers[] = {{seed::k_cashier_username, &cashier, 1},
                   {seed::k_admin_username, &admin, 1},
                   {seed::k_admin_username, &admin, 2}};
  std::atomic<int> begun{0};
  std::vector<std::future<httplib::Result>> running;
  for (const auto &f : followers) running.push_back(download(*f.token, f.branch, &begun));
  wait_for(begun, 3);
  EXPECT_EQ(begun.load(), 3);
  held.release();

  for (std::size_t i = 0; i < running.size(); ++i) {
    SCOPED_TRACE(std::string(followers[i].who) + " branch " + std::to_string(followers[i].branch));
    const httplib::Result res = running[i].get();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(res->body == expected_text(followers[i].who, followers[i].branch));
  }
  const auto text = read_rest(*first);
  ASSERT_TRUE(text) << "cut off";
  EXPECT_TRUE(*text == expected_text(seed::k_cashier_username, 1));
  EXPECT_EQ(m_app->bodies().made_count() - made_before, 2u);
  EXPECT_EQ(m_app->bodies().registered(), 0u); // no finished body is kept
}

// A sale is uploaded between two downloads of one branch: the second does not
// take the first's body, and each answer is its own snapshot's data.
TEST_F(SharedBodyTest, ACommitBetweenTwoSnapshotsKeepsTheirBodiesApart) {
  const std::string cashier = token_of(seed::k_cashier_username);
  const std::uint64_t made_before = m_app->bodies().made_count();
  HeldMaker held(*m_app);
  auto first = begun_download(m_port, cashier, 1);
  ASSERT_TRUE(first);
  const std::string before = expected_text(seed::k_cashier_username, 1);

  upload(json::array({sale_entry("between-snapshots", "cash", 500, json::array({line(2, 1, 500)}),
                                 json::array({payment("between-snapshots-pay", "cash", 500)}))}));
  const std::string after = expected_text(seed::k_cashier_username, 1);
  ASSERT_NE(before, after);
  ASSERT_NE(after.find("between-snapshots"), std::string::npos);

  std::atomic<int> begun{0};
  auto second = download(cashier, 1, &begun);
  wait_for(begun, 1);
  held.release();
  const httplib::Result res = second.get();
  ASSERT_TRUE(res);
  EXPECT_TRUE(res->body == after);
  const auto text = read_rest(*first);
  ASSERT_TRUE(text) << "cut off";
  EXPECT_TRUE(*text == before);
  EXPECT_EQ(m_app->bodies().made_count() - made_before, 2u);
}

// The till whose download started the body leaves while another reads it:
// the other still gets the whole answer.
TEST_F(SharedBodyTest, ADownloadOutlivesTheTillWhoseDownloadStartedItsBody) {
  const std::string cashier = token_of(seed::k_cashier_username);
  const std::uint64_t made_before = m_app->bodies().made_count();
  HeldMaker held(*m_app);
  auto first = begun_download(m_port, cashier, 1);
  ASSERT_TRUE(first);
  auto second = begun_download(m_port, cashier, 1);
  ASSERT_TRUE(second);
  first->close_now();
  held.release();
  const auto text = read_rest(*second);
  ASSERT_TRUE(text) << "cut off";
  EXPECT_TRUE(*text == expected_text(seed::k_cashier_username, 1));
  EXPECT_EQ(m_app->bodies().made_count() - made_before, 1u);
}

// The making of a body fails, once both downloads of it have sent their
// heads: a statement of the body fails (interrupted here), or its compressor
// does. Both downloads end cut off, none with a short text that looks whole,
// and the next download makes a whole body.
TEST_F(SharedBodyTest, AFailureWhileMakingTheBodyCutsOffEveryDownloadOfIt) {
  const std::string cashier = token_of(seed::k_cashier_username), admin = token_of(seed::k_admin_username);
  const struct {
    const char *name;
    std::size_t throw_at; // the piece whose handing on fails; 0: none
    bool interrupt;
  } cases[] = {{"a statement fails", 0, true}, {"the compressor fails", 3, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t made_before = m_app->bodies().made_count();
    {
      HeldMaker held(*m_app, c.throw_at);
      auto first = begun_download(m_port, cashier, 1);
      ASSERT_TRUE(first);
      auto second = begun_download(m_port, admin, 1);
      ASSERT_TRUE(second);
      // Past both heads, into the two pieces made before the maker was held:
      // the heads' connections are back in the pool.
      ASSERT_TRUE(first->read_at_least(60 * 1024));
      ASSERT_TRUE(second->read_at_least(60 * 1024));
      if (c.interrupt) m_app->readers().interrupt(); // the maker's connection is the only one lent
      held.release();
      EXPECT_FALSE(read_rest(*first));
      EXPECT_FALSE(read_rest(*second));
    }
    EXPECT_EQ(m_app->bodies().made_count() - made_before, 1u);
    const httplib::Result res = download(cashier, 1).get();
    ASSERT_TRUE(res);
    EXPECT_TRUE(res->body == expected_text(seed::k_cashier_username, 1));
  }
}

// The only till leaves while its body is in the making: the body is dropped
// (its maker stops, or ends), and the next download makes a new one.
TEST_F(SharedBodyTest, ABodyNobodyReadsAnyMoreIsDropped) {
  const std::string cashier = token_of(seed::k_cashier_username);
  const std::uint64_t made_before = m_app->bodies().made_count();
  {
    HeldMaker held(*m_app);
    auto first = begun_download(m_port, cashier, 1);
    ASSERT_TRUE(first);
    first->close_now();
    held.release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((m_app->bodies().registered() > 0 || m_app->streams_running() > 0) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_app->bodies().registered(), 0u);
  }
  const httplib::Result res = download(cashier, 1).get();
  ASSERT_TRUE(res);
  EXPECT_TRUE(res->body == expected_text(seed::k_cashier_username, 1));
  EXPECT_EQ(m_app->bodies().made_count() - made_before, 2u);
}

// The server stops while three downloads wait for the next piece of their
// shared body: they are cut off and the stop ends (a stop that waited for
// them would never end: the bound only tells a hang from a stop).
TEST_F(SharedBodyTest, AStopEndsDownloadsWaitingForTheirSharedBody) {
  const std::string cashier = token_of(seed::k_cashier_username);
  HeldMaker held(*m_app);
  std::atomic<int> begun{0};
  std::vector<std::future<httplib::Result>> running;
  for (int i = 0; i < 3; ++i) running.push_back(download(cashier, 1, &begun));
  wait_for(begun, 3);
  ASSERT_EQ(begun.load(), 3);
  EXPECT_EQ(m_app->streams_running(), 3);

  auto stopping = std::async(std::launch::async, [this] { m_app->stop(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (stopping.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline)
    held.nudge();
  ASSERT_EQ(stopping.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the stop did not end";
  EXPECT_EQ(m_app->streams_running(), 0);
  for (auto &r : running) {
    const httplib::Result res = r.get();
    EXPECT_FALSE(res && res->status == 200 && json::accept(res->body)) << "a whole answer after the stop";
  }
}

} // namespace
} // namespace tillwise::cloud::test
