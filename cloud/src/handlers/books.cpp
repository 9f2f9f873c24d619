// The books for till transactions: sales, returns, estimates, expenses and
// separate sale payments, with their stock movements and balance changes
// (rules in books.hpp).
#include "handlers/books.hpp"

#include <vector>

namespace tillwise::cloud::books {

namespace {

constexpr std::size_t k_max_lines = 2000;
constexpr double k_max_quantity = 1e9;

// One item line of a sale, return or estimate. The variant and package stay empty when the line
// names none, and refund_amount is read and stored for returns only.
struct Line {
  std::optional<std::string> local_uuid;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> variant_id;
  std::optional<std::int64_t> package_id;
  double quantity = 0, unit_price = 0, margin = 0, discount = 0, refund_amount = 0;
};

// One payment row of a sale, or one refund row of a return. created_at is the record's own time
// when the row sends none.
struct Payment {
  std::optional<std::string> local_uuid;
  std::string method;
  double amount = 0;
  std::string created_at;
};

// The item lines of a record; unknown products, variants or packages are refused.
std::vector<Line> read_lines(Context &ctx, Validator &v, const char *key, bool with_refund) {
  std::vector<Line> lines;
  const json *list = v.list(key, true, k_max_lines);
  if (!list) return lines;
  // The loop below reports nothing for an empty list, so it is refused here.
  if (list->empty()) v.add_error(key, "The " + std::string(key) + " must have at least one line.");
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json &item = (*list)[i];
    // The prefix makes an error point at its line: the third entry of "items" gets "items.2.", and
    // an error about the whole line drops the last dot to give "items.2".
    const std::string prefix = std::string(key) + "." + std::to_string(i) + ".";
    if (!item.is_object()) {
      v.add_error(prefix.substr(0, prefix.size() - 1), "Each line must be an object.");
      continue;
    }
    Validator iv(item, prefix);
    Line line;
    line.local_uuid = iv.uuid("local_uuid", false);
    line.product_id = iv.id("product_id", true).value_or(0);
    line.variant_id = iv.optional_ref("product_variant_id");
    // The short names variant_id and package_id are read only when the long ones gave nothing.
    if (!line.variant_id) line.variant_id = iv.optional_ref("variant_id");
    line.package_id = iv.optional_ref("product_package_id");
    if (!line.package_id) line.package_id = iv.optional_ref("package_id");
    line.quantity = iv.number("quantity", true, 0.0, k_max_quantity).value_or(0);
    line.unit_price = iv.number("unit_price", true).value_or(0);
    line.margin = iv.number("margin", false, -k_max_amount, k_max_amount).value_or(0);
    line.discount = iv.number("discount", false).value_or(0);
    if (with_refund) line.refund_amount = iv.number("refund_amount", false).value_or(0);
    // The catalogue is asked only while the line has no error so far, so a line gets at most one
    // of these three errors. Only the product is checked against the business; the variant and
    // package are then tied to that product, which brings them under the same business.
    if (iv.ok() && !ctx.db.scalar_int("SELECT 1 FROM products WHERE id = ? AND business_id = ?", line.product_id,
                                      ctx.user.business_id))
      iv.add_error(prefix + "product_id",
                   "The product " + std::to_string(line.product_id) + " is not in the catalogue.");
    if (iv.ok() && line.variant_id &&
        !ctx.db.scalar_int("SELECT 1 FROM product_variants WHERE id = ? AND product_id = ?", *line.variant_id,
                           line.product_id))
      iv.add_error(prefix + "product_variant_id", "The variant does not belong to the product.");
    if (iv.ok() && line.package_id &&
        !ctx.db.scalar_int("SELECT 1 FROM product_packages WHERE id = ? AND product_id = ?", *line.package_id,
                           line.product_id))
      iv.add_error(prefix + "product_package_id", "The package does not belong to the product.");
    v.merge(iv);
    // A faulty line is added too, with 0 in place of what could not be read, so that the errors of
    // all lines are gathered in one answer. Callers must therefore test v.ok() before they use the
    // lines.
    lines.push_back(line);
  }
  return lines;
}

// A record without payments gives an empty list and no error. The caller passes the methods it
// accepts, as sales and returns allow different ones. As with read_lines, the result may be used
// only once v.ok() holds.
std::vector<Payment> read_payments(Validator &v, const std::string &fallback_time,
                                   std::initializer_list<const char *> methods) {
  std::vector<Payment> payments;
  const json *list = v.list("payments", false, 64);
  if (!list) return payments;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json &item = (*list)[i];
    const std::string prefix = "payments." + std::to_string(i) + ".";
    if (!item.is_object()) {
      v.add_error("payments", "Each payment must be an object.");
      continue;
    }
    Validator pv(item, prefix);
    Payment p;
    p.local_uuid = pv.uuid("local_uuid", false);
    p.method = pv.one_of("payment_method", true, methods).value_or("");
    p.amount = pv.number("amount", true).value_or(0);
    p.created_at = pv.timestamp("created_at").value_or(fallback_time);
    v.merge(pv);
    payments.push_back(p);
  }
  return payments;
}

