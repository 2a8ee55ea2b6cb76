/*
 * Sends clock samples as datagrams to a Unix socket in chrony's SOCK sample layout. Send builds
 * the address from the stored path, opens the descriptor lazily on first use, converts nanoseconds
 * to a timeval, and sorts failures into a missing listener or other errors.
 */
#include "net/ChronySock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavrel::net {

TChronySock::~TChronySock() {
  if (m_fd >= 0) ::close(m_fd);
}

TSendOutcome TChronySock::Send(std::int64_t systemNs, double offsetSec, int leap) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path plus its terminating NUL, copied below, must fit in sun_path.
  if (m_path.empty() || m_path.size() >= sizeof address.sun_path)
    return {TSendResult::Failed, 0, "socket path empty or too long"};
  std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
  // The socket is kept for later sends; after a failed creation, the next Send tries again.
  if (m_fd < 0) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
      const int error = errno;
      return {TSendResult::Failed, error, std::strerror(error)};
    }
  }
  TChronySockSample sample{};
  sample.tv.tv_sec = static_cast<time_t>(systemNs / 1000000000);
  sample.tv.tv_usec = static_cast<suseconds_t>((systemNs % 1000000000) / 1000);
  // Division truncates toward zero: -1500000000 ns gives -1 s and -500000 us, normalised to -2 s
  // and 500000 us.
  if (sample.tv.tv_usec < 0) {
    sample.tv.tv_usec += 1000000;
    sample.tv.tv_sec -= 1;
  }
  sample.offset = offsetSec;
  sample.pulse = 0;
  sample.leap = leap;
  sample.magic = kChronySockMagic;
  // Unconnected: each datagram finds the socket anew, so a chronyd restarted in between (a new
  // socket at the same path) gets the next one.
  const ssize_t sent = ::sendto(m_fd, &sample, sizeof sample, MSG_NOSIGNAL | MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (sent == static_cast<ssize_t>(sizeof sample)) return {};
  // A partial send has no errno of its own, so it is reported as EMSGSIZE.
  const int error = sent < 0 ? errno : EMSGSIZE;
  const bool noListener = error == ENOENT || error == ECONNREFUSED || error == ENOTDIR;
  return {noListener ? TSendResult::NoListener : TSendResult::Failed, error, std::strerror(error)};
}

}  // namespace kavrel::net
