// The program's fixed identity. The identifier names the per-user folders
// (web storage and the SQL database) and, with the page's origin, keys the
// page's stored settings: neither may change between versions, or the till
// starts with empty storage.
#pragma once

#include <string_view>

namespace tillwise {

inline constexpr std::string_view k_product_name = "tillwise";
inline constexpr std::string_view k_version = "0.1.0";
inline constexpr std::string_view k_identifier = "com.norvalinks.tillwise";

inline constexpr std::string_view k_window_label = "main";
inline constexpr std::string_view k_window_title = "tillwise";
inline constexpr int k_window_width = 800;
inline constexpr int k_window_height = 600;

inline constexpr std::string_view k_scheme = "tillwise";
inline constexpr std::string_view k_origin = "tillwise://localhost";
inline constexpr std::string_view k_start_url = "tillwise://localhost/index.html";

} // namespace tillwise
