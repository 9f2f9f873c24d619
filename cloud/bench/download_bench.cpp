// Download benchmarks of the tillwise-cloud program on a large shop (run by
// hand, not by ctest; prints figures and judges nothing):
//
//   tillwise_download_bench [UNITS,SALES] [ROUNDS] [--db FILE]
//
// The program is started as a harness starts it, on a shop generated with
// --seed-large UNITS,SALES (default 20000,200000: 100,000 sales a branch; the
// file is generated once and kept when --db names it), and downloaded from as
// a till does it (branch 1, gzip). It measures:
//
// 1. one download alone, ROUNDS times (median): the time to the answer's
//    head, to its first bytes of text, and to its end;
// 2. three downloads at once: each one's times, its whole time against one
//    alone's median (target: within 1.5 times), the program's processor
//    time a download, and its memory (its own, sampled, and its peak
//    resident set, which also counts the database file's mapped pages);
// 3. SIGTERM one second into three downloads, ROUNDS times: the time until the
//    program has exited (target: under 3 s);
// 4. two downloads of different branches at once (branches 1 and 2, which
//    share nothing): each one's whole time against one alone's median.
//
// Every figure is printed beside the load average of the last minute: the
// machine may be shared, and what others run shows in the figures.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
using clock_type = std::chrono::steady_clock;

namespace {

const char *const k_password = "bench";
const std::string k_download = "/api/transactions/sync/download?active_branch_id=";

double ms_since(clock_type::time_point t) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return "load " + one;
}

struct Server {
  pid_t pid = -1;
  int port = -1;
};

// Starts the program on `db` (its stderr silenced) and waits for its
// "listening" line.
Server start(const std::string &db, const std::vector<std::string> &extra) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args = {TILLWISE_CLOUD_BINARY, "--port", "0", "--db", db, "--demo-password", k_password};
  args.insert(args.end(), extra.begin(), extra.end());
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    if (FILE *null = std::fopen("/dev/null", "w")) dup2(fileno(null), STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  FILE *out = fdopen(fds[0], "r");
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, out) != nullptr;
  std::fclose(out); // later lines go nowhere; the program ignores SIGPIPE
  std::cmatch m;
  if (!got || !std::regex_search(line, m, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)/api)")))
    throw std::runtime_error("the program did not start");
  return {pid, std::stoi(m[1].str())};
}

// Sends SIGTERM and waits for the exit; answers the milliseconds it took.
double stop(const Server &server) {
  const auto asked = clock_type::now();
  kill(server.pid, SIGTERM);
  int status = 0;
  waitpid(server.pid, &status, 0);
  return ms_since(asked);
}

// Processor time the program has used (user and system), in seconds.
double cpu_seconds(const Server &server) {
  std::ifstream in("/proc/" + std::to_string(server.pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of the program's /proc status in MB ("VmHWM:", "RssAnon:"), or -1.
long status_mb(const Server &server, const char *key) {
  std::ifstream in("/proc/" + std::to_string(server.pid) + "/status");
  std::string line;
  const std::string prefix = key;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size())) / 1024;
  return -1;
}

// The largest private (anonymous) memory of the program while `work` runs,
// sampled every 20 ms: its own memory, without the database file's pages
// that the readers map.
template <class Work> long peak_private_mb(const Server &server, Work work) {
  std::atomic<bool> done{false};
  std::atomic<long> peak{status_mb(server, "RssAnon:")};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), status_mb(server, "RssAnon:"));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  work();
  done = true;
  sampler.join();
  return peak;
}

std::string sign_in(const Server &server) {
  httplib::Client client("127.0.0.1", server.port);
  const auto res = client.Post("/api/login", json{{"identifier", "tunde"}, {"password", k_password}}.dump(),
                               "application/json");
  if (!res || res->status != 200) throw std::runtime_error("sign-in failed");
  return json::parse(res->body)["data"]["tokens"]["accessToken"];
}

struct Timing {
  double head_ms = -1, first_text_ms = -1, whole_ms = -1;
  std::size_t bytes = 0;
  bool whole = false;
};

// One download as a till asks for it. `started` is set at the first bytes of
// text.
Timing download(const Server &server, const std::string &token, std::atomic<int> *started = nullptr,
                int branch = 1) {
  httplib::Client client("127.0.0.1", server.port);
  client.set_read_timeout(600, 0);
  Timing t;
  const auto begun = clock_type::now();
  const auto res = client.Get(
      (k_download + std::to_string(branch)).c_str(), {{"Authorization", "Bearer " + token}, {"Accept-Encoding", "gzip"}},
      [&](const httplib::Response &) {
        t.head_ms = ms_since(begun);
        return true;
      },
      [&](const char *, std::size_t length) {
        if (t.first_text_ms < 0) {
          t.first_text_ms = ms_since(begun);
          if (started) ++*started;
        }
        t.bytes += length;
        return true;
      });
  t.whole_ms = ms_since(begun);
  t.whole = res && res->status == 200;
  return t;
}

void print(const char *what, const Timing &t) {
  std::printf("  %-22s head %7.1f ms  first text %7.1f ms  whole %8.1f ms  %.1f MB of text%s  (%s)\n", what,
              t.head_ms, t.first_text_ms, t.whole_ms, static_cast<double>(t.bytes) / 1e6, t.whole ? "" : ", CUT OFF",
              load().c_str());
}

