// Benchmark of backups on a shop-sized till: how long a backup takes, how big
// the file is, and how long a checkout waits while a backup runs.
//
//   tillwise_backup_bench --db SHOP.db [--rounds N] [--out DIR]
//
// SHOP.db is never written: it is copied into a scratch folder first (the
// store benchmark's filled till, 20,000 units and 100,000 sales, is the
// intended input). The copy is opened through the real SQL plug-in in WAL
// mode, as the interface opens it, and backups are taken by the real backup
// code with the host's default options.
//
// Each round runs three phases one after the other, so their figures share
// the machine's load:
//   backup alone      one backup, nothing else running;
//   checkouts alone   a stream of checkouts for as long as the backup took;
//   both              the same stream while a backup runs, once as the host
//                     takes it (a thread of lowered priority, the copy
//                     flushed to the disk as it goes) and once plain (normal
//                     priority, flushed at the end), in turns.
// A checkout is one write block as the till sends it: one batch call with
// BEGIN IMMEDIATE, the sale, five lines each with its stock move, the
// payment, and COMMIT. The figure that matters is the longest checkout of
// "both" against the longest of "checkouts alone": a backup must not hold a
// checkout up for longer than one write block.
#include "backup/backup_store.hpp"
#include "tillwise/sql/plugin.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace sql = tillwise::sql;
namespace backup = tillwise::backup;
using json = nlohmann::json;
using clock_type = std::chrono::steady_clock;

constexpr const char *k_db = "sqlite:tillwise.db";
constexpr int k_lines = 5;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

struct unit {
  std::int64_t row = 0;
  std::int64_t branch = 0;
  std::int64_t product = 0;
  json variant;
  json package;
  double price = 0;
};

// The plug-in's answer, or the program stops with its error.
std::string must(sql::plugin &plugin, std::string_view command, const json &args) {
  const auto answer = plugin.invoke_sync(command, args.dump());
  if (!answer.ok) {
    std::fprintf(stderr, "backup bench: %.*s failed: %s\n", static_cast<int>(command.size()), command.data(),
                 answer.error.c_str());
    std::exit(1);
  }
  return answer.json;
}

std::string uuid(std::mt19937_64 &random) {
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out(36, '-');
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    out[i] = k_hex[random() & 15];
  }
  out[14] = '4';
  return out;
}

// One checkout as the till writes it, in one batch call.
json checkout(const std::vector<unit> &units, std::mt19937_64 &random) {
  const std::string sale = uuid(random);
  const auto &first = units[random() % units.size()];
  json statements = json::array();
  statements.push_back({{"query", "BEGIN IMMEDIATE"}, {"values", json::array()}});
  statements.push_back(
      {{"query", "INSERT INTO sales (local_uuid, remote_id, business_id, user_id, branch_id, customer_id, status, "
                 "credit_status, total_amount, amount_due, total_margin, total_discount, note, payment_method, "
                 "created_at, updated_at, sync_status) VALUES (?, NULL, 1, 1, ?, NULL, 'paid', 'paid', ?, 0, 0, 0, "
                 "NULL, 'cash', strftime('%Y-%m-%dT%H:%M:%fZ'), strftime('%Y-%m-%dT%H:%M:%fZ'), 0)"},
       {"values", {sale, first.branch, first.price * k_lines}}});
  for (int i = 0; i < k_lines; ++i) {
    const auto &u = units[random() % units.size()];
    statements.push_back({{"query", "INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, "
                                    "product_variant_id, product_package_id, quantity, unit_price, margin, discount) "
                                    "VALUES (?, ?, ?, ?, ?, 1, ?, 0, 0)"},
                          {"values", {uuid(random), sale, u.product, u.variant, u.package, u.price}}});
    statements.push_back(
        {{"query", "UPDATE branch_inventories SET quantity = quantity - 1 WHERE id = ?"}, {"values", {u.row}}});
  }
  statements.push_back({{"query", "INSERT INTO sale_payments (local_uuid, remote_id, sale_local_uuid, payment_method, "
                                  "amount, created_at, sync_status) VALUES (?, NULL, ?, 'cash', ?, "
                                  "strftime('%Y-%m-%dT%H:%M:%fZ'), 0)"},
                        {"values", {uuid(random), sale, first.price * k_lines}}});
  statements.push_back({{"query", "COMMIT"}, {"values", json::array()}});
  return {{"db", k_db}, {"statements", std::move(statements)}};
}

