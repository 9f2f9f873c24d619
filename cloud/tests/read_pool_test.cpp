// Reader connections: one snapshot per reader while the writer commits, no
// writes through them, and a connection that goes back to the pool with its
// transaction ended.
#include "cloud_fixture.hpp"

#include <filesystem>

namespace tillwise::cloud::test {
namespace {

using ReadPoolTest = CloudTest;

std::int64_t customers_in(db::Db &db) { return db.scalar_int("SELECT COUNT(*) FROM customers").value_or(-1); }

void add_customer(App &app, const char *name) {
  auto lock = app.db().lock();
  app.db().run("INSERT INTO customers (business_id, name) VALUES (1, ?)", name);
}

TEST_F(ReadPoolTest, AReaderSeesOneSnapshotWhileTheWriterCommits) {
  db::Reader reader = m_app->readers().take();
  const std::int64_t before = customers_in(*reader); // the snapshot starts here
  add_customer(*m_app, "Committed Meanwhile");
  EXPECT_EQ(customers_in(*reader), before);
  db::Reader later = m_app->readers().take();
  EXPECT_EQ(customers_in(*later), before + 1);
}

TEST_F(ReadPoolTest, AReaderRefusesToWrite) {
  db::Reader reader = m_app->readers().take();
  EXPECT_THROW(reader->run("INSERT INTO customers (business_id, name) VALUES (1, 'Through A Reader')"), db::DbError);
  EXPECT_THROW(reader->exec("UPDATE customers SET credit_balance = 1"), db::DbError);
}

TEST_F(ReadPoolTest, AConnectionComesBackWithItsSnapshotEnded) {
  std::int64_t before = 0;
  {
    db::Reader reader = m_app->readers().take();
    before = customers_in(*reader);
  }
  const std::size_t opened = m_app->readers().opened();
  add_customer(*m_app, "After The First Reader");
  db::Reader again = m_app->readers().take(); // the same connection, a new snapshot
  EXPECT_EQ(m_app->readers().opened(), opened);
  EXPECT_EQ(customers_in(*again), before + 1);
  db::Reader moved = std::move(again); // a moved reader hands its connection back once
  EXPECT_EQ(customers_in(*moved), before + 1);
}

// Every kind of write through the writing connection leaves the commit count
// settled, so that readers taken afterwards know their data version, and moves
// it when something was committed: also a write transaction that changed
// nothing (no page written) and several commits in one call.
TEST_F(ReadPoolTest, EveryWriteLeavesTheDataVersionKnownAndMovesItWhenItCommits) {
  auto &db = m_app->db();
  const struct {
    const char *name;
    std::function<void()> write;
    bool commits;
  } cases[] = {
      {"an insert on its own", [&] { db.run("INSERT INTO customers (business_id, name) VALUES (1, 'One')"); }, true},
      {"a transaction",
       [&] {
         db::Transaction tx(db);
         db.run("UPDATE customers SET credit_balance = credit_balance + 1 WHERE id = 1");
         tx.commit();
       },
       true},
      {"a write transaction that changes nothing",
       [&] {
         db::Transaction tx(db);
         db.run("UPDATE customers SET name = 'Nobody' WHERE id = -1");
         tx.commit();
       },
       true},
      {"an update of no row on its own", [&] { db.run("UPDATE customers SET name = 'Nobody' WHERE id = -1"); }, true},
      {"several commits in one call",
       [&] {
         db.exec("INSERT INTO customers (business_id, name) VALUES (1, 'Two');"
                 "INSERT INTO customers (business_id, name) VALUES (1, 'Three');");
       },
       true},
      {"a statement left halfway",
       [&] {
         auto stmt = db.prepare("UPDATE customers SET credit_balance = 0 WHERE id = 1 RETURNING id");
         EXPECT_TRUE(stmt.step());
       },
       true},
      {"a rolled back transaction",
       [&] {
         db::Transaction tx(db);
         db.run("INSERT INTO customers (business_id, name) VALUES (1, 'Never')");
       },
       false},
      {"a read", [&] { (void)db.scalar_int("SELECT COUNT(*) FROM customers"); }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = m_app->readers().take().version();
    ASSERT_TRUE(before);
    {
      auto lock = db.lock();
      c.write();
    }
    db::Reader after = m_app->readers().take();
    ASSERT_TRUE(after.version());
    EXPECT_EQ(*after.version() != *before, c.commits);
    EXPECT_EQ(m_app->readers().take().version(), after.version()); // nothing committed between
  }
}

// The write-ahead log is checkpointed as SQLite does by itself (once it
// passes 1000 pages), also with the commits counted: many commits of about a
// page each leave it near that size, not growing with every commit.
TEST_F(ReadPoolTest, TheWriteAheadLogIsStillCheckpointed) {
  auto &db = m_app->db();
  auto lock = db.lock();
  const std::int64_t page = db.scalar_int("PRAGMA page_size").value_or(4096);
  const std::string filler(static_cast<std::size_t>(page) - 200, 'x');
  constexpr int commits = 3000; // each writes at least the page of its row
  for (int i = 0; i < commits; ++i) db.run("INSERT INTO customers (business_id, name, address) VALUES (1, ?, ?)",
                                           "Filler " + std::to_string(i), filler);
  const auto wal = std::filesystem::file_size(m_db_path + "-wal");
  const auto frame = static_cast<std::uintmax_t>(page + 24);
  EXPECT_LT(wal, 1200 * frame) << "the log holds " << wal / frame << " pages after " << commits << " commits";
  EXPECT_EQ(count("customers"), 3 + commits);
}

} // namespace
} // namespace tillwise::cloud::test
