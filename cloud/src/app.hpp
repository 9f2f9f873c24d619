// The server object: its options, database, fault hooks and HTTP listener.
//
// `App` is what main() and the tests create. `start` binds the listener (port 0
// picks a free port) and serves on a background thread; `stop` ends it.
#pragma once

#include "fault_hooks.hpp"
#include "login_throttle.hpp"
#include "storage/db.hpp"

#include <cstdint>
#include <memory>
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
  void stop();

  [[nodiscard]] const Options &options() const { return m_options; }
  [[nodiscard]] db::Db &db() { return *m_db; }
  [[nodiscard]] FaultHooks &faults() { return m_faults; }
  [[nodiscard]] LoginThrottle &login_throttle() { return m_login_throttle; }
  [[nodiscard]] int port() const { return m_port; }

private:
  Options m_options;
  std::unique_ptr<db::Db> m_db;
  FaultHooks m_faults;
  LoginThrottle m_login_throttle;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = -1;
};

} // namespace tillwise::cloud
