#include "record/TextLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/SafeFile.h"

namespace kavrel::record {
namespace {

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

TAppendResult AppendLineWhole(const std::string& path, std::string_view line) {
  // No O_APPEND: we position at the end ourselves after learning the size, so the rollback target
  // and the write position are the same number. One writer per file is the rule.
  // Never through a symbolic link, and only into a regular file: a device or a pipe in its place is
  // refused with its reason.
  int error = 0;
  const int fd = base::OpenNoLink(path, O_RDWR | O_CREAT, error, 0644);
  if (fd < 0) return TAppendResult::Failed(TAppendStatus::OpenFailed, error);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = errno;
    ::close(fd);
    return TAppendResult::Failed(TAppendStatus::OpenFailed, error);
  }
  const off_t oldSize = st.st_size;

  std::string buffer;
  buffer.reserve(line.size() + 4);
  if (!EndsInLineFeed(fd, oldSize)) buffer += "\r\n";
  buffer.append(line);
  buffer += "\r\n";

  TAppendResult result;
  error = ::lseek(fd, oldSize, SEEK_SET) != oldSize ? (errno != 0 ? errno : EIO)
                                                    : base::WriteAllBytes(fd, buffer.data(), buffer.size());
  if (error != 0) {
    int rc;
    do {
      rc = ::ftruncate(fd, oldSize);
    } while (rc != 0 && errno == EINTR);
    result = TAppendResult::Failed(rc == 0 ? TAppendStatus::WriteFailed : TAppendStatus::RollbackFailed, error);
  }
  // A failing close (delayed write error on network file systems) means the data may not be there;
  // we cannot roll back any more at that point, so report it as a write failure.
  if (::close(fd) != 0 && result.Ok()) result = TAppendResult::Failed(TAppendStatus::WriteFailed, errno);
  return result;
}

}  // namespace kavrel::record
