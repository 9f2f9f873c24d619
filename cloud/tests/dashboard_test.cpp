// The dashboard figures for a known day of trading at branch 1.
#include "cloud_fixture.hpp"

#include <ctime>

namespace tillwise::cloud::test {
namespace {

constexpr const char *k_day = "2026-01-05";
// The time of day puts entries into slot 10 of the hourly figures, and the tests read that slot.
constexpr const char *k_at = "2026-01-05T10:15:00.000Z";

class DashboardTest : public CloudTest {
protected:
  // The base must run first, since the upload needs a running server and the administrator's
  // token. One upload then books the whole history, and the expected figures in the tests are sums
  // over these entries, so changing an amount here means working them out again.
  void SetUp() override {
    CloudTest::SetUp();
    // sale_entry() leaves created_at null by default. This sets it on a copy, placing the entry on
    // the day under test.
    auto at = [](json e) {
      e["data"]["created_at"] = k_at;
      return e;
    };
    // Rice at 10,000 with 1,000 off, so the sale total is 9,000. The item's margin and discount
    // are set by hand because line() writes 0 for both.
    json s1 = at(sale_entry("d1", "cash", 9000, json::array({line(rice, 1, 10000)}),
                            json::array({payment("dp1", "cash", 9000)})));
    s1["data"]["total_discount"] = 1000;
    s1["data"]["items"][0]["margin"] = 2000;
    s1["data"]["items"][0]["discount"] = 1000;
    // The total of 5,000 differs from the line's 3 x 1,000, and the expected figures follow the
    // total. The three cartons matter for stock: 8 - 3 = 5, which counts as low.
    json s2 = at(sale_entry("d2", "pos", 5000, json::array({line(oil, 3, 1000, {}, carton)}),
                            json::array({payment("dp2", "pos", 5000)})));
    // The administrator made this sale, unlike the others, which gives the user filter something
    // to leave out.
    s2["data"]["user_id"] = 1;
    const json answer = upload(json::array(
        {s1, s2,
         at(sale_entry("d3", "credit", 20000, json::array({line(rice, 1, 20000)}),
                       json::array({payment("dp3", "transfer", 5000)}), emeka, 15000)),
         at(sale_entry("d4", "multiple", 5000, json::array({line(rice, 1, 5000)}),
                       json::array({payment("dp4a", "cash", 3000), payment("dp4b", "transfer", 2000)}))),
         at(sale_entry("d5", "deposit", 2500, json::array({line(rice, 1, 2500)}),
                       json::array({payment("dp5", "deposit", 2500)}), chioma)),
         sale_entry("d0", "cash", 100000, json::array({line(rice, 1, 100000)}),
                    json::array({payment("dp0", "cash", 100000)}), std::nullopt, 0, 1, "2026-01-04T18:00:00.000Z"),
         json{{"type", "return"},
              {"local_uuid", "dr1"},
              {"data",
               {{"branch_id", 1},
                {"total_refund", 1000},
                {"created_at", k_at},
                {"items", json::array({line(rice, 1, 1000)})},
                {"payments", json::array({payment("drp1", "cash", 1000)})}}}},
         json{{"type", "estimate"},
              {"local_uuid", "de1"},
              {"data",
               {{"branch_id", 1},
                {"total_amount", 7000},
                {"created_at", k_at},
                {"items", json::array({line(rice, 1, 7000)})}}}},
         json{{"type", "expense"},
              {"local_uuid", "dx1"},
              {"data",
               {{"branch_id", 1},
                {"expense_category_id", 1},
                {"amount", 700},
                {"payment_method", "cash"},
                {"date", k_day},
                {"created_at", k_at}}}},
         json{{"type", "credit_payment"},
              {"local_uuid", "dc1"},
              {"data",
               {{"customer_id", emeka},
                {"branch_id", 1},
                {"payment_method", "cash"},
                {"total_payment", 3000},
                {"created_at", k_at}}}},
         json{{"type", "credit_payment"},
              {"local_uuid", "dc2"},
              {"data",
               {{"customer_id", chioma},
                {"branch_id", 1},
                {"payment_method", "deposit_balance"},
                {"total_payment", 1000},
                {"created_at", k_at}}}},
         json{{"type", "customer_deposit"},
              {"local_uuid", "dd1"},
              {"data", {{"customer_id", chioma}, {"amount", 4000}, {"payment_method", "cash"}, {"created_at", k_at}}}},
         json{{"type", "previous_credit_payment"},
              {"local_uuid", "dpc1"},
              {"data",
               {{"customer_id", emeka}, {"amount", 600}, {"payment_method", "transfer"}, {"created_at", k_at}}}}}));
    // An entry that was refused would make the figures wrong in puzzling ways, so the test stops
    // here and prints the result concerned.
    for (const auto &r : answer["results"]) ASSERT_EQ(r["status"], "synced") << r.dump();
  }

