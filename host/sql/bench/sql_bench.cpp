// Cost of the plug-in's command path (JSON request in, JSON text out, one
// worker hop) beside the same statement run through the raw SQLite C API
// with the same JSON text built from its rows. Both sides use the same file
// with write-ahead logging and synchronous=OFF, so the figures show the
// plug-in's own overhead rather than the disk's.
//
// After the runs a table of plug-in / raw time ratios is printed (medians
// when run with --benchmark_repetitions=N).
#include "json_text.hpp"
#include "statement.hpp"
#include "tillwise/sql/plugin.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace sql = tillwise::sql;
using json = nlohmann::ordered_json;

// Fills one temporary database through the plug-in, opens a second, raw connection to the same
// file, and times matching pairs of loops that select or update a range of rows. The database
// object is shared by all the benchmarks and built on first use; main forces that before any
// timing starts, so setup costs stay out of the figures. The reporter collects times as runs
// finish, and the ratios, printed last, pair the two sides by benchmark name.
constexpr int table_rows = 5000;
const std::string select_query = "SELECT id, product_id, branch_id, quantity, selling_price, status, updated_at "
                                 "FROM branch_inventories WHERE id BETWEEN ? AND ?";
const std::string execute_query = "UPDATE branch_inventories SET quantity = quantity + ? WHERE id BETWEEN ? AND ?";

// One database file shared by both sides for the whole run.
struct bench_db {
  std::filesystem::path folder;
  std::unique_ptr<sql::plugin> plugin;
  sqlite3 *raw = nullptr;

