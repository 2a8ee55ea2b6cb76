#include "core/TextLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kavrel::core {
namespace {

// write() may return early (signals, a nearly full disk); loop until everything is out or it fails.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool EndsInLineFeed(int fd, off_t size) {
  if (size == 0) return true;
  char last = 0;
  ssize_t n;
  do {
    n = ::pread(fd, &last, 1, size - 1);
  } while (n < 0 && errno == EINTR);
  // When the last byte cannot be read we cannot tell; assume the file is sound rather than
  // adding a blank line to every append.
  return n != 1 || last == '\n';
}

}  // namespace

AppendResult AppendLineWhole(const std::string& path, std::string_view line) {
  // No O_APPEND: we position at the end ourselves after learning the size, so the rollback target
  // and the write position are the same number. One writer per file is the rule.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return AppendResult::OpenFailed;

  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    // Only a regular file takes lines: a device or a pipe in its place is refused with its reason.
    const int error = !known ? (errno != 0 ? errno : EIO) : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return AppendResult::OpenFailed;
  }
  const off_t oldSize = st.st_size;

  std::string buffer;
  buffer.reserve(line.size() + 4);
  if (!EndsInLineFeed(fd, oldSize)) buffer += "\r\n";
  buffer.append(line);
  buffer += "\r\n";

  AppendResult result = AppendResult::Ok;
  int error = 0;
  if (::lseek(fd, oldSize, SEEK_SET) != oldSize || !WriteAll(fd, buffer.data(), buffer.size())) {
    error = errno != 0 ? errno : EIO;
    int rc;
    do {
      rc = ::ftruncate(fd, oldSize);
    } while (rc != 0 && errno == EINTR);
    result = rc == 0 ? AppendResult::WriteFailed : AppendResult::RollbackFailed;
  }
  // A failing close (delayed write error on network file systems) means the data may not be there;
  // we cannot roll back any more at that point, so report it as a write failure.
  if (::close(fd) != 0 && result == AppendResult::Ok) {
    error = errno;
    result = AppendResult::WriteFailed;
  }
  if (result != AppendResult::Ok) errno = error;
  return result;
}

std::string AppendFailureReason(AppendResult result, int error) {
  if (result == AppendResult::Ok) return {};
  std::string text = error == ENOSPC ? std::string("disk full") : std::string(std::strerror(error));
  if (result == AppendResult::RollbackFailed) text += " (the file could not be cut back)";
  return text;
}

}  // namespace kavrel::core
