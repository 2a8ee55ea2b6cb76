#pragma once
// The state that the polling thread (TComThread) and the user-interface thread share.
//
// Ownership: the session (core::TSession) owns one THandOff for the whole run, beside the port and
// the polling thread; the polling thread, the port (its health) and the windows hold references. Every member is safe
// to use from both threads:
// - a THandOffPair is written by the polling thread (Store: text, then fresh flag with release)
//   and consumed by the UI thread (Take: clears the flag, copies the text), both under the pair's
//   own small mutex, which is never held while a handler runs;
// - StatusLines is filled by the polling thread during a capture and read by the UI thread as a
//   copy under its lock once StatusReady was seen;
// - SampleTime and the flags are atomics, each with the single writer named beside it;
// - TraceLines is guarded by TraceLock: the polling thread and the status analysis append, the
//   owner drains (for the Debug window, or the recorder's log);
// - the UI-effect queue carries the only two effects of the polling thread on windows (the
//   "&Time Stabililty Measures" menu item and the manual command window's console) in the order
//   they were produced; the UI thread drains it.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "link/LinkHealth.h"
#include "link/TimeCodeArrival.h"

namespace kavrel::link {

// Cycle numbers: a pair remembers the cycle that stored it, so the owner can leave the answers
// of a cycle that has already begun for the sample after the one it is ending.
inline constexpr long kAnyCycle = std::numeric_limits<long>::max();

// One kind of answer: a text, a fresh flag and the number of the cycle that stored it.
//
// A pair that keeps the cycle before also holds on to an answer that was still untaken when the
// next cycle stored its own: an owner that did not tick for a whole cycle (a busy machine, a stalled
// disk) then still finds the answers that belong to the screen it is about to handle, instead of
// finding them replaced by the next cycle's. Only one answer back: the one before it is dropped, as
// is the older one whenever a take may have the newer. Pairs whose answer is not tied
// to a sample (identity, time code) keep only their newest.
class THandOffPair {
 public:
  enum class TKeep { Newest, CycleBefore };

  THandOffPair() = default;
  // cycle: the counter each Store reads (the hand-off's Cycle); it must outlive the pair.
  explicit THandOffPair(const std::atomic<long>* cycle, TKeep keep = TKeep::Newest)
      : m_cycleSource(cycle), m_keep(keep) {}

  // Producer: stores the text, then sets the flag exactly when the text is not empty (an empty
  // answer also withdraws a pending one of the same cycle).
  void Store(const std::string& text) { Store(text, !text.empty()); }
  // Producer, for answers whose freshness is decided apart from the text (time and date).
  void Store(const std::string& text, bool fresh);

  // Consumer: the newest fresh answer stored by cycle lastCycle or an earlier one: clears its flag
  // (and drops any older one), copies the text (and, when asked, the number of the cycle that
  // stored it) and returns true.
  bool Take(std::string& text, long lastCycle = kAnyCycle, long* cycle = nullptr);
  // Consumer: whether a take would succeed, without consuming anything.
  bool Fresh(long lastCycle = kAnyCycle) const;
  void ClearFresh();
  // A copy of the newest text as it stands, flags untouched.
  std::string Text() const;

 private:
  friend bool TakeTogether(THandOffPair& a, THandOffPair& b, std::string& textA, std::string& textB, long lastCycle,
                           long oldestCycle, long& cycle);

  struct TSlot {
    std::string text;
    long cycle = 0;
    bool fresh = false;
  };
  static bool Takeable(const TSlot& slot, long lastCycle) { return slot.fresh && slot.cycle <= lastCycle; }
  // Under the lock: the slot a take with lastCycle would have (newest first), or null.
  TSlot* Candidate(long lastCycle);
  // Under the lock: takes the slot, drops what is older than it, and updates the quick flag.
  void Consume(TSlot* slot);
  void UpdateAnyFresh() { m_anyFresh.store(m_newest.fresh || m_before.fresh, std::memory_order_release); }

