// The host's own files (not the interface's), compiled in by the embed tool
// from host/app/resources: the window icon, small enough to decode and scale
// in well under a millisecond at start-up.
#pragma once

#include "assets/asset_table.hpp"

#include <string_view>

namespace tillwise::assets {

inline constexpr std::string_view k_window_icon = "/window-icon.png";

// The table of host/app/resources.
[[nodiscard]] asset_table host_resources();

} // namespace tillwise::assets
