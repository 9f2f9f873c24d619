// The server object: database set-up, the listener, its CORS and fault steps.
#include "app.hpp"

#include "connections.hpp"
#include "http_util.hpp"
#include "routes.hpp"
#include "storage/accounts.hpp"
#include "storage/schema.hpp"
#include "storage/seed.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace tillwise::cloud {

namespace {

// The origins whose pages may call the API: the till's own private origin and
// the interface's development server.
const std::vector<std::string> k_default_origins = {"tillwise://localhost", "http://localhost:5173",
                                                    "http://127.0.0.1:5173"};

// Threads of the listener. Each open connection holds one while it lasts,
// also between a till's requests (keep-alive, up to 5 s); a download holds one
// for as long as it streams. The library's default (8 on a small machine) is
// used up by three downloads and a few tills' idle connections.
constexpr std::size_t k_listener_threads = 32;

thread_local bool t_drop_connection = false;

std::string api_path(const std::string &path) {
  static const std::string prefix = "/api";
  if (path.compare(0, prefix.size(), prefix) != 0) return {};
  return path.substr(prefix.size());
}

} // namespace

App::App(Options options) : m_options(std::move(options)), m_login_throttle(m_options.login_limits) {
  if (!accounts::init_crypto()) throw std::runtime_error("libsodium could not be initialised");
  m_db = std::make_unique<db::Db>(m_options.db_path);
  db::create_schema(*m_db);
  m_readers = std::make_unique<db::ReadPool>(m_options.db_path, &m_db->commits());
  if (m_options.seed) seed::seed_demo_shop(*m_db, m_options.demo_password);
  if (m_options.large_units > 0)
    seed::seed_large_shop(*m_db, m_options.demo_password, m_options.large_units, m_options.large_sales);
}

App::~App() { stop(); }

// The library compresses with Brotli at its highest quality whenever the
// client accepts it, which takes minutes for a whole shop's download (web
// views always accept it). gzip costs a fraction of that for a similar size,
// so "br" is dropped from the accepted encodings before routing.
static void without_brotli(httplib::Request &req) {
  auto it = req.headers.find("Accept-Encoding");
  if (it == req.headers.end()) return;
  std::string kept;
  std::size_t start = 0;
  const std::string &value = it->second;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    std::string token = value.substr(start, comma - start);
    const auto first = token.find_first_not_of(" \t");
    token = first == std::string::npos ? std::string() : token.substr(first);
    if (!token.empty() && token.rfind("br", 0) != 0) kept += (kept.empty() ? "" : ", ") + token;
    start = comma + 1;
  }
  if (kept.empty()) {
    req.headers.erase(it);
  } else {
    it->second = kept;
  }
}

