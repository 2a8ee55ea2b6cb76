#include "core/MainDispatch.h"

#include "base/Blanks.h"
#include "base/Seam.h"

#include <utility>
#include <vector>

#include "core/TimeCode.h"

namespace kavrel::core {
namespace {

template <typename F>
void Step(link::THandOff& handOff, F&& f) {
  GuardedStep(handOff, "Handler", std::forward<F>(f));
}

}  // namespace

void ReportWrite(link::THandOff& handOff, link::TWriteTarget target, const std::string& path,
                 const base::TAppendResult& outcome) {
  if (outcome.Ok()) {
    handOff.Health.WriteSucceeded(target);
    return;
  }
  const std::string reason = outcome.Message();
  handOff.Health.WriteFailed(target, path, reason);
  handOff.AddTraceLine(true, "Not written: " + path + ": " + reason, false);
}

TTraceFn TMainDispatch::Trace() {
  return [this](const std::string& text, bool obeyHold) { m_handOff.AddTraceLine(false, text, obeyHold); };
}

bool TMainDispatch::EnterCycle(long cycle) {
  if (cycle < m_valuesCycle) return false;
  if (cycle > m_valuesCycle) {
    // The kept values belong to a cycle that ended without a sample (its screen was lost, cut off
    // or left out): none of them may be recorded under a later stamp.
    m_monitor.Values.EndSample();
    m_valuesCycle = cycle;
  }
  return true;
}

bool TMainDispatch::TakeValue(link::THandOffPair& pair, long lastCycle, std::string& text) {
  long cycle = 0;
  return pair.Take(text, lastCycle, &cycle) && EnterCycle(cycle);
}

TTickResult TMainDispatch::Timer1Timer(int wallClockSecond, const TTimerHooks& hooks) {
  KAVREL_SEAM(TickBegun);
  TTickResult result;
  const unsigned long panels = m_monitor.PanelRevision();
  // A tick hands on the answers of the cycle whose screen waits and of the cycles before it; when
  // no screen waits, of the cycles begun so far. The cycle count is read first: a cycle that ends
  // and hands over its screen between the two reads then has its screen handled with the answers
  // of its own cycle, never with those of the cycle begun after it. Only the screen seen waiting
  // here is handled in this tick; one published later waits for the next tick, whose steps take
  // its values first.
  const long begun = m_handOff.Cycle.load();
  KAVREL_SEAM(CycleRead);
  const long waiting = m_handOff.WaitingStatusCycle();
  const long last = waiting >= 0 ? waiting : begun;

  TakeAnswers(last, waiting, hooks);
  // The status screen ends the cycle: one sample with the values the steps above just left.
  Step(m_handOff, [&] { HandleScreen(last, waiting, hooks.Status, result); });
  KAVREL_SEAM(StepDone);
  KeepReceiverTime(wallClockSecond, hooks);

  result.PanelsChanged = m_monitor.PanelRevision() != panels;
  KAVREL_SEAM(TickEnded);
  return result;
}

void TMainDispatch::TakeAnswers(long last, long waiting, const TTimerHooks& hooks) {
  std::string text;
  // Each step on its own: one that throws leaves the others to run.
  const auto step = [&](auto&& f) {
    Step(m_handOff, f);
    KAVREL_SEAM(StepDone);
  };
  step([&] { TakePpsTiEfc(last); });
  step([&] {
    if (m_handOff.Error.Take(text, last) && hooks.HandleError) hooks.HandleError(text);
  });
  step([&] {
    if (TakeValue(m_handOff.Hup, last, text)) m_monitor.HandleHup(text);
  });
  step([&] {
    if (TakeValue(m_handOff.Life, last, text)) m_monitor.HandleLife(text);
  });
  step([&] {
    if (m_handOff.Identity.Take(text, last)) m_monitor.HandleIdentity(text);
  });
  step([&] { TakeReceiverState(last, waiting, hooks); });
  step([&] {
    if (TakeValue(m_handOff.Tracked, last, text)) m_monitor.HandleTracked(text);
  });
  step([&] {
    if (TakeValue(m_handOff.Visible, last, text)) m_monitor.HandleVisible(text);
  });
  step([&] {
    if (TakeValue(m_handOff.HoldDuration, last, text)) m_monitor.HandleHoldDuration(text);
  });
}

void TMainDispatch::TakePpsTiEfc(long last) {
  // Handled together, only when both are fresh answers of one cycle; one alone waits.
  std::string ppsTi, efc;
  long cycle = 0;
  if (link::TakeTogether(m_handOff.PpsTi, m_handOff.Efc, ppsTi, efc, last, m_valuesCycle, cycle) && EnterCycle(cycle))
    m_monitor.HandlePpsTiEfc(ppsTi, efc);
}

void TMainDispatch::TakeReceiverState(long last, long waiting, const TTimerHooks& hooks) {
  std::string text;
  long cycle = 0;
  if (!m_handOff.ReceiverState.Take(text, last, &cycle)) return;
  const std::string word(base::TrimBlanks(text));
  m_stateCycle = cycle;
  m_stateWord.clear();
  if (!m_stateCheck.Counts(word, cycle)) {
    m_handOff.AddTraceLine(
        true, "Garbled state word \"" + word + "\": not counted unless the next cycle answers it too", false);
    return;
  }
  m_stateWord = word;
  // The stamp of the answer's own cycle: a state read from the screen is taken after its cycle
  // ended, when SampleTime has moved on; the screen waiting now carries its cycle's slot time.
  const base::TDateTime cycleTime = cycle == waiting ? m_handOff.StatusSampleTime.load() : m_handOff.SampleTime.load();
  if (hooks.HandleReceiverState) hooks.HandleReceiverState(text, cycleTime);
}

void TMainDispatch::HandleScreen(long last, long waiting, const TStatusHooks& status, TTickResult& result) {
  if (waiting < 0) return;
  TakeLonePpsTiEfc(last);
  std::vector<std::string> lines;
  base::TDateTime slotTime = 0;
  long screenCycle = 0;
  // The screen seen waiting, and no other: one withdrawn since has gone, a newer one waits.
  if (!m_handOff.TakeStatus(lines, slotTime, waiting, &screenCycle)) return;
  result.SampleHandled = true;
  result.SampleTime = slotTime;
  result.Cycle = screenCycle;
  if (m_stateCycle == screenCycle) result.State = m_stateWord;
  // Values kept from an earlier cycle are dropped; values of a later one (not possible while
  // screens come in cycle order) would stay for their own screen and are not used here.
  const bool own = EnterCycle(screenCycle);
  TMonitorValues values = m_monitor.Values;
  if (!own) values.EndSample();
  values.NoHupPrediction = m_handOff.NoHoldoverPrediction.load();
  m_monitor.Values.NoHupPrediction = values.NoHupPrediction;
  result.Sample = m_pipeline.HandleStatus(lines, slotTime, values, status, Trace());
  result.Values = values;
  if (own) m_monitor.Values.EndSample();
  if (result.Sample.Complete) ReportDataLine(result.Sample);
}

void TMainDispatch::TakeLonePpsTiEfc(long last) {
  // PPS TI and EFC wait for each other; at the end of the cycle one that came alone is handled
  // alone (the other is no value of this cycle), rather than waiting into the next cycle and
  // being recorded there. Nothing of this cycle can arrive any more: its screen is published.
  if (m_handOff.PpsTi.Fresh(last) == m_handOff.Efc.Fresh(last)) return;
  std::string ppsTi, efc;
  const bool alonePpsTi = TakeValue(m_handOff.PpsTi, last, ppsTi);
  const bool aloneEfc = TakeValue(m_handOff.Efc, last, efc);
  if (alonePpsTi || aloneEfc) m_monitor.HandlePpsTiEfc(ppsTi, efc);
}

void TMainDispatch::ReportDataLine(const TSampleResult& sample) {
  if (sample.DataLineWritten) {
    m_handOff.Health.WriteSucceeded(link::TWriteTarget::DataFile);
    return;
  }
  const std::string reason = sample.Write.Message();
  m_handOff.Health.WriteFailed(link::TWriteTarget::DataFile, sample.DataFilePath, reason);
  m_handOff.AddTraceLine(true, "Data file not written: " + sample.DataFilePath + ": " + reason, false);
}

void TMainDispatch::KeepReceiverTime(int wallClockSecond, const TTimerHooks& hooks) {
  const bool secondChanged = m_monitor.SecondChanged(wallClockSecond);
  // A fresh time code sets the receiver time; without one it runs on by the wall clock's seconds.
  Step(m_handOff, [&] {
    std::string text;
    if (m_handOff.TimeCode.Take(text)) {
      const int multiples = m_monitor.RolloverMultiples();
      const bool known = m_monitor.HandleTimeCode(text, m_handOff.Clock().NowUtc(), m_handOff.TimeZoneMinutes.load());
      if (m_monitor.RolloverMultiples() != multiples && m_monitor.RolloverMultiples() > 0)
        m_handOff.AddTraceLine(true, RolloverTraceText(m_monitor.RolloverMultiples()), false);
      if (hooks.ReceiverTimeKnown) hooks.ReceiverTimeKnown(known);
    } else if (secondChanged) {
      m_monitor.AdvanceReceiverTime();
    }
  });
  // The clock shows the second that has just ended.
  Step(m_handOff, [&] {
    if (secondChanged && hooks.ShowTime) hooks.ShowTime(m_monitor.Values.ReceiverTime - 1.0 / base::kSecondsPerDay);
  });
}

}  // namespace kavrel::core
