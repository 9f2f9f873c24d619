// Where a connection string's database file lives.
//
// The page names its database as "sqlite:" plus a bare file name; the file is
// always placed directly inside the application's configuration folder. A
// name that could reach another folder is refused rather than cleaned up, so
// that a mistake never writes a shop's records somewhere unexpected.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tillwise::sql::detail {

struct database_path {
  bool ok = false;
  std::filesystem::path file; // config_dir / name when ok
  std::string error;          // why the string was refused otherwise
};

// Resolves `connection` ("sqlite:<name>") inside `config_dir`. Refuses other
// schemes, empty names, "." and "..", names with '/', '\\', ':' or control
// characters (absolute paths, drive letters, parent folders), names longer
// than 255 bytes, and names ending in "-wal", "-shm" or "-journal" in any
// case (another database's side files). Touches no file.
[[nodiscard]] database_path resolve_database_path(const std::filesystem::path &config_dir, std::string_view connection);

} // namespace tillwise::sql::detail