  const std::atomic<long>* m_cycleSource = nullptr;
  TKeep m_keep = TKeep::Newest;
  mutable std::mutex m_mutex;
  TSlot m_newest;
  TSlot m_before;  // an earlier cycle's answer, untaken when m_newest came (CycleBefore only)
  // Set exactly when a slot is fresh, for the consumer's look without the lock.
  std::atomic<bool> m_anyFresh{false};
};

// Consumer, for two answers that only count together (PPS TI and EFC): takes both when both are
// fresh, stored by one cycle no later than lastCycle; cycle gets its number. On the way it withdraws
// what can never be completed: an answer of a cycle before oldestCycle, and the older of two fresh
// answers of different cycles (its partner of the same cycle was replaced unanswered). Both pairs are
// locked together, so the polling thread cannot slip an answer in between the two takes.
bool TakeTogether(THandOffPair& a, THandOffPair& b, std::string& textA, std::string& textB, long lastCycle,
                  long oldestCycle, long& cycle);

// The lines of the last captured status screen.
class TStatusLines {
 public:
  void Clear();
  void Add(const std::string& line);
  std::vector<std::string> Copy() const;
  std::size_t Count() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// An effect of the polling thread on a window, applied by the UI thread.
struct TUiEffect {
  enum class TKind {
    TimeStabEnabled,  // enable (enabled true) or disable the "&Time Stabililty Measures" item
    ManualOutput,     // text for the manual command window's console, unchanged
  };
  TKind kind = TKind::ManualOutput;
  bool enabled = false;
  std::string text;
};

class THandOff {
 public:
  // The clock stamps trace lines; it must outlive this object.
  explicit THandOff(base::TClock& clock = base::DefaultClock()) : Health(clock), m_clock(&clock) {}
  THandOff(const THandOff&) = delete;
  THandOff& operator=(const THandOff&) = delete;

  // Written by the polling thread: the number of the running cycle (or the last one), counted
  // from 1 as each cycle begins. Every pair and the status screen carry the number of the cycle that
  // stored them.
  std::atomic<long> Cycle{0};

  // Hand-off pairs, in the order the session's dispatch (core::TMainDispatch) tests them. The names of the original
  // pairs are these members' Text()/Fresh(): PpsTi is PpsTiText/PpsTiFresh, and so on.
  // The answers of a sample and the logs' answers keep the cycle before (see THandOffPair); the
  // identity and the time code only their newest.
  THandOffPair PpsTi{&Cycle, THandOffPair::TKeep::CycleBefore};
  THandOffPair Efc{&Cycle, THandOffPair::TKeep::CycleBefore};
  THandOffPair Error{&Cycle, THandOffPair::TKeep::CycleBefore};
  THandOffPair Hup{&Cycle, THandOffPair::TKeep::CycleBefore};
  THandOffPair Life{&Cycle, THandOffPair::TKeep::CycleBefore};
  THandOffPair Identity{&Cycle};
  THandOffPair ReceiverState{&Cycle, THandOffPair::TKeep::CycleBefore};
  THandOffPair Tracked{&Cycle, THandOffPair::TKeep::CycleBefore};
  THandOffPair Visible{&Cycle, THandOffPair::TKeep::CycleBefore};
  // ":SYNC:HOLD:DUR?": the unit's own holdover count (after the visible count in the dispatch).
  THandOffPair HoldDuration{&Cycle, THandOffPair::TKeep::CycleBefore};
  THandOffPair TimeCode{&Cycle};
  // The ":SYNC:HOLD:TUNC:PRES?" answer of a cycle whose state answer was HOLD: the holdover
  // uncertainty now (the time-server feed's holdover test), asked only then.
  THandOffPair HupPresent{&Cycle, THandOffPair::TKeep::CycleBefore};
  // The ":PTIM:TCOD?" answer again, with the system time its on-time character arrived; for the
  // time-server outputs, taken apart from the pair above.
  TTimeCodeArrivalRecord TimeCodeArrival;

