// Insights and the shop health rating of one branch.
//
// Insights (newest figures, computed on each request):
//   stock_alert  (high)   active units with 5 or fewer in stock, lowest first (at most 5)
//   dead_stock   (medium) units with stock but no sale in the last 30 days (at most 3)
//   credit_risk  (medium) customers whose oldest open credit sale is 30 or more days old (at most 3)
//   sales_trend  (info)   today's takings against the same weekday last week
//
// Health score: start at 100 and subtract
//   2 per low-stock unit (at most 20), 2 per dead-stock unit (at most 10),
//   5 per customer at credit risk (at most 20),
//   10 when today's takings are more than 20% below the same weekday last week,
//   10 when the branch's open credit exceeds its takings of the last 30 days;
// then clamp to 0..100. The "health_score" notification reads
// "Shop health score is at NN%. " followed by the most useful advice.
#pragma once

#include "storage/db.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace tillwise::cloud::insights {

struct Report {
  nlohmann::json insights = nlohmann::json::array();
  // {health: {score, items: [{type: "health_score", message}, ...]}}
  nlohmann::json notifications = nlohmann::json::object();
  int score = 100;
};

Report build(db::Db &db, std::int64_t branch_id);

} // namespace tillwise::cloud::insights