// Moves stock of one unit in one branch: `out` leaves the shelf (negative for
// returns). A unit without a row in the branch gets one, as on the till.
void move_stock(Context &ctx, std::int64_t branch_id, const Line &line, double out) {
  const std::string now = db::now_iso();
  // IS is used because in SQL a comparison of NULL with = is never true, so a product without
  // variant or package would not find its row and would get a new one each time. The order by id
  // makes the choice the same each time if several rows match.
  const auto row = ctx.db.scalar_int(
      "SELECT id FROM branch_inventories WHERE branch_id = ? AND product_id = ? AND product_variant_id IS ? "
      "AND product_package_id IS ? ORDER BY id LIMIT 1",
      branch_id, line.product_id, line.variant_id, line.package_id);
  if (row) {
    // Selling 3 of 10 passes 3 and leaves 7; returning those 3 passes -3 and gives 10 again. There
    // is no floor at 0, so a sale already made on a till is booked even when the server counts too
    // little stock.
    ctx.db.run("UPDATE branch_inventories SET quantity = quantity - ?, updated_at = ? WHERE id = ?", out, now, *row);
    return;
  }
  // The new row starts from a stock of 0, hence the changed sign: a sale of 3 stores -3 and a
  // return of 3 stores 3. Both prices start at 0.
  ctx.db.run("INSERT INTO branch_inventories (business_id, branch_id, product_id, product_variant_id, "
             "product_package_id, quantity, buying_price, selling_price, status, updated_at) "
             "VALUES (?, ?, ?, ?, ?, ?, 0, 0, 'active', ?)",
             ctx.user.business_id, branch_id, line.product_id, line.variant_id, line.package_id, -out, now);
}

// The user a record is booked for: the sent user when they work for the same
// business (a till may upload a colleague's queued sales), else the signed-in user.
std::int64_t record_user(Context &ctx, Validator &v) {
  // A sent user who is not found in this business is no error: the record is booked for the
  // signed-in user instead.
  const auto sent = v.optional_ref("user_id");
  if (sent && ctx.db.scalar_int("SELECT id FROM users WHERE id = ? AND business_id = ?", *sent, ctx.user.business_id))
    return *sent;
  return ctx.user.id;
}

// A missing, null or 0 customer_id means a record without a customer. A value that is no id adds
// an error to v and also gives an empty result, so the two cases differ only in v.ok(). Any other
// id goes through resolve_customer.
std::optional<std::int64_t> record_customer(Context &ctx, Validator &v, const json &data) {
  const auto it = data.find("customer_id");
  if (it == data.end() || it->is_null()) return std::nullopt;
  const auto id = as_id(*it);
  if (!id) {
    v.add_error("customer_id", "The customer id must be a whole number.");
    return std::nullopt;
  }
  if (*id == 0) return std::nullopt;
  return detail::resolve_customer(ctx, *id);
}

// Table and column names cannot be bound as SQL parameters, so they are joined into the text. They
// must be fixed names from the code, as they are in the calls below, and never come from a
// request. The refund column is put last so that the other nine keep their positions with or
// without it.
void insert_lines(Context &ctx, const char *table, const char *parent_col, std::int64_t parent_id,
                  const std::vector<Line> &lines, bool with_refund) {
  const std::string sql = std::string("INSERT INTO ") + table + " (" + parent_col +
                          ", local_uuid, product_id, product_variant_id, product_package_id, quantity, unit_price, "
                          "margin, discount" +
                          (with_refund ? ", refund_amount" : "") + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?" +
                          (with_refund ? ", ?" : "") + ")";
  for (const auto &line : lines) {
    auto stmt = ctx.db.prepare(sql);
    stmt.bind_all(parent_id, line.local_uuid, line.product_id, line.variant_id, line.package_id, line.quantity,
                  line.unit_price, line.margin, line.discount);
    // bind_all fills positions 1 to 9, so the refund is the tenth. A column added before it has to
    // move this number as well.
    if (with_refund) stmt.bind(10, line.refund_amount);
    stmt.run();
  }
}

} // namespace

