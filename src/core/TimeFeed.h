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
// - the cycle's state word is LOCK, or HOLD while the uncertainty of the same cycle now is within
//   the bound (default 10 us): the screen's "Present  1.0 us"
//   (z3805a_symmetricom_syst-stat_holdover-11m.txt, 58503a_manual_syst-stat_holdover.txt) or the
//   unit's ":SYNC:HOLD:TUNC:PRES?" answer; with neither, holdover feeds nothing. Never the
//   prediction ("Predict 5.6 us/initial 24 hrs", ":SYNC:HOLD:TUNC:PRED?"): it is the uncertainty
//   over the first 24 hours and does not grow with the time in holdover. No state word in the
//   cycle (unknown) gives none;
// - the unit answered its time zone (":PTIM:TZON?"); the code is zone time, the zone is taken out;
// - the screen names the time of day in UTC, or in GPS time with the unit's leap-second count
//   (":PTIM:LEAP:ACC?"), which is then taken out (UTC = GPS - leap seconds; the Z3801A capture
//   shows "GPS");
// - the GPS week-rollover correction is not ambiguous;
// - no leap second is announced for the end of the minute around it: a leap second falls at the
//   end of a UTC month, so no sample from 30 s before to 30 s after a month's end while one is
//   announced (a GPS-time unit's count changes there, and what the unit's code says in that
//   minute is not evidenced).
// The leap indication comes from the screen: "+1 leap second pending"
// (58503b_manual_syst-stat_leap-pending.txt); "-1 leap second pending" is read as a deleted second
// by analogy (not evidenced).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "core/TimeCode.h"
#include "link/TimeCodeArrival.h"
#include "record/StatusLog.h"

namespace kavrel::core {

struct TTimeServerSettings {
  std::string chronySock;  // chrony's SOCK refclock socket; empty: none
  int ntpShmUnit = -1;     // NTP shared-memory unit; -1: none
  double calibrationSec = 0;
  double holdoverBoundSec = 10e-6;  // present uncertainty up to which holdover still feeds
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
  HoldoverBeyondBound,  // HOLD with a present uncertainty beyond the bound
  NotUtc,               // the screen shows no time scale (neither UTC nor GPS)
  RolloverAmbiguous,
  HoldoverNoPresent,  // HOLD without a present uncertainty (neither screen nor answer)
  ZoneUnknown,        // the unit did not answer its time zone
  LeapCountUnknown,   // GPS time, and the unit did not answer its leap-second count
  LeapSecondNear,     // within 30 s of a month's end while a leap second is announced
};
const char* FeedOutcomeText(TFeedOutcome outcome);

struct TTimeServerSample {
  std::int64_t SystemNs = 0;  // CLOCK_REALTIME when the 'T' arrived, ns since 1970
  std::int64_t WindowNs = 0;  // the 'T' came within this much before SystemNs
  double OffsetSec = 0;       // the reference time less the system time at SystemNs
  TLeapIndication Leap = TLeapIndication::None;
  base::TDateTime Instant = 0;  // the edge the code names, rollover corrected, in UTC
  int ZoneMinutes = 0;          // the unit's time zone, taken out
  bool GpsTime = false;         // the unit keeps GPS time: LeapSeconds taken out
  int LeapSeconds = 0;
};

// What one handled sample knew.
struct TFeedCycle {
  std::optional<link::TTimeCodeArrival> Arrival;  // the time code of the sample's cycle
  record::TReceiverState State = record::TReceiverState::Undefined;
  // The cycle's ":SYNC:HOLD:TUNC:PRES?" answer (asked in holdover only), in seconds.
  std::optional<double> PresentSec;
  std::vector<std::string> Screen;
  // A leap second is announced: by this cycle's screen, or by one of the last minute (the
  // announcement may be gone from the screen once the second has been inserted).
  bool LeapAnnounced = false;
  // No corrected date falls before this day (core/TimeCode.h).
  base::TDateTime RolloverPivot = BuildDate();
};

struct TFeedDecision {
  TFeedOutcome Outcome = TFeedOutcome::NoTimeCode;
  TTimeServerSample Sample;  // meaningful for Sample only
  TTimeCodeCheck Check = TTimeCodeCheck::Ok;
  int RolloverMultiples = 0;
  std::optional<double> PresentSec;  // in holdover: the present uncertainty the bound was held to
};

TFeedDecision DecideTimeSample(const TFeedCycle& cycle, const TTimeServerSettings& settings);
// The outcome with what it rests on, one line: "sample, UTC = GPS - 18 s", "holdover beyond the
// bound (present 1.0 us, bound 0.5 us)", "time code not usable (time code check value wrong)".
std::string FeedDecisionText(const TFeedDecision& decision, const TTimeServerSettings& settings);
// For a sample, what FeedDecisionText adds to "sample" (", UTC = GPS - 18 s"); empty otherwise.
std::string FeedSampleDetails(const TFeedDecision& decision);

// The present holdover uncertainty a screen shows ("Present  1.0 us"), in seconds; unset when the
// screen has no such figure (not in holdover, or "--").
std::optional<double> PresentUncertaintyFromScreen(const std::vector<std::string>& lines);
// The ":SYNC:HOLD:TUNC:PRES?" answer in seconds. Its form is not evidenced (no capture has one in
// holdover): read as the prediction's answer is, "+1.0E-006,1", the first number.
std::optional<double> PresentUncertaintyFromAnswer(const std::string& answer);
// Whether utc lies within halfWindowSec of the end of a UTC month (where leap seconds fall).
bool NearMonthEnd(base::TDateTime utc, double halfWindowSec = 30);

// The leap indication the screen announces.
TLeapIndication LeapFromScreen(const std::vector<std::string>& lines);
// The time scale of the screen's time line ("UTC" or "GPS" before hh:mm:ss); empty when none.
std::string ScreenTimeScale(const std::vector<std::string>& lines);
// Whether a family's time answers are aligned as documented for the SmartClock units.
bool TimeAlignmentEvidenced(link::TDeviceFamily family);

}  // namespace kavrel::core
