// Backups of the till's database: consistency while checkouts keep writing
// (WAL and rollback journals), rotation, listing with counts, the refusals
// of files that must not replace the database, and a restore.
#include "backup/backup_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tillwise::backup;
using namespace std::chrono_literals;

// The writer and the expected counts share this number, so a change here keeps both in step.
constexpr int k_lines_per_sale = 3;

// A small till database: the required tables and a sale writer.
class till_db {
public:
  // Opening is not passive: it sets the file's journal mode and creates absent tables. IF NOT
  // EXISTS lets the same class reopen a live database or a backup. Pass wal = false for a copy, or
  // the file is switched to WAL mode, which SQLite records in the file itself.
  explicit till_db(const fs::path &file, bool wal = true) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &m_db), SQLITE_OK);
    // Two connections write to one file in the tests below. The wait of up to 15 s turns a held
    // lock into a delay instead of an SQLITE_BUSY error.
    sqlite3_busy_timeout(m_db, 15000);
    exec(wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
    exec("PRAGMA synchronous = OFF"); // test speed; the backup's own durability is its business
    exec("CREATE TABLE IF NOT EXISTS products (id INTEGER PRIMARY KEY, name TEXT, sync_status INTEGER DEFAULT 1);"
         "CREATE TABLE IF NOT EXISTS branch_inventories (id INTEGER PRIMARY KEY, product_id INTEGER, quantity REAL);"
         "CREATE TABLE IF NOT EXISTS customers (id INTEGER PRIMARY KEY, name TEXT, sync_status INTEGER DEFAULT 1);"
         "CREATE TABLE IF NOT EXISTS sales (id INTEGER PRIMARY KEY, local_uuid TEXT, note TEXT, sync_status INTEGER "
         "DEFAULT 0);"
         "CREATE TABLE IF NOT EXISTS sale_items (id INTEGER PRIMARY KEY, sale_id INTEGER REFERENCES sales(id) ON "
         "DELETE CASCADE, qty REAL);"
         "CREATE TABLE IF NOT EXISTS sale_payments (id INTEGER PRIMARY KEY, sale_id INTEGER, amount REAL, sync_status "
         "INTEGER DEFAULT 0);");
  }
  ~till_db() { sqlite3_close_v2(m_db); }
  // A copied object would close the same connection twice.
  till_db(const till_db &) = delete;
  till_db &operator=(const till_db &) = delete;

  // Errors are recorded without stopping the test. SQLite allocates the message and the caller
  // must free it; sqlite3_free takes null, so the success path needs no check.
  void exec(const std::string &sql) {
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << sql.substr(0, 80);
    sqlite3_free(error);
  }
  // One whole sale: the row, its lines and its payment, in one transaction.
  void sell(int n, bool synced = false) {
    // The synced flag reaches just the sales row. The payment below leaves sync_status at its
    // default of 0, so a synced sale still adds one unsynced record.
    std::string sql = "BEGIN; INSERT INTO sales (local_uuid, note, sync_status) VALUES ('sale-" + std::to_string(n) +
                      "', '" + std::string(200, 'x') + "', " + (synced ? "1" : "0") + ");";
    for (int i = 0; i < k_lines_per_sale; ++i)
      sql += "INSERT INTO sale_items (sale_id, qty) VALUES (last_insert_rowid() - " + std::to_string(i) + " + " +
             std::to_string(i) + ", 1);";
    // max(id) is the sale inserted above: the transaction has held the write lock since its first
    // INSERT, so no other connection can add a sale in between.
    sql += "INSERT INTO sale_payments (sale_id, amount) VALUES ((SELECT max(id) FROM sales), 100); COMMIT;";
    exec(sql);
  }
  // Returns the first column of the first row, or -1 when there is no row, so a failed query
  // cannot pass for a count of zero.
  std::int64_t count(const std::string &sql) {
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    const std::int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return n;
  }

private:
  sqlite3 *m_db = nullptr;
};