// All fields are read and checked before the first write, so an invalid body is refused with its
// errors together and nothing stored. Then come the sale row, its lines, the stock, the payments
// and last the customer's balance. A payment refused in that second half throws after rows have
// been written, and undoing them is left to the caller.
std::int64_t apply_sale(Context &ctx, const std::optional<std::string> &local_uuid, const json &data) {
  Validator v(data);
  const auto branch = v.id("branch_id", true);
  const auto customer = record_customer(ctx, v, data);
  const std::int64_t user_id = record_user(ctx, v);
  const auto method = v.one_of("payment_method", true, {"cash", "pos", "transfer", "credit", "deposit", "multiple"});
  // The method is empty when it failed its check, so it is tested before it is read. A sale with
  // no status sent is "credit" when paid by credit and "paid" otherwise.
  const std::string status = v.text("status", false, 32).value_or(method && *method == "credit" ? "credit" : "paid");
  const auto credit_status = v.text("credit_status", false, 32);
  const auto total = v.number("total_amount", true);
  const double amount_due = v.number("amount_due", false).value_or(0);
  const double total_margin = v.number("total_margin", false, -k_max_amount, k_max_amount).value_or(0);
  const double total_discount = v.number("total_discount", false).value_or(0);
  const auto note = v.text("note", false, 2000, TextKind::lines);
  const std::string created_at = detail::timestamp(v, "created_at");
  const std::string updated_at = v.timestamp("updated_at").value_or(created_at);
  const auto lines = read_lines(ctx, v, "items", false);
  const auto payments = read_payments(v, created_at, {"cash", "pos", "transfer", "deposit", "credit"});
  // Required values such as the total and the method are read through their optionals below, which
  // is allowed only after this test.
  if (!v.ok()) throw Refusal(v);
  const std::int64_t branch_id = detail::resolve_branch(ctx, branch);

  ctx.db.run("INSERT INTO sales (local_uuid, business_id, user_id, branch_id, customer_id, status, credit_status, "
             "total_amount, amount_due, total_margin, total_discount, note, payment_method, created_at, updated_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             local_uuid, ctx.user.business_id, user_id, branch_id, customer, status,
             credit_status.value_or(status == "credit" ? "partially_paid" : "paid"), *total, amount_due, total_margin,
             total_discount, note, *method, created_at, updated_at);
  // The id has to be taken before the lines are inserted, because each later insert replaces it.
  const std::int64_t sale_id = ctx.db.last_insert_id();
  insert_lines(ctx, "sale_items", "sale_id", sale_id, lines, false);
  for (const auto &line : lines) move_stock(ctx, branch_id, line, line.quantity);
  for (const auto &p : payments) {
    // A payment id may be booked once over all sales. The check runs inside the loop, after the
    // earlier rows are stored, so an id repeated within this sale's own list is refused as well.
    // Payments without an id are not compared.
    if (p.local_uuid && ctx.db.scalar_int("SELECT id FROM sale_payments WHERE local_uuid = ?", *p.local_uuid))
      throw Refusal("The payment " + *p.local_uuid + " is booked on another sale.");
    ctx.db.run("INSERT INTO sale_payments (sale_id, local_uuid, payment_method, amount, created_at) "
               "VALUES (?, ?, ?, ?, ?)",
               sale_id, p.local_uuid, p.method, p.amount, p.created_at);
  }

  // At most one balance changes, and credit is looked at first. A credit sale of 100 with 60 due
  // adds 60 to the credit balance, while a deposit sale of 100 takes the full 100 from the
  // deposit. A sale paid with 40 in cash and 60 from the deposit, sent as "multiple", takes only
  // the 60. Sales without a customer change no balance.
  if (customer) {
    if (status == "credit" || *method == "credit") {
      ctx.db.run("UPDATE customers SET credit_balance = credit_balance + ? WHERE id = ?", amount_due, *customer);
    } else if (*method == "deposit") {
      ctx.db.run("UPDATE customers SET deposit_balance = deposit_balance - ? WHERE id = ?", *total, *customer);
    } else if (*method == "multiple") {
      for (const auto &p : payments) {
        if (p.method != "deposit") continue;
        if (p.amount > 0)
          ctx.db.run("UPDATE customers SET deposit_balance = deposit_balance - ? WHERE id = ?", p.amount, *customer);
        break;
      }
    }
  }
  return sale_id;
}