std::vector<Timing> at_once(const Server &server, const std::string &token, int n, std::atomic<int> *started) {
  std::vector<std::future<Timing>> running;
  for (int i = 0; i < n; ++i)
    running.push_back(std::async(std::launch::async, [&] { return download(server, token, started); }));
  std::vector<Timing> out;
  for (auto &r : running) out.push_back(r.get());
  return out;
}

} // namespace

int main(int argc, char **argv) {
  long long units = 20000, sales = 200000;
  int rounds = 3;
  std::string db;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (arg.find(',') != std::string::npos) {
      if (std::sscanf(arg.c_str(), "%lld,%lld", &units, &sales) != 2) {
        std::cerr << "usage: tillwise_download_bench [UNITS,SALES] [ROUNDS] [--db FILE]\n";
        return 2;
      }
    } else {
      rounds = std::max(1, std::atoi(arg.c_str()));
    }
  }
  const bool kept = !db.empty();
  if (!kept) db = (std::filesystem::temp_directory_path() / ("tillwise-download-bench-" + std::to_string(getpid()) +
                                                              ".db"))
                      .string();
  Server server;
  try {
    const std::string shop = std::to_string(units) + "," + std::to_string(sales);
    auto begun = clock_type::now();
    server = start(db, {"--seed-large", shop});
    std::printf("--seed-large %s: ready in %.1f s (%s)\n", shop.c_str(), ms_since(begun) / 1000.0, load().c_str());
    stop(server); // started again without the generator's memory
    server = start(db, {});
    const std::string token = sign_in(server);

    std::printf("1. one download alone (branch 1, %lld sales, gzip), %d rounds:\n", sales / 2, rounds);
    std::vector<double> heads, firsts, wholes;
    double cpu = cpu_seconds(server);
    for (int r = 0; r < rounds; ++r) {
      const Timing t = download(server, token);
      print(("round " + std::to_string(r + 1)).c_str(), t);
      heads.push_back(t.head_ms);
      firsts.push_back(t.first_text_ms);
      wholes.push_back(t.whole_ms);
    }
    const double alone = median(wholes);
    const double cpu_alone = (cpu_seconds(server) - cpu) / rounds;
    std::printf("  median: head %.1f ms, first text %.1f ms, whole %.1f ms; the program's processor time %.2f s a "
                "download\n",
                median(heads), median(firsts), alone, cpu_alone);

    std::printf("2. three downloads at once:\n");
    cpu = cpu_seconds(server);
    std::vector<Timing> three;
    const long private_mb = peak_private_mb(server, [&] { three = at_once(server, token, 3, nullptr); });
    std::printf("  the program's processor time %.2f s a download (%.2f alone), on %ld processors\n",
                (cpu_seconds(server) - cpu) / 3, cpu_alone, sysconf(_SC_NPROCESSORS_ONLN));
    for (std::size_t i = 0; i < three.size(); ++i) {
      print(("download " + std::to_string(i + 1)).c_str(), three[i]);
      std::printf("  %-22s %.2f x one alone\n", "", three[i].whole_ms / alone);
    }
    std::printf("  the program's memory during the three: at most %ld MB of its own (peak resident since its start, "
                "with the mapped database file: %ld MB)\n",
                private_mb, status_mb(server, "VmHWM:"));
    std::printf("3. SIGTERM one second into three downloads, %d rounds:\n", rounds);
    for (int r = 0; r < rounds; ++r) {
      if (r > 0) server = start(db, {});
      const std::string round_token = r > 0 ? sign_in(server) : token;
      std::atomic<int> started{0};
      auto running = std::async(std::launch::async, [&] { return at_once(server, round_token, 3, &started); });
      const auto deadline = clock_type::now() + std::chrono::seconds(30);
      while (started < 3 && clock_type::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double took = stop(server);
      server.pid = -1;
      int cut = 0;
      for (const auto &t : running.get()) cut += !t.whole;
      std::printf("  round %d: exited %.0f ms after SIGTERM; %d of 3 downloads cut off  (%s)\n", r + 1, took, cut,
                  load().c_str());
    }
    server = start(db, {});
    const std::string last_token = sign_in(server);
    // A first download warms the new program's readers (their mapped pages),
    // as the median of 1. passes over its first round.
    (void)download(server, last_token);
    std::printf("4. two downloads of different branches at once (1 and 2):\n");
    cpu = cpu_seconds(server);
    auto other = std::async(std::launch::async, [&] { return download(server, last_token, nullptr, 2); });
    const Timing one = download(server, last_token, nullptr, 1);
    const Timing two = other.get();
    std::printf("  the program's processor time %.2f s a download\n", (cpu_seconds(server) - cpu) / 2);
    for (const auto &[what, t] : {std::pair{"branch 1", one}, std::pair{"branch 2", two}}) {
      print(what, t);
      std::printf("  %-22s %.2f x one alone\n", "", t.whole_ms / alone);
    }
    stop(server);
    server.pid = -1;
  } catch (const std::exception &e) {
    std::cerr << "bench failed: " << e.what() << "\n";
    if (server.pid > 0) stop(server);
    return 1;
  }
  if (!kept)
    for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
  return 0;
}
