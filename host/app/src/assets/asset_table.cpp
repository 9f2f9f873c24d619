// Lookup, fall-backs and media types of the embedded interface files.
#include "assets/asset_table.hpp"

#include "assets/brotli_codec.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tillwise::assets {

namespace {

// Answers a requested path with decompressed bytes and a media type. The constructor copies the
// entry records and sorts them by path, an order the binary search in find relies on; the
// compressed bytes stay where the entries point. serve turns the path into an ordered list of
// candidate names, takes the first one find knows and decompresses it. The media type follows the
// name that answered, not the name requested.
constexpr std::string_view k_entry_document = "/index.html";

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 127 can become.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

} // namespace

asset_table::asset_table(std::span<const asset_entry> entries) : m_entries(entries.begin(), entries.end()) {
  std::sort(m_entries.begin(), m_entries.end(),
            [](const asset_entry &a, const asset_entry &b) { return a.path < b.path; });
}

const asset_entry *asset_table::find(std::string_view path) const {
  const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), path,
                                   [](const asset_entry &e, std::string_view p) { return e.path < p; });
  // lower_bound stops at the first entry not less than path, so a miss lands on a neighbour or on
  // the end; only the equality test tells a hit.
  return it != m_entries.end() && it->path == path ? &*it : nullptr;
}

std::optional<served_asset> asset_table::serve(std::string_view path, const fallback_log &log) const {
  std::string requested(path);
  if (requested.empty() || requested.front() != '/') requested.insert(requested.begin(), '/');

  // "/orders/" and "/orders" both look for "/orders/index.html".
  std::string_view base = requested;
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  if (base == "/") base = "";

  // "/" + ".html" names no file worth looking up.
  std::vector<std::string> candidates{requested};
  // For "/orders/" the candidates are "/orders/", "/orders.html", "/orders/index.html" and
  // "/index.html", tried in that order.
  if (!base.empty()) candidates.push_back(std::string(base) + ".html");
  candidates.push_back(std::string(base) + "/index.html");
  candidates.emplace_back(k_entry_document);

  const asset_entry *entry = nullptr;
  for (std::size_t i = 0; i < candidates.size() && !entry; ++i) {
    entry = find(candidates[i]);
    // The last candidate has no successor to name, so its miss is not logged and shows only as the
    // empty result.
    if (!entry && log && i + 1 < candidates.size()) log(candidates[i], candidates[i + 1]);
  }
  if (!entry) return std::nullopt;

  auto body = brotli_decompress({entry->data, entry->size}, entry->decoded_size);
  if (!body) return std::nullopt;
  return served_asset{std::string(entry->path), std::string(media_type(entry->path)), std::move(*body)};
}

std::string_view media_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> k_types = {{
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"},  {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"ico", "image/x-icon"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"txt", "text/plain"},
      {"wasm", "application/wasm"}, {"webmanifest", "application/manifest+json"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot at 3 precedes the
  // slash at 5, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string ext = lower(path.substr(dot + 1));
  for (const auto &[known, type] : k_types) {
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

} // namespace tillwise::assets
