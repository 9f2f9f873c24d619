// Sign-in, the signed-in user, sign-out and the bearer token.
#include "cloud_fixture.hpp"
#include "storage/seed.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace tillwise::cloud::test {
namespace {

using AuthTest = CloudTest;

// Five spellings lead to the same user 1: letter case in the email and spaces around the username
// must not matter.
TEST_F(AuthTest, SignsInByEmailPhoneOrUsername) {
  for (const char *identifier : {"admin@shop.test", "ADMIN@Shop.Test", "08010000001", "ada", "  ada  "}) {
    const json answer =
        request("POST", "/api/login", json{{"identifier", identifier}, {"password", k_password}}.dump(), 200, "");
    EXPECT_EQ(answer["success"], true) << identifier;
    const std::string token = answer["data"]["tokens"]["accessToken"].get<std::string>();
    // Only the length is fixed here. The stored hash is 64 characters long as well, so
    // StoresOnlyHashes looks the token itself up to show that the two differ.
    EXPECT_EQ(token.size(), 64u);
    const json &user = answer["data"]["user"];
    EXPECT_EQ(user["id"], 1);
    EXPECT_EQ(user["usertype"], "admin");
    EXPECT_EQ(user["branch_id"], 1);
    EXPECT_EQ(user["business"]["name"], "Test Provisions");
    EXPECT_EQ(user["branch"]["name"], "Main");
    EXPECT_EQ(user["referral_code"], "REF-ADA");
    // The stored hash must stay out of the answer even though the rest of the user's details are
    // sent.
    EXPECT_FALSE(user.contains("password_hash"));
  }
}

// A wrong password and an unknown name must look alike; a different message or status would tell a
// caller which identifiers exist.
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
  // Text that cannot be parsed gives 400. The list in the next request is sound JSON without the
  // needed members, so it gives 422, as do members of the wrong type.
  request("POST", "/api/login", std::string("{not json"), 400, "");
  request("POST", "/api/login", std::string("[1,2]"), 422, "");
  request("POST", "/api/login", json{{"identifier", 5}, {"password", true}}.dump(), 422, "");
}

TEST_F(AuthTest, MeAnswersTheSignedInUser) {
  const json answer = request("GET", "/api/me", std::string(), 200);
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["data"]["id"], 1);
  EXPECT_EQ(answer["data"]["branch_id"], 1);
  // The code sits under "referral" here, while the sign-in answer holds it directly in the user
  // object; a client reads both shapes.
  EXPECT_EQ(answer["data"]["referral"]["referral_code"], "REF-ADA");
}

// Sends each of the 18 routes three bad tokens, 54 requests in all. The body "{}" lacks the
// members that writing routes need, so a 422 in place of 401 would show that the body was looked
// at before the token.
TEST_F(AuthTest, EveryProtectedRouteNeedsAValidToken) {
  const std::pair<const char *, const char *> routes[] = {{"GET", "/api/me"},
                                                          {"POST", "/api/logout"},
                                                          {"GET", "/api/dashboard/admin"},
                                                          {"GET", "/api/transactions/products/search?search=rice"},
                                                          {"GET", "/api/transactions/customers"},
                                                          {"POST", "/api/transactions/customers"},
                                                          {"POST", "/api/customers/deposits"},
                                                          {"POST", "/api/customers/previous-credit-payments"},
                                                          {"PUT", "/api/customers/1"},
                                                          {"DELETE", "/api/customers/1"},
                                                          {"GET", "/api/transactions/recent"},
                                                          {"POST", "/api/transactions/record"},
                                                          {"GET", "/api/transactions/sync/download"},
                                                          {"POST", "/api/transactions/sync/upload"},
                                                          {"POST", "/api/users/2/disable"},
                                                          {"POST", "/api/users/2/enable"},
                                                          {"DELETE", "/api/users/2"},
                                                          {"POST", "/api/till/users/status"}};
  for (const auto &[method, path] : routes) {
    // No token, an unknown one, and one that would match a row if it were pasted into the SQL
    // text.
    for (const char *token : {"", "deadbeef", "' OR 1=1 --"}) {
      const json answer = request(method, path, std::string("{}"), 401, std::string(token));
      EXPECT_EQ(answer["success"], false) << method << " " << path;
      EXPECT_TRUE(answer.contains("message"));
    }
  }
  EXPECT_EQ(count("customers"), 3); // nothing was written
}

