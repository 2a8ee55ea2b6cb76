#pragma once
// The time-server outputs of a running monitor: chrony's SOCK socket and the NTP shared-memory
// segment, as configured. Every sample goes to each; an output whose listener is not there yet
// (chronyd not started) is tried again with the next sample, without a word in any log: its state
// is what the user sees (health details, metrics page). Not thread-safe; the owner's thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/ChronySock.h"
#include "net/NtpShm.h"

namespace kavrel::net {

// One sample for the outputs. SystemNs: system time of the sample (ns since 1970); OffsetSec:
// reference less system; Leap: 0 none, 1 insert, 2 delete; ErrorBoundNs: how late the system time
// may be.
struct TTimeSample {
  std::int64_t SystemNs = 0;
  double OffsetSec = 0;
  int Leap = 0;
  std::int64_t ErrorBoundNs = 0;
};

struct TTimeServerTargets {
  std::string ChronySock;  // empty: none
  int NtpShmUnit = -1;     // -1: none
};

// One output as the health details and the metrics page show it.
struct TTimeServerOutputState {
  std::string Output;  // "chrony" or "ntp-shm"
  std::string Target;  // the socket path, or the unit number
  bool Up = false;     // the last sample reached it
  std::string Text;    // "sending", "waiting for chronyd (No such file or directory)", ...
  std::uint64_t Samples = 0;
};

class TTimeServerOutputs {
 public:
  explicit TTimeServerOutputs(TTimeServerTargets targets);
  bool Any() const { return m_chrony != nullptr || m_shm != nullptr; }
  // One sample to every output.
  void Send(const TTimeSample& sample);
  // The cycle gave no sample (why, in words); the outputs keep their state.
  void Withheld(const std::string& reason);
  std::vector<TTimeServerOutputState> States() const;
  // All outputs in one line for the health details ("" when there are none).
  std::string Summary() const;

 private:
  std::unique_ptr<TChronySock> m_chrony;
  std::unique_ptr<TNtpShm> m_shm;
  TTimeServerOutputState m_chronyState;
  TTimeServerOutputState m_shmState;
  std::string m_withheld;
};

}  // namespace kavrel::net
