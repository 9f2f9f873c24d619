// Test hooks, routed only when the server runs with --test-hooks.
//
// POST /api/__test/faults arms a fault (see fault_hooks.hpp and README.md).
// GET /api/__test/counts answers the row count of every table, the number of
// duplicated local_uuids per table (0 expected), every customer's balances and
// every inventory row's quantity (optionally ?branch_id=), so that tests can
// compare the server's books with a till's.
#include "handlers/handlers.hpp"
#include "http_util.hpp"
#include "json_out.hpp"
#include "storage/schema.hpp"

namespace tillwise::cloud::handlers {

using nlohmann::json;

void test_faults(App &app, const Req &req, Res &res) {
  auto body = http::body_object(req, res);
  if (!body) return;
  const std::string error = app.faults().configure(*body);
  if (!error.empty()) return http::invalid(res, "mode", error);
  http::ok(res, app.faults().describe(), "Faults armed.");
}

void test_counts(App &app, const Req &req, Res &res) {
  auto lock = app.db().lock();
  auto &db = app.db();
  JsonOut out;
  out.begin_object().key("success").value(json(true)).key("data").begin_object();
  out.key("counts").begin_object();
  for (int i = 0; i < db::k_counted_table_count; ++i) {
    const std::string table = db::k_counted_tables[i];
    out.key(table).value(db.scalar_int("SELECT COUNT(*) FROM " + table).value_or(0));
  }
  out.end_object();
  out.key("duplicate_local_uuids").begin_object();
  for (const char *table :
       {"customers", "sales", "sale_items", "sale_payments", "sale_returns", "sale_return_items",
        "sale_return_payments", "estimates", "estimate_items", "credit_payments", "credit_payment_sales",
        "customer_deposits", "customer_previous_credit_payments", "expense_records"}) {
    const std::string t = table;
    out.key(t).value(
        db.scalar_int("SELECT COUNT(*) - COUNT(DISTINCT local_uuid) FROM " + t + " WHERE local_uuid IS NOT NULL")
            .value_or(0));
  }
  out.end_object();
  out.key("customers").begin_array();
  {
    auto stmt = db.prepare("SELECT id, name, credit_balance, deposit_balance, local_uuid, deleted_at FROM customers "
                           "ORDER BY id");
    while (stmt.step()) out.begin_object().columns(stmt).end_object();
  }
  out.end_array();
  const std::string branch = http::query(req, "branch_id");
  const auto branch_id = as_id(json(branch));
  out.key("inventories").begin_array();
  {
    auto stmt = db.prepare("SELECT id, branch_id, product_id, product_variant_id, product_package_id, quantity "
                           "FROM branch_inventories WHERE ?1 IS NULL OR branch_id = ?1 ORDER BY id");
    stmt.bind(1, branch_id);
    while (stmt.step()) out.begin_object().columns(stmt).end_object();
  }
  out.end_array();
  out.key("faults").value(app.faults().describe());
  out.end_object().end_object();
  res.status = 200;
  res.body = out.take(); // moved: a large answer is not copied
  res.set_header("Content-Type", "application/json");
}

} // namespace tillwise::cloud::handlers
