// Accounts disabled, enabled and removed by an administrator, and their state
// as a till asks it: who may change an account, what a disabled or removed
// user's sign-in and tokens get, the status route's answers, a database made
// before accounts had a state, and the program's account switches.
#include "cloud_fixture.hpp"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sys/wait.h>

namespace tillwise::cloud::test {
namespace {

// Adds sign-in, status queries and a direct look at the users table to the fixture. The accounts
// in play are the administrator with id 1, who makes each request that gives no token, the cashier
// with id 2, and an administrator of another business with id 3.
class UsersTest : public CloudTest {
protected:
  static constexpr std::int64_t other_admin_id = 3;

  // Signs in anew on each call, so it works just while the account is active. A test that needs a
  // token from before a change has to fetch it first.
  std::string cashier_token() { return login("cashier@shop.test", k_password); }

  // The empty token is given on purpose: left out, the request would go as the administrator
  // instead of as someone who has not signed in yet.
  json sign_in(const std::string &identifier, const std::string &password, int expected_status) {
    return request("POST", "/api/login", json{{"identifier", identifier}, {"password", password}}.dump(),
                   expected_status, "");
  }

  // Takes any JSON as the ids, so numbers, decimal text and overlong lists can all be sent through
  // it.
  json statuses(const json &ids, int expected_status = 200, std::optional<std::string> token = std::nullopt) {
    return request("POST", "/api/till/users/status", json{{"user_ids", ids}}.dump(), expected_status, token);
  }