// Reads the main file alone, not a -wal beside it. A file that cannot be opened gives an empty
// string.
std::string bytes_of(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class backup_fixture : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time apart. Leftovers under the
    // same name are cleared before use. m_folder is not created here: take_backup makes it.
    m_dir = fs::temp_directory_path() / ("tillwise-backup-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_database = m_dir / "tillwise.db";
    m_folder = m_dir / "backups";
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir, m_database, m_folder;
};

// Checkouts keep writing while the backup runs in small steps: the copy is
// whole (every sale has all its lines and its payment) and the writer was
// never stopped for long.
void expect_consistent_during_writes(const fs::path &database, const fs::path &folder, bool wal) {
  till_db till(database, wal);
  // The notes alone come to 1500 * 200 = 300,000 bytes, over 73 pages of 4096 bytes. At 8 pages a
  // step the copy needs at least 10 steps, which leaves gaps for the writer.
  for (int i = 0; i < 1500; ++i) till.sell(i);

  std::atomic<bool> stop{false};
  std::atomic<int> sold_during{0};
  // The writer has its own connection, as a second program would. Its numbers start at 100000, so
  // its local_uuid values do not collide with sale-0 to sale-1499.
  std::thread checkouts([&] {
    till_db writer(database, wal);
    for (int n = 100000; !stop; ++n) {
      writer.sell(n);
      ++sold_during;
    }
  });
  backup_options options;
  options.pages_per_step = 8;
  options.pause_between_steps = 1ms;
  std::string error;
  std::optional<backup_info> taken;
  // Keep backing up until checkouts demonstrably ran in between.
  for (int round = 0; round < 20; ++round) {
    const int before = sold_during;
    taken = take_backup(database, folder, backup_kind::manual, error, options);
    ASSERT_TRUE(taken) << error;
    if (sold_during - before >= 3) break;
  }
  // The writer loops until this flag is set, so setting it has to come before the join.
  stop = true;
  checkouts.join();
  EXPECT_GT(sold_during.load(), 3) << "the writer made progress while the backup ran";

  std::string check_error;
  ASSERT_TRUE(check_candidate(taken->file, check_error)) << check_error;
  till_db copy(taken->file, false);
  // How many of the writer's sales got into the copy is not known in advance, so the other totals
  // are measured against the copy's own count: 1510 sales call for 4530 lines and 1510 payments.
  const auto sales = copy.count("SELECT count(*) FROM sales");
  EXPECT_GE(sales, 1500);
  EXPECT_EQ(copy.count("SELECT count(*) FROM sale_items"), sales * k_lines_per_sale);
  EXPECT_EQ(copy.count("SELECT count(*) FROM sale_payments"), sales);
  // The left join finds payments whose sale is absent, which equal totals alone would not show.
  EXPECT_EQ(copy.count("SELECT count(*) FROM sale_payments p LEFT JOIN sales s ON s.id = p.sale_id WHERE s.id IS NULL"),
            0);
  EXPECT_EQ(taken->sales, sales);
  // Each sale here is written unsynced and so is its payment, and the other tables are empty: 1510
  // sales give 3020.
  EXPECT_EQ(taken->unsynced, sales * 2) << "unsynced sales and payments";
  // The SQLite header string ends in a zero byte. The explicit length of 16 keeps it; without it
  // the literal would end at 15 characters.
  EXPECT_EQ(bytes_of(taken->file).substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_FALSE(fs::exists(fs::path(taken->file.string() + "-wal"))) << "the copy is one self-contained file";
  // No half-written files are left behind.
  for (const auto &entry : fs::directory_iterator(folder)) EXPECT_NE(entry.path().extension(), ".part");
}

TEST_F(backup_fixture, a_backup_during_checkouts_is_consistent_in_wal_mode) {
  expect_consistent_during_writes(m_database, m_folder, true);
}

// With a rollback journal a commit has to wait until no reader holds a lock on the database. Sales
// made during the copy therefore depend on the backup letting go of its lock between steps, unlike
// WAL mode, where readers do not hold up the writer.
TEST_F(backup_fixture, a_backup_during_checkouts_is_consistent_in_rollback_mode) {
  expect_consistent_during_writes(m_database, m_folder, false);
}

TEST_F(backup_fixture, rotation_keeps_fourteen_daily_and_ten_manual_newest_first) {
  {
    till_db till(m_database);
    till.sell(1);
  }
  // sys_days counts in UTC, which matches the Z at the end of the expected times. Setting
  // options.now makes names and rotation independent of the real clock.
  const auto start = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} + 9h;
  backup_options options;
  std::string error;
  // Runs from 1 to 17 December. Keeping fourteen drops the 1st to the 3rd, so the oldest left is
  // the 4th.
  for (int day = 0; day < 17; ++day) {
    options.now = start + std::chrono::days(day);
    ASSERT_TRUE(take_backup(m_database, m_folder, backup_kind::daily, error, options)) << error;
  }
  // Twelve copies from 09:01 to 09:12 on the 17th. Keeping ten drops 09:01 and 09:02, and the
  // daily copies must not count towards that limit.
  for (int i = 0; i < 12; ++i) {
    options.now = start + std::chrono::days(16) + std::chrono::minutes(i + 1);
    ASSERT_TRUE(take_backup(m_database, m_folder, backup_kind::manual, error, options)) << error;
  }
  const auto listed = list_backups(m_folder);
  std::vector<std::string> daily, manual;
  // Whatever is not daily goes to manual, which holds because this test takes just these two
  // kinds.
  for (const auto &b : listed) (b.kind == "daily" ? daily : manual).push_back(b.taken_at);
  ASSERT_EQ(daily.size(), 14u);
  ASSERT_EQ(manual.size(), 10u);
  EXPECT_EQ(daily.front(), "2026-12-17T09:00:00.000Z");
  EXPECT_EQ(daily.back(), "2026-12-04T09:00:00.000Z");
  EXPECT_EQ(manual.front(), "2026-12-17T09:12:00.000Z");
  EXPECT_EQ(manual.back(), "2026-12-17T09:03:00.000Z");
  EXPECT_EQ(listed.front().taken_at, "2026-12-17T09:12:00.000Z") << "newest first";
  EXPECT_EQ(listed.front().file.filename(), "tillwise-20261217-091200-000-manual.db");
  // A second backup in the same millisecond gets its own name.
  options.now = start;
  const auto again = take_backup(m_database, m_folder, backup_kind::manual, error, options);
  ASSERT_TRUE(again);
  // The manual kind was already full with ten, so one more copy leaves the total at 14 + 10.
  EXPECT_EQ(list_backups(m_folder).size(), 24u);
}

// A till with several shift changes a day: every sign-out takes a session
// backup, the schedule a daily one (twice on some days, when the till was
// restarted). The daily files still cover 14 calendar days, one each, the
// newest of its day; the sign-outs rotate among themselves.
TEST_F(backup_fixture, daily_backups_keep_one_per_day_for_fourteen_days_whatever_the_sign_outs) {
  {
    till_db till(m_database);
    till.sell(1);
  }
  const auto first_day = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1};
  constexpr int k_days = 16;
  constexpr int k_sign_outs_a_day = 20;
  backup_options options;
  std::string error;
  // A failed assertion in here leaves the lambda, not the test; the counts checked after each day
  // would then show the gap.
  const auto take = [&](backup_kind kind, std::chrono::system_clock::time_point at) {
    options.now = at;
    ASSERT_TRUE(take_backup(m_database, m_folder, kind, error, options)) << error;
  };
  for (int day = 0; day < k_days; ++day) {
    const auto midnight = first_day + std::chrono::days(day);
    take(backup_kind::daily, midnight + 1h);
    // Twenty sign-outs half an hour apart run from 08:00 to 17:30, between the daily copy at 01:00
    // and a possible second one at 19:00.
    for (int i = 0; i < k_sign_outs_a_day; ++i)
      take(backup_kind::session, midnight + 8h + std::chrono::minutes(30 * i));
    if (day % 5 == 0) take(backup_kind::daily, midnight + 19h); // a restart later that day (1, 6, 11, 16 Dec)
    // One manual copy on 4 December at noon, to be outlived by none of the 240 sign-outs of the
    // twelve days that follow.
    if (day == 3) take(backup_kind::manual, midnight + 12h);

    // At every day's end the daily files name one backup for each day so far, up to 14.
    std::vector<std::string> days;
    // The first ten characters of taken_at are the date, so two daily files of one day give equal
    // strings and the set below would be smaller than the list.
    for (const auto &b : list_backups(m_folder))
      if (b.kind == "daily") days.push_back(b.taken_at.substr(0, 10));
    ASSERT_EQ(days.size(), static_cast<std::size_t>(std::min(day + 1, 14))) << "after day " << day + 1;
    ASSERT_EQ(std::set<std::string>(days.begin(), days.end()).size(), days.size()) << "one daily file a day";
  }

  std::vector<std::string> daily, session, manual;
  for (const auto &b : list_backups(m_folder)) {
    if (b.kind == "daily") daily.push_back(b.taken_at);
    if (b.kind == "session") session.push_back(b.taken_at);
    if (b.kind == "manual") manual.push_back(b.taken_at);
  }
  ASSERT_EQ(daily.size(), 14u);
  EXPECT_EQ(daily.front(), "2026-12-16T19:00:00.000Z") << "the newest of the last day";
  // Sixteen days end on the 16th, so fourteen reach back to the 3rd. That day had no restart,
  // which is why its 01:00 copy is the one kept.
  EXPECT_EQ(daily.back(), "2026-12-03T01:00:00.000Z");
  EXPECT_NE(std::find(daily.begin(), daily.end(), "2026-12-11T19:00:00.000Z"), daily.end()) << "the newest of a day";
  EXPECT_EQ(std::find(daily.begin(), daily.end(), "2026-12-11T01:00:00.000Z"), daily.end())
      << "an older one that day goes";
  ASSERT_EQ(session.size(), 10u);
  EXPECT_EQ(session.front(), "2026-12-16T17:30:00.000Z");
  // Ten sign-outs back from 17:30 is nine steps of 30 minutes, or 4.5 hours: 13:00 the same day.
  EXPECT_EQ(session.back(), "2026-12-16T13:00:00.000Z");
  EXPECT_EQ(manual, std::vector<std::string>{"2026-12-04T12:00:00.000Z"}) << "the sign-outs never push out other kinds";
}

