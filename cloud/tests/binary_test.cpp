// The tillwise-cloud program as a harness starts it: the one "listening" line
// on stdout, the demo shop, the password from the environment, a clean stop
// on SIGTERM, also in the middle of downloads and an upload, and a large shop
// generated only once.
#include "cloud_fixture.hpp"
#include "raw_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using nlohmann::json;
using tillwise::cloud::test::RawClient;

// Unset values mean the pipe could not be made; a failed fork also leaves pid at -1. Whoever holds
// this must reap the child with waitpid and close out exactly once, and terminate does both.
struct Spawned {
  pid_t pid = -1;
  FILE *out = nullptr;
};

// Starts args[0] with its stdout fed into a pipe that the caller reads; stderr stays shared with
// the test. execv does no PATH search, so args[0] must be a path. A null password_env leaves the
// inherited environment as it is.
Spawned spawn(const std::vector<std::string> &args, const char *password_env) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // Comes before the closes: the copy on stdout keeps the pipe's write end open once both
    // original descriptors are gone.
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (password_env) setenv("TILLWISE_DEMO_PASSWORD", password_env, 1);
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process, and 127 matches neither status the tests expect, 0 or 2.
    _exit(127);
  }
  // While the parent held the write end, reading would never meet end of file, even after the
  // child had exited.
  close(fds[1]);
  return {pid, fdopen(fds[0], "r")};
}

// Blocks until a line or end of file arrives. The newline is kept, a line over 511 characters
// comes back in pieces, and end of file gives an empty string.
std::string read_line(FILE *in) {
  char buf[512];
  if (!std::fgets(buf, sizeof buf, in)) return {};
  return buf;
}

// The port of the "listening" line, or -1.
int listening_port(const Spawned &server) {
  const std::string first = read_line(server.out);
  std::smatch m;
  if (!std::regex_match(first, m, std::regex(R"(tillwise-cloud listening on http://127\.0\.0\.1:(\d+)/api\n)")))
    return -1;
  return std::stoi(m[1].str());
}

