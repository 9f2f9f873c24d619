// The host side of the page bridge, free of any window-system type.
//
// The page posts one JSON text per call: {"id": <number>, "cmd": <text>,
// "args": <object>}. The dispatcher checks that the call comes from the
// app's own origin, routes it (the SQL plug-in, the link opener, receipt
// printing, the credential store, the host's further commands, `greet`) and
// answers exactly once with one JSON text:
//   {"id": <id>, "ok": true,  "result": <value>}
//   {"id": <id>, "ok": false, "error": <plain text>}
// The page's script resolves with `result` or rejects with the `error` text
// unchanged. Nothing here throws across the boundary: every failure becomes
// a rejected call. SQL answers arrive on plug-in worker threads, so `answer`
// must be safe to call from any thread.
#pragma once

#include "tillwise/sql/plugin.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tillwise::bridge {

// Delivers one answer (the JSON text above) back to the page. Called exactly
// once per message, from the dispatcher's thread or a worker thread.
using answer_fn = std::function<void(std::string json_text)>;

// What the host offers besides SQL. Each service calls its `done` exactly
// once; a reply with ok == false rejects the call with reply.error.
struct host_services {
  // Opens an external address (http:, https:, mailto:, tel:) with the
  // system's default handler.
  std::function<void(std::string url, sql::reply_fn done)> open_url;
  // Lays a standalone HTML document out for receipt paper and prints it.
  std::function<void(std::string html, sql::reply_fn done)> print_html;
  // The operating system's credential store, one named secret at a time.
  // The dispatcher has checked the name (and the value's size) already.
  // get answers the text or null, set answers null, delete answers
  // whether a secret was there (true/false).
  std::function<void(std::string name, sql::reply_fn done)> secret_get;
  std::function<void(std::string name, std::string value, sql::reply_fn done)> secret_set;
  std::function<void(std::string name, sql::reply_fn done)> secret_delete;
  // Further commands that check their own argument object (backups, the
  // folder chooser), by command name.
  using command_fn = std::function<void(const nlohmann::json &args, sql::reply_fn done)>;
  std::map<std::string, command_fn, std::less<>> commands;
};

class dispatcher {
public:
  // allowed_origin: "scheme://host" of the app's own page, e.g.
  // "tillwise://localhost". `sql` may be null (every SQL command then
  // rejects) and must outlive the dispatcher.
  dispatcher(std::string allowed_origin, sql::plugin *sql, host_services services);

  // Handles one message posted while the view showed `page_uri`. Never throws.
  void handle(std::string_view message, std::string_view page_uri, const answer_fn &answer) const noexcept;

private:
  std::string m_allowed_origin;
  sql::plugin *m_sql;
  host_services m_services;
};

// "scheme://host[:port]" of an absolute URI, lower-cased; empty when the URI
// has no authority (about:blank, data:, a malformed text).
[[nodiscard]] std::string origin_of(std::string_view uri);

// The answer texts, exposed for the window layer and the tests.
[[nodiscard]] std::string answer_ok(std::string_view id_json, std::string_view result_json);
[[nodiscard]] std::string answer_error(std::string_view id_json, std::string_view error);

// Command names.
inline constexpr std::string_view k_cmd_greet = "greet";
inline constexpr std::string_view k_cmd_open_url = "plugin:opener|open_url";
inline constexpr std::string_view k_cmd_print_html = "print_html";
inline constexpr std::string_view k_cmd_secret_get = "secret_get";
inline constexpr std::string_view k_cmd_secret_set = "secret_set";
inline constexpr std::string_view k_cmd_secret_delete = "secret_delete";

// Limits of a stored secret: names of 1-128 characters from [A-Za-z0-9_.-],
// values of at most 64 KiB.
inline constexpr std::size_t k_secret_name_max = 128;
inline constexpr std::size_t k_secret_value_max = 64 * 1024;

} // namespace tillwise::bridge
