// Insights and health rating of one branch (rules in insights.hpp).
#include "handlers/insights.hpp"

#include "handlers/money_text.hpp"

#include <algorithm>
#include <cmath>

namespace tillwise::cloud::insights {

using nlohmann::json;

namespace {

// Builds one insight with its four text members. The caller may add to the returned object: the
// stock alerts put a numeric quantity beside the message.
json insight(const std::string &message, const char *type, const char *level, const char *category) {
  return json{{"message", message}, {"type", type}, {"level", level}, {"category", category}};
}

// The variant and package joins are LEFT so that a unit with neither still yields a row; the
// queries turn the missing names into '' with COALESCE. The text starts and ends with a space
// because it is pasted between a column list and what follows.
const char *const k_unit_join = " FROM branch_inventories bi JOIN products p ON p.id = bi.product_id "
                                "LEFT JOIN product_variants v ON v.id = bi.product_variant_id "
                                "LEFT JOIN product_packages k ON k.id = bi.product_package_id ";

} // namespace

// Runs three list queries and four sums over one branch, and fills the report as it goes. The
// three counts gathered by the lists also drive the score, the advice and the notifications at the
// end, so a change to a query's filter moves all of them.
Report build(db::Db &db, std::int64_t branch_id) {
  Report report;
  int low_count = 0, dead_count = 0, risk_count = 0;

  {
    auto stmt = db.prepare(
        std::string("SELECT bi.quantity, p.name, COALESCE(v.name, ''), COALESCE(k.package_name, '')") + k_unit_join +
        "WHERE bi.branch_id = ? AND bi.status = 'active' AND bi.quantity <= 5 "
        "ORDER BY bi.quantity, bi.id");
    stmt.bind(1, branch_id);
    while (stmt.step()) {
      // Counting goes on after the list is full. With 8 low units, 5 are listed, but low_count
      // reaches 8 for the score and the messages.
      if (++low_count > 5) continue;
      const double q = stmt.real(0);
      json item = insight(unit_name(stmt.text(1), stmt.text(2), stmt.text(3)) + " is reaching low stock limits (" +
                              quantity_text(q) + " left).",
                          "stock_alert", "high", "inventory");
      item["quantity"] = q;
      report.insights.push_back(item);
    }
  }
  {
    // The units sold lately are collected once; a per-unit look-up into the
    // lines would be slow for a large catalogue.
    auto stmt =
        db.prepare(std::string("WITH sold AS MATERIALIZED (SELECT DISTINCT si.product_id, si.product_variant_id, "
                               "si.product_package_id FROM sales s JOIN sale_items si ON si.sale_id = s.id "
                               "WHERE s.branch_id = ?1 AND s.created_at >= ?2) "
                               "SELECT p.name, COALESCE(v.name, ''), COALESCE(k.package_name, '')") +
                   k_unit_join +
                   "LEFT JOIN sold ON sold.product_id = bi.product_id AND sold.product_variant_id IS "
                   "bi.product_variant_id AND sold.product_package_id IS bi.product_package_id "
                   "WHERE bi.branch_id = ?1 AND bi.status = 'active' AND bi.quantity > 0 "
                   "AND sold.product_id IS NULL ORDER BY bi.quantity DESC, bi.id");
    // The join to sold compares variant and package with IS, so null matches null. With = a plain
    // product would never match its own sale lines and would look unsold. Rows left without a
    // match are the dead stock.
    stmt.bind_all(branch_id, db::days_ago_iso(30));
    while (stmt.step()) {
      if (++dead_count > 3) continue;
      report.insights.push_back(insight("Dead stock detected: No sales recorded for '" +
                                            unit_name(stmt.text(0), stmt.text(1), stmt.text(2)) + "' in 30 days.",
                                        "dead_stock", "medium", "inventory"));
    }
  }
  {
    // The oldest open sale decides whether a customer appears and how many days are told, while
    // the sum takes in their newer open sales too. With 1,000 due for 40 days and 500 due for 2,
    // the message says ₦1,500.00 and 40 days.
    auto stmt =
        db.prepare("SELECT c.name, SUM(s.amount_due), CAST(julianday('now') - julianday(MIN(s.created_at)) AS INTEGER) "
                   "FROM sales s JOIN customers c ON c.id = s.customer_id WHERE s.branch_id = ? "
                   "AND s.status = 'credit' AND s.credit_status IN ('not_paid', 'partially_paid') "
                   "AND s.amount_due > 0 GROUP BY c.id HAVING MIN(s.created_at) <= ? "
                   "ORDER BY SUM(s.amount_due) DESC");
    stmt.bind_all(branch_id, db::days_ago_iso(30));
    while (stmt.step()) {
      if (++risk_count > 3) continue;
      report.insights.push_back(insight(stmt.text(0) + "'s outstanding credit of " + naira(stmt.real(1)) +
                                            " has been unpaid for " + std::to_string(stmt.int64(2)) + " days.",
                                        "credit_risk", "medium", "financial"));
    }
  }

  // SQLite's 'now' is UTC, so the day compared here and seven days back runs from midnight to
  // midnight UTC.
  const double today = db.scalar_real("SELECT COALESCE(SUM(total_amount), 0) FROM sales WHERE branch_id = ? "
                                      "AND date(created_at) = date('now')",
                                      branch_id);
  const double last_week = db.scalar_real("SELECT COALESCE(SUM(total_amount), 0) FROM sales WHERE branch_id = ? "
                                          "AND date(created_at) = date('now', '-7 days')",
                                          branch_id);
  bool sales_down = false;
  // Without takings a week ago there is nothing to divide by, so that case gets a plain message
  // and no cut.
  if (last_week > 0) {
    // Takings of 750 against 1,000 give -25, which counts as down and reads "Sales fell by 25%". A
    // fall of exactly 20% does not count.
    const double change = (today - last_week) / last_week * 100.0;
    sales_down = change < -20.0;
    const long pct = std::lround(std::fabs(change));
    report.insights.push_back(insight(std::string(change >= 0 ? "Sales grew by " : "Sales fell by ") +
                                          std::to_string(pct) + "% compared to this weekday last week.",
                                      "sales_trend", "info", "sales"));
  } else {
    report.insights.push_back(
        insight("Sales today: " + naira(today) + "; no sales on this weekday last week to compare with.", "sales_trend",
                "info", "sales"));
  }

  const double open_credit =
      db.scalar_real("SELECT COALESCE(SUM(amount_due), 0) FROM sales WHERE branch_id = ? AND status = 'credit' "
                     "AND credit_status IN ('not_paid', 'partially_paid')",
                     branch_id);
  const double month_takings =
      db.scalar_real("SELECT COALESCE(SUM(total_amount), 0) FROM sales WHERE branch_id = ? AND created_at >= ?",
                     branch_id, db::days_ago_iso(30));
  // Strictly more is needed: a new branch with no credit and no takings compares 0 with 0 and
  // loses nothing.
  const bool credit_heavy = open_credit > month_takings && open_credit > 0;

  // For example, 12 low units cut 20 (24 before the cap), 3 dead units cut 6 and 1 customer at
  // risk cuts 5, which leaves a score of 69.
  const int low_cut = std::min(20, 2 * low_count), dead_cut = std::min(10, 2 * dead_count),
            risk_cut = std::min(20, 5 * risk_count), trend_cut = sales_down ? 10 : 0,
            credit_cut = credit_heavy ? 10 : 0;
  report.score = std::clamp(100 - low_cut - dead_cut - risk_cut - trend_cut - credit_cut, 0, 100);

  std::string advice = "Sales are steady and stock is healthy.";
  int biggest = 0;
  // Keeps the advice of the largest cut. Only a strictly larger cut replaces it, so on a tie the
  // earlier call below wins: at 20 for low stock and 20 for credit risk, the restocking advice
  // stays. With no cut at all the default text stands.
  auto consider = [&](int cut, const std::string &text) {
    if (cut > biggest) {
      biggest = cut;
      advice = text;
    }
  };
  consider(low_cut, "Restock the " + std::to_string(low_count) + " low stock items to keep sales flowing.");
  consider(dead_cut, "Prune slow-moving inventory items to boost turnover.");
  consider(risk_cut, "Follow up on " + std::to_string(risk_count) + " overdue customer credit accounts.");
  consider(trend_cut, "Sales are down on last week; consider a promotion.");
  consider(credit_cut, "Open credit exceeds a month of takings; slow down credit sales.");

  json items = json::array();
  // The health item is there whatever the score; the two after it appear only when their count is
  // above 0.
  items.push_back({{"type", "health_score"},
                   {"message", "Shop health score is at " + std::to_string(report.score) + "%. " + advice}});
  if (low_count > 0)
    items.push_back({{"type", "low_stock"}, {"message", std::to_string(low_count) + " items are low on stock."}});
  if (risk_count > 0)
    items.push_back({{"type", "credit_risk"},
                     {"message", std::to_string(risk_count) + " customers have credit older than 30 days."}});
  report.notifications = {{"health", {{"score", report.score}, {"items", items}}}};
  return report;
}

} // namespace tillwise::cloud::insights