// Works in the order of apply_sale, with stock and balances moving the other way: check
// everything, then store the return, its lines, the stock, the refund rows and the balance. Here
// too a refund row can be refused after the first writes, and undoing them is left to the caller.
std::int64_t apply_return(Context &ctx, const std::optional<std::string> &local_uuid, const json &data) {
  Validator v(data);
  const auto branch = v.id("branch_id", true);
  const auto customer = record_customer(ctx, v, data);
  const std::int64_t user_id = record_user(ctx, v);
  const auto refund = v.number("total_refund", true);
  const double total_discount = v.number("total_discount", false).value_or(0);
  const double total_margin = v.number("total_margin", false, -k_max_amount, k_max_amount).value_or(0);
  const auto note = v.text("note", false, 2000, TextKind::lines);
  const std::string created_at = detail::timestamp(v, "created_at");
  const std::string updated_at = v.timestamp("updated_at").value_or(created_at);
  const auto lines = read_lines(ctx, v, "items", true);
  const auto payments =
      read_payments(v, created_at, {"cash", "pos", "transfer", "credit", "deposit", "multiple", "deposit_balance"});
  if (!v.ok()) throw Refusal(v);
  const std::int64_t branch_id = detail::resolve_branch(ctx, branch);

  ctx.db.run("INSERT INTO sale_returns (local_uuid, business_id, branch_id, user_id, customer_id, total_refund, "
             "total_discount, total_margin, note, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             local_uuid, ctx.user.business_id, branch_id, user_id, customer, *refund, total_discount, total_margin,
             note, created_at, updated_at);
  const std::int64_t return_id = ctx.db.last_insert_id();
  insert_lines(ctx, "sale_return_items", "return_id", return_id, lines, true);
  // The minus sign turns the movement round: for 2 returned units move_stock gets -2 and raises
  // the branch's quantity by 2.
  for (const auto &line : lines) move_stock(ctx, branch_id, line, -line.quantity);
  for (const auto &p : payments) {
    // The same rule as for sale payments, but looked up among refund rows only, so the ids of
    // sales and returns are not compared with each other.
    if (p.local_uuid && ctx.db.scalar_int("SELECT id FROM sale_return_payments WHERE local_uuid = ?", *p.local_uuid))
      throw Refusal("The refund " + *p.local_uuid + " is booked on another return.");
    ctx.db.run("INSERT INTO sale_return_payments (return_id, local_uuid, payment_method, amount, created_at) "
               "VALUES (?, ?, ?, ?, ?)",
               return_id, p.local_uuid, p.method, p.amount, p.created_at);
  }

  // The refund method is the method of the return's refund row.
  const std::string method = payments.empty() ? "cash" : payments.front().method;
  // The whole total_refund goes to the balance, not the refund row's own amount. A refund to
  // credit stops at 0: with 80 owed a refund of 50 leaves 30, and with 30 owed it leaves 0. The
  // refund is bound twice because the statement names it twice. Methods other than credit and
  // deposit change no balance.
  if (customer && method == "credit") {
    ctx.db.run("UPDATE customers SET credit_balance = CASE WHEN credit_balance - ? < 0 THEN 0 "
               "ELSE credit_balance - ? END WHERE id = ?",
               *refund, *refund, *customer);
  } else if (customer && method == "deposit") {
    ctx.db.run("UPDATE customers SET deposit_balance = deposit_balance + ? WHERE id = ?", *refund, *customer);
  }
  return return_id;
}

// An estimate is stored with its lines only. It moves no stock, takes no payments and changes no
// balance, so the single point of refusal for its fields and lines lies before the first write.
std::int64_t apply_estimate(Context &ctx, const std::optional<std::string> &local_uuid, const json &data) {
  Validator v(data);
  const auto branch = v.id("branch_id", true);
  const auto customer = record_customer(ctx, v, data);
  const std::int64_t user_id = record_user(ctx, v);
  const auto total = v.number("total_amount", true);
  const double total_margin = v.number("total_margin", false, -k_max_amount, k_max_amount).value_or(0);
  const auto note = v.text("note", false, 2000, TextKind::lines);
  const std::string status = v.text("status", false, 32).value_or("open");
  const std::string created_at = detail::timestamp(v, "created_at");
  const std::string updated_at = v.timestamp("updated_at").value_or(created_at);
  const auto lines = read_lines(ctx, v, "items", false);
  if (!v.ok()) throw Refusal(v);
  const std::int64_t branch_id = detail::resolve_branch(ctx, branch);

  ctx.db.run("INSERT INTO estimates (local_uuid, business_id, user_id, branch_id, customer_id, total_amount, "
             "total_margin, note, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             local_uuid, ctx.user.business_id, user_id, branch_id, customer, *total, total_margin, note, status,
             created_at, updated_at);
  const std::int64_t estimate_id = ctx.db.last_insert_id();
  insert_lines(ctx, "estimate_items", "estimate_id", estimate_id, lines, false);
  return estimate_id;
}

