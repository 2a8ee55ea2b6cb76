#pragma once
// A clock for tests: time stands still until someone sleeps, then jumps by the sleep.
// Thread-safe, so the polling thread and a test thread may share it.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "base/Clock.h"

namespace kavrel::test {

class TVirtualClock : public base::TClock {
 public:
  explicit TVirtualClock(base::TDateTime start = 42491.5) : m_now(start) {}

  base::TDateTime NowUtc() override {
    std::lock_guard lock(m_mutex);
    return m_now;
  }

  // Advances the clock by ms. In gated mode the sleeper first waits for a Release() from the test,
  // so two threads can move in lock-step.
  void SleepFor(int ms) override {
    std::unique_lock lock(m_mutex);
    if (m_gated) {
      m_wake.wait(lock, [&] { return m_permits > 0 || !m_gated; });
      if (m_permits > 0) --m_permits;
    }
    m_now += ms / base::kMsPerDay;
    ++m_sleeps;
    m_slept.notify_all();
    const SleepHook hook = m_onSleep;
    const base::TDateTime now = m_now;
    lock.unlock();
    // Scripted events at virtual times run on the sleeper's thread, without the clock's lock.
    if (hook) hook(now);
  }

  // Called after every sleep with the new time, on the sleeping thread.
  using SleepHook = std::function<void(base::TDateTime now)>;
  void SetOnSleep(SleepHook hook) {
    std::lock_guard lock(m_mutex);
    m_onSleep = std::move(hook);
  }

  void Set(base::TDateTime t) {
    std::lock_guard lock(m_mutex);
    m_now = t;
  }
  void AdvanceMs(double ms) {
    std::lock_guard lock(m_mutex);
    m_now += ms / base::kMsPerDay;
  }
  long Sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
  }

  void SetGated(bool gated) {
    std::lock_guard lock(m_mutex);
    m_gated = gated;
    m_wake.notify_all();
  }
  // Lets n further sleeps through (gated mode).
  void Release(int n = 1) {
    std::lock_guard lock(m_mutex);
    m_permits += n;
    m_wake.notify_all();
  }
  // Waits until the total number of sleeps reaches count.
  void WaitForSleeps(long count) {
    std::unique_lock lock(m_mutex);
    m_slept.wait(lock, [&] { return m_sleeps >= count; });
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_slept;
  base::TDateTime m_now;
  long m_sleeps = 0;
  long m_permits = 0;
  bool m_gated = false;
  SleepHook m_onSleep;
};

}  // namespace kavrel::test
