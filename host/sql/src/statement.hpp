// Binding request values to a prepared statement and turning result rows
// into JSON text; the error texts the page receives.
//
// Value conversions, in:  null -> NULL, string -> TEXT, a whole number within
// +-2^53 -> 64-bit INTEGER, any other number -> REAL, true/false/arrays/
// objects -> their JSON text.  Out: NULL -> null, INTEGER -> number, REAL ->
// number with a fraction, TEXT -> string, BLOB -> array of byte values.
#pragma once

#include "tillwise/sql/plugin.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace tillwise::sql::detail {

using json = nlohmann::ordered_json;

[[nodiscard]] reply ok_reply(std::string json_text);
[[nodiscard]] reply error_reply(std::string text);

// "error returned from database: (code: N) message".
[[nodiscard]] std::string database_error(int code, std::string_view message);

// The engine's latest error on `db` in the form above.
[[nodiscard]] std::string database_error(sqlite3 *db);

// "database <name> not loaded".
[[nodiscard]] std::string not_loaded_error(std::string_view name);

// "unsupported datatype: <type name>".
[[nodiscard]] std::string unsupported_datatype_error(std::string_view type_name);

// Binds `values` (a JSON array) to the statement's parameters in order.
// Fails, with the text in `error`, when the count differs from the
// statement's parameter count or the engine refuses a value.
[[nodiscard]] bool bind_values(sqlite3_stmt *stmt, const json &values, std::string &error);

// The statement's result column names, each already written as a JSON key
// with its colon ("\"name\":"), in column order.
[[nodiscard]] std::vector<std::string> column_keys(sqlite3_stmt *stmt);

// Appends the current row of `stmt` as a JSON object keyed by `keys`.
void append_row(std::string &out, sqlite3_stmt *stmt, const std::vector<std::string> &keys);

} // namespace tillwise::sql::detail
