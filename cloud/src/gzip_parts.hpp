// A gzip answer put together from parts compressed apart: one gzip member
// (header, one deflate stream, trailer) whose deflate stream is the parts'
// raw deflate output one after the other.
//
// Every part but the last ends with a sync flush, which ends its last block
// on a byte boundary without marking it final; the next part is compressed by
// a deflate stream of its own, whose back-references reach only into its own
// text, so its bytes do not depend on what came before it and can be made
// once for several answers. Only the last part is finished (the final block).
// The trailer's CRC-32 and length are those of the whole text, the parts'
// own combined (crc32_combine).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tillwise::cloud::gzip {

// The compression level of the download's parts: zlib's default. On a large
// branch's answer (108 MB of JSON) it gives 9.5 MB in 1.15 s of one core;
// level 5 gives 10.0 MB in 0.77 s, level 3 11.7 MB in 0.64 s. Tills on slow
// links wait for every extra megabyte, and the body's compression is done
// once for the downloads that overlap, so the smaller answer is kept.
inline constexpr int k_level = Z_DEFAULT_COMPRESSION;

// The 10-byte header of a gzip member (deflate, no name, no time, Unix).
std::string header();
// The 8-byte trailer: the text's CRC-32 and its length modulo 2^32.
std::string trailer(std::uint32_t crc, std::uint64_t length);

// The CRC-32 and length of a text given in pieces.
struct Check {
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
  void add(std::string_view text);
  // This text followed by `next`.
  [[nodiscard]] Check then(const Check &next) const;
};

// One part's raw deflate stream.
class Deflater {
public:
  explicit Deflater(int level = k_level);
  Deflater(const Deflater &) = delete;
  Deflater &operator=(const Deflater &) = delete;
  ~Deflater();

  // Compresses `text` and appends what comes out to `out`. `flush` is zlib's:
  // Z_NO_FLUSH (output as it comes), Z_SYNC_FLUSH (everything so far, ending
  // on a byte boundary), Z_FINISH (ends the stream with the final block).
  void add(std::string_view text, int flush, std::string &out);

private:
  z_stream m_z{};
  Bytef m_scratch[16 * 1024];
};

} // namespace tillwise::cloud::gzip
