// CORS for the till's private origin, unknown routes and body limits.
#include "cloud_fixture.hpp"

namespace tillwise::cloud::test {
namespace {

// The limit of 64 KiB lets a small request body exceed it, so the oversize case needs no large
// upload.
class CorsTest : public CloudTest {
protected:
  Options options() override {
    Options o = CloudTest::options();
    o.max_body_bytes = 64 * 1024;
    return o;
  }
};

// A browser sends a preflight without credentials, so these requests carry no token and must still
// get 204, on routes that otherwise need a sign-in too.
TEST_F(CorsTest, PreflightFromTheTillOrigin) {
  const httplib::Headers headers = {{"Origin", "tillwise://localhost"},
                                    {"Access-Control-Request-Method", "POST"},
                                    {"Access-Control-Request-Headers", "authorization, content-type"}};
  for (const char *path : {"/api/transactions/sync/upload", "/api/login", "/api/customers/12"}) {
    const auto res = m_client->Options(path, headers);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 204) << path;
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "tillwise://localhost");
    // The search is case-sensitive: the request names the headers in lower case, but the answer
    // must spell them as written here.
    const std::string allowed = res->get_header_value("Access-Control-Allow-Headers");
    EXPECT_NE(allowed.find("Authorization"), std::string::npos);
    EXPECT_NE(allowed.find("Content-Type"), std::string::npos);
    EXPECT_NE(res->get_header_value("Access-Control-Allow-Methods").find("PUT"), std::string::npos);
  }
}

TEST_F(CorsTest, AnswersCarryTheOriginOnlyWhenAllowed) {
  const auto allowed =
      m_client->Get("/api/me", {{"Origin", "tillwise://localhost"}, {"Authorization", "Bearer " + m_token}});
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), "tillwise://localhost");
  // Only the missing header is checked for a foreign origin, not the status: it is the browser
  // that withholds an answer lacking it.
  const auto refused =
      m_client->Get("/api/me", {{"Origin", "https://evil.example"}, {"Authorization", "Bearer " + m_token}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_header("Access-Control-Allow-Origin"));
  const auto error = m_client->Get("/api/me", {{"Origin", "tillwise://localhost"}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->status, 401);
  EXPECT_EQ(error->get_header_value("Access-Control-Allow-Origin"),
            "tillwise://localhost"); // the till can read the 401
}

TEST_F(CorsTest, UnknownRoutesAndOversizedBodiesAnswerJson) {
  // The last path lies under the test routes, which are switched on in this fixture, so an unknown
  // name there must give 404 as well.
  for (const char *path : {"/api/nothing", "/", "/api/__test/nothing"}) {
    const json answer = request("GET", path, std::string(), 404);
    EXPECT_EQ(answer["success"], false) << path;
    EXPECT_TRUE(answer.contains("message")) << path;
  }
  // 100 KiB is 102,400 bytes against a limit of 65,536. The body is blank and not valid JSON, so a
  // 413 shows that its size was the reason for the refusal.
  const json big = request("POST", "/api/transactions/sync/upload", std::string(100 * 1024, ' '), 413);
  EXPECT_EQ(big["success"], false);
}

TEST_F(CorsTest, AnswersCompressWithGzipNeverBrotli) {
  // Web views accept "br"; the server answers with gzip or plain JSON instead.
  const struct {
    const char *accepted;
    // An empty string stands for no Content-Encoding header, because get_header_value() answers ""
    // for a header that is absent.
    const char *encoding;
  } cases[] = {{"gzip, deflate, br", "gzip"}, {"br;q=1.0, gzip;q=0.8", "gzip"}, {"br", ""}, {"identity", ""}};
  for (const auto &c : cases) {
    const auto res =
        m_client->Get("/api/me", {{"Authorization", "Bearer " + m_token}, {"Accept-Encoding", c.accepted}});
    ASSERT_TRUE(res) << c.accepted;
    EXPECT_EQ(res->status, 200) << c.accepted;
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.encoding) << c.accepted;
    // The client has undone the gzip by now, so the same parse serves compressed and plain
    // answers.
    EXPECT_EQ(json::parse(res->body)["success"], true) << c.accepted;
  }
}

class NoHooksTest : public CloudTest {
protected:
  Options options() override {
    Options o = CloudTest::options();
    o.test_hooks = false;
    return o;
  }
};

TEST_F(NoHooksTest, TestRoutesDoNotExist) {
  request("POST", "/api/__test/faults", json{{"mode", "status500"}}, 404);
  request("GET", "/api/__test/counts", std::string(), 404);
  // This shows that the server and the token work, so the two 404s above come from the routes
  // being absent.
  request("GET", "/api/me", std::string(), 200);
}

} // namespace
} // namespace tillwise::cloud::test
