// Connection-string resolution and the per-user configuration folder.
#include "database_path.hpp"

#include "tillwise/sql/plugin.hpp"

#include <cstdlib>

namespace tillwise::sql {
namespace detail {

database_path resolve_database_path(const std::filesystem::path& config_dir, std::string_view connection)
{
    constexpr std::string_view scheme = "sqlite:";
    database_path result;
    if (connection.substr(0, scheme.size()) != scheme) {
        result.error = "unsupported connection string: " + std::string(connection)
            + " (expected sqlite:<file name>)";
        return result;
    }
    const std::string_view name = connection.substr(scheme.size());
    const auto refuse = [&](std::string_view why) {
        result.error = "invalid database file name \"" + std::string(name) + "\": " + std::string(why);
        return result;
    };
    if (name.empty()) return refuse("the name is empty");
    if (name == "." || name == "..") return refuse("the name must be a file in the configuration folder");
    if (name.size() > 255) return refuse("the name is longer than 255 bytes");
    for (const char c : name) {
        if (c == '/' || c == '\\' || c == ':') {
            return refuse("the name must not contain '/', '\\' or ':'");
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return refuse("the name must not contain control characters");
        }
    }
    result.ok = true;
    result.file = config_dir / std::filesystem::path(std::string(name));
    return result;
}

} // namespace detail

std::filesystem::path default_config_dir(std::string_view identifier)
{
    const std::filesystem::path id{std::string(identifier)};
#ifdef _WIN32
    if (const char* appdata = std::getenv("APPDATA"); appdata != nullptr && *appdata != '\0') {
        return std::filesystem::path(appdata) / id;
    }
#else
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / id;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".config" / id;
    }
#endif
    return std::filesystem::current_path() / ".config" / id;
}

} // namespace tillwise::sql
