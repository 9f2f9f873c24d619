// The server object: its options, database, fault hooks and HTTP listener.
//
// `App` is what main() and the tests create. `start` binds the listener (port 0
// picks a free port) and serves on a background thread; `stop` ends it: no new
// connection is accepted, running requests get a short grace, then whatever
// still runs is cut off (its statements interrupted, its connection shut), so
// a stop never waits for a long download. Nothing is left half-written: every
// write is one transaction.
#pragma once

#include "fault_hooks.hpp"
#include "login_throttle.hpp"
#include "shared_bodies.hpp"
#include "storage/db.hpp"
#include "storage/read_pool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tillwise::cloud {

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string db_path = "tillwise-cloud.db";
  bool seed = false;
  std::int64_t large_units = 0; // --seed-large UNITS,SALES
  std::int64_t large_sales = 0;
  bool test_hooks = false;
  std::string demo_password = "demo1234";
  std::string demo_password_source = "built-in default";
  std::vector<std::string> extra_origins; // --cors-origin, besides the till's own
  std::size_t max_body_bytes = 64u * 1024u * 1024u;
  LoginLimits login_limits;
  // How long `stop` lets running requests finish before it cuts them off.
  std::chrono::milliseconds stop_grace{1000};
};

class App {
public:
  // Opens the database, creates the schema and seeds when asked. Throws on a
  // database that cannot be opened.
  explicit App(Options options);
  App(const App &) = delete;
  App &operator=(const App &) = delete;
  ~App();

  // Binds and starts serving on a background thread; returns the bound port,
  // or -1 when the address cannot be bound.
  int start();
  // Blocks until the listener stops (used by main).
  void wait();
  // Stops accepting, waits up to Options::stop_grace for running requests,
  // then cuts off the rest, and returns once every listener thread has ended.
  void stop();

  // True once a stop's grace has run out (or the stop is done): long work (a
  // streamed answer, an upload's entries, a download body's maker) ends at its
  // next step.
  [[nodiscard]] bool cancelled() const { return m_cancelled.load(); }
  // Sleeps for `duration` unless the server is cut off first; false then.
  bool pause(std::chrono::milliseconds duration);

  // Counts one streamed answer while it is being written.
  class StreamCount {
  public:
    explicit StreamCount(App &app) : m_app(app) { ++m_app.m_streams; }
    StreamCount(const StreamCount &) = delete;
    StreamCount &operator=(const StreamCount &) = delete;
    ~StreamCount() { --m_app.m_streams; }

  private:
    App &m_app;
  };
  // Streamed answers being written right now.
  [[nodiscard]] int streams_running() const { return m_streams.load(); }

  [[nodiscard]] const Options &options() const { return m_options; }
  // The writing connection (take its lock while using it).
  [[nodiscard]] db::Db &db() { return *m_db; }
  // Reader connections for the requests that only read.
  [[nodiscard]] db::ReadPool &readers() { return *m_readers; }
  // The download bodies being made, shared by the downloads that overlap.
  [[nodiscard]] SharedBodies &bodies() { return *m_bodies; }
  [[nodiscard]] FaultHooks &faults() { return m_faults; }
  [[nodiscard]] LoginThrottle &login_throttle() { return m_login_throttle; }
  [[nodiscard]] int port() const { return m_port; }

private:
  void cut_off_running();

  Options m_options;
  std::unique_ptr<db::Db> m_db;
  std::unique_ptr<db::ReadPool> m_readers;
  std::unique_ptr<SharedBodies> m_bodies = std::make_unique<SharedBodies>();
  FaultHooks m_faults;
  LoginThrottle m_login_throttle;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = -1;

  std::mutex m_stop_mutex;
  std::condition_variable m_stop_changed;
  bool m_listener_ended = false;
  std::atomic<bool> m_cancelled{false};
  std::atomic<int> m_streams{0};
};

} // namespace tillwise::cloud
