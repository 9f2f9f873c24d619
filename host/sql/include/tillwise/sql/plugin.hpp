// The SQL plug-in: opens SQLite files in the per-user configuration folder and
// runs statements for the page's "plugin:sql|..." bridge commands.
//
// Workload: one small database per till, thousands of short statements a
// minute from one page. Every loaded database has one connection served by one
// worker thread, so statements run in the order their calls arrive and a
// BEGIN ... COMMIT sent through separate calls spans the calls between them.
// Reads that need neither that order nor the writer's open transaction (the
// figures of a large shop) can go to "read" instead: up to two more
// connections that only read, each answering from one snapshot of the
// committed data, beside the writer and beside each other.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tillwise::sql {

// Outcome of one command: on success `json` holds the result as JSON text;
// on failure `json` is empty and `error` holds the plain error text that the
// page receives unchanged.
struct reply {
  bool ok = false;
  std::string json;
  std::string error;
};

using reply_fn = std::function<void(reply)>;

class plugin {
public:
  // config_dir: the folder in which "sqlite:<name>" files live; created on
  // first load when missing.
  explicit plugin(std::filesystem::path config_dir);
  // Runs every call already queued (each still gets its reply), then
  // closes the databases. Must not run inside a reply callback.
  ~plugin();
  plugin(const plugin &) = delete;
  plugin &operator=(const plugin &) = delete;

  // True for the seven commands this plug-in answers: load, execute,
  // select, close, batch (a list of {query, values, select?} run in
  // order on the database's connection, answered with each one's result
  // and stopped at the first failure), blocks (several such lists,
  // each run as its own transaction, stopping after a failed one; calls
  // of one `chain` run nothing once a block of the chain has failed), and
  // read (a list of {query, values} that only read, run in one read
  // transaction on a reader of a loaded database and answered with each
  // one's rows; a statement that would write, a pragma or a transaction
  // statement fails it). Closing a database closes its readers too.
  [[nodiscard]] static bool handles(std::string_view command);

  // Runs `command` with `args_json` (a JSON object as text). `done` is
  // called exactly once, on a worker thread (or on the caller's thread for
  // malformed requests). Never throws.
  void invoke(std::string_view command, std::string_view args_json, reply_fn done);

  // Blocking convenience for tests and the stdio runner. Must not be
  // called inside a reply callback (it would wait on its own worker).
  [[nodiscard]] reply invoke_sync(std::string_view command, std::string_view args_json);

private:
  struct impl;
  std::unique_ptr<impl> m_impl;
};

// The per-user configuration folder of the application: on Linux
// $XDG_CONFIG_HOME/<identifier> (or ~/.config/<identifier>).
[[nodiscard]] std::filesystem::path default_config_dir(std::string_view identifier);

} // namespace tillwise::sql
