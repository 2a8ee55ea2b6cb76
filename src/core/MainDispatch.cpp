#include "core/MainDispatch.h"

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
                 const std::string& error) {
  if (error.empty()) {
    handOff.Health.WriteSucceeded(target);
    return;
  }
  handOff.Health.WriteFailed(target, path, error);
  handOff.AddTraceLine(true, "Not written: " + path + ": " + error, false);
}

TTraceFn TMainDispatch::Trace() {
  return [this](const std::string& text, bool obeyHold) { m_handOff.AddTraceLine(false, text, obeyHold); };
}

TTickResult TMainDispatch::Timer1Timer(int wallClockSecond, const TTimerHooks& hooks) {
  TTickResult result;
  const unsigned long panels = m_monitor.PanelRevision();
  std::string text;
  // A tick hands on the answers of the cycle whose screen waits and of the cycles before it; when
  // no screen waits, of the cycles begun so far. A cycle that began before the owner took the
  // previous screen keeps its answers for its own sample.
  const long waiting = m_handOff.WaitingStatusCycle();
  const long last = waiting >= 0 ? waiting : m_handOff.Cycle.load();

  // 1. PPS TI and EFC are handled together, only when both are fresh; one alone waits.
  Step(m_handOff, [&] {
    if (!m_handOff.PpsTi.Fresh(last) || !m_handOff.Efc.Fresh(last)) return;
    std::string ppsTi, efc;
    if (!m_handOff.PpsTi.Take(ppsTi, last)) ppsTi = m_handOff.PpsTi.Text();
    if (!m_handOff.Efc.Take(efc, last)) efc = m_handOff.Efc.Text();
    m_monitor.HandlePpsTiEfc(ppsTi, efc);
  });
  // 2. to 8.
  Step(m_handOff, [&] {
    if (m_handOff.Error.Take(text, last) && hooks.HandleError) hooks.HandleError(text);
  });
  Step(m_handOff, [&] {
    if (m_handOff.Hup.Take(text, last)) m_monitor.HandleHup(text);
  });
  Step(m_handOff, [&] {
    if (m_handOff.Life.Take(text, last)) m_monitor.HandleLife(text);
  });
  Step(m_handOff, [&] {
    if (m_handOff.Identity.Take(text, last)) m_monitor.HandleIdentity(text);
  });
  Step(m_handOff, [&] {
    if (m_handOff.ReceiverState.Take(text, last) && hooks.HandleReceiverState) hooks.HandleReceiverState(text);
  });
  Step(m_handOff, [&] {
    if (m_handOff.Tracked.Take(text, last)) m_monitor.HandleTracked(text);
  });
  Step(m_handOff, [&] {
    if (m_handOff.Visible.Take(text, last)) m_monitor.HandleVisible(text);
  });
  // 9. The status screen ends the cycle: one sample with the values the steps above just left.
  Step(m_handOff, [&] {
    // The screen may have come during this tick; one of a newer cycle waits for the next tick.
    const long screen = m_handOff.WaitingStatusCycle();
    if (screen < 0 || screen > last) return;
    // PPS TI and EFC wait for each other; at the end of the cycle one that came alone is handled
    // alone (the other is no value of this cycle), rather than waiting into the next cycle and
    // being recorded there.
    if (m_handOff.PpsTi.Fresh(last) != m_handOff.Efc.Fresh(last)) {
      std::string ppsTi, efc;
      m_handOff.PpsTi.Take(ppsTi, last);
      m_handOff.Efc.Take(efc, last);
      m_monitor.HandlePpsTiEfc(ppsTi, efc);
    }
    std::vector<std::string> lines;
    base::TDateTime slotTime = 0;
    if (!m_handOff.TakeStatus(lines, slotTime, last)) return;
    result.SampleHandled = true;
    m_monitor.Values.NoHupPrediction = m_handOff.NoHoldoverPrediction.load();
    result.Sample = m_pipeline.HandleStatus(lines, slotTime, m_monitor.Values, hooks.Status, Trace());
    result.Values = m_monitor.Values;
    m_monitor.Values.EndSample();
    if (result.Sample.Complete) {
      if (result.Sample.DataLineWritten) {
        m_handOff.Health.WriteSucceeded(link::TWriteTarget::DataFile);
      } else {
        const std::string reason = AppendFailureReason(m_pipeline.LastWriteResult, m_pipeline.LastWriteErrno);
        m_handOff.Health.WriteFailed(link::TWriteTarget::DataFile, m_pipeline.LastWritePath, reason);
        m_handOff.AddTraceLine(true, "Data file not written: " + m_pipeline.LastWritePath + ": " + reason, false);
      }
    }
  });

  // 10. and 11.
  const bool secondChanged = m_monitor.SecondChanged(wallClockSecond);
  Step(m_handOff, [&] {
    if (m_handOff.TimeCode.Take(text)) {
      const int multiples = m_monitor.RolloverMultiples();
      const bool enabled = m_monitor.HandleTimeCode(text, m_handOff.Clock().NowUtc());
      if (m_monitor.RolloverMultiples() != multiples && m_monitor.RolloverMultiples() > 0)
        m_handOff.AddTraceLine(true, RolloverTraceText(m_monitor.RolloverMultiples()), false);
      if (hooks.SetClockMenuEnabled) hooks.SetClockMenuEnabled(enabled);
    } else if (secondChanged) {
      m_monitor.AdvanceReceiverTime();
    }
  });
  // The clock shows the second that has just ended.
  Step(m_handOff, [&] {
    if (secondChanged && hooks.ShowTime) hooks.ShowTime(m_monitor.Values.ReceiverTime - 1.0 / base::kSecondsPerDay);
  });

  result.PanelsChanged = m_monitor.PanelRevision() != panels;
  return result;
}

}  // namespace kavrel::core
