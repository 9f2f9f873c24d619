// Reader connections lent per request (see read_pool.hpp).
#include "storage/read_pool.hpp"

namespace tillwise::cloud::db {

Reader::Reader(ReadPool &pool, std::unique_ptr<Db> db) : m_pool(&pool), m_db(std::move(db)) {}

Reader::Reader(Reader &&other) noexcept : m_pool(other.m_pool), m_db(std::move(other.m_db)) {}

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

ReadPool::ReadPool(std::string path) : m_path(std::move(path)) {}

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
  reader->exec("BEGIN");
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
