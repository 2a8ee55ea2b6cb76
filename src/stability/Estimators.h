#pragma once
// The nine time-stability measures of the stability window, free of any window code.
//
// Input is a phase record: the PPS TI values in seconds, oldest first, or a record on a grid of slots
// with holes and segments (see PhaseRecord.h and Record.h): most measures are then a mean over the terms
// whose slots all hold readings of one segment; MDEV (and TDEV) take block means over the readings
// present, MTIE windows the readings present, and Theo1 a record whose short holes are filled (see
// each below). Element 0 of the record (the
// oldest point of the chart) takes part in no measure; the samples are x_1 ... x_M, M = N - 1, taken
// tau0 apart (10 s in the monitor). Every deviation is a dimensionless fractional-frequency value;
// TIE rms and MTIE are in seconds.
//
// Convention shared by all estimators: a result of exactly 0 means "no estimate at this factor" and
// ends a measure's series; an arithmetic fault (no term, overflow, NaN input) also gives 0.
//
// Threads: every function here is reentrant; the estimators read only the record they are given.
// Theo1Dev may use a few helper threads of its own for long records (see Theo1.h for its method).

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stability/PhaseRecord.h"

namespace kavrel::stability {

constexpr double kTau0S = 10.0;  // the monitor's sample spacing

// Deviations at averaging factor m with tau = m * tau0 in seconds (Theo1: m even, tau = m * tau0,
// not the plotted 0.75 tau).
//
// MDEV on a record with holes: for each start slot j the blocks B1 = j ... j+m-1, B2 = j+m ... j+2m-1
// and B3 = j+2m ... j+3m-1; the term m (mean B3 - 2 mean B2 + mean B1), the means over the readings
// present, counts when each block holds at least ceil(m / 2) readings and every reading of the span
// belongs to one segment; the variance is the sum of the terms' squares over 2 m^2 tau^2 K for K terms
// counted (without holes: the usual sum of m consecutive second differences). Theo1 evaluates
// Theo1Record(record): its units need every slot i ... i + m in one run of readings of the filled
// record.
double AllanDev(const PhaseRecord& record, int m, double tauS);
double OverlappingAllanDev(const PhaseRecord& record, int m, double tauS);
double ModifiedAllanDev(const PhaseRecord& record, int m, double tauS);
double HadamardDev(const PhaseRecord& record, int m, double tauS);
double OverlappingHadamardDev(const PhaseRecord& record, int m, double tauS);
double TotalDev(const PhaseRecord& record, int m, double tauS);
double Theo1Dev(const PhaseRecord& record, int m, double tauS);

// Time-error measures in seconds. TieRms: rms of x_{i+m} - x_i, only while m < M / 4.
double TieRms(const PhaseRecord& record, int m);
// MTIE at n steps: the largest max - min over every window of n + 1 consecutive samples of x_1 ... x_M
// (1 <= n <= M - 1; outside that range the result is 0). O(M) for one n. On a record with holes the
// windows are the n + 1 consecutive slots inside one segment (from its first to its last reading)
// that hold at least two readings, each giving max - min of the readings present.
double Mtie(const PhaseRecord& record, int n);

// Whether some window of n + 1 slots holds two readings of one segment (1 <= n <= M - 1 for a
// contiguous record): whether MTIE has a value at n.
bool MtieHasWindow(const PhaseRecord& record, int n);
// The largest n for which MtieHasWindow holds (M - 1 for a contiguous record; 0 when none).
int MtieWindowsMax(const PhaseRecord& record);

// One doubling step of MTIE: for j = 0 ... count - 1 (ascending) combines entry j with entry j + lag,
// so that runs of `lag` samples become runs of 2 * lag samples. Both arrays need count + lag entries.
void MtieMerge(std::vector<double>& mtieMax, std::vector<double>& mtieMin, int count, int lag);

// MTIE at n = 1, 2, 4, ... while n <= MtieWindowsMax (factors without a window are left out), in
// O(M log M) by running maxima and minima.
struct TMtiePoint {
  int n = 0;
  double value = 0;
};
// A set cancel flag (may be null) ends the progression early, between two doubling steps.
std::vector<TMtiePoint> MtieProgression(const PhaseRecord& record, const std::atomic<bool>* cancel = nullptr);

// ---- The nine result series ----

// smTdev, the time deviation tau MDEV / sqrt(3) in seconds, comes last: it belongs to the
// time-error chart, the first nine to the deviation chart.
enum class TStabilityMeasure { smAdev, smOadev, smMdev, smHdev, smOhdev, smTotdev, smTheo1, smTieRms, smMtie, smTdev };
constexpr int kMeasureCount = 10;
constexpr TStabilityMeasure kAllMeasures[kMeasureCount] = {
    TStabilityMeasure::smAdev,  TStabilityMeasure::smOadev,  TStabilityMeasure::smMdev,  TStabilityMeasure::smHdev,
    TStabilityMeasure::smOhdev, TStabilityMeasure::smTotdev, TStabilityMeasure::smTheo1, TStabilityMeasure::smTieRms,
    TStabilityMeasure::smMtie,  TStabilityMeasure::smTdev};
// Whether a measure is a time error in seconds (drawn on the time-error chart).
inline bool IsTimeError(TStabilityMeasure measure) {
  return measure == TStabilityMeasure::smTieRms || measure == TStabilityMeasure::smMtie ||
         measure == TStabilityMeasure::smTdev;
}

enum class TPointerStyle {
  Rectangle,
  Circle,
  TriangleUp,
  TriangleDown,
  TriangleLeft,
  TriangleRight,
  Star,
  Cross,
  Diamond
};

struct TRgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const TRgb&, const TRgb&) = default;
};

