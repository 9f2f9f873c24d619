// Argument checks and the worker of the backup commands.
#include "backup/backup_commands.hpp"

#include "backup/backup_store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace tillwise::backup {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Turns the page's JSON calls into backup jobs and their results into JSON answers. Each command
// checks its arguments on the calling thread and answers a bad one at once; the disk work goes
// into a queue guarded by m_mutex, which one worker drains in order, so two jobs never overlap.
// The chooser commands skip the queue and hand over to choose_path. A restore closes the page's
// SQL connection before it touches the database, then either reloads the page or, on failure,
// opens the connection again.
constexpr std::string_view k_default_db = "sqlite:tillwise.db";
constexpr std::size_t k_path_max = 4096;

// By default dump throws on text that is not UTF-8, and file names may hold any bytes; replace
// substitutes those bytes so that an answer still goes out.
sql::reply ok(const json &value) { return {true, value.dump(-1, ' ', false, json::error_handler_t::replace), {}}; }
sql::reply failed(std::string error) { return {false, {}, std::move(error)}; }

json to_json(const backup_info &info) {
  return {{"file", info.file.string()}, {"name", info.file.filename().string()},
          {"kind", info.kind},          {"taken_at", info.taken_at},
          {"size", info.size},          {"sales", info.sales},
          {"unsynced", info.unsynced}};
}