  json dashboard(const std::string &query) {
    const json answer = request("GET", "/api/dashboard/admin?" + query, std::string(), 200);
    EXPECT_EQ(answer["success"], true);
    return answer["data"];
  }
};

TEST_F(DashboardTest, FiguresOfOneDay) {
  const json d = dashboard(std::string("date_type=single&start_date=") + k_day + "&end_date=" + k_day +
                           "&user_id=all&branch_id=1");
  EXPECT_EQ(d["kpi"]["gross_sales"], 42500.0); // 10,000 before the discount + 5,000 + 20,000 + 5,000 + 2,500
  // Net sales take off both the discount and the refund: 42,500 - 1,000 - 1,000 = 40,500.
  EXPECT_EQ(d["kpi"]["net_sales"], 40500.0);
  EXPECT_EQ(d["kpi"]["gross_profit"], 2000.0);
  // This is the amount due on the credit sale, 20,000 - 5,000. The repayments made the same day do
  // not lower it.
  EXPECT_EQ(d["kpi"]["total_credit"], 15000.0);
  // Cash is 9,000 + 3,000 from the split sale. The credit sale counts in full under credit, so its
  // 5,000 paid by transfer is not under transfer, which holds only the split sale's 2,000. The
  // deposit sale appears in none of the four.
  EXPECT_EQ(d["sales_breakdown"],
            (json{{"cash", 12000.0}, {"pos", 5000.0}, {"transfer", 2000.0}, {"credit", 20000.0}}));
  const json &cash = d["payment_balances"]["cash"];
  // 12,000 sales + 3,000 credit repayments + 4,000 deposits - 700 expenses - 1,000 returns =
  // 17,300.
  EXPECT_EQ(cash["balance"], 17300.0);
  EXPECT_EQ(cash["breakdown"]["sales"], 12000.0);
  EXPECT_EQ(cash["breakdown"]["credit_repayments"], 3000.0);
  EXPECT_EQ(cash["breakdown"]["deposits"], 4000.0);
  EXPECT_EQ(cash["breakdown"]["expenses"], 700.0);
  EXPECT_EQ(cash["breakdown"]["returns"], 1000.0);
  EXPECT_EQ(cash["breakdown"]["fund_transfers"], 0);
  // 2,000 from the split sale + 600 repaid on previous credit; the credit sale's 5,000 is not part
  // of it.
  EXPECT_EQ(d["payment_balances"]["transfer"]["balance"], 2600.0);
  EXPECT_EQ(d["payment_balances"]["transfer"]["breakdown"]["previous_credit_repayments"], 600.0);
  EXPECT_EQ(d["payment_balances"]["pos"]["balance"], 5000.0);
  // Credit payments include the one made from a deposit: 3,000 + 1,000.
  EXPECT_EQ(
      d["financial"],
      (json{{"credit_payments", 4000.0}, {"expenses", 700.0}, {"total_discounts", 1000.0}, {"total_returns", 1000.0}}));
  EXPECT_EQ(d["deposits"]["deposit_sales"], 2500.0);
  EXPECT_EQ(d["deposits"]["credit_payments_by_deposit"], 1000.0);
  EXPECT_EQ(d["deposits"]["today_deposit"], 4000.0);
  // Chioma's 10,000 - 2,500 spent - 1,000 repaid from it + 4,000 paid in = 10,500; Emeka has no
  // deposit.
  EXPECT_EQ(d["deposits"]["total_deposit_balance"], 10500.0);
  EXPECT_EQ(d["operations"]["walk_in_count"], 7.0);
  EXPECT_EQ(d["operations"]["estimates_amount"], 7000.0);
  EXPECT_EQ(d["operations"]["low_stock_count"], 1.0); // the oil carton fell to 5
  EXPECT_EQ(d["operations"]["restock_amount"], 0);
  ASSERT_EQ(d["hourly_sales"].size(), 24u);
  // The hourly figure sums sale totals after the discount, so it is 1,000 below gross sales: 9,000
  // + 5,000 + 20,000 + 5,000 + 2,500.
  EXPECT_EQ(d["hourly_sales"][10]["amount"], 41500.0);
  // The sale at 18:00 belongs to the day before and must not show up here.
  EXPECT_EQ(d["hourly_sales"][18]["amount"], 0.0);
}

TEST_F(DashboardTest, RangeStaffAndBranchFilters) {
  const json range = dashboard(std::string("date_type=range&start_date=2026-01-04&end_date=") + k_day);
  // The day before adds its single sale of 100,000 to the 42,500.
  EXPECT_EQ(range["kpi"]["gross_sales"], 142500.0);
  EXPECT_EQ(range["hourly_sales"][18]["amount"], 100000.0); // hours of the start day only
  const json cashier_only = dashboard(std::string("start_date=") + k_day + "&user_id=2");
  EXPECT_EQ(cashier_only["sales_breakdown"]["pos"], 0.0); // the pos sale was the administrator's
  // Both cash takings come from the cashier's sales, so this figure is the same as without the
  // filter.
  EXPECT_EQ(cashier_only["sales_breakdown"]["cash"], 12000.0);
  const json other_branch = dashboard(std::string("start_date=") + k_day + "&branch_id=2");
  EXPECT_EQ(other_branch["kpi"]["gross_sales"], 0.0);
  EXPECT_EQ(other_branch["active_branch"]["id"], 2);
  // Branch 3 and user 3 exist but belong to business 2; they are refused with 422 just like
  // malformed values.
  for (const char *bad : {"date_type=weekly", "start_date=05/01/2026", "branch_id=3", "user_id=3", "branch_id=x"})
    request("GET", std::string("/api/dashboard/admin?") + bad, std::string(), 422);
}

TEST_F(DashboardTest, ChartBranchesInsightsAndReferral) {
  // With no query the server falls back to its defaults, which must give branch 1 and a chart of
  // seven days ending today.
  const json d = dashboard("");
  ASSERT_EQ(d["chart"].size(), 7u);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The expected date is taken in UTC, so the result does not depend on the time zone of the
  // machine.
  gmtime_r(&now, &tm);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
  EXPECT_EQ(d["chart"][6]["date"], today);
  EXPECT_EQ(d["chart"][6]["day"].get<std::string>().size(), 3u);
  EXPECT_EQ(d["branches"].size(), 2u);
  EXPECT_EQ(d["active_branch"]["id"], 1);
  EXPECT_EQ(d["user"]["referral"]["referral_code"], "REF-ADA");
  bool low_stock = false, trend = false;
  for (const auto &i : d["insights"]) {
    // Insights are searched and not read by position, so their order is free. The quantity of 5 is
    // the oil carton's remaining stock.
    low_stock |= i["type"] == "stock_alert" && i["level"] == "high" && i["quantity"] == 5.0;
    trend |= i["type"] == "sales_trend";
  }
  EXPECT_TRUE(low_stock);
  EXPECT_TRUE(trend);
  const json &items = d["notifications"]["health"]["items"];
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0]["type"], "health_score");
  // The fixture's day lies months back: 100 - 2 (one low-stock unit) - 10 (five
  // units unsold for 30 days, capped) - 5 (one customer with old credit) - 10
  // (open credit above the last 30 days' takings of 0) = 73.
  EXPECT_EQ(items[0]["message"].get<std::string>().rfind("Shop health score is at 73%. ", 0), 0u)
      << items[0]["message"];
  // The score is also given as a number, which must agree with the percentage in the message.
  EXPECT_EQ(d["notifications"]["health"]["score"], 73);
  EXPECT_NE(items[0]["message"].get<std::string>().find("%. "), std::string::npos);
}

} // namespace
} // namespace tillwise::cloud::test
