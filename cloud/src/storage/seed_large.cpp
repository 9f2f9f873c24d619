// The large shop of the benchmarks (--seed-large UNITS,SALES): a catalogue of
// UNITS sellable units stocked in both branches and the history of a shop
// that made SALES sales of one to five lines over the last 90 days, the two
// branches taking turns. Beside the sales it has everything a till merges,
// in proportion to the sales:
//
//   customers         one per 50 sales (at least 20); every other one with a
//                     credit limit, one in five with a debt from before
//   sales             85% walk-in (cash, POS or transfer), 5% paid with a
//                     customer named, 5% on credit (half with a down payment),
//                     3% split between cash and transfer, 2% from the deposit
//   returns           one line of about 2% of the sales, a little later,
//                     refunded in cash or (one in five with a customer) into
//                     the deposit
//   repayments        about 60% of the credit sales, each some days after its
//                     sale, paying it in full or half, linked to it
//   deposits          one per 50 sales
//   previous-credit   half the customers with a debt from before pay part of it
//   estimates         one per 100 sales
//   expenses          six categories (those of the business when it has some)
//                     and one record per 100 sales
//
// Everything goes in one transaction with prepared statements. The history is
// written directly: it does not move stock (the stock levels are a fixture),
// but the customers' balances are worked out from it at the end. Every time
// is a whole number of minutes before one instant taken at the start, never in
// the future. A database that already holds the generated catalogue is left
// as it is, so a second start with --seed-large does not add the shop again.
#include "storage/seed.hpp"
#include "storage/seed_data.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace tillwise::cloud::seed {

namespace {

using Opt = std::optional<std::int64_t>;

constexpr std::int64_t k_history_minutes = 90 * 1440;

struct Unit {
  std::int64_t product, variant, package;
  double price;
};

struct OpenCredit {
  std::int64_t sale, branch, minutes_ago;
  double due;
};

struct CustomerBook {
  std::int64_t id = 0;
  double opening_debt = 0, old_debt_paid = 0, deposited = 0, spent_from_deposit = 0, refunded_to_deposit = 0;
  std::vector<OpenCredit> credit;
};

class LargeShop {
public:
  LargeShop(db::Db &db, const ShopIds &ids) : m_db(db), m_ids(ids) {}

  void catalogue(std::int64_t units);
  void customers(std::int64_t count);
  void sales(std::int64_t count);
  void repayments();
  void deposits_and_old_debts(std::int64_t deposits);
  void estimates(std::int64_t count);
  void expenses(std::int64_t count);
  void balances();

private:
  std::int64_t pick(std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(m_rng); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_rng) < p; }
  std::string at(std::int64_t minutes_ago) const { return db::iso_at(m_anchor - std::chrono::minutes(minutes_ago)); }
  std::int64_t branch(std::int64_t n) const { return n % 2 ? m_ids.main_branch : m_ids.second_branch; }
  const Unit &any_unit() { return m_units[static_cast<std::size_t>(pick(static_cast<std::int64_t>(m_units.size())))]; }
  CustomerBook &any_customer() {
    return m_customers[static_cast<std::size_t>(pick(static_cast<std::int64_t>(m_customers.size())))];
  }
  static Opt opt(std::int64_t id) { return id ? Opt(id) : std::nullopt; }
  void sale_return(std::int64_t branch_id, CustomerBook *customer, const Unit &unit, std::int64_t minutes_ago);

  db::Db &m_db;
  ShopIds m_ids;
  std::mt19937_64 m_rng{99};
  const std::chrono::system_clock::time_point m_anchor = std::chrono::system_clock::now();
  const std::string m_now = db::iso_at(m_anchor);
  std::vector<Unit> m_units;
  std::vector<CustomerBook> m_customers;
};

