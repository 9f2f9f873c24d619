// One loaded database: its SQLite connection and the worker thread that owns
// it.
//
// Every call for the database becomes a job on this connection's queue; the
// worker runs the jobs one after another in the order they were posted, so a
// BEGIN ... COMMIT sent through separate calls spans the calls between them
// and the window thread never waits on the disk. Prepared statements are kept
// in a small cache keyed by query text, because the page repeats the same few
// dozen statements all day.
//
// Statements reach only their own database file: an authorizer refuses
// ATTACH, DETACH, VACUUM INTO and the pragmas that move SQLite's temporary
// files, each with an error text that names what was refused.
//
// A reader is a second connection to a file the writer has loaded, for the
// page's reads that need no write lock: it opens no file of its own, runs
// only statements that read (no pragmas, no transaction statements), and
// answers each read call from one snapshot of the committed data. Being
// another connection, it reads beside the writer, whatever the writer is
// doing, and beside the other readers.
#pragma once

#include "statement.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tillwise::sql::detail {

enum class role { writer, reader };

class connection {
public:
  using job = std::function<void(connection &)>;

  // Starts the worker; the file is opened by the first open() job.
  connection(std::string name, std::filesystem::path file, role kind = role::writer);
  // Finishes the queued jobs, closes the handle and joins the worker.
  ~connection();
  connection(const connection &) = delete;
  connection &operator=(const connection &) = delete;

  // Queues `work` behind every job posted before it. Thread-safe. Jobs
  // posted after stop() are still run (the worker drains the queue).
  void post(job work);

  // Lets the worker end once its queue is empty; the handle is closed on
  // the worker. Thread-safe, idempotent.
  void stop();

  // True once the worker has ended and join() will not block.
  [[nodiscard]] bool finished() const;

  // Waits for the worker to end. Must not be called from the worker.
  void join();

  // Blocks until the worker has ended, without joining; callable from
  // another connection's worker.
  void wait_finished() const;

  [[nodiscard]] const std::string &name() const { return m_name; }
  [[nodiscard]] const std::filesystem::path &file() const { return m_file; }

  // Jobs posted and not yet finished; a reader is chosen by it.
  [[nodiscard]] int pending() const { return m_pending.load(); }
  void add_pending() { ++m_pending; }
  void finish_pending() { --m_pending; }

  // --- Worker thread only ---

  // Opens the file when not yet open (creating its folder and the file),
  // enables foreign keys and a 5 s busy timeout, installs the authorizer
  // that keeps statements inside the file, and checks that the file is a
  // database. Answers the connection string as JSON, or the open
  // error; a failed open leaves the connection closed so a later load can
  // try again.
  [[nodiscard]] reply open();

  // Runs one statement with `values` bound. Answers [rowsAffected,
  // lastInsertId]. Fails when not open, when `query` holds no statement or
  // more than one, on a value-count mismatch, or with the engine's error;
  // the statement is reset either way, so a failure leaves no statement
  // active and keeps any transaction the page opened as it was.
  [[nodiscard]] reply execute(std::string_view query, const json &values);

  // As execute, but answers the result rows as an array of objects keyed
  // by column name in column order.
  [[nodiscard]] reply select(std::string_view query, const json &values);

  // Runs the statements of a batch in order, each an object with `query`,
  // `values` and an optional `select` flag (already checked by the
  // caller). Answers a JSON array with one entry per statement: its rows
  // for a select, else [rowsAffected, lastInsertId]. Stops at the first
  // failing statement and fails with "statement N of M failed: " and the
  // engine's text; the statements before it stay applied, and a
  // transaction one of them opened stays open for the page to end.
  [[nodiscard]] reply batch(const json &statements);

  // Runs each block of `blocks` (lists of statements as in batch, already
  // checked) as its own transaction: BEGIN IMMEDIATE, the statements,
  // COMMIT. A failing block is rolled back and the blocks after it are not
  // begun; the blocks before it stay committed. Answers
  // {"results": [[...], ...], "failure": null | {"block", "statement",
  // "text"}, "skipped": false}: the results of the committed blocks, and
  // where it stopped ("statement" is the failing statement's position in
  // its block, -1 for the BEGIN and the block's length for the COMMIT).
  //
  // `chain` (may be empty: none) ties calls together: once a block of a
  // chain has failed, later calls of the same chain run nothing and answer
  // "skipped": true, so blocks sent ahead of an answer never land after a
  // failed one.
  [[nodiscard]] reply blocks(const std::string &chain, const json &blocks);

  // A reader's call: runs the statements of a list (as in batch, already
  // checked; every one answers rows) inside one read transaction, so they
  // all see the same committed data. Answers a JSON array with the rows of
  // each statement, or fails with "statement N of M failed: " and the
  // text; a statement that would write is refused before it runs. Opens
  // the reader first when it is not open.
  [[nodiscard]] reply read(const json &statements);

  // Finalizes the cached statements and closes the handle (an open
  // transaction is rolled back by the engine). Safe when already closed.
  void close_handle();

private:
  // Prepares or fetches a cached statement for `query`; null with `error`
  // set on failure. The statement stays owned by the cache.
  sqlite3_stmt *prepare(std::string_view query, std::string &error);
  // Runs the statements of a list in order, answering rows for every one
  // when `all_rows` is set, else for those flagged `select`; stops at the
  // first failure with "statement N of M failed: " and its text.
  reply run_list(const json &statements, bool all_rows);
  // Runs the statement and, when `rows` is given, writes its rows there.
  reply run(std::string_view query, const json &values, std::string *rows);
  void worker_loop();
  // The engine's error on the handle, or the authorizer's text when it was
  // the authorizer that refused the statement.
  [[nodiscard]] std::string statement_error() const;
  // sqlite3_set_authorizer callback; `self` is the connection.
  static int authorize(void *self, int action, const char *arg1, const char *arg2, const char *db_name,
                       const char *trigger);

  using cache_list = std::list<std::pair<std::string, sqlite3_stmt *>>;

  const std::string m_name;
  const std::filesystem::path m_file;
  const role m_role;
  std::atomic<int> m_pending{0};
  bool m_own_statement = false; // the reader's own BEGIN, COMMIT and ROLLBACK, past its authorizer
  sqlite3 *m_db = nullptr;
  cache_list m_cache;       // most recently used first
  bool m_preparing = false; // inside sqlite3_prepare (not running a statement)
  std::string m_refused;    // why the authorizer last refused, empty when it did not
  std::unordered_map<std::string_view, cache_list::iterator> m_cache_index;
  std::deque<std::string> m_broken_chains; // chains with a failed block, newest last

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  mutable std::condition_variable m_finished_cv;
  std::deque<job> m_jobs;
  bool m_stopping = false;
  bool m_finished = false;
  std::thread m_thread; // last: starts after every other member exists
};

} // namespace tillwise::sql::detail