struct stream_figures {
  std::vector<double> ms;
  std::vector<double> started_ms; // each checkout's start, from the stream's start
  [[nodiscard]] double longest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  [[nodiscard]] double quantile(double q) const {
    if (ms.empty()) return 0;
    auto sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
  }
};

// Checkouts one after another until `stop` says so.
stream_figures run_checkouts(sql::plugin &plugin, const std::vector<unit> &units, std::mt19937_64 &random,
                             const std::function<bool()> &stop) {
  stream_figures figures;
  const auto began = clock_type::now();
  while (!stop()) {
    const json call = checkout(units, random);
    const auto start = clock_type::now();
    must(plugin, "plugin:sql|batch", call);
    figures.ms.push_back(ms_since(start));
    figures.started_ms.push_back(std::chrono::duration<double, std::milli>(start - began).count());
  }
  return figures;
}

struct backup_figures {
  double seconds = 0;
  std::uintmax_t bytes = 0;
};

backup_figures take(const fs::path &database, const fs::path &folder, const backup::backup_options &options = {}) {
  std::string error;
  const auto start = clock_type::now();
  const auto info = backup::take_backup(database, folder, backup::backup_kind::manual, error, options);
  if (!info) {
    std::fprintf(stderr, "backup bench: %s\n", error.c_str());
    std::exit(1);
  }
  return {ms_since(start) / 1000.0, info->size};
}

void print_stream(const char *label, const stream_figures &f) {
  std::printf("  %-22s %6zu checkouts  p50 %7.2f ms  p99 %7.2f ms  longest %7.2f ms", label, f.ms.size(),
              f.quantile(0.5), f.quantile(0.99), f.longest());
  if (!f.ms.empty()) {
    const auto at = static_cast<std::size_t>(std::max_element(f.ms.begin(), f.ms.end()) - f.ms.begin());
    std::printf(" (began %.0f ms in)", f.started_ms[at]);
  }
  std::printf("\n");
}

