// Reader connections lent per request (see read_pool.hpp).
#include "storage/read_pool.hpp"

namespace tillwise::cloud::db {

Reader::Reader(ReadPool &pool, std::unique_ptr<Db> db) : m_pool(&pool), m_db(std::move(db)) {}

Reader::Reader(Reader &&other) noexcept
    : m_pool(other.m_pool), m_db(std::move(other.m_db)), m_version(other.m_version) {}

Reader::~Reader() {
  if (!m_db) return;
  if (!sqlite3_get_autocommit(m_db->raw())) {
    try {
      m_db->exec("ROLLBACK");
    } catch (const DbError &) {
      // An interrupted statement may have ended the transaction already.
    }
  }
  // A connection whose transaction could not be ended is closed, not lent again.
  m_pool->give_back(std::move(m_db));
}

ReadPool::ReadPool(std::string path, const CommitCount *commits) : m_path(std::move(path)), m_commits(commits) {}

Reader ReadPool::take() {
  std::unique_ptr<Db> db;
  {
    std::lock_guard guard(m_mutex);
    if (!m_idle.empty()) {
      db = std::move(m_idle.back());
      m_idle.pop_back();
    }
  }
  if (!db) db = std::make_unique<Db>(m_path, Role::reader);
  Db *raw = db.get();
  {
    std::lock_guard guard(m_mutex);
    m_lent.insert(raw);
  }
  Reader reader(*this, std::move(db));
  // The counts are read before the snapshot is taken and after: when they
  // agree and no commit was under way, the snapshot holds exactly the commits
  // counted (one that became visible in between would have moved them).
  const auto before = m_commits ? m_commits->settled() : std::nullopt;
  reader->exec("BEGIN");
  (void)reader->scalar_int("PRAGMA schema_version"); // the first read takes the snapshot
  const auto after = m_commits ? m_commits->settled() : std::nullopt;
  if (before && after && *before == *after) reader.m_version = before;
  return reader;
}

void ReadPool::give_back(std::unique_ptr<Db> db) {
  const bool reusable = sqlite3_get_autocommit(db->raw()) != 0;
  {
    std::lock_guard guard(m_mutex);
    m_lent.erase(db.get());
    if (reusable) m_idle.push_back(std::move(db));
  }
  // Otherwise `db` closes here, outside the pool's lock.
}

void ReadPool::interrupt() {
  std::lock_guard guard(m_mutex);
  for (Db *db : m_lent) sqlite3_interrupt(db->raw());
}

std::size_t ReadPool::opened() {
  std::lock_guard guard(m_mutex);
  return m_idle.size() + m_lent.size();
}

} // namespace tillwise::cloud::db