// The token signed out belongs to user 1 and the second one to user 2, so this shows that ending
// one session leaves another user's session working.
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
  // rfind with position 0 can match only at the start, which makes this a "starts with" test.
  EXPECT_EQ(stmt.text(0).rfind("$argon2id$", 0), 0u);
  stmt.reset();
  // Searches for the raw token in the hash column; a row found would mean that tokens are stored
  // as they are. The next line then expects exactly one stored hash, from the fixture's own
  // sign-in.
  EXPECT_FALSE(m_app->db().scalar_int("SELECT 1 FROM auth_tokens WHERE token_hash = ?", m_token).has_value());
  EXPECT_EQ(m_app->db().scalar_int("SELECT COUNT(*) FROM auth_tokens WHERE length(token_hash) = 64").value_or(0), 1);
}

// The status and Retry-After header of one sign-in.
std::pair<int, std::string> sign_in(httplib::Client &client, const std::string &identifier,
                                    const std::string &password) {
  const auto res =
      client.Post("/api/login", json{{"identifier", identifier}, {"password", password}}.dump(), "application/json");
  // Without an answer the status is 0, which no test expects, so a lost connection shows up as a
  // failed comparison and not as a crash.
  if (!res) return {0, ""};
  return {res->status, res->get_header_value("Retry-After")};
}

// The answer's timing must not reveal which identifiers exist, even though the messages are equal.
// Each identifier is tried once, so failures do not pile up on one account.
TEST_F(AuthTest, AnUnknownIdentifierTakesAsLongAsAWrongPassword) {
  auto median_ms = [&](const std::vector<std::string> &identifiers) {
    std::vector<double> times;
    for (const auto &identifier : identifiers) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(sign_in(*m_client, identifier, "wrong-password").first, 401) << identifier;
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // With three samples this is index 1, the middle one, so a single slow or fast request does
    // not decide the result.
    return times[times.size() / 2];
  };
  const double known = median_ms({"ada", "cas", "other"});
  const double unknown = median_ms({"nobody", "ghost@shop.test", "08099999999"});
  // Both run one password hash check; without it an unknown one answers in
  // about 1% of the time.
  EXPECT_GT(unknown, known * 0.5) << "known " << known << " ms, unknown " << unknown << " ms";
}

// Covers the cause behind the timing test without measuring time: equal parameters mean equal work
// for the password check.
TEST_F(AuthTest, TheDummyHashCostsWhatARealHashCosts) {
  const std::string real = accounts::hash_password("any password");
  const std::string &dummy = accounts::dummy_password_hash();
  // "$argon2id$v=19$m=65536,t=2,p=1$" + salt + "$" + hash: the same
  // algorithm, memory and passes, its own salt.
  const auto params = [](const std::string &hash) { return hash.substr(0, hash.find('$', hash.find("p=")) + 1); };
  EXPECT_EQ(params(dummy), params(real));
  EXPECT_EQ(dummy.size(), real.size());
  // Returns 0 when the hash was made with exactly these limits. The comparison above would still
  // hold if both hashes moved to weaker settings together; this would not.
  EXPECT_EQ(crypto_pwhash_str_needs_rehash(dummy.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE),
            0);
}

// Runs the server with limits low enough to reach in a few requests. The 600-second window is far
// longer than a test, so early failures still count at its end.
class ThrottleTest : public CloudTest {
protected:
  Options options() override {
    Options o = CloudTest::options();
    // The address limit is twice the account limit, so three failures on one account can block it
    // while the address still has room.
    o.login_limits = {.per_account = 3, .per_address = 6, .window = std::chrono::seconds(600)};
    return o;
  }
};

