// Demo and benchmark data.
#pragma once

#include "storage/db.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace tillwise::cloud::seed {

// The sign-in identifiers of the seeded users.
inline constexpr const char *k_admin_email = "admin@mamankechi.ng";
inline constexpr const char *k_admin_username = "mamankechi";
inline constexpr const char *k_cashier_email = "cashier@mamankechi.ng";
inline constexpr const char *k_cashier_username = "tunde";
inline constexpr const char *k_cashier_phone = "08031234567";

// Seeds "Mama Nkechi Provisions" (two branches, an administrator and a
// cashier, a few hundred products of every kind, customers with debts and
// deposits, recent history and expenses) unless a business already exists.
// Returns false when it left an existing database alone.
bool seed_demo_shop(db::Db &db, const std::string &password);

// How long before `seeded_at` the demo shop's recent sales (a fifth of them)
// may lie: four hours, or less when the UTC day began less than four hours
// before, so that they all fall on the seeding's own UTC day.
std::chrono::system_clock::duration recent_sales_window(std::chrono::system_clock::time_point seeded_at);

// Seeds a large shop for benchmarks: `units` sellable units across two
// branches, `sales` sales over the last 90 days and the customers, returns,
// repayments, deposits, previous-credit payments, estimates and expenses of
// a shop that size (seed_large.cpp), in one transaction. Returns false when
// it left a database that already holds the large shop alone.
bool seed_large_shop(db::Db &db, const std::string &password, std::int64_t units, std::int64_t sales);

} // namespace tillwise::cloud::seed
