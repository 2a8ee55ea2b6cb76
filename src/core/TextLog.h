#pragma once
// Appending one line to a text file (data file, status, error and debug logs) so that a reader
// never meets half a line: the line goes in whole or not at all. Files are opened, appended to and
// closed for every line, as the logs have always been, so another program may read them meanwhile.

#include <string>
#include <string_view>

namespace kavrel::core {

enum class AppendResult {
  Ok,
  OpenFailed,      // folder missing or unwritable, path is a directory, ...: nothing written
  WriteFailed,     // short or failed write (disk full, I/O error): the file was cut back to its old size
  RollbackFailed,  // as WriteFailed, but cutting back failed too; the next append ends the fragment first
};

// Appends line + CR LF to path, creating the file (mode 0644 before umask) if it does not exist.
// A write that stops short is undone by truncating the file to the size it had before, so that
// the next line does not start in the middle of a broken one. If the file does not end in a line
// feed when we come to it (an earlier run crashed mid-write, or a rollback failed), a CR LF is
// written first so that the new line still starts at the beginning of a line.
// Never throws; safe to call from any thread, but two writers of the same file must not overlap.
// On failure errno holds the system's reason (ENOSPC for a full disk, EROFS, EACCES, ENOTDIR...).
AppendResult AppendLineWhole(const std::string& path, std::string_view line);

// What the user reads about a failed append: "disk full", "read-only file system", the system's
// text otherwise.
std::string AppendFailureReason(AppendResult result, int error);

}  // namespace kavrel::core
