/*
 * Turns a status log into lock marks and turns time-stamped readings into a slot-grid PhaseRecord
 * cut into segments. BuildGridRecord first sorts the marks and numbers each lock spell. In one
 * pass over the readings it drops those out of lock or still settling and assigns the rest to
 * slots. It then lays the readings out with holes and compressed cuts, and hands the per-slot
 * segment marks to FinishGappedRecord and ShortHoleSlots. BuildPhaseRecord adapts a PPS TI series
 * to it, and DescribeSummary renders the counts as one sentence.
 */
#include "stability/Record.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "base/DateTime.h"

namespace kavrel::stability {

namespace {

bool Digits(std::string_view text, std::size_t at, int count, int& out) {
  // The bounds check comes first, so a short line fails here instead of reading past its end. On
  // failure out may hold partial digits.
  if (at + count > text.size()) return false;
  out = 0;
  for (int k = 0; k < count; ++k) {
    const char c = text[at + k];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Cap on record positions, so that M and the slot indices fit in an int.
constexpr long kMaxSlots = 1L << 30;

}  // namespace

bool ParseStateLine(std::string_view line, TStateMark& out) {
  // "yyyy-mm-dd hh:nn:ss: message"
  base::TDateTimeParts parts;
  // Digits checks its own bounds, and the size check after the year guards every fixed offset up
  // to 21. The characters at offsets 13 and 16 are not checked.
  if (!Digits(line, 0, 4, parts.year) || line.size() < 21 || line[4] != '-' || !Digits(line, 5, 2, parts.month) ||
      line[7] != '-' || !Digits(line, 8, 2, parts.day) || line[10] != ' ' || !Digits(line, 11, 2, parts.hour) ||
      !Digits(line, 14, 2, parts.minute) || !Digits(line, 17, 2, parts.second) || line.substr(19, 2) != ": ")
    return false;
  base::TDateTime stamp = 0;
  // A date that cannot be encoded rejects the line.
  if (!base::TryEncodeDateTime(parts, stamp)) return false;
  std::string_view message = line.substr(21);
  static constexpr std::string_view kStarting = "Starting with status ";
  static constexpr std::string_view kChanged = "The Smartclock Status has changed to ";
  if (message.substr(0, kStarting.size()) == kStarting)
    message.remove_prefix(kStarting.size());
  else if (message.substr(0, kChanged.size()) == kChanged)
    message.remove_prefix(kChanged.size());
  else
    return false;
  // Date-time days to seconds, the same scale BuildPhaseRecord gives the readings' stamps.
  out.tS = stamp * base::kSecondsPerDay;
  // Only exactly LOCK, after trimming, counts as locked; any other status is out of lock.
  out.locked = Trimmed(message) == "LOCK";
  return true;
}

std::vector<TStateMark> StateMarksFromStatusLog(const std::vector<std::string>& lines) {
  std::vector<TStateMark> marks;
  TStateMark mark;
  // ParseStateLine writes mark only on success, so a rejected line leaves nothing behind.
  for (const auto& line : lines)
    if (ParseStateLine(line, mark)) marks.push_back(mark);
  return marks;
}

std::string DescribeSummary(const TRecordSummary& s) {
  // A summary with 1 reading and every other count 0 reads "1 reading, 0 holes, 0 segments, 0 left
  // out (out of lock)".
  auto count = [](long n, const char* one, const char* many) { return std::to_string(n) + (n == 1 ? one : many); };
  std::string text = count(s.readings, " reading, ", " readings, ") + count(s.holes, " hole, ", " holes, ") +
                     count(s.segments, " segment, ", " segments, ") + std::to_string(s.outOfLock) +
                     " left out (out of lock)";
  if (s.settling > 0) text += ", " + std::to_string(s.settling) + " left out (settling after lock)";
  if (s.sameSlot > 0) text += ", " + std::to_string(s.sameSlot) + " dropped (slot taken, or stamped before the first)";
  if (s.interpolated > 0)
    text += "; Theo1 interpolated " + count(s.interpolated, " reading", " readings") + " in holes of at most " +
            std::to_string(kLongHoleSlots) + " slots";
  return text;
}

bool BuildGridRecord(std::span<const double> timesS, std::span<const double> values, std::span<const TStateMark> states,
                     const TRecordOptions& options, PhaseRecord& record, TRecordSummary* summary, std::string* error) {
  TRecordSummary counts;
  record = PhaseRecord{};
  // Element 0 is the placeholder outside every measure, so readings start at position 1.
  record.values.push_back(0.0);

  // The state marks in time order, and for each the start of its spell of lock: the stamp of the
  // return to LOCK that began it (-inf for a lock that was never seen to begin).
  std::vector<TStateMark> marks;
  // Without cuts the marks stay empty, so every reading counts and falls in epoch 0.
  if (options.cuts) marks.assign(states.begin(), states.end());
  // The sort is stable, so marks with equal stamps keep their log order and the later one decides
  // the state.
  std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.tS < b.tS; });
  std::vector<double> lockSince(marks.size(), -HUGE_VAL);
  std::vector<long> epochOf(marks.size(), 0);
  long epoch = 0;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const bool returned = marks[k].locked && k > 0 && !marks[k - 1].locked;
    if (returned) ++epoch;
    epochOf[k] = epoch;
    // For example, marks L@0, U@10, L@20, U@30, L@40 give epochs 0,0,1,1,2 and lockSince
    // -inf,-inf,20,-inf,40. The first lock was not seen to begin, and marks out of lock carry no
    // lock start.
    lockSince[k] = returned ? marks[k].tS : (k > 0 && marks[k].locked ? lockSince[k - 1] : -HUGE_VAL);
  }

