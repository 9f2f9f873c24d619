// SQLite connection, statement cache and transactions (see db.hpp).
#include "storage/db.hpp"

#include <chrono>
#include <ctime>

namespace tillwise::cloud::db {

namespace {
[[noreturn]] void fail(sqlite3 *db, const std::string &what) {
  throw DbError(what + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}
} // namespace

Stmt::Stmt(Db &db, sqlite3_stmt *stmt, bool cached) : m_db(&db), m_stmt(stmt), m_cached(cached) {}

Stmt::Stmt(Stmt &&other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt), m_cached(other.m_cached) {
  other.m_stmt = nullptr;
}

Stmt::~Stmt() {
  if (!m_stmt) return;
  if (m_cached) {
    m_db->release(m_stmt);
  } else {
    sqlite3_finalize(m_stmt);
    m_db->settle();
  }
}

Stmt &Stmt::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) fail(m_db->raw(), "bind");
  return *this;
}
Stmt &Stmt::bind(int index, double value) {
  if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK) fail(m_db->raw(), "bind");
  return *this;
}
Stmt &Stmt::bind(int index, const std::string &value) {
  if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(m_db->raw(), "bind");
  return *this;
}
Stmt &Stmt::bind(int index, const char *value) {
  if (!value) return bind(index, nullptr);
  return bind(index, std::string(value));
}
Stmt &Stmt::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK) fail(m_db->raw(), "bind");
  return *this;
}

bool Stmt::step() {
  const int rc = sqlite3_step(m_stmt);
  m_db->settle();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(m_db->raw(), "step");
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  sqlite3_reset(m_stmt);
  m_db->settle();
  sqlite3_clear_bindings(m_stmt);
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
std::int64_t Stmt::int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
double Stmt::real(int col) const { return sqlite3_column_double(m_stmt, col); }
std::string Stmt::text(int col) const {
  const auto *p = sqlite3_column_text(m_stmt, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)));
}
std::optional<std::int64_t> Stmt::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}
std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}
int Stmt::column_count() const { return sqlite3_column_count(m_stmt); }
const char *Stmt::column_name(int col) const { return sqlite3_column_name(m_stmt, col); }
int Stmt::column_type(int col) const { return sqlite3_column_type(m_stmt, col); }

Db::Db(const std::string &path, Role role) {
  // SQLite's count of the memory it holds takes one lock for the whole
  // process on every allocation, which readers side by side queue on. Set
  // once, before SQLite starts (later it is refused, harmlessly).
  static const int no_memory_count = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)no_memory_count;
  // The writer is shared by the request threads (under its lock); a reader is
  // used by one thread at a time and needs no lock of SQLite's own.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                    (role == Role::reader ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX);
  if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
    std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw DbError("cannot open database " + path + ": " + msg);
  }
  sqlite3_busy_timeout(m_db, 15000);
  if (role == Role::reader) {
    exec("PRAGMA query_only = ON;");
    // Pages read straight from the mapped file, not copied in by read calls.
    exec("PRAGMA mmap_size = 1073741824;");
    return;
  }
  exec("PRAGMA journal_mode = WAL;");
  exec("PRAGMA synchronous = NORMAL;");
  exec("PRAGMA foreign_keys = ON;");
  // Called just before a commit's changes can be seen, in the committing
  // thread; the commit is counted as ended by settle(), after the call that
  // made it. (A WAL hook would see only commits that wrote pages, and would
  // take the place of SQLite's own checkpoints.)
  sqlite3_commit_hook(
      m_db,
      [](void *self) {
        auto &db = *static_cast<Db *>(self);
        ++db.m_pending_commits;
        ++db.m_commits.m_begun;
        return 0;
      },
      this);
}

Db::~Db() {
  for (auto &[sql, cached] : m_cache) sqlite3_finalize(cached.stmt);
  sqlite3_close(m_db);
}

Stmt Db::prepare(const std::string &sql) {
  auto it = m_cache.find(sql);
  if (it != m_cache.end() && !it->second.in_use) {
    it->second.in_use = true;
    return Stmt(*this, it->second.stmt, true);
  }
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    fail(m_db, "prepare");
  if (it == m_cache.end()) {
    m_cache.emplace(sql, Cached{stmt, true});
    return Stmt(*this, stmt, true);
  }
  return Stmt(*this, stmt, false); // the cached copy is busy: use a one-off
}

void Db::release(sqlite3_stmt *stmt) {
  sqlite3_reset(stmt);
  settle();
  sqlite3_clear_bindings(stmt);
  const char *sql = sqlite3_sql(stmt);
  auto it = m_cache.find(sql ? sql : "");
  if (it != m_cache.end() && it->second.stmt == stmt) {
    it->second.in_use = false;
  } else {
    sqlite3_finalize(stmt);
    settle();
  }
}

void Db::exec(const std::string &sql) {
  char *err = nullptr;
  const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err);
  settle();
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DbError("exec: " + msg);
  }
}

std::int64_t Db::last_insert_id() const { return sqlite3_last_insert_rowid(m_db); }
int Db::changes() const { return sqlite3_changes(m_db); }

Transaction::Transaction(Db &db) : m_db(db) { m_db.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (m_done) return;
  try {
    m_db.exec("ROLLBACK");
  } catch (...) {
    // A failed rollback leaves SQLite to roll back when the connection closes.
  }
}

void Transaction::commit() {
  m_db.exec("COMMIT");
  m_done = true;
}

std::string iso_at(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(instant.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

std::string days_ago_iso(double days) {
  using namespace std::chrono;
  return iso_at(system_clock::now() - duration_cast<milliseconds>(duration<double>(days * 86400.0)));
}

std::string now_iso() { return days_ago_iso(0); }

} // namespace tillwise::cloud::db
