// The text of a branch's download: see download_text.hpp. One pass over each
// query: no query per parent.
#include "handlers/download_text.hpp"

#include "handlers/insights.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tillwise::cloud::handlers {

using nlohmann::json;

namespace {

// A child query's rows are ordered by the parent's id (then their own), named
// as the parent's `p.id` where they join it: that is the order in which the
// parent's index is walked, so SQLite need not sort them first (a sort of a
// large branch's lines would hold the stream up before its sales).
struct Child {
  const char *key;
  std::string sql;                                  // first column: the parent's id; ordered by it
  std::optional<std::int64_t> param = std::nullopt; // bound instead of the parent's parameter
};

// Writes the rows of `parent_sql` (first column `id`, ordered by it) as a list
// of objects, each with the matching rows of every child query nested under
// the child's key. One pass over each query: no query per parent.
void write_nested(JsonOut &out, db::Db &db, const std::string &parent_sql, std::int64_t param,
                  const std::vector<Child> &children) {
  std::vector<db::Stmt> child_stmts;
  std::vector<std::vector<std::string>> child_names;
  std::vector<bool> has_row;
  for (const auto &child : children) {
    child_stmts.push_back(db.prepare(child.sql));
    child_stmts.back().bind(1, child.param.value_or(param));
    child_names.push_back(JsonOut::member_names(child_stmts.back()));
    has_row.push_back(child_stmts.back().step());
  }
  auto parents = db.prepare(parent_sql);
  parents.bind(1, param);
  const auto names = JsonOut::member_names(parents);
  out.begin_array();
  while (parents.step()) {
    const std::int64_t id = parents.int64(0);
    out.begin_object().members(parents, names);
    for (std::size_t c = 0; c < children.size(); ++c) {
      auto &stmt = child_stmts[c];
      out.key(children[c].key).begin_array();
      while (has_row[c] && stmt.int64(0) < id) has_row[c] = stmt.step();
      while (has_row[c] && stmt.int64(0) == id) {
        out.row(stmt, child_names[c], 1);
        has_row[c] = stmt.step();
      }
      out.end_array();
    }
    out.end_object();
    out.flush_if_full();
  }
  out.end_array();
}

void write_rows(JsonOut &out, db::Db &db, const std::string &sql, std::int64_t param) {
  auto stmt = db.prepare(sql);
  stmt.bind(1, param);
  const auto names = JsonOut::member_names(stmt);
  out.begin_array();
  while (stmt.step()) {
    out.row(stmt, names);
    out.flush_if_full();
  }
  out.end_array();
}

const char *const k_line_columns =
    "x.local_uuid, x.product_id, x.product_variant_id, x.product_package_id, x.quantity, x.unit_price, x.margin, "
    "x.discount";

void write_transactions(JsonOut &out, db::Db &db, std::int64_t branch) {
  out.key("transactions").begin_object();
  out.key("sales");
  write_nested(out, db,
               "SELECT id, local_uuid, business_id, user_id, branch_id, customer_id, status, credit_status, "
               "total_amount, amount_due, total_margin, total_discount, note, payment_method, created_at, updated_at "
               "FROM sales WHERE branch_id = ? ORDER BY id",
               branch,
               {{"items", std::string("SELECT x.sale_id, x.id, ") + k_line_columns +
                              " FROM sale_items x JOIN sales p ON p.id = x.sale_id WHERE p.branch_id = ? "
                              "ORDER BY p.id, x.id"},
                {"payments", "SELECT x.sale_id, x.id, x.local_uuid, x.payment_method, x.amount, x.created_at "
                             "FROM sale_payments x JOIN sales p ON p.id = x.sale_id WHERE p.branch_id = ? "
                             "ORDER BY p.id, x.id"}});
  out.key("returns");
  write_nested(out, db,
               "SELECT id, local_uuid, business_id, branch_id, user_id, customer_id, total_refund, total_discount, "
               "total_margin, note, created_at, updated_at FROM sale_returns WHERE branch_id = ? ORDER BY id",
               branch,
               {{"items", std::string("SELECT x.return_id, x.id, ") + k_line_columns +
                              ", x.refund_amount FROM sale_return_items x JOIN sale_returns p ON p.id = x.return_id "
                              "WHERE p.branch_id = ? ORDER BY p.id, x.id"},
                {"payments", "SELECT x.return_id, x.id, x.local_uuid, x.payment_method, x.amount, x.created_at "
                             "FROM sale_return_payments x JOIN sale_returns p ON p.id = x.return_id "
                             "WHERE p.branch_id = ? ORDER BY p.id, x.id"}});
  out.key("estimates");
  write_nested(out, db,
               "SELECT id, local_uuid, user_id, branch_id, customer_id, total_amount, total_margin, note, status, "
               "created_at, updated_at FROM estimates WHERE branch_id = ? ORDER BY id",
               branch,
               {{"items", std::string("SELECT x.estimate_id, x.id, ") + k_line_columns +
                              " FROM estimate_items x JOIN estimates p ON p.id = x.estimate_id WHERE p.branch_id = ? "
                              "ORDER BY p.id, x.id"}});
  out.key("credit_payments");
  write_nested(out, db,
               "SELECT id, local_uuid, customer_id, user_id, branch_id, business_id, payment_method, total_payment, "
               "note, created_at, updated_at FROM credit_payments WHERE branch_id = ? ORDER BY id",
               branch,
               {{"credit_payment_sales",
                 "SELECT x.credit_payment_id, x.id, x.local_uuid, x.sale_id, x.sale_local_uuid, x.amount_applied, "
                 "x.remaining_balance, x.payment_status, x.created_at FROM credit_payment_sales x "
                 "JOIN credit_payments p ON p.id = x.credit_payment_id WHERE p.branch_id = ? "
                 "ORDER BY p.id, x.id"}});
  const char *const money_columns = "SELECT id, local_uuid, customer_id, staff_id, branch_id, business_id, amount, "
                                    "payment_method, description, created_at, updated_at FROM ";
  out.key("customer_deposits");
  write_rows(out, db, std::string(money_columns) + "customer_deposits WHERE branch_id = ? ORDER BY id", branch);
  out.key("previous_credit_payments");
  write_rows(out, db, std::string(money_columns) + "customer_previous_credit_payments WHERE branch_id = ? ORDER BY id",
             branch);
  out.end_object();
}

} // namespace

