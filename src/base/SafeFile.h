#pragma once
// Writing into a folder that others may write into too (a recording folder shared with a group, a
// service's folder): no file of the program is ever written through a symbolic link. Someone who
// may create files there could otherwise plant "KavrelStatus.Txt" or "kavrel.state.tmp" as a link
// to any file the program's user may write, and the next line or state would overwrite it.
//
// - OpenNoLink opens a file in place (appended data files and logs, the lock file) without
//   following a link at its last part, and keeps it only when it is a regular file.
// - ReplaceFileWhole writes a whole file (settings, state file, exports) into a new temporary
//   beside it, made with O_CREAT | O_EXCL under a name nobody can guess, and renames that over the
//   old file. A rename replaces a link rather than writing through it; a link found at the name is
//   refused all the same, so that the user learns of it.
// A refused link comes back as ELOOP, whose text (FileErrorText) says what happened.
//
// Also: whether a settings file may name a program to run (TrustedOrigin), as sshd and sudo judge
// their own files.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/WriteResult.h"

namespace kavrel::base {

// Opens path for writing: flags is O_WRONLY or O_RDWR, with O_CREAT, O_APPEND, O_TRUNC as wanted
// (O_RDONLY for a look only); O_NOFOLLOW, O_CLOEXEC, O_NOCTTY and O_NONBLOCK (a planted pipe must
// not hang the open) are added. The descriptor, or -1 with the reason in error: ELOOP for a
// symbolic link, EISDIR for a folder, EINVAL for any other file that is not a regular one.
int OpenNoLink(const std::string& path, int flags, int& error, mode_t mode = 0644);

// Replaces path by text (created with mode before the umask). sync: the data reach the disk before
// the rename. On failure the old file is left as it was and no temporary stays behind.
TAppendResult ReplaceFileWhole(const std::string& path, std::string_view text, mode_t mode = 0644, bool sync = false);

// What a user reads about a file error: for ELOOP "a symbolic link: refused, nothing is written
// through a link", else the system's text.
std::string FileErrorText(int error);

// Who a file belongs to and how it was reached, as a reader saw it.
struct TFileOrigin {
  bool Exists = false;
  bool Link = false;  // reached through a symbolic link
  uid_t Owner = 0;
  mode_t Mode = 0;
};

// Empty when a file of this origin may name a program the running user runs: it exists, is not
// reached through a link, belongs to this user and no group or other may write it. Else why not
// ("it belongs to user 1001, not to this user (0)", "its group may write it (mode 0664)").
std::string UntrustedReason(const TFileOrigin& origin);

}  // namespace kavrel::base
