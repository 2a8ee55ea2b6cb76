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

}  // namespace

PhaseRecord BuildPhaseRecord(const base::LineSeries& ppsTi) {
  PhaseRecord record;
  record.values.reserve(ppsTi.Count());
  for (const auto& point : ppsTi) record.values.push_back(point.y);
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

double AllanDev(const PhaseRecord& record, int m, double tauS) {
  const double* x = record.X();
  const int M = record.M;
  if (m < 1) return 0;
  double sum = 0;
  long q = 0;
  for (long i = 1; i + 2L * m <= M; i += m, ++q) {
    const double d = Second(x, int(i), m);
    sum += d * d;
  }
  if (q == 0) return 0;
  return Root(sum / (2.0 * double(q) * tauS * tauS));
}

double OverlappingAllanDev(const PhaseRecord& record, int m, double tauS) {
  const double* x = record.X();
  const int M = record.M;
  if (m < 1 || M - 2L * m <= 0) return 0;
  const int terms = M - 2 * m;
  double sum = 0;
  for (int i = 1; i <= terms; ++i) {
    const double d = Second(x, i, m);
    sum += d * d;
  }
  return Root(sum / (2.0 * terms * tauS * tauS));
}

double ModifiedAllanDev(const PhaseRecord& record, int m, double tauS) {
  const double* x = record.X();
  const int M = record.M;
  if (m < 1) return 0;
  const long n = long(M) - 3L * m + 1;
  if (n <= 0) return 0;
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
  const double* x = record.X();
  const int M = record.M;
  if (m < 1) return 0;
  double sum = 0;
  long q = 0;
  for (long i = 1; i + 3L * m <= M; i += m, ++q) {
    const double d = Third(x, int(i), m);
    sum += d * d;
  }
  if (q == 0) return 0;
  return Root(sum / (6.0 * double(q) * tauS * tauS));
}

double OverlappingHadamardDev(const PhaseRecord& record, int m, double tauS) {
  const double* x = record.X();
  const int M = record.M;
  if (m < 1 || M - 3L * m <= 0) return 0;
  const int terms = M - 3 * m;
  double sum = 0;
  for (int i = 1; i <= terms; ++i) {
    const double d = Third(x, i, m);
    sum += d * d;
  }
  return Root(sum / (6.0 * terms * tauS * tauS));
}

double TotalDev(const PhaseRecord& record, int m, double tauS) {
  const double* x = record.X();
  const int M = record.M;
  if (m < 1 || m > M - 3) return 0;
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
  return Theo1Evaluator(record).Dev(m, tauS);
}

double TieRms(const PhaseRecord& record, int m) {
  const double* x = record.X();
  const int M = record.M;
  if (m < 1 || !(M / 4.0 > m)) return 0;
  double sum = 0;
  for (int i = 1; i <= M - m; ++i) {
    const double d = x[i + m] - x[i];
    sum += d * d;
  }
  return Root(sum / (M - m));
}

double Mtie(const PhaseRecord& record, int n) {
  const double* x = record.X();
  const int M = record.M;
  if (n < 1 || n > M - 1) return 0;
  // Monotonic queues of indices hold the candidates for the window's maximum and minimum.
  std::deque<int> hi, lo;
  double worst = 0;
  for (int k = 1; k <= M; ++k) {
    while (!hi.empty() && x[hi.back()] <= x[k]) hi.pop_back();
    while (!lo.empty() && x[lo.back()] >= x[k]) lo.pop_back();
    hi.push_back(k);
    lo.push_back(k);
    const int first = k - n;  // window x_first ... x_k holds n + 1 samples
    if (first < 1) continue;
    while (hi.front() < first) hi.pop_front();
    while (lo.front() < first) lo.pop_front();
    worst = std::max(worst, x[hi.front()] - x[lo.front()]);
  }
  return std::isfinite(worst) ? worst : 0.0;
}

void MtieMerge(std::vector<double>& mtieMax, std::vector<double>& mtieMin, int count, int lag) {
  // Ascending j: entry j + lag still holds its value from the previous step when j reads it.
  for (int j = 0; j < count; ++j) {
    mtieMax[j] = std::max(mtieMax[j], mtieMax[j + lag]);
    mtieMin[j] = std::min(mtieMin[j], mtieMin[j + lag]);
  }
}

std::vector<MtiePoint> MtieProgression(const PhaseRecord& record, const std::atomic<bool>* cancel) {
  const int M = record.M;
  std::vector<MtiePoint> points;
  if (M < 2) return points;
  // Entry j describes the run of `run` samples that begins at x_{j+1}.
  std::vector<double> mtieMax(record.values.begin() + 1, record.values.begin() + 1 + M);
  std::vector<double> mtieMin = mtieMax;
  for (long n = 1; n <= M - 1; n *= 2) {
    if (cancel && cancel->load(std::memory_order_relaxed)) break;
    // A window of n + 1 samples is covered by the two runs of n samples at j and j + 1.
    double worst = 0;
    for (long j = 0; j + n <= M - 1; ++j) {
      const double hi = std::max(mtieMax[j], mtieMax[j + 1]);
      const double lo = std::min(mtieMin[j], mtieMin[j + 1]);
      worst = std::max(worst, hi - lo);
    }
    points.push_back({int(n), std::isfinite(worst) ? worst : 0.0});
    if (2 * n <= M - 1) MtieMerge(mtieMax, mtieMin, int(M - 2 * n + 1), int(n));
  }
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
  };
  return kSettings[int(measure)];
}