struct TMeasureSettings {
  TStabilityMeasure measure;
  const char* title;      // legend text
  const char* shortName;  // kavrel-tool's CSV name: adev, oadev, ...
  TPointerStyle pointer;
  TRgb colour;
};

const TMeasureSettings& MeasureSettings(TStabilityMeasure measure);

double TimeDev(const PhaseRecord& record, int m, double tauS);  // seconds

// Evaluates one measure at one factor (MTIE: n = m steps). 0 = no value, except for MTIE, where 0 is
// a valid value while some window of n + 1 readings exists. terms (may be null) receives the number
// of terms the mean was taken over (Theo1: units; MTIE: windows).
double EvaluateMeasure(const PhaseRecord& record, TStabilityMeasure measure, int m, double tauS, long* terms = nullptr);

// Receives the points of the series as they are computed, in order. The calls come from the thread
// that runs the builder.
class TMeasureSink {
 public:
  virtual ~TMeasureSink() = default;
  virtual void BeginSeries(const TMeasureSettings& settings) = 0;
  // Before each factor is evaluated, with its tau (Theo1: m tau0, not the plotted 0.75 tau): for
  // progress lines.
  virtual void Evaluating(double /*tauS*/) {}
  virtual void AddPoint(double xS, double y) = 0;  // x = tau (Theo1: 0.75 tau), y = the value
  virtual void EndSeries() = 0;
  // Asked between points; true stops the current series (EndSeries is still called).
  virtual bool Cancelled() const { return false; }
  // A flag that long evaluations (Theo1 within one factor) poll; null when there is none.
  virtual const std::atomic<bool>* CancelFlag() const { return nullptr; }
  // Whether the builder supplies each deviation point's confidence limits (1 sigma, Confidence.h):
  // AddInterval then follows its AddPoint, except where no interval can be given and for the time errors.
  virtual bool WantsIntervals() const { return false; }
  virtual void AddInterval(double /*lo*/, double /*hi*/) {}
  // ComputeStabilityMeasures reports the share of the estimated work done so far, 0 ... 1, after every
  // point and series.
  virtual void Progress(double /*fraction*/) {}
};

// Fills one series. Without factors by the progression m = 1, 2, 4, ... (Theo1: 10, 20, 40, ...),
// ending at the first estimate that is exactly 0; MTIE then takes AddMtieSeries. With factors (Theo1:
// even ones; MTIE: n steps) at each of them in the order given, leaving out those without a value (MTIE:
// without a window, see MtieHasWindow). The window, its CSV and kavrel-tool stability all fill their
// series here.
void AddMeasureSeries(const PhaseRecord& record, TStabilityMeasure measure, TMeasureSink& sink, double tau0S = kTau0S,
                      std::span<const int> factors = {});
// Fills the MTIE series: the points of MtieProgression at tau = n * tau0, zeros included.
void AddMtieSeries(const PhaseRecord& record, TMeasureSink& sink, double tau0S = kTau0S);

// The estimated cost of one point, in passes over the record (for progress reports): Theo1's large
// factors weigh most.
double EstimatedCost(int M, TStabilityMeasure measure, int m);

// All nine series in the window's order (Allan ... Theo1, TIE rms, MTIE); stops early when cancelled.
void ComputeStabilityMeasures(const PhaseRecord& record, TMeasureSink& sink, double tau0S = kTau0S);

}  // namespace kavrel::stability
