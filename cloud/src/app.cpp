// The server object: database set-up, the listener, its CORS and fault steps.
#include "app.hpp"

#include "http_util.hpp"
#include "routes.hpp"
#include "storage/accounts.hpp"
#include "storage/schema.hpp"
#include "storage/seed.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

thread_local bool t_drop_connection = false;

int port_of(const sockaddr_storage &addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in &>(addr).sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(addr).sin6_port);
  return -1;
}

// Shuts down the connected socket that carries this request, found among the
// process's descriptors by its two ports. The listener then fails to write the
// answer and closes the connection: the client gets no answer at all.
bool shut_request_socket(const httplib::Request &req) {
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return false;
  bool done = false;
  while (const dirent *entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &local_len) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peer_len) != 0) continue;
    if (port_of(local) != req.local_port || port_of(peer) != req.remote_port) continue;
    shutdown(fd, SHUT_RDWR);
    done = true;
    break;
  }
  closedir(dir);
  return done;
}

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
    case Fault::delay: std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms)); break;
    case Fault::drop_after_commit: t_drop_connection = true; break;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  svr.set_post_routing_handler([origins](const httplib::Request &req, httplib::Response &res) {
    http::apply_cors(origins, req, res);
    if (t_drop_connection) {
      t_drop_connection = false;
      if (!shut_request_socket(req)) std::cerr << "tillwise-cloud: could not drop the connection\n";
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
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  return m_port;
}

void App::wait() {
  if (m_thread.joinable()) m_thread.join();
}

void App::stop() {
  if (m_server) m_server->stop();
  if (m_thread.joinable()) m_thread.join();
}

} // namespace tillwise::cloud
