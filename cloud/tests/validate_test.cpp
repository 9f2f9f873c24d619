// The member readers on their own: time stamps against the calendar, and
// texts that are not texts or hold control characters.
#include "validate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tillwise::cloud::test {
namespace {

using nlohmann::json;

// The rows fix the edges of the format: seconds, fraction and offset may be left out, a fraction
// has one to nine digits, and nothing may follow the zone, not even a space.
TEST(Validate, TimeStampsNameARealDayAndTime) {
  const std::pair<const char *, bool> cases[] = {
      {"2025-01-31T09:05:07.123Z", true},
      {"2024-02-29T23:59:59.999Z", true}, // leap day
      {"2000-02-29T00:00:00Z", true},     // divisible by 400
      {"2025-01-31 09:05:07", true},      // SQLite's datetime()
      {"2025-01-31T09:05", true},
      {"2025-01-31T09:05:07+01:00", true},
      {"2025-01-31T09:05:07.123456789-05:30", true},
      {"2024-99-99T99:99:99Z", false},
      {"2023-02-29T10:00:00Z", false}, // not a leap year
      {"1900-02-29T10:00:00Z", false}, // divisible by 100
      {"2024-04-31T10:00:00Z", false},
      {"2024-00-10T10:00:00Z", false},
      {"2024-01-00T10:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},
      {"2024-01-01T10:60:00Z", false},
      {"2024-01-01T10:00:60Z", false},
      {"2024-01-01T10:00:00+24:00", false},
      {"2024-01-01T10:00:00.Z", false},
      {"2024-01-01T10:00:00.1234567890Z", false},
      {"2024-01-01T10:00:00ZZ", false},
      {"2024-01-01T10:00:00 ", false},
      {"2024-01-01", false}, // a day without a time
      {"2024-1-01T10:00:00Z", false},
      {"0000-01-01T10:00:00Z", false},
      {"not a date", false},
      {"", false},
  };
  for (const auto &[text, valid] : cases) EXPECT_EQ(is_iso_timestamp(text), valid) << text;
  EXPECT_TRUE(is_iso_date("2024-02-29"));
  // A longer text passes as a date only if its time part holds too, so hour 25 below fails
  // although the day is real.
  EXPECT_TRUE(is_iso_date("2024-02-29T10:00:00Z"));
  EXPECT_FALSE(is_iso_date("2024-02-30"));
  EXPECT_FALSE(is_iso_date("2024-02-29T25:00:00Z"));
  EXPECT_FALSE(is_iso_date("2024-02-29x"));
}

// One loop runs each value through a reader of the given kind: line refuses tabs and breaks, lines
// admits tab, CR and LF but not NUL or bell, and any takes even NUL.
TEST(Validate, TextsMustBeTextsWithoutControlCharacters) {
  struct Case {
    json value;
    TextKind kind;
    bool accepted;
  };
  // Rows holding NUL give their length, since a plain literal would end at the first NUL: 4 + 1 +
  // 1 + 4 = 10 for the last. The bytes c2 85 and c2 a0 share a lead byte, so the second one
  // decides: U+0085 is a control character, U+00A0 is not.
  const Case cases[] = {
      {"Ọlá Àdìgún", TextKind::line, true},
      {"O'Neil; DROP TABLE x", TextKind::line, true},
      {2, TextKind::line, false},
      {803.5, TextKind::line, false},
      {true, TextKind::line, false},
      {json::array({"a"}), TextKind::line, false},
      {std::string("a\0b", 3), TextKind::line, false},
      {"tab\there", TextKind::line, false},
      {"line\nbreak", TextKind::line, false},
      {"del\x7f", TextKind::line, false},
      {"c1 \xc2\x85 next line", TextKind::line, false},
      {"line\nbreak\tand\r\ntab", TextKind::lines, true},
      {std::string("a\0b", 3), TextKind::lines, false},
      {"bell\a", TextKind::lines, false},
      {"\xc2\xa0no-break space is printable", TextKind::line, true},
      {std::string("pass\0\x01word", 10), TextKind::any, true},
  };
  for (const auto &c : cases) {
    const json body = {{"name", c.value}};
    Validator v(body);
    const auto read = v.text("name", true, 255, c.kind);
    // A refusal must show in three places: no value, ok() false and an error under the member's
    // name. Texts added here must be valid UTF-8, or dump() throws while the failure message is
    // built.
    EXPECT_EQ(read.has_value(), c.accepted) << c.value.dump();
    EXPECT_EQ(v.ok(), c.accepted) << c.value.dump();
    EXPECT_EQ(v.errors().contains("name"), !c.accepted) << c.value.dump();
  }
}

} // namespace
} // namespace tillwise::cloud::test
