// Benchmarks of the reference cloud server (not run by ctest): prints figures.
//
//   tillwise_cloud_bench [UNITS,SALES] [ROUNDS]
//
// 1. Upload: a batch of 1,000 sales of 5 lines each to the demo shop, ROUNDS
//    times with fresh keys (median), then the same batch again (all already
//    stored, the idempotent path).
// 2. Download: the branch download of a shop generated like --seed-large
//    UNITS,SALES (default 20000,100000), ROUNDS times (median), and its size.
// Peak memory is the process's maximum resident set (server and client share
// the process, so the download figure includes the client's copy of the body).
#include "app.hpp"
#include "storage/seed.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using nlohmann::json;
using clock_type = std::chrono::steady_clock;

namespace {

// Elapsed time as fractional milliseconds; the double-based duration keeps the part below one
// millisecond, and the steady clock is not moved by changes to the system time.
double ms_since(clock_type::time_point t) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. With
// an even count it picks the upper of the two middle values: for 4 samples, index 2, the third
// smallest. The vector must not be empty, which main ensures by running at least one round.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Linux reports ru_maxrss in kilobytes, hence the division. The figure is a high-water mark for
// the whole process and never falls, so a later call also covers everything that ran before it.
long peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// The process id keeps two benchmarks running at once apart. Leftovers under the same name are
// removed first, along with SQLite's write-ahead log and shared-memory files, so each run starts
// on a new database.
std::string temp_db(const char *name) {
  const auto path =
      std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()) + ".db");
  for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  return path.string();
}

// Signs in as the seeded cashier and returns the bearer token. The password sent here has to equal
// the demo_password both benchmarks put in their options.
std::string login(httplib::Client &client) {
  const auto res = client.Post(
      "/api/login", json{{"identifier", tillwise::cloud::seed::k_cashier_email}, {"password", "bench"}}.dump(),
      "application/json");
  if (!res || res->status != 200) throw std::runtime_error("login failed");
  return json::parse(res->body)["data"]["tokens"]["accessToken"];
}

// Builds one upload body. `units` must not be empty, as its size is the divisor that picks each
// line's product.
json sale_batch(int round, const std::vector<json> &units) {
  json entries = json::array();
  for (int s = 0; s < 1000; ++s) {
    // The round is part of the identifier, so a new round's sales are new to the server, while
    // sending the same body twice repeats them.
    const std::string uuid = "bench-" + std::to_string(round) + "-" + std::to_string(s);
    json items = json::array();
    double total = 0;
    for (int l = 0; l < 5; ++l) {
      // Walks through the units in order and wraps round: with 200 units, sale 39 ends on unit 199
      // and sale 40 starts again at unit 0.
      const json &u = units[static_cast<std::size_t>((s * 5 + l) % static_cast<int>(units.size()))];
      // Adds quantity times price for each line, so the sale's total matches its items and the
      // single cash payment below.
      total += 2 * u["price"].get<double>();
      items.push_back({{"local_uuid", uuid + "-" + std::to_string(l)},
                       {"sale_local_uuid", uuid},
                       {"product_id", u["product_id"]},
                       {"product_variant_id", u["variant"]},
                       {"product_package_id", u["package"]},
                       {"quantity", 2},
                       {"unit_price", u["price"]},
                       {"margin", 0},
                       {"discount", 0}});
    }
    entries.push_back({{"type", "sale"},
                       {"local_uuid", uuid},
                       {"data",
                        {{"local_uuid", uuid},
                         {"remote_id", nullptr},
                         {"business_id", 1},
                         {"user_id", 2},
                         {"branch_id", 1},
                         {"customer_id", nullptr},
                         {"status", "paid"},
                         {"credit_status", "paid"},
                         {"total_amount", total},
                         {"amount_due", 0},
                         {"total_margin", 0},
                         {"total_discount", 0},
                         {"note", nullptr},
                         {"payment_method", "cash"},
                         {"created_at", nullptr},
                         {"updated_at", nullptr},
                         {"sync_status", 0},
                         {"items", items},
                         {"payments", json::array({{{"local_uuid", uuid + "-pay"},
                                                    {"sale_local_uuid", uuid},
                                                    {"payment_method", "cash"},
                                                    {"amount", total}}})}}}});
  }
  return json{{"transactions", entries}};
}

