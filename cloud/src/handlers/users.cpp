// Accounts of the business: an administrator disables, enables or removes a
// user, and a till asks which of the people it knows are still active.
//
//   POST   /api/users/{id}/disable      administrators of the user's business
//   POST   /api/users/{id}/enable       administrators of the user's business
//   DELETE /api/users/{id}              administrators of the user's business
//   POST   /api/till/users/status       anybody signed in: {user_ids: [...]}
//
// The first three answer `data: {id, name, status}`; a user of another
// business, an unknown id and a removed user are all 404 "No such user in
// this business.", so nothing tells another business's users from ids that
// do not exist. Somebody who is not an administrator gets 403; an
// administrator cannot disable or remove their own account (422), so a shop
// never locks itself out by one click. Disabling and removing revoke the
// user's tokens (accounts.hpp); enabling again needs a new sign-in.
//
// The status route answers `data: {users: [{id, status}]}`, one per id
// asked (duplicates once, in the order asked), status "active", "disabled"
// or "gone" (no such user in the caller's business, or removed).
#include "handlers/handlers.hpp"
#include "http_util.hpp"

#include <set>

namespace tillwise::cloud::handlers {

using nlohmann::json;

namespace {

constexpr std::size_t k_max_status_ids = 1000;

// The user named by the path, of the administrator's business; answers the refusal itself and nullopt otherwise.
std::optional<User> target_of(App &app, const Req &req, Res &res, const User &admin) {
  if (!accounts::is_admin(admin)) {
    http::fail(res, 403, "Only an administrator may change accounts.");
    return std::nullopt;
  }
  const auto id = as_id(json(req.matches[1].str()));
  auto user = id ? accounts::find_in_business(app.db(), admin.business_id, *id) : std::nullopt;
  if (!user) http::fail(res, 404, "No such user in this business.");
  return user;
}

json account_json(const User &user, const std::string &status) {
  return json{{"id", user.id}, {"name", user.name}, {"status", status}};
}

void change_status(App &app, const Req &req, Res &res, const User &admin, const char *status, const char *verb) {
  const auto user = target_of(app, req, res, admin);
  if (!user) return;
  if (user->id == admin.id && std::string(status) != accounts::k_active)
    return http::invalid(res, "id", std::string("You cannot ") + verb + " your own account.");
  accounts::set_status(app.db(), user->id, status);
  const std::string done = std::string(status) == accounts::k_removed ? "removed"
                           : std::string(status) == accounts::k_disabled ? "disabled"
                                                                        : "enabled";
  http::ok(res, account_json(*user, status), user->name + " is " + done + ".");
}

} // namespace

void disable_user(App &app, const Req &req, Res &res, const User &user) {
  change_status(app, req, res, user, accounts::k_disabled, "disable");
}

void enable_user(App &app, const Req &req, Res &res, const User &user) {
  change_status(app, req, res, user, accounts::k_active, "enable");
}

void remove_user(App &app, const Req &req, Res &res, const User &user) {
  change_status(app, req, res, user, accounts::k_removed, "remove");
}

void till_user_statuses(App &, Reader &reader, const Req &req, Res &res, const User &user) {
  auto body = http::body_object(req, res);
  if (!body) return;
  Validator v(*body);
  const json *ids = v.list("user_ids", true, k_max_status_ids);
  if (!v.ok()) return http::invalid(res, v);
  std::vector<std::int64_t> asked;
  std::set<std::int64_t> seen;
  for (const auto &value : *ids) {
    const auto id = as_id(value);
    if (!id || *id <= 0) return http::invalid(res, "user_ids", "Each user id must be a whole number above 0.");
    if (seen.insert(*id).second) asked.push_back(*id);
  }
  auto stmt = reader->prepare("SELECT status FROM users WHERE id = ? AND business_id = ?");
  json users = json::array();
  for (const std::int64_t id : asked) {
    stmt.bind_all(id, user.business_id);
    std::string status = "gone";
    if (stmt.step() && stmt.text(0) != accounts::k_removed) status = stmt.text(0);
    stmt.reset();
    users.push_back(json{{"id", id}, {"status", status}});
  }
  http::ok(res, json{{"users", std::move(users)}});
}

} // namespace tillwise::cloud::handlers
