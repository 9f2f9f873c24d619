// The demo shop "Mama Nkechi Provisions": a Lagos provisions shop with two
// branches, an administrator and two cashiers, about three hundred sellable
// units (plain products in several sizes, variable products with colour or
// size attributes, packaged products sold by carton, pack, bag or mudu), stock
// and naira prices per branch, customers with debts and deposits, and a month
// of history (sales, returns, estimates, repayments, deposits, expenses) dated
// relative to now, a fifth of the sales within the last hours and on the
// seeding's own UTC day. The history is booked through the same books as
// uploads, so stock and balances agree with it. The catalogue, customers and
// expense categories are listed in seed_demo_catalogue.hpp.
#include "storage/seed.hpp"

#include "handlers/books.hpp"
#include "storage/accounts.hpp"
#include "storage/seed_data.hpp"
#include "storage/seed_demo_catalogue.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <vector>

namespace tillwise::cloud::seed {

using nlohmann::json;

// Fills an empty database with a demo shop. Accounts come first, then the catalogue, whose
// sellable units are collected in memory with their prices; later steps draw from that list and
// from the list of customer ids. Sales, returns, estimates, repayments, deposits and expenses are
// built as JSON and handed to the books functions, and the order counts: deposits precede the
// sales that spend them, and credit sales precede the repayments that settle them. One generator
// supplies every random choice. The window for recent sales is the smaller of four hours and the
// time since UTC midnight, so it is zero at midnight itself.
std::chrono::system_clock::duration recent_sales_window(std::chrono::system_clock::time_point seeded_at) {
  return std::min<std::chrono::system_clock::duration>(std::chrono::hours(4),
                                                       seeded_at - std::chrono::floor<std::chrono::days>(seeded_at));
}

// Everything after the accounts is written in one transaction that is committed at the very end. A
// business of any kind is enough to make it return false, not just the demo shop.
bool seed_demo_shop(db::Db &db, const std::string &password) {
  // Held until the function returns, so no other holder of this lock can add a business between
  // the count below and the inserts.
  auto lock = db.lock();
  if (db.scalar_int("SELECT COUNT(*) FROM businesses").value_or(0) > 0) return false;
  const ShopIds ids = ensure_accounts(db, password);
  db::Transaction tx(db);
  // The fixed seed repeats the same draws on each run with the same standard library; the
  // distributions may differ between libraries. All draws share this one sequence, so adding,
  // removing or moving a single one changes all the data drawn after it.
  std::mt19937 rng(20241215);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  // Gives 0 to n - 1. `n` must be at least 1, so the lists of units and customers must not be
  // empty when they are drawn from.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const auto seeded_at = std::chrono::system_clock::now();
  const std::string now = db::iso_at(seeded_at);
  // Seeding at 15:00 UTC gives four hours; at 02:30 it gives two and a half.
  const auto today_window = recent_sales_window(seeded_at);

  // A zero `variant` or `package` means that the unit has none; it is stored as NULL. The units
  // are built by position, so the order of the fields matters.
  struct Unit {
    std::int64_t product, variant = 0, package = 0;
    double price;
  };
  std::vector<Unit> units;
  // Stocks a unit in both branches but lists it once, at the main branch's price.
  auto add_stock = [&](const Unit &u) {
    for (const std::int64_t branch : {ids.main_branch, ids.second_branch}) {
      // About six in a hundred stock rows start nearly empty, with 0 to 4 pieces; the others get
      // 60 to 259. The draw is made for each branch, so a unit can be low in one and full in the
      // other.
      const bool low = chance(0.06);
      const double qty = low ? pick(5) : 60 + pick(200);
      // The second branch sells 5% dearer. The sales below repeat this factor, and the buying
      // price of 80% matches their margin of 20%; change them together.
      const double sell = branch == ids.main_branch ? u.price : u.price * 1.05;
      db.run(
          "INSERT INTO branch_inventories (business_id, branch_id, product_id, product_variant_id, product_package_id, "
          "quantity, buying_price, selling_price, status, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'active', ?)",
          ids.business, branch, u.product, u.variant ? std::optional(u.variant) : std::nullopt,
          u.package ? std::optional(u.package) : std::nullopt, qty, sell * 0.8, sell, now);
    }
    units.push_back(u);
  };

  // One counter runs through the three kinds of product, so no number is used twice, whatever the
  // prefix. Variants take a number of their own; packages take none.
  int sku = 10001;
  for (const char *entry : demo::k_plain) {
    // An entry is a base name, a bar, then sizes with prices: "Rice|1kg:1500,5kg:7200" becomes the
    // products "Rice 1kg" at 1500 and "Rice 5kg" at 7200.
    const std::string text = entry;
    const auto bar = text.find('|');
    const std::string base = text.substr(0, bar);
    std::stringstream sizes(text.substr(bar + 1));
    std::string size;
    while (std::getline(sizes, size, ',')) {
      const auto colon = size.find(':');
      const std::string name = base + " " + size.substr(0, colon);
      db.run("INSERT INTO products (business_id, name, sku, type, description, updated_at) VALUES (?, ?, ?, "
             "'standard', ?, ?)",
             ids.business, name, "MNP" + std::to_string(sku++), "Provisions", now);
      add_stock({db.last_insert_id(), 0, 0, std::stod(size.substr(colon + 1))});
    }
  }
  for (const auto &v : demo::k_variable) {
    db.run("INSERT INTO products (business_id, name, sku, type, description, updated_at) VALUES (?, ?, ?, 'variable', "
           "?, ?)",
           ids.business, v.name, "MNV" + std::to_string(sku++), "General goods", now);
    // Kept in a variable because the inserts of variants and stock below each change the last
    // insert id.
    const std::int64_t product = db.last_insert_id();
    for (const char *value : v.values) {
      const json attributes = json::array({{{"Name", v.attribute}, {"value", value}}});
      db.run("INSERT INTO product_variants (product_id, name, sku, attributes, updated_at) VALUES (?, ?, ?, ?, ?)",
             product, value, "MNV" + std::to_string(sku++), attributes.dump(), now);
      add_stock({product, db.last_insert_id(), 0, v.price});
    }
  }
  for (const auto &p : demo::k_packaged) {
    db.run("INSERT INTO products (business_id, name, sku, type, description, updated_at) VALUES (?, ?, ?, 'packaged', "
           "?, ?)",
           ids.business, p.name, "MNK" + std::to_string(sku++), "Sold by package", now);
    const std::int64_t product = db.last_insert_id();
    // Packages are chained in list order: the first has no parent and quantity 1, and each later
    // one counts 10 to the one before it. With carton, pack, bag, a carton holds 10 packs and a
    // pack 10 bags.
    std::optional<std::int64_t> parent;
    for (const auto &[name, price] : p.packages) {
      db.run(
          "INSERT INTO product_packages (product_id, package_name, quantity_in_parent, parent_package_id, updated_at) "
          "VALUES (?, ?, ?, ?, ?)",
          product, name, parent ? 10.0 : 1.0, parent, now);
      // Set after the insert, which still needs the previous package as parent, and before
      // add_stock, whose own inserts would replace the last insert id.
      parent = db.last_insert_id();
      add_stock({product, 0, *parent, price});
    }
  }

  const accounts::User admin = *accounts::find_by_id(db, ids.admin);
  books::Context ctx{db, admin};
  std::vector<std::int64_t> customers;
  for (int i = 0; i < static_cast<int>(std::size(demo::k_customers)); ++i) {
    // Every fourth customer starts with an old debt of 5000 to 40000.
    const double debt = i % 4 == 0 ? 5000.0 * (1 + pick(8)) : 0.0;
    const json c = {{"name", demo::k_customers[i]},
                    {"phone", "080" + std::to_string(31000000 + i * 7919)},
                    {"email", i % 3 == 0 ? json("customer" + std::to_string(i) + "@example.ng") : json(nullptr)},
                    {"credit_limit", i % 2 == 0 ? 50000 : 0},
                    {"previous_credit_balance", debt}};
    customers.push_back(books::apply_customer(ctx, std::nullopt, c));
  }
  // Uses customers 1, 3, 5 up to 23, so the catalogue must list at least 24. The odd positions
  // keep these apart from the customers with old debts, who sit at multiples of four.
  for (int i = 0; i < 12; ++i) {
    books::apply_deposit(ctx, std::nullopt,
                         {{"customer_id", customers[static_cast<std::size_t>(i * 2 + 1)]},
                          {"amount", 5000 * (1 + pick(6))},
                          {"payment_method", i % 3 == 0 ? "transfer" : "cash"},
                          {"description", "Deposit for future purchases"},
                          {"branch_id", i % 4 == 0 ? ids.second_branch : ids.main_branch},
                          {"created_at", db::days_ago_iso(20 + pick(9) + 0.3)}});
  }

  // Repeated entries are weights: of ten draws on average three are cash, two pos, two transfer
  // and one each credit, deposit and multiple.
  const char *const methods[] = {"cash",     "cash",     "cash",   "pos",     "pos",
                                 "transfer", "transfer", "credit", "deposit", "multiple"};
  for (int s = 0; s < 320; ++s) {
    const bool main = s % 3 != 0;
    const std::int64_t branch = main ? ids.main_branch : ids.second_branch;
    std::string method = methods[pick(10)];
    const std::size_t customer_index = static_cast<std::size_t>(pick(static_cast<int>(customers.size())));
    json items = json::array();
    double total = 0;
    const int lines = 1 + pick(4);
    for (int l = 0; l < lines; ++l) {
      const Unit &u = units[static_cast<std::size_t>(pick(static_cast<int>(units.size())))];
      const double qty = 1 + pick(3), price = main ? u.price : u.price * 1.05;
      total += qty * price;
      items.push_back({{"product_id", u.product},
                       {"product_variant_id", u.variant ? json(u.variant) : json(nullptr)},
                       {"product_package_id", u.package ? json(u.package) : json(nullptr)},
                       {"quantity", qty},
                       {"unit_price", price},
                       {"margin", qty * price * 0.2},
                       {"discount", 0}});
    }
    // A fifth of the sales fall within the last hours before the seeding and
    // on its own UTC day, however soon after midnight it runs: the demo's
    // "today" is never empty. The rest spread over the past month.
    std::string at;
    if (s % 5 == 0) {
      // The offset is at most 99% of the window, so it stays after midnight: seeded at 02:00, the
      // earliest sale is at about 00:01.
      at = db::iso_at(seeded_at - std::chrono::duration_cast<std::chrono::milliseconds>(today_window * pick(100) / 100));
    } else {
      // The first 40 rounds fill the last 0.9 day; the later ones lie 1 to just under 30 days
      // back.
      at = db::days_ago_iso(s < 40 ? pick(100) / 100.0 * 0.9 : 1 + pick(2900) / 100.0);
    }
    json sale = {{"branch_id", branch},
                 {"user_id", main ? ids.cashier : ids.second_cashier},
                 {"payment_method", method},
                 {"status", "paid"},
                 {"credit_status", "paid"},
                 {"total_amount", total},
                 {"amount_due", 0},
                 {"total_margin", total * 0.2},
                 {"total_discount", 0},
                 {"created_at", at},
                 {"items", items}};
    json payments = json::array();
    if (method == "deposit") {
      // Only customers whose deposit covers the sale pay from it.
      const double held =
          db.scalar_real("SELECT deposit_balance FROM customers WHERE id = ?", customers[customer_index]);
      // The balance is read anew for each sale, so earlier sales paid from the deposit count. The
      // switch to cash must come before the payments and the customer are chosen below, as both
      // depend on `method`.
      if (held < total) method = "cash";
      sale["payment_method"] = method;
    }
    if (method == "credit") {
      // Half of the credit sales begin with a down payment in whole naira: of 10505, 3151 is paid
      // and 7354 stays due. Without one, no payment row is added.
      const double down = chance(0.5) ? std::floor(total * 0.3) : 0;
      sale["status"] = "credit";
      sale["credit_status"] = "partially_paid";
      sale["amount_due"] = total - down;
      if (down > 0) payments.push_back({{"payment_method", "cash"}, {"amount", down}, {"created_at", at}});
    } else if (method == "multiple") {
      // The second part is what remains, so the two add up to the total: 2501 splits into 1250 and
      // 1251.
      const double cash = std::floor(total / 2);
      payments.push_back({{"payment_method", "cash"}, {"amount", cash}, {"created_at", at}});
      payments.push_back({{"payment_method", "transfer"}, {"amount", total - cash}, {"created_at", at}});
    } else {
      payments.push_back({{"payment_method", method}, {"amount", total}, {"created_at", at}});
    }
    sale["payments"] = payments;
    // Credit and deposit sales need a customer to charge; of the others about 30% get one. The
    // last draw is made only when the first two tests fail.
    if (method == "credit" || method == "deposit" || chance(0.3)) sale["customer_id"] = customers[customer_index];
    books::apply_sale(ctx, std::nullopt, sale);
  }

  // Returns of single lines, refunded in cash or into the deposit.
  for (int r = 0; r < 14; ++r) {
    // The returned unit is drawn afresh and not linked to a sale. Refund, line and payment all use
    // the same price, so the return balances.
    const Unit &u = units[static_cast<std::size_t>(pick(static_cast<int>(units.size())))];
    const bool into_deposit = r % 5 == 0;
    json ret = {
        {"branch_id", r % 3 ? ids.main_branch : ids.second_branch},
        {"total_refund", u.price},
        {"created_at", db::days_ago_iso(1 + pick(2500) / 100.0)},
        {"note", "Damaged on delivery"},
        {"items", json::array({{{"product_id", u.product},
                                {"product_variant_id", u.variant ? json(u.variant) : json(nullptr)},
                                {"product_package_id", u.package ? json(u.package) : json(nullptr)},
                                {"quantity", 1},
                                {"unit_price", u.price},
                                {"refund_amount", u.price}}})},
        {"payments", json::array({{{"payment_method", into_deposit ? "deposit" : "cash"}, {"amount", u.price}}})}};
    // Rounds 0, 5 and 10 pay into a deposit and therefore must name its owner.
    if (into_deposit) ret["customer_id"] = customers[static_cast<std::size_t>(r)];
    books::apply_return(ctx, std::nullopt, ret);
  }
  for (int e = 0; e < 10; ++e) {
    const Unit &u = units[static_cast<std::size_t>(pick(static_cast<int>(units.size())))];
    books::apply_estimate(ctx, std::nullopt,
                          {{"branch_id", ids.main_branch},
                           {"total_amount", u.price * 10},
                           {"status", "open"},
                           {"customer_id", customers[static_cast<std::size_t>(e)]},
                           {"created_at", db::days_ago_iso(pick(1500) / 100.0)},
                           {"items", json::array({{{"product_id", u.product},
                                                   {"product_variant_id", u.variant ? json(u.variant) : json(nullptr)},
                                                   {"product_package_id", u.package ? json(u.package) : json(nullptr)},
                                                   {"quantity", 10},
                                                   {"unit_price", u.price}}})}});
  }

  // Repayments against the oldest open credit sales of some debtors.
  for (std::size_t c = 0; c < customers.size(); c += 3) {
    auto open = db.prepare("SELECT id, amount_due, branch_id FROM sales WHERE customer_id = ? AND amount_due > 0 "
                           "ORDER BY created_at");
    open.bind(1, customers[c]);
    json pivot = json::array();
    double left = 4000.0 * (1 + pick(3)), paid = 0;
    std::int64_t branch = ids.main_branch;
    // Spreads the money over the oldest debts first. With 8000 to spend on dues of 5000 and 6000,
    // the first is paid off and the second gets 3000, leaving 3000 due.
    while (open.step() && left > 0) {
      const double applied = std::min(left, open.real(1));
      left -= applied;
      paid += applied;
      // The repayment is booked at the branch of the last sale it touches.
      branch = open.int64(2);
      pivot.push_back({{"sale_id", open.int64(0)},
                       {"amount_applied", applied},
                       {"remaining_balance", open.real(1) - applied},
                       {"payment_status", open.real(1) - applied <= 0 ? "paid" : "partially_paid"}});
    }
    // The query is ended before the booking, so it is not still walking the sales when their dues
    // change.
    open.reset();
    if (pivot.empty()) continue;
    books::apply_credit_payment(ctx, std::nullopt,
                                {{"customer_id", customers[c]},
                                 {"branch_id", branch},
                                 {"total_payment", paid},
                                 {"payment_method", c % 2 ? "transfer" : "cash"},
                                 {"note", "Part payment"},
                                 {"created_at", db::days_ago_iso(pick(200) / 100.0)},
                                 {"sales_pivot", pivot}});
  }
  // Multiples of eight are also multiples of four, so each of these customers began with at least
  // 5000 of old debt and 2000 cannot overpay it.
  for (std::size_t c = 0; c < customers.size(); c += 8) {
    books::apply_previous_credit_payment(ctx, std::nullopt,
                                         {{"customer_id", customers[c]},
                                          {"amount", 2000},
                                          {"payment_method", "cash"},
                                          {"description", "Old debt from last year"},
                                          {"branch_id", ids.main_branch},
                                          {"created_at", db::days_ago_iso(3 + pick(10))}});
  }

  std::vector<std::int64_t> categories;
  for (const auto &cat : demo::k_expense_categories) {
    db.run("INSERT INTO expense_categories (business_id, name, description, updated_at) VALUES (?, ?, ?, ?)",
           ids.business, cat[0], cat[1], now);
    categories.push_back(db.last_insert_id());
  }
  // pick(6) requires at least six expense categories. The `date` is the first ten characters of
  // `created_at`, which keeps the two on the same day.
  for (int e = 0; e < 45; ++e) {
    const std::string at = db::days_ago_iso(pick(3000) / 100.0);
    books::apply_expense(ctx, std::nullopt,
                         {{"branch_id", e % 3 ? ids.main_branch : ids.second_branch},
                          {"expense_category_id", categories[static_cast<std::size_t>(pick(6))]},
                          {"amount", 500 * (1 + pick(20))},
                          {"payment_method", e % 4 ? "cash" : "transfer"},
                          {"note", "Daily running cost"},
                          {"date", at.substr(0, 10)},
                          {"created_at", at}});
  }
  tx.commit();
  return true;
}

} // namespace tillwise::cloud::seed