int usage(const char *program) {
  std::fprintf(stderr, "usage: %s --db SHOP.db [--rounds N] [--out DIR]\n", program);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  fs::path source;
  fs::path scratch;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--db" && i + 1 < argc) {
      source = argv[++i];
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--out" && i + 1 < argc) {
      scratch = argv[++i];
    } else {
      return usage(argv[0]);
    }
  }
  if (source.empty() || !fs::is_regular_file(source)) return usage(argv[0]);
  if (scratch.empty()) scratch = fs::temp_directory_path() / ("tillwise-backup-bench-" + std::to_string(::getpid()));
  const fs::path till = scratch / "till";
  const fs::path folder = scratch / "backups";
  fs::remove_all(scratch);
  fs::create_directories(till);
  fs::copy_file(source, till / "tillwise.db");
  const fs::path database = till / "tillwise.db";

  std::vector<backup_figures> alone, during;
  std::vector<stream_figures> floors, streams, late;
  {
    sql::plugin plugin(till);
    must(plugin, "plugin:sql|load", {{"db", k_db}});
    must(plugin, "plugin:sql|execute", {{"db", k_db}, {"query", "PRAGMA busy_timeout = 15000;"}, {"values", json::array()}});
    must(plugin, "plugin:sql|select", {{"db", k_db}, {"query", "PRAGMA journal_mode = WAL;"}, {"values", json::array()}});
    std::vector<unit> units;
    for (const auto &row : json::parse(must(
             plugin, "plugin:sql|select",
             {{"db", k_db},
              {"query", "SELECT id, branch_id, product_id, product_variant_id, product_package_id, selling_price FROM "
                        "branch_inventories WHERE selling_price > 0 ORDER BY id LIMIT 2000"},
              {"values", json::array()}}))) {
      units.push_back({row["id"].get<std::int64_t>(), row["branch_id"].get<std::int64_t>(),
                       row["product_id"].get<std::int64_t>(), row["product_variant_id"], row["product_package_id"],
                       row["selling_price"].get<double>()});
    }
    if (units.empty()) {
      std::fprintf(stderr, "backup bench: %s has no stocked units\n", source.c_str());
      return 1;
    }
    const auto sales = json::parse(must(plugin, "plugin:sql|select",
                                        {{"db", k_db}, {"query", "SELECT count(*) AS n FROM sales"}, {"values", json::array()}}));
    std::printf("till: %s (%.1f MB, %lld sales); scratch %s\n", source.c_str(),
                static_cast<double>(fs::file_size(source)) / (1024.0 * 1024.0),
                static_cast<long long>(sales[0]["n"].get<std::int64_t>()), scratch.c_str());

    std::mt19937_64 random(20261215);
    for (int round = 1; round <= rounds; ++round) {
      alone.push_back(take(database, folder));
      const auto budget = std::chrono::duration<double>(alone.back().seconds);
      const auto floor_start = clock_type::now();
      floors.push_back(
          run_checkouts(plugin, units, random, [&] { return clock_type::now() - floor_start >= budget; }));
      // The same stream during a backup as the host takes it (on a thread
      // of lowered priority, its copy flushed to the disk as it goes) and
      // during one at normal priority written out only at the end, in
      // turns, so that neither always meets the other's leftovers.
      backup::backup_options at_end;
      at_end.flush_every_bytes = 0;
      const auto during_backup = [&](const backup::backup_options &options) {
        const bool as_host = options.flush_every_bytes > 0;
        std::atomic<bool> done{false};
        auto running = std::async(std::launch::async, [&] {
          if (as_host) backup::yield_to_checkouts();
          auto figures = take(database, folder, options);
          done = true;
          return figures;
        });
        auto stream = run_checkouts(plugin, units, random, [&] { return done.load(); });
        return std::pair{running.get(), std::move(stream)};
      };
      std::pair<backup_figures, stream_figures> steady, unflushed;
      if (round % 2 == 1) {
        steady = during_backup({});
        unflushed = during_backup(at_end);
      } else {
        unflushed = during_backup(at_end);
        steady = during_backup({});
      }
      during.push_back(steady.first);
      streams.push_back(steady.second);
      late.push_back(unflushed.second);
      std::printf("round %d\n", round);
      std::printf("  backup alone            %6.2f s  %.1f MB\n", alone.back().seconds,
                  static_cast<double>(alone.back().bytes) / (1024.0 * 1024.0));
      std::printf("  backup + checkouts      %6.2f s  %.1f MB\n", steady.first.seconds,
                  static_cast<double>(steady.first.bytes) / (1024.0 * 1024.0));
      std::printf("  plain backup + checkouts%6.2f s  %.1f MB\n", unflushed.first.seconds,
                  static_cast<double>(unflushed.first.bytes) / (1024.0 * 1024.0));
      print_stream("checkouts alone", floors.back());
      print_stream("during backup", streams.back());
      print_stream("during a plain one", late.back());
    }
  }
  const auto longest = [](const std::vector<stream_figures> &all) {
    double out = 0;
    for (const auto &f : all) out = std::max(out, f.longest());
    return out;
  };
  // The middle round's longest checkout: one unlucky moment of a loaded machine moves it less.
  const auto typical = [](const std::vector<stream_figures> &all) {
    std::vector<double> per_round;
    for (const auto &f : all) per_round.push_back(f.longest());
    std::sort(per_round.begin(), per_round.end());
    return per_round.empty() ? 0.0 : per_round[per_round.size() / 2];
  };
  double seconds = 0, bytes = 0;
  for (const auto &b : alone) seconds += b.seconds, bytes += static_cast<double>(b.bytes);
  std::printf("summary over %d rounds: a backup of %.1f MB takes %.2f s alone (mean)\n", rounds,
              bytes / static_cast<double>(alone.size()) / (1024.0 * 1024.0), seconds / static_cast<double>(alone.size()));
  std::printf("  longest checkout, worst round / middle round: alone %.2f / %.2f ms, during a backup %.2f / %.2f ms, "
              "during a plain one (normal priority, flushed at the end) %.2f / %.2f ms\n",
              longest(floors), typical(floors), longest(streams), typical(streams), longest(late), typical(late));
  fs::remove_all(scratch);
  return 0;
}
