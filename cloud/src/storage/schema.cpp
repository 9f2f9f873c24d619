// The server's schema, in one place.
//
// Accounts (businesses, branches, users with their state: active, disabled
// or removed; tokens, referrals), the catalogue with per-branch stock and
// prices, customers with their two balances, and the books: sales, returns, estimates, credit repayments with their links to
// sales, deposits, previous-credit payments and expenses. Every record that a
// till uploads keeps the till's `local_uuid`, unique per table, which makes an
// upload idempotent; records created here (seeding, the record endpoint) have
// none. Amounts are REAL naira, times ISO-8601 texts.
#include "storage/schema.hpp"

#include "storage/till_schema.hpp"

namespace tillwise::cloud::db {

// Brings the server's database to its current layout and names the tables whose rows are counted.
// The layout is one SQL script run by create_schema; a table that is already there passes through
// it untouched, so columns that came later are added in a second step that looks at what each
// table really has. The last step hands the same connection to create_till_schema. Both steps here
// can be repeated on a database that is already up to date and then change nothing. The list of
// counted tables is kept by hand beside the script: a table renamed or added in one must be
// followed up in the other.
const char *const k_counted_tables[] = {"businesses",
                                        "branches",
                                        "users",
                                        "products",
                                        "product_variants",
                                        "product_packages",
                                        "branch_inventories",
                                        "customers",
                                        "sales",
                                        "sale_items",
                                        "sale_payments",
                                        "sale_returns",
                                        "sale_return_items",
                                        "sale_return_payments",
                                        "estimates",
                                        "estimate_items",
                                        "credit_payments",
                                        "credit_payment_sales",
                                        "customer_deposits",
                                        "customer_previous_credit_payments",
                                        "expense_categories",
                                        "expense_records"};
// The division gives the number of entries: 22 pointers, so 176 / 8 = 22 where a pointer takes 8
// bytes. It has to be done here, because schema.hpp declares the array without a size and sizeof
// cannot be applied to it there. The extern declarations in that header also matter to the linker:
// a const at namespace scope is private to its source file unless it was first declared extern.
const int k_counted_table_count = static_cast<int>(sizeof(k_counted_tables) / sizeof(k_counted_tables[0]));

namespace {
// Runs on new and existing databases alike, so each statement needs its IF NOT EXISTS. Editing a
// column here reaches new files only; existing ones need an entry in add_missing_columns. SQLite
// lets a UNIQUE column hold many NULLs, so records without a local_uuid do not collide. The line
// tables (sale_items, sale_return_items, estimate_items, credit_payment_sales) keep local_uuid
// without UNIQUE. ISO-8601 texts of one format sort in time order, which lets the (branch_id,
// created_at) indexes serve date ranges. SQLite acts on REFERENCES and ON DELETE CASCADE only on
// connections where foreign_keys is on.
const char *const k_schema = R"SQL(
CREATE TABLE IF NOT EXISTS businesses (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL, address TEXT, phone TEXT, email TEXT, created_at TEXT);
CREATE TABLE IF NOT EXISTS branches (
  id INTEGER PRIMARY KEY, business_id INTEGER NOT NULL REFERENCES businesses(id), name TEXT NOT NULL,
  address TEXT, phone TEXT, created_at TEXT);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY, business_id INTEGER NOT NULL REFERENCES businesses(id),
  branch_id INTEGER REFERENCES branches(id), name TEXT NOT NULL, email TEXT UNIQUE, phone TEXT UNIQUE,
  username TEXT UNIQUE, usertype TEXT NOT NULL, role TEXT, password_hash TEXT NOT NULL, referral_code TEXT,
  cashier_settings TEXT NOT NULL DEFAULT '{}', created_at TEXT, status TEXT NOT NULL DEFAULT 'active',
  status_changed_at TEXT);
CREATE TABLE IF NOT EXISTS auth_tokens (
  id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id), token_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL, expires_at TEXT NOT NULL, revoked_at TEXT);
CREATE TABLE IF NOT EXISTS referrals (
  id INTEGER PRIMARY KEY, referrer_user_id INTEGER NOT NULL REFERENCES users(id), shop_name TEXT,
  status TEXT NOT NULL, created_at TEXT);

