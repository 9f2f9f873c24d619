// SQLite connections and their small RAII helpers.
//
// The server has one writing connection: every request that writes takes its
// lock (`Db::lock`) for the whole of its database work, so statements of two
// requests never interleave, and each write runs inside a `Transaction`, which
// rolls back unless committed. Requests that only read use connections of
// their own (`Role::reader`, lent by the ReadPool of read_pool.hpp), which
// refuse writes and, in WAL mode, wait neither for the writer nor for each
// other. Prepared statements are cached per SQL text and per connection;
// every value is bound, never spliced.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tillwise::cloud::db {

// A failed SQLite call; the message carries SQLite's own text.
class DbError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Db;

// One prepared statement in use. Borrowed from the connection's cache and reset
// when it goes out of scope. Bind indices start at 1, column indices at 0.
class Stmt {
public:
  Stmt(Db &db, sqlite3_stmt *stmt, bool cached);
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  Stmt(Stmt &&other) noexcept;
  ~Stmt();

  Stmt &bind(int index, std::int64_t value);
  Stmt &bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Stmt &bind(int index, double value);
  Stmt &bind(int index, const std::string &value);
  Stmt &bind(int index, const char *value);
  Stmt &bind(int index, std::nullptr_t);
  template <typename T> Stmt &bind(int index, const std::optional<T> &value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }

  // Binds all values in order, starting at index 1.
  template <typename... Args> Stmt &bind_all(const Args &...args) {
    int index = 1;
    (bind(index++, args), ...);
    return *this;
  }

  // Steps once; true while a row is available. Throws DbError on failure.
  bool step();
  // Steps to completion (for writes); throws DbError on failure.
  void run();
  void reset();

  [[nodiscard]] bool is_null(int col) const;
  [[nodiscard]] std::int64_t int64(int col) const;
  [[nodiscard]] double real(int col) const;
  [[nodiscard]] std::string text(int col) const;
  // The column's text without a copy; valid until the next step or reset.
  [[nodiscard]] std::string_view text_view(int col) const {
    const auto *p = sqlite3_column_text(m_stmt, col);
    if (!p) return {};
    return {reinterpret_cast<const char *>(p), static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col))};
  }
  [[nodiscard]] std::optional<std::int64_t> opt_int64(int col) const;
  [[nodiscard]] std::optional<std::string> opt_text(int col) const;
  [[nodiscard]] int column_count() const;
  [[nodiscard]] int param_count() const { return sqlite3_bind_parameter_count(m_stmt); }
  [[nodiscard]] const char *column_name(int col) const;
  [[nodiscard]] int column_type(int col) const;

private:
  Db *m_db;
  sqlite3_stmt *m_stmt;
  bool m_cached;
};

// What a connection is for: the one writer, or a reader that refuses writes.
enum class Role { writer, reader };

// The commits made through a writing connection, counted as they begin (just
// before their changes can be seen) and as they end (once the call that
// committed has returned). Between commits the count names what the database
// holds: two readers whose snapshots were taken while no commit was under way,
// at the same count, read the same data (see Reader::version). Commits of
// other processes are not counted; the only other writer is the account
// switch of the command line, which changes accounts and their tokens only.
class CommitCount {
public:
  // The number of commits made, or nullopt while one is under way.
  [[nodiscard]] std::optional<std::uint64_t> settled() const {
    const std::uint64_t begun = m_begun.load();
    const std::uint64_t done = m_done.load();
    if (begun != done) return std::nullopt;
    return done;
  }

private:
  friend class Db;
  std::atomic<std::uint64_t> m_begun{0};
  std::atomic<std::uint64_t> m_done{0};
};

class Db {
public:
  // Opens (or creates) the file with a busy timeout; the writer also sets WAL
  // and foreign keys, a reader sets query_only. Throws DbError when the file
  // cannot be opened.
  explicit Db(const std::string &path, Role role = Role::writer);
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;
  ~Db();

  // Holds the connection for one request's worth of work. Re-entrant.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(m_mutex); }

  // A statement for `sql`, from the cache when it is free. Throws DbError.
  Stmt prepare(const std::string &sql);
  // Runs SQL text without parameters (schema, pragmas). Throws DbError.
  void exec(const std::string &sql);
  [[nodiscard]] std::int64_t last_insert_id() const;
  [[nodiscard]] int changes() const;
  [[nodiscard]] sqlite3 *raw() const { return m_db; }
  // The commits made through this connection (counted on the writer only).
  [[nodiscard]] const CommitCount &commits() const { return m_commits; }

  // Shorthand for a single-value read: the first column of the first row, or
  // nullopt when there is no row or it is NULL.
  template <typename... Args> std::optional<std::int64_t> scalar_int(const std::string &sql, const Args &...args) {
    auto stmt = prepare(sql);
    stmt.bind_all(args...);
    if (!stmt.step() || stmt.is_null(0)) return std::nullopt;
    return stmt.int64(0);
  }
  template <typename... Args> double scalar_real(const std::string &sql, const Args &...args) {
    auto stmt = prepare(sql);
    stmt.bind_all(args...);
    if (!stmt.step() || stmt.is_null(0)) return 0.0;
    return stmt.real(0);
  }
  template <typename... Args> void run(const std::string &sql, const Args &...args) {
    auto stmt = prepare(sql);
    stmt.bind_all(args...);
    stmt.run();
  }

private:
  friend class Stmt;
  void release(sqlite3_stmt *stmt);
  // Called after every call into SQLite that may have committed: the commits
  // begun during it have ended (made or failed).
  void settle() {
    if (m_pending_commits.load(std::memory_order_relaxed) != 0) m_commits.m_done += m_pending_commits.exchange(0);
  }

  sqlite3 *m_db = nullptr;
  CommitCount m_commits;
  std::atomic<std::uint64_t> m_pending_commits{0};
  std::recursive_mutex m_mutex;
  struct Cached {
    sqlite3_stmt *stmt = nullptr;
    bool in_use = false;
  };
  std::map<std::string, Cached> m_cache;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless committed.
class Transaction {
public:
  explicit Transaction(Db &db);
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  ~Transaction();
  void commit();

private:
  Db &m_db;
  bool m_done = false;
};

// An instant as ISO-8601 UTC text with milliseconds and a Z.
std::string iso_at(std::chrono::system_clock::time_point instant);
// The current instant as iso_at() writes it.
std::string now_iso();
// The instant `days` days before now, as now_iso() writes it.
std::string days_ago_iso(double days);

} // namespace tillwise::cloud::db
