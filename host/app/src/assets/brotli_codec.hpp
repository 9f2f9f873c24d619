// Brotli (RFC 7932) for the embedded interface files: the embed tool
// compresses every file once at build time, the program decompresses an entry
// each time the web view asks for it. Entries are small (the largest is the
// interface's one script module, a few hundred kilobytes).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tillwise::assets {

// Compresses `data` at the best quality. Returns an empty optional when the
// encoder fails (out of memory).
[[nodiscard]] std::optional<std::string> brotli_compress(std::string_view data);

// Decompresses a complete Brotli stream whose decoded size is `decoded_size`.
// Returns an empty optional for a corrupt or truncated stream, or when the
// decoded size differs from `decoded_size`.
[[nodiscard]] std::optional<std::string> brotli_decompress(std::span<const unsigned char> data,
                                                           std::size_t decoded_size);

} // namespace tillwise::assets
