// The system's link handler through GIO (xdg-open's default applications).
// With TILLWISE_OPEN_LOG=FILE the address is appended to FILE instead, so
// tests can check what would have opened without launching a browser.
#include "platform/window.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>

namespace tillwise::platform {

std::string open_with_system(std::string_view uri) {
    const std::string address(uri);
    if (const char* log_path = std::getenv("TILLWISE_OPEN_LOG"); log_path && *log_path) {
        std::ofstream log(log_path, std::ios::app);
        log << address << '\n';
        return log ? std::string() : std::string("cannot write ") + log_path;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "no application handles this address";
        g_clear_error(&error);
        return text;
    }
    return {};
}

} // namespace tillwise::platform
