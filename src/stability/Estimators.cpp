#include "stability/Estimators.h"

#include "stability/Confidence.h"
#include "stability/Theo1.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

namespace kavrel::stability {

namespace {

// A variance that is not a finite non-negative number (0/0 with no terms, overflow, NaN samples)
// yields "no estimate".
double Root(double variance) {
  if (!std::isfinite(variance) || variance <= 0) return 0.0;
  const double v = std::sqrt(variance);
  return std::isfinite(v) ? v : 0.0;
}

double Second(const double* x, int i, int m) {
  return x[i + 2 * m] - 2 * x[i + m] + x[i];
}
double Third(const double* x, int i, int m) {
  return x[i + 3 * m] - 3 * x[i + 2 * m] + 3 * x[i + m] - x[i];
}

// ---- Records with holes and segments ----
// A term counts only when every slot it reads holds a reading of one segment; each mean divides by
// the terms counted. The contiguous record keeps the plain loops below, term for term as before.

// Slots a, a + m, ..., a + k m (k + 1 of them) all hold readings of one segment.
bool OneSegment(const int* g, long a, int m, int k) {
  const int s = g[a];
  if (s < 0) return false;
  for (int j = 1; j <= k; ++j)
    if (g[a + long(j) * m] != s) return false;
  return true;
}

// Sum of squared d-th differences (d = 2 or 3) at stride m over the start slots given: every slot
// from first to last (overlapping), or each segment's first slot s, s + m, s + 2m, ...
struct TTermSum {
  double sum = 0;
  long terms = 0;
};

TTermSum GappedDifferences(const PhaseRecord& record, int m, int d, bool overlapping) {
  const double* x = record.X();
  const int* g = record.segment.data();
  TTermSum out;
  auto add = [&](long i) {
    if (!OneSegment(g, i, m, d)) return;
    const double v = d == 2 ? Second(x, int(i), m) : Third(x, int(i), m);
    out.sum += v * v;
    ++out.terms;
  };
  if (overlapping) {
    for (long i = 1; i + long(d) * m <= record.M; ++i) add(i);
  } else {
    for (const TSlotRun& seg : record.segments)
      for (long i = seg.first; i + long(d) * m <= seg.last; i += m) add(i);
  }
  return out;
}

// MDEV's terms on a record with holes: for each start slot j the blocks of m slots at j, j + m and
// j + 2m; the term m (mean B3 - 2 mean B2 + mean B1) over the readings present counts when each block
// holds at least ceil(m / 2) readings and every reading of the span belongs to one segment. Prefix
// sums over the slots, of the readings (as differences from the first reading of their segment, so
// that an offset costs no precision) and of their number, make each block mean O(1). The value sums
// are kept as an unevaluated pair (hi + lo, each step an error-free sum): a block's sum is the
// difference of two prefix sums over the whole record, which a single double would carry with the
// rounding of everything before it. Built once, they serve every factor.
class TGappedModSums {
 public:
  explicit TGappedModSums(const PhaseRecord& record) : m_record(record) {
    const double* x = record.X();
    const int* g = record.segment.data();
    const std::size_t slots = std::size_t(record.M) + 1;
    m_hi.assign(slots, 0.0);
    m_lo.assign(slots, 0.0);
    m_count.assign(slots, 0);
    double hi = 0, lo = 0, reference = 0;
    int count = 0, referenceSegment = -1;
    for (int k = 1; k <= record.M; ++k) {
      if (g[k] >= 0) {
        if (g[k] != referenceSegment) {
          referenceSegment = g[k];
          reference = x[k];
        }
        const double v = x[k] - reference;
        const double sum = hi + v;
        const double part = sum - hi;
        lo += (hi - (sum - part)) + (v - part);
        hi = sum;
        ++count;
      }
      m_hi[k] = hi;
      m_lo[k] = lo;
      m_count[k] = count;
    }
  }