// Files named by earlier versions (daily, manual, before-restore) still list
// with their kind and time and still restore.
TEST_F(backup_fixture, backups_named_by_earlier_versions_still_list_and_restore) {
  std::string error;
  {
    till_db till(m_database);
    for (int i = 0; i < 3; ++i) till.sell(i);
  }
  const auto taken = take_backup(m_database, m_folder, backup_kind::manual, error);
  ASSERT_TRUE(taken) << error;
  // One file is copied under three names, so the differing kinds and times in the list can come
  // from nothing but the names. The kind before-restore contains a hyphen itself, so it is not
  // simply the text after the last one.
  for (const char *name : {"tillwise-20261201-090000-000-daily.db", "tillwise-20261202-090000-000-before-restore.db",
                           "tillwise-20261203-090000-000-manual.db"}) {
    fs::copy_file(taken->file, m_folder / name);
  }
  // The original carries the real time of this run and would add a fourth, unpredictable row.
  fs::remove(taken->file);
  const auto listed = list_backups(m_folder);
  ASSERT_EQ(listed.size(), 3u);
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto &b : listed) seen.emplace_back(b.kind, b.taken_at);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"manual", "2026-12-03T09:00:00.000Z"},
                                                                    {"before-restore", "2026-12-02T09:00:00.000Z"},
                                                                    {"daily", "2026-12-01T09:00:00.000Z"}}));
  // The counts, unlike kind and time, come from inside the files, which are identical here.
  for (const auto &b : listed) EXPECT_EQ(b.sales, 3) << b.file;
  {
    // The database now has four sales and the backup three, so a restore that did nothing would
    // show. The block closes the connection before the database is replaced.
    till_db till(m_database);
    till.sell(99);
  }
  const auto restored = restore_backup(m_folder / "tillwise-20261201-090000-000-daily.db", m_database, m_folder, error);
  ASSERT_TRUE(restored) << error;
  EXPECT_EQ(restored->restored.kind, "daily");
  till_db now(m_database);
  EXPECT_EQ(now.count("SELECT count(*) FROM sales"), 3);
}

