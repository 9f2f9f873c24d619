// A bare HTTP/1.1 connection, for the tests that must stop reading an answer
// halfway (a till on a slow link) or send half a request (a connection that
// holds one of the listener's threads). Every wait is bounded, so a server
// that never answers fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace tillwise::cloud::test {

class RawClient {
public:
  // `receive_buffer` > 0 shrinks the socket's receive buffer (set before
  // connecting), so that less of an unread answer fits in the connection.
  explicit RawClient(int port, int receive_buffer = 0) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  }
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;
  ~RawClient() { close_now(); }

  [[nodiscard]] bool connected() const { return m_connected; }

  bool send_text(const std::string &text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // A GET with a bearer token, no compression unless `encoding` asks for
  // one; `close` asks the server to close the connection after the answer.
  bool get(const std::string &path, const std::string &token, bool close = true,
           const std::string &encoding = "identity") {
    return send_text("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                     "\r\nAccept-Encoding: " + encoding + "\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n");
  }

  // Reads until the answer's status line and headers have arrived (and
  // whatever body came with them); nullopt when they do not come in time.
  std::optional<std::string> read_head(std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t end = std::string::npos;
    while ((end = m_received.find("\r\n\r\n")) == std::string::npos) {
      if (!read_some(deadline)) return std::nullopt;
    }
    std::string head = m_received.substr(0, end + 4);
    m_received.erase(0, end + 4);
    return head;
  }

  // After read_head: reads until at least `bytes` of the answer's body (as
  // framed) have arrived; false when they do not come in time.
  bool read_at_least(std::size_t bytes, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_received.size() < bytes) {
      if (!read_some(deadline)) return false;
    }
    return true;
  }

  // Reads until the server closes the connection; nullopt when it does not
  // close in time. Answers everything after the head.
  std::optional<std::string> read_to_end(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_closed) {
      if (!read_some(deadline) && !m_closed) return std::nullopt;
    }
    return std::move(m_received);
  }

  void close_now() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

private:
  // One read; false on time-out or when the peer has closed.
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0) {
      m_closed = true;
      return false;
    }
    m_received.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int m_fd = -1;
  bool m_connected = false;
  bool m_closed = false;
  std::string m_received;
};

// The body of a chunked answer without its framing; nullopt when the framing
// is broken or the final empty chunk is missing (a cut-off answer).
inline std::optional<std::string> dechunk(const std::string &framed) {
  std::string body;
  std::size_t at = 0;
  while (true) {
    const std::size_t line_end = framed.find("\r\n", at);
    if (line_end == std::string::npos) return std::nullopt;
    std::size_t size = 0;
    try {
      size = std::stoul(framed.substr(at, line_end - at), nullptr, 16);
    } catch (const std::exception &) {
      return std::nullopt;
    }
    at = line_end + 2;
    if (size == 0) return body;
    if (framed.size() < at + size + 2) return std::nullopt;
    body.append(framed, at, size);
    at += size + 2;
  }
}

} // namespace tillwise::cloud::test