  bench_db() {
    // The random suffix keeps separate runs from sharing a folder.
    folder = std::filesystem::temp_directory_path() / ("tillwise-sql-bench-" + std::to_string(std::random_device{}()));
    plugin = std::make_unique<sql::plugin>(folder);
    must(plugin->invoke_sync("plugin:sql|load", R"({"db":"sqlite:bench.db"})"));
    // The journal mode is stored in the database file, so the raw connection opened later gets it
    // too.
    run("PRAGMA journal_mode = WAL");
    run("PRAGMA synchronous = OFF");
    run("CREATE TABLE branch_inventories (id INTEGER PRIMARY KEY, product_id INTEGER, branch_id INTEGER, "
        "quantity REAL, selling_price REAL, status TEXT, updated_at TEXT)");
    // One transaction spans all 5000 inserts although each is a separate call, because the plug-in
    // runs them on the same connection.
    run("BEGIN");
    for (int i = 1; i <= table_rows; ++i) {
      run("INSERT INTO branch_inventories VALUES (?, ?, ?, ?, ?, ?, ?)",
          json::array({i, i % 700, 3, 12.5 + i, 1500.25, "active", "2025-01-31T09:05:07.123Z"}));
    }
    run("COMMIT");
    // Moves the inserted rows from the log into the database file and empties the log, so the runs
    // start from a settled file.
    run("PRAGMA wal_checkpoint(TRUNCATE)");
    if (sqlite3_open_v2((folder / "bench.db").c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error("cannot open the raw connection");
    }
    // Both settings belong to a connection, not to the file, so they are repeated here to match
    // the plug-in's side.
    sqlite3_exec(raw, "PRAGMA foreign_keys = ON; PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
  }

  ~bench_db() {
    // Both connections are closed before the folder is removed; the error_code overload then keeps
    // a failed removal from throwing out of the destructor.
    sqlite3_close(raw);
    plugin.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // Turns a failed reply into an exception, which ends setup and is reported by main.
  static void must(const sql::reply &r) {
    if (!r.ok) throw std::runtime_error(r.error);
  }

  void run(const std::string &query, json values = json::array()) {
    must(plugin->invoke_sync("plugin:sql|execute",
                             json{{"db", "sqlite:bench.db"}, {"query", query}, {"values", std::move(values)}}.dump()));
  }
};

bench_db &db() {
  static bench_db instance;
  return instance;
}

// The request text the page would send for rows [first, first + count).
std::string request(const std::string &query, json values) {
  return json{{"db", "sqlite:bench.db"}, {"query", query}, {"values", std::move(values)}}.dump();
}

void plugin_select(benchmark::State &state) {
  const auto count = static_cast<int>(state.range(0));
  // BETWEEN includes both ends, so the range holds exactly count rows: 100 to 100 for 1, and 100
  // to 1099 for 1000. The text is built once, outside the timed loop.
  const std::string args = request(select_query, json::array({100, 100 + count - 1}));
  for (auto _ : state) {
    const sql::reply r = db().plugin->invoke_sync("plugin:sql|select", args);
    benchmark::DoNotOptimize(r.json.data());
  }
}

void raw_select(benchmark::State &state) {
  const auto count = static_cast<int>(state.range(0));
  sqlite3 *raw = db().raw;
  // Reused, so the raw side pays for no allocation growth: the strictest
  // baseline.
  std::string out;
  for (auto _ : state) {
    sqlite3_stmt *stmt = nullptr;
    // Prepared and finalized in each iteration, whereas the plug-in's connection takes a repeated
    // query from its statement cache.
    sqlite3_prepare_v2(raw, select_query.c_str(), static_cast<int>(select_query.size()), &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, 100);
    sqlite3_bind_int64(stmt, 2, 100 + count - 1);
    const auto keys = sql::detail::column_keys(stmt);
    out.assign(1, '[');
    bool first = true;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!first) out.push_back(',');
      first = false;
      sql::detail::append_row(out, stmt, keys);
    }
    out.push_back(']');
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(out.data());
  }
}

void plugin_execute(benchmark::State &state) {
  const auto count = static_cast<int>(state.range(0));
  // Each iteration adds 1 to the same rows, so quantities grow during the run while the number of
  // rows changed stays at count.
  const std::string args = request(execute_query, json::array({1, 100, 100 + count - 1}));
  for (auto _ : state) {
    const sql::reply r = db().plugin->invoke_sync("plugin:sql|execute", args);
    benchmark::DoNotOptimize(r.json.data());
  }
}

void raw_execute(benchmark::State &state) {
  const auto count = static_cast<int>(state.range(0));
  sqlite3 *raw = db().raw;
  for (auto _ : state) {
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(raw, execute_query.c_str(), static_cast<int>(execute_query.size()), &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, 1);
    sqlite3_bind_int64(stmt, 2, 100);
    sqlite3_bind_int64(stmt, 3, 100 + count - 1);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    // Same shape as the plug-in's answer, changed rows and last row id. This connection never
    // inserts, so 1000 updated rows give [1000,0].
    const std::string out =
        "[" + std::to_string(sqlite3_changes64(raw)) + "," + std::to_string(sqlite3_last_insert_rowid(raw)) + "]";
    benchmark::DoNotOptimize(out.data());
  }
}

// The plug-in's work happens on its worker thread, so the calling thread's CPU time would miss it.
// UseRealTime also adds the "/real_time" suffix that print_ratios looks up.
BENCHMARK(plugin_select)->Arg(1)->Arg(1000)->UseRealTime();
BENCHMARK(raw_select)->Arg(1)->Arg(1000)->UseRealTime();
BENCHMARK(plugin_execute)->Arg(1)->Arg(1000)->UseRealTime();
BENCHMARK(raw_execute)->Arg(1)->Arg(1000)->UseRealTime();

// Console output plus, per benchmark, the median over repetitions of the
// real time per iteration.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto &run : runs) {
      // Each repetition is kept as a sample, while the library's own median, present only with
      // repetitions, is stored apart.
      if (run.run_type == Run::RT_Iteration) {
        m_times[run.run_name.str()].push_back(run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {
        m_medians[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
  }

  void print_ratios() const {
    std::printf("\nplug-in / raw SQLite + JSON (median real time per call):\n");
    const std::pair<const char *, const char *> pairs[] = {
        {"select/1", "target <= 3x"}, {"select/1000", "target <= 2x"}, {"execute/1", ""}, {"execute/1000", ""}};
    for (const auto &[name, target] : pairs) {
      // Builds the full registered name, for example plugin_select/1000/real_time, so renaming a
      // benchmark function or changing its arguments must be matched in the table above.
      const double plugin_time = median(std::string("plugin_") + name + "/real_time");
      const double raw_time = median(std::string("raw_") + name + "/real_time");
      // Zero means that no time was recorded, as when a filter left the benchmark out; skipping
      // the pair also avoids dividing by zero.
      if (plugin_time <= 0 || raw_time <= 0) continue;
      std::printf("  %-13s %10.2f us vs %10.2f us  ratio %.2fx  %s\n", name, plugin_time / 1000.0, raw_time / 1000.0,
                  plugin_time / raw_time, target);
    }
  }

private:
  // Prefers the library's median and otherwise sorts a copy of the samples. With an even count it
  // takes the upper middle one: index 2 of four.
  double median(const std::string &name) const {
    if (const auto aggregate = m_medians.find(name); aggregate != m_medians.end()) return aggregate->second;
    const auto found = m_times.find(name);
    if (found == m_times.end() || found->second.empty()) return 0;
    auto times = found->second;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

  std::map<std::string, std::vector<double>> m_times; // nanoseconds
  std::map<std::string, double> m_medians;
};

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Builds the database now, so that a setup error ends the program with status 1 before any
  // benchmark runs.
  try {
    (void)db();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "setup failed: %s\n", e.what());
    return 1;
  }
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