  // The readings that count, with the lock spell each belongs to, on slots from the first of them; the
  // first reading of a slot is kept. One pass and one array: on a year of readings the arrays' fresh
  // pages cost more than the work.
  struct TPlaced {
    long slot;
    double v;
    long epoch;
  };
  std::vector<TPlaced> placed;
  placed.reserve(std::min(timesS.size(), values.size()));
  bool anyKept = false;
  double first = 0;
  std::size_t next = 0;  // marks[0 .. next) lie at or before the reading (readings mostly ascend)
  for (std::size_t k = 0; k < timesS.size() && k < values.size(); ++k) {
    const double t = timesS[k];
    // A reading stamped before the last mark passed resets next by binary search. Ascending
    // readings only move it forward.
    if (next > 0 && marks[next - 1].tS > t)
      next = std::size_t(
          std::upper_bound(marks.begin(), marks.end(), t, [](double a, const auto& m) { return a < m.tS; }) -
          marks.begin());
    while (next < marks.size() && marks[next].tS <= t) ++next;
    long readingEpoch = 0;
    if (next > 0) {
      // s is the latest mark at or before t. A reading before every mark has next == 0 and counts
      // in epoch 0.
      const std::size_t s = next - 1;
      if (!marks[s].locked) {
        ++counts.outOfLock;
        continue;
      }
      // A lock with no seen beginning (lockSince -inf) never skips settling readings.
      if (options.skipAfterLockS > 0 && std::isfinite(lockSince[s]) && t < lockSince[s] + options.skipAfterLockS) {
        ++counts.settling;
        continue;
      }
      readingEpoch = epochOf[s];
    }
    if (!anyKept) {
      anyKept = true;
      // Slots count from the first reading kept, not from the first one given.
      first = t;
    }
    const double slot = std::round((t - first) / options.tau0S);
    // This also catches NaN stamps. The upper bound keeps the conversion to long in range, ahead
    // of the tighter kMaxSlots check below.
    if (!(slot >= 0) || slot > double(kMaxSlots) * 64) {
      ++counts.sameSlot;  // before the first reading (or no usable stamp)
      continue;
    }
    placed.push_back({long(slot), values[k], readingEpoch});
  }
  if (!anyKept) {
    // With no reading kept, the record is the placeholder alone with M = 0, and the call still
    // succeeds.
    if (summary) *summary = counts;
    return true;
  }
  // The sort is stable, so among readings of one slot the earliest in input order stays first and
  // is the one kept.
  if (!std::is_sorted(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; }))
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });

  // Positions in the record: slot gaps kept as they are, except that a long hole (a cut) shrinks.
  std::vector<int> segmentOf;
  // Room for the readings and a few holes among them (more holes grow the arrays as they come).
  const std::size_t expected = placed.size() + placed.size() / 16 + 64;
  record.values.reserve(expected);
  segmentOf.reserve(expected);
  // Slot 0 holds no reading.
  segmentOf.push_back(-1);
  long position = 0, lastSlot = -1, lastEpoch = 0;
  int segment = -1;
  for (const TPlaced& p : placed) {
    if (p.slot == lastSlot) {
      ++counts.sameSlot;
      continue;
    }
    long gap = lastSlot < 0 ? 0 : p.slot - lastSlot - 1;
    // The first reading always opens segment 0. With cuts, a long hole or a change of lock spell
    // opens a new segment, even when no slot between them is empty.
    const bool cut = lastSlot < 0 || (options.cuts && (gap > kLongHoleSlots || p.epoch != lastEpoch));
    counts.holes += gap;
    // For example, slots 5 then 40 give a gap of 34, counted in full in holes. The record keeps 11
    // empty slots, and the reading lands 12 positions on.
    if (options.cuts && gap > kLongHoleSlots) gap = kLongHoleSlots + 1;
    // Without cuts, gaps keep their full length, so this is where a wide spread of stamps fails.
    if (position + gap + 1 >= kMaxSlots) {
      if (error) *error = "the readings' stamps spread over too many slots";
      record = PhaseRecord{};
      return false;
    }
    if (cut) ++segment;
    for (long k = 0; k < gap; ++k) {
      record.values.push_back(0.0);
      segmentOf.push_back(-1);
    }
    record.values.push_back(p.v);
    segmentOf.push_back(segment);
    position += gap + 1;
    lastSlot = p.slot;
    lastEpoch = p.epoch;
    ++counts.readings;
  }
  // The last reading's position, below kMaxSlots by the check above.
  record.M = int(position);
  record.segment = std::move(segmentOf);
  // This may empty segment again when the readings form one unbroken run.
  FinishGappedRecord(record);
  counts.segments = segment + 1;
  // Counted after FinishGappedRecord, whose pieces ShortHoleSlots walks; a record that became
  // contiguous gives 0.
  counts.interpolated = ShortHoleSlots(record);
  if (summary) *summary = counts;
  return true;
}

