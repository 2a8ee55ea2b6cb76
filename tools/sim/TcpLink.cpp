/*
 * Serves the simulated line on a loopback TCP listener with at most one client: Open binds and
 * remembers the port, AcceptWaiting swaps in a newly connected client, and Close drops both. Both
 * sockets are non-blocking, so the caller polls them.
 */
#include "sim/TcpLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavrel::sim {

bool TTcpLink::Open(int port, std::string& error) {
  Close();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // SO_REUSEADDR lets a reopen bind the port again while old connections still linger in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Once a port is bound, later opens reuse it, even when port 0 was asked for.
  address.sin_port = htons(static_cast<uint16_t>(m_port != 0 ? m_port : port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // Reads back the port the kernel picked when 0 was bound.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  m_listener = fd;
  return true;
}

void TTcpLink::Close() {
  DropClient();
  if (m_listener >= 0) ::close(m_listener);
  m_listener = -1;
}

void TTcpLink::DropClient() {
  if (m_client >= 0) ::close(m_client);
  m_client = -1;
}

void TTcpLink::AcceptWaiting() {
  if (m_listener < 0) return;
  const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  // With no pending connection the non-blocking accept fails and the current client stays.
  if (fd < 0) return;
  DropClient();
  // TCP_NODELAY sends short replies at once instead of holding them back to coalesce.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  m_client = fd;
}

}  // namespace kavrel::sim
