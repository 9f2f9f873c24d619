// GET /dashboard/admin: the figure set of one branch for one day or a date
// range, computed from the server's books by the same rules as the till's own
// dashboard, plus the branch list, insights, health rating and referral figures.
//
// Query: date_type ("single" or "range"), start_date and end_date (YYYY-MM-DD,
// default today in UTC), user_id ("all" or a user id: only that user's sales,
// returns, estimates, repayments and deposits), branch_id (default the user's
// branch). Days are UTC calendar days of the stored time stamps.
// Differences from the till's offline figures: `today_deposit` is the deposits
// taken in the period (the till cannot know it and shows 0).
#include "handlers/handlers.hpp"
#include "handlers/insights.hpp"
#include "http_util.hpp"

#include <array>
#include <ctime>
#include <map>

namespace tillwise::cloud::handlers {

using nlohmann::json;

namespace {

bool is_day(const std::string &text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Runs aggregate queries with the parameters ?1 branch, ?2 start day, ?3 end
// day, ?4 user (NULL for all staff).
class Figures {
public:
  Figures(db::Db &db, std::int64_t branch, std::string start, std::string end, bool range,
          std::optional<std::int64_t> user)
      : m_db(db), m_branch(branch), m_start(std::move(start)), m_end(std::move(end)), m_range(range), m_user(user) {}

  // The period condition on a date column: the calendar days of the stored
  // texts, with a looser text range in front so that the branch/day index is used.
  [[nodiscard]] std::string period(const std::string &col) const {
    const std::string last = m_range ? "?3" : "?2";
    const std::string index_range = col + " >= date(?2, '-1 day') AND " + col + " < date(" + last + ", '+2 days')";
    return "(" + index_range + " AND " +
           (m_range ? "date(" + col + ") BETWEEN date(?2) AND date(?3)" : "date(" + col + ") = date(?2)") + ")";
  }
  [[nodiscard]] static std::string staff(const std::string &col) { return "(?4 IS NULL OR " + col + " = ?4)"; }

  double sum(const std::string &sql) {
    auto stmt = m_db.prepare(sql);
    bind(stmt);
    if (!stmt.step() || stmt.is_null(0)) return 0.0;
    return stmt.real(0);
  }

  void bind(db::Stmt &stmt) {
    const int n = stmt.param_count();
    if (n >= 1) stmt.bind(1, m_branch);
    if (n >= 2) stmt.bind(2, m_start);
    if (n >= 3) stmt.bind(3, m_end);
    if (n >= 4) stmt.bind(4, m_user);
  }

  // Paid sales taken by one method (sale_payments of sales with status "paid").
  double paid_sales(const std::string &method, bool any_status = false) {
    return sum("SELECT COALESCE(SUM(sp.amount), 0) FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id "
               "WHERE s.branch_id = ?1 AND " +
               std::string(any_status ? "" : "s.status = 'paid' AND ") + "sp.payment_method = '" + method + "' AND " +
               period("s.created_at") + " AND " + staff("s.user_id"));
  }

  json channel(const std::string &m) {
    const double sales = paid_sales(m);
    const double expenses = sum("SELECT COALESCE(SUM(amount), 0) FROM expense_records WHERE branch_id = ?1 AND "
                                "payment_method = '" +
                                m + "' AND " + period("date"));
    const double repayments = sum("SELECT COALESCE(SUM(total_payment), 0) FROM credit_payments WHERE branch_id = ?1 "
                                  "AND payment_method = '" +
                                  m + "' AND " + period("created_at") + " AND " + staff("user_id"));
    const double deposits = sum("SELECT COALESCE(SUM(amount), 0) FROM customer_deposits WHERE branch_id = ?1 AND "
                                "payment_method = '" +
                                m + "' AND " + period("created_at") + " AND " + staff("staff_id"));
    const double previous = sum("SELECT COALESCE(SUM(amount), 0) FROM customer_previous_credit_payments WHERE "
                                "branch_id = ?1 AND payment_method = '" +
                                m + "' AND " + period("created_at") + " AND " + staff("staff_id"));
    const double returns = sum("SELECT COALESCE(SUM(rp.amount), 0) FROM sale_return_payments rp JOIN sale_returns r "
                               "ON r.id = rp.return_id WHERE r.branch_id = ?1 AND rp.payment_method = '" +
                               m + "' AND " + period("r.created_at") + " AND " + staff("r.user_id"));
    return json{{"balance", sales + repayments + deposits + previous - (expenses + returns)},
                {"breakdown",
                 {{"sales", sales},
                  {"credit_repayments", repayments},
                  {"previous_credit_repayments", previous},
                  {"deposits", deposits},
                  {"expenses", expenses},
                  {"returns", returns},
                  {"fund_transfers", 0}}}};
  }

  db::Db &db() { return m_db; }

private:
  db::Db &m_db;
  std::int64_t m_branch;
  std::string m_start, m_end;
  bool m_range;
  std::optional<std::int64_t> m_user;
};

std::string utc_day(std::time_t t, const char *format) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

json chart(Figures &f) {
  std::map<std::string, double> by_day;
  auto stmt =
      f.db().prepare("SELECT date(created_at), COALESCE(SUM(total_amount), 0) FROM sales WHERE branch_id = ?1 "
                     "AND created_at >= date('now', '-8 days') AND date(created_at) >= date('now', '-7 days') AND " +
                     Figures::staff("user_id") + " GROUP BY date(created_at)");
  f.bind(stmt);
  while (stmt.step()) by_day[stmt.text(0)] = stmt.real(1);
  json out = json::array();
  const std::time_t now = std::time(nullptr);
  for (int n = 6; n >= 0; --n) {
    const std::time_t t = now - static_cast<std::time_t>(n) * 86400;
    const std::string date = utc_day(t, "%Y-%m-%d");
    out.push_back({{"day", utc_day(t, "%a")}, {"date", date}, {"amount", by_day.count(date) ? by_day[date] : 0.0}});
  }
  return out;
}

json hourly(Figures &f) {
  std::array<double, 24> hours{};
  auto stmt = f.db().prepare("SELECT CAST(strftime('%H', created_at) AS INTEGER), COALESCE(SUM(total_amount), 0) "
                             "FROM sales WHERE branch_id = ?1 AND date(created_at) = date(?2) AND " +
                             Figures::staff("user_id") + " GROUP BY strftime('%H', created_at)");
  f.bind(stmt);
  while (stmt.step()) {
    const auto h = stmt.int64(0);
    if (h >= 0 && h < 24) hours[static_cast<std::size_t>(h)] = stmt.real(1);
  }
  json out = json::array();
  for (std::size_t h = 0; h < 24; ++h) out.push_back({{"hour", h}, {"amount", hours[h]}});
  return out;
}

} // namespace

void dashboard_admin(App &, Reader &reader, const Req &req, Res &res, const User &user) {
  auto &db = *reader;
  Validator v(json::object());
  const std::string date_type = http::query(req, "date_type").empty() ? "single" : http::query(req, "date_type");
  if (date_type != "single" && date_type != "range") v.add_error("date_type", "The date type must be single or range.");
  const std::string today = db::now_iso().substr(0, 10);
  std::string start = http::query(req, "start_date");
  std::string end = http::query(req, "end_date");
  if (start.empty()) start = today;
  if (end.empty()) end = start;
  if (!is_day(start)) v.add_error("start_date", "The start date must be a date (YYYY-MM-DD).");
  if (!is_day(end)) v.add_error("end_date", "The end date must be a date (YYYY-MM-DD).");
  std::optional<std::int64_t> staff;
  const std::string user_param = http::query(req, "user_id");
  if (!user_param.empty() && user_param != "all") {
    staff = as_id(json(user_param));
    if (!staff || !db.scalar_int("SELECT id FROM users WHERE id = ? AND business_id = ?", *staff, user.business_id))
      v.add_error("user_id", "The user id must be all or a user of this business.");
  }
  std::int64_t branch = 0;
  const std::string branch_param = http::query(req, "branch_id");
  if (!branch_param.empty()) {
    const auto id = as_id(json(branch_param));
    if (!id || !accounts::business_branch(db, user, *id))
      v.add_error("branch_id", "The branch id is not a branch of this business.");
    else
      branch = *id;
  } else {
    branch = user.branch_id.value_or(
        db.scalar_int("SELECT MIN(id) FROM branches WHERE business_id = ?", user.business_id).value_or(0));
  }
  if (!v.ok()) return http::invalid(res, v);

  Figures f(db, branch, start, end, date_type == "range", staff);
  const std::string sales_where =
      " FROM sales WHERE branch_id = ?1 AND " + f.period("created_at") + " AND " + Figures::staff("user_id");
  const double gross = f.sum("SELECT COALESCE(SUM(total_amount + total_discount), 0)" + sales_where);
  const double discounts = f.sum("SELECT COALESCE(SUM(total_discount), 0)" + sales_where);
  const double returns = f.sum("SELECT COALESCE(SUM(total_refund), 0) FROM sale_returns WHERE branch_id = ?1 AND " +
                               f.period("created_at") + " AND " + Figures::staff("user_id"));
  const double profit = f.sum("SELECT COALESCE(SUM(si.margin), 0) FROM sale_items si JOIN sales s ON s.id = si.sale_id "
                              "WHERE s.branch_id = ?1 AND " +
                              f.period("s.created_at") + " AND " + Figures::staff("s.user_id"));
  const double total_credit = f.sum("SELECT COALESCE(SUM(amount_due), 0) FROM sales WHERE branch_id = ?1 AND "
                                    "status = 'credit' AND credit_status IN ('not_paid', 'partially_paid') AND " +
                                    Figures::staff("user_id"));
  const double credit_sales = f.sum("SELECT COALESCE(SUM(total_amount), 0)" + sales_where + " AND status = 'credit'");
  const double repayments_where_sum = f.sum("SELECT COALESCE(SUM(total_payment), 0) FROM credit_payments WHERE "
                                            "branch_id = ?1 AND " +
                                            f.period("created_at") + " AND " + Figures::staff("user_id"));
  const std::string estimates_where =
      " FROM estimates WHERE branch_id = ?1 AND " + f.period("created_at") + " AND " + Figures::staff("user_id");
  const std::string returns_where =
      " FROM sale_returns WHERE branch_id = ?1 AND " + f.period("created_at") + " AND " + Figures::staff("user_id");

  json data;
  data["kpi"] = {{"gross_sales", gross},
                 {"net_sales", gross - discounts - returns},
                 {"gross_profit", profit},
                 {"total_credit", total_credit}};
  data["sales_breakdown"] = {{"cash", f.paid_sales("cash")},
                             {"pos", f.paid_sales("pos")},
                             {"transfer", f.paid_sales("transfer")},
                             {"credit", credit_sales}};
  data["payment_balances"] = {
      {"cash", f.channel("cash")}, {"pos", f.channel("pos")}, {"transfer", f.channel("transfer")}};
  data["financial"] = {
      {"credit_payments", repayments_where_sum},
      {"expenses",
       f.sum("SELECT COALESCE(SUM(amount), 0) FROM expense_records WHERE branch_id = ?1 AND " + f.period("date"))},
      {"total_discounts", discounts},
      {"total_returns", returns}};
  data["deposits"] = {
      {"deposit_sales", f.paid_sales("deposit", true)},
      {"today_deposit", f.sum("SELECT COALESCE(SUM(amount), 0) FROM customer_deposits WHERE branch_id = ?1 AND " +
                              f.period("created_at") + " AND " + Figures::staff("staff_id"))},
      {"total_deposit_balance",
       f.sum("SELECT COALESCE(SUM(deposit_balance), 0) FROM customers WHERE id IN (SELECT customer_id FROM sales "
             "WHERE branch_id = ?1 UNION SELECT customer_id FROM sale_returns WHERE branch_id = ?1 UNION "
             "SELECT customer_id FROM estimates WHERE branch_id = ?1)")},
      {"credit_payments_by_deposit",
       f.sum("SELECT COALESCE(SUM(total_payment), 0) FROM credit_payments WHERE branch_id = ?1 AND "
             "payment_method = 'deposit_balance' AND " +
             f.period("created_at") + " AND " + Figures::staff("user_id"))}};
  data["operations"] = {
      {"restock_amount", 0},
      {"estimates_amount", f.sum("SELECT COALESCE(SUM(total_amount), 0)" + estimates_where)},
      {"walk_in_count", f.sum("SELECT (SELECT COUNT(*)" + sales_where + ") + (SELECT COUNT(*)" + returns_where +
                              ") + (SELECT COUNT(*)" + estimates_where + ")")},
      {"low_stock_count", f.sum("SELECT COUNT(*) FROM branch_inventories WHERE branch_id = ?1 AND quantity <= 5 "
                                "AND status = 'active'")}};
  data["chart"] = chart(f);
  data["hourly_sales"] = hourly(f);

  json branches = json::array();
  json active = nullptr;
  auto stmt = db.prepare("SELECT id, name, address, phone FROM branches WHERE business_id = ? ORDER BY id");
  stmt.bind(1, user.business_id);
  while (stmt.step()) {
    json b = {{"id", stmt.int64(0)},
              {"name", stmt.text(1)},
              {"address", stmt.opt_text(2).value_or("")},
              {"phone", stmt.opt_text(3).value_or("")}};
    if (stmt.int64(0) == branch) active = b;
    branches.push_back(std::move(b));
  }
  stmt.reset();
  data["branches"] = std::move(branches);
  data["active_branch"] = std::move(active);
  const insights::Report report = insights::build(db, branch);
  data["insights"] = report.insights;
  data["notifications"] = report.notifications;
  data["user"] = accounts::user_json(db, user);
  data["filters"] = {{"date_type", date_type},
                     {"start_date", start},
                     {"end_date", end},
                     {"user_id", staff ? json(*staff) : json("all")},
                     {"branch_id", branch}};
  http::ok(res, std::move(data));
}

} // namespace tillwise::cloud::handlers