PhaseRecord BuildPhaseRecord(const base::TLineSeries& ppsTi, std::span<const TStateMark> states,
                             const TRecordOptions& options, TRecordSummary* summary) {
  PhaseRecord record;
  // Fewer than two points leave no reading for the grid. values keeps the lone point, if there is
  // one, and M stays 0.
  if (ppsTi.Count() < 2) {
    if (summary) *summary = {};
    record.values.assign(ppsTi.Count(), 0.0);
    if (ppsTi.Count() == 1) record.values[0] = ppsTi.First().y;
    return record;
  }
  std::vector<double> times, values;
  times.reserve(ppsTi.Count() - 1);
  values.reserve(ppsTi.Count() - 1);
  for (std::size_t k = 1; k < ppsTi.Count(); ++k) {
    // Points from the second on, with x turned from days into seconds.
    times.push_back(ppsTi[k].x * base::kSecondsPerDay);
    values.push_back(ppsTi[k].y);
  }
  std::string error;
  if (!BuildGridRecord(times, values, states, options, record, summary, &error)) {
    if (summary) *summary = {};
    record = PhaseRecord{};
    record.values.push_back(0.0);
  }
  // Set after the build, which left a placeholder 0 there, including after a failure.
  record.values[0] = ppsTi.First().y;  // the oldest point: no part in any measure
  return record;
}

}  // namespace kavrel::stability