TEST_F(ThrottleTest, AnAccountIsRefusedAfterRepeatedFailuresWhateverIdentifierNamesIt) {
  // One account by three identifiers: the failures add up.
  for (const char *identifier : {"ada", "ADMIN@shop.test", "08010000001"})
    EXPECT_EQ(sign_in(*m_client, identifier, "nope").first, 401) << identifier;
  // A fourth spelling, with spaces, after three counted failures. Were failures counted by the
  // text typed, this would be a first failure and give 401.
  const auto [status, retry_after] = sign_in(*m_client, " ada ", "nope");
  EXPECT_EQ(status, 429);
  ASSERT_FALSE(retry_after.empty());
  const long seconds = std::stol(retry_after);
  // The failures have only just happened, so nearly the whole window of 600 seconds remains; the
  // margin of ten allows for a slow run.
  EXPECT_GT(seconds, 590);
  EXPECT_LE(seconds, 600);
  // The right password waits too; no password is checked while refused.
  const json refused =
      request("POST", "/api/login", json{{"identifier", "ada"}, {"password", k_password}}.dump(), 429, "");
  EXPECT_EQ(refused["success"], false);
  EXPECT_NE(refused["message"].get<std::string>().find("Try again in"), std::string::npos);
  // Another account from the same address still signs in.
  EXPECT_EQ(sign_in(*m_client, "cas", k_password).first, 200);
}

TEST_F(ThrottleTest, AnAddressIsRefusedAfterFailuresAcrossAccounts) {
  // Six names fail once each. None comes near the account limit of 3, but together they reach the
  // address limit of 6, so the seventh attempt is refused under a name not used before.
  for (const char *identifier : {"nobody", "ghost", "cas", "x@y.z", "other", "who"})
    EXPECT_EQ(sign_in(*m_client, identifier, "nope").first, 401) << identifier;
  const auto [status, retry_after] = sign_in(*m_client, "fresh-name", "nope");
  EXPECT_EQ(status, 429);
  EXPECT_FALSE(retry_after.empty());
  // Even the right password of an account with no failures is refused while the address is
  // blocked.
  EXPECT_EQ(sign_in(*m_client, "ada", k_password).first, 429);
}

TEST_F(ThrottleTest, SuccessfulSignInsNeverCount) {
  // A wrong password now and then between good ones, and many good ones:
  // far more attempts than either limit, none refused.
  for (int i = 0; i < 4; ++i) {
    // The fourth typo would meet three earlier failures and give 429 if a good sign-in did not
    // clear the account's count.
    EXPECT_EQ(sign_in(*m_client, "ada", "typo").first, 401) << i;
    EXPECT_EQ(sign_in(*m_client, "ada", k_password).first, 200) << i;
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(sign_in(*m_client, i % 2 ? "cas" : "ada", k_password).first, 200) << i;
}

// Starts from the seeded demo data without the fixture's shop, so the users table holds the demo
// users alone and can be counted exactly.
class DemoAccountsTest : public CloudTest {
protected:
  Options options() override {
    Options o = CloudTest::options();
    o.seed = true;
    return o; // the documented default password
  }
  bool with_shop() override { return false; }
};

TEST_F(DemoAccountsTest, EachDemoUserHasItsOwnHashOfTheDemoPassword) {
  std::vector<std::string> hashes;
  {
    // The inner block releases the lock before the sign-ins below, which need the same database.
    auto lock = m_app->db().lock();
    auto stmt = m_app->db().prepare("SELECT password_hash FROM users ORDER BY id");
    while (stmt.step()) hashes.push_back(stmt.text(0));
  }
  ASSERT_EQ(hashes.size(), 3u);
  // All three share one password, so equal hashes would mean a shared salt or a copied hash, and
  // would show in the table that the passwords match.
  EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()).size(), 3u);
  for (const char *identifier : {seed::k_admin_email, seed::k_cashier_email, "aisha@mamankechi.ng"})
    EXPECT_EQ(sign_in(*m_client, identifier, "demo1234").first, 200) << identifier;
}

} // namespace
} // namespace tillwise::cloud::test