double EvaluateMeasure(const PhaseRecord& record, TStabilityMeasure measure, int m, double tauS) {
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
  }
  return 0;
}

void AddMeasureSeries(const PhaseRecord& record, TStabilityMeasure measure, TMeasureSink& sink, double tau0S) {
  if (measure == TStabilityMeasure::smMtie) {
    AddMtieSeries(record, sink, tau0S);
    return;
  }
  const bool theo1 = measure == TStabilityMeasure::smTheo1;
  // Theo1's factors share the record's autocorrelation: one evaluator for the whole series.
  std::optional<Theo1Evaluator> theo1Evaluator;
  if (theo1) theo1Evaluator.emplace(record, sink.CancelFlag());
  std::optional<TIntervalTracker> intervals;
  if (sink.WantsIntervals()) intervals.emplace(record, measure);
  sink.BeginSeries(MeasureSettings(measure));
  // Every estimator returns 0 once m leaves its index range, which ends the series; the bound on m
  // only guards against overflow of the factor itself.
  for (long m = theo1 ? 10 : 1; m <= record.M && !sink.Cancelled(); m *= 2) {
    const double tauS = double(m) * tau0S;
    const double v = theo1 ? theo1Evaluator->Dev(int(m), tauS) : EvaluateMeasure(record, measure, int(m), tauS);
    if (v == 0 || sink.Cancelled()) break;
    sink.AddPoint(theo1 ? 0.75 * tauS : tauS, v);
    if (intervals) {
      if (const auto ci = intervals->Interval(int(m), v)) sink.AddInterval(ci->lo, ci->hi);
    }
  }
  sink.EndSeries();
}

void AddMtieSeries(const PhaseRecord& record, TMeasureSink& sink, double tau0S) {
  sink.BeginSeries(MeasureSettings(TStabilityMeasure::smMtie));
  if (!sink.Cancelled()) {
    for (const auto& p : MtieProgression(record, sink.CancelFlag())) sink.AddPoint(p.n * tau0S, p.value);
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
class ProgressSink : public TMeasureSink {
 public:
  ProgressSink(TMeasureSink& sink, int M, double tau0S) : m_sink(sink), m_M(M), m_tau0S(tau0S) {
    for (TStabilityMeasure measure : kAllMeasures) m_total += SeriesCost(measure);
  }
  void BeginSeries(const TMeasureSettings& settings) override {
    m_measure = settings.measure;
    m_seriesStart = m_done;
    m_sink.BeginSeries(settings);
  }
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
  ProgressSink progress(sink, record.M, tau0S);
  for (TStabilityMeasure measure : kAllMeasures) {
    if (sink.Cancelled()) return;
    AddMeasureSeries(record, measure, progress, tau0S);
  }
}

}  // namespace kavrel::stability
