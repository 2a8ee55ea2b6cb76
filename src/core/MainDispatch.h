#pragma once
// The monitor's 100 ms dispatch as logic: tests the hand-off pairs in their fixed order, calls one
// handler per fresh answer, ends a sample when the status screen is ready, and keeps the receiver's
// time running between time codes. The session (TSession, core/Session.h) owns the one
// TMainDispatch and calls Timer1Timer from its Tick with its own hooks (logs, alarms, the feed of
// the time server, and what it passes on to its owner). The session's thread only.

#include <functional>
#include <string>

#include "base/DateTime.h"
#include "base/Exceptions.h"
#include "core/Monitor.h"
#include "core/SamplePipeline.h"
#include "link/HandOff.h"
#include "record/StatusLog.h"

namespace kavrel::core {

// Runs one step of a tick; whatever it throws goes to the trace as "<what> failed: <reason>", so one
// broken handler never stops the tick.
template <typename F>
void GuardedStep(link::THandOff& handOff, const char* what, F&& step) {
  try {
    step();
  } catch (...) {
    handOff.AddTraceLine(true, std::string(what) + " failed: " + base::CurrentExceptionText(), false);
  }
}

// A log or settings write's outcome to the health and, when it failed, to the trace.
void ReportWrite(link::THandOff& handOff, link::TWriteTarget target, const std::string& path,
                 const base::TAppendResult& outcome);

struct TTimerHooks {
  // Step 2: the error queue's answer (error log).
  std::function<void(const std::string& errorText)> HandleError;
  // Step 6: the oscillator state word (status log, alarms), only a word that counts (see
  // TStateWordCheck); cycleTime: the slot time of the cycle that answered it, the stamp of its lines.
  std::function<void(const std::string& stateText, base::TDateTime cycleTime)> HandleReceiverState;
  // Step 9: the status screen and its satellite table.
  TStatusHooks Status;
  // Step 11: whether the receiver's time is known after a time code (TMonitor::ReceiverTimeKnown).
  std::function<void(bool known)> ReceiverTimeKnown;
  // Once per wall-clock second: the receiver time to show (the second that has just ended).
  std::function<void(base::TDateTime receiverTime)> ShowTime;
};

struct TTickResult {
  bool PanelsChanged = false;
  bool SampleHandled = false;  // HandleStatus ran (charts may need a replot)
  TSampleResult Sample;
  // The handled sample's stamp (its cycle's slot time).
  base::TDateTime SampleTime = 0;
  // The values the sample was handled with (before they were cleared for the next cycle).
  TMonitorValues Values;
  // The number of the cycle whose screen made the sample.
  long Cycle = 0;
  // That cycle's state word, without blanks at either end; empty when the cycle gave none that
  // counts (no answer, or a garbled one): the state is unknown for this sample.
  std::string State;
};

class TMainDispatch {
 public:
  // All three must outlive this object.
  TMainDispatch(link::THandOff& handOff, TMonitor& monitor, TSamplePipeline& pipeline)
      : m_handOff(handOff), m_monitor(monitor), m_pipeline(pipeline) {}

  // One tick. wallClockSecond: the second (0 to 59) of the local wall clock now.
  // An error in one step is caught there; the later steps of the tick still run.
  TTickResult Timer1Timer(int wallClockSecond, const TTimerHooks& hooks);

  // The trace function the status analysis writes through (not stamped; obeys Hold when asked).
  TTraceFn Trace();

 private:
  // The kept values are about to take an answer of cycle `cycle`: values of an earlier cycle are
  // dropped first. False for an answer of a cycle before the kept values' own (it can never be part
  // of a sample any more).
  bool EnterCycle(long cycle);
  // Takes a sample quantity's answer of lastCycle or before, under the rule of EnterCycle.
  bool TakeValue(link::THandOffPair& pair, long lastCycle, std::string& text);

  // The jobs of a tick, in order. last: the newest cycle whose answers this tick takes; waiting:
  // the cycle of the screen seen waiting (-1: none).
  // Steps 1 to 8: the answers of the cycles up to last, one handler each.
  void TakeAnswers(long last, long waiting, const TTimerHooks& hooks);
  void TakePpsTiEfc(long last);
  // The state word, counted only when TStateWordCheck says so, stamped with its cycle's slot time.
  void TakeReceiverState(long last, long waiting, const TTimerHooks& hooks);
  // Step 9: the waiting screen makes the sample.
  void HandleScreen(long last, long waiting, const TStatusHooks& status, TTickResult& result);
  void TakeLonePpsTiEfc(long last);
  // The data line's write to the health (and, when it failed, the trace).
  void ReportDataLine(const TSampleResult& sample);
  // Steps 10 and 11: the receiver's time from a time code, or run on by a wall-clock second.
  void KeepReceiverTime(int wallClockSecond, const TTimerHooks& hooks);

  link::THandOff& m_handOff;
  TMonitor& m_monitor;
  TSamplePipeline& m_pipeline;
  // The cycle whose answers the monitor's values hold: a line carries values of its own cycle only.
  long m_valuesCycle = 0;
  // The last state word taken and its cycle (empty: garbled); a sample takes it only when the
  // cycles match.
  record::TStateWordCheck m_stateCheck;
  std::string m_stateWord;
  long m_stateCycle = -1;
};

}  // namespace kavrel::core
