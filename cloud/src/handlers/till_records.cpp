// The till-record routes (till_records.hpp): their registration, the shared
// helpers, and POST /till/audit, the till's audit log.
//
// An audit entry is written once and never changed: a resend of a
// local_uuid the business holds is answered "synced" with the stored id.
#include "handlers/till_records.hpp"

#include "http_util.hpp"
#include "validate.hpp"

#include <iostream>

namespace tillwise::cloud::handlers {

namespace {

using nlohmann::json;
using Handler = void (*)(App &, const httplib::Request &, httplib::Response &, const accounts::User &);

// Upper bound on the entries of one request. The list check in receive_audit applies it before any
// entry is looked at.
constexpr std::size_t k_max_audit_entries = 5000;

// Resolves the bearer token and holds the writing connection while the handler runs.
httplib::Server::Handler signed_in(App &app, Handler handler) {
  // The lambda keeps a reference to app, so app must outlive the server that holds the route.
  return [&app, handler](const httplib::Request &req, httplib::Response &res) {
    const std::string token = http::bearer_token(req);
    // A request without a token is refused before the lock is taken, so it never waits for a
    // writer.
    if (token.empty()) return http::fail(res, 401, "Unauthenticated.");
    // The lock comes before the token look-up because that already uses the writing connection. It
    // is held until the handler returns, so the handlers here use app.db() without locking it
    // themselves.
    auto lock = app.db().lock();
    const auto user = accounts::resolve_token(app.db(), token);
    if (!user) return http::fail(res, 401, "Unauthenticated.");
    handler(app, req, res, *user);
  };
}

// Checks one entry, looks for an earlier copy, settles its branch and inserts it. Every outcome
// comes back as a result object, so a bad entry doesn't stop the ones after it.
json store_audit_entry(App &app, const accounts::User &user, const json &entry,
                       const std::optional<std::int64_t> &body_branch, const std::optional<std::string> &body_till) {
  if (!entry.is_object()) return till::result(nullptr, "audit_entry", false, std::nullopt, "Each entry must be an object.");
  const json uuid = till::echoed_uuid(entry);
  Validator v(entry);
  const auto local_uuid = v.uuid("local_uuid", true);
  const auto till_uuid = v.uuid("till_uuid", false);
  const auto kind = v.text("kind", true, 64);
  const auto summary = v.text("summary", true, 2000, TextKind::lines);
  const auto user_id = v.optional_ref("user_id");
  const auto user_name = v.text("user_name", false, 255);
  const auto created_at = v.timestamp("created_at");
  // The timestamp reader takes no "required" flag, so a missing time is caught here. The v.ok()
  // guard adds this message only when nothing else was wrong.
  if (v.ok() && !created_at) v.add_error("created_at", "The created at field is required.");
  // The till may be named once for the whole body or by each entry; one of the two must be there,
  // as the insert relies on it.
  if (v.ok() && !till_uuid && !body_till) v.add_error("till_uuid", "The till uuid field is required.");
  std::string why;
  const auto details = till::json_text(entry, "details", 20000, why);
  if (!why.empty()) v.add_error("details", why);
  if (!v.ok()) return till::result(uuid, "audit_entry", false, std::nullopt, v.first_error());

  auto &db = app.db();
  // The look-up leaves out the business on purpose: a local_uuid held by another business has to
  // be found to be refused, and only the caller's own copy may answer with its id.
  auto stmt = db.prepare("SELECT id, business_id FROM till_audit_entries WHERE local_uuid = ?");
  stmt.bind(1, *local_uuid);
  if (stmt.step()) {
    if (stmt.int64(1) != user.business_id)
      return till::result(uuid, "audit_entry", false, std::nullopt, "This local_uuid is held by a record of another business.");
    return till::result(uuid, "audit_entry", true, stmt.int64(0), "Already stored.");
  }
  stmt.reset();
  // An entry made before anybody chose a branch (a refused sign-in) keeps none.
  std::optional<std::int64_t> branch;
  // branch_of is asked only when the entry or the body names a branch. Called without either, it
  // would fall back to the user's own or the business's first branch, and the entry would no
  // longer be stored without one.
  if ((entry.contains("branch_id") && !entry["branch_id"].is_null()) || body_branch) {
    branch = till::branch_of(db, user, entry, body_branch, why);
    if (!branch) return till::result(uuid, "audit_entry", false, std::nullopt, why);
  }
  try {
    // The transaction covers this entry alone, so entries booked earlier in the request stay
    // booked if this one fails.
    db::Transaction tx(db);
    // The entry's own till_uuid goes before the body's. The plain dereferences hold because
    // validation has already returned on a missing value.
    db.run("INSERT INTO till_audit_entries (local_uuid, business_id, branch_id, till_uuid, user_id, user_name, kind, "
           "summary, details, created_at, uploaded_by, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           *local_uuid, user.business_id, branch, till_uuid ? *till_uuid : *body_till, user_id, user_name, *kind,
           *summary, details, *created_at, user.id, db::now_iso());
    const std::int64_t id = db.last_insert_id();
    tx.commit();
    return till::result(uuid, "audit_entry", true, id, "");
  } catch (const db::DbError &error) {
    // The database's own words go to the server's log; the till gets a general message.
    std::cerr << "tillwise-cloud: audit entry failed: " << error.what() << "\n";
    return till::result(uuid, "audit_entry", false, std::nullopt, "The record could not be stored.");
  }
}

// Faults in the body itself (the list, the till, the branch) refuse the whole request. After that
// each entry succeeds or fails alone, and the answer is 200 even when none was stored.
void receive_audit(App &app, const httplib::Request &req, httplib::Response &res, const accounts::User &user) {
  auto body = http::body_object(req, res);
  if (!body) return;
  Validator v(*body);
  const json *entries = v.list("entries", true, k_max_audit_entries);
  const auto body_till = v.uuid("till_uuid", false);
  if (!v.ok()) return http::invalid(res, v);
  std::optional<std::int64_t> branch;
  if (!till::body_branch(app.db(), user, *body, res, branch)) return;

  json results = json::array();
  std::size_t stored = 0;
  // Entries are booked in the order sent. If a local_uuid comes twice in one request, the second
  // finds the row of the first and is answered "Already stored."
  for (const auto &entry : *entries) {
    json one = store_audit_entry(app, user, entry, branch, body_till);
    // Entries that were already stored count here too, so a full resend of 3 entries reads "3 of 3
    // entries stored."
    if (one["status"] == "synced") ++stored;
    results.push_back(std::move(one));
  }
  http::send_json(res, 200,
                  json{{"success", true},
                       {"results", std::move(results)},
                       {"message", std::to_string(stored) + " of " + std::to_string(entries->size()) + " entries stored."}});
}

} // namespace

namespace till {

// remote_id is present in every answer, as null when there is no id, while message is left out
// when empty. A new row with id 17 gives status "synced", remote_id 17 and no message.
json result(const json &uuid, const char *type, bool synced, const std::optional<std::int64_t> &id,
            const std::string &message) {
  json out = {{"local_uuid", uuid}, {"type", type}, {"status", synced ? "synced" : "failed"}};
  out["remote_id"] = id ? json(*id) : json(nullptr);
  if (!message.empty()) out["message"] = message;
  return out;
}

json echoed_uuid(const json &record) {
  const auto it = record.find("local_uuid");
  return it != record.end() && it->is_string() ? *it : json(nullptr);
}

// The order is record, body, user, first branch of the business. A record naming 7 in a body
// naming 3 gets 7; a null branch_id counts as absent and gets 3. A malformed id in the record is
// an error and doesn't fall back to the body's.
std::optional<std::int64_t> branch_of(db::Db &db, const accounts::User &user, const json &record,
                                      const std::optional<std::int64_t> &body_branch, std::string &why) {
  std::optional<std::int64_t> wanted = body_branch;
  const auto it = record.find("branch_id");
  if (it != record.end() && !it->is_null()) {
    wanted = as_id(*it);
    if (!wanted || *wanted <= 0) {
      why = "The branch id must be a whole number.";
      return std::nullopt;
    }
  }
  // Nothing was named. These branches are returned without the membership check below, as they
  // come from the user's account or from a query on the business.
  if (!wanted) {
    if (user.branch_id) return user.branch_id;
    const auto first = db.scalar_int("SELECT MIN(id) FROM branches WHERE business_id = ?", user.business_id);
    if (!first) why = "This business has no branch.";
    return first;
  }
  if (const auto id = accounts::business_branch(db, user, *wanted)) return id;
  why = "The branch " + std::to_string(*wanted) + " is not a branch of this business.";
  return std::nullopt;
}

// Returns true with `branch` untouched when the body names none, so the caller must pass it in
// empty. On false the response is already filled in and the caller just returns.
bool body_branch(db::Db &db, const accounts::User &user, const json &body, httplib::Response &res,
                 std::optional<std::int64_t> &branch) {
  const auto it = body.find("branch_id");
  if (it == body.end() || it->is_null()) return true;
  const auto id = as_id(*it);
  if (!id || *id <= 0) {
    http::invalid(res, "branch_id", "The branch id must be a whole number.");
    return false;
  }
  branch = accounts::business_branch(db, user, *id);
  if (!branch) {
    http::invalid(res, "branch_id", "The branch " + std::to_string(*id) + " is not a branch of this business.");
    return false;
  }
  return true;
}

// Nullopt means either absent or refused, so callers tell the two apart by `why`. It is written
// only on an error and must be empty when passed in.
std::optional<std::string> json_text(const json &record, const char *key, std::size_t max_len, std::string &why) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return std::nullopt;
  std::string text;
  if (it->is_string()) text = it->get<std::string>();
  else if (it->is_object() || it->is_array()) text = it->dump();
  else {
    why = std::string("The ") + key + " must be a text or an object.";
    return std::nullopt;
  }
  // The limit applies to the text as it will be stored, so an object is measured after dump(),
  // which writes it without spaces: {"a": 1} counts as {"a":1}.
  if (text.size() > max_len) {
    why = std::string("The ") + key + " may not be longer than " + std::to_string(max_len) + " characters.";
    return std::nullopt;
  }
  return text;
}

} // namespace till

// All three routes go through signed_in, so the GET also runs on the writing connection under its
// lock.
void register_till_routes(App &app, httplib::Server &svr) {
  svr.Post("/api/till/audit", signed_in(app, receive_audit));
  svr.Post("/api/till/shifts", signed_in(app, till::receive_shifts));
  svr.Get("/api/till/shifts", signed_in(app, till::list_z_reports));
}

} // namespace tillwise::cloud::handlers
