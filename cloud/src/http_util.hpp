// Answer helpers shared by every handler: the JSON envelope
// (`success`, `data`, `message`), the one error shape (`message`, and for
// validation failures `errors`: field -> list of texts), body parsing that
// never throws, the bearer token, and CORS headers.
#pragma once

#include "validate.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tillwise::cloud::http {

using nlohmann::json;

void send_json(httplib::Response &res, int status, const json &body);
// 200 {success:true, data, message?}
void ok(httplib::Response &res, json data, const std::string &message = "");
// {success:false, message}
void fail(httplib::Response &res, int status, const std::string &message);
// 422 {success:false, message, errors}
void invalid(httplib::Response &res, const Validator &v);
void invalid(httplib::Response &res, const std::string &field, const std::string &text);
void refuse(httplib::Response &res, const std::string &message, const json &errors);

// The deepest array/object nesting a request body may have. The till's
// deepest body (an upload entry's lines) is six levels.
inline constexpr int k_max_body_depth = 64;

// The deepest array/object nesting of a JSON text, strings skipped; stops
// counting once past `limit`. Runs in constant stack space.
[[nodiscard]] int nesting_depth(std::string_view text, int limit);

// The body parsed as a JSON object; answers 400 (not JSON, or nested deeper
// than k_max_body_depth, checked before parsing so that no recursive walk of
// the value can exhaust the stack) or 422 (not an object) itself and returns
// nullopt then.
std::optional<json> body_object(const httplib::Request &req, httplib::Response &res);

// The token of "Authorization: Bearer ...", or empty.
std::string bearer_token(const httplib::Request &req);

// Adds the CORS headers when the request's Origin is allowed.
void apply_cors(const std::vector<std::string> &origins, const httplib::Request &req, httplib::Response &res);

// A query parameter, or empty when absent.
std::string query(const httplib::Request &req, const char *name);

} // namespace tillwise::cloud::http
