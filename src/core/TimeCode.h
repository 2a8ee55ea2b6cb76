#pragma once
// The receiver's time code and its date: the F2 code read and checked, and the GPS week-rollover
// correction. Pure functions, safe on any thread.
//
// F2 layout ("T#yyyymmddhhmmssMFLRVcc", timecode_on-time_hp-smartclock_ntp-driver-doc.txt): the
// on-time character 'T', the format digit '2', fourteen digits of the instant the code names (the
// 1 PPS edge 980 ms after the 'T'), five status characters M F L R V, and two hexadecimal digits of
// a check value.
//
// The check value, derived from the nine codes captured from a Symmetricom Z3805A
// (z3805a_symmetricom_session_time-code-f2.txt, eight codes one second apart, and
// z3805a_symmetricom_session_catalogue.txt, one more): the sum of the byte values of every
// character before it, 'T' included, modulo 256, in two upper-case hexadecimal digits
// ("T22007012901474930000" sums to 0x447, the code ends "47"). Whether the unit ever sends lower-case
// digits is not evidenced; they are read as the same number.

#include <string>
#include <string_view>

#include "base/DateTime.h"

namespace kavrel::core {

inline constexpr std::size_t kTimeCodeF2Length = 23;
// The 'T' leaves the receiver this long before the edge the code names.
inline constexpr double kOnTimeLeadSec = 0.980;

enum class TTimeCodeCheck {
  Ok,
  NotF2,           // not 23 characters opening "T2": another format, or the composed time-and-date code
  BadLayout,       // a digit where a digit belongs, or a check that is no hexadecimal number
  BadCheck,        // the check value does not match the characters before it
  InvalidInstant,  // the fourteen digits name no calendar date and time
};

struct TTimeCodeF2 {
  base::TDateTimeParts Parts;  // the instant the code names, as the unit sent it (no rollover correction)
  base::TDateTime Instant = 0;
  std::string Status;  // the five characters M F L R V
};

// The two hexadecimal digits the check rule gives for the characters before the check.
std::string TimeCodeCheckValue(std::string_view body);
// Reads and checks an F2 code; out is filled only for Ok.
TTimeCodeCheck ParseTimeCodeF2(std::string_view text, TTimeCodeF2& out);
const char* TimeCodeCheckText(TTimeCodeCheck check);

// GPS week rollover: a receiver counting weeks in ten bits names dates a multiple of 1024 weeks
// behind (timecode_on-time_hp-smartclock_ntp-driver-doc.txt; the Z3801A answered +2007,+3,+30 when
// probed on 2026-11-13).
inline constexpr int kRolloverWeeks = 1024;
inline constexpr double kRolloverDays = kRolloverWeeks * 7.0;
// Half a rollover: a computer clock further than this from the corrected date names another
// multiple of 1024 weeks.
inline constexpr double kRolloverWindowDays = kRolloverDays / 2;
// Near the half-rollover edge the computer clock could confirm either multiple: a clock that is a
// day off would side with the other one. Dates within this margin of it are ambiguous.
inline constexpr double kRolloverAmbiguityDays = 1.0;

// The day this program was built (00:00 UTC). No receiver date is corrected to a day before it:
// the program cannot run before it was built, so a date before it is one that rolled over.
base::TDateTime BuildDate();

struct TRolloverCorrection {
  int Multiples = 0;  // N: the date was moved forward by N x 1024 weeks
  base::TDateTime Corrected = 0;
  // The correction is not confirmed: the computer's clock is at or after the pivot (so it can be
  // believed) and names another multiple of 1024 weeks (it is half a rollover or more from the
  // corrected date, or within a day of that edge), or the receiver's date lies 1024 weeks or more
  // after the pivot, where ten bits of weeks cannot tell. Such a date is shown but fed to no time
  // server.
  bool Ambiguous = false;
};

// Moves receiverTime forward by the multiple of 1024 weeks (0 or more) that puts it at or after
// pivot (the build date) and within 1024 weeks of it. The computer's clock only confirms: one that
// stands before the pivot is wrong itself (a computer without a clock battery starts in 1970) and
// is not asked.
TRolloverCorrection CorrectWeekRollover(base::TDateTime receiverTime, base::TDateTime computerTime,
                                        base::TDateTime pivot = BuildDate());
// The trace line that says a correction is applied: "... correction of N x 1024 weeks ...".
std::string RolloverTraceText(int multiples);

}  // namespace kavrel::core
