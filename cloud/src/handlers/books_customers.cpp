// The books for customer money and accounts: credit repayments with their
// links to sales, new customers, customer edits, deposits and previous-credit
// payments; plus the idempotency look-up and the entry dispatcher shared by the
// upload and the customer endpoints (rules in books.hpp).
#include "handlers/books.hpp"

#include <map>

namespace tillwise::cloud::books {

namespace detail {

std::int64_t resolve_branch(Context &ctx, const std::optional<std::int64_t> &raw) {
  if (raw) {
    if (const auto id = accounts::business_branch(ctx.db, ctx.user, *raw)) return *id;
    throw Refusal("The branch " + std::to_string(*raw) + " is not a branch of this business.",
                  json{{"branch_id", {"Unknown branch."}}});
  }
  if (ctx.user.branch_id) return *ctx.user.branch_id;
  if (const auto first = ctx.db.scalar_int("SELECT MIN(id) FROM branches WHERE business_id = ?", ctx.user.business_id))
    return *first;
  throw Refusal("This business has no branch.");
}

std::int64_t resolve_customer(Context &ctx, std::int64_t id) {
  if (id < 0)
    throw Refusal("The customer " + std::to_string(id) + " was created on the till and has not been uploaded yet.",
                  json{{"customer_id", {"Customer not uploaded yet."}}});
  if (const auto found =
          ctx.db.scalar_int("SELECT id FROM customers WHERE id = ? AND business_id = ?", id, ctx.user.business_id))
    return *found;
  throw Refusal("The customer " + std::to_string(id) + " does not exist.",
                json{{"customer_id", {"Unknown customer."}}});
}

std::string timestamp(Validator &v, const char *key) { return v.timestamp(key).value_or(db::now_iso()); }

} // namespace detail

namespace {

struct Family {
  const char *table;
  const char *lookup; // id and business of the row holding a local_uuid
};

const std::map<std::string, Family> &families() {
  static const std::map<std::string, Family> map = {
      {"sale", {"sales", "SELECT id, business_id FROM sales WHERE local_uuid = ?"}},
      {"return", {"sale_returns", "SELECT id, business_id FROM sale_returns WHERE local_uuid = ?"}},
      {"estimate", {"estimates", "SELECT id, business_id FROM estimates WHERE local_uuid = ?"}},
      {"credit_payment", {"credit_payments", "SELECT id, business_id FROM credit_payments WHERE local_uuid = ?"}},
      {"expense", {"expense_records", "SELECT id, business_id FROM expense_records WHERE local_uuid = ?"}},
      {"sale_payment",
       {"sale_payments", "SELECT sp.id, s.business_id FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id "
                         "WHERE sp.local_uuid = ?"}},
      {"customer", {"customers", "SELECT id, business_id FROM customers WHERE local_uuid = ?"}},
      {"customer_deposit", {"customer_deposits", "SELECT id, business_id FROM customer_deposits WHERE local_uuid = ?"}},
      {"previous_credit_payment",
       {"customer_previous_credit_payments",
        "SELECT id, business_id FROM customer_previous_credit_payments WHERE local_uuid = ?"}},
  };
  return map;
}

std::int64_t customer_money(Context &ctx, const std::optional<std::string> &local_uuid, const json &data,
                            const char *table, std::initializer_list<const char *> methods, bool is_deposit) {
  Validator v(data);
  const auto customer_raw = v.id("customer_id", true);
  const auto amount = v.number("amount", true);
  if (amount && *amount <= 0) v.add_error("amount", "The amount must be greater than 0.");
  const auto method = v.one_of("payment_method", true, methods);
  const auto description = v.text("description", false, 1000, TextKind::lines);
  const auto branch_raw = v.id("branch_id", false);
  const std::string created_at = detail::timestamp(v, "created_at");
  if (!v.ok()) throw Refusal(v);
  const std::int64_t customer = detail::resolve_customer(ctx, *customer_raw);
  const std::int64_t branch_id = detail::resolve_branch(ctx, branch_raw);

  ctx.db.run(std::string("INSERT INTO ") + table +
                 " (local_uuid, customer_id, staff_id, branch_id, business_id, amount, payment_method, description, "
                 "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             local_uuid, customer, ctx.user.id, branch_id, ctx.user.business_id, *amount, *method, description,
             created_at, created_at);
  const std::int64_t id = ctx.db.last_insert_id();
  if (is_deposit) {
    ctx.db.run("UPDATE customers SET deposit_balance = deposit_balance + ? WHERE id = ?", *amount, customer);
  } else {
    ctx.db.run("UPDATE customers SET credit_balance = credit_balance - ? WHERE id = ?", *amount, customer);
  }
  return id;
}

struct CustomerFields {
  std::optional<std::string> name, phone, email, address;
  double credit_limit = 0;
  std::optional<double> opening_debt;
};

CustomerFields read_customer(Validator &v) {
  CustomerFields f;
  f.name = v.text("name", true, 255);
  f.phone = v.text("phone", false, 40);
  f.email = v.text("email", false, 255);
  if (f.email && f.email->empty()) f.email.reset();
  f.address = v.text("address", false, 500, TextKind::lines);
  f.credit_limit = v.number("credit_limit", false).value_or(0);
  f.opening_debt = v.number("previous_credit_balance", false, 0.0, k_max_amount, std::nullopt);
  return f;
}

} // namespace

bool is_known_type(const std::string &type) { return families().count(type) > 0 || type == "customer_update"; }

std::optional<std::int64_t> find_existing(Context &ctx, const std::string &type, const std::string &local_uuid) {
  const auto it = families().find(type);
  if (it == families().end()) return std::nullopt;
  auto stmt = ctx.db.prepare(it->second.lookup);
  stmt.bind(1, local_uuid);
  if (!stmt.step()) return std::nullopt;
  if (stmt.int64(1) != ctx.user.business_id) throw Refusal("This local_uuid is held by a record of another business.");
  return stmt.int64(0);
}

std::int64_t apply_entry(Context &ctx, const std::string &type, const std::optional<std::string> &local_uuid,
                         const json &data) {
  if (!data.is_object()) throw Refusal("The data of the entry must be an object.", json{{"data", {"Not an object."}}});
  if (type == "customer") return apply_customer(ctx, local_uuid, data);
  if (type == "customer_update") {
    const auto it = data.find("id");
    const auto id = it == data.end() ? std::nullopt : as_id(*it);
    if (!id) throw Refusal("The customer id is required.", json{{"id", {"The id field is required."}}});
    return apply_customer_update(ctx, *id, data);
  }
  if (type == "customer_deposit") return apply_deposit(ctx, local_uuid, data);
  if (type == "previous_credit_payment") return apply_previous_credit_payment(ctx, local_uuid, data);
  if (!local_uuid) throw Refusal("The local_uuid of the entry is required.", json{{"local_uuid", {"Required."}}});
  if (type == "sale") return apply_sale(ctx, local_uuid, data);
  if (type == "return") return apply_return(ctx, local_uuid, data);
  if (type == "estimate") return apply_estimate(ctx, local_uuid, data);
  if (type == "credit_payment") return apply_credit_payment(ctx, local_uuid, data);
  if (type == "expense") return apply_expense(ctx, local_uuid, data);
  if (type == "sale_payment") return apply_sale_payment(ctx, local_uuid, data);
  throw Refusal("Unknown entry type: " + type, json{{"type", {"Unknown type."}}});
}

std::int64_t apply_credit_payment(Context &ctx, const std::optional<std::string> &local_uuid, const json &data) {
  Validator v(data);
  const auto customer_raw = v.id("customer_id", true);
  const auto branch_raw = v.id("branch_id", false);
  const auto method = v.one_of("payment_method", true, {"cash", "pos", "transfer", "deposit_balance", "deposit"});
  const auto total = v.number("total_payment", true);
  const auto note = v.text("note", false, 2000, TextKind::lines);
  const std::string created_at = detail::timestamp(v, "created_at");
  const std::string updated_at = v.timestamp("updated_at").value_or(created_at);

  struct Link {
    std::optional<std::int64_t> sale_remote;
    std::optional<std::string> sale_uuid, local_uuid;
    double applied = 0, remaining = 0;
    std::string status, created_at;
  };
  std::vector<Link> links;
  if (const json *list = v.list("sales_pivot", false, 2000)) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (!(*list)[i].is_object()) {
        v.add_error("sales_pivot", "Each link must be an object.");
        continue;
      }
      Validator lv((*list)[i], "sales_pivot." + std::to_string(i) + ".");
      Link link;
      link.sale_remote = lv.optional_ref("sale_id");
      link.sale_uuid = lv.uuid("sale_local_uuid", false);
      link.local_uuid = lv.uuid("local_uuid", false);
      link.applied = lv.number("amount_applied", true).value_or(0);
      link.remaining = lv.number("remaining_balance", true, -k_max_amount, k_max_amount).value_or(0);
      link.status = lv.text("payment_status", false, 32).value_or(link.remaining <= 0 ? "paid" : "partially_paid");
      link.created_at = lv.timestamp("created_at").value_or(created_at);
      v.merge(lv);
      links.push_back(link);
    }
  }
  if (!v.ok()) throw Refusal(v);
  const std::int64_t customer = detail::resolve_customer(ctx, *customer_raw);
  const std::int64_t branch_id = detail::resolve_branch(ctx, branch_raw);

  ctx.db.run("INSERT INTO credit_payments (local_uuid, customer_id, user_id, branch_id, business_id, payment_method, "
             "total_payment, note, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             local_uuid, customer, ctx.user.id, branch_id, ctx.user.business_id, *method, *total, note, created_at,
             updated_at);
  const std::int64_t payment_id = ctx.db.last_insert_id();
  const std::string now = db::now_iso();
  for (const auto &link : links) {
    std::optional<std::int64_t> sale_id;
    if (link.sale_remote)
      sale_id = ctx.db.scalar_int("SELECT id FROM sales WHERE id = ? AND business_id = ?", *link.sale_remote,
                                  ctx.user.business_id);
    if (!sale_id && link.sale_uuid)
      sale_id = ctx.db.scalar_int("SELECT id FROM sales WHERE local_uuid = ? AND business_id = ?", *link.sale_uuid,
                                  ctx.user.business_id);
    ctx.db.run("INSERT INTO credit_payment_sales (credit_payment_id, sale_id, local_uuid, sale_local_uuid, "
               "amount_applied, remaining_balance, payment_status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               payment_id, sale_id, link.local_uuid, link.sale_uuid, link.applied, link.remaining, link.status,
               link.created_at);
    if (sale_id)
      ctx.db.run("UPDATE sales SET amount_due = ?, credit_status = ?, updated_at = ? WHERE id = ?", link.remaining,
                 link.remaining <= 0 ? "paid" : "partially_paid", now, *sale_id);
  }
  ctx.db.run("UPDATE customers SET credit_balance = credit_balance - ? WHERE id = ?", *total, customer);
  if (*method == "deposit_balance")
    ctx.db.run("UPDATE customers SET deposit_balance = deposit_balance - ? WHERE id = ?", *total, customer);
  return payment_id;
}

