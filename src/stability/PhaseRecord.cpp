/*
 * Derives the segment and piece runs of a gapped record from its per-slot segment marks. It also
 * fills short holes inside segments by linear interpolation for Theo1, and builds records from a
 * PPS TI series or a plain list of samples. ShortHoleSlots and FillShortHoles both walk the pieces
 * that FinishGappedRecord leaves, so pieces must be current before either is called. A fill ends
 * with FinishGappedRecord again, which may turn the filled copy contiguous.
 */
#include "stability/PhaseRecord.h"

namespace kavrel::stability {

void FinishGappedRecord(PhaseRecord& record) {
  record.segments.clear();
  record.pieces.clear();
  // A contiguous record has no runs. Slot 0 is never looked at: the loop starts at 1.
  if (record.segment.empty()) return;
  const int* g = record.segment.data();
  for (int k = 1; k <= record.M; ++k) {
    if (g[k] < 0) continue;
    if (record.segments.empty() || g[record.segments.back().last] != g[k])
      record.segments.push_back({k, k});
    else
      record.segments.back().last = k;
    // For example, segment marks [-1,0,0,-1,0,1] give segments {1,4},{5,5} and pieces
    // {1,2},{4,4},{5,5}. A piece ends at a hole or where the segment changes.
    if (record.pieces.empty() || record.pieces.back().last != k - 1 || g[k - 1] != g[k])
      record.pieces.push_back({k, k});
    else
      record.pieces.back().last = k;
  }
  // One run of readings over every slot: the contiguous record.
  if (record.pieces.size() == 1 && record.pieces[0].first == 1 && record.pieces[0].last == record.M) {
    record.segment.clear();
    record.segments.clear();
    record.pieces.clear();
  }
}

namespace {

// Calls f(a, b) for every hole of at most kLongHoleSlots slots between the readings at slots a and b
// of one segment.
template <typename F>
void ForEachShortHole(const PhaseRecord& record, F f) {
  const int* g = record.segment.data();
  for (std::size_t p = 1; p < record.pieces.size(); ++p) {
    const int a = record.pieces[p - 1].last, b = record.pieces[p].first;
    // Pieces of different segments meet at a cut and are never joined. For example, pieces ending
    // at 2 and starting at 4 give a one-slot hole.
    if (g[a] == g[b] && b - a - 1 <= kLongHoleSlots) f(a, b);
  }
}

}  // namespace

long ShortHoleSlots(const PhaseRecord& record) {
  long slots = 0;
  ForEachShortHole(record, [&](int a, int b) { slots += b - a - 1; });
  return slots;
}

PhaseRecord FillShortHoles(const PhaseRecord& record) {
  PhaseRecord filled = record;
  if (record.Contiguous()) return filled;
  double* x = filled.values.data();
  // Holes are found on the unfilled original, so writing into the copy does not disturb the walk.
  ForEachShortHole(record, [&](int a, int b) {
    for (int k = a + 1; k < b; ++k) {
      // For example, x[2] = 1 and x[4] = 3 give slot 3 the value 1 + 2 x 1/2 = 2.
      x[k] = x[a] + (x[b] - x[a]) * (double(k - a) / double(b - a));
      // Marking the filled slot with its neighbours' segment lets FinishGappedRecord merge the two
      // pieces into one.
      filled.segment[k] = filled.segment[a];
    }
  });
  FinishGappedRecord(filled);
  return filled;
}

const PhaseRecord& Theo1Record(const PhaseRecord& record, std::optional<PhaseRecord>& storage) {
  // No copy is made when nothing would be filled, and storage is left untouched then.
  if (record.Contiguous() || ShortHoleSlots(record) == 0) return record;
  storage = FillShortHoles(record);
  return *storage;
}

PhaseRecord BuildPhaseRecord(const base::TLineSeries& ppsTi) {
  PhaseRecord record;
  record.values.reserve(ppsTi.Count());
  for (const auto& point : ppsTi) record.values.push_back(point.y);
  // Element 0 is the oldest point and takes no part, hence N - 1 samples.
  record.M = record.values.empty() ? 0 : int(record.values.size()) - 1;
  return record;
}

PhaseRecord PhaseRecordFromSamples(std::span<const double> samples) {
  PhaseRecord record;
  record.values.reserve(samples.size() + 1);
  record.values.push_back(0.0);
  record.values.insert(record.values.end(), samples.begin(), samples.end());
  record.M = int(samples.size());
  return record;
}

}  // namespace kavrel::stability
