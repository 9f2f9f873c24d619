// Value binding, row writing and error texts for the SQL plug-in.
#include "statement.hpp"

#include "json_text.hpp"

#include <cmath>
#include <cstdint>

namespace tillwise::sql::detail {
namespace {

// Whole numbers up to 2^53 are exact in the page's numbers; beyond that the
// value is already a rounded float there, so it stays one here.
constexpr std::int64_t exact_limit = std::int64_t{1} << 53;

// Picks the SQLite bind call from the JSON type. Positive and negative whole numbers arrive as
// different JSON types, so each has its own range check against exact_limit. The returned code is
// SQLite's own, except for the types no case binds, where `error` is filled here as well.
int bind_one(sqlite3_stmt *stmt, int index, const json &value, std::string &error) {
  switch (value.type()) {
  case json::value_t::null: return sqlite3_bind_null(stmt, index);
  case json::value_t::string: {
    const auto &text = value.get_ref<const std::string &>();
    // SQLITE_STATIC makes SQLite keep a pointer into the JSON value instead of copying it, so
    // `values` must stay alive and unchanged until the statement has been stepped and reset or
    // rebound.
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  case json::value_t::number_integer: {
    const auto v = value.get<std::int64_t>();
    if (v >= -exact_limit && v <= exact_limit) return sqlite3_bind_int64(stmt, index, v);
    return sqlite3_bind_double(stmt, index, static_cast<double>(v));
  }
  case json::value_t::number_unsigned: {
    const auto v = value.get<std::uint64_t>();
    // The check comes before the cast because an unsigned value can exceed what int64 holds. For
    // example 9007199254740993 (2^53 + 1) goes to the REAL branch and is bound as
    // 9007199254740992.
    if (v <= static_cast<std::uint64_t>(exact_limit)) {
      return sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(v));
    }
    return sqlite3_bind_double(stmt, index, static_cast<double>(v));
  }
  case json::value_t::number_float: {
    const auto v = value.get<double>();
    const double limit = static_cast<double>(exact_limit);
    // 3.0 and 1e3 are bound as INTEGER 3 and 1000, while 2.5 stays REAL. The range test also
    // protects the cast below, which is undefined for a double outside the int64 range.
    if (std::isfinite(v) && std::trunc(v) == v && v >= -limit && v <= limit) {
      return sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(v));
    }
    return sqlite3_bind_double(stmt, index, v);
  }
  case json::value_t::boolean:
  case json::value_t::array:
  case json::value_t::object: {
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    // The dumped text is a local that dies on return, so SQLite has to take its own copy, unlike
    // in the string case.
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  case json::value_t::binary:
  case json::value_t::discarded: break;
  }
  error = unsupported_datatype_error(value.type_name());
  return SQLITE_MISUSE;
}

// Writes the digits by hand, skipping leading zeros: 7 gives "7", and 105 gives 1, then (105 / 10)
// % 10 = 0, then 5. With size 0 the pointer is not read, so the null SQLite returns for an empty
// blob is fine and the result is [].
void append_blob(std::string &out, const unsigned char *bytes, int size) {
  out.push_back('[');
  for (int i = 0; i < size; ++i) {
    if (i != 0) out.push_back(',');
    const unsigned v = bytes[i];
    if (v >= 100) out.push_back(static_cast<char>('0' + v / 100));
    if (v >= 10) out.push_back(static_cast<char>('0' + (v / 10) % 10));
    out.push_back(static_cast<char>('0' + v % 10));
  }
  out.push_back(']');
}

} // namespace

// The text must already be valid JSON, since the runner pastes it into its answer line unescaped.
reply ok_reply(std::string json_text) {
  reply r;
  r.ok = true;
  r.json = std::move(json_text);
  return r;
}

reply error_reply(std::string text) {
  reply r;
  r.error = std::move(text);
  return r;
}

std::string database_error(int code, std::string_view message) {
  return "error returned from database: (code: " + std::to_string(code) + ") " + std::string(message);
}

// Reads the connection's last error, so call it before another SQLite call on `db` replaces that
// state. The extended code is used: a UNIQUE violation shows 2067 rather than the plain 19.
std::string database_error(sqlite3 *db) { return database_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db)); }

std::string not_loaded_error(std::string_view name) { return "database " + std::string(name) + " not loaded"; }

std::string unsupported_datatype_error(std::string_view type_name) {
  return "unsupported datatype: " + std::string(type_name);
}

bool bind_values(sqlite3_stmt *stmt, const json &values, std::string &error) {
  // SQLite returns the highest parameter index here, not the number of placeholders: "?1, ?1"
  // needs one value and "?5" alone needs five.
  const int expected = sqlite3_bind_parameter_count(stmt);
  if (values.size() != static_cast<std::size_t>(expected)) {
    error = "the statement takes " + std::to_string(expected) + " value(s) but " + std::to_string(values.size()) +
            " were given";
    return false;
  }
  // SQLite numbers parameters from 1, though it numbers result columns from 0.
  int index = 1;
  for (const auto &value : values) {
    const int rc = bind_one(stmt, index, value, error);
    if (rc != SQLITE_OK) {
      // bind_one's own text for an unsupported type is kept. The general text is used only when
      // `error` is still empty, so callers should pass in an empty string.
      if (error.empty()) error = database_error(rc, sqlite3_errstr(rc));
      return false;
    }
    ++index;
  }
  return true;
}

// Escaping the names once here lets append_row copy them unchanged for each row. A null name,
// which SQLite returns when it runs out of memory, becomes an empty key.
std::vector<std::string> column_keys(sqlite3_stmt *stmt) {
  const int count = sqlite3_column_count(stmt);
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char *name = sqlite3_column_name(stmt, i);
    std::string key;
    append_json_string(key, name != nullptr ? std::string_view(name) : std::string_view());
    key.push_back(':');
    keys.push_back(std::move(key));
  }
  return keys;
}

// `keys` must come from column_keys on the same statement, because its size sets how many columns
// are read. The statement must be standing on a row.
void append_row(std::string &out, sqlite3_stmt *stmt, const std::vector<std::string> &keys) {
  out.push_back('{');
  const int count = static_cast<int>(keys.size());
  for (int i = 0; i < count; ++i) {
    if (i != 0) out.push_back(',');
    out.append(keys[static_cast<std::size_t>(i)]);
    // The type is read before any value is fetched, because SQLite leaves it undefined after a
    // converting read.
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: append_json_integer(out, sqlite3_column_int64(stmt, i)); break;
    case SQLITE_FLOAT: append_json_real(out, sqlite3_column_double(stmt, i)); break;
    case SQLITE_TEXT: {
      const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
      // The byte count is asked for after the text, so it describes the UTF-8 form just fetched.
      // Passing it along keeps text with embedded zero bytes whole.
      const int size = sqlite3_column_bytes(stmt, i);
      append_json_string(out, std::string_view(text, static_cast<std::size_t>(size)));
      break;
    }
    case SQLITE_BLOB: {
      const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, i));
      append_blob(out, bytes, sqlite3_column_bytes(stmt, i));
      break;
    }
    default: out.append("null"); break;
    }
  }
  out.push_back('}');
}

} // namespace tillwise::sql::detail