  // Reads the row itself, not a route's answer, because the two differ for a removed user: the
  // table says "removed" where the status route says "gone". An id with no row gives an empty
  // string.
  std::string status_of(std::int64_t user) {
    auto lock = m_app->db().lock();
    auto stmt = m_app->db().prepare("SELECT status FROM users WHERE id = ?");
    stmt.bind(1, user);
    return stmt.step() ? stmt.text(0) : std::string();
  }
};

TEST_F(UsersTest, ADisabledUserIsRefusedSignInAndTokensUntilEnabledAgain) {
  const std::string before = cashier_token();
  request("GET", "/api/me", std::string(), 200, before);

  const json disabled = request("POST", "/api/users/2/disable", std::string("{}"), 200);
  // The extra parentheses are needed by the macro: the preprocessor does not treat braces as
  // grouping, so the commas inside json{...} would otherwise split the argument.
  EXPECT_EQ(disabled["data"], (json{{"id", cashier_id}, {"name", "Cas Cashier"}, {"status", "disabled"}}));
  EXPECT_EQ(disabled["message"], "Cas Cashier is disabled.");
  EXPECT_EQ(status_of(cashier_id), "disabled");
  // Again is no error.
  request("POST", "/api/users/2/disable", std::string("{}"), 200);

  // The token issued before stops working on reading and writing routes alike.
  for (const auto &[method, path] : std::vector<std::pair<const char *, const char *>>{
           {"GET", "/api/me"}, {"GET", "/api/transactions/sync/download"}, {"POST", "/api/transactions/sync/upload"},
           {"POST", "/api/till/users/status"}, {"POST", "/api/logout"}}) {
    // The whole answer is compared, so a disabled user's token gets exactly this body and no hint
    // of the account's state.
    const json refused = request(method, path, std::string("{}"), 401, before);
    EXPECT_EQ(refused, (json{{"success", false}, {"message", "Unauthenticated."}})) << method << " " << path;
  }

  // The right password is told the account is disabled; a wrong one learns nothing new.
  for (const char *identifier : {"cashier@shop.test", "cas", "08010000002"}) {
    // The email, the username and the phone number all lead to the same account, so each of the
    // three must meet the same refusal.
    const json refused = sign_in(identifier, k_password, 403);
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(refused["message"], "This account is disabled. Ask the shop's administrator to enable it again.");
    EXPECT_FALSE(refused.contains("data"));
  }
  // The two answers are compared with each other and not with a fixed text: what matters is that a
  // wrong password for a disabled account cannot be told from an unknown identifier.
  EXPECT_EQ(sign_in("cas", "wrong-password", 401)["message"], sign_in("nobody", k_password, 401)["message"]);

  const json enabled = request("POST", "/api/users/2/enable", std::string("{}"), 200);
  EXPECT_EQ(enabled["data"]["status"], "active");
  EXPECT_EQ(enabled["message"], "Cas Cashier is enabled.");
  // The old token stays revoked; a new sign-in works.
  request("GET", "/api/me", std::string(), 401, before);
  // Signing in again is what gives a working token; enabling the account does not bring the
  // earlier one back.
  const std::string after = cashier_token();
  EXPECT_EQ(request("GET", "/api/me", std::string(), 200, after)["data"]["id"], cashier_id);
}

TEST_F(UsersTest, ARemovedUserIsGoneForGood) {
  const std::string before = cashier_token();
  const json removed = request("DELETE", "/api/users/2", std::string(), 200);
  EXPECT_EQ(removed["data"]["status"], "removed");
  EXPECT_EQ(status_of(cashier_id), "removed");
  // Removing sets a status and deletes no row, so all three of the fixture's users are still
  // counted.
  EXPECT_EQ(count("users"), 3) << "the row stays for the books that name it";

  request("GET", "/api/me", std::string(), 401, before);
  // Signed in like an identifier nobody has: the same answer, not "disabled".
  EXPECT_EQ(sign_in("cashier@shop.test", k_password, 401)["message"], sign_in("nobody", k_password, 401)["message"]);
  for (const char *path : {"/api/users/2/enable", "/api/users/2/disable"}) {
    // Neither switch brings a removed account back, and the answer is the one given for an id that
    // never existed.
    EXPECT_EQ(request("POST", path, std::string("{}"), 404)["message"], "No such user in this business.");
  }
  // Unlike disabling, which may be repeated with 200, a second removal finds no such user.
  request("DELETE", "/api/users/2", std::string(), 404);
  EXPECT_EQ(statuses(json::array({cashier_id}))["data"]["users"],
            json::array({json{{"id", cashier_id}, {"status", "gone"}}}));
}

TEST_F(UsersTest, OnlyAnAdministratorOfTheSameBusinessChangesAnAccount) {
  const std::string cashier = cashier_token();
  const std::string other = login("other@shop.test", k_password);
  // One request that must be refused: the caller's token, the route and the expected status. The
  // first field labels a failure.
  struct Case {
    const char *who;
    std::string token;
    const char *method;
    std::string path;
    int status;
  };
  // The statuses separate the reasons: 401 for a token that signs nobody in, 403 for a cashier,
  // even on their own account, 404 for an id outside the caller's business, and 422 for
  // administrators acting on themselves. An unknown id and another business's user share the 404.
  const std::vector<Case> cases = {
      {"no token", "", "POST", "/api/users/2/disable", 401},
      {"a token nobody has", "deadbeef", "POST", "/api/users/2/disable", 401},
      {"a cashier", cashier, "POST", "/api/users/1/disable", 403},
      {"a cashier", cashier, "POST", "/api/users/2/enable", 403},
      {"a cashier", cashier, "DELETE", "/api/users/1", 403},
      {"another business's administrator", other, "POST", "/api/users/2/disable", 404},
      {"another business's administrator", other, "DELETE", "/api/users/2", 404},
      {"the administrator, an unknown id", m_token, "POST", "/api/users/999/disable", 404},
      {"the administrator, an unknown id", m_token, "DELETE", "/api/users/999", 404},
      {"the administrator, themselves", m_token, "POST", "/api/users/1/disable", 422},
      {"the administrator, themselves", m_token, "DELETE", "/api/users/1", 422},
      {"the other administrator, a user of this business", other, "POST", "/api/users/1/disable", 404},
  };
  for (const auto &c : cases) {
    const json answer = request(c.method, c.path, std::string("{}"), c.status, c.token);
    EXPECT_EQ(answer["success"], false) << c.who << " " << c.path;
    EXPECT_FALSE(answer.value("message", "").empty()) << c.who << " " << c.path;
    // The same sentence in both 404 cases, so a caller cannot find out whether an id exists in
    // another business.
    if (c.status == 404) EXPECT_EQ(answer["message"], "No such user in this business.") << c.who << " " << c.path;
    if (c.status == 422) EXPECT_TRUE(answer["errors"].contains("id")) << c.path;
  }
  // Read after all the refusals, from the table, so a request that was refused but still changed
  // an account would be caught here.
  for (const std::int64_t user : {admin_id, cashier_id, other_admin_id}) EXPECT_EQ(status_of(user), "active") << user;
  // The cashier's token must also survive the attempts to disable the account.
  request("GET", "/api/me", std::string(), 200, cashier);
  // A path that names no number is no route at all.
  request("POST", "/api/users/abc/disable", std::string("{}"), 404);
}

TEST_F(UsersTest, TheStatusRouteAnswersEachIdAskedOnceAndNeverRevealsAnotherBusiness) {
  request("POST", "/api/users/2/disable", std::string("{}"), 200);
  // Ids as numbers or decimal text, repeated, unknown and of another business.
  const json answer = statuses(json::array({2, "3", 1, 999, "2", 2}));
  EXPECT_EQ(answer["success"], true);
  // Each id is answered once, at the place where it was first asked: 2, "3", 1, 999, "2", 2
  // becomes 2, 3, 1, 999. Ids sent as text come back as numbers. User 3, of the other business,
  // and 999, which nobody has, both read "gone".
  EXPECT_EQ(answer["data"]["users"], json::array({json{{"id", 2}, {"status", "disabled"}}, json{{"id", 3}, {"status", "gone"}},
                                                  json{{"id", 1}, {"status", "active"}}, json{{"id", 999}, {"status", "gone"}}}));
  // Asking about nobody is allowed and gives an empty list.
  EXPECT_EQ(statuses(json::array())["data"]["users"], json::array());

  // Another business asking about this business's people finds nobody.
  const std::string other = login("other@shop.test", k_password);
  // The mirror image of the answer above: user 3 is active for their own business, and 1 and 2 are
  // gone, though 2 is really disabled.
  EXPECT_EQ(statuses(json::array({1, 2, 3}), 200, other)["data"]["users"],
            json::array({json{{"id", 1}, {"status", "gone"}}, json{{"id", 2}, {"status", "gone"}},
                         json{{"id", 3}, {"status", "active"}}}));

  // Refused bodies.
  const std::pair<std::string, int> bad[] = {{"{}", 422},
                                             {R"({"user_ids": "2"})", 422},
                                             {R"({"user_ids": [2, "abc"]})", 422},
                                             {R"({"user_ids": [0]})", 422},
                                             {R"({"user_ids": [-4]})", 422},
                                             {R"({"user_ids": [2.5]})", 422},
                                             {"not json", 400}};
  // One bad id refuses the whole request: the list with 2 and "abc" gets no answer for 2. Zero,
  // negative and fractional numbers are refused as well, while a body that does not parse is a 400
  // and names no field.
  for (const auto &[body, status] : bad) {
    const json refused = request("POST", "/api/till/users/status", body, status);
    EXPECT_EQ(refused["success"], false) << body;
    if (status == 422) EXPECT_TRUE(refused["errors"].contains("user_ids")) << body;
  }
  json too_many = json::array();
  // The 1001 ids are all different, so dropping repeats could not shorten the list.
  for (int i = 1; i <= 1001; ++i) too_many.push_back(i);
  statuses(too_many, 422);
  statuses(json::array({1}), 401, std::string(""));
}

TEST_F(UsersTest, TheNotFoundFaultMakesARouteLookMissingOnce) {
  // The count of 1 limits the fault to a single request: the first status call gets the 404 and
  // the second is answered as usual. The path is given without the "/api" that the route itself
  // carries.
  request("POST", "/api/__test/faults",
          json{{"mode", "not_found"}, {"count", 1}, {"paths", json::array({"/till/users/status"})}}.dump(), 200);
  const json missing = statuses(json::array({1}), 404);
  EXPECT_EQ(missing["success"], false);
  EXPECT_EQ(statuses(json::array({1}))["data"]["users"][0]["status"], "active");
}

// A cloud.db written by a server from before accounts had a state: its users
// keep their data and are active; sign-in, tokens and disabling work on it.
class OlderDatabaseTest : public UsersTest {
protected:
  // Leaves the fixture's own shop out, so the two users inserted below are the only ones, as the
  // test's row count expects.
  bool with_shop() override { return false; }
  // The ASSERT macros return from this function alone, so each one has to stand where nothing is
  // left to clean up.
  void prepare_db(const std::string &path) override {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The users table has neither status nor status_changed_at, the two columns the test reads
    // later; opening the file with the server has to add them. The cashier's settings differ from
    // the column's default, so their loss would be noticed.
    const std::string sql =
        "CREATE TABLE businesses (id INTEGER PRIMARY KEY, name TEXT NOT NULL, address TEXT, phone TEXT, email TEXT,"
        " created_at TEXT);"
        "CREATE TABLE branches (id INTEGER PRIMARY KEY, business_id INTEGER NOT NULL REFERENCES businesses(id),"
        " name TEXT NOT NULL, address TEXT, phone TEXT, created_at TEXT);"
        "CREATE TABLE users (id INTEGER PRIMARY KEY, business_id INTEGER NOT NULL REFERENCES businesses(id),"
        " branch_id INTEGER REFERENCES branches(id), name TEXT NOT NULL, email TEXT UNIQUE, phone TEXT UNIQUE,"
        " username TEXT UNIQUE, usertype TEXT NOT NULL, role TEXT, password_hash TEXT NOT NULL, referral_code TEXT,"
        " cashier_settings TEXT NOT NULL DEFAULT '{}', created_at TEXT);"
        "INSERT INTO businesses (id, name) VALUES (1, 'Old Shop');"
        "INSERT INTO branches (id, business_id, name) VALUES (1, 1, 'Main');"
        "INSERT INTO users (id, business_id, branch_id, name, email, username, usertype, role, password_hash,"
        " cashier_settings, created_at) VALUES"
        " (1, 1, 1, 'Old Admin', 'old-admin@shop.test', 'oldadmin', 'admin', 'admin', '" +
        password_hash() + "', '{}', '2025-01-01T00:00:00.000Z'),"
                          " (2, 1, 1, 'Old Cashier', 'old-cashier@shop.test', 'oldcas', 'cashier', 'cashier', '" +
        password_hash() + "', '{\"can_access_inventory\": true}', '2025-01-02T00:00:00.000Z');";
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // Copied before the message is freed, since SQLite allocated it. On success the pointer is
    // still null, and sqlite3_free accepts that.
    const std::string why = error ? error : "";
    sqlite3_free(error);
    // Closed before the result is checked: a failed ASSERT returns at once and would leave the
    // file open.
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << why;
  }
};

TEST_F(OlderDatabaseTest, KeepsEveryUserActiveWithTheirDataAndTakesTheNewState) {
  {
    // The braces end the statement and the lock before the sign-ins below.
    auto lock = m_app->db().lock();
    auto stmt = m_app->db().prepare(
        "SELECT id, name, email, cashier_settings, created_at, status, status_changed_at FROM users ORDER BY id");
    std::vector<json> rows;
    while (stmt.step())
      rows.push_back(json{{"id", stmt.int64(0)}, {"name", stmt.text(1)}, {"email", stmt.text(2)},
                          {"settings", stmt.text(3)}, {"created", stmt.text(4)}, {"status", stmt.text(5)},
                          {"changed", stmt.is_null(6) ? json(nullptr) : json(stmt.text(6))}});
    ASSERT_EQ(rows.size(), 2u);
    // The time of the change stays null, because being active after the upgrade is a starting
    // state and not a change somebody made.
    EXPECT_EQ(rows[0], (json{{"id", 1}, {"name", "Old Admin"}, {"email", "old-admin@shop.test"}, {"settings", "{}"},
                             {"created", "2025-01-01T00:00:00.000Z"}, {"status", "active"}, {"changed", nullptr}}));
    EXPECT_EQ(rows[1]["settings"], "{\"can_access_inventory\": true}");
    EXPECT_EQ(rows[1]["status"], "active");
  }
  // This database has accounts of its own, so the token used by requests that name none has to
  // come from its administrator.
  m_token = login("oldadmin", k_password);
  // Fetched before the account is disabled, to show that tokens are cut off here as well.
  const std::string cashier = login("oldcas", k_password);
  request("POST", "/api/users/2/disable", std::string("{}"), 200);
  request("GET", "/api/me", std::string(), 401, cashier);
  sign_in("oldcas", k_password, 403);
  EXPECT_EQ(statuses(json::array({1, 2}))["data"]["users"],
            json::array({json{{"id", 1}, {"status", "active"}}, json{{"id", 2}, {"status", "disabled"}}}));
}

// Runs the program with `args` and answers its exit status and what it printed.
std::pair<int, std::string> run_program(const std::string &args) {
  // The shell runs this line and splits the arguments at spaces. The program's error output is
  // joined to its normal output, so the tests can check messages from either.
  const std::string command = std::string(TILLWISE_CLOUD_BINARY) + " " + args + " 2>&1";
  // pclose is the deleter, so the pipe is closed even if appending to the output throws.
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  // A line longer than 255 characters arrives in several pieces, which the loop joins again.
  std::array<char, 256> buf{};
  while (pipe && std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  // release() gives up ownership first, so pclose runs once, and here, where its result is needed
  // for the exit status.
  const int status = pipe ? pclose(pipe.release()) : -1;
  // Answers -1 when the pipe did not open or the command was ended by a signal, which none of the
  // expected codes can match.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(UsersTest, TheProgramsSwitchesChangeAnAccountBesideARunningServer) {
  const std::string before = cashier_token();
  // A separate process changes the database file while the fixture's server has it open. The
  // requests that follow must see the change at once, with no restart.
  auto [code, out] = run_program("--db " + m_db_path + " --disable-user cas");
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "Cas Cashier (user 2) is disabled\n");
  request("GET", "/api/me", std::string(), 401, before);
  sign_in("cas", k_password, 403);

  // std::tie assigns to the two names declared above; another auto [code, out] would declare them
  // a second time.
  std::tie(code, out) = run_program("--db " + m_db_path + " --enable-user cashier@shop.test");
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(request("GET", "/api/me", std::string(), 200, cashier_token())["data"]["id"], cashier_id);

  // The three switches are tried with a username, an email and a phone number in turn, so each
  // kind of identifier is looked up once.
  std::tie(code, out) = run_program("--db " + m_db_path + " --remove-user 08010000002");
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(status_of(cashier_id), "removed");

  // The leading space matters, because the text is put directly behind the path. The phone number
  // worked a moment ago and now finds nobody, since a removed account no longer answers to its
  // identifiers.
  for (const char *args : {" --remove-user 08010000002", " --disable-user nobody"}) {
    std::tie(code, out) = run_program("--db " + m_db_path + args);
    EXPECT_EQ(code, 1) << args;
    EXPECT_NE(out.find("no account has the identifier"), std::string::npos) << out;
  }
  std::tie(code, out) = run_program("--db " + m_db_path + " --disable-user");
  // Exit code 2 means the command line itself was wrong, here a switch without its value; code 1
  // above means the account was not found.
  EXPECT_EQ(code, 2) << out;
}

} // namespace
} // namespace tillwise::cloud::test
