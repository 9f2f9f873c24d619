// The generated shops: the large shop of the benchmarks carries every kind of
// record a till merges, in proportion to its sales, and is generated once; the
// demo shop's "today" always has sales.
#include "large_shop.hpp"

#include <map>
#include <set>

namespace tillwise::cloud::test {
namespace {

using LargeSeedTest = LargeShopTest;

std::size_t size_of(const json &list) { return list.is_array() ? list.size() : 0; }

// Every record family of both branches' downloads, with the links the till
// follows intact and the balances agreeing with the history.
TEST_F(LargeSeedTest, HasEveryRecordATillMergesInProportionToTheSales) {
  const std::string now = db::now_iso();
  const std::string oldest = db::days_ago_iso(91);
  std::map<std::int64_t, double> open_credit; // customer -> amount due over both branches
  json customers;
  for (const std::int64_t branch : {1, 2}) {
    SCOPED_TRACE("branch " + std::to_string(branch));
    const json data = request("GET", "/api/transactions/sync/download?active_branch_id=" + std::to_string(branch),
                              std::string(), 200)["data"];
    const json &tx = data["transactions"];
    const double sales = static_cast<double>(size_of(tx["sales"]));
    EXPECT_EQ(sales, static_cast<double>(k_large_sales / 2));
    customers = data["customers"];

    // Proportions per sale, with room for chance.
    const struct {
      const char *what;
      std::size_t count;
      double low, high;
    } shares[] = {{"returns", size_of(tx["returns"]), 0.01, 0.03},
                  {"estimates", size_of(tx["estimates"]), 0.005, 0.015},
                  {"credit_payments", size_of(tx["credit_payments"]), 0.02, 0.04},
                  {"customer_deposits", size_of(tx["customer_deposits"]), 0.015, 0.025},
                  {"previous_credit_payments", size_of(tx["previous_credit_payments"]), 0.001, 0.005},
                  {"expense records", size_of(data["expenses"]["records"]), 0.005, 0.015},
                  {"customers", size_of(customers), 0.035, 0.045}};
    for (const auto &share : shares) {
      EXPECT_GE(static_cast<double>(share.count), share.low * sales) << share.what;
      EXPECT_LE(static_cast<double>(share.count), share.high * sales) << share.what;
    }

    std::map<std::int64_t, const json *> by_id;
    std::map<std::string, int> methods;
    for (const auto &sale : tx["sales"]) {
      by_id[sale["id"].get<std::int64_t>()] = &sale;
      ++methods[sale["payment_method"].get<std::string>()];
      EXPECT_FALSE(sale["items"].empty());
      EXPECT_LE(sale["created_at"].get<std::string>(), now);
      EXPECT_GE(sale["created_at"].get<std::string>(), oldest);
      double paid = 0;
      for (const auto &p : sale["payments"]) paid += p["amount"].get<double>();
      if (sale["status"] == "credit") {
        EXPECT_TRUE(sale["customer_id"].is_number());
        open_credit[sale["customer_id"].get<std::int64_t>()] += sale["amount_due"].get<double>();
      } else {
        EXPECT_DOUBLE_EQ(paid, sale["total_amount"].get<double>());
      }
      if (sale["payment_method"] == "multiple") {
        EXPECT_EQ(sale["payments"].size(), 2u);
      }
    }
    for (const char *method : {"cash", "pos", "transfer", "credit", "deposit", "multiple"})
      EXPECT_GT(methods[method], 0) << method;

    // A repayment names sales of the same download, and the sale's amount due
    // is what the latest link left.
    for (const auto &repayment : tx["credit_payments"]) {
      ASSERT_FALSE(repayment["credit_payment_sales"].empty());
      EXPECT_EQ(repayment["branch_id"], branch);
      for (const auto &link : repayment["credit_payment_sales"]) {
        const auto sale = by_id.find(link["sale_id"].get<std::int64_t>());
        ASSERT_NE(sale, by_id.end()) << link.dump();
        EXPECT_EQ((*sale->second)["customer_id"], repayment["customer_id"]);
        EXPECT_DOUBLE_EQ((*sale->second)["amount_due"].get<double>(), link["remaining_balance"].get<double>());
        EXPECT_GE(repayment["created_at"].get<std::string>(), (*sale->second)["created_at"].get<std::string>());
        EXPECT_LE(repayment["created_at"].get<std::string>(), now);
      }
    }
    std::set<std::int64_t> categories;
    for (const auto &category : data["expenses"]["categories"]) categories.insert(category["id"].get<std::int64_t>());
    for (const auto &expense : data["expenses"]["records"])
      EXPECT_TRUE(categories.count(expense["expense_category_id"].get<std::int64_t>())) << expense.dump();
    for (const auto &ret : tx["returns"]) {
      EXPECT_EQ(ret["items"].size(), 1u);
      EXPECT_EQ(ret["payments"].size(), 1u);
    }
  }

  // A customer owes at least its open credit sales (the rest is debt from
  // before); some owe, some hold a deposit.
  int owing = 0, holding = 0;
  for (const auto &c : customers) {
    const double credit = c["credit_balance"].get<double>();
    EXPECT_GE(credit + 0.001, open_credit[c["id"].get<std::int64_t>()]) << c.dump();
    owing += credit > 0;
    holding += c["deposit_balance"].get<double>() > 0;
  }
  EXPECT_GT(owing, 0);
  EXPECT_GT(holding, 0);
}

TEST_F(LargeSeedTest, GeneratingAgainLeavesTheShopAsItIs) {
  const char *const tables[] = {"products", "customers", "sales", "sale_returns", "credit_payments",
                                "customer_deposits", "estimates", "expense_records"};
  std::map<std::string, std::int64_t> before;
  for (const char *table : tables) before[table] = count(table);
  EXPECT_FALSE(seed::seed_large_shop(m_app->db(), k_password, k_large_units, k_large_sales));
  EXPECT_FALSE(seed::seed_large_shop(m_app->db(), k_password, 10, 10)); // other sizes too
  for (const char *table : tables) EXPECT_EQ(count(table), before[table]) << table;
}

using DemoSeedTest = OnDemoShop<>;

// A fifth of the demo's sales lie within the last hours and on today's UTC
// date; none lies in the future.
TEST_F(DemoSeedTest, TodayHasSalesAndNoneLieAhead) {
  const std::string now = db::now_iso();
  auto lock = m_app->db().lock();
  auto &books = m_app->db();
  EXPECT_GE(books.scalar_int("SELECT COUNT(*) FROM sales WHERE substr(created_at, 1, 10) = ?", now.substr(0, 10)),
            std::optional<std::int64_t>(320 / 5));
  EXPECT_GE(books.scalar_int("SELECT COUNT(*) FROM sales WHERE created_at >= ?", db::days_ago_iso(4.0 / 24.0)),
            std::optional<std::int64_t>(320 / 5));
  EXPECT_EQ(books.scalar_int("SELECT COUNT(*) FROM sales WHERE created_at > ?", now), std::optional<std::int64_t>(0));
}

// The recent sales' window never reaches back past the UTC midnight before
// the seeding: seeded five minutes after midnight, they lie within those five
// minutes.
TEST(RecentSalesWindow, StaysWithinTheSeedingsUtcDay) {
  using namespace std::chrono;
  const sys_days day = sys_days(year(2025) / 3 / 14);
  const struct {
    system_clock::duration into_day, window;
  } cases[] = {{minutes(5), minutes(5)},
               {seconds(0), seconds(0)},
               {hours(3) + minutes(59), hours(3) + minutes(59)},
               {hours(4), hours(4)},
               {hours(13), hours(4)},
               {hours(23) + minutes(59), hours(4)}};
  for (const auto &c : cases)
    EXPECT_EQ(seed::recent_sales_window(system_clock::time_point(day) + c.into_day), c.window)
        << duration_cast<minutes>(c.into_day).count() << " minutes into the day";
}

} // namespace
} // namespace tillwise::cloud::test
