#pragma once
// A clock for running the polling thread and the owner's 100 ms tick together in virtual time.
//
// Time moves only when the polling thread sleeps. A sleep that reaches the next tick time stops
// there: the sleeper parks and the driver (the test's thread, standing in for the owner's timer)
// gets the turn. The driver ticks, may move time forward (JumpTo, for the idle stretch between
// cycles, as if the sleep had lasted longer) and hands the turn back with Resume, naming when the
// next tick is due. So the two threads never run at once, every run with the same seed interleaves
// the same way, and a week passes in minutes while the thread's own loop does the polling.
//
// Free: for stopping the polling thread. Sleeps return at once without moving time and nobody
// parks, so a terminated thread finishes its loop at once. Set it before destroying whatever owns
// the polling thread.
//
// Time is kept in whole microseconds, so ticks and slot boundaries compare exactly.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/Clock.h"

namespace kavrel::test {

class TLockstepClock : public base::TClock {
 public:
  static constexpr std::int64_t kUsPerDay = 86'400'000'000;

  // start: the virtual time at microsecond 0; the first tick is due after firstTickUs.
  TLockstepClock(base::TDateTime start, std::int64_t firstTickUs) : m_start(start), m_nextTickUs(firstTickUs) {}

  base::TDateTime NowUtc() override {
    std::lock_guard lock(m_mutex);
    return TimeOf(m_nowUs);
  }

  // The polling thread's sleep (see the class comment).
  void SleepFor(int ms) override {
    std::unique_lock lock(m_mutex);
    if (m_free) return;
    const std::int64_t target = m_nowUs + static_cast<std::int64_t>(ms) * 1000;
    while (!m_free && target >= m_nextTickUs) {
      m_nowUs = m_nextTickUs;
      m_parked = true;
      ++m_parks;
      m_parkedCv.notify_all();
      m_resumeCv.wait(lock, [&] { return !m_parked || m_free; });
      if (m_nowUs >= target) break;  // the driver jumped past the end of the sleep
    }
    if (m_free) return;
    m_nowUs = std::max(m_nowUs, target);
    const SleepHook hook = m_onSleep;
    const std::int64_t now = m_nowUs;
    lock.unlock();
    // Runs on the sleeper's thread while the driver waits for the next park.
    if (hook) hook(now);
  }

  // Called after every sleep (not in free mode) with the time in microseconds, on the sleeper.
  using SleepHook = std::function<void(std::int64_t nowUs)>;
  void SetOnSleep(SleepHook hook) {
    std::lock_guard lock(m_mutex);
    m_onSleep = std::move(hook);
  }

  // Driver: waits (real time, bounded) until the sleeper has parked at a tick. False on time-out.
  bool AwaitTick(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(m_mutex);
    return m_parkedCv.wait_for(lock, timeout, [&] { return m_parked; });
  }
  // Driver, while the sleeper is parked: moves time forward to us (never back).
  void JumpTo(std::int64_t us) {
    std::lock_guard lock(m_mutex);
    m_nowUs = std::max(m_nowUs, us);
  }
  // Driver: lets the sleeper go on; the next tick is due intervalUs from now.
  void Resume(std::int64_t intervalUs) {
    std::lock_guard lock(m_mutex);
    m_nextTickUs = m_nowUs + intervalUs;
    m_parked = false;
    m_resumeCv.notify_all();
  }
  // Driver, before the polling thread starts: the next tick is due intervalUs from now.
  void ScheduleTick(std::int64_t intervalUs) {
    std::lock_guard lock(m_mutex);
    m_nextTickUs = m_nowUs + intervalUs;
  }
  void SetFree(bool free) {
    std::lock_guard lock(m_mutex);
    m_free = free;
    m_parked = false;
    m_resumeCv.notify_all();
  }

  std::int64_t NowUs() const {
    std::lock_guard lock(m_mutex);
    return m_nowUs;
  }
  base::TDateTime TimeOf(std::int64_t us) const { return m_start + static_cast<double>(us) / kUsPerDay; }
  long Parks() const {
    std::lock_guard lock(m_mutex);
    return m_parks;
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_parkedCv;
  std::condition_variable m_resumeCv;
  const base::TDateTime m_start;
  std::int64_t m_nowUs = 0;
  std::int64_t m_nextTickUs;
  bool m_parked = false;
  bool m_free = false;
  long m_parks = 0;
  SleepHook m_onSleep;
};

}  // namespace kavrel::test
