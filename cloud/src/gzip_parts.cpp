// gzip answers from parts compressed apart (see gzip_parts.hpp).
#include "gzip_parts.hpp"

#include <stdexcept>

namespace tillwise::cloud::gzip {

std::string header() { return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10); }

std::string trailer(std::uint32_t crc, std::uint64_t length) {
  std::string out(8, '\0');
  const auto size = static_cast<std::uint32_t>(length & 0xffffffffu);
  // gzip stores both numbers with the lowest byte first, whatever the machine's own order: a CRC
  // of 0x11223344 becomes the bytes 44 33 22 11.
  for (int i = 0; i < 4; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xff);
    out[static_cast<std::size_t>(4 + i)] = static_cast<char>((size >> (8 * i)) & 0xff);
  }
  return out;
}

void Check::add(std::string_view text) {
  // crc32 takes at most a uInt at a time.
  while (!text.empty()) {
    const std::size_t n = std::min<std::size_t>(text.size(), 1u << 30);
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef *>(text.data()), static_cast<uInt>(n)));
    length += n;
    text.remove_prefix(n);
  }
}

// Combining needs the two checksums and only the second text's length, not the texts. The order
// matters: a.then(b) is the check of a followed by b.
Check Check::then(const Check &next) const {
  return {static_cast<std::uint32_t>(crc32_combine(crc, next.crc, static_cast<z_off_t>(next.length))),
          length + next.length};
}

Deflater::Deflater(int level) {
  // Negative window bits: raw deflate, no zlib or gzip wrapper of its own.
  if (deflateInit2(&m_z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("the compressor could not be set up");
}

Deflater::~Deflater() { deflateEnd(&m_z); }

void Deflater::add(std::string_view text, int flush, std::string &out) {
  m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  m_z.avail_in = static_cast<uInt>(text.size());
  while (true) {
    m_z.next_out = m_scratch;
    m_z.avail_out = sizeof m_scratch;
    const int rc = deflate(&m_z, flush);
    if (rc == Z_STREAM_ERROR) throw std::runtime_error("the compressor failed");
    out.append(reinterpret_cast<const char *>(m_scratch), sizeof m_scratch - m_z.avail_out);
    // When finishing, only Z_STREAM_END means that the final block is out. Otherwise a full
    // scratch buffer may hide pending output, so the loop goes round again even with the input
    // used up. That extra turn may return Z_BUF_ERROR, which only means there was nothing left to
    // do and is therefore not treated as a failure.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (m_z.avail_out != 0 && m_z.avail_in == 0)) return;
  }
}

} // namespace tillwise::cloud::gzip
