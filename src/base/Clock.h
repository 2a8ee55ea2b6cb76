#pragma once
// UTC now and sleeping, behind an interface so that the polling thread, the query exchange and
// the captures can run in virtual time in tests.

#include "base/DateTime.h"

namespace kavrel::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Current UTC date and time with milliseconds.
  virtual TDateTime NowUtc() = 0;
  // Blocks the calling thread for about ms milliseconds (a virtual clock advances instead).
  virtual void SleepFor(int ms) = 0;
};

// The computer's clock.
class SystemClock final : public Clock {
 public:
  TDateTime NowUtc() override;
  void SleepFor(int ms) override;
};

// The process-wide system clock, for code that has no clock injected.
Clock& DefaultClock();

// UtcNow of the system: the system clock's reading.
inline TDateTime UtcNow() {
  return DefaultClock().NowUtc();
}

}  // namespace kavrel::base
