// Parsing, origin check and routing of bridge calls.
#include "bridge/dispatcher.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <memory>
#include <utility>

namespace tillwise::bridge {

namespace {

using json = nlohmann::json;

constexpr std::string_view k_greeting_close = "You've been greeted from C++!";

// Turns plain text into a JSON string literal, quotes and escapes included. The replace handler
// puts U+FFFD in place of invalid UTF-8; the default handler would throw, and an error text could
// then not be delivered.
std::string quote(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The shell's argument error for a missing or mistyped key.
std::string argument_error(std::string_view cmd, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(why);
}

// Reads a required text argument; on failure fills `error` and returns false.
bool text_arg(const json &args, std::string_view cmd, const char *key, std::string &out, std::string &error) {
  const auto it = args.find(key);
  // A key present with the value null counts as missing, so the caller gets the "missing required
  // key" text and not a type error.
  if (it == args.end() || it->is_null()) {
    error = argument_error(cmd, key, "command " + std::string(cmd) + " missing required key " + key);
    return false;
  }
  if (!it->is_string()) {
    error = argument_error(cmd, key, std::string("invalid type: ") + it->type_name() + ", expected a string");
    return false;
  }
  out = it->get<std::string>();
  return true;
}

// A secret's name: 1-128 characters from [A-Za-z0-9_.-].
bool is_secret_name(std::string_view name) {
  // The lambda takes unsigned char because std::isalnum is undefined for negative values, which
  // bytes of non-ASCII text can be.
  return !name.empty() && name.size() <= k_secret_name_max &&
         std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c == '-'; });
}

bool is_external_address(std::string_view url) {
  static constexpr std::array<std::string_view, 4> k_schemes = {"http:", "https:", "mailto:", "tel:"};
  std::string head(url.substr(0, 8));
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(k_schemes.begin(), k_schemes.end(),
                     [&](std::string_view s) { return std::string_view(head).starts_with(s); });
}

} // namespace

// Splices both arguments in as they are, so each must already be valid JSON text; plain text has
// to go through quote first. The 32 spare bytes cover the 27 fixed characters, so the appends need
// no second allocation.
std::string answer_ok(std::string_view id_json, std::string_view result_json) {
  std::string out;
  out.reserve(result_json.size() + id_json.size() + 32);
  out.append("{\"id\":").append(id_json).append(",\"ok\":true,\"result\":").append(result_json).append("}");
  return out;
}

// Unlike the result in answer_ok, `error` is plain text and is quoted here; `id_json` must still
// be JSON.
std::string answer_error(std::string_view id_json, std::string_view error) {
  return "{\"id\":" + std::string(id_json) + ",\"ok\":false,\"error\":" + quote(error) + "}";
}

std::string origin_of(std::string_view uri) {
  const auto colon = uri.find("://");
  if (colon == std::string_view::npos || colon == 0) return {};
  const auto scheme = uri.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
    return {};
  }
  auto rest = uri.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.empty()) return {};
  std::string out = std::string(scheme) + "://" + std::string(rest);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// handle compares `allowed_origin` exactly with the result of origin_of, so it must be lower-case,
// without a trailing slash, and not empty, because pages without an authority yield an empty
// origin.
dispatcher::dispatcher(std::string allowed_origin, sql::plugin *sql, host_services services)
    : m_allowed_origin(std::move(allowed_origin)), m_sql(sql), m_services(std::move(services)) {}