  TTermSum Sum(int m) const {
    TTermSum out;
    // No span of three blocks fits beyond 3 m > M; the check also keeps a huge factor from sizing
    // the table of inverses.
    if (m < 1 || 3L * m > m_record.M) return out;
    const int need = (m + 1) / 2;
    std::vector<double> inverse(std::size_t(m) + 1, 0.0);
    for (int c = 1; c <= m; ++c) inverse[c] = 1.0 / c;
    const double* hi = m_hi.data();
    const double* lo = m_lo.data();
    const int* count = m_count.data();
    auto blockSum = [&](long a, long b) { return (hi[b] - hi[a]) + (lo[b] - lo[a]); };  // slots a + 1 ... b
    const auto& segments = m_record.segments;
    for (std::size_t s = 0; s < segments.size(); ++s) {
      // The spans whose readings all belong to segment s lie between the neighbouring segments'
      // readings.
      const long first = s == 0 ? 1 : segments[s - 1].last + 1;
      const long last = s + 1 < segments.size() ? segments[s + 1].first - 1 : m_record.M;
      for (long a = first - 1; a + 3L * m <= last; ++a) {
        const long b = a + m, c = b + m, d = c + m;
        const int n1 = count[b] - count[a], n2 = count[c] - count[b], n3 = count[d] - count[c];
        if (n1 < need || n2 < need || n3 < need) continue;
        const double t =
            m * (blockSum(c, d) * inverse[n3] - 2 * blockSum(b, c) * inverse[n2] + blockSum(a, b) * inverse[n1]);
        out.sum += t * t;
        ++out.terms;
      }
    }
    return out;
  }

