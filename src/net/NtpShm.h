#pragma once
// Samples in the NTP shared-memory segment of a unit ("refclock SHM <unit>" in chrony, the SHM
// driver 28 "127.127.28.<unit>" in ntpd, ntpsec's "refclock shm unit <unit>"): the classic shmTime
// layout under the System V key 0x4e545030 + unit, written with the count/valid protocol (mode 1):
// valid cleared, count raised, fields, count raised again, valid set; a reader that sees the count
// change while it reads throws the sample away.
//
// Permissions follow the convention of the readers: units 0 and 1 are for a server running as root
// and are created with mode 0600 (so only root can write them: the recorder must run as root);
// units 2 and up with mode 0666, for unprivileged writers. A segment that already exists keeps its
// mode (whoever made it chose). Not thread-safe; the owner's thread only.

#include <cstdint>
#include <ctime>
#include <string>

namespace kavrel::net {

inline constexpr int kNtpShmKeyBase = 0x4e545030;
inline constexpr int kNtpShmMaxUnit = 255;

// The segment's layout, as ntpd, ntpsec and chrony read it.
struct TNtpShmTime {
  int mode;  // 1: the count/valid protocol
  volatile int count;
  time_t clockTimeStampSec;  // the reference time of the sample
  int clockTimeStampUSec;
  time_t receiveTimeStampSec;  // the system time it was taken at
  int receiveTimeStampUSec;
  int leap;       // 0 none, 1 insert, 2 delete, 3 not in sync
  int precision;  // log2 of the sample's precision in seconds
  int nsamples;
  volatile int valid;
  unsigned clockTimeStampNSec;
  unsigned receiveTimeStampNSec;
  int dummy[8];
};

// The mode a unit's segment is created with.
int NtpShmMode(int unit);

// How attaching the segment, or writing a sample into it, came out.
struct TShmOutcome {
  bool Ok = true;
  int Errno = 0;      // the system's reason of a failed shmget or shmat (0 for a unit out of range)
  std::string Error;  // "shmget: Permission denied", ...; empty when Ok
};

class TNtpShm {
 public:
  explicit TNtpShm(int unit) : m_unit(unit) {}
  ~TNtpShm();
  TNtpShm(const TNtpShm&) = delete;
  TNtpShm& operator=(const TNtpShm&) = delete;

  // Creates or attaches the segment once; the reason when it cannot (tried again by the next
  // Write).
  TShmOutcome Attach();
  // One sample: the reference time (ns since 1970) and the system time it was taken at. Fails only
  // as Attach does.
  TShmOutcome Write(std::int64_t referenceNs, std::int64_t systemNs, int leap, int precision);
  int Unit() const { return m_unit; }
  // The shared-memory id (-1 before Attach); tests remove their own segments with it.
  int Id() const { return m_id; }

 private:
  int m_unit;
  int m_id = -1;
  TNtpShmTime* m_shm = nullptr;
};

// log2 of an error bound in seconds, rounded up, within -30 and -1 (the precision field).
int PrecisionOf(double seconds);

}  // namespace kavrel::net
