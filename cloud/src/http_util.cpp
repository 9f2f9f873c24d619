// Answer helpers (see http_util.hpp).
#include "http_util.hpp"

#include <algorithm>

namespace tillwise::cloud::http {

void send_json(httplib::Response &res, int status, const json &body) {
  // The replace handler puts U+FFFD in place of invalid UTF-8. With the default handler dump()
  // would throw on such text, for instance a badly encoded name echoed in a message.
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void ok(httplib::Response &res, json data, const std::string &message) {
  json body = {{"success", true}, {"data", std::move(data)}};
  // The key is left out when there is no message, so clients can't count on it being there.
  if (!message.empty()) body["message"] = message;
  send_json(res, 200, body);
}

void fail(httplib::Response &res, int status, const std::string &message) {
  send_json(res, status, json{{"success", false}, {"message", message}});
}

void invalid(httplib::Response &res, const Validator &v) { refuse(res, v.first_error(), v.errors()); }

void refuse(httplib::Response &res, const std::string &message, const json &errors) {
  send_json(res, 422, json{{"success", false}, {"message", message}, {"errors", errors}});
}

void invalid(httplib::Response &res, const std::string &field, const std::string &text) {
  // The single text is wrapped in an array to keep the same shape as validator errors: field
  // "search" gives {"search": [text]}.
  send_json(res, 422, json{{"success", false}, {"message", text}, {"errors", {{field, json::array({text})}}}});
}

// Walks the text once with a counter instead of recursion. For [{"a":"]"}] the depth goes 1, 2,
// the bracket inside the string is ignored, and the result is 2.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and later brackets are
        // not misread.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      // Stopping here returns limit + 1, which is enough for the caller's "greater than" test; the
      // true depth may be larger.
      if (deepest > limit) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::optional<json> body_object(const httplib::Request &req, httplib::Response &res) {
  if (nesting_depth(req.body, k_max_body_depth) > k_max_body_depth) {
    fail(res, 400, "The request body is nested more than " + std::to_string(k_max_body_depth) + " levels deep.");
    return std::nullopt;
  }
  // The false argument turns exceptions off: bad input, an empty body included, comes back as a
  // discarded value.
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    fail(res, 400, "The request body is not valid JSON.");
    return std::nullopt;
  }
  if (!body.is_object()) {
    invalid(res, "body", "The request body must be a JSON object.");
    return std::nullopt;
  }
  return body;
}

std::string bearer_token(const httplib::Request &req) {
  const std::string header = req.get_header_value("Authorization");
  static const std::string prefix = "Bearer ";
  // The prefix must match exactly, including case and the one space. A header with nothing after
  // the prefix counts as having no token.
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
  return header.substr(prefix.size());
}

void apply_cors(const std::vector<std::string> &origins, const httplib::Request &req, httplib::Response &res) {
  const std::string origin = req.get_header_value("Origin");
  if (origin.empty()) return;
  // Origins are compared as whole strings, so scheme and port must match too. An unlisted origin
  // gets no headers, but the request itself is not refused here.
  if (std::find(origins.begin(), origins.end(), origin) == origins.end()) return;
  res.set_header("Access-Control-Allow-Origin", origin);
  // The answer names one origin out of several, so caches must keep a separate copy for each
  // Origin.
  res.set_header("Vary", "Origin");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept, X-Requested-With");
  // Browsers may reuse a preflight answer for 600 seconds, so a changed list can take ten minutes
  // to show.
  res.set_header("Access-Control-Max-Age", "600");
}

std::string query(const httplib::Request &req, const char *name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

} // namespace tillwise::cloud::http
