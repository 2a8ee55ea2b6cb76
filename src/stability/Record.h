#pragma once
// The record the measures rest on, built from time-stamped readings.
//
// Readings go on slots of tau0 by their stamps: slot = round((t - t_first) / tau0), the first of two
// readings in one slot is kept, an empty slot is a hole. The record is cut into segments where more
// than kLongHoleSlots slots in a row are empty and at every spell out of lock: readings stamped while
// the receiver's state (from its status log or the session's state history) is known and not LOCK
// are left out, and the first reading after a return to LOCK starts a new segment, also when the
// spell held no reading. Before the first state mark the state is not known and readings count.
// Optionally the first S seconds after each return to lock are left out as well (the loop settles).
//
// A long hole between segments takes part in no term, so it is kept as kLongHoleSlots + 1 empty
// slots whatever its length; the summary counts it in full.
//
// Threads: pure functions, reentrant.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/LineSeries.h"
#include "stability/Estimators.h"

namespace kavrel::stability {

// The receiver's state from tS on (seconds on the readings' time scale).
struct TStateMark {
  double tS = 0;
  bool locked = false;
};

// The state marks of a status log ("KavrelStatus.Txt"): its "Starting with status X" and "The
// Smartclock Status has changed to X" lines, locked when X is "LOCK". Comments, alarm lines and
// anything else are passed over; stamps are "yyyy-mm-dd hh:nn:ss" (any one character between the
// time's fields), turned into seconds as date-time days x 86400.
std::vector<TStateMark> StateMarksFromStatusLog(const std::vector<std::string>& lines);
// One line; false when it is no state line.
bool ParseStateLine(std::string_view line, TStateMark& out);

struct TRecordOptions {
  double tau0S = kTau0S;
  bool cuts = true;           // false: no segments, no reading left out (the state marks are ignored)
  double skipAfterLockS = 0;  // leave out the readings within this many seconds of a return to lock
};

struct TRecordSummary {
  long readings = 0;      // readings on the grid (the figures rest on them)
  long holes = 0;         // empty slots from the first to the last reading
  long segments = 0;      // segments holding readings
  long outOfLock = 0;     // readings left out: stamped while the state was not LOCK
  long settling = 0;      // readings left out by skipAfterLockS
  long sameSlot = 0;      // readings dropped: a second reading in a slot, or stamped before the first
  long interpolated = 0;  // readings Theo1 interpolates in holes of at most kLongHoleSlots slots
};

// "N readings, H holes, S segments, L left out (out of lock)", the other counts where not 0, and
// "; Theo1 interpolated I readings in holes of at most 10 slots" where it does.
std::string DescribeSummary(const TRecordSummary& summary);

// The record of readings (timesS[k], values[k]) on the grid. False with `error` set when the grid
// would be too large (stamps spread over more than 2^30 slots without cuts).
bool BuildGridRecord(std::span<const double> timesS, std::span<const double> values, std::span<const TStateMark> states,
                     const TRecordOptions& options, PhaseRecord& record, TRecordSummary* summary,
                     std::string* error = nullptr);

// The window's record: the PPS TI series (x in date-time days) without its oldest point, which takes
// part in no measure (element 0 of the record), on the grid.
PhaseRecord BuildPhaseRecord(const base::TLineSeries& ppsTi, std::span<const TStateMark> states,
                             const TRecordOptions& options, TRecordSummary* summary);

}  // namespace kavrel::stability
