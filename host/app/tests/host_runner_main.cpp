// tillwise-host-runner: the window program's bridge without the window, for
// the interface's Node tests that need the host's own commands (backups) as
// well as the SQL plug-in.
//
// Same line protocol as tillwise-sql-runner: one JSON request per line on
// stdin, {"id":N,"cmd":"...","args":{...}}, and one answer line per request
// on stdout, {"id":N,"ok":true,"result":...} or {"id":N,"ok":false,"error":
// "text"}. Every request goes through the real bridge dispatcher, as a call
// from the app's own page would, so the SQL plug-in and the backup commands
// answer exactly as they do in the window. Where the window would reload the
// page after a restore, the runner writes the line {"event":"reload"}. There
// is no folder or file chooser: those commands are refused. At end of input
// the queued work is finished and the program exits with status 0.
#include "app_identity.hpp"
#include "backup/backup_commands.hpp"
#include "bridge/dispatcher.hpp"
#include "pin/pin_hash.hpp"
#include "tillwise/sql/plugin.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

namespace {

namespace sql = tillwise::sql;
namespace bridge = tillwise::bridge;
namespace backup = tillwise::backup;

std::mutex g_output_mutex;

// Writes one line and flushes it; answers come from several threads.
void write_line(std::string line) {
  line.push_back('\n');
  const std::lock_guard lock(g_output_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int usage(const char *program) {
  std::fprintf(stderr, "usage: %s --config-dir DIR\n", program);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::filesystem::path config_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config-dir" && i + 1 < argc) {
      config_dir = argv[++i];
    } else {
      return usage(argv[0]);
    }
  }
  // A test runner never falls back to the user's own database.
  if (config_dir.empty()) return usage(argv[0]);
  std::ios::sync_with_stdio(false);
  const std::string page_uri(tillwise::k_start_url);
  {
    sql::plugin plugin(config_dir);
    bridge::host_services services;
    backup::command_env env;
    env.config_dir = config_dir;
    env.sql = &plugin;
    env.reload_page = [] { write_line(R"({"event":"reload"})"); };
    {
      // Destroyed before the plug-in: a queued restore still closes the page's connection.
      tillwise::pin::pin_service pins; // finishes its queued hashes before the plug-in goes
      backup::backup_service backups(std::move(env));
      backups.add_commands(services);
      pins.add_commands(services);
      const bridge::dispatcher dispatcher(std::string(tillwise::k_origin), &plugin, std::move(services));
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        dispatcher.handle(line, page_uri, [](std::string answer) { write_line(std::move(answer)); });
      }
    } // the backup worker finishes its queued work
  } // the plug-in finishes every queued call
  std::fflush(stdout);
  return 0;
}