// An optional text argument; false with `error` set when present but not text.
bool optional_text(const json &args, std::string_view cmd, const char *key, std::optional<std::string> &out,
                   std::string &error) {
  const auto it = args.find(key);
  // An absent or null argument counts as success and leaves `out` empty, so the caller's value_or
  // supplies the default.
  if (it == args.end() || it->is_null()) return true;
  if (!it->is_string()) {
    error = "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: expected a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

// An absolute path from the page, as given (never resolved against the
// program's own folder).
bool path_arg(const json &args, std::string_view cmd, const char *key, bool required, std::optional<fs::path> &out,
              std::string &error) {
  std::optional<std::string> text;
  if (!optional_text(args, cmd, key, text, error)) return false;
  // With `required` set, success means `out` holds a path, which is why callers may dereference it
  // without a further test.
  if (!text) {
    if (required) error = "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: missing";
    return !required;
  }
  // A NUL is refused because system calls end a path at the first one and would open a different
  // file from the one named here.
  if (text->empty() || text->size() > k_path_max || text->find('\0') != std::string::npos ||
      !fs::path(*text).is_absolute()) {
    error = "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: expected an absolute path";
    return false;
  }
  // This works on the text alone: "/a/b/../c" becomes "/a/c" without touching the disk or
  // following links.
  out = fs::path(*text).lexically_normal();
  return true;
}

// The database file of a connection string "sqlite:<name>" in `config_dir`.
bool database_arg(const json &args, std::string_view cmd, const fs::path &config_dir, fs::path &out,
                  std::string &error) {
  std::optional<std::string> text;
  if (!optional_text(args, cmd, "db", text, error)) return false;
  const std::string db = text.value_or(std::string(k_default_db));
  // The 7 is the length of "sqlite:". Any other prefix yields an empty name, which the test below
  // rejects.
  const std::string name = db.starts_with("sqlite:") ? db.substr(7) : std::string();
  // The allowed characters contain no slash, and "." and ".." are refused by name, so the result
  // is a direct child of config_dir.
  const bool plain = !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
                     std::all_of(name.begin(), name.end(),
                                 [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c == '-'; });
  if (!plain) {
    error = "invalid args `db` for command `" + std::string(cmd) + "`: expected \"sqlite:<file name>\"";
    return false;
  }
  out = config_dir / name;
  return true;
}

} // namespace

backup_service::backup_service(command_env env) : m_env(std::move(env)) {
  m_thread = std::thread([this] { worker_loop(); });
}

backup_service::~backup_service() {
  {
    // The flag is set under the mutex so that the worker cannot test its wait condition, miss the
    // change and then sleep through the notification.
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void backup_service::post(std::function<void()> job) {
  {
    const std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void backup_service::worker_loop() {
  // This changes the priority of the calling thread, so it has to run here on the worker and not
  // in the constructor.
  yield_to_checkouts();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      // The exit test looks at the queue, not at m_stopping: wait returns with an empty queue only
      // when stopping, so jobs already posted are still run first.
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    // The job runs after the lock is released, so post never waits for a long backup. An exception
    // leaving the thread function would end the whole program.
    try {
      job();
    } catch (...) {
      // A job answers its own caller; the worker serves the next one.
    }
  }
}

void backup_service::add_commands(bridge::host_services &services) {
  auto &commands = services.commands;

  commands["backup_take"] = [this](const json &args, sql::reply_fn done) {
    std::string error;
    std::optional<std::string> kind_text;
    std::optional<fs::path> folder;
    fs::path database;
    if (!optional_text(args, "backup_take", "kind", kind_text, error) ||
        !path_arg(args, "backup_take", "folder", false, folder, error) ||
        !database_arg(args, "backup_take", m_env.config_dir, database, error)) {
      return done(failed(error));
    }
    // A missing kind becomes "", which requested_kind refuses, so this argument is needed even
    // though it is read as optional.
    const auto kind = requested_kind(kind_text.value_or(""));
    if (!kind)
      return done(
          failed("invalid args `kind` for command `backup_take`: expected \"daily\", \"manual\" or \"session\""));
    // Everything is captured by value because `args` and the locals are gone by the time the
    // worker runs the job.
    post([this, database, folder = folder.value_or(default_folder()), kind = *kind, done = std::move(done)] {
      std::string why;
      const auto taken = take_backup(database, folder, kind, why);
      done(taken ? ok(to_json(*taken)) : failed(why));
    });
  };

  commands["backup_list"] = [this](const json &args, sql::reply_fn done) {
    std::string error;
    std::optional<fs::path> folder;
    if (!path_arg(args, "backup_list", "folder", false, folder, error)) return done(failed(error));
    post([folder = folder.value_or(default_folder()), done = std::move(done)] {
      json list = json::array();
      for (const auto &info : list_backups(folder)) list.push_back(to_json(info));
      done(ok({{"folder", folder.string()}, {"backups", std::move(list)}}));
    });
  };

  commands["backup_check"] = [this](const json &args, sql::reply_fn done) {
    std::string error;
    std::optional<fs::path> file;
    if (!path_arg(args, "backup_check", "file", true, file, error)) return done(failed(error));
    post([file = *file, done = std::move(done)] {
      std::string why;
      const auto checked = check_candidate(file, why);
      done(checked ? ok(to_json(*checked)) : failed(why));
    });
  };

  commands["backup_restore"] = [this](const json &args, sql::reply_fn done) {
    std::string error;
    std::optional<fs::path> file, folder;
    fs::path database;
    std::optional<std::string> db;
    if (!path_arg(args, "backup_restore", "file", true, file, error) ||
        !path_arg(args, "backup_restore", "folder", false, folder, error) ||
        !database_arg(args, "backup_restore", m_env.config_dir, database, error) ||
        !optional_text(args, "backup_restore", "db", db, error)) {
      return done(failed(error));
    }
    post([this, file = *file, folder = folder.value_or(default_folder()), database,
          db = db.value_or(std::string(k_default_db)), done = std::move(done)] {
      std::string why;
      // A file that cannot replace the database leaves the page's
      // connection as it was.
      if (!check_candidate(file, why)) return done(failed(why));
      const std::string db_args = json{{"db", db}}.dump();
      // "not loaded" is fine: nothing to close, and nothing to open again.
      const bool was_open = m_env.sql && m_env.sql->invoke_sync("plugin:sql|close", db_args).ok;
      const auto restored = restore_backup(file, database, folder, why);
      if (!restored) {
        // The page stays as it is and keeps selling: its connection comes
        // back on the database that was there (or, if the swap went through
        // and only the final check failed, on the restored one).
        if (was_open) (void)m_env.sql->invoke_sync("plugin:sql|load", db_args);
        // The connection is opened again before this answer, so the page can query as soon as it
        // hears of the failure.
        return done(failed(why));
      }
      // `kept` is null when there was no database, or only an empty file, to set aside.
      done(ok({{"restored", to_json(restored->restored)},
               {"kept", restored->kept ? json(restored->kept->string()) : json(nullptr)}}));
      // The reload comes after the answer because it discards the page that is waiting for it.
      if (m_env.reload_page) m_env.reload_page();
    });
  };

  // Builds the handler for both choosers. `cmd` and `default_title` are kept as bare pointers, so
  // callers must pass string literals or other text that outlives the handlers.
  const auto chooser = [this](bool folder, const char *cmd, const char *default_title) {
    return [this, folder, cmd, default_title](const json &args, sql::reply_fn done) {
      std::string error;
      std::optional<std::string> title;
      std::optional<fs::path> start;
      if (!optional_text(args, cmd, "title", title, error) || !path_arg(args, cmd, "folder", false, start, error)) {
        return done(failed(error));
      }
      if (!m_env.choose_path) return done(failed("no folder chooser in this host"));
      // The answer is sent from the callback. Cancelling is a success with null, not a failure.
      m_env.choose_path(folder, title.value_or(default_title),
                        start ? std::optional<std::string>(start->string()) : std::nullopt,
                        [done = std::move(done)](std::optional<std::string> chosen) {
                          done(ok(chosen ? json(*chosen) : json(nullptr)));
                        });
    };
  };
  commands["backup_choose_folder"] = chooser(true, "backup_choose_folder", "Choose the backup folder");
  commands["backup_choose_file"] = chooser(false, "backup_choose_file", "Choose a backup to restore");
}

} // namespace tillwise::backup
