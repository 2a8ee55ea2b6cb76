#pragma once
// Alarms: the moments a user wants to hear about while not looking at the charts. The reference
// leaves lock, it returns to lock, or no complete sample (PPS TI, EFC, holdover uncertainty and
// tracked count all valid) has come for three cycles in a row. Window-free: the session (TSession)
// owns the watch, feeds it and turns each alarm into a status-log line and a run of the user's alarm
// program; the desktop program adds a notification, unless switched off.
//
// Lock is the state word "LOCK" (TReceiverState::LOCK). Leaving it is any other word after it;
// returning is "LOCK" after any other word seen in this run (so a unit that starts in holdover or
// power-up and then locks is announced too). The first word of a run raises nothing.
//
// Cycles are counted by the ten-second slots of the polling thread: its SampleTime (the reading that
// started the running cycle, or the latest reading between cycles) tells the slot, CycleBusy whether
// a cycle is running. A slot in which a cycle was seen running, or whose sample arrived, is one cycle
// when the next slot begins; a slot the polling thread spent finishing a longer cycle is none. Each
// cycle without a complete sample counts; the third in a row raises the alarm once, and a complete
// sample re-arms it.
//
// UI thread only.

#include <optional>
#include <string>

#include "base/DateTime.h"

namespace kavrel::core {

inline constexpr int kMissedCyclesForAlarm = 3;
inline constexpr double kCycleSeconds = 10.0;

enum class TAlarmKind { LeftLock, ReturnedToLock, NoCompleteSample };

struct TAlarm {
  TAlarmKind kind;
  std::string title;    // short, for the notification's title
  std::string message;  // the line in the status log and the notification's text
};

class TAlarmWatch {
 public:
  // The state word of a cycle, as HandleReceiverState gets it.
  std::optional<TAlarm> StateWord(const std::string& word);
  // A sample was handled (sampleTime: its cycle's stamp); complete when all four values were valid.
  void SampleHandled(base::TDateTime sampleTime, bool complete);
  // Every tick: the polling thread's SampleTime (0 before its first reading) and CycleBusy.
  std::optional<TAlarm> Tick(base::TDateTime sampleTime, bool cycleBusy);

  int MissedCycles() const { return m_missed; }

 private:
  long long m_slot = -1;          // the slot seen last, -1 before the first
  bool m_slotHadCycle = false;    // a cycle ran in it
  long long m_handledSlot = -1;   // the slot of the last sample handled
  long long m_completeSlot = -1;  // the slot of the last complete sample
  bool m_haveState = false;
  bool m_locked = false;
  int m_missed = 0;
  bool m_missedRaised = false;
};

// The ten-second slot a time falls in (slot n starts at n * 10 s after 1899-12-30 00:00 UTC).
long long CycleSlotOf(base::TDateTime time);

}  // namespace kavrel::core
