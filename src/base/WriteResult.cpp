/*
 * Turns a failed write into a status with its saved errno and a user text, and writes a buffer out
 * completely.
 */
#include "base/WriteResult.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/SafeFile.h"

namespace kavrel::base {

std::string TAppendResult::Message() const {
  if (Ok()) return {};
  // A full disk is named plainly; any other errno, ELOOP included, goes through FileErrorText.
  std::string text = Errno == ENOSPC ? std::string("disk full") : FileErrorText(Errno);
  if (Status == TAppendStatus::RollbackFailed) text += " (the file could not be cut back)";
  return text;
}

TAppendResult TAppendResult::Failed(TAppendStatus status, int error) {
  // A missing reason becomes EIO, so a failed result never carries 0.
  return {status, error != 0 ? error : EIO};
}

int WriteAllBytes(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno != 0 ? errno : EIO;
    }
    if (n == 0) return EIO;  // nothing written and no reason given
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace kavrel::base
