// Reading and checking members of a JSON request body.
//
// A `Validator` reads one object member by member; each reader returns the
// value or nullopt and records a field error in the one error shape of the API
// (field -> list of texts). Ids accept a number or decimal text ("3" and 3 are
// the same branch); amounts accept finite numbers (or decimal text) within the
// limits given; texts must be JSON strings, are limited in length and hold no
// control characters (notes and addresses may hold tabs and line breaks); time
// stamps are ISO 8601 texts naming a real calendar day and time.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tillwise::cloud {

// The largest amount or quantity the server accepts (a trillion naira).
inline constexpr double k_max_amount = 1e12;

// Which characters a text member may hold besides printable ones.
enum class TextKind {
  line,  // none: names, words, keys, phone numbers, time stamps
  lines, // tabs and line breaks: notes, descriptions, addresses
  any,   // every character: passwords, which are never stored
};

// True for "YYYY-MM-DDTHH:MM[:SS[.fraction]]" with an optional "Z" or
// "+HH:MM" / "-HH:MM" offset ("T" or one space between date and time), when
// the date is a real calendar day and the time a real time of day.
[[nodiscard]] bool is_iso_timestamp(std::string_view text);
// True for a real calendar day "YYYY-MM-DD", alone or starting a time stamp
// as is_iso_timestamp accepts it.
[[nodiscard]] bool is_iso_date(std::string_view text);

// Reads a whole number from a JSON number or decimal text; nullopt otherwise.
std::optional<std::int64_t> as_id(const nlohmann::json &value);
// Reads a finite number from a JSON number or decimal text; nullopt otherwise.
std::optional<double> as_number(const nlohmann::json &value);

class Validator {
public:
  explicit Validator(const nlohmann::json &object, std::string prefix = "");

  // A positive id. Absent or null gives nullopt (an error when required).
  std::optional<std::int64_t> id(const char *key, bool required);
  // An id that may be absent, null or 0 (all meaning "none"); nullopt then.
  std::optional<std::int64_t> optional_ref(const char *key);
  // A number in [min, max]; absent or null gives `fallback` unless required.
  std::optional<double> number(const char *key, bool required, double min = 0.0, double max = k_max_amount,
                               std::optional<double> fallback = 0.0);
  // A text of at most max_len bytes holding only the characters `kind`
  // allows; absent or null gives nullopt (error when required). A number or
  // any other non-text value is refused.
  std::optional<std::string> text(const char *key, bool required, std::size_t max_len, TextKind kind = TextKind::line);
  // A time stamp (is_iso_timestamp); absent or null gives nullopt.
  std::optional<std::string> timestamp(const char *key);
  // A calendar day, alone or as a time stamp (is_iso_date); absent or null
  // gives nullopt.
  std::optional<std::string> date(const char *key);
  // A text that must be one of the given words.
  std::optional<std::string> one_of(const char *key, bool required, std::initializer_list<const char *> words);
  // A local UUID: 1 to 64 letters, digits or dashes.
  std::optional<std::string> uuid(const char *key, bool required);
  // A list member (empty list when absent and not required).
  const nlohmann::json *list(const char *key, bool required, std::size_t max_items);

  void add_error(const std::string &field, const std::string &text);
  [[nodiscard]] bool ok() const { return m_errors.empty(); }
  [[nodiscard]] const nlohmann::json &errors() const { return m_errors; }
  // The first error text, for one-line refusals.
  [[nodiscard]] std::string first_error() const;
  // Adds another validator's errors (a nested item's).
  void merge(const Validator &other);

private:
  const nlohmann::json *member(const char *key) const;
  std::string field(const char *key) const { return m_prefix + key; }

  const nlohmann::json &m_object;
  std::string m_prefix;
  nlohmann::json m_errors = nlohmann::json::object();
};

} // namespace tillwise::cloud
