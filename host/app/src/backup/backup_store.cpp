// Taking, listing, checking and restoring backups of the till's database.
#include "backup/backup_store.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

namespace tillwise::backup {

namespace {

// Copies a live SQLite database into files named by UTC time and kind, thins out old copies and
// puts one back. take copies into a ".part" file through SQLite's backup API, checks and renames
// it, then calls rotate. The file name is the only record of a backup's kind and time, so
// parse_name must accept the names take writes. restore_backup validates the file with
// check_candidate, sets the current database aside through the same take, and only then overwrites
// it. The functions share no state except the files on disk.
constexpr std::string_view k_prefix = "tillwise-";
constexpr std::string_view k_suffix = ".db";
constexpr std::size_t k_stamp_length = 19; // YYYYMMDD-HHMMSS-mmm
constexpr int k_busy_timeout_ms = 15000;

// One SQLite connection, closed when it goes out of scope.
class connection {
public:
  connection() = default;
  ~connection() { close(); }
  connection(const connection &) = delete;
  connection &operator=(const connection &) = delete;

  // Opens `target` (a path, or a file: URI with SQLITE_OPEN_URI).
  bool open(const std::string &target, int flags, std::string &error) {
    const int rc = sqlite3_open_v2(target.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite normally hands back a handle even when opening fails, so the message is read from
      // it before close; without a handle only the result code can be explained.
      error = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
      close();
      return false;
    }
    sqlite3_busy_timeout(m_db, k_busy_timeout_ms);
    return true;
  }
  void close() {
    // Clearing the pointer makes a second call harmless: take closes its source early and the
    // destructor closes again.
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
  [[nodiscard]] sqlite3 *get() const { return m_db; }
  [[nodiscard]] std::string message() const { return m_db ? sqlite3_errmsg(m_db) : "no database"; }

  bool exec(const char *sql, std::string &error) const {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    error = message();
    return false;
  }
  // The first column of every row, as text (at most `limit` rows).
  bool texts(const std::string &sql, std::vector<std::string> &out, std::string &error,
             std::size_t limit = 1000) const {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      error = message();
      return false;
    }
    // Starting at SQLITE_ROW makes a loop stopped by `limit` count as success, the same as one
    // that ran to SQLITE_DONE.
    int rc = SQLITE_ROW;
    while (out.size() < limit && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const auto *text = sqlite3_column_text(stmt, 0);
      out.emplace_back(text ? reinterpret_cast<const char *>(text) : "");
    }
    // The message must be read before sqlite3_finalize, the next SQLite call on this connection,
    // can change it.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) error = message();
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  }
  bool integer(const std::string &sql, std::int64_t &out, std::string &error) const {
    std::vector<std::string> rows;
    if (!texts(sql, rows, error, 1)) return false;
    // No row, NULL and empty text all give 0. The query must otherwise yield a number, since stoll
    // throws on other text.
    out = rows.empty() ? 0 : std::stoll(rows.front().empty() ? "0" : rows.front());
    return true;
  }

private:
  sqlite3 *m_db = nullptr;
};

// A read-only, immutable URI for a file nobody writes while we read it: no
// journal is replayed and no -shm file is made beside it.
std::string read_only_uri(const fs::path &file) {
  std::string uri = "file:";
  // A "?", "#" or "%" left as it is would change how the URI is parsed. A space, byte 32, becomes
  // "%20": 32 >> 4 is 2 and 32 & 15 is 0.
  for (const unsigned char c : file.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      static constexpr char k_hex[] = "0123456789ABCDEF";
      uri.push_back('%');
      uri.push_back(k_hex[c >> 4]);
      uri.push_back(k_hex[c & 15]);
    }
  }
  // With immutable=1 SQLite takes no locks and does not notice changes, so this URI suits only
  // files that nobody is writing.
  return uri + "?mode=ro&immutable=1";
}

bool open_for_reading(connection &db, const fs::path &file, std::string &error) {
  return db.open(read_only_uri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, error);
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    // Doubling a quote keeps it inside the identifier: a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

// Sales and unsynced rows of an open copy; zero where a table is missing.
void read_counts(const connection &db, backup_info &info) {
  std::string ignored;
  std::vector<std::string> tables;
  db.texts("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'sales'", tables, ignored);
  if (!tables.empty()) db.integer("SELECT count(*) FROM sales", info.sales, ignored);
  tables.clear();
  // An underscore is a wildcard in LIKE, so it is escaped to match only names that really start
  // with "sqlite_". Tables are found by their sync_status column, so a new table that has one is
  // counted without a change here.
  db.texts("SELECT m.name FROM sqlite_schema AS m WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
           "AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) WHERE name = 'sync_status') ORDER BY m.name",
           tables, ignored);
  info.unsynced = 0;
  for (const auto &table : tables) {
    std::int64_t n = 0;
    if (db.integer("SELECT count(*) FROM " + quote_identifier(table) + " WHERE sync_status = 0", n, ignored)) {
      info.unsynced += n;
    }
  }
}

std::tm utc(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm parts{};
  // gmtime_r fills the caller's struct, whereas gmtime returns a buffer shared between threads.
  gmtime_r(&seconds, &parts);
  return parts;
}

int milliseconds_of(std::chrono::system_clock::time_point at) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000);
}