std::int64_t apply_customer(Context &ctx, const std::optional<std::string> &local_uuid, const json &data) {
  Validator v(data);
  const CustomerFields f = read_customer(v);
  if (!v.ok()) throw Refusal(v);
  const std::string now = db::now_iso();
  ctx.db.run("INSERT INTO customers (business_id, name, phone, email, address, deposit_balance, credit_limit, "
             "credit_balance, local_uuid, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)",
             ctx.user.business_id, *f.name, f.phone.value_or(""), f.email, f.address, f.credit_limit,
             f.opening_debt.value_or(0), local_uuid, now, now);
  return ctx.db.last_insert_id();
}

std::int64_t apply_customer_update(Context &ctx, std::int64_t id, const json &data) {
  if (!ctx.db.scalar_int("SELECT id FROM customers WHERE id = ? AND business_id = ? AND deleted_at IS NULL", id,
                         ctx.user.business_id))
    throw Refusal("The customer " + std::to_string(id) + " does not exist.");
  Validator v(data);
  const CustomerFields f = read_customer(v);
  if (!v.ok()) throw Refusal(v);
  ctx.db.run("UPDATE customers SET name = ?, phone = ?, email = ?, address = COALESCE(?, address), credit_limit = ?, "
             "credit_balance = COALESCE(?, credit_balance), updated_at = ? WHERE id = ?",
             *f.name, f.phone.value_or(""), f.email, f.address, f.credit_limit, f.opening_debt, db::now_iso(), id);
  return id;
}

std::int64_t apply_deposit(Context &ctx, const std::optional<std::string> &local_uuid, const json &data) {
  return customer_money(ctx, local_uuid, data, "customer_deposits", {"cash", "pos", "transfer"}, true);
}

std::int64_t apply_previous_credit_payment(Context &ctx, const std::optional<std::string> &local_uuid,
                                           const json &data) {
  return customer_money(ctx, local_uuid, data, "customer_previous_credit_payments",
                        {"cash", "pos", "transfer", "deposit"}, false);
}

} // namespace tillwise::cloud::books
