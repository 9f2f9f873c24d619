// Customer accounts: the list, a new customer, an edit, a deletion, and the
// deposit and previous-credit payment that the till sends one by one.
//
// Deposits and previous-credit payments may carry the till's `local_uuid`; a
// repeated one is the same payment and answers with the same id, so a retry
// after a lost answer never books the money twice.
#include "handlers/books.hpp"
#include "handlers/handlers.hpp"
#include "http_util.hpp"

namespace tillwise::cloud::handlers {

using nlohmann::json;

namespace {

json customer_json(db::Db &db, std::int64_t id) {
  auto stmt = db.prepare("SELECT id, name, phone, email, address, deposit_balance, credit_limit, credit_balance, "
                         "local_uuid, created_at, updated_at FROM customers WHERE id = ?");
  stmt.bind(1, id);
  if (!stmt.step()) return nullptr;
  auto opt = [&](int col) { return stmt.is_null(col) ? json(nullptr) : json(stmt.text(col)); };
  return json{{"id", stmt.int64(0)},
              {"name", stmt.text(1)},
              {"phone", opt(2)},
              {"email", opt(3)},
              {"address", opt(4)},
              {"deposit_balance", stmt.real(5)},
              {"credit_limit", stmt.real(6)},
              {"credit_balance", stmt.real(7)},
              {"local_uuid", opt(8)},
              {"created_at", opt(9)},
              {"updated_at", opt(10)}};
}

std::optional<std::int64_t> path_id(const Req &req);

// The customer the path names when it is a live account of the user's
// business; otherwise answers 404 and returns nullopt.
std::optional<std::int64_t> live_customer(App &app, const Req &req, Res &res, const User &user) {
  const auto id = path_id(req);
  if (!id || *id <= 0 ||
      !app.db().scalar_int("SELECT id FROM customers WHERE id = ? AND business_id = ? AND deleted_at IS NULL", *id,
                           user.business_id)) {
    http::fail(res, 404, "Customer not found.");
    return std::nullopt;
  }
  return id;
}

std::optional<std::int64_t> path_id(const Req &req) {
  if (req.matches.size() < 2) return std::nullopt;
  return as_id(json(req.matches[1].str()));
}

// The record that `local_uuid` already names, or a new one booked by `apply`
// in its own transaction; `repeated` says which. Refusals from `apply`
// propagate with nothing written.
template <class Apply>
std::int64_t find_or_book(App &app, books::Context &ctx, const char *type, const std::optional<std::string> &local_uuid,
                          bool &repeated, Apply apply) {
  std::optional<std::int64_t> id;
  if (local_uuid) id = books::find_existing(ctx, type, *local_uuid);
  repeated = id.has_value();
  if (id) return *id;
  db::Transaction tx(app.db());
  const std::int64_t booked = apply();
  tx.commit();
  return booked;
}

// Books a deposit or previous-credit payment sent on its own.
void store_money(App &app, const Req &req, Res &res, const User &user, const char *type) {
  auto body = http::body_object(req, res);
  if (!body) return;
  Validator v(*body);
  const auto local_uuid = v.uuid("local_uuid", false);
  if (!v.ok()) return http::invalid(res, v);
  books::Context ctx{app.db(), user};
  try {
    bool repeated = false;
    const std::int64_t id = find_or_book(app, ctx, type, local_uuid, repeated, [&] {
      return std::string(type) == "customer_deposit" ? books::apply_deposit(ctx, local_uuid, *body)
                                                     : books::apply_previous_credit_payment(ctx, local_uuid, *body);
    });
    const char *table =
        std::string(type) == "customer_deposit" ? "customer_deposits" : "customer_previous_credit_payments";
    auto stmt = app.db().prepare(std::string("SELECT customer_id, amount, payment_method, description, branch_id, "
                                             "created_at, local_uuid FROM ") +
                                 table + " WHERE id = ?");
    stmt.bind(1, id);
    json data = {{"id", id}};
    if (stmt.step()) {
      data["customer_id"] = stmt.int64(0);
      data["amount"] = stmt.real(1);
      data["payment_method"] = stmt.text(2);
      data["description"] = stmt.is_null(3) ? json(nullptr) : json(stmt.text(3));
      data["branch_id"] = stmt.int64(4);
      data["created_at"] = stmt.text(5);
      data["local_uuid"] = stmt.is_null(6) ? json(nullptr) : json(stmt.text(6));
      const std::int64_t customer_id = stmt.int64(0);
      stmt.reset();
      data["customer"] = customer_json(app.db(), customer_id);
    }
    json answer = {{"success", true},
                   {"data", data},
                   {"id", id},
                   {"message", repeated ? "Already recorded." : "Payment recorded."}};
    http::send_json(res, repeated ? 200 : 201, answer);
  } catch (const books::Refusal &refusal) {
    http::refuse(res, refusal.what(), refusal.errors());
  }
}

} // namespace

void list_customers(App &, Reader &reader, const Req &req, Res &res, const User &user) {
  const std::string search = http::query(req, "search");
  auto stmt = reader->prepare("SELECT id FROM customers WHERE business_id = ? AND deleted_at IS NULL "
                               "AND (? = '' OR lower(name) LIKE '%' || lower(?) || '%' OR phone LIKE '%' || ? || '%') "
                               "ORDER BY name LIMIT 5000");
  stmt.bind_all(user.business_id, search, search, search);
  std::vector<std::int64_t> ids;
  while (stmt.step()) ids.push_back(stmt.int64(0));
  stmt.reset();
  json list = json::array();
  for (const auto id : ids) list.push_back(customer_json(*reader, id));
  http::ok(res, std::move(list));
}

void store_customer(App &app, const Req &req, Res &res, const User &user) {
  auto body = http::body_object(req, res);
  if (!body) return;
  Validator v(*body);
  const auto local_uuid = v.uuid("local_uuid", false);
  if (!v.ok()) return http::invalid(res, v);
  books::Context ctx{app.db(), user};
  try {
    bool repeated = false;
    const std::int64_t id = find_or_book(app, ctx, "customer", local_uuid, repeated,
                                         [&] { return books::apply_customer(ctx, local_uuid, *body); });
    json answer = {{"success", true},
                   {"data", customer_json(app.db(), id)},
                   {"id", id},
                   {"message", repeated ? "Customer already registered." : "Customer created."}};
    http::send_json(res, repeated ? 200 : 201, answer);
  } catch (const books::Refusal &refusal) {
    http::refuse(res, refusal.what(), refusal.errors());
  }
}

void update_customer(App &app, const Req &req, Res &res, const User &user) {
  const auto id = live_customer(app, req, res, user);
  if (!id) return;
  auto body = http::body_object(req, res);
  if (!body) return;
  books::Context ctx{app.db(), user};
  try {
    db::Transaction tx(app.db());
    books::apply_customer_update(ctx, *id, *body);
    tx.commit();
    http::ok(res, customer_json(app.db(), *id), "Customer updated.");
  } catch (const books::Refusal &refusal) {
    http::refuse(res, refusal.what(), refusal.errors());
  }
}

void delete_customer(App &app, const Req &req, Res &res, const User &user) {
  const auto id = live_customer(app, req, res, user);
  if (!id) return;
  // The account is hidden, not erased: its sales and payments keep their books.
  app.db().run("UPDATE customers SET deleted_at = ?, updated_at = ? WHERE id = ?", db::now_iso(), db::now_iso(), *id);
  http::ok(res, json{{"id", *id}}, "Customer deleted.");
}

void store_deposit(App &app, const Req &req, Res &res, const User &user) {
  store_money(app, req, res, user, "customer_deposit");
}

void store_previous_credit_payment(App &app, const Req &req, Res &res, const User &user) {
  store_money(app, req, res, user, "previous_credit_payment");
}

} // namespace tillwise::cloud::handlers