// "YYYYMMDD-HHMMSS-mmm" in UTC.
std::string stamp_of(std::chrono::system_clock::time_point at) {
  const std::tm t = utc(at);
  std::array<char, 64> text{};
  // tm_year counts from 1900 and tm_mon from 0. The zero-padded fixed widths make alphabetical
  // order equal to time order, which rotate depends on.
  std::snprintf(text.data(), text.size(), "%04d%02d%02d-%02d%02d%02d-%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, milliseconds_of(at));
  return text.data();
}

std::string iso_of(std::chrono::system_clock::time_point at) {
  const std::tm t = utc(at);
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, milliseconds_of(at));
  return text.data();
}

struct parsed_name {
  std::string stamp;
  std::string kind;
};

// Reads "tillwise-YYYYMMDD-HHMMSS-mmm-<kind>.db"; nothing for other names.
std::optional<parsed_name> parse_name(const std::string &name) {
  if (!name.starts_with(k_prefix) || !name.ends_with(k_suffix)) return std::nullopt;
  // The prefix ends in a dash and the suffix starts with a dot, so the two cannot overlap and this
  // length cannot drop below zero.
  const std::string middle = name.substr(k_prefix.size(), name.size() - k_prefix.size() - k_suffix.size());
  // The 2 stands for the dash after the stamp and at least one letter of the kind, so the shortest
  // middle part has 21 characters.
  if (middle.size() < k_stamp_length + 2 || middle[k_stamp_length] != '-') return std::nullopt;
  const std::string stamp = middle.substr(0, k_stamp_length);
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    // Eight date digits put the first dash at 8, and six time digits put the second at 15. Only
    // the shape is tested, so a month of 13 would pass.
    const bool dash = i == 8 || i == 15;
    if (dash ? stamp[i] != '-' : !std::isdigit(static_cast<unsigned char>(stamp[i]))) return std::nullopt;
  }
  // The kind is everything after the stamp, because "before-restore" contains a dash itself.
  const std::string kind = middle.substr(k_stamp_length + 1);
  if (kind != "daily" && kind != "manual" && kind != "session" && kind != "before-restore") return std::nullopt;
  return parsed_name{stamp, kind};
}

std::string iso_of_stamp(const std::string &s) {
  // The offsets step over the dashes: the time starts at 9, after the dash at 8, and the
  // milliseconds at 16, after the dash at 15.
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + "T" + s.substr(9, 2) + ":" + s.substr(11, 2) +
         ":" + s.substr(13, 2) + "." + s.substr(16, 3) + "Z";
}

std::string file_time_iso(const fs::path &file) {
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  if (ec) return {};
  // The file clock may count from a different epoch, so its value is converted to system time
  // before formatting. An unreadable time gives empty text.
  return iso_of(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written)));
}