void LargeShop::catalogue(std::int64_t units) {
  std::int64_t serial = 0;
  while (static_cast<std::int64_t>(m_units.size()) < units) {
    ++serial;
    const int kind = static_cast<int>(serial % 10); // 0: variable (4 units), 1: packaged (2 units), else plain
    const double price = 100.0 * static_cast<double>(1 + pick(200));
    m_db.run("INSERT INTO products (business_id, name, sku, type, description, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
             m_ids.business, "Bulk Item " + std::to_string(serial), "BLK" + std::to_string(serial),
             kind == 0   ? "variable"
             : kind == 1 ? "packaged"
                         : "standard",
             "Benchmark catalogue", m_now);
    const std::int64_t product = m_db.last_insert_id();
    if (kind == 0) {
      for (const char *colour : {"Red", "Blue", "Green", "Black"}) {
        m_db.run("INSERT INTO product_variants (product_id, name, sku, attributes, updated_at) VALUES (?, ?, ?, ?, ?)",
                 product, colour, "BLK" + std::to_string(serial) + colour,
                 std::string(R"([{"Name":"Colour","value":")") + colour + "\"}]", m_now);
        m_units.push_back({product, m_db.last_insert_id(), 0, price});
      }
    } else if (kind == 1) {
      m_db.run("INSERT INTO product_packages (product_id, package_name, quantity_in_parent, updated_at) "
               "VALUES (?, ?, 1, ?)",
               product, "Carton", m_now);
      const std::int64_t carton = m_db.last_insert_id();
      m_units.push_back({product, 0, carton, price * 12});
      m_db.run("INSERT INTO product_packages (product_id, package_name, quantity_in_parent, parent_package_id, "
               "updated_at) VALUES (?, ?, 12, ?, ?)",
               product, "Pack", carton, m_now);
      m_units.push_back({product, 0, m_db.last_insert_id(), price});
    } else {
      m_units.push_back({product, 0, 0, price});
    }
  }
  for (const auto &u : m_units) {
    for (const std::int64_t branch_id : {m_ids.main_branch, m_ids.second_branch}) {
      m_db.run("INSERT INTO branch_inventories (business_id, branch_id, product_id, product_variant_id, "
               "product_package_id, quantity, buying_price, selling_price, status, updated_at) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'active', ?)",
               m_ids.business, branch_id, u.product, opt(u.variant), opt(u.package), static_cast<double>(pick(500)),
               u.price * 0.8, u.price, m_now);
    }
  }
}

void LargeShop::customers(std::int64_t count) {
  for (std::int64_t c = 0; c < count; ++c) {
    const std::string n = std::to_string(c + 1);
    m_db.run("INSERT INTO customers (business_id, name, phone, email, address, credit_limit, created_at, updated_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             m_ids.business, "Bulk Customer " + n, "0810" + std::to_string(1000000 + c),
             c % 3 == 0 ? std::optional<std::string>("bulk" + n + "@example.ng") : std::nullopt,
             c % 4 == 0 ? std::optional<std::string>("Stall " + n + ", Ojuwoye Market") : std::nullopt,
             c % 2 == 0 ? 50000.0 : 0.0, m_now, m_now);
    CustomerBook book;
    book.id = m_db.last_insert_id();
    if (c % 5 == 0) book.opening_debt = 1000.0 * static_cast<double>(5 + pick(30));
    m_customers.push_back(std::move(book));
  }
}

void LargeShop::sale_return(std::int64_t branch_id, CustomerBook *customer, const Unit &unit,
                            std::int64_t minutes_ago) {
  const bool into_deposit = customer && chance(0.2);
  const std::string when = at(minutes_ago);
  m_db.run("INSERT INTO sale_returns (business_id, branch_id, user_id, customer_id, total_refund, total_discount, "
           "total_margin, note, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, ?, 'Returned by the customer', ?, ?)",
           m_ids.business, branch_id, m_ids.cashier, customer ? Opt(customer->id) : std::nullopt, unit.price,
           unit.price * 0.2, when, when);
  const std::int64_t ret = m_db.last_insert_id();
  m_db.run("INSERT INTO sale_return_items (return_id, product_id, product_variant_id, product_package_id, quantity, "
           "unit_price, discount, margin, refund_amount) VALUES (?, ?, ?, ?, 1, ?, 0, ?, ?)",
           ret, unit.product, opt(unit.variant), opt(unit.package), unit.price, unit.price * 0.2, unit.price);
  m_db.run("INSERT INTO sale_return_payments (return_id, payment_method, amount, created_at) VALUES (?, ?, ?, ?)", ret,
           into_deposit ? "deposit" : "cash", unit.price, when);
  if (into_deposit) customer->refunded_to_deposit += unit.price;
}

