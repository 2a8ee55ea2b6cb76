#pragma once
// A datagram socket bound where chronyd would bind its SOCK refclock, in a folder of its own, for
// tests of the time-server outputs. Removed (socket and folder) when it goes.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kavrel::test {

// A fresh socket path in a new folder under /tmp (short enough for sun_path).
inline std::string TempSocketPath() {
  char dir[] = "/tmp/kavrel-sock-XXXXXX";
  EXPECT_NE(::mkdtemp(dir), nullptr);
  return std::string(dir) + "/chrony.sock";
}

class TChronyListener {
 public:
  explicit TChronyListener(const std::string& path) : m_path(path) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  }
  ~TChronyListener() {
    ::close(m_fd);
    ::unlink(m_path.c_str());
  }
  TChronyListener(const TChronyListener&) = delete;
  TChronyListener& operator=(const TChronyListener&) = delete;
  // One datagram, or -1 when none waits.
  ssize_t Receive(unsigned char* buffer, std::size_t size) { return ::recv(m_fd, buffer, size, MSG_DONTWAIT); }

 private:
  std::string m_path;
  int m_fd = -1;
};

}  // namespace kavrel::test
