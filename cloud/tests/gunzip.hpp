// gzip undone with zlib, strictly: the text of exactly one gzip member, or
// nullopt when the data is not one whole member (broken, cut off, or followed
// by anything, such as a second member, which some clients' decoders never
// read).
#pragma once

#include <zlib.h>

#include <optional>
#include <string>

namespace tillwise::cloud::test {

inline std::optional<std::string> gunzip_one_member(const std::string &data) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    char buf[1 << 16];
    z.next_out = reinterpret_cast<Bytef *>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break; // the data ended before the member did
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

} // namespace tillwise::cloud::test