int App::start() {
  m_server = std::make_unique<httplib::Server>();
  auto &svr = *m_server;
  svr.new_task_queue = [] { return new httplib::ThreadPool(k_listener_threads); };
  svr.set_payload_max_length(m_options.max_body_bytes);
  svr.set_read_timeout(30, 0);
  svr.set_write_timeout(30, 0);

  std::vector<std::string> origins = k_default_origins;
  origins.insert(origins.end(), m_options.extra_origins.begin(), m_options.extra_origins.end());

  svr.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
    t_drop_connection = false;
    // The request object belongs to the connection's own loop and is only
    // handed to handlers as const; narrowing its accepted encodings here is
    // how the server picks its answer's compression.
    without_brotli(const_cast<httplib::Request &>(req));
    if (!m_options.test_hooks || req.method == "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    const std::string path = api_path(req.path);
    if (path.empty() || path.rfind("/__test", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
    int delay_ms = 0;
    switch (m_faults.take(path, delay_ms)) {
    case Fault::none: break;
    case Fault::status500:
      res.status = 500;
      res.set_content("<!DOCTYPE html><html><head><title>Server Error</title></head><body><h1>500 | Server Error"
                      "</h1></body></html>",
                      "text/html");
      return httplib::Server::HandlerResponse::Handled;
    case Fault::malformed:
      res.status = 200;
      res.set_content(R"({"success": true, "data": {"results": [{"local_uuid": )", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    case Fault::not_found:
      // The route looks missing, as on a cloud from before it was offered.
      http::fail(res, 404, "Not found: " + req.path);
      return httplib::Server::HandlerResponse::Handled;
    case Fault::delay: pause(std::chrono::milliseconds(delay_ms)); break;
    case Fault::drop_after_commit: t_drop_connection = true; break;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  svr.set_post_routing_handler([origins](const httplib::Request &req, httplib::Response &res) {
    http::apply_cors(origins, req, res);
    if (t_drop_connection) {
      t_drop_connection = false;
      if (!connections::shut_one(req.local_port, req.remote_port))
        std::cerr << "tillwise-cloud: could not drop the connection\n";
    }
  });

  svr.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
    if (!res.body.empty()) return;
    if (res.status == 404) return http::fail(res, 404, "Not found: " + req.path);
    if (res.status == 413) return http::fail(res, 413, "The request body is too large.");
    http::fail(res, res.status, "The request could not be handled.");
  });

  svr.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
    std::string what = "unknown error";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception &e) {
      what = e.what();
    } catch (...) {
    }
    std::cerr << "tillwise-cloud: " << req.method << " " << req.path << " failed: " << what << "\n";
    http::fail(res, 500, "The server could not complete the request.");
  });

  register_routes(*this, svr);

  if (m_options.port == 0) {
    m_port = svr.bind_to_any_port(m_options.host);
  } else {
    m_port = svr.bind_to_port(m_options.host, m_options.port) ? m_options.port : -1;
  }
  if (m_port < 0) return -1;
  m_thread = std::thread([this] {
    m_server->listen_after_bind();
    {
      std::lock_guard guard(m_stop_mutex);
      m_listener_ended = true;
    }
    m_stop_changed.notify_all();
  });
  // Until the listener runs, the library's stop would do nothing and a stop
  // right after start would wait forever.
  std::unique_lock lock(m_stop_mutex);
  while (!m_server->is_running() && !m_listener_ended) m_stop_changed.wait_for(lock, std::chrono::milliseconds(1));
  return m_port;
}

void App::wait() {
  if (m_thread.joinable()) m_thread.join();
}

bool App::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(m_stop_mutex);
  return !m_stop_changed.wait_for(lock, duration, [this] { return m_cancelled.load(); });
}

void App::stop() {
  if (!m_server) return;
  m_server->stop(); // the listening socket is closed: nothing new is accepted
  if (!m_thread.joinable()) return;
  bool ended = false;
  {
    std::unique_lock lock(m_stop_mutex);
    ended = m_stop_changed.wait_for(lock, m_options.stop_grace, [this] { return m_listener_ended; });
  }
  if (!ended) cut_off_running();
  m_thread.join();
  // The listener's threads have ended, so nobody reads a download body any
  // more; the makers still running stop at their next piece.
  {
    std::lock_guard guard(m_stop_mutex);
    m_cancelled = true;
  }
  m_stop_changed.notify_all();
  m_bodies->join_makers([this] { m_readers->interrupt(); });
}

// Ends what still runs after the grace: streamed answers and uploads stop at
// their next step, statements are interrupted (a write's transaction rolls
// back) and every connection is shut (blocked writes fail, idle keep-alive
// connections end). Repeated until the listener's threads have all ended, for
// work that started a statement after the previous round.
void App::cut_off_running() {
  {
    std::lock_guard guard(m_stop_mutex);
    m_cancelled = true;
  }
  m_stop_changed.notify_all();
  std::cerr << "tillwise-cloud: stopping; cutting off " << m_streams.load()
            << " streamed answer(s) and the other requests still running\n";
  std::unique_lock lock(m_stop_mutex);
  do {
    lock.unlock();
    m_readers->interrupt();
    sqlite3_interrupt(m_db->raw());
    connections::shut_all(m_port);
    lock.lock();
  } while (!m_stop_changed.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_listener_ended; }));
}

} // namespace tillwise::cloud
