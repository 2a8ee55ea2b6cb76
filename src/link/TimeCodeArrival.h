#pragma once
// When the time code's on-time character reached this computer: the polling thread stamps every
// read of an exchange with the system clock (CLOCK_REALTIME, the clock a time server disciplines;
// never the injected clock, which may be virtual) and hands on the stamp of the read that brought
// the 'T' of the ":PTIM:TCOD?" answer, together with that answer.
//
// What bounds the error of the stamp: the 'T' arrived after the read before it (which did not
// bring it) and before the read that did. The receive loop reads every kPollMs (10 ms) plus the
// time it is not scheduled, so the stamp is late by 0 to about 10 ms, 5 ms on average; the bytes
// that follow the 'T' in the same read arrived later still, one character time each at the line
// rate (about 1 ms at 9600 bit/s), which narrows the window from the other side but is not
// subtracted (the line rate is the port's business). The window's width is kept with the stamp.
// Over a network serial server (tcp://) the bytes also crossed the network and the server's own
// buffering, a larger and unknown delay that the window does not show.
//
// Thread-safe: the polling thread publishes, the owner's thread takes.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/DeviceFamily.h"

namespace kavrel::link {

// CLOCK_REALTIME now, in nanoseconds since 1970-01-01 UTC.
std::int64_t RealtimeNowNs();

struct TTimeCodeArrival {
  std::string Text;           // the cleaned answer
  std::int64_t ReadNs = 0;    // CLOCK_REALTIME of the read that brought the 'T' (0: none found)
  std::int64_t WindowNs = 0;  // since the read before it: the 'T' came within this much before ReadNs
  long Cycle = 0;             // the cycle that asked
  TDeviceFamily Family = TDeviceFamily::dfUndefined;
  // What the unit said of its time scale when the code was read: its time zone in minutes
  // (":PTIM:TZON?") and the leap seconds GPS time is ahead of UTC (":PTIM:LEAP:ACC?"); unset when
  // it has not answered.
  std::optional<int> ZoneMinutes;
  std::optional<int> LeapSeconds;
};

// The reads of one exchange: where each began in the receive buffer and when it returned.
class TReadStamps {
 public:
  void Clear();
  // A read returned; offset: where its bytes begin in the receive buffer; empty reads count too
  // (they bound the window of the next one).
  void Note(std::size_t offset, bool gotBytes, std::int64_t realtimeNs);
  // The read that brought the byte at offset: its stamp and window. False when none did.
  bool StampOf(std::size_t offset, std::int64_t& readNs, std::int64_t& windowNs) const;

 private:
  struct TRead {
    std::size_t Offset;
    std::int64_t Ns;
    std::int64_t WindowNs;
  };
  std::vector<TRead> m_reads;
  std::int64_t m_lastNs = 0;
};

// Where the answer's on-time character stands in the raw reply to command: the first 'T' after the
// echo of the command (or after the start when there is no echo). npos when there is none.
std::size_t OnTimeCharacterOffset(const std::string& raw, const std::string& command);

class TTimeCodeArrivalRecord {
 public:
  void Publish(TTimeCodeArrival arrival);
  // The arrival published since the last Take (each is taken once).
  bool Take(TTimeCodeArrival& arrival);

 private:
  std::mutex m_mutex;
  TTimeCodeArrival m_arrival;
  bool m_fresh = false;
};

}  // namespace kavrel::link
