#include "base/SafeFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kavrel::base {
namespace {

// "<path>.tmp.<pid>.<count>.<random>": unique in this process, and not to be guessed (and so not
// to be taken first) by anyone else who may create files in the folder.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> count{0};
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
    random = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<std::uintptr_t>(&random);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%u.%016llx", static_cast<long>(::getpid()), count.fetch_add(1),
                static_cast<unsigned long long>(random));
  return path + suffix;
}

}  // namespace

int OpenNoLink(const std::string& path, int flags, int& error, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno != 0 ? errno : EIO;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  error = 0;
  return fd;
}

TAppendResult ReplaceFileWhole(const std::string& path, std::string_view text, mode_t mode, bool sync) {
  // A link or anything else than a regular file at the name is left alone and told.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return TAppendResult::Failed(TAppendStatus::OpenFailed, ELOOP);
    if (S_ISDIR(st.st_mode)) return TAppendResult::Failed(TAppendStatus::OpenFailed, EISDIR);
    if (!S_ISREG(st.st_mode)) return TAppendResult::Failed(TAppendStatus::OpenFailed, EINVAL);
  }
  std::string temporary;
  int fd = -1;
  // O_EXCL never opens what is there already, link or file: a name taken is passed over.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = TemporaryName(path);
    do {
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return TAppendResult::Failed(TAppendStatus::OpenFailed, errno);
  int error = WriteAllBytes(fd, text.data(), text.size());
  if (error == 0 && sync && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // The rename puts the new file in the place of the name, whatever came there meanwhile; it never
  // writes into a link's target.
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return TAppendResult::Failed(TAppendStatus::WriteFailed, error);
  }
  return {};
}

std::string FileErrorText(int error) {
  if (error == ELOOP) return "a symbolic link: refused, nothing is written through a link";
  return std::strerror(error);
}

std::string UntrustedReason(const TFileOrigin& origin) {
  if (!origin.Exists) return "the file cannot be read";
  if (origin.Link) return "it is a symbolic link";
  const uid_t me = ::geteuid();
  if (origin.Owner != me)
    return "it belongs to user " + std::to_string(origin.Owner) + ", not to this user (" + std::to_string(me) + ")";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(origin.Mode & 07777));
  if (origin.Mode & S_IWGRP) return std::string("its group may write it (mode ") + mode + ")";
  if (origin.Mode & S_IWOTH) return std::string("every user may write it (mode ") + mode + ")";
  return {};
}

}  // namespace kavrel::base
