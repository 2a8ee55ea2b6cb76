#pragma once
// The receiver's time for a time server (chrony's SOCK refclock, the NTP shared-memory segment):
// per handled sample, whether the cycle's time code may be given out, and the sample it gives.
// Window-free and without I/O; the owner's thread only.
//
// A cycle gives a sample only when all of these hold:
// - its ":PTIM:TCOD?" answer is an F2 code that passed its check and names a valid instant
//   (core/TimeCode.h), asked in this cycle, with the system time of its on-time character;
// - the unit is of a family whose answers are aligned as the SmartClock documentation says (the
//   'T' 980 ms before the edge the code names: timecode_on-time_hp-smartclock_ntp-driver-doc.txt).
//   The UCCM-P's and the Jackson Labs and Mtron units' alignment is not evidenced: they feed none;
// - the cycle's state word is LOCK, or HOLD while the holdover uncertainty of the same cycle is
//   within the bound (default 10 us); no state word in the cycle (unknown) gives none;
// - the screen names the time of day in UTC: a unit in GPS time (the Z3801A capture shows "GPS")
//   is seconds off UTC;
// - the GPS week-rollover correction is not ambiguous.
// The leap indication comes from the screen: "+1 leap second pending"
// (58503b_manual_syst-stat_leap-pending.txt); "-1 leap second pending" is read as a deleted second
// by analogy (not evidenced).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "core/StatusLog.h"
#include "core/TimeCode.h"
#include "link/TimeCodeArrival.h"

namespace kavrel::core {

struct TTimeServerSettings {
  std::string chronySock;  // chrony's SOCK refclock socket; empty: none
  int ntpShmUnit = -1;     // NTP shared-memory unit; -1: none
  double calibrationSec = 0;
  double holdoverBoundSec = 10e-6;  // predicted uncertainty up to which holdover still feeds
  bool operator==(const TTimeServerSettings&) const = default;
};

enum class TLeapIndication : int { None = 0, Insert = 1, Delete = 2 };

enum class TFeedOutcome {
  Sample,
  NoTimeCode,           // no time code of this cycle (or no stamp of its 'T')
  BadTimeCode,          // not F2, failed check, invalid instant
  NotEvidenced,         // a family whose time alignment is not evidenced
  StateUnknown,         // no state word in this cycle
  NotLocked,            // any state but LOCK and bounded HOLD
  HoldoverBeyondBound,  // HOLD with no uncertainty figure or one beyond the bound
  NotUtc,               // the screen shows GPS time, or no time scale at all
  RolloverAmbiguous,
};
const char* FeedOutcomeText(TFeedOutcome outcome);

struct TTimeServerSample {
  std::int64_t SystemNs = 0;  // CLOCK_REALTIME when the 'T' arrived, ns since 1970
  std::int64_t WindowNs = 0;  // the 'T' came within this much before SystemNs
  double OffsetSec = 0;       // the reference time less the system time at SystemNs
  TLeapIndication Leap = TLeapIndication::None;
  base::TDateTime Instant = 0;  // the edge the code names, rollover corrected (UTC)
};

// What one handled sample knew.
struct TFeedCycle {
  std::optional<link::TTimeCodeArrival> Arrival;  // the time code of the sample's cycle
  TReceiverState State = TReceiverState::Undefined;
  std::optional<double> HupSec;
  std::vector<std::string> Screen;
};

struct TFeedDecision {
  TFeedOutcome Outcome = TFeedOutcome::NoTimeCode;
  TTimeServerSample Sample;  // meaningful for Sample only
  TTimeCodeCheck Check = TTimeCodeCheck::Ok;
  int RolloverMultiples = 0;
};

TFeedDecision DecideTimeSample(const TFeedCycle& cycle, const TTimeServerSettings& settings);

// The leap indication the screen announces.
TLeapIndication LeapFromScreen(const std::vector<std::string>& lines);
// The time scale of the screen's time line ("UTC" or "GPS" before hh:mm:ss); empty when none.
std::string ScreenTimeScale(const std::vector<std::string>& lines);
// Whether a family's time answers are aligned as documented for the SmartClock units.
bool TimeAlignmentEvidenced(link::TDeviceFamily family);

}  // namespace kavrel::core
