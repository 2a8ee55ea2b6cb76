#include "link/TcpLine.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kavrel::link {

bool IsTcpDevice(const std::string& device) {
  return device.rfind("tcp://", 0) == 0;
}

bool ParseTcpDevice(const std::string& device, std::string& host, int& port) {
  if (!IsTcpDevice(device)) return false;
  const std::string rest = device.substr(6);
  std::size_t colon = std::string::npos;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
    host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    host = rest.substr(0, colon);
    if (host.find(':') != std::string::npos) return false;  // an IPv6 address needs brackets
  }
  const std::string digits = rest.substr(colon + 1);
  if (host.empty() || digits.empty() || digits.size() > 5) return false;
  port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535;
}

namespace {

// Waits for a non-blocking connect; 0 on success, else the error.
int FinishConnect(int fd, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }
}

}  // namespace

int TcpConnect(const std::string& device, int timeoutMs, std::string& error) {
  std::string host;
  int port = 0;
  if (!ParseTcpDevice(device, host, port)) {
    error = "not a tcp://HOST:PORT address";
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status == EAI_NONAME) {
    hints.ai_flags = AI_NUMERICSERV;  // a name: ask the resolver
    status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  }
  if (status != 0 || found == nullptr) {
    error = host + ": " + ::gai_strerror(status);
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  int fd = -1;
  int lastError = ETIMEDOUT;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    const int left =
        timeoutMs -
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (left <= 0) break;
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      lastError = errno;
      continue;
    }
    int result = ::connect(s, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (result == EINPROGRESS) result = FinishConnect(s, left);
    if (result != 0) {
      lastError = result;
      ::close(s);
      continue;
    }
    fd = s;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    error = lastError == ETIMEDOUT ? "no answer within " + std::to_string(timeoutMs) + " ms" : std::strerror(lastError);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // commands are short; send at once
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  const int idle = 5, interval = 2, count = 3;  // a silent dead peer is found within about 11 s
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  const unsigned userTimeout = kTcpUserTimeoutMs;
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
  error.clear();
  return fd;
}

ssize_t WriteLine(int fd, const void* data, std::size_t size) {
  const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && errno == ENOTSOCK) return ::write(fd, data, size);
  return n;
}

bool IsConnectionGone(int error) {
  return error == ECONNRESET || error == ETIMEDOUT || error == ECONNABORTED || error == ENOTCONN ||
         error == EHOSTUNREACH || error == ENETUNREACH || error == ECONNREFUSED;
}

}  // namespace kavrel::link