void bench_upload(int rounds) {
  tillwise::cloud::Options o;
  o.db_path = temp_db("tillwise-bench-upload");
  o.seed = true;
  o.demo_password = "bench";
  tillwise::cloud::App app(o);
  const int port = app.start();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(300, 0);
  const httplib::Headers auth = {{"Authorization", "Bearer " + login(client)}};

  std::vector<json> units;
  {
    // The server runs in this same process and shares this writing connection, so its lock is held
    // while reading. The block ends before the first upload, releasing the statement and then the
    // lock.
    auto lock = app.db().lock();
    auto stmt = app.db().prepare("SELECT product_id, product_variant_id, product_package_id, selling_price "
                                 "FROM branch_inventories WHERE branch_id = 1 ORDER BY id LIMIT 200");
    // Variant and package may be NULL in the table and are passed on as JSON null, not as 0.
    while (stmt.step())
      units.push_back({{"product_id", stmt.int64(0)},
                       {"variant", stmt.is_null(1) ? json(nullptr) : json(stmt.int64(1))},
                       {"package", stmt.is_null(2) ? json(nullptr) : json(stmt.int64(2))},
                       {"price", stmt.real(3)}});
  }
  std::vector<double> fresh, repeat;
  std::size_t body_bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    // The body is built before the clock starts, so generating and serialising the JSON is not
    // part of the measured time.
    const std::string body = sale_batch(r, units).dump();
    body_bytes = body.size();
    auto t = clock_type::now();
    auto res = client.Post("/api/transactions/sync/upload", auth, body, "application/json");
    fresh.push_back(ms_since(t));
    if (!res || res->status != 200) throw std::runtime_error("upload failed");
    t = clock_type::now();
    res = client.Post("/api/transactions/sync/upload", auth, body, "application/json");
    repeat.push_back(ms_since(t));
  }
  std::printf("upload: 1000 sales x 5 lines (%.1f MB body), %d rounds: median %.0f ms new, %.0f ms already stored; "
              "peak RSS %ld MB\n",
              static_cast<double>(body_bytes) / 1e6, rounds, median(fresh), median(repeat), peak_rss_mb());
  app.stop();
  for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(o.db_path + suffix);
}

void bench_download(long long units, long long sales, int rounds) {
  tillwise::cloud::Options o;
  o.db_path = temp_db("tillwise-bench-download");
  o.demo_password = "bench";
  auto t = clock_type::now();
  {
    // This App is never started; its constructor creates the schema. It is destroyed at the end of
    // the block, before the serving App opens the same file, and the printed time includes both.
    tillwise::cloud::App seeder(o);
    tillwise::cloud::seed::seed_large_shop(seeder.db(), o.demo_password, units, sales);
  }
  std::printf("seed-large %lld,%lld: %.1f s\n", units, sales, ms_since(t) / 1000.0);
  tillwise::cloud::App app(o);
  const int port = app.start();
  httplib::Client client("127.0.0.1", port);
  // The limit applies to each wait for data, not to the download as a whole.
  client.set_read_timeout(600, 0);
  const httplib::Headers auth = {{"Authorization", "Bearer " + login(client)}};
  std::vector<double> times;
  std::size_t bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    t = clock_type::now();
    const auto res = client.Get("/api/transactions/sync/download?active_branch_id=1", auth);
    times.push_back(ms_since(t));
    if (!res || res->status != 200) throw std::runtime_error("download failed");
    bytes = res->body.size();
  }
  std::printf("download of branch 1 (%lld units, %lld sales in the shop): %.1f MB, %d rounds: median %.0f ms; "
              "peak RSS %ld MB\n",
              units, sales, static_cast<double>(bytes) / 1e6, rounds, median(times), peak_rss_mb());
  app.stop();
  for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(o.db_path + suffix);
}

} // namespace

int main(int argc, char **argv) {
  long long units = 20000, sales = 100000;
  int rounds = 5;
  // Both numbers are needed: "20000,100000" gives 2 conversions, "20000" alone gives 1 and ends
  // with the usage text.
  if (argc > 1 && std::sscanf(argv[1], "%lld,%lld", &units, &sales) != 2) {
    std::cerr << "usage: tillwise_cloud_bench [UNITS,SALES] [ROUNDS]\n";
    return 2;
  }
  // atoi gives 0 for text that is not a number, which becomes 1 round.
  if (argc > 2) rounds = std::max(1, std::atoi(argv[2]));
  try {
    bench_upload(rounds);
    bench_download(units, sales, rounds);
  } catch (const std::exception &e) {
    std::cerr << "bench failed: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
