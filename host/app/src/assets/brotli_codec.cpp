// Thin wrappers over libbrotlienc / libbrotlidec one-shot calls.
#include "assets/brotli_codec.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace tillwise::assets {

std::optional<std::string> brotli_compress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  if (out.empty()) out.resize(16); // the bound is 0 only when the input is too large to bound
  std::size_t out_size = out.size();
  const auto ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                        reinterpret_cast<const uint8_t *>(data.data()), &out_size,
                                        reinterpret_cast<uint8_t *>(out.data()));
  if (!ok) return std::nullopt;
  out.resize(out_size);
  return out;
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> data, std::size_t decoded_size) {
  // One spare byte lets a stream that decodes to more than announced show up
  // as a size mismatch instead of passing as a truncated success.
  std::string out(decoded_size + 1, '\0');
  std::size_t out_size = out.size();
  const auto result =
      BrotliDecoderDecompress(data.size(), data.data(), &out_size, reinterpret_cast<uint8_t *>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != decoded_size) return std::nullopt;
  out.resize(out_size);
  return out;
}

} // namespace tillwise::assets
