// Naira amounts and quantities as the shop reads them in messages.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace tillwise::cloud {

// "₦12,345.00"
inline std::string naira(double amount) {
  char buf[64];
  // The sign is dropped here so that grouping sees digits alone; it returns in front of the
  // currency sign, as in "-₦1,500.00".
  std::snprintf(buf, sizeof buf, "%.2f", std::fabs(amount));
  std::string digits = buf;
  const auto dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in "12345" that is at i = 2,
    // giving "12,345".
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  return std::string(amount < 0 ? "-" : "") + "\xE2\x82\xA6" + grouped + digits.substr(dot);
}

// 3 -> "3", 2.5 -> "2.5"
inline std::string quantity_text(double q) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", q);
  return buf;
}

// "Rice (5kg)", "Oil (Carton)" or "Rice"
inline std::string unit_name(const std::string &name, const std::string &variant, const std::string &package) {
  // The variant wins when a unit has both names.
  if (!variant.empty()) return name + " (" + variant + ")";
  if (!package.empty()) return name + " (" + package + ")";
  return name;
}

} // namespace tillwise::cloud