// Stores one row and touches neither stock nor customers. The branch and the category are looked
// up only after the fields have passed, since both lookups need values that were read.
std::int64_t apply_expense(Context &ctx, const std::optional<std::string> &local_uuid, const json &data) {
  Validator v(data);
  const auto branch = v.id("branch_id", true);
  auto category = v.optional_ref("expense_category_id");
  // category_id is required only when expense_category_id gave nothing, so either name is enough.
  if (!category) category = v.id("category_id", true);
  const auto amount = v.number("amount", true);
  const auto method = v.one_of("payment_method", false, {"cash", "pos", "transfer"});
  const auto note = v.text("note", false, 2000, TextKind::lines);
  const std::string created_at = detail::timestamp(v, "created_at");
  // Without a date the expense falls on the day written in its timestamp: the first ten characters
  // of "2024-05-03T14:20:00" are "2024-05-03". No time zone is converted.
  const std::string date = v.date("date").value_or(created_at.substr(0, 10));
  if (!v.ok()) throw Refusal(v);
  const std::int64_t branch_id = detail::resolve_branch(ctx, branch);
  // The category must belong to the user's own business; an id from another one is refused in the
  // same way as an id that does not exist.
  if (!ctx.db.scalar_int("SELECT id FROM expense_categories WHERE id = ? AND business_id = ?", *category,
                         ctx.user.business_id))
    throw Refusal("The expense category does not exist.", json{{"expense_category_id", {"Unknown category."}}});

  // created_at is bound twice, because an expense reads no updated_at and starts with both times
  // equal.
  ctx.db.run("INSERT INTO expense_records (local_uuid, business_id, branch_id, expense_category_id, amount, "
             "payment_method, note, date, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             local_uuid, ctx.user.business_id, branch_id, *category, *amount, method.value_or("cash"), note, date,
             created_at, created_at);
  return ctx.db.last_insert_id();
}

// Books a payment sent apart from its sale. The sale may be named by its server id or by the
// till's own uuid, as a till may not know the server id yet.
std::int64_t apply_sale_payment(Context &ctx, const std::optional<std::string> &local_uuid, const json &data) {
  Validator v(data);
  const auto sale_remote = v.optional_ref("sale_id");
  const auto sale_uuid = v.uuid("sale_local_uuid", false);
  const auto method = v.one_of("payment_method", true, {"cash", "pos", "transfer", "deposit", "credit"});
  const auto amount = v.number("amount", true);
  const std::string created_at = detail::timestamp(v, "created_at");
  if (!v.ok()) throw Refusal(v);

  std::optional<std::int64_t> sale_id;
  if (sale_remote)
    sale_id =
        ctx.db.scalar_int("SELECT id FROM sales WHERE id = ? AND business_id = ?", *sale_remote, ctx.user.business_id);
  // The uuid is tried when no server id was sent and also when the sent one found nothing. Both
  // lookups are limited to the user's business, so a payment cannot land on another shop's sale.
  if (!sale_id && sale_uuid)
    sale_id = ctx.db.scalar_int("SELECT id FROM sales WHERE local_uuid = ? AND business_id = ?", *sale_uuid,
                                ctx.user.business_id);
  // Nothing has been written at this point, so the same payment can be booked if it is sent again
  // once its sale has arrived.
  if (!sale_id) throw Refusal("The sale of this payment is not on the server yet.");
  ctx.db.run("INSERT INTO sale_payments (sale_id, local_uuid, payment_method, amount, created_at) "
             "VALUES (?, ?, ?, ?, ?)",
             *sale_id, local_uuid, *method, *amount, created_at);
  return ctx.db.last_insert_id();
}

} // namespace tillwise::cloud::books
