// The catalogue search, the latest transactions of a branch, and recording one
// transaction directly (the same books as an upload entry).
#include "handlers/books.hpp"
#include "handlers/handlers.hpp"
#include "handlers/money_text.hpp"
#include "http_util.hpp"

#include <sodium.h>

namespace tillwise::cloud::handlers {

using nlohmann::json;

namespace {

// The branch of a query parameter, else the user's own; nullopt (and a 422
// answer) when the parameter names no branch of the business.
std::optional<std::int64_t> query_branch(db::Db &db, const Req &req, Res &res, const User &user) {
  // An absent parameter and an empty one look the same here, because http::query gives an empty
  // string for both, so "branch_id=" also falls back to the user's branch.
  const std::string raw = http::query(req, "branch_id");
  if (raw.empty()) {
    if (user.branch_id) return user.branch_id;
    // A user without a branch of their own gets the lowest branch id of the business. With no
    // branch at all the result is 0, not nullopt, so the callers carry on instead of stopping
    // without an answer.
    return db.scalar_int("SELECT MIN(id) FROM branches WHERE business_id = ?", user.business_id).value_or(0);
  }
  const auto id = as_id(json(raw));
  // The id is tested first, so *id is not read when the text was no id. The branch check against
  // the user's business keeps one business from reading another's stock or sales.
  if (!id || !accounts::business_branch(db, user, *id)) {
    http::invalid(res, "branch_id", "The branch id is not a branch of this business.");
    return std::nullopt;
  }
  return id;
}

// Builds a random (version 4) UUID in lower-case hex for a transaction that came without one.
std::string new_uuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // The high half of byte 6 holds the version and the top two bits of byte 8 the variant; the
  // other bits stay random. For example 0xa7 becomes 0x47 in byte 6, and 0xff becomes 0xbf in byte
  // 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // 32 hex digits, 4 hyphens and the closing zero make 37.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

} // namespace

// An empty search is allowed: the pattern becomes "%%", which matches everything, so the answer is
// the first 50 rows by name.
void search_products(App &, Reader &reader, const Req &req, Res &res, const User &user) {
  const auto branch = query_branch(*reader, req, res, user);
  if (!branch) return;
  std::string term = http::query(req, "search");
  if (term.size() > 200) return http::invalid(res, "search", "The search may not be longer than 200 characters.");
  // The term is matched literally: % and _ typed by the cashier are not wildcards.
  std::string escaped;
  // The backslash is escaped too, since the query names it as the ESCAPE character. A typed 5%
  // becomes 5\% here and %5\%% as the finished pattern.
  for (char c : term) {
    if (c == '%' || c == '_' || c == '\\') escaped += '\\';
    escaped += c;
  }
  // A variable product yields one row per variant, a packaged one a row per package, and others a
  // single row with both ids NULL. The inventory join compares with IS because "= NULL" is never
  // true, and a plain product would then lose its price and stock. A product without an inventory
  // row counts as active and is still listed.
  auto stmt = reader->prepare(
      "SELECT p.id, p.name, p.type, p.sku, v.id, v.name, k.id, k.package_name, bi.selling_price, bi.quantity "
      "FROM products p "
      "LEFT JOIN product_variants v ON p.type = 'variable' AND v.product_id = p.id "
      "LEFT JOIN product_packages k ON p.type = 'packaged' AND k.product_id = p.id "
      "LEFT JOIN branch_inventories bi ON bi.branch_id = ?2 AND bi.product_id = p.id "
      "AND bi.product_variant_id IS v.id AND bi.product_package_id IS k.id "
      "WHERE p.business_id = ?1 AND COALESCE(bi.status, 'active') = 'active' AND ("
      "lower(p.name) LIKE ?3 ESCAPE '\\' OR p.sku LIKE ?3 ESCAPE '\\' OR lower(COALESCE(v.name, '')) LIKE ?3 ESCAPE "
      "'\\' "
      "OR lower(COALESCE(k.package_name, '')) LIKE ?3 ESCAPE '\\' OR v.sku LIKE ?3 ESCAPE '\\') "
      "ORDER BY p.name, v.id, k.id LIMIT 50");
  std::string pattern = "%" + escaped + "%";
  // The pattern is lowered to match the lower() calls in the query. The cast matters because
  // std::tolower is undefined for negative char values, which UTF-8 bytes can be.
  for (auto &c : pattern) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  stmt.bind_all(user.business_id, *branch, pattern);
  json list = json::array();
  while (stmt.step()) {
    const std::string name = stmt.text(1);
    const std::string variant = stmt.opt_text(5).value_or("");
    const std::string package = stmt.opt_text(7).value_or("");
    // Rows of one product share the same id, so a caller needs variant_id or package_id as well to
    // tell them apart. Price and stock fall back to 0 when the branch has no inventory row.
    list.push_back({{"id", stmt.int64(0)},
                    {"name", name},
                    {"displayName", unit_name(name, variant, package)},
                    {"type", stmt.text(2)},
                    {"sku", stmt.opt_text(3) ? json(*stmt.opt_text(3)) : json(nullptr)},
                    {"price", stmt.is_null(8) ? 0.0 : stmt.real(8)},
                    {"stock", stmt.is_null(9) ? 0.0 : stmt.real(9)},
                    {"variant_id", stmt.opt_int64(4) ? json(*stmt.opt_int64(4)) : json(nullptr)},
                    {"package_id", stmt.opt_int64(6) ? json(*stmt.opt_int64(6)) : json(nullptr)},
                    {"variant_name", variant.empty() ? json(nullptr) : json(variant)},
                    {"package_name", package.empty() ? json(nullptr) : json(package)}});
  }
  http::ok(res, std::move(list));
}

void recent_transactions(App &, Reader &reader, const Req &req, Res &res, const User &user) {
  const auto branch = query_branch(*reader, req, res, user);
  if (!branch) return;
  // The column names of a UNION come from its first SELECT, so the aliases there also serve the
  // outer ORDER BY. The limit applies after merging: 10 rows in total, not 10 of each kind. Ids
  // come from three tables and may coincide, so an id needs its type beside it.
  auto stmt = reader->prepare(
      "SELECT * FROM ("
      "SELECT id, local_uuid, created_at AS date, total_amount AS total, status, 'sale' AS type, "
      "CASE WHEN status = 'credit' THEN 'Credit Sale' ELSE 'Cash Sale' END AS subtype FROM sales WHERE branch_id = ?1 "
      "UNION ALL SELECT id, local_uuid, created_at, total_refund, 'returned', 'return', 'Return' FROM sale_returns "
      "WHERE branch_id = ?1 UNION ALL SELECT id, local_uuid, created_at, total_amount, status, 'estimate', 'Estimate' "
      "FROM estimates WHERE branch_id = ?1) ORDER BY date DESC LIMIT 10");
  stmt.bind(1, *branch);
  json list = json::array();
  while (stmt.step()) {
    list.push_back({{"id", stmt.int64(0)},
                    {"local_uuid", stmt.opt_text(1) ? json(*stmt.opt_text(1)) : json(nullptr)},
                    {"date", stmt.text(2)},
                    {"total", stmt.real(3)},
                    {"status", stmt.text(4)},
                    {"type", stmt.text(5)},
                    {"subtype", stmt.text(6)}});
  }
  http::ok(res, std::move(list));
}

// Checks the request, looks for an earlier booking under the same local_uuid, and otherwise books
// it in one transaction.
void record_transaction(App &app, const Req &req, Res &res, const User &user) {
  auto body = http::body_object(req, res);
  if (!body) return;
  Validator v(*body);
  const std::string type = v.one_of("type", false, {"sale", "return", "estimate"}).value_or("sale");
  auto local_uuid = v.uuid("local_uuid", false);
  if (!v.ok()) return http::invalid(res, v);
  books::Context ctx{app.db(), user};
  try {
    if (local_uuid) {
      // A resent transaction answers 200 with the id it already has, while a new booking answers
      // 201. This lookup is what lets a client repeat a request after a lost answer without
      // booking twice.
      if (const auto existing = books::find_existing(ctx, type, *local_uuid))
        return http::ok(res, json{{"id", *existing}, {"local_uuid", *local_uuid}, {"type", type}}, "Already recorded.");
    } else {
      // A fresh UUID has no earlier booking to find, so the lookup is skipped. The client learns
      // the value from the answer.
      local_uuid = new_uuid();
    }
    db::Transaction tx(app.db());
    // The whole body serves as the entry's data here, whereas the upload route passes the nested
    // "data" field. A Refusal thrown inside skips the commit and is answered below with 422.
    const std::int64_t id = books::apply_entry(ctx, type, local_uuid, *body);
    tx.commit();
    http::send_json(res, 201,
                    json{{"success", true},
                         {"data", {{"id", id}, {"local_uuid", *local_uuid}, {"type", type}}},
                         {"message", "Transaction recorded."}});
  } catch (const books::Refusal &refusal) {
    http::refuse(res, refusal.what(), refusal.errors());
  }
}

} // namespace tillwise::cloud::handlers