  // What the user is told about the link and the files; written by the port, the polling thread
  // and the sample handling, shown by the status bar (and by the recorder's metrics). Thread-safe
  // on its own.
  TLinkHealth Health;

  // The status screen of a cycle: BeginStatus as its capture starts, the lines, PublishStatus at its
  // end; the owner takes it whole with TakeStatus. Tests may fill the members directly.
  TStatusLines StatusLines;
  std::atomic<base::TDateTime> StatusSampleTime{0.0};
  std::atomic<long> StatusCycle{0};
  std::atomic<bool> StatusReady{false};
  // Producer: empties the lines for a new capture. True when a screen was still waiting (the owner
  // did not take it before the next cycle's capture began): it is withdrawn, not mixed with the new one.
  bool BeginStatus();
  // Producer: the capture is over; ready when it got lines. slotTime: the reading that started the
  // cycle; cycle: its number.
  void PublishStatus(base::TDateTime slotTime, long cycle);
  // Consumer: when a screen of cycle lastCycle or an earlier one waits, takes it (lines, the cycle's
  // slot time and, when asked, its cycle number) and returns true. The slot time is the sample's
  // stamp: by the time the screen is handled the polling thread may have finished the cycle and
  // moved SampleTime on.
  bool TakeStatus(std::vector<std::string>& lines, base::TDateTime& slotTime, long lastCycle = kAnyCycle,
                  long* cycle = nullptr);
  // Consumer: the number of the cycle whose screen waits; -1 when none does.
  long WaitingStatusCycle();

  // Written by the polling thread: the unit answers no form of the holdover-uncertainty query and
  // its screen shows no prediction, so its samples are recorded without one. Cleared when the
  // identity changes.
  std::atomic<bool> NoHoldoverPrediction{false};

  // Written by the polling thread: the unit's time zone in minutes (":PTIM:TZON?", asked once per
  // identity), which its time code and its date and time carry; 0 until answered.
  std::atomic<int> TimeZoneMinutes{0};

  // UTC time of the latest slot test; written by the polling thread only.
  std::atomic<base::TDateTime> SampleTime{0.0};

  // Start gate of the polling thread: the trace has its reader (the owner drains TraceLines from
  // now on; in the desktop program the Debug window exists). Set once by the owner.
  std::atomic<bool> TraceHasReader{false};
  // Set and cleared by the manual command window: pause cycles, pump the port to its console.
  std::atomic<bool> ManualMode{false};
  // Written by the polling thread: a query cycle is running.
  std::atomic<bool> CycleBusy{false};
  // The trace is held (the Debug window's "&Hold" check mark): trace lines that obey it are dropped
  // at the source.
  std::atomic<bool> TraceHold{false};

  // The trace list: every item ends with CR LF. Guarded by TraceLock; prefer the helpers.
  std::mutex TraceLock;
  std::deque<std::string> TraceLines;

  // Appends one item: "yyyy-mm-dd hh:nn:ss " + text + CR LF when stamped (UTC from the clock),
  // else text + CR LF. With obeyHold and TraceHold set the line is dropped.
  void AddTraceLine(bool stamped, const std::string& text, bool obeyHold = true);
  // Under TraceLock for the whole batch: passes every item present, oldest first, to sink and
  // removes it. Returns the number of items.
  std::size_t DrainTraceLines(const std::function<void(const std::string& item)>& sink);
  // A copy of the items present (tests, diagnostics).
  std::vector<std::string> TraceSnapshot();

  // Producer: appends an effect. Consumer: takes all effects present, oldest first.
  void PostUiEffect(TUiEffect effect);
  std::vector<TUiEffect> TakeUiEffects();

  base::TClock& Clock() const { return *m_clock; }

 private:
  base::TClock* m_clock;
  // Makes taking a screen and starting the next capture exclusive.
  std::mutex m_statusMutex;
  std::mutex m_effectsMutex;
  std::vector<TUiEffect> m_effects;
};

}  // namespace kavrel::link
