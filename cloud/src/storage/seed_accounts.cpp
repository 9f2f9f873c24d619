// The demo shop's accounts, shared by both seeders (see seed_data.hpp).
#include "storage/accounts.hpp"
#include "storage/seed.hpp"
#include "storage/seed_data.hpp"

#include <future>

namespace tillwise::cloud::seed {

// Returns the ids of the demo shop's business, branches and users, creating them when the database
// holds no business. If one exists, nothing is written: the ids of the lowest-numbered business
// are read back, with fallbacks for rows that are not found. Otherwise the password is hashed
// three times in parallel while one transaction inserts business, branches, users and referrals in
// that order, because each step needs ids produced by the one before. The lock taken first covers
// both the check and the inserts.
ShopIds ensure_accounts(db::Db &db, const std::string &password) {
  auto lock = db.lock();
  ShopIds ids;
  // MIN over an empty table yields one NULL row, not zero rows, so the creation path depends on
  // that NULL arriving here as no value.
  if (const auto existing = db.scalar_int("SELECT MIN(id) FROM businesses")) {
    ids.business = *existing;
    auto branches = db.prepare("SELECT id FROM branches WHERE business_id = ? ORDER BY id LIMIT 2");
    branches.bind(1, ids.business);
    if (branches.step()) ids.main_branch = branches.int64(0);
    // With a single branch, say id 4, both fields become 4; with no branch both stay 0.
    ids.second_branch = branches.step() ? branches.int64(0) : ids.main_branch;
    branches.reset();
    ids.admin = db.scalar_int("SELECT id FROM users WHERE email = ?", k_admin_email).value_or(0);
    ids.cashier = db.scalar_int("SELECT id FROM users WHERE email = ?", k_cashier_email).value_or(ids.admin);
    // The second cashier is not looked up, so this id differs from the first cashier's only on the
    // run that creates the accounts.
    ids.second_cashier = ids.cashier;
    return ids;
  }
  // Each demo user gets a hash of its own (its own salt); the three are made
  // at once because each takes a quarter of a second on purpose.
  auto hash_async = [&password] { return std::async(std::launch::async, accounts::hash_password, password); };
  // std::async copies the password for each thread. An exception while hashing resurfaces at the
  // matching get(), which runs inside the transaction before the commit.
  auto admin_hash = hash_async(), cashier_hash = hash_async(), second_cashier_hash = hash_async();
  const std::string now = db::now_iso();
  db::Transaction tx(db);
  db.run("INSERT INTO businesses (name, address, phone, email, created_at) VALUES (?, ?, ?, ?, ?)",
         "Mama Nkechi Provisions", "Shop 14, Ojuwoye Market, Mushin, Lagos", "08030000001", "hello@mamankechi.ng", now);
  // Read straight after its insert, since the next insert replaces the value.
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
  // Unlike the other two users, this one belongs to the second branch.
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

} // namespace tillwise::cloud::seed
