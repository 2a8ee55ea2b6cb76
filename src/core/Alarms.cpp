#include "core/Alarms.h"

#include <algorithm>
#include <cmath>

#include "base/Blanks.h"
#include "record/StatusLog.h"

namespace kavrel::core {

// The messages go into the status log, whose reload looks for the upper-case state words in every
// line: they are written in lower case so that an alarm line never stands for a state.
std::optional<TAlarm> TAlarmWatch::StateWord(const std::string& word) {
  // The blank of a prompt that came late may stand at the head of the answer (" LOCK"): for the
  // alarm it is no part of the word, or a locked unit would raise "left lock".
  const bool locked = record::ClassifyReceiverState(base::TrimBlanks(word)) == record::TReceiverState::LOCK;
  const bool first = !m_haveState;
  const bool was = m_locked;
  m_haveState = true;
  m_locked = locked;
  if (first || locked == was) return std::nullopt;
  if (!locked) return TAlarm{TAlarmKind::LeftLock, "Reference left lock", "Alarm: the reference has left lock"};
  return TAlarm{TAlarmKind::ReturnedToLock, "Reference locked", "Alarm: the reference is back in lock"};
}

long long CycleSlotOf(base::TDateTime time) {
  // A cycle starts within milliseconds after its slot boundary; the small offset keeps a reading a
  // hair below the boundary (rounding of the day fraction) in the slot it belongs to.
  return static_cast<long long>(std::floor(time * base::kSecondsPerDay / kCycleSeconds + 1e-6));
}

void TAlarmWatch::SampleHandled(base::TDateTime sampleTime, bool complete) {
  const long long slot = CycleSlotOf(sampleTime);
  m_handledSlot = slot;
  if (!complete) return;
  m_completeSlot = slot;
  m_missed = 0;
  m_missedRaised = false;
}

std::optional<TAlarm> TAlarmWatch::Tick(base::TDateTime sampleTime, bool cycleBusy) {
  if (!(sampleTime > 0)) return std::nullopt;  // the polling thread has not begun
  const long long slot = CycleSlotOf(sampleTime);
  if (slot == m_slot) {
    m_slotHadCycle = m_slotHadCycle || cycleBusy;
    return std::nullopt;
  }
  const long long ended = m_slot;
  const bool endedHadCycle = m_slotHadCycle || ended == m_handledSlot;
  m_slot = slot;
  m_slotHadCycle = cycleBusy;
  if (ended < 0 || !endedHadCycle || ended == m_completeSlot) return std::nullopt;
  m_missed = std::min(m_missed + 1, 1000000);  // days of silence stay countable
  if (m_missed < kMissedCyclesForAlarm || m_missedRaised) return std::nullopt;
  m_missedRaised = true;
  return TAlarm{TAlarmKind::NoCompleteSample, "No complete sample",
                "Alarm: no complete sample for " + std::to_string(m_missed) + " cycles"};
}

}  // namespace kavrel::core