CREATE TABLE IF NOT EXISTS products (
  id INTEGER PRIMARY KEY, business_id INTEGER NOT NULL, name TEXT NOT NULL, sku TEXT, type TEXT NOT NULL,
  description TEXT, updated_at TEXT);
CREATE TABLE IF NOT EXISTS product_variants (
  id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL REFERENCES products(id), name TEXT, sku TEXT,
  attributes TEXT, updated_at TEXT);
CREATE TABLE IF NOT EXISTS product_packages (
  id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL REFERENCES products(id), package_name TEXT,
  quantity_in_parent REAL, parent_package_id INTEGER, updated_at TEXT);
CREATE TABLE IF NOT EXISTS branch_inventories (
  id INTEGER PRIMARY KEY, business_id INTEGER NOT NULL, branch_id INTEGER NOT NULL, product_id INTEGER NOT NULL,
  product_variant_id INTEGER, product_package_id INTEGER, quantity REAL NOT NULL DEFAULT 0,
  buying_price REAL NOT NULL DEFAULT 0, selling_price REAL NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'active',
  updated_at TEXT);
CREATE INDEX IF NOT EXISTS branch_inventories_unit ON branch_inventories(branch_id, product_id);
CREATE INDEX IF NOT EXISTS product_variants_product ON product_variants(product_id);
CREATE INDEX IF NOT EXISTS product_packages_product ON product_packages(product_id);
CREATE INDEX IF NOT EXISTS products_business ON products(business_id);

CREATE TABLE IF NOT EXISTS customers (
  id INTEGER PRIMARY KEY, business_id INTEGER NOT NULL, name TEXT NOT NULL, phone TEXT, email TEXT, address TEXT,
  deposit_balance REAL NOT NULL DEFAULT 0, credit_limit REAL NOT NULL DEFAULT 0, credit_balance REAL NOT NULL DEFAULT 0,
  local_uuid TEXT UNIQUE, created_at TEXT, updated_at TEXT, deleted_at TEXT);
CREATE INDEX IF NOT EXISTS customers_business ON customers(business_id);

CREATE TABLE IF NOT EXISTS sales (
  id INTEGER PRIMARY KEY, local_uuid TEXT UNIQUE, business_id INTEGER NOT NULL, user_id INTEGER,
  branch_id INTEGER NOT NULL, customer_id INTEGER, status TEXT NOT NULL, credit_status TEXT,
  total_amount REAL NOT NULL, amount_due REAL NOT NULL DEFAULT 0, total_margin REAL NOT NULL DEFAULT 0,
  total_discount REAL NOT NULL DEFAULT 0, note TEXT, payment_method TEXT NOT NULL, created_at TEXT NOT NULL,
  updated_at TEXT);
