// tillwise-sql-runner: the SQL plug-in behind a line-based stdio bridge, so
// the interface's data layer can be tested in Node against the real plug-in.
//
// Reads one JSON request per line on stdin:
//   {"id":N,"cmd":"plugin:sql|select","args":{...}}
// and writes one line per request on stdout, flushed at once:
//   {"id":N,"ok":true,"result":<json>}  or  {"id":N,"ok":false,"error":"text"}
// Calls for one database are answered in order; calls for different
// databases may overtake each other. At end of input the pending work is
// finished and the program exits with status 0.
#include "json_text.hpp"
#include "tillwise/sql/plugin.hpp"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

namespace {

using json = nlohmann::ordered_json;
namespace sql = tillwise::sql;

constexpr std::size_t max_line = 64U * 1024U * 1024U;
constexpr int max_nesting = 64;

std::mutex g_output_mutex;

void write_line(const std::string &line) {
  const std::lock_guard lock(g_output_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void answer(const std::string &id, const sql::reply &r) {
  std::string line = "{\"id\":" + id;
  if (r.ok) {
    line += ",\"ok\":true,\"result\":";
    line += r.json;
  } else {
    line += ",\"ok\":false,\"error\":";
    sql::detail::append_json_string(line, r.error);
  }
  line += "}\n";
  write_line(line);
}

// The numeric id of a request line that could not be parsed, when the line
// starts as the clients write it ({"id":N,...}); "null" otherwise. Lets the
// sender fail that one call instead of waiting for it forever.
std::string leading_id(const std::string &line) {
  constexpr std::string_view prefix = "{\"id\":";
  if (line.compare(0, prefix.size(), prefix) != 0) return "null";
  std::size_t end = prefix.size();
  while (end < line.size() && end < prefix.size() + 18 && line[end] >= '0' && line[end] <= '9') ++end;
  if (end == prefix.size() || end >= line.size() || line[end] != ',') return "null";
  return line.substr(prefix.size(), end - prefix.size());
}

// Handles one request line; never throws.
void handle_line(sql::plugin &plugin, const std::string &line) {
  std::string id = leading_id(line);
  try {
    if (line.size() > max_line) return answer(id, {false, {}, "invalid request: line longer than 64 MiB"});
    if (sql::detail::json_nesting_depth(line, max_nesting + 2) > max_nesting + 2) {
      return answer(id, {false, {}, "invalid request: nested too deeply"});
    }
    const json request = json::parse(line);
    if (!request.is_object()) return answer(id, {false, {}, "invalid request: expected a JSON object"});
    if (const auto found = request.find("id"); found != request.end()) id = found->dump();
    const auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
      return answer(id, {false, {}, "invalid request: `cmd` must be a string"});
    }
    const auto args = request.find("args");
    const std::string args_text = args == request.end() ? std::string("{}") : args->dump();
    plugin.invoke(cmd->get_ref<const std::string &>(), args_text, [id](const sql::reply &r) { answer(id, r); });
  } catch (const std::exception &e) {
    answer(id, {false, {}, std::string("invalid request: ") + e.what()});
  }
}

int usage(const char *program) {
  std::fprintf(stderr, "usage: %s [--config-dir DIR]\n", program);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::filesystem::path config_dir = sql::default_config_dir("com.norvalinks.tillwise");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config-dir" && i + 1 < argc) {
      config_dir = argv[++i];
    } else {
      return usage(argv[0]);
    }
  }
  std::ios::sync_with_stdio(false);
  {
    sql::plugin plugin(config_dir);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      handle_line(plugin, line);
    }
  } // the plug-in finishes every queued call before it is gone
  std::fflush(stdout);
  return 0;
}