TEST_F(backup_fixture, the_list_counts_sales_and_unsynced_records_of_each_copy) {
  till_db till(m_database);
  // Sales 0 and 1 are marked synced, which leaves three unsynced sales but five unsynced payments.
  for (int i = 0; i < 5; ++i) till.sell(i, i < 2);
  till.exec("INSERT INTO customers (name, sync_status) VALUES ('Ada', 0), ('Bola', 1)");
  std::string error;
  // The till is still open in WAL mode, so its latest sales may be in the -wal file alone. The
  // backup has to include them all the same.
  const auto taken = take_backup(m_database, m_folder, backup_kind::daily, error);
  ASSERT_TRUE(taken) << error;
  const auto listed = list_backups(m_folder);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].sales, 5);
  EXPECT_EQ(listed[0].unsynced, 3 + 5 + 1) << "3 sales, 5 payments, 1 customer";
  EXPECT_EQ(listed[0].size, fs::file_size(taken->file));
  // A folder that does not exist is an empty list, not an error.
  EXPECT_TRUE(list_backups(m_dir / "nowhere").empty());
  // A folder that cannot be made is a clear failure.
  std::ofstream(m_dir / "a-file") << "x";
  EXPECT_FALSE(take_backup(m_database, m_dir / "a-file" / "sub", backup_kind::daily, error));
  EXPECT_TRUE(error.starts_with("could not back up the database: cannot create the backup folder")) << error;
}

