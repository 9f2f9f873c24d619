// The bridge commands of backups, run on one worker thread of their own so
// the window never waits on the disk and backups never overlap:
//
//   backup_take    {kind: "daily"|"manual"|"session", folder?, db?} -> backup
//   backup_list    {folder?}                               -> {folder, backups: [backup...]}
//   backup_check   {file}                                  -> backup
//   backup_restore {file, folder?, db?}                    -> {restored: backup, kept: path|null}
//   backup_choose_folder {title?}                          -> path|null (system folder chooser)
//   backup_choose_file   {title?, folder?}                 -> path|null (system file chooser)
//
// where backup = {file, name, kind, taken_at, size, sales, unsynced}. `db`
// is the page's connection string (default "sqlite:tillwise.db"); `folder`
// and `file` are absolute paths; the default folder is "backups" beside the
// database. A restore closes the page's connection to the database first
// and reloads the page after answering; a restore that fails after the close
// opens the page's connection again, so the page keeps working without a
// reload. Every failure is a plain text.
#pragma once

#include "bridge/dispatcher.hpp"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tillwise::backup {

struct command_env {
  std::filesystem::path config_dir; // where "sqlite:<name>" files live
  sql::plugin *sql = nullptr;       // closes the page's connection before a restore; may be null
  // Reloads the page; called from the worker thread, once per restore.
  std::function<void()> reload_page;
  // Shows the system's chooser for a folder (or a database file) on the
  // main thread and calls `done` with the path or nothing when cancelled.
  std::function<void(bool folder, std::string title, std::optional<std::string> start,
                     std::function<void(std::optional<std::string>)> done)>
      choose_path;
};

class backup_service {
public:
  explicit backup_service(command_env env);
  // Finishes the queued work (each call still gets its answer), then ends the worker.
  ~backup_service();
  backup_service(const backup_service &) = delete;
  backup_service &operator=(const backup_service &) = delete;

  // Adds the commands above to `services.commands`. The service must
  // outlive the dispatcher that uses them.
  void add_commands(bridge::host_services &services);

  [[nodiscard]] std::filesystem::path default_folder() const { return m_env.config_dir / "backups"; }

private:
  void post(std::function<void()> job);
  void worker_loop();

  command_env m_env;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::thread m_thread; // last: starts once everything else exists
};

} // namespace tillwise::backup
