#pragma once
// Samples for chrony's SOCK reference clock ("refclock SOCK /path"): chronyd binds a Unix datagram
// socket at the path; each datagram is one struct of chrony's own layout (below): the system time of
// the sample, the offset of the reference from it, a pulse flag, the leap indication and a magic
// number. Not thread-safe; the owner's thread only.

#include <sys/time.h>

#include <cstdint>
#include <string>

namespace kavrel::net {

inline constexpr int kChronySockMagic = 0x534f434b;

// chrony's struct sock_sample, field for field.
struct TChronySockSample {
  timeval tv;     // system time of the sample
  double offset;  // reference time less system time, seconds
  int pulse;      // 0: a time sample, not a bare pulse
  int leap;       // 0 none, 1 insert, 2 delete
  int _pad;
  int magic;
};
static_assert(sizeof(TChronySockSample) == sizeof(timeval) + sizeof(double) + 4 * sizeof(int),
              "the datagram must have chrony's layout, without padding of our own");

enum class TSendResult {
  Sent,
  NoListener,  // no socket at the path, or nobody bound to it (chronyd not running yet)
  Failed,      // anything else (permissions, a path too long, ...)
};

// One datagram's outcome, with the system's reason when it was not sent.
struct TSendOutcome {
  TSendResult Result = TSendResult::Sent;
  int Errno = 0;      // 0 when sent, or when the path itself is unusable
  std::string Error;  // the reason in words ("No such file or directory"); empty when sent
};

class TChronySock {
 public:
  explicit TChronySock(std::string path) : m_path(std::move(path)) {}
  ~TChronySock();
  TChronySock(const TChronySock&) = delete;
  TChronySock& operator=(const TChronySock&) = delete;

  // One datagram; a missing listener is no error (it is tried again with the next sample).
  TSendOutcome Send(std::int64_t systemNs, double offsetSec, int leap);
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  int m_fd = -1;
};

}  // namespace kavrel::net
