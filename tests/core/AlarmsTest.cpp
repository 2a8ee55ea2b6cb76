// The alarm watch without any window: the three triggers, what does not trigger, and re-arming.
#include "core/Alarms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/StatusLog.h"

namespace kavrel::core {
namespace {

constexpr double kSlot = 10.0 / 86400.0;  // one cycle in days
constexpr double kStart = 46000.0;

double Slot(int n) {
  return kStart + n * kSlot;
}

// Feeds state words in order; returns the kinds raised, one entry per word ("-" for none).
std::vector<std::string> Words(TAlarmWatch& watch, const std::vector<std::string>& words) {
  std::vector<std::string> raised;
  for (const auto& w : words) {
    const auto alarm = watch.StateWord(w);
    raised.push_back(!alarm                                      ? "-"
                     : alarm->kind == TAlarmKind::LeftLock       ? "left"
                     : alarm->kind == TAlarmKind::ReturnedToLock ? "back"
                                                                 : "?");
  }
  return raised;
}

TEST(Alarms, StateWordsLeavingAndReturningToLock) {
  struct TCase {
    std::vector<std::string> words;
    std::vector<std::string> raised;
    const char* what;
  } cases[] = {
      {{"LOCK", "LOCK", "HOLD", "HOLD", "LOCK"}, {"-", "-", "left", "-", "back"}, "holdover and back"},
      {{"POW", "WAIT", "LOCK"}, {"-", "-", "back"}, "a unit that locks after power-up is announced"},
      {{"HOLD", "HOLD"}, {"-", "-"}, "the first word raises nothing"},
      {{"LOCK", "REC", "HOLD", "LOCK"}, {"-", "left", "-", "back"}, "one alarm per leaving, not per word"},
      {{"LOCK", "lock", "LOCK"}, {"-", "left", "back"}, "only the exact word LOCK is lock"},
      {{"LOCK", "", "LOCK"}, {"-", "left", "back"}, "an empty word is no lock either"},
      // The prompt blank of the previous reply, come late, at the head of the answer.
      {{"LOCK", " LOCK", "LOCK ", " HOLD"}, {"-", "-", "-", "left"}, "a late prompt blank changes no word"},
  };
  for (const TCase& c : cases) {
    TAlarmWatch watch;
    EXPECT_EQ(Words(watch, c.words), c.raised) << c.what;
  }
}

// The texts go into the status log, which restores the receiver state from any line naming a state
// word: an alarm line must never be taken for one.
TEST(Alarms, MessagesNameNoStateWord) {
  TAlarmWatch watch;
  std::vector<TAlarm> alarms;
  watch.StateWord("LOCK");
  alarms.push_back(*watch.StateWord("HOLD"));
  alarms.push_back(*watch.StateWord("LOCK"));
  watch.Tick(Slot(0), true);
  for (int n = 1; n <= 3; ++n)
    if (auto a = watch.Tick(Slot(n), true)) alarms.push_back(*a);
  ASSERT_EQ(alarms.size(), 3u);
  for (const TAlarm& a : alarms) {
    EXPECT_EQ(record::FindReceiverStateInLine(a.message), record::TReceiverState::Undefined) << a.message;
    EXPECT_FALSE(a.title.empty());
  }
  EXPECT_EQ(alarms[0].message, "Alarm: the reference has left lock");
  EXPECT_EQ(alarms[1].message, "Alarm: the reference is back in lock");
  EXPECT_EQ(alarms[2].message, "Alarm: no complete sample for 3 cycles");
}

// Drives cycles: for each, its slot begins with the polling thread busy, then (maybe) its sample is
// handled. Returns the cycle numbers at whose start the no-sample alarm came.
std::vector<int> RunCycles(TAlarmWatch& watch, const std::string& pattern, int firstSlot = 0) {
  std::vector<int> at;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const int n = firstSlot + int(i);
    if (auto a = watch.Tick(Slot(n) + 0.003 / 86400, true)) {  // a cycle starts a few ms into its slot
      EXPECT_EQ(a->kind, TAlarmKind::NoCompleteSample);
      at.push_back(n);
    }
    // 'c' complete sample, 'i' incomplete sample (a value missing), '.' no sample at all
    if (pattern[i] != '.') watch.SampleHandled(Slot(n), pattern[i] == 'c');
  }
  return at;
}

TEST(Alarms, ThreeCyclesWithoutACompleteSample) {
  struct TCase {
    std::string pattern;
    std::vector<int> alarmAt;
    const char* what;
  } cases[] = {
      {"cccccc", {}, "every sample complete"},
      {"ccc...c", {6}, "three silent cycles: raised when the third has ended"},
      {"cciii.c", {5}, "incomplete samples count like missing ones"},
      {"cc..c..c", {}, "two missed, then one complete: counting starts again"},
      {"c........", {4}, "raised once for a long silence"},
      {"c...c...c", {4, 8}, "re-armed by a complete sample"},
      {"...", {3}, "from the start of the run (the alarm comes as the fourth cycle begins)"},
  };
  for (const TCase& c : cases) {
    TAlarmWatch watch;
    std::string pattern = c.pattern;
    pattern += '.';  // one more cycle start, so that the last cycle has ended
    std::vector<int> at = RunCycles(watch, pattern);
    EXPECT_EQ(at, c.alarmAt) << c.what << " (" << c.pattern << ")";
  }
}

// Between cycles the polling thread's reading moves on every few milliseconds; a cycle longer than ten
// seconds leaves a slot in which none started. Only slots with a cycle count.
TEST(Alarms, OnlySlotsWithACycleCount) {
  TAlarmWatch watch;
  EXPECT_FALSE(watch.Tick(0, false));  // the polling thread has not begun
  // Idle readings through several slots: no cycle, nothing missed.
  for (int ms = 0; ms < 60000; ms += 100) EXPECT_FALSE(watch.Tick(Slot(0) + ms / 86400000.0, false));
  EXPECT_EQ(watch.MissedCycles(), 0);

  // Cycles of 12 s, every other slot, each without a complete sample: the reading stays at the
  // cycle's start while it runs, then moves on into a slot where no cycle starts.
  int alarms = 0, cycles = 0;
  for (int n = 6; n < 20; n += 2) {
    for (int tick = 0; tick < 120; ++tick)
      if (watch.Tick(Slot(n) + 0.002 / 86400, tick < 110)) ++alarms;  // busy, then finishing
    watch.SampleHandled(Slot(n) + 0.002 / 86400, false);
    ++cycles;
    for (int tick = 0; tick < 80; ++tick)
      if (watch.Tick(Slot(n + 1) + (2 + tick * 0.1) / 86400, false)) ++alarms;  // idle
    if (cycles < 3) {
      EXPECT_EQ(alarms, 0) << "after " << cycles << " cycles";
    }
  }
  EXPECT_EQ(alarms, 1);  // once, when the third cycle had ended
  // A complete sample re-arms; the clock stepping back starts counting again without an alarm.
  watch.SampleHandled(Slot(20), true);
  EXPECT_FALSE(watch.Tick(Slot(20), true));
  EXPECT_FALSE(watch.Tick(Slot(21), true));
  EXPECT_EQ(watch.MissedCycles(), 0);
  EXPECT_FALSE(watch.Tick(Slot(15), true));
}

}  // namespace
}  // namespace kavrel::core
