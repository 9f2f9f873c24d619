// JSON text writers for the SQL plug-in's answers.
//
// Result sets can hold thousands of rows per call, so rows are written
// straight into one string instead of through a JSON document tree. Text from
// the database is not trusted to be valid UTF-8 (a BLOB cast to TEXT can hold
// any bytes); every invalid sequence is written as U+FFFD so the answer is
// always valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tillwise::sql::detail {

// Appends `text` as a quoted JSON string, escaping quotes, backslashes and
// control characters and replacing invalid UTF-8 with U+FFFD.
void append_json_string(std::string &out, std::string_view text);

// Appends a whole number.
void append_json_integer(std::string &out, std::int64_t value);

// Appends a floating value in its shortest round-trip form, always with a
// fraction or exponent (3.0, not 3) so it reads as a real. Infinities have
// no JSON form and are written as null.
void append_json_real(std::string &out, double value);

// Returns `text` as a quoted JSON string (see append_json_string).
[[nodiscard]] std::string json_string(std::string_view text);

} // namespace tillwise::sql::detail

namespace tillwise::sql::detail {

// Deepest array/object nesting in the JSON `text` (strings skipped); stops
// counting once past `limit`. Lets a caller refuse a hostile request before
// a recursive walk of it could exhaust the stack.
[[nodiscard]] int json_nesting_depth(std::string_view text, int limit);

} // namespace tillwise::sql::detail
