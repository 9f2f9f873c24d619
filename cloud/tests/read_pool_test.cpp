// Reader connections: one snapshot per reader while the writer commits, no
// writes through them, and a connection that goes back to the pool with its
// transaction ended.
#include "cloud_fixture.hpp"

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

} // namespace
} // namespace tillwise::cloud::test
