// Sign-in, the signed-in user and sign-out.
//
// login: body `identifier` (email, phone or username) and `password`; answers
// `data.tokens.accessToken` and `data.user`. A wrong identifier and a wrong
// password get the same 401, so the answer does not tell which accounts exist.
#include "handlers/handlers.hpp"
#include "http_util.hpp"

namespace tw::handlers {

using nlohmann::json;

void login(App &app, const Req &req, Res &res) {
  auto body = http::body_object(req, res);
  if (!body) return;
  Validator v(*body);
  const auto identifier = v.text("identifier", true, 255);
  const auto password = v.text("password", true, 1024);
  if (!v.ok()) return http::invalid(res, v);

  std::optional<std::pair<User, std::string>> found;
  {
    auto lock = app.db().lock();
    found = accounts::find_by_identifier(app.db(), *identifier);
  }
  // The hash check runs outside the database lock: it is slow on purpose.
  if (!found || !accounts::verify_password(found->second, *password))
    return http::fail(res, 401, "Invalid login credentials.");

  auto lock = app.db().lock();
  const std::string token = accounts::issue_token(app.db(), found->first.id);
  json data = {{"tokens", {{"accessToken", token}, {"tokenType", "Bearer"}, {"expiresInDays", 30}}},
               {"user", accounts::user_json(app.db(), found->first)}};
  http::ok(res, std::move(data), "Login successful.");
}

void me(App &app, const Req &, Res &res, const User &user) { http::ok(res, accounts::user_json(app.db(), user)); }

void logout(App &app, const Req &req, Res &res, const User &) {
  accounts::revoke_token(app.db(), http::bearer_token(req));
  http::ok(res, nullptr, "Logged out.");
}

} // namespace tw::handlers
