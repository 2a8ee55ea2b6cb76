#pragma once
// The state that the polling thread (TComThread) and the user-interface thread share.
//
// Ownership: the main window owns one THandOff for the whole run; the polling thread and the
// windows hold references. Every member is safe to use from both threads:
// - a THandOffPair is written by the polling thread (Store: text, then fresh flag with release)
//   and consumed by the UI thread (Take: clears the flag, copies the text), both under the pair's
//   own small mutex, which is never held while a handler runs;
// - StatusLines is filled by the polling thread during a capture and read by the UI thread as a
//   copy under its lock once StatusReady was seen;
// - SampleTime and the flags are atomics, each with the single writer named beside it;
// - TraceLines is guarded by TraceLock: the polling thread and the status analysis append, the
//   Debug window drains;
// - the UI-effect queue carries the only two effects of the polling thread on windows (the
//   "&Time Stabililty Measures" menu item and the manual command window's console) in the order
//   they were produced; the UI thread drains it.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "link/LinkHealth.h"

namespace kavrel::link {

// One kind of answer: a text and a fresh flag.
class THandOffPair {
 public:
  // Producer: stores the text, then sets the flag exactly when the text is not empty (an empty
  // answer also withdraws a pending one).
  void Store(const std::string& text) { Store(text, !text.empty()); }
  // Producer, for answers whose freshness is decided apart from the text (time and date).
  void Store(const std::string& text, bool fresh);

  // Consumer: when fresh, clears the flag, copies the text and returns true.
  bool Take(std::string& text);
  // Consumer: looks at the flag without consuming it (acquire).
  bool Fresh() const { return m_fresh.load(std::memory_order_acquire); }
  void ClearFresh();
  // A copy of the text as it stands, flag untouched.
  std::string Text() const;

 private:
  mutable std::mutex m_mutex;
  std::string m_text;
  std::atomic<bool> m_fresh{false};
};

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
  enum class Kind {
    TimeStabEnabled,  // enable (enabled true) or disable the "&Time Stabililty Measures" item
    ManualOutput,     // text for the manual command window's console, unchanged
  };
  Kind kind = Kind::ManualOutput;
  bool enabled = false;
  std::string text;
};

class THandOff {
 public:
  // The clock stamps trace lines; it must outlive this object.
  explicit THandOff(base::Clock& clock = base::DefaultClock()) : Health(clock), m_clock(&clock) {}
  THandOff(const THandOff&) = delete;
  THandOff& operator=(const THandOff&) = delete;

  // Hand-off pairs, in the order the main window's timer tests them. The names of the original
  // pairs are these members' Text()/Fresh(): PpsTi is PpsTiText/PpsTiFresh, and so on.
  THandOffPair PpsTi;
  THandOffPair Efc;
  THandOffPair Error;
  THandOffPair Hup;
  THandOffPair Life;
  THandOffPair Identity;
  THandOffPair ReceiverState;
  THandOffPair Tracked;
  THandOffPair Visible;
  THandOffPair TimeCode;

  // What the user is told about the link and the files; written by the port, the polling thread
  // and the sample handling, shown by the main window. Thread-safe on its own.
  TLinkHealth Health;

  // Written by the polling thread: lines during a capture, then the time of the slot that started
  // the cycle, then StatusReady at its end.
  TStatusLines StatusLines;
  std::atomic<base::TDateTime> StatusSampleTime{0.0};
  std::atomic<bool> StatusReady{false};
  // Consumer: when StatusReady is set, clears it, copies the lines and the cycle's slot time and
  // returns true. The slot time is the sample's stamp: by the time the screen is handled the
  // polling thread may have finished the cycle and moved SampleTime on.
  bool TakeStatus(std::vector<std::string>& lines, base::TDateTime& slotTime);

  // Written by the polling thread: the unit answers no form of the holdover-uncertainty query and
  // its screen shows no prediction, so its samples are recorded without one. Cleared when the
  // identity changes.
  std::atomic<bool> NoHoldoverPrediction{false};

  // UTC time of the latest slot test; written by the polling thread only.
  std::atomic<base::TDateTime> SampleTime{0.0};

  // Start gate of the polling thread; set by the Debug window when it is created.
  std::atomic<bool> DebugWindowReady{false};
  // Set and cleared by the manual command window: pause cycles, pump the port to its console.
  std::atomic<bool> ManualMode{false};
  // Written by the polling thread: a query cycle is running.
  std::atomic<bool> CycleBusy{false};
  // The Debug window's "&Hold" check mark: trace lines that obey it are dropped at the source.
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

  base::Clock& Clock() const { return *m_clock; }

 private:
  base::Clock* m_clock;
  std::mutex m_effectsMutex;
  std::vector<TUiEffect> m_effects;
};

}  // namespace kavrel::link
