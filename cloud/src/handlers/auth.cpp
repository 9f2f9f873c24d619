// Sign-in, the signed-in user and sign-out.
//
// login: body `identifier` (email, phone or username) and `password`; answers
// `data.tokens.accessToken` and `data.user`. A wrong identifier and a wrong
// password get the same 401 after the same password check (an unknown
// identifier is checked against a dummy hash), so neither the answer nor its
// time tells which accounts exist. Failed sign-ins are throttled per account,
// per typed identifier and per client address (login_throttle.hpp): a
// throttled attempt answers 429 with Retry-After and checks no password.
// A disabled account is told so (403) only after its right password, so the
// answer says nothing about an account to whoever does not know it; a
// removed account is not found at all.
#include "handlers/handlers.hpp"
#include "http_util.hpp"

#include <algorithm>
#include <cctype>

namespace tillwise::cloud::handlers {

using nlohmann::json;

const char *const k_disabled_message =
    "This account is disabled. Ask the shop's administrator to enable it again.";

namespace {
// The identifier as the throttle counts it: trimmed, lower case.
std::string identifier_key(const std::string &identifier) {
  const auto first = identifier.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = identifier.find_last_not_of(" \t\r\n");
  std::string key = identifier.substr(first, last - first + 1);
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return key;
}
} // namespace

void login(App &app, const Req &req, Res &res) {
  auto body = http::body_object(req, res);
  if (!body) return;
  Validator v(*body);
  const auto identifier = v.text("identifier", true, 255);
  const auto password = v.text("password", true, 1024, TextKind::any);
  if (!v.ok()) return http::invalid(res, v);

  std::optional<std::pair<User, std::string>> found;
  {
    auto lock = app.db().lock();
    found = accounts::find_by_identifier(app.db(), *identifier);
  }
  std::vector<LoginThrottle::Key> keys = {{"address:" + req.remote_addr, true},
                                          {"identifier:" + identifier_key(*identifier), false}};
  if (found) keys.push_back({"user:" + std::to_string(found->first.id), false});
  auto &throttle = app.login_throttle();
  const auto attempted_at = LoginThrottle::Clock::now();
  if (const auto wait = throttle.admit(keys, attempted_at)) {
    res.set_header("Retry-After", std::to_string(*wait));
    return http::fail(res, 429,
                      "Too many failed sign-in attempts. Try again in " + std::to_string(*wait) + " seconds.");
  }

  // The hash check runs outside the database lock: it is slow on purpose.
  const std::string &hash = found ? found->second : accounts::dummy_password_hash();
  const bool verified = accounts::verify_password(hash, *password);
  if (!found || !verified) return http::fail(res, 401, "Invalid login credentials.");
  throttle.succeeded(keys, attempted_at);
  if (found->first.status != accounts::k_active)
    return http::fail(res, 403, k_disabled_message);

  auto lock = app.db().lock();
  const std::string token = accounts::issue_token(app.db(), found->first.id);
  json data = {{"tokens", {{"accessToken", token}, {"tokenType", "Bearer"}, {"expiresInDays", 30}}},
               {"user", accounts::user_json(app.db(), found->first)}};
  http::ok(res, std::move(data), "Login successful.");
}

void me(App &, Reader &reader, const Req &, Res &res, const User &user) {
  http::ok(res, accounts::user_json(*reader, user));
}

void logout(App &app, const Req &req, Res &res, const User &) {
  accounts::revoke_token(app.db(), http::bearer_token(req));
  http::ok(res, nullptr, "Logged out.");
}

} // namespace tillwise::cloud::handlers