void LargeShop::sales(std::int64_t count) {
  const char *const walk_in[] = {"cash", "pos", "transfer"};
  for (std::int64_t s = 0; s < count; ++s) {
    const std::int64_t branch_id = branch(s);
    const std::int64_t minutes_ago = pick(k_history_minutes);
    const std::string when = at(minutes_ago);
    const std::int64_t kind = pick(100); // 0-4 credit, 5-6 deposit, 7-9 split, 10-14 customer named, else walk-in
    CustomerBook *customer = kind < 15 ? &any_customer() : nullptr;
    const std::string method = kind < 5    ? "credit"
                               : kind < 7  ? "deposit"
                               : kind < 10 ? "multiple"
                               : kind < 15 ? "cash"
                                           : walk_in[pick(3)];
    m_db.run("INSERT INTO sales (business_id, user_id, branch_id, customer_id, status, credit_status, total_amount, "
             "amount_due, total_margin, total_discount, payment_method, created_at, updated_at) "
             "VALUES (?, ?, ?, ?, 'paid', 'paid', 0, 0, 0, 0, ?, ?, ?)",
             m_ids.business, m_ids.cashier, branch_id, customer ? Opt(customer->id) : std::nullopt, method, when,
             when);
    const std::int64_t sale = m_db.last_insert_id();
    double total = 0;
    const std::int64_t lines = 1 + pick(5);
    const Unit *first = nullptr;
    for (std::int64_t l = 0; l < lines; ++l) {
      const Unit &u = any_unit();
      if (!first) first = &u;
      const double qty = static_cast<double>(1 + pick(4));
      total += qty * u.price;
      m_db.run("INSERT INTO sale_items (sale_id, product_id, product_variant_id, product_package_id, quantity, "
               "unit_price, margin, discount) VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
               sale, u.product, opt(u.variant), opt(u.package), qty, u.price, qty * u.price * 0.2);
    }
    auto pay = [&](const char *pay_method, double amount) {
      m_db.run("INSERT INTO sale_payments (sale_id, payment_method, amount, created_at) VALUES (?, ?, ?, ?)", sale,
               pay_method, amount, when);
    };
    if (method == "credit") {
      const double down = chance(0.5) ? std::floor(total * 0.3) : 0.0;
      m_db.run("UPDATE sales SET status = 'credit', credit_status = ?, total_amount = ?, amount_due = ?, "
               "total_margin = ? WHERE id = ?",
               down > 0 ? "partially_paid" : "not_paid", total, total - down, total * 0.2, sale);
      if (down > 0) pay("cash", down);
      customer->credit.push_back({sale, branch_id, minutes_ago, total - down});
    } else {
      m_db.run("UPDATE sales SET total_amount = ?, total_margin = ? WHERE id = ?", total, total * 0.2, sale);
      if (method == "multiple") {
        pay("cash", std::floor(total / 2));
        pay("transfer", total - std::floor(total / 2));
      } else {
        pay(method.c_str(), total);
      }
      if (method == "deposit") customer->spent_from_deposit += total;
    }
    if (chance(0.02)) sale_return(branch_id, customer, *first, std::max<std::int64_t>(0, minutes_ago - pick(3 * 1440)));
  }
}

void LargeShop::repayments() {
  const char *const methods[] = {"cash", "transfer", "pos"};
  for (auto &customer : m_customers) {
    for (const auto &credit : customer.credit) {
      if (!chance(0.6)) continue;
      const double applied = chance(0.7) ? credit.due : std::floor(credit.due / 2);
      const double remaining = credit.due - applied;
      const std::string when = at(std::max<std::int64_t>(0, credit.minutes_ago - 1440 * (1 + pick(20))));
      m_db.run("INSERT INTO credit_payments (customer_id, user_id, branch_id, business_id, payment_method, "
               "total_payment, note, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               customer.id, m_ids.cashier, credit.branch, m_ids.business, methods[pick(3)], applied,
               remaining > 0 ? "Part payment" : "Paid in full", when, when);
      const char *status = remaining > 0 ? "partially_paid" : "paid";
      m_db.run("INSERT INTO credit_payment_sales (credit_payment_id, sale_id, amount_applied, remaining_balance, "
               "payment_status, created_at) VALUES (?, ?, ?, ?, ?, ?)",
               m_db.last_insert_id(), credit.sale, applied, remaining, status, when);
      m_db.run("UPDATE sales SET amount_due = ?, credit_status = ? WHERE id = ?", remaining, status, credit.sale);
    }
  }
}

void LargeShop::deposits_and_old_debts(std::int64_t deposits) {
  const char *const methods[] = {"cash", "transfer", "pos"};
  auto insert = [](const char *table) {
    return std::string("INSERT INTO ") + table +
           " (customer_id, staff_id, branch_id, business_id, amount, payment_method, description, created_at, "
           "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
  };
  const std::string deposit_sql = insert("customer_deposits");
  const std::string old_debt_sql = insert("customer_previous_credit_payments");
  for (std::int64_t d = 0; d < deposits; ++d) {
    CustomerBook &customer = any_customer();
    const double amount = 1000.0 * static_cast<double>(5 + pick(50));
    const std::string when = at(pick(k_history_minutes));
    m_db.run(deposit_sql, customer.id, m_ids.cashier, branch(d), m_ids.business, amount, methods[pick(3)],
             "Deposit for future purchases", when, when);
    customer.deposited += amount;
  }
  std::int64_t n = 0;
  for (auto &customer : m_customers) {
    if (customer.opening_debt <= 0 || !chance(0.5)) continue;
    const double amount = std::min(customer.opening_debt, 1000.0 * static_cast<double>(1 + pick(10)));
    const std::string when = at(pick(k_history_minutes));
    m_db.run(old_debt_sql, customer.id, m_ids.cashier, branch(n++), m_ids.business, amount, methods[pick(3)],
             "Old debt from last year", when, when);
    customer.old_debt_paid += amount;
  }
}

