/*
 * Opens a pseudo-terminal pair, sets the slave side raw at 9600 baud and makes the master
 * non-blocking. The slave's name is published through a symbolic link that is put in place by
 * rename. Open calls Close first, so reopening drops the previous terminal. Close removes the link
 * only when it still names this slave.
 */
#include "sim/PtyLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kavrel::sim {
namespace {

std::string Reason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool TPtyLink::Open(const std::string& linkPath, std::string& error) {
  Close();
  struct stat st {};
  // lstat looks at the link itself, so a dangling link or a missing path passes this check.
  if (lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    error = "'" + linkPath + "' exists and is not a symbolic link";
    return false;
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) {
    error = Reason("posix_openpt");
    return false;
  }
  char name[128] = {};
  // grantpt and unlockpt must succeed before the slave can be opened. ptsname_r writes the slave's
  // path into name.
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    error = Reason("pseudo-terminal setup");
    ::close(master);
    return false;
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) {
    error = Reason("open slave");
    ::close(master);
    return false;
  }
  // Raw: no echo, no line editing, no CR/LF translation; the receiver does its own echo.
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(slave, TCSANOW, &tio);
  }
  // Non-blocking, so a read of the master with nothing waiting returns at once instead of stalling
  // the simulator.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);

  // Replace the link in one step, so a client never finds it missing or half made.
  const std::string temporary = linkPath + ".kavrel-sim-" + std::to_string(getpid());
  ::unlink(temporary.c_str());
  // rename replaces any existing link at linkPath in one step.
  if (::symlink(name, temporary.c_str()) != 0 || ::rename(temporary.c_str(), linkPath.c_str()) != 0) {
    error = Reason(("link '" + linkPath + "'").c_str());
    ::unlink(temporary.c_str());
    ::close(slave);
    ::close(master);
    return false;
  }
  m_master = master;
  m_slave = slave;
  m_slavePath = name;
  m_linkPath = linkPath;
  return true;
}

void TPtyLink::Close() {
  if (!m_linkPath.empty()) {
    char target[256] = {};
    // readlink does not end the text with a zero byte, so the returned length n bounds the
    // comparison.
    const ssize_t n = ::readlink(m_linkPath.c_str(), target, sizeof target - 1);
    // If another process has repointed the link, it is left in place.
    if (n > 0 && m_slavePath == std::string(target, static_cast<std::size_t>(n))) ::unlink(m_linkPath.c_str());
    m_linkPath.clear();
  }
  if (m_slave >= 0) ::close(m_slave);
  if (m_master >= 0) ::close(m_master);
  m_slave = -1;
  m_master = -1;
  m_slavePath.clear();
}

}  // namespace kavrel::sim
