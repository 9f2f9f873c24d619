// A test fixture that runs the real server in-process on a free loopback port
// with a fresh database, and a small shop: business 1 with branches 1 and 2,
// an administrator and a cashier, a plain, a variable and a packaged product
// stocked in both branches, and two customers.
#pragma once

#include "app.hpp"
#include "storage/accounts.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace tillwise::cloud::test {

using nlohmann::json;

// The three users that make_shop() inserts share this password, and OnDemoShop hands the same one
// to the seeder, so login() works alike in either shop.
inline constexpr const char *k_password = "till-test-pass";

class CloudTest : public ::testing::Test {
protected:
  // Fixture ids.
  static constexpr std::int64_t branch1 = 1, branch2 = 2, admin_id = 1, cashier_id = 2;
  // These ids must match the rows in make_shop(). They belong to separate tables, so equal numbers
  // do not clash: red and blue are variants of cloth, carton and bottle are packages of oil.
  static constexpr std::int64_t rice = 1, cloth = 2, red = 1, blue = 2, oil = 3, carton = 1, bottle = 2;
  static constexpr std::int64_t chioma = 1, emeka = 2;

  // An override should start from its base's result and change single fields, as OnDemoShop does.
  // Port 0 lets the system pick a free port, which start() then reports. Setting db_path here has
  // no effect, because SetUp() overwrites it.
  virtual Options options() {
    Options o;
    o.port = 0;
    o.test_hooks = true;
    return o;
  }
  // Returning false skips both make_shop() and the sign-in, so m_token stays empty and requests
  // carry no Authorization header until a test passes a token of its own.
  virtual bool with_shop() { return true; }
  // Runs before the server opens the database file (a test may put one there).
  virtual void prepare_db(const std::string & /*path*/) {}

