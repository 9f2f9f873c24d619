// The demo shop's accounts, shared by both seeders.
#pragma once

#include "storage/db.hpp"

#include <cstdint>
#include <string>

namespace tillwise::cloud::seed {

struct ShopIds {
  std::int64_t business = 0;
  std::int64_t main_branch = 0;
  std::int64_t second_branch = 0;
  std::int64_t admin = 0;
  std::int64_t cashier = 0;
  std::int64_t second_cashier = 0;
};

// The business, its two branches and three users (an administrator and two
// cashiers), created when no business exists yet; otherwise the existing
// first business's ids.
ShopIds ensure_accounts(db::Db &db, const std::string &password);

} // namespace tillwise::cloud::seed
