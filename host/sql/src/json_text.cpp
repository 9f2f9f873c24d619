// JSON text writers for the SQL plug-in's answers: strings with UTF-8
// repair, whole numbers and reals.
#include "json_text.hpp"

#include <charconv>
#include <cmath>

namespace tillwise::sql::detail {
namespace {

constexpr std::string_view replacement_char = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when the
// bytes there are not one (overlong forms, surrogates and values above
// U+10FFFF count as invalid).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  const std::size_t left = text.size() - i;
  // Reads past the lead byte, so each use below tests `left` first.
  const auto cont = [&](std::size_t k) { return (byte(i + k) & 0xC0U) == 0x80U; };
  // Starts at C2 because C0 and C1 could only encode values below 0x80, which fit in one byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    return left >= 2 && cont(1) ? 2 : 0;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    const unsigned char second = byte(i + 1);
    // For example, E0 9F BF would decode to U+07FF, which fits in two bytes; on the next line, ED
    // A0 80 would be U+D800.
    if (lead == 0xE0 && second < 0xA0) return 0; // overlong
    if (lead == 0xED && second > 0x9F) return 0; // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    const unsigned char second = byte(i + 1);
    if (lead == 0xF0 && second < 0x90) return 0; // overlong
    if (lead == 0xF4 && second > 0x8F) return 0; // above U+10FFFF
    return 4;
  }
  // Stray continuation bytes (80 to BF), C0, C1 and F5 to FF end up here.
  return 0;
}

} // namespace

void append_json_string(std::string &out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run_start = 0;
  std::size_t i = 0;
  // Bytes from `run_start` up to `i` are copied unchanged in one append. The flush does not move
  // `run_start`, so the code after it must set it past the byte it replaced.
  const auto flush_run = [&] { out.append(text.data() + run_start, i - run_start); };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t len = utf8_sequence_length(text, i);
      if (len != 0) {
        i += len;
        continue;
      }
      // Skips one byte only, so a valid character after a broken sequence survives: E2 82 41 gives
      // two U+FFFD and then "A".
      flush_run();
      out.append(replacement_char);
      run_start = ++i;
      continue;
    }
    flush_run();
    switch (c) {
    case '"': out.append("\\\""); break;
    case '\\': out.append("\\\\"); break;
    case '\n': out.append("\\n"); break;
    case '\r': out.append("\\r"); break;
    case '\t': out.append("\\t"); break;
    case '\b': out.append("\\b"); break;
    case '\f': out.append("\\f"); break;
    default:
      out.append("\\u00");
      out.push_back(hex[c >> 4U]);
      out.push_back(hex[c & 0x0FU]);
      break;
    }
    run_start = ++i;
  }
  flush_run();
  out.push_back('"');
}

void append_json_integer(std::string &out, std::int64_t value) {
  // The longest value, the minimum int64, takes 20 characters, so to_chars cannot run out of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_json_real(std::string &out, double value) {
  // NaN is written as null too.
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view written(buffer, static_cast<std::size_t>(result.ptr - buffer));
  out.append(written);
  // 3.0 comes out of to_chars as "3" and gets ".0"; 1e+30 already has an exponent and stays as it
  // is.
  if (written.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

} // namespace tillwise::sql::detail

namespace tillwise::sql::detail {

// Uses a loop and a counter, so its own stack use does not grow with the input. For [{"a":"]"}] it
// returns 2, as the bracket inside the string is not counted.
int json_nesting_depth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Skips the escaped character, so \" does not end the string.
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      // The result is then `limit` + 1, enough for the caller's "greater than" test.
      if (deepest > limit) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

} // namespace tillwise::sql::detail
