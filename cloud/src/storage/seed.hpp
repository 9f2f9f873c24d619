// Demo and benchmark data.
#pragma once

#include "storage/db.hpp"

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

// Seeds a large shop for benchmarks: `units` sellable units across two
// branches and `sales` sales over the last 90 days, in one transaction.
void seed_large_shop(db::Db &db, const std::string &password, std::int64_t units, std::int64_t sales);

} // namespace tillwise::cloud::seed