 private:
  const PhaseRecord& m_record;
  std::vector<double> m_hi, m_lo;  // over slots 1 ... k
  std::vector<int> m_count;
};

// TOTDEV's terms: each segment reflected about its own end readings, taking part while m <= L - 3;
// a reflected hole is a hole.
TTermSum GappedTotalSum(const PhaseRecord& record, int m) {
  const double* x = record.X();
  const int* g = record.segment.data();
  TTermSum out;
  for (const TSlotRun& seg : record.segments) {
    const int s = seg.first, e = seg.last, id = g[s];
    if (m > seg.Length() - 3) continue;
    for (int i = s + 1; i <= e - 1; ++i) {
      if (g[i] != id) continue;
      const int li = i - m >= s ? i - m : 2 * s - i + m;
      const int ri = i + m <= e ? i + m : 2 * e - i - m;
      if (g[li] != id || g[ri] != id) continue;
      const double left = i - m >= s ? x[li] : 2 * x[s] - x[li];
      const double right = i + m <= e ? x[ri] : 2 * x[e] - x[ri];
      const double t = left - 2 * x[i] + right;
      out.sum += t * t;
      ++out.terms;
    }
  }
  return out;
}

TTermSum GappedTiePairs(const PhaseRecord& record, int m) {
  const double* x = record.X();
  const int* g = record.segment.data();
  TTermSum out;
  for (int i = 1; i + m <= record.M; ++i) {
    if (g[i] < 0 || g[i] != g[i + m]) continue;
    const double d = x[i + m] - x[i];
    out.sum += d * d;
    ++out.terms;
  }
  return out;
}

double ModDevOf(const TTermSum& t, int m, double tauS) {
  return t.terms == 0 ? 0 : Root(t.sum / (2.0 * double(m) * double(m) * tauS * tauS * double(t.terms)));
}

double TimeDevOf(double mdev, double tauS) {
  return tauS * mdev / std::sqrt(3.0);
}

double LongestSegment(const PhaseRecord& record) {
  int longest = 0;
  for (const TSlotRun& seg : record.segments) longest = std::max(longest, seg.Length());
  return longest;
}

}  // namespace

namespace {

// The Allan (order 2) and Hadamard (order 3) families: the mean square of the order-th differences of
// phase at stride m, x_{i+2m} - 2 x_{i+m} + x_i or x_{i+3m} - 3 x_{i+2m} + 3 x_{i+m} - x_i, over
// 2 tau^2 (Allan) or 6 tau^2 (Hadamard). The differences start at every slot (overlapping) or at every
// m-th (1, 1 + m, ...; on a record with holes at each segment's first slot and every m-th after it).
double DifferenceDev(const PhaseRecord& record, int order, bool overlapping, int m, double tauS) {
  const double norm = order == 2 ? 2.0 : 6.0;
  if (m < 1) return 0;
  if (!record.Contiguous()) {
    const TTermSum t = GappedDifferences(record, m, order, overlapping);
    return t.terms == 0 ? 0 : Root(t.sum / (norm * double(t.terms) * tauS * tauS));
  }
  const double* x = record.X();
  const long M = record.M, stride = overlapping ? 1 : m;
  double sum = 0;
  long q = 0;
  for (long i = 1; i + long(order) * m <= M; i += stride, ++q) {
    const double d = order == 2 ? Second(x, int(i), m) : Third(x, int(i), m);
    sum += d * d;
  }
  if (q == 0) return 0;
  return Root(sum / (norm * double(q) * tauS * tauS));
}

// The number of differences DifferenceDev takes at factor m.
long DifferenceTerms(const PhaseRecord& record, int order, bool overlapping, int m) {
  if (m < 1) return 0;
  if (!record.Contiguous()) return GappedDifferences(record, m, order, overlapping).terms;
  const long M = record.M, span = long(order) * m;
  if (M <= span) return 0;
  return overlapping ? M - span : (M - 1 - span) / m + 1;
}

struct TDifferenceFamily {
  int order;
  bool overlapping;
};

// ADEV, OADEV, HDEV and OHDEV as order and overlap; nothing for the other measures.
std::optional<TDifferenceFamily> DifferenceFamily(TStabilityMeasure measure) {
  switch (measure) {
    case TStabilityMeasure::smAdev:
      return TDifferenceFamily{2, false};
    case TStabilityMeasure::smOadev:
      return TDifferenceFamily{2, true};
    case TStabilityMeasure::smHdev:
      return TDifferenceFamily{3, false};
    case TStabilityMeasure::smOhdev:
      return TDifferenceFamily{3, true};
    default:
      return std::nullopt;
  }
}

}  // namespace

double AllanDev(const PhaseRecord& record, int m, double tauS) {
  return DifferenceDev(record, 2, false, m, tauS);
}

double OverlappingAllanDev(const PhaseRecord& record, int m, double tauS) {
  return DifferenceDev(record, 2, true, m, tauS);
}

double ModifiedAllanDev(const PhaseRecord& record, int m, double tauS) {
  const double* x = record.X();
  const int M = record.M;
  if (m < 1) return 0;
  const long n = long(M) - 3L * m + 1;
  if (n <= 0) return 0;
  if (!record.Contiguous()) return ModDevOf(TGappedModSums(record).Sum(m), m, tauS);
  // The inner sum over m second differences slides along: one difference enters, one leaves.
  double s = 0;
  for (int i = 1; i <= m; ++i) s += Second(x, i, m);
  double sum = s * s;
  for (int j = 2; j <= n; ++j) {
    s += Second(x, j + m - 1, m) - Second(x, j - 1, m);
    sum += s * s;
  }
  return Root(sum / (2.0 * double(m) * double(m) * tauS * tauS * double(n)));
}

double HadamardDev(const PhaseRecord& record, int m, double tauS) {
  return DifferenceDev(record, 3, false, m, tauS);
}

double OverlappingHadamardDev(const PhaseRecord& record, int m, double tauS) {
  return DifferenceDev(record, 3, true, m, tauS);
}

double TotalDev(const PhaseRecord& record, int m, double tauS) {
  const double* x = record.X();
  const int M = record.M;
  if (m < 1 || m > M - 3) return 0;
  if (!record.Contiguous()) {
    const TTermSum t = GappedTotalSum(record, m);
    return t.terms == 0 ? 0 : Root(t.sum / (2.0 * double(t.terms) * tauS * tauS));
  }
  // Beyond either end the record continues reflected about its end sample.
  double sum = 0;
  for (int i = 2; i <= M - 1; ++i) {
    const double left = i - m >= 1 ? x[i - m] : 2 * x[1] - x[m - i + 2];
    const double right = i + m <= M ? x[i + m] : 2 * x[M] - x[2 * M - m - i];
    const double t = left - 2 * x[i] + right;
    sum += t * t;
  }
  return Root(sum / (2.0 * (M - 2) * tauS * tauS));
}

double Theo1Dev(const PhaseRecord& record, int m, double tauS) {
  const int M = record.M;
  if (m < 2 || m % 2 != 0 || M - m <= 0) return 0;
  std::optional<PhaseRecord> filled;
  return TTheo1Evaluator(Theo1Record(record, filled)).Dev(m, tauS);
}

double TieRms(const PhaseRecord& record, int m) {
  const double* x = record.X();
  const int M = record.M;
  if (m < 1) return 0;
  if (!record.Contiguous()) {
    if (!(LongestSegment(record) / 4.0 > m)) return 0;
    const TTermSum t = GappedTiePairs(record, m);
    return t.terms == 0 ? 0 : Root(t.sum / double(t.terms));
  }
  if (!(M / 4.0 > m)) return 0;
  double sum = 0;
  for (int i = 1; i <= M - m; ++i) {
    const double d = x[i + m] - x[i];
    sum += d * d;
  }
  return Root(sum / (M - m));
}

namespace {

bool Held(const int* g, long k) {
  return !g || g[k] >= 0;
}

// MTIE over the slots first ... last of x, whose empty slots (g[k] < 0; g null: none) the windows
// pass over: the largest max - min of the readings in any n + 1 consecutive slots.
double MtieOfSlots(const double* x, const int* g, int first, int last, int n) {
  if (n < 1 || n > last - first) return 0;
  // Monotonic queues of indices hold the candidates for the window's maximum and minimum.
  std::deque<int> hi, lo;
  double worst = 0;
  for (int k = first; k <= last; ++k) {
    if (Held(g, k)) {
      while (!hi.empty() && x[hi.back()] <= x[k]) hi.pop_back();
      while (!lo.empty() && x[lo.back()] >= x[k]) lo.pop_back();
      hi.push_back(k);
      lo.push_back(k);
    }
    const int start = k - n;  // the window start ... k holds n + 1 slots
    if (start < first) continue;
    while (!hi.empty() && hi.front() < start) hi.pop_front();
    while (!lo.empty() && lo.front() < start) lo.pop_front();
    if (!hi.empty()) worst = std::max(worst, x[hi.front()] - x[lo.front()]);
  }
  return std::isfinite(worst) ? worst : 0.0;
}

// The smallest distance in slots between two consecutive readings of each segment (0: a segment of
// one reading). A window of n + 1 slots inside a segment of L slots holds two readings for some
// position exactly when that distance is at most n and n + 1 <= L.
std::vector<int> ReadingSpacing(const PhaseRecord& record) {
  std::vector<int> spacing(record.segments.size(), 0);
  std::size_t p = 0;
  for (std::size_t s = 0; s < record.segments.size(); ++s) {
    int previousLast = -1;
    for (; p < record.pieces.size() && record.pieces[p].last <= record.segments[s].last; ++p) {
      const TSlotRun& piece = record.pieces[p];
      const int d = piece.Length() >= 2 ? 1 : previousLast >= 0 ? piece.first - previousLast : 0;
      if (d > 0 && (spacing[s] == 0 || d < spacing[s])) spacing[s] = d;
      previousLast = piece.last;
    }
  }
  return spacing;
}

// The number of MTIE's windows at n (those holding two readings).
long MtieWindowCount(const PhaseRecord& record, int n) {
  if (n < 1) return 0;
  if (record.Contiguous()) return std::max(0L, long(record.M) - n);
  const int* g = record.segment.data();
  long windows = 0;
  for (const TSlotRun& seg : record.segments) {
    int readings = 0;
    for (int k = seg.first; k <= seg.last; ++k) {
      readings += Held(g, k);
      if (k - n - 1 >= seg.first) readings -= Held(g, k - n - 1);
      if (k - n >= seg.first && readings >= 2) ++windows;
    }
  }
  return windows;
}

}  // namespace

double Mtie(const PhaseRecord& record, int n) {
  if (record.Contiguous()) return MtieOfSlots(record.X(), nullptr, 1, record.M, n);
  double worst = 0;
  for (const TSlotRun& seg : record.segments)
    worst = std::max(worst, MtieOfSlots(record.X(), record.segment.data(), seg.first, seg.last, n));
  return worst;
}

bool MtieHasWindow(const PhaseRecord& record, int n) {
  if (n < 1) return false;
  if (record.Contiguous()) return n <= record.M - 1;
  const std::vector<int> spacing = ReadingSpacing(record);
  for (std::size_t s = 0; s < spacing.size(); ++s)
    if (spacing[s] > 0 && spacing[s] <= n && n <= record.segments[s].Length() - 1) return true;
  return false;
}

int MtieWindowsMax(const PhaseRecord& record) {
  if (record.Contiguous()) return std::max(0, record.M - 1);
  // A segment of two readings or more has a window over all its slots.
  int longest = 0;
  for (const TSlotRun& seg : record.segments) longest = std::max(longest, seg.Length() - 1);
  return longest;
}

void MtieMerge(std::vector<double>& mtieMax, std::vector<double>& mtieMin, int count, int lag) {
  // Ascending j: entry j + lag still holds its value from the previous step when j reads it.
  for (int j = 0; j < count; ++j) {
    mtieMax[j] = std::max(mtieMax[j], mtieMax[j + lag]);
    mtieMin[j] = std::min(mtieMin[j], mtieMin[j + lag]);
  }
}

namespace {

// The doubling progression over the slots first ... last of x (g as for MtieOfSlots). An empty slot
// enters as maximum -inf and minimum +inf, so that it never is a window's extreme; a window without a
// reading gives -inf, which no maximum keeps.
std::vector<TMtiePoint> MtieProgressionOfSlots(const double* x, const int* g, int first, int last,
                                               const std::atomic<bool>* cancel) {
  std::vector<TMtiePoint> points;
  const long L = long(last) - first + 1;
  if (L < 2) return points;
  // Entry j describes the run of `run` slots that begins at slot first + j.
  std::vector<double> mtieMax(x + first, x + last + 1);
  std::vector<double> mtieMin = mtieMax;
  if (g) {
    for (long j = 0; j < L; ++j) {
      if (g[first + j] >= 0) continue;
      mtieMax[j] = -HUGE_VAL;
      mtieMin[j] = HUGE_VAL;
    }
  }
  for (long n = 1; n <= L - 1; n *= 2) {
    if (cancel && cancel->load(std::memory_order_relaxed)) break;
    // A window of n + 1 slots is covered by the two runs of n slots at j and j + 1.
    double worst = 0;
    for (long j = 0; j + n <= L - 1; ++j) {
      const double hi = std::max(mtieMax[j], mtieMax[j + 1]);
      const double lo = std::min(mtieMin[j], mtieMin[j + 1]);
      worst = std::max(worst, hi - lo);
    }
    points.push_back({int(n), std::isfinite(worst) ? worst : 0.0});
    if (2 * n <= L - 1) MtieMerge(mtieMax, mtieMin, int(L - 2 * n + 1), int(n));
  }
  return points;
}

}  // namespace

std::vector<TMtiePoint> MtieProgression(const PhaseRecord& record, const std::atomic<bool>* cancel) {
  if (record.Contiguous()) return MtieProgressionOfSlots(record.X(), nullptr, 1, record.M, cancel);
  // Each segment by itself; a factor's value is the largest over the segments long enough for it.
  std::vector<TMtiePoint> points;
  for (const TSlotRun& seg : record.segments) {
    if (cancel && cancel->load(std::memory_order_relaxed)) break;
    const auto segPoints = MtieProgressionOfSlots(record.X(), record.segment.data(), seg.first, seg.last, cancel);
    for (std::size_t k = 0; k < segPoints.size(); ++k) {
      if (k == points.size()) points.push_back(segPoints[k]);
      points[k].value = std::max(points[k].value, segPoints[k].value);
    }
  }
  // Factors at which no window holds two readings have no value.
  std::erase_if(points, [&](const TMtiePoint& p) { return !MtieHasWindow(record, p.n); });
  return points;
}

const TMeasureSettings& MeasureSettings(TStabilityMeasure measure) {
  using enum TStabilityMeasure;
  using enum TPointerStyle;
  static const TMeasureSettings kSettings[kMeasureCount] = {
      {smAdev, "Allan Deviation", "adev", Rectangle, {0, 0, 255}},
      {smOadev, "Overlapping Allan Deviation", "oadev", Circle, {255, 0, 0}},
      {smMdev, "Modified Allan Deviation", "mdev", TriangleUp, {0, 128, 0}},
      {smHdev, "Hadamard Deviation", "hdev", TriangleDown, {0, 255, 0}},
      {smOhdev, "Overlapping Hadamard Deviation", "ohdev", TriangleLeft, {0, 255, 255}},
      {smTotdev, "Total Deviation", "totdev", TriangleRight, {0, 255, 0}},
      {smTheo1, "Theoretical Deviation 1", "theo1", Star, {128, 128, 128}},
      {smTieRms, "TIE rms (Time Interval Error rms)", "tierms", Cross, {0, 0, 0}},
      {smMtie, "MTIE (Maximum Time Interval Error)", "mtie", Diamond, {128, 128, 128}},
      {smTdev, "TDEV (Time Deviation)", "tdev", Circle, {128, 0, 128}},
  };
  return kSettings[int(measure)];
}

double TimeDev(const PhaseRecord& record, int m, double tauS) {
  return TimeDevOf(ModifiedAllanDev(record, m, tauS), tauS);
}

namespace {

// The number of terms a measure's mean takes at factor m (Theo1: units, MTIE: windows).
long TermCount(const PhaseRecord& record, TStabilityMeasure measure, int m) {
  using enum TStabilityMeasure;
  const long M = record.M;
  if (m < 1) return 0;
  if (const auto family = DifferenceFamily(measure))
    return DifferenceTerms(record, family->order, family->overlapping, m);
  if (record.Contiguous()) {
    switch (measure) {
      case smMdev:
      case smTdev:
        return std::max(0L, M - 3L * m + 1);
      case smTotdev:
        return m <= M - 3 ? M - 2 : 0;
      case smTheo1:
      case smTieRms:
        return std::max(0L, M - m);
      case smMtie:
        return MtieWindowCount(record, m);
      default:
        return 0;
    }
  }
  switch (measure) {
    case smMdev:
    case smTdev:
      return TGappedModSums(record).Sum(m).terms;
    case smTotdev:
      return GappedTotalSum(record, m).terms;
    case smTieRms:
      return GappedTiePairs(record, m).terms;
    case smTheo1: {
      std::optional<PhaseRecord> storage;
      const PhaseRecord& filled = Theo1Record(record, storage);
      if (filled.Contiguous()) return std::max(0L, long(filled.M) - m);
      long n = 0;
      for (const TSlotRun& piece : filled.pieces) n += std::max(0L, long(piece.Length()) - m);
      return n;
    }
    case smMtie:
      return MtieWindowCount(record, m);
    default:
      return 0;
  }
}

}  // namespace

double EvaluateMeasure(const PhaseRecord& record, TStabilityMeasure measure, int m, double tauS, long* terms) {
  if (terms) *terms = TermCount(record, measure, m);
  switch (measure) {
    case TStabilityMeasure::smAdev:
      return AllanDev(record, m, tauS);
    case TStabilityMeasure::smOadev:
      return OverlappingAllanDev(record, m, tauS);
    case TStabilityMeasure::smMdev:
      return ModifiedAllanDev(record, m, tauS);
    case TStabilityMeasure::smHdev:
      return HadamardDev(record, m, tauS);
    case TStabilityMeasure::smOhdev:
      return OverlappingHadamardDev(record, m, tauS);
    case TStabilityMeasure::smTotdev:
      return TotalDev(record, m, tauS);
    case TStabilityMeasure::smTheo1:
      return Theo1Dev(record, m, tauS);
    case TStabilityMeasure::smTieRms:
      return TieRms(record, m);
    case TStabilityMeasure::smMtie:
      return Mtie(record, m);
    case TStabilityMeasure::smTdev:
      return TimeDev(record, m, tauS);
  }
  return 0;
}

void AddMeasureSeries(const PhaseRecord& record, TStabilityMeasure measure, TMeasureSink& sink, double tau0S,
                      std::span<const int> factors) {
  const bool listed = !factors.empty();
  if (measure == TStabilityMeasure::smMtie && !listed) {
    AddMtieSeries(record, sink, tau0S);
    return;
  }
  const bool theo1 = measure == TStabilityMeasure::smTheo1;
  const bool mod = measure == TStabilityMeasure::smMdev || measure == TStabilityMeasure::smTdev;
  // Theo1's factors share the record's autocorrelation: one evaluator for the whole series, on the
  // record with its short holes filled.
  std::optional<PhaseRecord> filled;
  const PhaseRecord& measured = theo1 ? Theo1Record(record, filled) : record;
  std::optional<TTheo1Evaluator> theo1Evaluator;
  if (theo1) theo1Evaluator.emplace(measured, sink.CancelFlag());
  // MDEV's block sums of a record with holes serve every factor.
  std::optional<TGappedModSums> modSums;
  if (mod && !record.Contiguous()) modSums.emplace(record);
  std::optional<TIntervalTracker> intervals;
  if (sink.WantsIntervals()) intervals.emplace(measured, measure);
  // The terms are counted only where the intervals need them and the record has holes.
  const bool count = intervals && !record.Contiguous();

  // The value at factor m (0: none, except for MTIE) and, where counted, its terms.
  auto evaluate = [&](int m, double tauS, long& terms) {
    if (theo1) {
      const double v = theo1Evaluator->Dev(m, tauS);
      terms = theo1Evaluator->LastTerms();
      return v;
    }
    if (modSums) {
      const TTermSum t = modSums->Sum(m);
      terms = t.terms;
      const double v = ModDevOf(t, m, tauS);
      return measure == TStabilityMeasure::smTdev ? TimeDevOf(v, tauS) : v;
    }
    return EvaluateMeasure(record, measure, m, tauS, count ? &terms : nullptr);
  };
  auto add = [&](int m, double tauS, double v, long terms) {
    sink.AddPoint(theo1 ? 0.75 * tauS : tauS, v);
    if (intervals) {
      if (const auto ci = intervals->Interval(m, v, count ? terms : -1)) sink.AddInterval(ci->lo, ci->hi);
    }
  };

  sink.BeginSeries(MeasureSettings(measure));
  if (listed) {
    for (const int m : factors) {
      if (sink.Cancelled()) break;
      const double tauS = double(m) * tau0S;
      sink.Evaluating(tauS);
      long terms = -1;
      const double v = evaluate(m, tauS, terms);
      if (sink.Cancelled()) break;
      // 0 means "no value at this factor"; for MTIE it is a value wherever its windows exist.
      const bool has = measure == TStabilityMeasure::smMtie ? MtieHasWindow(record, m) : v != 0;
      if (has) add(m, tauS, v, terms);
    }
  } else {
    // Every estimator returns 0 once m leaves its index range, which ends the series; the bound on m
    // only guards against overflow of the factor itself.
    for (long m = theo1 ? 10 : 1; m <= record.M && !sink.Cancelled(); m *= 2) {
      const double tauS = double(m) * tau0S;
      sink.Evaluating(tauS);
      long terms = -1;
      const double v = evaluate(int(m), tauS, terms);
      if (v == 0 || sink.Cancelled()) break;
      add(int(m), tauS, v, terms);
    }
  }
  sink.EndSeries();
}

void AddMtieSeries(const PhaseRecord& record, TMeasureSink& sink, double tau0S) {
  sink.BeginSeries(MeasureSettings(TStabilityMeasure::smMtie));
  if (!sink.Cancelled()) {
    for (const auto& p : MtieProgression(record, sink.CancelFlag())) sink.AddPoint(double(p.n) * tau0S, p.value);
  }
  sink.EndSeries();
}

double EstimatedCost(int M, TStabilityMeasure measure, int m) {
  if (measure != TStabilityMeasure::smTheo1) return 1;
  const double N = double(M) - m, h = m / 2;
  if (Theo1DirectIsCheap(M, m)) return std::max(N * h / (4.0 * M), 0.01);  // the direct sum, vectorised
  return 4 + 300.0 * m / M;                                                // the expanded form: its two ends
}

namespace {

// Forwards everything and reports the share of the estimated cost done after every point.
class TProgressSink : public TMeasureSink {
 public:
  TProgressSink(TMeasureSink& sink, int M, double tau0S) : m_sink(sink), m_M(M), m_tau0S(tau0S) {
    for (TStabilityMeasure measure : kAllMeasures) m_total += SeriesCost(measure);
  }
  void BeginSeries(const TMeasureSettings& settings) override {
    m_measure = settings.measure;
    m_seriesStart = m_done;
    m_sink.BeginSeries(settings);
  }
  void Evaluating(double tauS) override { m_sink.Evaluating(tauS); }
  void AddPoint(double xS, double y) override {
    m_sink.AddPoint(xS, y);
    const double steps = m_measure == TStabilityMeasure::smTheo1 ? xS / (0.75 * m_tau0S) : xS / m_tau0S;
    m_done += EstimatedCost(m_M, m_measure, int(std::lround(steps)));
    Report();
  }
  void EndSeries() override {
    m_sink.EndSeries();
    m_done = m_seriesStart + SeriesCost(m_measure);  // the factors a series ended before count as done
    Report();
  }
  bool Cancelled() const override { return m_sink.Cancelled(); }
  const std::atomic<bool>* CancelFlag() const override { return m_sink.CancelFlag(); }
  bool WantsIntervals() const override { return m_sink.WantsIntervals(); }
  void AddInterval(double lo, double hi) override { m_sink.AddInterval(lo, hi); }

 private:
  double SeriesCost(TStabilityMeasure measure) const {
    double cost = 0;
    for (long m = measure == TStabilityMeasure::smTheo1 ? 10 : 1; m < m_M; m *= 2)
      cost += EstimatedCost(m_M, measure, int(m));
    return cost;
  }
  void Report() { m_sink.Progress(m_total > 0 ? std::min(1.0, m_done / m_total) : 1.0); }

  TMeasureSink& m_sink;
  int m_M;
  double m_tau0S;
  double m_total = 0, m_done = 0, m_seriesStart = 0;
  TStabilityMeasure m_measure = TStabilityMeasure::smAdev;
};

}  // namespace

void ComputeStabilityMeasures(const PhaseRecord& record, TMeasureSink& sink, double tau0S) {
  TProgressSink progress(sink, record.M, tau0S);
  for (TStabilityMeasure measure : kAllMeasures) {
    if (sink.Cancelled()) return;
    AddMeasureSeries(record, measure, progress, tau0S);
  }
}

}  // namespace kavrel::stability