// The head of the answer for `branch`: up to active_branch, with the two
// objects (the answer, its data) left open. It goes out before the insights
// are worked out, which takes a moment on a large shop.
void write_head(JsonOut &out, db::Db &db, const User &user, std::int64_t branch) {
  out.begin_object().key("success").value(json(true)).key("message").value(std::string_view("Sync data ready."));
  out.key("data").begin_object();
  out.key("cashier_settings").value(accounts::cashier_settings_json(db, user));
  out.flush();
  const insights::Report report = insights::build(db, branch);
  out.key("insights").value(report.insights);
  out.key("notifications").value(report.notifications);
  out.key("user").value(accounts::user_json(db, user));
  out.key("branches");
  write_rows(out, db, "SELECT id, name, address, phone FROM branches WHERE business_id = ? ORDER BY id",
             user.business_id);
  out.key("active_branch");
  {
    auto stmt = db.prepare("SELECT id, name, address, phone FROM branches WHERE id = ?");
    stmt.bind(1, branch);
    if (stmt.step()) {
      out.begin_object().columns(stmt).end_object();
    } else {
      out.null();
    }
  }
}

// The body: the members of the data object from products on, which depend on
// the business, the branch and the data only. `out` is within the data object.
void write_body(JsonOut &out, db::Db &db, std::int64_t business, std::int64_t branch) {
  out.key("products");
  write_nested(
      out, db,
      "SELECT id, business_id, name, sku, type, description, updated_at FROM products WHERE business_id = ? "
      "ORDER BY id",
      business,
      {{"variants", "SELECT v.product_id, v.id, v.product_id, v.name AS variant_name, v.name, v.sku, v.attributes, "
                    "v.updated_at FROM product_variants v JOIN products p ON p.id = v.product_id "
                    "WHERE p.business_id = ? ORDER BY p.id, v.id"},
       {"packages", "SELECT k.product_id, k.id, k.product_id, k.package_name, k.quantity_in_parent, "
                    "k.parent_package_id, k.updated_at FROM product_packages k JOIN products p ON p.id = k.product_id "
                    "WHERE p.business_id = ? ORDER BY p.id, k.id"},
       {"inventories",
        "SELECT product_id, id, business_id, branch_id, product_id, product_variant_id, "
        "product_package_id, quantity, buying_price, selling_price, status, updated_at "
        "FROM branch_inventories WHERE branch_id = ? ORDER BY product_id, id",
        branch}});
  out.key("customers");
  write_rows(out, db,
             "SELECT id, name, COALESCE(phone, '') AS phone, email, address, deposit_balance, credit_limit, "
             "credit_balance, local_uuid, created_at, updated_at FROM customers WHERE business_id = ? "
             "AND deleted_at IS NULL ORDER BY id",
             business);
  out.key("expenses").begin_object();
  out.key("categories");
  write_rows(out, db,
             "SELECT id, name, description, updated_at FROM expense_categories WHERE business_id = ? ORDER BY id",
             business);
  out.key("records");
  write_rows(out, db,
             "SELECT id, local_uuid, business_id, branch_id, expense_category_id, expense_category_id AS category_id, "
             "amount, payment_method, note, date, created_at, updated_at FROM expense_records WHERE branch_id = ? "
             "ORDER BY id",
             branch);
  out.end_object();
  write_transactions(out, db, branch);
}

// The whole answer for `branch`, as text.
void write_download(JsonOut &out, db::Db &db, const User &user, std::int64_t branch) {
  write_head(out, db, user, branch);
  write_body(out, db, user.business_id, branch);
  out.end_object().end_object();
  out.flush();
}

} // namespace tillwise::cloud::handlers
