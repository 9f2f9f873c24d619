// The demo accounts shared by both seeders, and the large-shop generator used
// by the benchmarks.
//
// The large generator writes a catalogue of UNITS sellable units (stocked in
// both branches) and SALES paid sales of one to five lines over the last 90
// days, in one transaction with prepared statements. It writes history
// directly and does not move stock for it: the stock levels are a fixture.
#include "storage/accounts.hpp"
#include "storage/seed.hpp"
#include "storage/seed_data.hpp"

#include <future>
#include <random>

namespace tillwise::cloud::seed {

ShopIds ensure_accounts(db::Db &db, const std::string &password) {
  auto lock = db.lock();
  ShopIds ids;
  if (const auto existing = db.scalar_int("SELECT MIN(id) FROM businesses")) {
    ids.business = *existing;
    auto branches = db.prepare("SELECT id FROM branches WHERE business_id = ? ORDER BY id LIMIT 2");
    branches.bind(1, ids.business);
    if (branches.step()) ids.main_branch = branches.int64(0);
    ids.second_branch = branches.step() ? branches.int64(0) : ids.main_branch;
    branches.reset();
    ids.admin = db.scalar_int("SELECT id FROM users WHERE email = ?", k_admin_email).value_or(0);
    ids.cashier = db.scalar_int("SELECT id FROM users WHERE email = ?", k_cashier_email).value_or(ids.admin);
    ids.second_cashier = ids.cashier;
    return ids;
  }
  // Each demo user gets a hash of its own (its own salt); the three are made
  // at once because each takes a quarter of a second on purpose.
  auto hash_async = [&password] { return std::async(std::launch::async, accounts::hash_password, password); };
  auto admin_hash = hash_async(), cashier_hash = hash_async(), second_cashier_hash = hash_async();
  const std::string now = db::now_iso();
  db::Transaction tx(db);
  db.run("INSERT INTO businesses (name, address, phone, email, created_at) VALUES (?, ?, ?, ?, ?)",
         "Mama Nkechi Provisions", "Shop 14, Ojuwoye Market, Mushin, Lagos", "08030000001", "hello@mamankechi.ng", now);
  ids.business = db.last_insert_id();
  db.run("INSERT INTO branches (business_id, name, address, phone, created_at) VALUES (?, ?, ?, ?, ?)", ids.business,
         "Mushin Main Shop", "Shop 14, Ojuwoye Market, Mushin, Lagos", "08030000001", now);
  ids.main_branch = db.last_insert_id();
  db.run("INSERT INTO branches (business_id, name, address, phone, created_at) VALUES (?, ?, ?, ?, ?)", ids.business,
         "Ikeja Kiosk", "12 Obafemi Awolowo Way, Ikeja, Lagos", "08030000009", now);
  ids.second_branch = db.last_insert_id();

  const char *const admin_settings = "{}";
  const char *const cashier_settings =
      R"({"can_access_inventory": true, "can_access_customers": true, "show_cash_balance": true,)"
      R"( "show_pos_balance": true, "show_transfer_balance": true, "show_gross_sales": true, "show_net_sales": true,)"
      R"( "show_gross_profit": false, "show_total_credit": true, "show_sales_breakdown": true, "show_charts": true,)"
      R"( "show_insights": true, "show_referrals": false})";
  const char *const insert_user =
      "INSERT INTO users (business_id, branch_id, name, email, phone, username, usertype, role, password_hash, "
      "referral_code, cashier_settings, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  db.run(insert_user, ids.business, ids.main_branch, "Nkechi Okafor", k_admin_email, "08030000002", k_admin_username,
         "admin", "admin", admin_hash.get(), "MNK-4821", admin_settings, now);
  ids.admin = db.last_insert_id();
  db.run(insert_user, ids.business, ids.main_branch, "Tunde Bakare", k_cashier_email, k_cashier_phone,
         k_cashier_username, "cashier", "cashier", cashier_hash.get(), "MNK-7730", cashier_settings, now);
  ids.cashier = db.last_insert_id();
  db.run(insert_user, ids.business, ids.second_branch, "Aisha Bello", "aisha@mamankechi.ng", "08039876543", "aisha",
         "cashier", "cashier", second_cashier_hash.get(), "MNK-1187", cashier_settings, now);
  ids.second_cashier = db.last_insert_id();
  const char *const shops[][2] = {{"Iya Sade Foodstuff", "successful"},
                                  {"Bros Emeka Electronics", "successful"},
                                  {"Hajia Provisions Kano", "successful"},
                                  {"Oga Ben Supermart", "pending"},
                                  {"Blessed Mini Mart", "pending"}};
  for (const auto &shop : shops)
    db.run("INSERT INTO referrals (referrer_user_id, shop_name, status, created_at) VALUES (?, ?, ?, ?)", ids.admin,
           shop[0], shop[1], now);
  tx.commit();
  return ids;
}

