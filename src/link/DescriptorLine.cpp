/*
 * Descriptor handling shared by both line kinds. Each public method takes m_lock, while the
 * ...Locked helpers expect the caller to hold it. A write or read that finds the device or
 * connection gone calls MarkLostLocked, which closes the descriptor at once, sets m_lost and
 * reports to the health sink. ClosePort clears m_lost instead, so only a deliberate close makes
 * the line unwanted. Reads never block: ReadWaitingLocked polls with a zero timeout and takes
 * exactly what FIONREAD reports.
 */
#include "link/DescriptorLine.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kavrel::link {

bool IsConnectionGone(int error) {
  return error == ECONNRESET || error == ETIMEDOUT || error == ECONNABORTED || error == ENOTCONN ||
         error == EHOSTUNREACH || error == ENETUNREACH || error == ECONNREFUSED;
}

bool IsDeviceGone(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE ||
         IsConnectionGone(error);
}

ssize_t WriteLine(int fd, const void* data, std::size_t size) {
  // MSG_DONTWAIT keeps the send non-blocking, and MSG_NOSIGNAL turns a vanished peer into EPIPE
  // rather than SIGPIPE. A terminal answers ENOTSOCK, and only then is plain write() used.
  const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && errno == ENOTSOCK) return ::write(fd, data, size);
  return n;
}

TDescriptorLine::~TDescriptorLine() {
  std::lock_guard lock(m_lock);
  CloseLocked();
}

std::string TDescriptorLine::DevicePath() const {
  std::lock_guard lock(m_lock);
  return CurrentPathLocked();
}

void TDescriptorLine::ClosePort() {
  std::lock_guard lock(m_lock);
  // Read before m_lost is cleared, so PortClosed is reported only for a line that was open or
  // waiting to reopen; closing an already closed line reports nothing.
  const bool wanted = m_fd >= 0 || m_lost;
  m_lost = false;
  CloseLocked();
  if (m_health && wanted) m_health->PortClosed(CurrentPathLocked());
}

std::string TDescriptorLine::LastOpenError() const {
  std::lock_guard lock(m_lock);
  if (m_openErrno == 0) return {};
  return CurrentPathLocked() + ": " + OpenErrorReason(m_openErrno);
}

void TDescriptorLine::SetHealth(TLinkHealth* health) {
  std::lock_guard lock(m_lock);
  m_health = health;
}

void TDescriptorLine::CloseLocked() {
  if (m_fd >= 0) {
    // A pseudo-terminal keeps exclusive mode after the close while its other side stays open, and
    // every later open by an ordinary user would fail with EBUSY (root is let through). A socket
    // refuses the request, which is harmless.
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
  }
}

void TDescriptorLine::MarkLostLocked() {
  // errno is saved first because the ioctl and close in CloseLocked may overwrite it. Without a
  // device-gone error, as after a poll that showed a hang-up, the reason given is "hung up".
  const int error = errno;
  // Closing at once lets a replugged adapter come back under its old name.
  CloseLocked();
  m_lost = true;
  if (m_health) m_health->PortLost(CurrentPathLocked(), IsDeviceGone(error) ? std::strerror(error) : "hung up");
}

bool TDescriptorLine::DeviceLost() const {
  std::lock_guard lock(m_lock);
  return m_lost;
}

bool TDescriptorLine::SendText(const std::string& text) {
  std::lock_guard lock(m_lock);
  if (m_fd < 0) return false;
  std::size_t done = 0;
  // One deadline covers the whole text, so partial writes share the budget and a slowly draining
  // peer still releases the caller.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WriteBudgetMsLocked(text.size()));
  while (done < text.size()) {
    const ssize_t n = WriteLine(m_fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      if (IsDeviceGone(errno)) MarkLostLocked();
      return false;
    }
    // Reached on EAGAIN or a zero-byte write: wait for room only as long as the budget lasts. A
    // poll that times out loops to one more write attempt and then ends here.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{m_fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      MarkLostLocked();
      return false;
    }
  }
  return true;
}

bool TDescriptorLine::ReadWaitingLocked(std::string& out, std::size_t cap) {
  if (m_fd < 0) return false;
  // POLLRDHUP: a network line whose server closed its side (a terminal never reports it).
  pollfd p{m_fd, POLLIN | POLLRDHUP, 0};
  const int r = ::poll(&p, 1, 0);
  if (r < 0) return errno == EINTR;
  // A hang-up that still leaves data readable is not yet a loss, so the last bytes are read first;
  // the loss is found on a later call, when nothing is waiting.
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
    MarkLostLocked();
    return false;
  }
  int waiting = 0;
  if (::ioctl(m_fd, FIONREAD, &waiting) != 0) {
    if (IsDeviceGone(errno)) MarkLostLocked();
    return false;
  }
  // No bytes waiting plus a hang-up or peer close marks the line lost, yet returns true because no
  // read failed.
  if (waiting <= 0) {
    if (r > 0 && (p.revents & (POLLHUP | POLLRDHUP))) MarkLostLocked();
    return true;
  }
  std::string chunk(static_cast<std::size_t>(waiting), '\0');
  const ssize_t n = ::read(m_fd, chunk.data(), chunk.size());
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return true;
    if (IsDeviceGone(errno)) MarkLostLocked();
    return false;
  }
  if (n == 0) {  // end of file on a terminal: it hung up
    MarkLostLocked();
    return false;
  }
  chunk.resize(static_cast<std::size_t>(n));
  out += chunk;
  // Keeps the newest bytes: 90 held, 30 new and a cap of 100 drops the first 20.
  if (out.size() > cap) out.erase(0, out.size() - cap);
  return true;
}

int TDescriptorLine::InCount() const {
  std::lock_guard lock(m_lock);
  int n = 0;
  if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &n) != 0) return 0;
  return n;
}

int TDescriptorLine::OutCount() const {
  std::lock_guard lock(m_lock);
  int n = 0;
  if (m_fd < 0 || ::ioctl(m_fd, TIOCOUTQ, &n) != 0) return 0;
  return n;
}

bool TDescriptorLine::Opened() const {
  std::lock_guard lock(m_lock);
  return m_fd >= 0;
}

bool TDescriptorLine::Wanted() const {
  std::lock_guard lock(m_lock);
  return m_fd >= 0 || m_lost;
}

}  // namespace kavrel::link
