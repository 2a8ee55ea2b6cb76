#pragma once
// UTC now and sleeping, behind an interface so that the polling thread, the query exchange and
// the captures can run in virtual time in tests.

#include "base/DateTime.h"

namespace kavrel::base {

class TClock {
 public:
  virtual ~TClock() = default;
  // Current UTC date and time with milliseconds.
  virtual TDateTime NowUtc() = 0;
  // Blocks the calling thread for about ms milliseconds (a virtual clock advances instead).
  virtual void SleepFor(int ms) = 0;
  // Seconds for measuring intervals, from an arbitrary start. The system clock takes a monotonic
  // clock (a UTC step does not stretch or cut an interval); a virtual clock's own time serves
  // as it is, so intervals pass as that clock moves.
  virtual double SteadySeconds() { return NowUtc() * kSecondsPerDay; }
};

// The computer's clock.
class TSystemClock final : public TClock {
 public:
  TDateTime NowUtc() override;
  void SleepFor(int ms) override;
  double SteadySeconds() override;
};

// The process-wide system clock, for code that has no clock injected.
TClock& DefaultClock();

// UtcNow of the system: the system clock's reading.
inline TDateTime UtcNow() {
  return DefaultClock().NowUtc();
}

}  // namespace kavrel::base
