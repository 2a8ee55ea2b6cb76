/*
 * Backs the clock interface with the computer's clocks; DefaultClock returns one function-local
 * static TSystemClock, created on first call and shared process-wide.
 */
#include "base/Clock.h"

#include <chrono>
#include <thread>

namespace kavrel::base {

TDateTime TSystemClock::NowUtc() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Unix milliseconds become days since 1899-12-30, where 25569 is the Unix epoch.
  return 25569.0 + static_cast<double>(ms) / kMsPerDay;
}

void TSystemClock::SleepFor(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double TSystemClock::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TClock& DefaultClock() {
  static TSystemClock clock;
  return clock;
}

}  // namespace kavrel::base
