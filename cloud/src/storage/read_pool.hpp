// Connections for the requests that only read (the download, the dashboard,
// the lists), one per request at a time.
//
// A `Reader` is a reader connection (Role::reader) lent for one request, with
// a read transaction begun: everything the request reads comes from one
// snapshot of the database, however long the request lasts (a download is
// streamed for seconds while uploads commit beside it). In WAL mode readers
// wait neither for the writer nor for each other. The transaction ends and the
// connection goes back to the pool when the Reader is destroyed; a Reader can
// be moved, so a streamed answer can keep its connection after the handler
// returns. Connections are opened on demand and kept for reuse; their number
// is bounded by the listener's threads, since each request holds at most one.
//
// The snapshot is taken when the reader is lent (its first read). When the
// pool knows the writer's CommitCount, a reader also knows which data its
// snapshot holds (`version`): two readers with the same version read the
// same data, whatever the time between them.
#pragma once

#include "storage/db.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tillwise::cloud::db {

class ReadPool;

class Reader {
public:
  Reader(Reader &&other) noexcept;
  Reader &operator=(Reader &&) = delete;
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  ~Reader();

  [[nodiscard]] Db &operator*() const { return *m_db; }
  [[nodiscard]] Db *operator->() const { return m_db.get(); }
  // The number of commits whose changes the snapshot holds, when it is
  // certain: no commit was under way while the snapshot was taken. nullopt
  // otherwise (or when the pool counts no commits).
  [[nodiscard]] std::optional<std::uint64_t> version() const { return m_version; }

private:
  friend class ReadPool;
  Reader(ReadPool &pool, std::unique_ptr<Db> db);

  ReadPool *m_pool;
  std::unique_ptr<Db> m_db;
  std::optional<std::uint64_t> m_version;
};

class ReadPool {
public:
  // `path` must name a database file that the writer has already set up;
  // `commits`, when given, are the writer's (see Reader::version).
  explicit ReadPool(std::string path, const CommitCount *commits = nullptr);
  ReadPool(const ReadPool &) = delete;
  ReadPool &operator=(const ReadPool &) = delete;

  // A connection with its read transaction begun. Throws DbError.
  Reader take();
  // Interrupts whatever runs on the connections that are lent out (used when
  // the server stops); their statements fail with SQLITE_INTERRUPT.
  void interrupt();
  // Connections opened so far (lent out or idle).
  [[nodiscard]] std::size_t opened();

private:
  friend class Reader;
  void give_back(std::unique_ptr<Db> db);

  std::string m_path;
  const CommitCount *m_commits;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Db>> m_idle;
  std::set<Db *> m_lent;
};

} // namespace tillwise::cloud::db
