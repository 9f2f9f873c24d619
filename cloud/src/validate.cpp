// Request member readers (see validate.hpp).
#include "validate.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tillwise::cloud {

using nlohmann::json;

namespace {
// Turns a member name into words for a message: "credit_limit" becomes "credit limit". Callers
// pass the full prefixed name, so underscores in the prefix change too, while the error key keeps
// the raw name.
std::string pretty(const std::string &field) {
  std::string out = field;
  for (auto &c : out)
    if (c == '_') c = ' ';
  return out;
}

// Accepts one optional sign, then digits, with at most one dot when `allow_fraction` is set. ".5"
// and "5." pass; "-", ".", "1e5", "NaN" and " 5" fail. Since no other character gets through,
// strtoll and strtod in the callers read the whole text and not just a leading part.
bool is_decimal_text(const std::string &text, bool allow_fraction) {
  if (text.empty() || text.size() > 32) return false;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool digits = false, dot = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && allow_fraction && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digits;
}
// Reads `count` decimal digits at `pos` into `out`; false when any is not a digit.
bool digits_at(std::string_view text, std::size_t pos, std::size_t count, int &out) {
  // Checked before any read, so a caller may ask for a position beyond a short text and simply
  // gets false.
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// `month` must be 1 to 12, as it indexes the table. February has 29 days in 2024 and 2000 but 28
// in 1900, which divides by 100 and not by 400.
int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// True when `text` starts with a real calendar day "YYYY-MM-DD".
bool starts_with_day(std::string_view text) {
  int year = 0, month = 0, day = 0;
  // The length test stands before text[4] and text[7], so a text such as "2024" is refused without
  // reading past its end.
  if (!digits_at(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  if (!digits_at(text, 5, 2, month) || !digits_at(text, 8, 2, day)) return false;
  // The order matters: the month's range is settled before days_in_month uses it as an index.
  // "2024-04-31" fails here because April has 30 days.
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// A code point that no text member holds: C0 controls and DEL, and the C1
// controls U+0080..U+009F (UTF-8 C2 80..C2 9F). `kind` lines keeps tab, line
// feed and carriage return. Returns the offending byte's offset, or npos.
std::size_t control_at(const std::string &text, TextKind kind) {
  if (kind == TextKind::any) return std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where plain char is signed, the bytes of non-ASCII letters are negative and would count as
    // below 0x20, refusing every accented name. The cast prevents that.
    const auto c = static_cast<unsigned char>(text[i]);
    if (kind == TextKind::lines && (c == '\t' || c == '\n' || c == '\r')) continue;
    if (c < 0x20 || c == 0x7F) return i;
    // Only the pair is refused. A byte in 80..9F after another lead byte is part of an ordinary
    // letter, as in C3 80 for "À", and C2 A3, the pound sign, lies above the range.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return i;
  }
  return std::string::npos;
}
} // namespace

// Exactly ten characters are a plain day. Anything longer must pass as a whole time stamp, so
// "2024-01-05x" and "2024-01-05T10" are both refused.
bool is_iso_date(std::string_view text) {
  if (!starts_with_day(text)) return false;
  return text.size() == 10 || is_iso_timestamp(text);
}

bool is_iso_timestamp(std::string_view text) {
  // Sixteen characters are the shortest form, "YYYY-MM-DDTHH:MM"; having them makes the fixed
  // positions 10 and 13 readable below.
  if (!starts_with_day(text) || text.size() < 16 || (text[10] != 'T' && text[10] != ' ')) return false;
  int hour = 0, minute = 0, second = 0;
  if (!digits_at(text, 11, 2, hour) || text[13] != ':' || !digits_at(text, 14, 2, minute)) return false;
  if (hour > 23 || minute > 59) return false;
  std::size_t pos = 16;
  if (pos < text.size() && text[pos] == ':') {
    if (!digits_at(text, pos + 1, 2, second) || second > 59) return false;
    pos += 3;
    if (pos < text.size() && text[pos] == '.') {
      // Steps over the dot, then needs one to nine digits: "10:00:00." is refused. A fraction can
      // only follow seconds, never bare minutes.
      const std::size_t start = ++pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      if (pos == start || pos - start > 9) return false;
    }
  }
  if (pos == text.size()) return true;
  if (text[pos] == 'Z') return pos + 1 == text.size();
  if (text[pos] != '+' && text[pos] != '-') return false;
  int offset_hours = 0, offset_minutes = 0;
  // The offset needs its colon, so "+0100" fails. The length is tested before text[pos + 3] is
  // read.
  if (!digits_at(text, pos + 1, 2, offset_hours) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
      !digits_at(text, pos + 4, 2, offset_minutes))
    return false;
  // The offset must end the text, and its hours and minutes are held to the ranges of a clock:
  // "+99:00" is refused.
  return pos + 6 == text.size() && offset_hours <= 23 && offset_minutes <= 59;
}

std::optional<std::int64_t> as_id(const json &value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // A whole float such as 3.0 counts as 3, while 1.5 is refused. The bound 9e15 lies under 2^53,
    // up to which a double holds every whole number exactly, so the cast loses nothing.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9e15) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) {
    const auto &text = value.get_ref<const std::string &>();
    if (!is_decimal_text(text, false)) return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good id.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return static_cast<std::int64_t>(parsed);
  }
  return std::nullopt;
}

std::optional<double> as_number(const json &value) {
  double d = 0.0;
  if (value.is_number()) {
    d = value.get<double>();
  } else if (value.is_string() && is_decimal_text(value.get_ref<const std::string &>(), true)) {
    d = std::strtod(value.get_ref<const std::string &>().c_str(), nullptr);
  } else {
    return std::nullopt;
  }
  // Decimal text of at most 32 characters cannot overflow a double, so this test matters for JSON
  // number values.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// Keeps a reference to `object`, which must outlive the validator; a temporary would leave it
// dangling.
Validator::Validator(const json &object, std::string prefix) : m_object(object), m_prefix(std::move(prefix)) {}

// Null counts as absent, and a body that is no object has no members at all. For "[1,2]" each
// required reader therefore reports its field as missing.
const json *Validator::member(const char *key) const {
  if (!m_object.is_object()) return nullptr;
  const auto it = m_object.find(key);
  if (it == m_object.end() || it->is_null()) return nullptr;
  return &*it;
}

// A new field starts as null, which push_back turns into a list. Several errors on one field are
// kept in the order they were added.
void Validator::add_error(const std::string &field_name, const std::string &text) {
  m_errors[field_name].push_back(text);
}

// The JSON object keeps its keys sorted, so "first" means first by field name: an error on
// "amount" comes before one on "customer_id", whichever was read first.
std::string Validator::first_error() const {
  for (const auto &[key, texts] : m_errors.items())
    if (texts.is_array() && !texts.empty()) return texts[0].get<std::string>();
  return "The given data was invalid.";
}

// Field names are taken as they stand, already carrying the other validator's prefix. Texts for a
// field both have are appended.
void Validator::merge(const Validator &other) {
  for (const auto &[key, texts] : other.m_errors.items())
    for (const auto &t : texts) m_errors[key].push_back(t);
}

std::optional<std::int64_t> Validator::id(const char *key, bool required) {
  const json *v = member(key);
  if (!v) {
    if (required) add_error(field(key), "The " + pretty(field(key)) + " field is required.");
    return std::nullopt;
  }
  const auto parsed = as_id(*v);
  if (!parsed || *parsed <= 0) {
    add_error(field(key), "The " + pretty(field(key)) + " must be a positive whole number.");
    return std::nullopt;
  }
  return parsed;
}

// nullopt stands for both "none" and a refused value such as -1; only the recorded error, seen
// through ok(), tells them apart.
std::optional<std::int64_t> Validator::optional_ref(const char *key) {
  const json *v = member(key);
  if (!v) return std::nullopt;
  const auto parsed = as_id(*v);
  if (!parsed || *parsed < 0) {
    add_error(field(key), "The " + pretty(field(key)) + " must be a whole number.");
    return std::nullopt;
  }
  if (*parsed == 0) return std::nullopt;
  return parsed;
}

// `fallback` is returned as given, without a check against `min` and `max`. A value that is
// present but refused gives nullopt, not the fallback.
std::optional<double> Validator::number(const char *key, bool required, double min, double max,
                                        std::optional<double> fallback) {
  const json *v = member(key);
  if (!v) {
    if (required) {
      add_error(field(key), "The " + pretty(field(key)) + " field is required.");
      return std::nullopt;
    }
    return fallback;
  }
  const auto parsed = as_number(*v);
  if (!parsed) {
    add_error(field(key), "The " + pretty(field(key)) + " must be a number.");
    return std::nullopt;
  }
  if (*parsed < min || *parsed > max) {
    add_error(field(key), "The " + pretty(field(key)) + " must be between " +
                              std::to_string(static_cast<long long>(min)) + " and " +
                              std::to_string(static_cast<long long>(max)) + ".");
    return std::nullopt;
  }
  return parsed;
}

std::optional<std::string> Validator::text(const char *key, bool required, std::size_t max_len, TextKind kind) {
  const json *v = member(key);
  if (!v) {
    if (required) add_error(field(key), "The " + pretty(field(key)) + " field is required.");
    return std::nullopt;
  }
  if (!v->is_string()) {
    add_error(field(key), "The " + pretty(field(key)) + " must be a text.");
    return std::nullopt;
  }
  const auto &s = v->get_ref<const std::string &>();
  // size() counts bytes, so a letter outside ASCII uses up two or more of them. Testing the length
  // first spares an oversized text the character scan.
  if (s.size() > max_len) {
    add_error(field(key),
              "The " + pretty(field(key)) + " may not be longer than " + std::to_string(max_len) + " characters.");
    return std::nullopt;
  }
  if (control_at(s, kind) != std::string::npos) {
    add_error(field(key), "The " + pretty(field(key)) + " may not contain control characters.");
    return std::nullopt;
  }
  // Blank text counts as missing only for a required member. An optional one is returned as sent,
  // and accepted text is not trimmed.
  if (required && s.find_first_not_of(" \t\r\n") == std::string::npos) {
    add_error(field(key), "The " + pretty(field(key)) + " field is required.");
    return std::nullopt;
  }
  return s;
}

std::optional<std::string> Validator::timestamp(const char *key) {
  // Forty bytes leave room for the longest accepted stamp: 19 up to the seconds, 10 for a
  // nine-digit fraction and 6 for the offset, 35 in all.
  auto value = text(key, false, 40);
  if (!value) return std::nullopt;
  if (!is_iso_timestamp(*value)) {
    add_error(field(key), "The " + pretty(field(key)) + " must be an ISO-8601 date and time.");
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> Validator::date(const char *key) {
  auto value = text(key, false, 40);
  if (!value) return std::nullopt;
  if (!is_iso_date(*value)) {
    add_error(field(key), "The " + pretty(field(key)) + " must be a date (YYYY-MM-DD).");
    return std::nullopt;
  }
  // Returned as sent, so the caller may get a full time stamp here and not only ten characters.
  return value;
}

std::optional<std::string> Validator::one_of(const char *key, bool required,
                                             std::initializer_list<const char *> words) {
  auto value = text(key, required, 64);
  if (!value) return std::nullopt;
  // The match is exact, including case. An empty optional text also ends up refused unless the
  // words include it.
  for (const char *w : words)
    if (*value == w) return value;
  add_error(field(key), "The selected " + pretty(field(key)) + " is invalid.");
  return std::nullopt;
}

// Checks characters and length, not the usual grouping of a UUID, so "t-sale" passes.
std::optional<std::string> Validator::uuid(const char *key, bool required) {
  auto value = text(key, required, 64);
  if (!value) return std::nullopt;
  for (const char c : *value) {
    const bool fine = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!fine) {
      add_error(field(key), "The " + pretty(field(key)) + " must be a UUID.");
      return std::nullopt;
    }
  }
  // text() refuses an empty value only when the member is required. This catches "" for an
  // optional one: absent is fine, present but empty is an error.
  if (value->empty()) {
    add_error(field(key), "The " + pretty(field(key)) + " field is required.");
    return std::nullopt;
  }
  return value;
}

// nullptr means an error was recorded; any other pointer can be looped over. It points into the
// request, or to one shared empty list that lives as long as the program. A required list may
// still be empty, as only the upper size is checked.
const json *Validator::list(const char *key, bool required, std::size_t max_items) {
  static const json empty = json::array();
  const json *v = member(key);
  if (!v) {
    if (required) add_error(field(key), "The " + pretty(field(key)) + " field is required.");
    return required ? nullptr : &empty;
  }
  if (!v->is_array()) {
    add_error(field(key), "The " + pretty(field(key)) + " must be a list.");
    return nullptr;
  }
  if (v->size() > max_items) {
    add_error(field(key),
              "The " + pretty(field(key)) + " may not have more than " + std::to_string(max_items) + " items.");
    return nullptr;
  }
  return v;
}

} // namespace tillwise::cloud