// Sends SIGTERM and waits for the exit (at most 10 s, then SIGKILL); answers
// the seconds it took and the wait status.
std::pair<double, int> terminate(const Spawned &server) {
  const auto asked = std::chrono::steady_clock::now();
  kill(server.pid, SIGTERM);
  int status = 0;
  pid_t done = 0;
  // With WNOHANG, waitpid answers 0 while the child still runs, so the loop ends on its exit, on
  // an error or after ten seconds.
  while ((done = waitpid(server.pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - asked < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  // Still 0 means the time ran out. The second waitpid blocks to reap the killed child, whose
  // status then fails a WIFEXITED check.
  if (done == 0) {
    kill(server.pid, SIGKILL);
    waitpid(server.pid, &status, 0);
  }
  // Closed only after the exit, since a server writing to a pipe without a reader could be ended
  // by SIGPIPE.
  std::fclose(server.out);
  return {seconds, status};
}

// Answers an empty string when the request fails or the status is not 200, which the caller
// asserts against.
std::string sign_in(int port, const std::string &password) {
  httplib::Client client("127.0.0.1", port);
  const auto res =
      client.Post("/api/login", json{{"identifier", "tunde"}, {"password", password}}.dump(), "application/json");
  if (!res || res->status != 200) return {};
  return json::parse(res->body)["data"]["tokens"]["accessToken"];
}

// What a closed database file holds, read with SQLite directly.
struct Books {
  std::string integrity;
  // A count is never negative, so -1 marks a query that did not run or a file that did not open.
  std::int64_t products = -1, sales = -1, sales_without_lines = -1, uploaded = -1, uploaded_paid = -1;
};

Books read_books(const std::string &path) {
  Books books;
  sqlite3 *db = nullptr;
  // Without the create flag a wrong path is an error, not a new empty database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
    sqlite3_close(db);
    return books;
  }
  // Takes the first column of the first row, or an empty string if there is none. The text is
  // copied before finalize, which ends the life of SQLite's pointer.
  auto text = [&](const char *sql) {
    sqlite3_stmt *stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      out = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  };
  auto number = [&](const char *sql) {
    const std::string out = text(sql);
    return out.empty() ? -1 : std::stoll(out);
  };
  books.integrity = text("PRAGMA integrity_check");
  books.products = number("SELECT COUNT(*) FROM products");
  books.sales = number("SELECT COUNT(*) FROM sales");
  books.sales_without_lines =
      number("SELECT COUNT(*) FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_items i WHERE i.sale_id = s.id)");
  books.uploaded = number("SELECT COUNT(*) FROM sales WHERE local_uuid LIKE 'stop-%'");
  // The join gives one row per payment. Each sale in the test's batch carries one, so a sale
  // stored without it pulls this count below uploaded.
  books.uploaded_paid = number("SELECT COUNT(*) FROM sales s JOIN sale_payments p ON p.sale_id = s.id "
                               "WHERE s.local_uuid LIKE 'stop-%'");
  sqlite3_close(db);
  return books;
}

TEST(BinaryTest, PrintsItsAddressServesTheDemoShopAndStops) {
  const std::string db =
      (std::filesystem::temp_directory_path() / ("tillwise-bin-" + std::to_string(getpid()) + ".db")).string();
  // Port 0 lets the system pick a free port, which the test then learns from the first line.
  Spawned server = spawn({TILLWISE_CLOUD_BINARY, "--port", "0", "--db", db, "--seed"}, "from-the-env");
  ASSERT_GT(server.pid, 0);
  const int port = listening_port(server);
  ASSERT_GT(port, 0);
  std::string rest;
  for (int i = 0; i < 2; ++i) rest += read_line(server.out);
  EXPECT_NE(rest.find("cashier@mamankechi.ng"), std::string::npos);
  EXPECT_NE(rest.find("TILLWISE_DEMO_PASSWORD"), std::string::npos);
  EXPECT_EQ(rest.find("from-the-env"), std::string::npos); // a configured password is not printed

  httplib::Client client("127.0.0.1", port);
  const auto res =
      client.Post("/api/login", json{{"identifier", "tunde"}, {"password", "from-the-env"}}.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const auto hooks = client.Get("/api/__test/counts");
  ASSERT_TRUE(hooks);
  EXPECT_EQ(hooks->status, 404); // not started with --test-hooks

  kill(server.pid, SIGTERM);
  int status = 0;
  waitpid(server.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::fclose(server.out);
  for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
}

TEST(BinaryTest, RefusesBadOptions) {
  for (const std::vector<std::string> &args : {std::vector<std::string>{TILLWISE_CLOUD_BINARY, "--port", "http"},
                                               std::vector<std::string>{TILLWISE_CLOUD_BINARY, "--seed-large", "lots"},
                                               std::vector<std::string>{TILLWISE_CLOUD_BINARY, "--frobnicate"}}) {
    Spawned p = spawn(args, nullptr);
    int status = 0;
    waitpid(p.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // Status 2 tells a refused option from the 127 of a program that could not be started.
    EXPECT_EQ(WEXITSTATUS(status), 2) << args[1];
    std::fclose(p.out);
  }
}

// SIGTERM while one till reads its download slowly, another has stopped
// reading, and a third uploads a long batch: the server stops accepting, gives
// them a second, cuts them off and exits within 3 s. Neither till gets a whole
// answer (a cut-off text, which the till refuses), and the database is whole:
// every sale has its lines, every uploaded sale its payment. A second start
// with --seed-large on the same file leaves the shop as it is.
TEST(BinaryTest, StopsWithinSecondsWhileDownloadsStreamAndKeepsTheBooksWhole) {
  const std::string db =
      (std::filesystem::temp_directory_path() / ("tillwise-bin-stop-" + std::to_string(getpid()) + ".db")).string();
  // Process ids get reused, and a leftover database would already hold a shop before the first
  // start.
  for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
  const std::vector<std::string> args = {TILLWISE_CLOUD_BINARY, "--port", "0", "--db", db, "--seed-large", "300,24000"};
  Spawned server = spawn(args, "stop-pass");
  ASSERT_GT(server.pid, 0);
  const int port = listening_port(server);
  ASSERT_GT(port, 0);
  const std::string token = sign_in(port, "stop-pass");
  ASSERT_FALSE(token.empty());
  const std::string download = "/api/transactions/sync/download?active_branch_id=1";

  // Written by the download thread and polled by the test thread, hence atomic.
  std::atomic<std::size_t> slow_bytes{0};
  // The async policy starts a thread at once; a deferred task would run only at get, after the
  // server is gone.
  auto slow = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    std::string body;
    const auto res = client.Get(download.c_str(), {{"Authorization", "Bearer " + token}, {"Accept-Encoding", "identity"}},
                                [&](const char *data, std::size_t length) {
                                  body.append(data, length);
                                  slow_bytes += length;
                                  // The pause after each piece keeps the transfer going long
                                  // enough for SIGTERM to land in the middle of it.
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                  return true;
                                });
    return std::make_pair(static_cast<bool>(res), body);
  });
  RawClient unread(port, 16 * 1024);
  ASSERT_TRUE(unread.get(download, token));
  ASSERT_TRUE(unread.read_head());
  auto upload = std::async(std::launch::async, [&] {
    using namespace tillwise::cloud::test;
    json entries = json::array();
    for (int i = 0; i < 5000; ++i) {
      // The prefix is what read_books searches for with LIKE 'stop-%'.
      const std::string uuid = "stop-" + std::to_string(i);
      entries.push_back(sale_entry(uuid, "cash", 500, json::array({line(2, 1, 500)}),
                                   json::array({payment(uuid + "-pay", "cash", 500)})));
    }
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    return client.Post("/api/transactions/sync/upload", {{"Authorization", "Bearer " + token}},
                       json{{"transactions", entries}}.dump(), "application/json");
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until 256 KiB have arrived, so the download is surely under way; the deadline turns a
  // stalled one into a failed assertion.
  while (slow_bytes < 256 * 1024 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(slow_bytes, 256u * 1024u);

  const auto [seconds, status] = terminate(server);
  EXPECT_LT(seconds, 3.0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const auto [slow_whole, slow_body] = slow.get();
  EXPECT_FALSE(slow_whole);
  // A JSON text that breaks off early does not parse, and accept reports that without throwing.
  EXPECT_FALSE(json::accept(slow_body));
  const auto rest = unread.read_to_end();
  ASSERT_TRUE(rest);
  // A chunked body that was cut off lacks its closing zero-length chunk, so there is no complete
  // body to give back.
  EXPECT_FALSE(tillwise::cloud::test::dechunk(*rest));
  upload.get(); // answered or cut off: the books below are whole either way

  const Books books = read_books(db);
  EXPECT_EQ(books.integrity, "ok");
  EXPECT_EQ(books.sales_without_lines, 0);
  // How many of the 5000 sales got in depends on timing, so only the match between sales and
  // payments is checked.
  EXPECT_EQ(books.uploaded, books.uploaded_paid);

  Spawned again = spawn(args, "stop-pass");
  ASSERT_GT(listening_port(again), 0);
  const auto [again_seconds, again_status] = terminate(again);
  EXPECT_EQ(WEXITSTATUS(again_status), 0);
  (void)again_seconds;
  const Books after = read_books(db);
  // Seeding again would raise these counts.
  EXPECT_EQ(after.products, books.products);
  EXPECT_EQ(after.sales, books.sales);
  for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
}

} // namespace
