// Open connections by their ports (see connections.hpp).
#include "connections.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace tillwise::cloud::connections {

namespace {

int port_of(const sockaddr_storage &addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in &>(addr).sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(addr).sin6_port);
  return -1;
}

// Shuts down the connected sockets of the process for which
// `pick(local_port, remote_port)` is true (only the first one when
// `first_only`); returns how many.
template <class Pick> int shut_where(Pick pick, bool first_only) {
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return 0;
  int shut = 0;
  while (const dirent *entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &local_len) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peer_len) != 0) continue;
    if (!pick(port_of(local), port_of(peer))) continue;
    shutdown(fd, SHUT_RDWR);
    ++shut;
    if (first_only) break;
  }
  closedir(dir);
  return shut;
}

} // namespace

bool shut_one(int local_port, int remote_port) {
  return shut_where([&](int local, int remote) { return local == local_port && remote == remote_port; }, true) > 0;
}

int shut_all(int local_port) {
  return shut_where([&](int local, int) { return local == local_port; }, false);
}

} // namespace tillwise::cloud::connections