void seed_large_shop(db::Db &db, const std::string &password, std::int64_t units, std::int64_t sales) {
  const ShopIds ids = ensure_accounts(db, password);
  auto lock = db.lock();
  db::Transaction tx(db);
  std::mt19937_64 rng(99);
  auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
  const std::string now = db::now_iso();

  struct Unit {
    std::int64_t product, variant, package;
    double price;
  };
  std::vector<Unit> made;
  made.reserve(static_cast<std::size_t>(units));
  std::int64_t serial = 0;
  while (static_cast<std::int64_t>(made.size()) < units) {
    ++serial;
    const int kind = static_cast<int>(serial % 10); // 0: variable (4 units), 1: packaged (2 units), else plain
    const double price = 100.0 * static_cast<double>(1 + pick(200));
    db.run("INSERT INTO products (business_id, name, sku, type, description, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
           ids.business, "Bulk Item " + std::to_string(serial), "BLK" + std::to_string(serial),
           kind == 0   ? "variable"
           : kind == 1 ? "packaged"
                       : "standard",
           "Benchmark catalogue", now);
    const std::int64_t product = db.last_insert_id();
    if (kind == 0) {
      for (const char *colour : {"Red", "Blue", "Green", "Black"}) {
        db.run("INSERT INTO product_variants (product_id, name, sku, attributes, updated_at) VALUES (?, ?, ?, ?, ?)",
               product, colour, "BLK" + std::to_string(serial) + colour,
               std::string(R"([{"Name":"Colour","value":")") + colour + "\"}]", now);
        made.push_back({product, db.last_insert_id(), 0, price});
      }
    } else if (kind == 1) {
      db.run(
          "INSERT INTO product_packages (product_id, package_name, quantity_in_parent, updated_at) VALUES (?, ?, 1, ?)",
          product, "Carton", now);
      const std::int64_t carton = db.last_insert_id();
      made.push_back({product, 0, carton, price * 12});
      db.run(
          "INSERT INTO product_packages (product_id, package_name, quantity_in_parent, parent_package_id, updated_at) "
          "VALUES (?, ?, 12, ?, ?)",
          product, "Pack", carton, now);
      made.push_back({product, 0, db.last_insert_id(), price});
    } else {
      made.push_back({product, 0, 0, price});
    }
  }
  auto opt = [](std::int64_t id) { return id ? std::optional<std::int64_t>(id) : std::nullopt; };
  for (const auto &u : made) {
    for (const std::int64_t branch : {ids.main_branch, ids.second_branch}) {
      db.run(
          "INSERT INTO branch_inventories (business_id, branch_id, product_id, product_variant_id, product_package_id, "
          "quantity, buying_price, selling_price, status, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'active', ?)",
          ids.business, branch, u.product, opt(u.variant), opt(u.package), static_cast<double>(pick(500)),
          u.price * 0.8, u.price, now);
    }
  }
  const char *const methods[] = {"cash", "pos", "transfer"};
  for (std::int64_t s = 0; s < sales; ++s) {
    const std::int64_t branch = s % 2 ? ids.main_branch : ids.second_branch;
    const std::string at = db::days_ago_iso(static_cast<double>(pick(90 * 1440)) / 1440.0);
    const char *method = methods[pick(3)];
    db.run("INSERT INTO sales (business_id, user_id, branch_id, status, credit_status, total_amount, amount_due, "
           "total_margin, total_discount, payment_method, created_at, updated_at) "
           "VALUES (?, ?, ?, 'paid', 'paid', 0, 0, 0, 0, ?, ?, ?)",
           ids.business, ids.cashier, branch, method, at, at);
    const std::int64_t sale = db.last_insert_id();
    double total = 0;
    const std::int64_t lines = 1 + pick(5);
    for (std::int64_t l = 0; l < lines; ++l) {
      const Unit &u = made[static_cast<std::size_t>(pick(static_cast<std::int64_t>(made.size())))];
      const double qty = static_cast<double>(1 + pick(4));
      total += qty * u.price;
      db.run(
          "INSERT INTO sale_items (sale_id, product_id, product_variant_id, product_package_id, quantity, unit_price, "
          "margin, discount) VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
          sale, u.product, opt(u.variant), opt(u.package), qty, u.price, qty * u.price * 0.2);
    }
    db.run("UPDATE sales SET total_amount = ?, total_margin = ? WHERE id = ?", total, total * 0.2, sale);
    db.run("INSERT INTO sale_payments (sale_id, payment_method, amount, created_at) VALUES (?, ?, ?, ?)", sale, method,
           total, at);
  }
  tx.commit();
}

} // namespace tillwise::cloud::seed
