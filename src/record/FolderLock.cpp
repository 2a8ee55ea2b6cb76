#include "record/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/SafeFile.h"

namespace kavrel::record {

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

std::string InUse(const std::string& folder, const std::string& holder) {
  return (folder.empty() ? std::string(".") : folder) + " is in use by " +
         (holder.empty() ? std::string("another Kavrel program") : holder);
}

std::string ReadSmall(int fd) {
  char buffer[512];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

TLockResult TFolderLock::Acquire(const std::string& folder, const std::string& program) {
  Release();
  const std::string path = LockPath(folder);
  auto refused = [&path](int reason) {
    return TLockResult{false, false, reason, path + ": " + base::FileErrorText(reason)};
  };
  // Never through a link: a lock file planted as one would have the holder's line written into
  // its target.
  int error = 0;
  int fd = base::OpenNoLink(path, O_RDWR | O_CREAT, error, 0644);
  if (fd < 0 && (error == EACCES || error == EPERM || error == EROFS)) {
    // Another user's lock file (or a read-only one): flock needs no write access. Its refusal is
    // told with the reason of the first open.
    const int reason = error;
    fd = base::OpenNoLink(path, O_RDONLY, error);
    if (fd < 0) return refused(reason);
  }
  if (fd < 0) return refused(error);
  // A program that only tests the lock holds it shared for a moment; a writer starting in that
  // moment tries again a few times rather than take the tester for a holder.
  int locked = -1;
  for (int attempt = 0; attempt < 5; ++attempt) {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
    if (locked == 0 || errno != EWOULDBLOCK) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (locked != 0) {
    const int reason = errno;
    std::string holder = Describe(ReadSmall(fd));
    ::close(fd);
    if (reason != EWOULDBLOCK) return refused(reason);
    return {false, true, 0, InUse(folder, holder)};
  }
  // Ours now: whatever a killed holder left in the file is replaced (not possible through a
  // read-only descriptor, where the lock holds without the note).
  const std::string line = std::to_string(::getpid()) + " " + program + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    // The lock holds without the note; only the message of a second writer is poorer.
  }
  m_fd = fd;
  return {true, false, 0, {}};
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
  int error = 0;
  const int fd = base::OpenNoLink(LockPath(folder), O_RDONLY, error);
  if (fd < 0) return {};
  std::string text = Describe(ReadSmall(fd));
  ::close(fd);
  return text;
}

bool FolderHeldElsewhere(const std::string& folder, std::string& holder) {
  holder.clear();
  int error = 0;
  const int fd = base::OpenNoLink(LockPath(folder), O_RDONLY, error);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (held) holder = Describe(ReadSmall(fd));
  ::close(fd);  // gives a shared lock back
  return held;
}

TFolderAccess TakeFolder(TFolderLock& lock, const std::string& folder, const std::string& program) {
  TFolderAccess access;
  const std::string where = folder.empty() ? std::string(".") : folder;
  // The kernel's answer for this user (root passes the permission bits, not a read-only mount).
  // A missing folder or a file in its place is left to the lock file's own error below.
  struct stat st {};
  const bool isFolder = ::stat(where.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (isFolder && ::access(where.c_str(), W_OK | X_OK) != 0) {
    const int reason = errno;
    std::string holder;
    access.Reason = FolderHeldElsewhere(folder, holder)
                        ? InUse(folder, holder)
                        : "cannot write to the folder " + where + ": " + std::strerror(reason);
    return access;
  }
  const TLockResult taken = lock.Acquire(folder, program);
  access.Locked = taken.Locked;
  access.Writer = taken.Locked || !taken.HeldElsewhere;
  access.Reason = taken.Error;
  return access;
}

}  // namespace kavrel::record
