// Sign-in, the signed-in user, sign-out and the bearer token.
#include "cloud_fixture.hpp"

namespace tw::test {
namespace {

using AuthTest = CloudTest;

TEST_F(AuthTest, SignsInByEmailPhoneOrUsername) {
  for (const char *identifier : {"admin@shop.test", "ADMIN@Shop.Test", "08010000001", "ada", "  ada  "}) {
    const json answer = request("POST", "/api/login",
                                json{{"identifier", identifier}, {"password", k_password}}.dump(), 200, "");
    EXPECT_EQ(answer["success"], true) << identifier;
    const std::string token = answer["data"]["tokens"]["accessToken"].get<std::string>();
    EXPECT_EQ(token.size(), 64u);
    const json &user = answer["data"]["user"];
    EXPECT_EQ(user["id"], 1);
    EXPECT_EQ(user["usertype"], "admin");
    EXPECT_EQ(user["branch_id"], 1);
    EXPECT_EQ(user["business"]["name"], "Test Provisions");
    EXPECT_EQ(user["branch"]["name"], "Main");
    EXPECT_EQ(user["referral_code"], "REF-ADA");
    EXPECT_FALSE(user.contains("password_hash"));
  }
}

TEST_F(AuthTest, RefusesBadCredentialsWithOneMessage) {
  const json wrong_password =
      request("POST", "/api/login", json{{"identifier", "ada"}, {"password", "nope"}}.dump(), 401, "");
  const json unknown_user =
      request("POST", "/api/login", json{{"identifier", "nobody"}, {"password", k_password}}.dump(), 401, "");
  EXPECT_EQ(wrong_password["success"], false);
  EXPECT_FALSE(wrong_password["message"].get<std::string>().empty());
  EXPECT_EQ(wrong_password["message"], unknown_user["message"]);
}

TEST_F(AuthTest, LoginValidatesItsBody) {
  const json missing = request("POST", "/api/login", json{{"identifier", "ada"}}.dump(), 422, "");
  EXPECT_TRUE(missing["errors"].contains("password"));
  request("POST", "/api/login", std::string("{not json"), 400, "");
  request("POST", "/api/login", std::string("[1,2]"), 422, "");
  request("POST", "/api/login", json{{"identifier", 5}, {"password", true}}.dump(), 422, "");
}

TEST_F(AuthTest, MeAnswersTheSignedInUser) {
  const json answer = request("GET", "/api/me", std::string(), 200);
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["data"]["id"], 1);
  EXPECT_EQ(answer["data"]["branch_id"], 1);
  EXPECT_EQ(answer["data"]["referral"]["referral_code"], "REF-ADA");
}

TEST_F(AuthTest, EveryProtectedRouteNeedsAValidToken) {
  const std::pair<const char *, const char *> routes[] = {
      {"GET", "/api/me"}, {"POST", "/api/logout"}, {"GET", "/api/dashboard/admin"},
      {"GET", "/api/transactions/products/search?search=rice"}, {"GET", "/api/transactions/customers"},
      {"POST", "/api/transactions/customers"}, {"POST", "/api/customers/deposits"},
      {"POST", "/api/customers/previous-credit-payments"}, {"PUT", "/api/customers/1"}, {"DELETE", "/api/customers/1"},
      {"GET", "/api/transactions/recent"}, {"POST", "/api/transactions/record"},
      {"GET", "/api/transactions/sync/download"}, {"POST", "/api/transactions/sync/upload"}};
  for (const auto &[method, path] : routes) {
    for (const char *token : {"", "deadbeef", "' OR 1=1 --"}) {
      const json answer = request(method, path, std::string("{}"), 401, std::string(token));
      EXPECT_EQ(answer["success"], false) << method << " " << path;
      EXPECT_TRUE(answer.contains("message"));
    }
  }
  EXPECT_EQ(count("customers"), 3); // nothing was written
}

TEST_F(AuthTest, LogoutRevokesOnlyThatToken) {
  const std::string second = login("cas", k_password);
  request("POST", "/api/logout", std::string(), 200);
  request("GET", "/api/me", std::string(), 401);
  const json still = request("GET", "/api/me", std::string(), 200, second);
  EXPECT_EQ(still["data"]["id"], 2);
}

TEST_F(AuthTest, StoresOnlyHashes) {
  auto lock = m_app->db().lock();
  auto stmt = m_app->db().prepare("SELECT password_hash FROM users WHERE id = 1");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.text(0).rfind("$argon2id$", 0), 0u);
  stmt.reset();
  EXPECT_FALSE(m_app->db().scalar_int("SELECT 1 FROM auth_tokens WHERE token_hash = ?", m_token).has_value());
  EXPECT_EQ(m_app->db().scalar_int("SELECT COUNT(*) FROM auth_tokens WHERE length(token_hash) = 64").value_or(0), 1);
}

} // namespace
} // namespace tw::test