// Flushes a file or folder to the disk; a backup on a USB stick must be
// there when the stick is pulled.
void make_durable(const fs::path &path) {
  // A read-only descriptor is enough for fsync and is the only kind a folder can be opened with.
  // Failure is silent: callers do not learn that a flush was skipped.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The rows of PRAGMA integrity_check, or the error that stopped it.
bool sound(const connection &db, std::string &problem) {
  std::vector<std::string> rows;
  std::string error;
  if (!db.texts("PRAGMA integrity_check(20)", rows, error)) {
    problem = error;
    return false;
  }
  // An intact database answers with the single row "ok"; otherwise each row names a problem, of
  // which only the first is reported.
  if (rows.size() == 1 && rows.front() == "ok") return true;
  problem = rows.empty() ? "no answer from the integrity check" : rows.front();
  return false;
}

// Copies `from` into `to` with the backup API, `pages` at a time. A copy
// from a rollback-journal database starts again whenever another
// connection writes; after three such restarts (a till selling without a
// pause) the rest is copied under one read lock, and writers wait for it.
bool copy_pages(const connection &from, const connection &to, int pages, std::chrono::milliseconds pause,
                std::chrono::seconds give_up_after, std::string &error,
                const std::function<void(int copied_pages)> &after_step = {}) {
  // The destination comes first in this call, and SQLite leaves a failure to start on the
  // destination's connection.
  sqlite3_backup *copy = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  if (!copy) {
    error = to.message();
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + give_up_after;
  int rc = SQLITE_OK;
  int restarts = 0;
  int last_remaining = -1;
  bool holding = false;
  for (;;) {
    // A negative `pages` copies all that remains in one step, which restore_backup uses.
    rc = sqlite3_backup_step(copy, pages);
    if (rc == SQLITE_DONE) break;
    // Busy and locked are passing states worth another try; any other error ends the copy at once.
    const bool busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
    if (rc != SQLITE_OK && !busy) break;
    if (std::chrono::steady_clock::now() > deadline) break;
    const int remaining = sqlite3_backup_remaining(copy);
    // The remaining count falls while a copy advances, so a rise means it began again. At 100
    // pages a step on a 1000-page file, 900, 800, 900 counts as one restart.
    if (rc == SQLITE_OK && last_remaining >= 0 && remaining > last_remaining) ++restarts;
    last_remaining = remaining;
    if (rc == SQLITE_OK && after_step) after_step(sqlite3_backup_pagecount(copy) - remaining);
    if (restarts >= 3 && !holding) {
      std::string ignored;
      std::vector<std::string> rows;
      // BEGIN alone takes no lock; the SELECT is what acquires the read lock that stops writers
      // from committing.
      holding = from.exec("BEGIN", ignored) && from.texts("SELECT count(*) FROM sqlite_schema", rows, ignored);
      // If the SELECT failed, the transaction from BEGIN is still open and would make the next
      // BEGIN fail.
      if (!holding) from.exec("ROLLBACK", ignored);
    }
    // The pause gives writers room between steps. Once the read lock is held, pausing would only
    // make them wait longer.
    if (busy)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    else if (!holding && pause.count() > 0)
      std::this_thread::sleep_for(pause);
  }
  // This runs on every way out of the loop, because it frees the copy and releases the locks the
  // copy holds.
  const int finished = sqlite3_backup_finish(copy);
  if (holding) {
    std::string ignored;
    from.exec("ROLLBACK", ignored);
  }
  if (rc == SQLITE_DONE && finished == SQLITE_OK) return true;
  // SQLITE_DONE here means finishing failed, SQLITE_OK means the deadline passed between good
  // steps, and any other code explains itself.
  error = rc == SQLITE_DONE ? to.message() : (rc == SQLITE_OK ? "the database kept changing" : sqlite3_errstr(rc));
  return false;
}

// Starts a read transaction on `db` (WAL mode). Starting one can meet a
// passing SQLITE_BUSY (a checkpoint restarting the log) that the busy
// handler does not cover, so it is tried again for a while.
bool open_snapshot(const connection &db, std::chrono::seconds give_up_after, std::string &error) {
  const auto deadline = std::chrono::steady_clock::now() + give_up_after;
  for (;;) {
    std::vector<std::string> rows;
    std::string ignored;
    // BEGIN is deferred, so the snapshot is fixed only by the first read. The ROLLBACK after a
    // failure clears a half-started transaction and leaves `error` with the reason of the latest
    // try.
    if (db.exec("BEGIN", error) && db.texts("SELECT count(*) FROM sqlite_schema", rows, error)) return true;
    db.exec("ROLLBACK", ignored);
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The page size of an open database (4096 when it cannot be read).
std::uintmax_t page_size_of(const connection &db) {
  std::int64_t size = 0;
  std::string ignored;
  return db.integer("PRAGMA page_size", size, ignored) && size > 0 ? static_cast<std::uintmax_t>(size) : 4096;
}

// Flushes a file being written to the disk every `every` bytes, so that
// the written data never piles up in the system's cache. Every flush
// blocks only the thread that writes the file.
class steady_flush {
public:
  steady_flush(const fs::path &file, std::uintmax_t every) : m_every(every) {
    // The file must already exist, since it is opened without O_CREAT. With `every` at 0 the
    // descriptor stays -1 and copied does nothing.
    if (m_every > 0) m_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~steady_flush() {
    if (m_fd >= 0) ::close(m_fd);
  }
  steady_flush(const steady_flush &) = delete;
  steady_flush &operator=(const steady_flush &) = delete;

  // `pages` of `page_size` bytes have been copied so far.
  void copied(int pages, std::uintmax_t page_size) {
    if (m_fd < 0 || pages <= 0) return;
    const std::uintmax_t bytes = static_cast<std::uintmax_t>(pages) * page_size;
    // With `every` at 4194304 and 4096-byte pages, the first flush comes once 1024 pages are
    // copied, and the next not before 1024 more.
    if (bytes < m_flushed + m_every) return;
    ::fdatasync(m_fd);
    m_flushed = bytes;
  }

private:
  std::uintmax_t m_every;
  std::uintmax_t m_flushed = 0;
  int m_fd = -1;
};

struct copy_request {
  backup_kind kind;
  bool require_sound = true; // a copy kept aside before a restore is kept even when damaged
};

std::optional<backup_info> take(const fs::path &database, const fs::path &folder, copy_request request,
                                std::string &error, const backup_options &options) {
  error.clear();
  std::error_code ec;
  if (!fs::is_regular_file(database, ec)) {
    error = "could not back up the database: there is no database at " + database.string();
    return std::nullopt;
  }
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    error = "could not back up the database: cannot create the backup folder " + folder.string() +
            (ec ? ": " + ec.message() : "");
    return std::nullopt;
  }
  auto at = options.now.value_or(std::chrono::system_clock::now());
  const std::string kind(kind_name(request.kind));
  fs::path target;
  // Names resolve to a millisecond, so a taken name moves the time on by 1 ms until one is free,
  // and no existing backup is overwritten. taken_at is later made from the same shifted time and
  // so agrees with the name.
  for (;; at += std::chrono::milliseconds(1)) {
    target = folder / (std::string(k_prefix) + stamp_of(at) + "-" + kind + std::string(k_suffix));
    if (!fs::exists(target, ec)) break;
  }
  fs::path part = target;
  part += ".part";
  // A leftover from an interrupted run would otherwise be opened as an existing database.
  // parse_name rejects the ".part" ending, so such a leftover is neither listed nor counted.
  fs::remove(part, ec);

  backup_info info;
  bool ok = false;
  {
    // Both connections belong to this block so that they are closed before the file is flushed and
    // renamed below.
    connection source, copy;
    std::string mode_error;
    std::vector<std::string> mode;
    // Opening without SQLITE_OPEN_CREATE means a database that vanishes after the check above is
    // reported, not replaced by an empty one.
    ok = source.open(database.string(), SQLITE_OPEN_READWRITE, error) &&
         source.texts("PRAGMA journal_mode", mode, error);
    const bool wal = ok && !mode.empty() && mode.front() == "wal";
    // In WAL mode one read transaction is one snapshot for every step.
    ok = ok && (!wal || open_snapshot(source, options.give_up_after, error));
    ok = ok && copy.open(part.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    // The copy reaches the disk a few MiB at a time: written all at once at
    // the end, a shop-sized file queues so much at the disk that every
    // checkout's commit waits behind it.
    steady_flush flush(part, options.flush_every_bytes);
    const std::uintmax_t page_bytes = ok ? page_size_of(source) : 0;
    // In WAL mode the snapshot does not block writers, so there is no need to pause between steps,
    // and pausing would only keep the snapshot open longer.
    ok = ok && copy_pages(source, copy, options.pages_per_step,
                          wal ? std::chrono::milliseconds(0) : options.pause_between_steps, options.give_up_after, error,
                          [&](int copied) { flush.copied(copied, page_bytes); });
    if (wal) source.exec("ROLLBACK", mode_error);
    source.close();
    // The copy is one self-contained file.
    ok = ok && copy.exec("PRAGMA journal_mode = DELETE", error);
    std::string problem;
    if (ok && request.require_sound && !sound(copy, problem)) {
      ok = false;
      error = "the copy failed its integrity check: " + problem;
    }
    if (ok) read_counts(copy, info);
  }
  if (ok) {
    // The order matters: contents first, then the rename, then the folder entry below. The final
    // name therefore appears only once the copy is complete and flushed.
    make_durable(part);
    fs::rename(part, target, ec);
    if (ec) {
      ok = false;
      error = ec.message();
    }
  }
  if (!ok) {
    fs::remove(part, ec);
    error = "could not back up the database: " + error;
    return std::nullopt;
  }
  make_durable(folder);
  info.file = target;
  info.kind = kind;
  info.taken_at = iso_of(at);
  info.size = fs::file_size(target, ec);
  // Old backups are removed only after the new one is in place. A failed attempt returns earlier,
  // so repeated failures do not use up the existing copies.
  rotate(folder, request.kind, options);
  return info;
}

} // namespace

std::string_view kind_name(backup_kind kind) {
  // These words become part of file names. A kind added here must also be accepted by parse_name,
  // or its backups would be neither listed nor rotated.
  switch (kind) {
  case backup_kind::daily: return "daily";
  case backup_kind::manual: return "manual";
  case backup_kind::session: return "session";
  case backup_kind::before_restore: return "before-restore";
  }
  return "manual";
}

std::optional<backup_kind> requested_kind(std::string_view name) {
  if (name == "daily") return backup_kind::daily;
  if (name == "manual") return backup_kind::manual;
  if (name == "session") return backup_kind::session;
  // "before-restore" ends up here too: that kind is made only by restore_backup and cannot be
  // asked for by name.
  return std::nullopt;
}

std::optional<backup_info> take_backup(const fs::path &database, const fs::path &folder, backup_kind kind,
                                       std::string &error, const backup_options &options) {
  return take(database, folder, {kind, true}, error, options);
}

// Lowers the priority of the calling thread, so it must be called on the thread that does the
// copying. The result is ignored because a refusal only leaves the priority as it was; off Linux
// this does nothing.
void yield_to_checkouts() {
#ifdef __linux__
  // On Linux a thread's nice value is its own (PRIO_PROCESS with its thread id).
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
}

void rotate(const fs::path &folder, backup_kind kind, const backup_options &options) {
  const std::string wanted(kind_name(kind));
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(folder, ec)) {
    const auto parsed = parse_name(entry.path().filename().string());
    // Only names that parse and carry this kind become candidates, so other files kept in the
    // folder are not deleted.
    if (parsed && parsed->kind == wanted && entry.is_regular_file(ec)) found.emplace_back(parsed->stamp, entry.path());
  }
  // Newest first; equal stamps (never made by us) by name, so the choice is stable.
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a > b; });
  if (kind == backup_kind::daily) {
    // One per UTC day, the newest of it, for the newest `keep_daily` days.
    std::size_t days = 0;
    std::string last_day;
    for (const auto &[stamp, file] : found) {
      const std::string day = stamp.substr(0, 8);
      // With keep_daily at 2 and two backups from day 3, then one each from days 2 and 1, the
      // newer of day 3 and the one of day 2 stay; the other two are removed.
      const bool keep = day != last_day && days < options.keep_daily;
      if (day != last_day) ++days;
      last_day = day;
      if (!keep) fs::remove(file, ec);
    }
    return;
  }
  const std::size_t keep = kind == backup_kind::manual    ? options.keep_manual
                           : kind == backup_kind::session ? options.keep_session
                                                          : options.keep_before_restore;
  // The list is newest first, so with 7 files and a limit of 5 the entries at 5 and 6 go; with
  // fewer files than the limit the loop does not run.
  for (std::size_t i = keep; i < found.size(); ++i) fs::remove(found[i].second, ec);
}

std::vector<backup_info> list_backups(const fs::path &folder) {
  std::vector<backup_info> out;
  std::error_code ec;
  // With an error code given, a folder that is missing or unreadable yields no entries instead of
  // an exception, and the list comes back empty.
  for (const auto &entry : fs::directory_iterator(folder, ec)) {
    const auto parsed = parse_name(entry.path().filename().string());
    if (!parsed || !entry.is_regular_file(ec)) continue;
    backup_info info;
    info.file = entry.path();
    info.kind = parsed->kind;
    info.taken_at = iso_of_stamp(parsed->stamp);
    info.size = entry.file_size(ec);
    connection db;
    std::string error;
    // A backup that cannot be opened is still listed, just without counts read from it.
    if (open_for_reading(db, info.file, error)) read_counts(db, info);
    out.push_back(std::move(info));
  }
  std::sort(out.begin(), out.end(), [](const backup_info &a, const backup_info &b) {
    return a.taken_at != b.taken_at ? a.taken_at > b.taken_at : a.file > b.file;
  });
  return out;
}

std::optional<backup_info> check_candidate(const fs::path &file, std::string &error) {
  error.clear();
  const std::string name = file.filename().string();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    error = "there is no backup file at " + file.string();
    return std::nullopt;
  }
  const std::uintmax_t size = fs::file_size(file, ec);
  std::array<unsigned char, 100> header{};
  {
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char *>(header.data()), header.size());
    // The 16 bytes compared include the NUL that ends the literal, which is part of SQLite's file
    // signature. A file shorter than 100 bytes fails the stream test first.
    if (!in || std::memcmp(header.data(), "SQLite format 3", 16) != 0) {
      error = name + " is not a till database: it is not an SQLite file";
      return std::nullopt;
    }
  }
  // SQLite stores its header numbers with the highest byte first, so the bytes 0, 0, 1, 2 read as
  // 258.
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
           (std::uint32_t{header[at + 2]} << 8) | std::uint32_t{header[at + 3]};
  };
  const std::uint32_t raw_page = (std::uint32_t{header[16]} << 8) | header[17];
  // 65536 does not fit the two-byte field, so the format stores 1 for it; the bytes 16 and 0 mean
  // 4096.
  const std::uintmax_t page_size = raw_page == 1 ? 65536 : raw_page;
  const std::uintmax_t pages = be32(28);
  // The page count in the header holds only if the change counter at 24 equals the copy at 92; a
  // writer that does not maintain the count leaves them different.
  const bool pages_valid = pages > 0 && be32(24) == be32(92);
  // Ten pages of 4096 bytes need 40960, so a file of 36864 is refused although it is a whole
  // number of pages. Testing for less than 512 first also keeps a page size of 0 away from the
  // remainder.
  if (page_size < 512 || (pages_valid && pages * page_size > size) || size % page_size != 0) {
    error = name + " is incomplete: the file is cut short (" + std::to_string(size) + " bytes" +
            (pages_valid ? " of " + std::to_string(pages * page_size) : std::string()) + ")";
    return std::nullopt;
  }
  fs::path wal = file;
  wal += "-wal";
  // The immutable open used below ignores a -wal file, so changes waiting there would be left out
  // of the restore without notice.
  if (fs::exists(wal, ec) && fs::file_size(wal, ec) > 0) {
    error = name + " is still in use: changes are waiting in " + wal.filename().string() +
            "; close the program that writes it first";
    return std::nullopt;
  }
  connection db;
  std::string problem;
  if (!open_for_reading(db, file, problem)) {
    error = name + " cannot be read: " + problem;
    return std::nullopt;
  }
  // This reads the whole file, so it comes after the cheap header and size tests.
  if (!sound(db, problem)) {
    error = name + " is damaged and cannot be restored: " + problem;
    return std::nullopt;
  }
  std::int64_t version = 0;
  if (!db.integer("PRAGMA user_version", version, problem)) {
    error = name + " cannot be read: " + problem;
    return std::nullopt;
  }
  // Only newer schemas are refused; a backup with an older version passes.
  if (version > k_schema_version) {
    error = name + " was written by a newer version of TillWise (schema version " + std::to_string(version) +
            "; this program reads up to " + std::to_string(k_schema_version) + ")";
    return std::nullopt;
  }
  std::vector<std::string> missing;
  for (const auto table : k_required_tables) {
    std::vector<std::string> rows;
    db.texts("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = '" + std::string(table) + "'", rows,
             problem);
    if (rows.empty()) missing.emplace_back(table);
  }
  if (!missing.empty()) {
    std::string list;
    for (const auto &t : missing) list += (list.empty() ? "" : ", ") + t;
    error = name + " is not a till database: it has no " + list + " table" + (missing.size() > 1 ? "s" : "");
    return std::nullopt;
  }
  backup_info info;
  info.file = file;
  info.size = size;
  if (const auto parsed = parse_name(name)) {
    info.kind = parsed->kind;
    info.taken_at = iso_of_stamp(parsed->stamp);
  } else {
    // A file that was renamed has no stamp to read, so its last write time stands in and `kind` is
    // left as it was initialised.
    info.taken_at = file_time_iso(file);
  }
  read_counts(db, info);
  return info;
}

