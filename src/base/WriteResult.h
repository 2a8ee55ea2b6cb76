#pragma once
// What writing to a file came to, the system's reason included. Every writer of the program's
// files (data lines, logs, the settings file) returns one, so that a caller never reads errno after
// the call: anything run in between (a trace line, a log call, Qt) may have changed it by then.

#include <cstddef>
#include <string>

namespace kavrel::base {

enum class TAppendStatus {
  Ok,
  OpenFailed,      // folder missing or unwritable, path is a directory, ...: nothing written
  WriteFailed,     // short or failed write (disk full, I/O error): the file was left as it was
  RollbackFailed,  // as WriteFailed, but cutting a partly written line back failed too
};

struct TAppendResult {
  TAppendStatus Status = TAppendStatus::Ok;
  // The system's reason when Status is not Ok (ENOSPC for a full disk, EROFS, EACCES, ENOTDIR...);
  // 0 when Ok.
  int Errno = 0;

  bool Ok() const { return Status == TAppendStatus::Ok; }
  explicit operator bool() const { return Ok(); }
  // What the user reads about a failure: "disk full", a refused symbolic link as such (SafeFile.h),
  // the system's text otherwise ("Read-only file system"), with " (the file could not be cut back)" after a failed
  // rollback. Empty when Ok.
  std::string Message() const;

  static TAppendResult Failed(TAppendStatus status, int error);
};

// Writes all of data to fd, going on after an interrupted or short write. 0 when everything is
// out, else the system's reason (EIO when the system named none).
int WriteAllBytes(int fd, const char* data, std::size_t size);

}  // namespace kavrel::base