// Works in a fixed order: parse, id, command, arguments, origin, then routing. SQL commands are
// matched first, then the built-in ones, and the host's command map last, so a map entry cannot
// replace a built-in name.
void dispatcher::handle(std::string_view message, std::string_view page_uri, const answer_fn &answer) const noexcept {
  // Messages rejected before an id is read are answered with "id":null.
  std::string id = "null";
  bool answered = false; // the answer goes out once, even if a later step throws
  auto reply = [&](std::string text) {
    answered = true;
    answer(std::move(text));
  };
  try {
    // With exceptions turned off, a syntax error yields a discarded value, which the next test
    // turns into a rejected call.
    const json request = json::parse(message, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
      reply(answer_error(id, "malformed bridge message: expected a JSON object"));
      return;
    }
    if (const auto it = request.find("id"); it != request.end() && (it->is_number() || it->is_string())) {
      // dump keeps the id as JSON text, so the string id a7 stays quoted when the answer functions
      // splice it in.
      id = it->dump();
    }
    const auto cmd_it = request.find("cmd");
    if (cmd_it == request.end() || !cmd_it->is_string()) {
      reply(answer_error(id, "malformed bridge message: missing command name"));
      return;
    }
    const std::string cmd = cmd_it->get<std::string>();
    json args = json::object();
    if (const auto it = request.find("args"); it != request.end() && !it->is_null()) {
      if (!it->is_object()) {
        reply(answer_error(id, "malformed bridge message: arguments of " + cmd + " must be an object"));
        return;
      }
      args = *it;
    }

    // Only the app's own page may reach the host; a page from anywhere
    // else (a link followed to an outside site) gets nothing.
    if (origin_of(page_uri) != m_allowed_origin) {
      reply(answer_error(id, cmd + " not allowed on this page"));
      return;
    }

    // The answer may come later from another thread: keep it by value.
    auto deliver = [answer, id](sql::reply r) {
      // An empty result text becomes null, since splicing nothing after "result": would make the
      // answer invalid JSON.
      answer(r.ok ? answer_ok(id, r.json.empty() ? "null" : r.json) : answer_error(id, r.error));
    };

    if (sql::plugin::handles(cmd)) {
      if (!m_sql) {
        reply(answer_error(id, "the SQL plug-in is not available"));
        return;
      }
      // Set before the hand-over: from here `deliver` owns the answer, possibly on another thread,
      // and an exception must not cause a second one.
      answered = true;
      m_sql->invoke(cmd, args.dump(-1, ' ', false, json::error_handler_t::replace), std::move(deliver));
      return;
    }

    std::string text;
    std::string error;
    if (cmd == k_cmd_greet) {
      if (!text_arg(args, cmd, "name", text, error)) return reply(answer_error(id, error));
      reply(answer_ok(id, quote("Hello, " + text + "! " + std::string(k_greeting_close))));
      return;
    }
    if (cmd == k_cmd_open_url) {
      if (!text_arg(args, cmd, "url", text, error)) return reply(answer_error(id, error));
      if (!is_external_address(text)) {
        reply(answer_error(id, "not allowed to open " + text + ": only http, https, mailto and tel addresses"));
        return;
      }
      // An empty std::function marks a service the host lacks; calling it would throw
      // std::bad_function_call.
      if (!m_services.open_url) return reply(answer_error(id, "no link opener in this host"));
      answered = true;
      m_services.open_url(std::move(text), std::move(deliver));
      return;
    }
    if (cmd == k_cmd_print_html) {
      if (!text_arg(args, cmd, "html", text, error)) return reply(answer_error(id, error));
      if (!m_services.print_html) return reply(answer_error(id, "printing is not available in this host"));
      answered = true;
      m_services.print_html(std::move(text), std::move(deliver));
      return;
    }
    if (cmd == k_cmd_secret_get || cmd == k_cmd_secret_set || cmd == k_cmd_secret_delete) {
      if (!text_arg(args, cmd, "name", text, error)) return reply(answer_error(id, error));
      if (!is_secret_name(text)) {
        return reply(answer_error(id, argument_error(cmd, "name", "expected 1-128 letters, digits, '_', '.' or '-'")));
      }
      std::string value;
      if (cmd == k_cmd_secret_set) {
        if (!text_arg(args, cmd, "value", value, error)) return reply(answer_error(id, error));
        // The size counts bytes, not characters: 65536 pass, 65537 are rejected.
        if (value.size() > k_secret_value_max) {
          return reply(answer_error(id, argument_error(cmd, "value", "longer than 64 KiB")));
        }
      }
      // For secret_set this reference names secret_delete but is neither tested nor called;
      // secret_set takes an extra value, so it cannot share the reference.
      const auto &service = cmd == k_cmd_secret_get ? m_services.secret_get : m_services.secret_delete;
      if (cmd == k_cmd_secret_set ? !m_services.secret_set : !service) {
        return reply(answer_error(id, "credential store unavailable: not supported by this host"));
      }
      answered = true;
      if (cmd == k_cmd_secret_set)
        m_services.secret_set(std::move(text), std::move(value), std::move(deliver));
      else
        service(std::move(text), std::move(deliver));
      return;
    }
    if (const auto found = m_services.commands.find(cmd); found != m_services.commands.end() && found->second) {
      answered = true;
      // `args` is a local of this call, so a command that finishes later must copy what it needs
      // before returning.
      found->second(args, std::move(deliver));
      return;
    }
    reply(answer_error(id, "command " + cmd + " not found"));
  } catch (const std::exception &e) {
    // Out of memory or a failing answer sink: there is no one to tell but the page.
    try {
      // Building or sending this answer can throw too, and an exception leaving a noexcept
      // function would end the program, hence the inner try.
      if (!answered) answer(answer_error(id, std::string("bridge failure: ") + e.what()));
    } catch (...) {
    }
  } catch (...) {
  }
}

} // namespace tillwise::bridge