TEST_F(backup_fixture, files_that_cannot_replace_the_database_are_refused_and_nothing_changes) {
  {
    till_db till(m_database);
    // At 200 bytes a note the database is at least 40,000 bytes, large enough for the damage done
    // to bytes 8192 to 24575 below.
    for (int i = 0; i < 200; ++i) till.sell(i);
  }
  std::string error;
  const auto good = take_backup(m_database, m_folder, backup_kind::manual, error);
  ASSERT_TRUE(good) << error;
  const std::string good_bytes = bytes_of(good->file);

  // The temporary stream is closed at the end of its statement, so the bytes are on file before
  // the path is returned.
  const auto write = [&](const std::string &name, const std::string &bytes) {
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
    return m_dir / name;
  };
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(42);
  std::string noise(64 * 1024, '\0');
  for (auto &c : noise) c = static_cast<char>(random());
  std::string damaged = good_bytes;
  // Overwrites the third to sixth blocks of 4096 bytes. Header and length stay as they were, so
  // the file still looks like a complete SQLite database and has to be caught by its contents.
  for (std::size_t i = 4096 * 2; i < damaged.size() && i < 4096 * 6; ++i) damaged[i] = static_cast<char>(random());
  const fs::path newer = m_dir / "newer.db";
  fs::copy_file(good->file, newer);
  {
    till_db n(newer, false);
    n.exec("PRAGMA user_version = 7");
  }
  // This file has a sales table but none of the other five, and the expected message lists exactly
  // those five.
  const fs::path other = m_dir / "notes.db";
  {
    sqlite3 *db = nullptr;
    sqlite3_open(other.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE notes (t TEXT); CREATE TABLE sales (id INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const fs::path in_use = m_dir / "in-use.db";
  fs::copy_file(good->file, in_use);
  // The database itself is good; a non-empty -wal beside it is what has to cause the refusal,
  // since changes in it would be lost if the main file were taken alone.
  write("in-use.db-wal", "pending changes");

  // The texts are prefixes, because details that follow may vary. Truncated loses half the file,
  // ragged just 100 bytes, so its length is no longer a whole number of pages. The write() calls
  // run while this list is built, before the comparison state is recorded.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {m_dir / "missing.db", "there is no backup file at "},
      {write("random.db", noise), "random.db is not a till database: it is not an SQLite file"},
      {write("receipt.txt", "Receipt No: 42\nTotal: N4,600\n"), "receipt.txt is not a till database"},
      {write("empty.db", ""), "empty.db is not a till database"},
      {write("truncated.db", good_bytes.substr(0, good_bytes.size() / 2)),
       "truncated.db is incomplete: the file is cut short"},
      {write("ragged.db", good_bytes.substr(0, good_bytes.size() - 100)), "ragged.db is incomplete"},
      {write("damaged.db", damaged), "damaged.db is damaged and cannot be restored: "},
      {newer, "newer.db was written by a newer version of TillWise (schema version 7"},
      {other, "notes.db is not a till database: it has no products, branch_inventories, customers, sale_items, "
              "sale_payments tables"},
      {in_use, "in-use.db is still in use"},
      {m_database, "that file is the till's database itself"},
  };
  const std::string before = bytes_of(m_database);
  const auto backups_before = list_backups(m_folder).size();
  for (const auto &[file, message] : cases) {
    // check_candidate gets no database path and cannot tell that a file is the till's own, so that
    // row is tried with restore_backup alone.
    if (file != m_database) {
      EXPECT_FALSE(check_candidate(file, error)) << file;
      EXPECT_TRUE(error.starts_with(message)) << file.filename() << ": " << error;
    }
    EXPECT_FALSE(restore_backup(file, m_database, m_folder, error)) << file;
    EXPECT_TRUE(error.starts_with(message)) << file.filename() << ": " << error;
    EXPECT_EQ(bytes_of(m_database), before) << "the database is unchanged after " << file.filename();
    // A restore keeps the replaced database as a further backup. An unchanged count shows that the
    // refusal came before that step.
    EXPECT_EQ(list_backups(m_folder).size(), backups_before) << "nothing kept aside for " << file.filename();
  }
  // Listing the folder after each refusal reads this backup's counts, and that must leave its
  // bytes as they were.
  EXPECT_EQ(bytes_of(good->file), good_bytes) << "checking never writes into a backup";
}

TEST_F(backup_fixture, a_restore_brings_the_backup_back_and_keeps_the_replaced_database) {
  std::string error;
  std::optional<backup_info> taken;
  {
    till_db till(m_database);
    for (int i = 0; i < 55; ++i) till.sell(i);
    taken = take_backup(m_database, m_folder, backup_kind::daily, error);
    ASSERT_TRUE(taken) << error;
    // Ten sales after the backup tell the two states apart: 55 in the backup, 65 in the database
    // about to be replaced.
    for (int i = 55; i < 65; ++i) till.sell(i);
  }
  const auto restored = restore_backup(taken->file, m_database, m_folder, error);
  ASSERT_TRUE(restored) << error;
  EXPECT_EQ(restored->restored.sales, 55);
  ASSERT_TRUE(restored->kept);
  EXPECT_TRUE(restored->kept->filename().string().ends_with("-before-restore.db"));
  {
    till_db now(m_database);
    EXPECT_EQ(now.count("SELECT count(*) FROM sales"), 55);
    EXPECT_EQ(now.count("SELECT count(*) FROM sale_items"), 55 * k_lines_per_sale);
    now.sell(999); // the restored database takes new sales
    EXPECT_EQ(now.count("SELECT count(*) FROM sales"), 56);
    // The kept file must hold all 65 sales, the ten later ones included, so that the restore can
    // itself be undone.
    till_db kept(*restored->kept, false);
    EXPECT_EQ(kept.count("SELECT count(*) FROM sales"), 65);
  }

  // A new till whose disk died: no database yet, the backup becomes it.
  fs::remove(m_database);
  // A -wal file belongs to the database it was written for, so both side files go with it.
  // fs::remove does not fail when one is already gone.
  fs::remove(fs::path(m_database.string() + "-wal"));
  fs::remove(fs::path(m_database.string() + "-shm"));
  const auto fresh = restore_backup(taken->file, m_database, m_folder, error);
  ASSERT_TRUE(fresh) << error;
  // There was nothing to replace, so no before-restore copy is reported.
  EXPECT_FALSE(fresh->kept);
  till_db now(m_database);
  EXPECT_EQ(now.count("SELECT count(*) FROM sales"), 55);
}

} // namespace