void LargeShop::estimates(std::int64_t count) {
  for (std::int64_t e = 0; e < count; ++e) {
    const std::string when = at(pick(k_history_minutes));
    const Opt customer = chance(0.5) ? Opt(any_customer().id) : std::nullopt;
    m_db.run("INSERT INTO estimates (business_id, user_id, branch_id, customer_id, total_amount, total_margin, note, "
             "status, created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0, 'Price for a bulk order', ?, ?, ?)",
             m_ids.business, m_ids.cashier, branch(e), customer, chance(0.25) ? "converted" : "open", when, when);
    const std::int64_t estimate = m_db.last_insert_id();
    double total = 0;
    for (std::int64_t l = 1 + pick(3); l > 0; --l) {
      const Unit &u = any_unit();
      const double qty = static_cast<double>(5 + pick(20));
      total += qty * u.price;
      m_db.run("INSERT INTO estimate_items (estimate_id, product_id, product_variant_id, product_package_id, "
               "quantity, unit_price, margin, discount) VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
               estimate, u.product, opt(u.variant), opt(u.package), qty, u.price, qty * u.price * 0.2);
    }
    m_db.run("UPDATE estimates SET total_amount = ?, total_margin = ? WHERE id = ?", total, total * 0.2, estimate);
  }
}

void LargeShop::expenses(std::int64_t count) {
  std::vector<std::int64_t> categories;
  {
    auto stmt = m_db.prepare("SELECT id FROM expense_categories WHERE business_id = ? ORDER BY id");
    stmt.bind(1, m_ids.business);
    while (stmt.step()) categories.push_back(stmt.int64(0));
  }
  if (categories.empty()) {
    for (const char *name : {"Transport", "Generator Fuel", "Shop Rent", "Staff Lunch", "Market Levy", "Repairs"}) {
      m_db.run("INSERT INTO expense_categories (business_id, name, updated_at) VALUES (?, ?, ?)", m_ids.business, name,
               m_now);
      categories.push_back(m_db.last_insert_id());
    }
  }
  for (std::int64_t e = 0; e < count; ++e) {
    const std::string when = at(pick(k_history_minutes));
    m_db.run("INSERT INTO expense_records (business_id, branch_id, expense_category_id, amount, payment_method, note, "
             "date, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'Daily running cost', ?, ?, ?)",
             m_ids.business, branch(e), categories[static_cast<std::size_t>(pick(static_cast<std::int64_t>(
                                                  categories.size())))],
             500.0 * static_cast<double>(1 + pick(40)), e % 4 ? "cash" : "transfer", when.substr(0, 10), when, when);
  }
}

// Debt: what is left of the debt from before plus the open credit sales.
// Deposit: what was deposited and refunded into it, less what was spent from
// it, never below 0.
void LargeShop::balances() {
  for (const auto &c : m_customers) {
    m_db.run("UPDATE customers SET credit_balance = (SELECT COALESCE(SUM(amount_due), 0) FROM sales "
             "WHERE customer_id = ?1 AND status = 'credit') + ?2, deposit_balance = ?3 WHERE id = ?1",
             c.id, c.opening_debt - c.old_debt_paid,
             std::max(0.0, c.deposited + c.refunded_to_deposit - c.spent_from_deposit));
  }
}

} // namespace

bool seed_large_shop(db::Db &db, const std::string &password, std::int64_t units, std::int64_t sales) {
  const ShopIds ids = ensure_accounts(db, password);
  auto lock = db.lock();
  if (db.scalar_int("SELECT id FROM products WHERE business_id = ? AND sku = 'BLK1'", ids.business)) return false;
  db::Transaction tx(db);
  LargeShop shop(db, ids);
  shop.catalogue(units);
  shop.customers(std::max<std::int64_t>(20, sales / 50));
  shop.sales(sales);
  shop.repayments();
  shop.deposits_and_old_debts(sales / 50);
  shop.estimates(sales / 100);
  shop.expenses(sales / 100);
  shop.balances();
  tx.commit();
  // The shop went into the write-ahead log; it is moved into the database
  // file now, not by whichever request or stop would meet it first.
  db.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  return true;
}

} // namespace tillwise::cloud::seed