  // The order matters: stale files go first, prepare_db() may then place a file, and the App is
  // built on it. The shop is inserted before start(), so no request can meet a half-filled
  // database, and the sign-in comes last because it needs the running server.
  void SetUp() override {
    static std::atomic<int> serial{0};
    // The process id keeps test programs running at the same time apart, and the counter does so
    // for the tests within one. Process 4242 uses tillwise-cloud-test-4242-0.db for its first test
    // and -1.db for the next.
    m_db_path = (std::filesystem::temp_directory_path() /
                 ("tillwise-cloud-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".db"))
                    .string();
    remove_db();
    prepare_db(m_db_path);
    Options o = options();
    o.db_path = m_db_path;
    m_app = std::make_unique<App>(o);
    if (with_shop()) make_shop();
    m_port = m_app->start();
    // A fatal failure here ends SetUp() before the client exists. GoogleTest then skips the test
    // body but still runs TearDown(), where resetting a null pointer does nothing.
    ASSERT_GT(m_port, 0);
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
    // A request that gets no answer fails after 30 seconds instead of holding up the whole run.
    m_client->set_read_timeout(30, 0);
    if (with_shop()) m_token = login("admin@shop.test", k_password);
  }

  // The client goes before the server it talks to, and the files are deleted only once the App
  // that uses them is gone.
  void TearDown() override {
    m_client.reset();
    m_app.reset();
    remove_db();
  }

  void remove_db() {
    // SQLite keeps its write-ahead log and shared-memory index beside the database under these
    // suffixes. A log left behind could be taken for part of a new database of the same name. The
    // result of remove() is ignored, since a missing file is the normal case.
    for (const char *suffix : {"", "-wal", "-shm"}) std::remove((m_db_path + suffix).c_str());
  }

  // The hash is computed on the first call and kept for the life of the process, so hashing is
  // paid for once and not for each user of each test.
  static const std::string &password_hash() {
    static const std::string hash = accounts::hash_password(k_password);
    return hash;
  }

  // Business 2, with branch 3, user 3, product 4 and customer 3, exists so that tests can ask for
  // rows the signed-in administrator of business 1 must not reach. Many tests assert exact counts
  // and sums of these rows, so a change here shifts their expected values.
  void make_shop() {
    auto &db = m_app->db();
    auto lock = db.lock();
    db.exec("INSERT INTO businesses (id, name) VALUES (1, 'Test Provisions');"
            "INSERT INTO branches (id, business_id, name) VALUES (1, 1, 'Main'), (2, 1, 'Kiosk');"
            "INSERT INTO businesses (id, name) VALUES (2, 'Other Shop');"
            "INSERT INTO branches (id, business_id, name) VALUES (3, 2, 'Elsewhere');");
    const char *user_sql =
        "INSERT INTO users (id, business_id, branch_id, name, email, phone, username, usertype, "
        "role, password_hash, referral_code, cashier_settings) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    db.run(user_sql, 1, 1, 1, "Ada Admin", "admin@shop.test", "08010000001", "ada", "admin", "admin", password_hash(),
           "REF-ADA", "{}");
    db.run(user_sql, 2, 1, 1, "Cas Cashier", "cashier@shop.test", "08010000002", "cas", "cashier", "cashier",
           password_hash(), "REF-CAS", R"({"can_access_inventory": true, "show_gross_profit": false})");
    db.run(user_sql, 3, 2, 3, "Other Owner", "other@shop.test", "08010000003", "other", "admin", "admin",
           password_hash(), "REF-OTH", "{}");
    // Branch 1 has five stock rows: rice, two cloth variants and two oil packages. Branch 2 has
    // rice only. Cloth and oil have no row without a variant or package. Chioma starts with a
    // deposit of 10,000 and no debt, Emeka with a debt of 5,000 and no deposit.
    db.exec(
        "INSERT INTO products (id, business_id, name, sku, type) VALUES (1, 1, 'Rice 5kg', 'RICE5', 'standard'),"
        " (2, 1, 'Ankara', 'ANK', 'variable'), (3, 1, 'Oil', 'OIL', 'packaged'), (4, 2, 'Foreign', 'F', 'standard');"
        "INSERT INTO product_variants (id, product_id, name, attributes) VALUES (1, 2, 'Red', '[{\"value\":\"Red\"}]'),"
        " (2, 2, 'Blue', '[{\"value\":\"Blue\"}]');"
        "INSERT INTO product_packages (id, product_id, package_name, quantity_in_parent) VALUES (1, 3, 'Carton', 1),"
        " (2, 3, 'Bottle', 12);"
        "INSERT INTO branch_inventories (business_id, branch_id, product_id, product_variant_id, product_package_id,"
        " quantity, buying_price, selling_price, status) VALUES"
        " (1, 1, 1, NULL, NULL, 50, 8000, 10000, 'active'), (1, 2, 1, NULL, NULL, 20, 8000, 10500, 'active'),"
        " (1, 1, 2, 1, NULL, 10, 4000, 5000, 'active'), (1, 1, 2, 2, NULL, 10, 4000, 5000, 'active'),"
        " (1, 1, 3, NULL, 1, 8, 20000, 24000, 'active'), (1, 1, 3, NULL, 2, 40, 1800, 2200, 'active');"
        "INSERT INTO customers (id, business_id, name, phone, deposit_balance, credit_limit, credit_balance) VALUES"
        " (1, 1, 'Chioma Eze', '0803', 10000, 50000, 0), (2, 1, 'Emeka Obi', '0805', 0, 0, 5000),"
        " (3, 2, 'Not Ours', '0809', 0, 0, 0);"
        "INSERT INTO expense_categories (id, business_id, name) VALUES (1, 1, 'Transport');");
  }

  // The empty token passed to request() keeps an Authorization header off the sign-in, even when
  // m_token is already set.
  std::string login(const std::string &identifier, const std::string &password) {
    const json answer =
        request("POST", "/api/login", json{{"identifier", identifier}, {"password", password}}.dump(), 200, "");
    return answer["data"]["tokens"]["accessToken"].get<std::string>();
  }

  // Sends one request and checks its status; answers the parsed body (or a
  // JSON text of the raw body under "raw" when it is not JSON).
  json request(const std::string &method, const std::string &path, const std::string &body, int expected_status,
               std::optional<std::string> token = std::nullopt) {
    httplib::Headers headers = {{"Accept", "application/json"}};
    // No token given means the administrator's m_token, while an empty string means a request
    // without any Authorization header.
    const std::string bearer = token.value_or(m_token);
    if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
    // The body is used for POST and PUT only, and a method not named here is sent as a GET.
    auto send = [&]() -> httplib::Result {
      if (method == "POST") return m_client->Post(path.c_str(), headers, body, "application/json");
      if (method == "PUT") return m_client->Put(path.c_str(), headers, body, "application/json");
      if (method == "DELETE") return m_client->Delete(path.c_str(), headers);
      if (method == "OPTIONS") return m_client->Options(path.c_str(), headers);
      return m_client->Get(path.c_str(), headers);
    };
    const httplib::Result res = send();
    // The failure is recorded without stopping the test, and the caller receives a JSON object in
    // place of the answer.
    if (!res) {
      ADD_FAILURE() << method << " " << path << ": no answer (" << httplib::to_string(res.error()) << ")";
      return json{{"no_answer", true}};
    }
    EXPECT_EQ(res->status, expected_status) << method << " " << path << " answered " << res->body.substr(0, 500);
    // With exceptions turned off, text that is not JSON yields a discarded value, which the next
    // line wraps.
    json parsed = json::parse(res->body, nullptr, false);
    if (parsed.is_discarded()) return json{{"raw", res->body}};
    return parsed;
  }
  // This overload always signs in with m_token. Calls without a body pass std::string() to select
  // the text overload, since a JSON null would be sent as the text "null".
  json request(const std::string &method, const std::string &path, const json &body, int expected_status) {
    return request(method, path, body.dump(), expected_status);
  }

  json upload(const json &entries, int expected_status = 200) {
    return request("POST", "/api/transactions/sync/upload", json{{"transactions", entries}}.dump(), expected_status);
  }

  // Direct reads of the server's books.
  double stock(std::int64_t branch, std::int64_t product, std::optional<std::int64_t> variant = std::nullopt,
               std::optional<std::int64_t> package = std::nullopt) {
    auto lock = m_app->db().lock();
    // IS treats two NULLs as equal, which = does not, so leaving out variant and package matches
    // just the rows that have neither. Oil must therefore be asked for by package.
    return m_app->db().scalar_real(
        "SELECT SUM(quantity) FROM branch_inventories WHERE branch_id = ? AND product_id = ? "
        "AND product_variant_id IS ? AND product_package_id IS ?",
        branch, product, variant, package);
  }
  double credit(std::int64_t customer) {
    auto lock = m_app->db().lock();
    return m_app->db().scalar_real("SELECT credit_balance FROM customers WHERE id = ?", customer);
  }
  double deposit(std::int64_t customer) {
    auto lock = m_app->db().lock();
    return m_app->db().scalar_real("SELECT deposit_balance FROM customers WHERE id = ?", customer);
  }
  std::int64_t count(const std::string &table) {
    auto lock = m_app->db().lock();
    return m_app->db().scalar_int("SELECT COUNT(*) FROM " + table).value_or(0);
  }

  std::unique_ptr<App> m_app;
  std::unique_ptr<httplib::Client> m_client;
  std::string m_db_path;
  std::string m_token;
  int m_port = -1;
};

// `Base` on the seeded demo shop (its users sign in with k_password) instead
// of the fixture's own small shop.
template <class Base = CloudTest> class OnDemoShop : public Base {
protected:
  // Building on Base::options() keeps whatever the wrapped fixture has set, so this can be laid
  // over any CloudTest subclass.
  Options options() override {
    Options o = Base::options();
    o.seed = true;
    o.demo_password = k_password;
    return o;
  }
  bool with_shop() override { return false; }
};

// One sale entry as a till queues it.
inline json line(std::int64_t product, double quantity, double price,
                 std::optional<std::int64_t> variant = std::nullopt,
                 std::optional<std::int64_t> package = std::nullopt) {
  // The counter is shared by the whole process, so each line gets a new local_uuid: "line-1", then
  // "line-2". Tests must not rely on a particular number.
  static int n = 0;
  return json{{"local_uuid", "line-" + std::to_string(++n)},
              {"product_id", product},
              {"product_variant_id", variant ? json(*variant) : json(nullptr)},
              {"product_package_id", package ? json(*package) : json(nullptr)},
              {"quantity", quantity},
              {"unit_price", price},
              {"margin", 0},
              {"discount", 0}};
}

// The timestamp is fixed, whatever the time of the sale that the payment belongs to.
inline json payment(const std::string &uuid, const std::string &method, double amount) {
  return json{{"local_uuid", uuid},
              {"payment_method", method},
              {"amount", amount},
              {"created_at", "2026-01-05T10:00:00.000Z"},
              {"sync_status", 0}};
}

// The total is taken as given and never worked out from the items, so a test may let them differ.
// The seller is always user 2, the cashier, unless the test edits the entry afterwards.
inline json sale_entry(const std::string &uuid, const std::string &method, double total, json items, json payments,
                       std::optional<std::int64_t> customer = std::nullopt, double amount_due = 0,
                       std::int64_t branch = 1, const std::string &created_at = "") {
  // Only the method "credit" gives an open sale; the caller must then supply a matching
  // amount_due, such as 15,000 for a total of 20,000 with 5,000 paid.
  const bool credit = method == "credit";
  json data = {{"local_uuid", uuid},
               {"remote_id", nullptr},
               {"business_id", 1},
               {"user_id", 2},
               {"branch_id", branch},
               {"customer_id", customer ? json(*customer) : json(nullptr)},
               {"status", credit ? "credit" : "paid"},
               {"credit_status", credit ? "partially_paid" : "paid"},
               {"total_amount", total},
               {"amount_due", amount_due},
               {"total_margin", 0},
               {"total_discount", 0},
               {"note", nullptr},
               {"payment_method", method},
               {"created_at", created_at.empty() ? json(nullptr) : json(created_at)},
               {"updated_at", nullptr},
               {"sync_status", 0},
               {"items", std::move(items)},
               {"payments", std::move(payments)}};
  // The uuid stands both on the envelope and inside the data, so a test that changes one has to
  // change the other.
  return json{{"type", "sale"}, {"local_uuid", uuid}, {"data", data}};
}

} // namespace tillwise::cloud::test
