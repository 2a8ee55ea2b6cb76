#pragma once
// Appending one line to a text file (data file, status, error and debug logs) so that a reader
// never meets half a line: the line goes in whole or not at all. Files are opened, appended to and
// closed for every line, as the logs have always been, so another program may read them meanwhile.

#include <string>
#include <string_view>

#include "base/WriteResult.h"

namespace kavrel::record {

using base::TAppendResult;
using base::TAppendStatus;

// Appends line + CR LF to path, creating the file (mode 0644 before umask) if it does not exist.
// A write that stops short is undone by truncating the file to the size it had before, so that
// the next line does not start in the middle of a broken one. If the file does not end in a line
// feed when we come to it (an earlier run crashed mid-write, or a rollback failed), a CR LF is
// written first so that the new line still starts at the beginning of a line.
// Never throws; safe to call from any thread, but two writers of the same file must not overlap.
// A failure comes back with the system's reason in the result.
TAppendResult AppendLineWhole(const std::string& path, std::string_view line);

}  // namespace kavrel::record
