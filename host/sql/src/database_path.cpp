// Connection-string resolution and the per-user configuration folder.
#include "database_path.hpp"

#include "tillwise/sql/plugin.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tillwise::sql {
namespace detail {
namespace {

// File names on Windows ignore case, so "-WAL" names the same file as "-wal".
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  // `text` must be at least as long as `suffix`, or the subtraction wraps and substr throws. Only
  // `text` is lowered, so `suffix` must already be lower case.
  const std::string_view end = text.substr(text.size() - suffix.size());
  return std::equal(end.begin(), end.end(), suffix.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// "-journal" is the fall-through, so a suffix added to the list in resolve_database_path needs its
// own branch here.
std::string side_file_kind(std::string_view suffix) {
  if (suffix == "-wal") return "write-ahead log";
  if (suffix == "-shm") return "shared-memory";
  return "rollback journal";
}

} // namespace

database_path resolve_database_path(const std::filesystem::path &config_dir, std::string_view connection) {
  constexpr std::string_view scheme = "sqlite:";
  database_path result;
  // substr stops at the end of the text, so a string shorter than the scheme compares unequal
  // instead of throwing.
  if (connection.substr(0, scheme.size()) != scheme) {
    result.error = "unsupported connection string: " + std::string(connection) + " (expected sqlite:<file name>)";
    return result;
  }
  const std::string_view name = connection.substr(scheme.size());
  // Returns a copy of `result` whose `ok` is still false, since only the last step sets it.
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
    // Where char is signed, bytes from 0x80 up are negative; without the cast every non-ASCII name
    // would count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return refuse("the name must not contain control characters");
    }
  }
  // SQLite keeps a database's write-ahead log, shared-memory index and
  // rollback journal beside it under these suffixes; opening one of them as
  // a database would damage the other database's recovery data.
  for (const std::string_view suffix : {"-wal", "-shm", "-journal"}) {
    if (name.size() >= suffix.size() && ends_with_ignoring_case(name, suffix)) {
      return refuse("the name is that of another database's " + side_file_kind(suffix) + " file");
    }
  }
  result.ok = true;
  // The join stays inside `config_dir` only because of the checks above: operator/ drops its left
  // side when the right side is absolute.
  result.file = config_dir / std::filesystem::path(std::string(name));
  return result;
}

} // namespace detail

std::filesystem::path default_config_dir(std::string_view identifier) {
  const std::filesystem::path id{std::string(identifier)};
#ifdef _WIN32
  if (const char *appdata = std::getenv("APPDATA"); appdata != nullptr && *appdata != '\0') {
    return std::filesystem::path(appdata) / id;
  }
#else
  // Testing for a leading '/' skips an empty value as well as a relative one; HOME is tried next.
  if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    return std::filesystem::path(xdg) / id;
  }
  if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".config" / id;
  }
#endif
  // Reached when no variable above is usable; the folder then depends on the process's working
  // directory.
  return std::filesystem::current_path() / ".config" / id;
}

} // namespace tillwise::sql
