#pragma once
// Theo1 over long records in close to linear time per factor, exact to rounding.
//
// The direct sum over i = 1 ... M - m and delta = 0 ... h - 1 costs (M - m) * m / 2 weighted squares,
// which for a year of 10-s samples is far beyond what a window or a command may take. Expanding the
// square turns the sum into
//   - sums of squares over windows of the record (running sums),
//   - the record's autocorrelation at lags 1 ... m (one FFT for the whole record, shared by every
//     factor), and
//   - corrections near both ends of the record that involve only its first and last m samples: an
//     autocorrelation of each end (FFT) and a triangle of index pairs whose centre lies within h of
//     the end, summed by splitting the triangle into squares (cross-correlations by FFT) recursively.
// Theo1's four-point combination ignores a constant and a linear trend, so the record's best-fitting
// quadratic is taken out first and its own (i-independent) contribution is added back analytically;
// what remains is small, which keeps the cancellation of the expanded terms harmless. An a-priori bound
// of the rounding error of the expanded form decides, per factor, whether its result is trusted.
//
// What remains of a long record is not always small: random-walk FM, or any slow wander, leaves an
// energy far above that of the short-term noise that the small factors measure (white phase noise of a
// few ns beside microseconds of wander over a year). Then the record is cut into overlapping blocks,
// each a record of its own whose own quadratic is taken out, so that the energy the expanded terms carry
// is that of the wander within a block: a unit i belongs to every block that holds its slots i ... i + m,
// and the units that two neighbouring blocks share are those of their overlap, so the sum is the sum
// over the blocks less the sum over the overlaps. The blocks of one size serve every factor below a
// quarter of it and keep their autocorrelations from factor to factor. The summed rounding bounds of the
// blocks decide as above; the block size is the largest whose bound, estimated from the whole record's
// expanded result, allows it. Where no form passes, and wherever the direct sum is cheap anyway (small
// factors, few terms), the direct sum is used.
//
// FFTs: FFTW 3 (double precision). Plans are made under a lock shared by the whole program and
// executed with the thread-safe new-array interface.
//
// A record with holes (PhaseRecord::segment): a unit of index i counts only when slots i ... i + m all
// hold readings of one segment, so the units lie in the runs of readings; each run is summed as a
// record of its own, by the direct sum or, where that is dear, by the expanded form above.
//
// Threads: one evaluator belongs to one thread at a time; separate evaluators may run in parallel.

#include <atomic>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "stability/PhaseRecord.h"

namespace kavrel::stability {

// Whether the direct sum is the cheaper method at factor m of a record of M samples.
bool Theo1DirectIsCheap(int M, int m);

class TTheo1Evaluator {
 public:
  // record must outlive the evaluator. cancel (may be null) is polled inside the long loops: once
  // it is set, Dev returns 0 promptly.
  explicit TTheo1Evaluator(const PhaseRecord& record, const std::atomic<bool>* cancel = nullptr);
  ~TTheo1Evaluator();
  TTheo1Evaluator(const TTheo1Evaluator&) = delete;
  TTheo1Evaluator& operator=(const TTheo1Evaluator&) = delete;

  // Theo1 deviation at the even factor m with tau = m * tau0 (the value Theo1Dev returns).
  double Dev(int m, double tauS);

  // The weighted sum of squares alone, by either method (for tests and benchmarks).
  double DirectSum(int m);
  // Returns a negative value when the rounding bound does not allow the expanded form at this factor.
  double ExpandedSum(int m);

  // Expanded: over the whole record (or run); Blocked: over blocks of it with their own quadratics.
  enum class TMethod { Direct, Expanded, Blocked };
  // The method Dev used for the last factor (on a record with holes: for the last run that was not
  // summed directly because it was cheap).
  TMethod LastMethod() const { return m_lastMethod; }
  // The units the last Dev divided by (M - m on a contiguous record).
  long LastTerms() const { return m_lastTerms; }

 private:
  struct TPrepared;
  struct TRun;
  // An evaluator of samples x[1] ... x[M] of a contiguous record that another evaluator holds (a block or a run
  // of it): the samples are read where they are, not copied.
  TTheo1Evaluator(const double* x, int M, const std::atomic<bool>* cancel);
  struct TBlocks;
  struct TPlans;
  bool Cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }
  bool Prepare();
  // The expanded sum and the bound of its rounding error, unchecked; false when it could not be
  // computed (no memory, cancelled, a record with holes).
  bool ExpandedTerms(int m, double& sum, double& bound);
  // The fastest form whose rounding bound allows it (expanded or blocked); a negative value when none.
  double FastSum(int m, TMethod& method);
  // The blocked form with blocks of `length` slots; false when it could not be computed.
  bool BlockedTerms(int m, int length, double& sum, double& bound);
  // The energy that bounds the rounding of the blocked form with blocks of `length` slots.
  double BlockEnergy(int length);
  // The weighted sum of a record with holes: over its runs of readings, each a record of its own.
  double GappedSum(int m, long& units);

  const PhaseRecord& m_record;  // its pieces, for a record with holes
  const double* m_x;            // m_x[k] == x_k, 1 <= k <= m_M
  int m_M;
  const std::atomic<bool>* m_cancel;
  std::shared_ptr<TPlans> m_plans;  // FFT plans, shared with the evaluators of blocks and runs
  int m_lagLimit = INT_MAX;         // the largest lag of the autocorrelation prepared (blocks need only short ones)
  std::unique_ptr<TPrepared> m_prepared;
  TMethod m_lastMethod = TMethod::Direct;
  long m_lastTerms = 0;
  std::vector<std::unique_ptr<TRun>> m_runs;            // evaluators of the long runs, made when first needed
  std::unique_ptr<TBlocks> m_blocks;                    // the blocks of the size last used
  std::vector<std::pair<int, double>> m_blockEnergies;  // BlockEnergy by block size, once computed
};

}  // namespace kavrel::stability
