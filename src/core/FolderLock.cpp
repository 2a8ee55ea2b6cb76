#include "core/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavrel::core {

namespace {

std::string LockPath(const std::string& folder) {
  return (folder.empty() ? std::string(".") : folder) + "/" + kFolderLockFile;
}

// The holder line as written by Acquire: "<pid> <program>".
std::string Describe(const std::string& content) {
  std::string line = content.substr(0, content.find('\n'));
  const std::size_t blank = line.find(' ');
  if (blank == std::string::npos || blank == 0) return {};
  const std::string pid = line.substr(0, blank);
  if (pid.find_first_not_of("0123456789") != std::string::npos) return {};
  return line.substr(blank + 1) + " (process " + pid + ")";
}

std::string ReadSmall(int fd) {
  char buffer[512];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

bool TFolderLock::Acquire(const std::string& folder, const std::string& program, std::string& error) {
  Release();
  m_heldElsewhere = false;
  const std::string path = LockPath(folder);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    std::string holder = Describe(ReadSmall(fd));
    ::close(fd);
    m_heldElsewhere = reason == EWOULDBLOCK;
    if (m_heldElsewhere) {
      error = (folder.empty() ? std::string(".") : folder) + " is in use by " +
              (holder.empty() ? std::string("another Kavrel program") : holder);
    } else {
      error = path + ": " + std::strerror(reason);
    }
    return false;
  }
  // Ours now: whatever a killed holder left in the file is replaced.
  const std::string line = std::to_string(::getpid()) + " " + program + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    // The lock holds without the note; only the message of a second writer is poorer.
  }
  m_fd = fd;
  return true;
}

void TFolderLock::Release() {
  if (m_fd < 0) return;
  // Empty the note first, so that a stale name is never shown; the file stays (removing it would
  // let a waiting writer lock a file that no longer has a name).
  [[maybe_unused]] const int emptied = ::ftruncate(m_fd, 0);
  ::flock(m_fd, LOCK_UN);
  ::close(m_fd);
  m_fd = -1;
}

std::string DescribeFolderHolder(const std::string& folder) {
  const int fd = ::open(LockPath(folder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string text = Describe(ReadSmall(fd));
  ::close(fd);
  return text;
}

}  // namespace kavrel::core
