#pragma once
// The phase record the stability measures and Theo1's evaluator read: the samples on a grid of slots,
// with the holes and segments of a record built from time-stamped readings (Record.h builds those).
//
// Threads: pure functions, reentrant.

#include <optional>
#include <span>
#include <vector>

#include "base/LineSeries.h"

namespace kavrel::stability {

// A record is cut where more than this many slots in a row are empty; Theo1 fills the holes of at
// most this many slots inside a segment.
inline constexpr int kLongHoleSlots = 10;

// A run of slots first ... last (inclusive).
struct TSlotRun {
  int first = 0, last = 0;
  int Length() const { return last - first + 1; }
};

struct PhaseRecord {
  std::vector<double> values;  // element k = k-th point of the series; values[k] is x_k
  int M = 0;                   // samples x_1 ... x_M take part; fixed when the record is built

  // A record with holes or cuts (Record.h builds it): per slot 0 ... M the segment its reading
  // belongs to, -1 for an empty slot (a hole; its value is 0 and is never read). Empty for a
  // contiguous record: every slot holds a reading and the whole record is one segment.
  std::vector<int> segment;
  std::vector<TSlotRun> segments;  // each segment from its first to its last reading
  std::vector<TSlotRun> pieces;    // the runs of consecutive readings within one segment

  const double* X() const { return values.data(); }  // X()[k] == x_k, 1 <= k <= M
  bool Contiguous() const { return segment.empty(); }
  // Whether slot k holds a reading (any slot of a contiguous record does).
  bool Holds(int k) const { return segment.empty() || segment[k] >= 0; }
};

// Fills segments and pieces from record.segment (which marks holes and segments per slot); a record
// without a hole and with one segment becomes contiguous (segment emptied), so that it takes the
// same arithmetic as a record read without time stamps.
void FinishGappedRecord(PhaseRecord& record);

// Theo1's record: every hole of at most kLongHoleSlots slots between two readings of one segment
// filled by linear interpolation between those two readings (longer holes and the cuts between
// segments stay). ShortHoleSlots counts the readings the fill interpolates (0 for a contiguous record).
long ShortHoleSlots(const PhaseRecord& record);
PhaseRecord FillShortHoles(const PhaseRecord& record);
// The record Theo1 evaluates: `record` itself where it has no short hole, else its filled copy, kept
// in `storage` (which must outlive the use of the result).
const PhaseRecord& Theo1Record(const PhaseRecord& record, std::optional<PhaseRecord>& storage);

// Copies the y values of every point (null points included: they keep their values) of the PPS TI
// series; M = N - 1 (0 for an empty series).
PhaseRecord BuildPhaseRecord(const base::TLineSeries& ppsTi);

// A record whose x_1 ... x_M are the given samples (element 0 is a placeholder 0): for files and tests.
PhaseRecord PhaseRecordFromSamples(std::span<const double> samples);

}  // namespace kavrel::stability