std::optional<restore_outcome> restore_backup(const fs::path &candidate, const fs::path &database,
                                              const fs::path &folder, std::string &error,
                                              const backup_options &options) {
  auto checked = check_candidate(candidate, error);
  if (!checked) return std::nullopt;
  std::error_code ec;
  // equivalent compares the files themselves, not their spelling, so a link or a second path to
  // the live database is caught too.
  if (fs::exists(database, ec) && fs::equivalent(candidate, database, ec)) {
    error = "that file is the till's database itself";
    return std::nullopt;
  }
  restore_outcome outcome{*checked, std::nullopt};

  // Keep what is there now; a damaged database is kept as it is.
  if (fs::is_regular_file(database, ec) && fs::file_size(database, ec) > 0) {
    std::string keep_error;
    // Passing false for require_sound lets a copy that fails the integrity check be kept.
    if (auto kept = take(database, folder, {backup_kind::before_restore, false}, keep_error, options)) {
      outcome.kept = kept->file;
    } else {
      // When SQLite cannot make the copy, the bytes are copied as a plain file. The name has the
      // usual form, so list_backups shows it like the others.
      const fs::path raw = folder / (std::string(k_prefix) + stamp_of(std::chrono::system_clock::now()) +
                                     "-before-restore" + std::string(k_suffix));
      fs::create_directories(folder, ec);
      if (!fs::copy_file(database, raw, ec)) {
        // Nothing has been written to the database yet, so stopping here leaves it untouched. The
        // reason given is the one from the first attempt.
        error = "could not keep the current database aside, so nothing was restored: " + keep_error;
        return std::nullopt;
      }
      make_durable(raw);
      outcome.kept = raw;
    }
  }

  // The pages are written into the existing database through SQLite, not by swapping files, so its
  // locks are respected and an unfinished copy is rolled back.
  connection from, to;
  std::string problem;
  if (!open_for_reading(from, candidate, problem) ||
      !to.open(database.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, problem) ||
      !copy_pages(from, to, -1, std::chrono::milliseconds(0), options.give_up_after, problem)) {
    error = "could not restore " + candidate.filename().string() + ": " + problem;
    return std::nullopt;
  }
  // The copy is already committed by now, so a failure here does not bring the old contents back;
  // any copy set aside above stays in the folder.
  if (!sound(to, problem)) {
    error = "the restored database failed its integrity check: " + problem;
    return std::nullopt;
  }
  return outcome;
}

} // namespace tillwise::backup
