// The interface's files, compiled into the program as Brotli-compressed
// entries keyed by path ("/index.html", "/assets/index-<hash>.js", ...).
//
// The web view asks for one path per request; a path that is not in the
// table falls back, in order, to path + ".html", path + "/index.html" and
// finally "/index.html", so a reload on a client-side route still shows the
// interface. Lookups are a binary search over the sorted entries.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tillwise::assets {

// One compressed file. `path` starts with "/".
struct asset_entry {
  std::string_view path;
  const unsigned char *data;
  std::size_t size;         // compressed bytes
  std::size_t decoded_size; // bytes once decompressed
};

// An entry ready to send: decompressed bytes with their media type.
struct served_asset {
  std::string path; // the table path that answered (after fall-backs)
  std::string mime;
  std::string body;
};

// Receives one line per fall-back taken: the missing path and the name tried next.
using fallback_log = std::function<void(std::string_view missing, std::string_view next)>;

class asset_table {
public:
  // Builds a table over entries that must outlive it; they need not be sorted.
  explicit asset_table(std::span<const asset_entry> entries);

  // The table compiled into the program by the embed tool.
  [[nodiscard]] static asset_table embedded();

  // The entry stored under exactly `path`, or nullptr.
  [[nodiscard]] const asset_entry *find(std::string_view path) const;

  // Resolves `path` with the fall-backs and decompresses the entry found.
  // Empty when nothing matches (a table without "/index.html") or when the
  // entry does not decompress.
  [[nodiscard]] std::optional<served_asset> serve(std::string_view path, const fallback_log &log = {}) const;

  [[nodiscard]] std::size_t size() const { return m_entries.size(); }

private:
  std::vector<asset_entry> m_entries; // sorted by path
};

// The media type for a path's extension ("application/octet-stream" when unknown).
[[nodiscard]] std::string_view media_type(std::string_view path);

} // namespace tillwise::assets