CREATE INDEX IF NOT EXISTS sales_branch_day ON sales(branch_id, created_at);
CREATE INDEX IF NOT EXISTS sales_customer ON sales(customer_id);
CREATE INDEX IF NOT EXISTS sales_branch_credit ON sales(branch_id, status, credit_status);
CREATE INDEX IF NOT EXISTS sales_branch_customer ON sales(branch_id, customer_id);
-- A branch's sales in id order: the download walks them without sorting.
CREATE INDEX IF NOT EXISTS sales_branch ON sales(branch_id);
CREATE TABLE IF NOT EXISTS sale_items (
  id INTEGER PRIMARY KEY, sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE, local_uuid TEXT,
  product_id INTEGER NOT NULL, product_variant_id INTEGER, product_package_id INTEGER, quantity REAL NOT NULL,
  unit_price REAL NOT NULL, margin REAL NOT NULL DEFAULT 0, discount REAL NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS sale_items_sale ON sale_items(sale_id);
CREATE INDEX IF NOT EXISTS sale_items_product ON sale_items(product_id);
CREATE TABLE IF NOT EXISTS sale_payments (
  id INTEGER PRIMARY KEY, sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE, local_uuid TEXT UNIQUE,
  payment_method TEXT NOT NULL, amount REAL NOT NULL, created_at TEXT);
CREATE INDEX IF NOT EXISTS sale_payments_sale ON sale_payments(sale_id);

CREATE TABLE IF NOT EXISTS sale_returns (
  id INTEGER PRIMARY KEY, local_uuid TEXT UNIQUE, business_id INTEGER NOT NULL, branch_id INTEGER NOT NULL,
  user_id INTEGER, customer_id INTEGER, total_refund REAL NOT NULL, total_discount REAL NOT NULL DEFAULT 0,
  total_margin REAL NOT NULL DEFAULT 0, note TEXT, created_at TEXT NOT NULL, updated_at TEXT);
CREATE INDEX IF NOT EXISTS sale_returns_branch_day ON sale_returns(branch_id, created_at);
CREATE TABLE IF NOT EXISTS sale_return_items (
  id INTEGER PRIMARY KEY, return_id INTEGER NOT NULL REFERENCES sale_returns(id) ON DELETE CASCADE, local_uuid TEXT,
  product_id INTEGER NOT NULL, product_variant_id INTEGER, product_package_id INTEGER, quantity REAL NOT NULL,
  unit_price REAL NOT NULL, discount REAL NOT NULL DEFAULT 0, margin REAL NOT NULL DEFAULT 0,
  refund_amount REAL NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS sale_return_items_return ON sale_return_items(return_id);
CREATE TABLE IF NOT EXISTS sale_return_payments (
  id INTEGER PRIMARY KEY, return_id INTEGER NOT NULL REFERENCES sale_returns(id) ON DELETE CASCADE,
  local_uuid TEXT UNIQUE, payment_method TEXT NOT NULL, amount REAL NOT NULL, created_at TEXT);
CREATE INDEX IF NOT EXISTS sale_return_payments_return ON sale_return_payments(return_id);

CREATE TABLE IF NOT EXISTS estimates (
  id INTEGER PRIMARY KEY, local_uuid TEXT UNIQUE, business_id INTEGER NOT NULL, user_id INTEGER,
  branch_id INTEGER NOT NULL, customer_id INTEGER, total_amount REAL NOT NULL, total_margin REAL NOT NULL DEFAULT 0,
  note TEXT, status TEXT NOT NULL DEFAULT 'open', created_at TEXT NOT NULL, updated_at TEXT);
CREATE INDEX IF NOT EXISTS estimates_branch_day ON estimates(branch_id, created_at);
CREATE TABLE IF NOT EXISTS estimate_items (
  id INTEGER PRIMARY KEY, estimate_id INTEGER NOT NULL REFERENCES estimates(id) ON DELETE CASCADE, local_uuid TEXT,
  product_id INTEGER NOT NULL, product_variant_id INTEGER, product_package_id INTEGER, quantity REAL NOT NULL,
  unit_price REAL NOT NULL, margin REAL NOT NULL DEFAULT 0, discount REAL NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS estimate_items_estimate ON estimate_items(estimate_id);

CREATE TABLE IF NOT EXISTS credit_payments (
  id INTEGER PRIMARY KEY, local_uuid TEXT UNIQUE, customer_id INTEGER NOT NULL, user_id INTEGER,
  branch_id INTEGER NOT NULL, business_id INTEGER NOT NULL, payment_method TEXT NOT NULL,
  total_payment REAL NOT NULL, note TEXT, created_at TEXT NOT NULL, updated_at TEXT);
CREATE INDEX IF NOT EXISTS credit_payments_branch_day ON credit_payments(branch_id, created_at);
CREATE TABLE IF NOT EXISTS credit_payment_sales (
  id INTEGER PRIMARY KEY, credit_payment_id INTEGER NOT NULL REFERENCES credit_payments(id) ON DELETE CASCADE,
  sale_id INTEGER REFERENCES sales(id), local_uuid TEXT, sale_local_uuid TEXT, amount_applied REAL NOT NULL,
  remaining_balance REAL NOT NULL, payment_status TEXT NOT NULL, created_at TEXT);
CREATE INDEX IF NOT EXISTS credit_payment_sales_payment ON credit_payment_sales(credit_payment_id);

CREATE TABLE IF NOT EXISTS customer_deposits (
  id INTEGER PRIMARY KEY, local_uuid TEXT UNIQUE, customer_id INTEGER NOT NULL, staff_id INTEGER,
  branch_id INTEGER NOT NULL, business_id INTEGER NOT NULL, amount REAL NOT NULL, payment_method TEXT NOT NULL,
  description TEXT, created_at TEXT NOT NULL, updated_at TEXT);
CREATE INDEX IF NOT EXISTS customer_deposits_branch_day ON customer_deposits(branch_id, created_at);
CREATE TABLE IF NOT EXISTS customer_previous_credit_payments (
  id INTEGER PRIMARY KEY, local_uuid TEXT UNIQUE, customer_id INTEGER NOT NULL, staff_id INTEGER,
  branch_id INTEGER NOT NULL, business_id INTEGER NOT NULL, amount REAL NOT NULL, payment_method TEXT NOT NULL,
  description TEXT, created_at TEXT NOT NULL, updated_at TEXT);
CREATE INDEX IF NOT EXISTS customer_pcp_branch_day ON customer_previous_credit_payments(branch_id, created_at);

CREATE TABLE IF NOT EXISTS expense_categories (
  id INTEGER PRIMARY KEY, business_id INTEGER NOT NULL, name TEXT NOT NULL, description TEXT, updated_at TEXT);
CREATE TABLE IF NOT EXISTS expense_records (
  id INTEGER PRIMARY KEY, local_uuid TEXT UNIQUE, business_id INTEGER NOT NULL, branch_id INTEGER NOT NULL,
  expense_category_id INTEGER NOT NULL REFERENCES expense_categories(id), amount REAL NOT NULL,
  payment_method TEXT NOT NULL DEFAULT 'cash', note TEXT, date TEXT NOT NULL, created_at TEXT, updated_at TEXT);
CREATE INDEX IF NOT EXISTS expense_records_branch_day ON expense_records(branch_id, date);
)SQL";
// Answers from the live table, not from the script above. A table that does not exist yields no
// rows and so also gives false, which is why the script has to run before anyone asks. The
// comparison with `name` is case-sensitive while SQLite's own column names are not: asking for
// "Status" would give false, and adding it would then fail as a duplicate.
bool has_column(Db &db, const std::string &table, const std::string &column) {
  auto stmt = db.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  stmt.bind_all(table, column);
  // One step is enough: column names are unique within a table, so there is either one row or
  // none.
  return stmt.step();
}

// Columns added after a database could already exist: a file made by an
// older server gets them here, every row keeping its data (users start
// active). CREATE TABLE IF NOT EXISTS leaves an existing table as it was.
void add_missing_columns(Db &db) {
  // One column to add. The three texts are pasted into an ALTER TABLE statement as they stand, so
  // they must be literals from this file and never come from input.
  struct Added {
    const char *table;
    const char *column;
    // Type and constraints, within what SQLite accepts in ADD COLUMN: a NOT NULL column needs a
    // default that is not NULL, and PRIMARY KEY or UNIQUE are refused. A column that needs more
    // than that cannot be added through this list.
    const char *definition;
  };
  // Each entry repeats the definition that k_schema gives the same column: a new file gets it from
  // CREATE TABLE, an older one from here, and the two must stay equal. ADD COLUMN appends at the
  // end of the table, so with `status` and `status_changed_at` last in the script and in this
  // order here, the column order agrees as well.
  static const Added k_added[] = {
      {"users", "status", "TEXT NOT NULL DEFAULT 'active'"},
      {"users", "status_changed_at", "TEXT"},
  };
  for (const auto &added : k_added) {
    // SQLite has no IF NOT EXISTS for ADD COLUMN, and adding a column twice is an error, so this
    // check is what makes a second start possible. Each column is tested by itself: if a run
    // stopped after `status`, the next one still adds `status_changed_at`.
    if (has_column(db, added.table, added.column)) continue;
    // Table and column names cannot be bound as parameters, hence the joined text. The first entry
    // becomes ALTER TABLE users ADD COLUMN status TEXT NOT NULL DEFAULT 'active'. Rows that
    // already exist then read as 'active', and NULL for `status_changed_at`.
    db.exec(std::string("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column + " " + added.definition);
  }
}
} // namespace

// No transaction is opened here, so unless the caller has one, a failure halfway leaves the
// earlier statements in place; the next call skips what is done and carries on from there.
void create_schema(Db &db) {
  db.exec(k_schema);
  // Must follow the script, since ALTER TABLE needs `users` to exist. On a new file both columns
  // are already there and nothing is altered.
  add_missing_columns(db);
  create_till_schema(db);
}

} // namespace tillwise::cloud::db
