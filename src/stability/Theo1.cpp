#include "stability/Theo1.h"

#include <fftw3.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "stability/Detrend.h"

namespace kavrel::stability {

namespace {

// ---- Direct sum ----
// Sum over i of (u_i - p_i - q_i)^2 with u_i = x_i + x_{i+m}, p, q the two samples at i + h -/+ delta.
// Contiguous, with independent lanes so that the compiler keeps it in vector registers; the wide-vector
// clones are picked at run time, the build itself stays portable.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define KAVREL_THEO1_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define KAVREL_THEO1_CLONES
#endif

typedef double V8 __attribute__((vector_size(64)));

KAVREL_THEO1_CLONES
double SquaredResidualSum(const double* u, const double* p, const double* q, int n) {
  V8 acc0 = {0, 0, 0, 0, 0, 0, 0, 0};
  V8 acc1 = acc0;
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    V8 u0, u1, p0, p1, q0, q1;  // unaligned loads
    __builtin_memcpy(&u0, u + k, sizeof u0);
    __builtin_memcpy(&u1, u + k + 8, sizeof u1);
    __builtin_memcpy(&p0, p + k, sizeof p0);
    __builtin_memcpy(&p1, p + k + 8, sizeof p1);
    __builtin_memcpy(&q0, q + k, sizeof q0);
    __builtin_memcpy(&q1, q + k + 8, sizeof q1);
    const V8 t0 = u0 - p0 - q0;
    const V8 t1 = u1 - p1 - q1;
    acc0 += t0 * t0;
    acc1 += t1 * t1;
  }
  acc0 += acc1;
  double sum = 0;
  for (int lane = 0; lane < 8; ++lane) sum += acc0[lane];
  for (; k < n; ++k) {
    const double t = u[k] - p[k] - q[k];
    sum += t * t;
  }
  return sum;
}

// Fixed chunks of i: the result does not depend on how many threads share them. A chunk's three
// streams stay in the first-level cache while delta runs through 0 ... h - 1.
constexpr int kTheo1Chunk = 1024;
// Within one chunk the cancel flag is polled every so many values of delta (a few ms of work).
constexpr int kCancelPollDeltas = 256;

bool Set(const std::atomic<bool>* flag) {
  return flag && flag->load(std::memory_order_relaxed);
}

double DirectChunk(const double* x, int first, int last, int m, const std::atomic<bool>* cancel) {
  const int h = m / 2;
  const int n = last - first;
  double u[kTheo1Chunk];
  for (int k = 0; k < n; ++k) u[k] = x[first + k] + x[first + k + m];
  double sum = 0;
  for (int delta = 0; delta < h; ++delta) {
    if (delta % kCancelPollDeltas == kCancelPollDeltas - 1 && Set(cancel)) return 0;
    const double s = SquaredResidualSum(u, x + first + h - delta, x + first + h + delta, n);
    sum += s / (h - delta);
  }
  return sum;
}

double DirectTheo1Sum(const double* x, int count, int m, const std::atomic<bool>* cancel) {
  const int chunks = (count + kTheo1Chunk - 1) / kTheo1Chunk;
  std::vector<double> partial(chunks, 0.0);
  std::atomic<int> next{0};
  auto work = [&] {
    for (int c = next.fetch_add(1); c < chunks && !Set(cancel); c = next.fetch_add(1)) {
      const int first = 1 + c * kTheo1Chunk;
      partial[c] = DirectChunk(x, first, std::min(first + kTheo1Chunk, count + 1), m, cancel);
    }
  };
  // Extra threads only where they pay for themselves.
  const double terms = double(count) * (m / 2);
  unsigned helpers = 0;
  if (terms > 4e6 && chunks > 1) helpers = std::min(std::max(std::thread::hardware_concurrency(), 1u), 4u) - 1;
  std::vector<std::thread> threads;
  try {
    for (unsigned t = 0; t < helpers; ++t) threads.emplace_back(work);
  } catch (...) {
    // No thread to spare: this one does all the chunks.
  }
  work();
  for (auto& t : threads) t.join();
  double sum = 0;
  for (double s : partial) sum += s;
  return sum;
}

// ---- FFT support ----

// FFTW's planner is not reentrant; execution with the new-array functions is.
std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

// Large work arrays (the record's copies, its correlations, spectra and transform buffers) are aligned
// to 2 MiB and offered to the system as transparent huge pages where it supports them: a year-long
// record otherwise costs hundreds of thousands of page faults. The alignment also satisfies FFTW.
struct TWorkFree {
  void operator()(double* p) const { std::free(p); }
};
using WorkPtr = std::unique_ptr<double[], TWorkFree>;

WorkPtr AllocateWork(std::size_t doubles) {
  constexpr std::size_t kHugePage = std::size_t(2) << 20;
  const std::size_t bytes = std::max<std::size_t>(doubles * sizeof(double), 64);
  void* p = nullptr;
  if (posix_memalign(&p, bytes >= kHugePage ? kHugePage : 64, bytes) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (bytes >= kHugePage) madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
  return WorkPtr(static_cast<double*>(p));
}

// A grow-only array of doubles on such memory.
class TWorkArray {
 public:
  // n elements, contents undefined.
  void Resize(std::size_t n) {
    if (n > m_capacity) {
      m_data.reset();
      m_data = AllocateWork(n);
      m_capacity = n;
    }
    m_size = n;
  }
  void Assign(std::size_t n, double value) {
    Resize(n);
    std::fill(m_data.get(), m_data.get() + n, value);
  }
  double* data() { return m_data.get(); }
  const double* data() const { return m_data.get(); }
  double& operator[](std::size_t i) { return m_data[i]; }
  double operator[](std::size_t i) const { return m_data[i]; }
  std::size_t size() const { return m_size; }

 private:
  WorkPtr m_data;
  std::size_t m_size = 0, m_capacity = 0;
};

using FftBuffer = WorkPtr;

// Room for an in-place real transform of size n: 2 (n / 2 + 1) doubles.
std::size_t BufferDoubles(int n) {
  return 2 * (std::size_t(n) / 2 + 1);
}

FftBuffer AllocateBuffer(int n) {
  return AllocateWork(BufferDoubles(n));
}

struct TPlanPair {
  fftw_plan forward = nullptr, backward = nullptr;
};

// Plans for in-place transforms, one pair per size, kept while one evaluator lives: making a plan
// computes its trigonometric tables, which costs as much as several transforms, and the tables of a
// year-long record take tens of megabytes that should not outlive the computation.
class TPlanCache {
 public:
  TPlanCache() = default;
  TPlanCache(const TPlanCache&) = delete;
  TPlanCache& operator=(const TPlanCache&) = delete;
  ~TPlanCache() {
    std::lock_guard lock(PlannerLock());
    for (auto& [n, plans] : m_plans) {
      if (plans.forward) fftw_destroy_plan(plans.forward);
      if (plans.backward) fftw_destroy_plan(plans.backward);
    }
  }

  TPlanPair Get(int n) {
    std::lock_guard lock(PlannerLock());
    // The small sizes serve every computation; their plans are kept for the life of the program (a few
    // megabytes of tables) so that short records, and the window's repeated requests, do not pay for
    // planning again.
    static TPlanCache* const shared = new TPlanCache(true);
    TPlanCache& cache = n <= kSharedPlanSize && !m_shared ? *shared : *this;
    auto it = cache.m_plans.find(n);
    if (it != cache.m_plans.end()) return it->second;
    return cache.Make(n);
  }

 private:
  static constexpr int kSharedPlanSize = 1 << 16;
  explicit TPlanCache(bool shared) : m_shared(shared) {}

  TPlanPair Make(int n) {
    auto it = m_plans.find(n);
    if (it != m_plans.end()) return it->second;
    // FFTW_ESTIMATE plans without touching the arrays: they need the alignment, not the contents.
    FftBuffer scratch = AllocateBuffer(n);
    TPlanPair plans;
    auto* spectrum = reinterpret_cast<fftw_complex*>(scratch.get());
    plans.forward = fftw_plan_dft_r2c_1d(n, scratch.get(), spectrum, FFTW_ESTIMATE);
    plans.backward = fftw_plan_dft_c2r_1d(n, spectrum, scratch.get(), FFTW_ESTIMATE);
    if (!plans.forward || !plans.backward) {
      if (plans.forward) fftw_destroy_plan(plans.forward);
      if (plans.backward) fftw_destroy_plan(plans.backward);
      throw std::runtime_error("FFT plan");
    }
    m_plans.emplace(n, plans);
    return plans;
  }

  std::map<int, TPlanPair> m_plans;
  bool m_shared = false;
};

// Shorter transforms are padded to this size. It is small: the triangles below correlate many short blocks, and
// padding them to a few thousand points cost more than the transforms themselves.
constexpr long kMinimumFftSize = 512;

// Transform sizes: the smaller of 2^k and 5 * 2^k at or above n (and kMinimumFftSize). The factors of the progression
// are 10 * 2^k, which makes every block of the triangles below fit a 5 * 2^k transform exactly, and few distinct sizes
// (plans) serve all factors.
int FftSize(long n) {
  n = std::max(n, kMinimumFftSize);
  long best = 1;
  while (best < n) best *= 2;
  long five = 5;
  while (five < n) five *= 2;
  return int(std::min(best, five));
}

void Forward(const TPlanPair& plans, double* buffer) {
  fftw_execute_dft_r2c(plans.forward, buffer, reinterpret_cast<fftw_complex*>(buffer));
}
void Backward(const TPlanPair& plans, double* buffer) {
  fftw_execute_dft_c2r(plans.backward, reinterpret_cast<fftw_complex*>(buffer), buffer);
}

// A transform buffer that is reused: it grows to the largest size asked for (fresh pages for every
// transform would cost more than the transforms themselves).
class TScratch {
 public:
  // The buffer for size n holding `count` values of `data`, zero-padded.
  double* Load(int n, const double* data, int count) {
    const std::size_t doubles = BufferDoubles(n);
    if (doubles > m_capacity) {
      m_buffer.reset();
      m_buffer = AllocateBuffer(n);
      m_capacity = doubles;
    }
    if (count > 0) std::memcpy(m_buffer.get(), data, sizeof(double) * count);
    std::memset(m_buffer.get() + count, 0, sizeof(double) * (doubles - count));
    return m_buffer.get();
  }

 private:
  FftBuffer m_buffer;
  std::size_t m_capacity = 0;
};

// ---- Linear correlation with bounded transforms ----
// c(e) = sum_i a[i] b[i + e] over the e asked for. Short sequences take one transform of at least
// na + nb - 1 points. Longer ones are cut into blocks of kBlock samples: the correlation of block s of
// a with block t of b lands at e = (t - s) kBlock + e', |e'| < kBlock, so the products of their spectra
// are summed by the offset k = t - s and transformed back once per offset. Transforms then never exceed
// 2 kBlock points, which keeps FFTW's plans (and their tables) small and cheap to make, whatever the
// length of the record.
constexpr int kBlock = 1 << 18;

// out = conj(a) * b over n complex values stored as (re, im) pairs; out may be b. Written out in real
// arithmetic: the library's complex product checks for infinities on every element.
void MultiplyConjugate(const double* a, const double* b, int n, double* out) {
  for (int k = 0; k < n; ++k) {
    const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
    out[2 * k] = ar * br + ai * bi;
    out[2 * k + 1] = ar * bi - ai * br;
  }
}

// acc += conj(a) * b.
void MultiplyConjugateAdd(const double* a, const double* b, int n, double* acc) {
  for (int k = 0; k < n; ++k) {
    const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
    acc[2 * k] += ar * br + ai * bi;
    acc[2 * k + 1] += ar * bi - ai * br;
  }
}

// One pair of sequences of a correlation: c(e) = sum_i a[i] b[i + e].
struct TCorrelationPair {
  const double* a;
  const double* b;
};

class TCorrelator {
 public:
  explicit TCorrelator(TPlanCache& plans) : m_plans(plans) {}

  // Calls add(e, part) with parts that sum to c(e), for every e in [eMin, eMax]. Returns false when
  // cancelled.
  template <class Add>
  bool Run(const double* a, long na, const double* b, long nb, long eMin, long eMax, Add add,
           const std::atomic<bool>* cancel) {
    const TCorrelationPair pair{a, b};
    return RunSum(&pair, 1, na, nb, eMin, eMax, add, cancel);
  }

  // The same for the sum of the correlations of several pairs of sequences of the same lengths: their
  // spectra's products are summed before the one transform back (a shared transform back is a third
  // of the work of each further pair).
  template <class Add>
  bool RunSum(const TCorrelationPair* pairs, int count, long na, long nb, long eMin, long eMax, Add add,
              const std::atomic<bool>* cancel) {
    eMin = std::max(eMin, -(na - 1));
    eMax = std::min(eMax, nb - 1);
    if (na <= 0 || nb <= 0 || eMin > eMax || count <= 0) return true;
    if (na <= kBlock && nb <= kBlock) {
      // A circular correlation of `size` points holds c(e) unmixed where no lag of the other side of the
      // circle reaches e: size > nb - 1 - eMin and size > eMax + na - 1 (na + nb - 1 for every lag).
      const int size = FftSize(std::max(nb - eMin, na + eMax));
      const TPlanPair plan = m_plans.Get(size);
      const int bins = size / 2 + 1;
      double* sum = nullptr;  // the summed products, in the buffer of the first pair
      for (int c = 0; c < count; ++c) {
        const TCorrelationPair& pair = pairs[c];
        double* u = (c == 0 ? m_u : m_w).Load(size, pair.a, int(na));
        double* v = pair.b == pair.a && nb == na ? nullptr : m_v.Load(size, pair.b, int(nb));
        Forward(plan, u);
        if (v) Forward(plan, v);
        if (c == 0) {
          sum = u;
          if (v) {
            MultiplyConjugate(u, v, bins, u);
          } else {
            for (int k = 0; k < bins; ++k) {
              const double re = u[2 * k], im = u[2 * k + 1];
              u[2 * k] = re * re + im * im;
              u[2 * k + 1] = 0;
            }
          }
        } else if (v) {
          MultiplyConjugateAdd(u, v, bins, sum);
        } else {
          for (int k = 0; k < bins; ++k) sum[2 * k] += u[2 * k] * u[2 * k] + u[2 * k + 1] * u[2 * k + 1];
        }
      }
      Backward(plan, sum);
      for (long e = eMin; e <= eMax; ++e) add(e, sum[e >= 0 ? e : size + e] / size);
      return true;
    }
    constexpr int size = 2 * kBlock;
    constexpr int bins = kBlock + 1;
    const TPlanPair plan = m_plans.Get(size);
    const long blocksA = (na + kBlock - 1) / kBlock, blocksB = (nb + kBlock - 1) / kBlock;
    auto spectra = [&](const double* x, long n, long blocks, double* out) {
      for (long s = 0; s < blocks && !Set(cancel); ++s) {
        double* u = m_u.Load(size, x + s * kBlock, int(std::min<long>(kBlock, n - s * kBlock)));
        Forward(plan, u);
        std::memcpy(out + std::size_t(s) * 2 * bins, u, sizeof(double) * 2 * bins);
      }
    };
    // Grown, never shrunk: the same correlator serves ever longer factors.
    const std::size_t perA = std::size_t(blocksA) * 2 * bins, perB = std::size_t(blocksB) * 2 * bins;
    std::vector<bool> same(static_cast<std::size_t>(count));
    std::size_t doublesB = 0;
    for (int c = 0; c < count; ++c) {
      same[c] = pairs[c].a == pairs[c].b && na == nb;
      if (!same[c]) doublesB += perB;
    }
    m_spectraA.Resize(perA * count);
    m_spectraB.Resize(std::max<std::size_t>(doublesB, 1));
    std::vector<const double*> specA(static_cast<std::size_t>(count)), specB(static_cast<std::size_t>(count));
    std::size_t nextB = 0;
    for (int c = 0; c < count; ++c) {
      specA[c] = m_spectraA.data() + perA * c;
      spectra(pairs[c].a, na, blocksA, m_spectraA.data() + perA * c);
      if (same[c]) {
        specB[c] = specA[c];
      } else {
        specB[c] = m_spectraB.data() + nextB;
        spectra(pairs[c].b, nb, blocksB, m_spectraB.data() + nextB);
        nextB += perB;
      }
    }
    if (Set(cancel)) return false;
    // Offsets whose lags e' in (-kBlock, kBlock) reach [eMin, eMax].
    auto floorDiv = [](long x, long y) { return x >= 0 ? x / y : -((-x + y - 1) / y); };
    const long kMin = std::max(-(blocksA - 1), floorDiv(eMin, kBlock));
    const long kMax = std::min(blocksB - 1, floorDiv(eMax + kBlock - 1, kBlock));
    for (long k = kMin; k <= kMax; ++k) {
      if (Set(cancel)) return false;
      double* u = m_u.Load(size, nullptr, 0);
      for (int c = 0; c < count; ++c)
        for (long s = std::max(0L, -k); s < blocksA && s + k < blocksB; ++s)
          MultiplyConjugateAdd(specA[c] + std::size_t(s) * 2 * bins, specB[c] + std::size_t(s + k) * 2 * bins, bins, u);
      Backward(plan, u);
      const long from = std::max(eMin, k * kBlock - (kBlock - 1)), to = std::min(eMax, k * kBlock + (kBlock - 1));
      for (long e = from; e <= to; ++e) {
        const long lag = e - k * kBlock;
        add(e, u[lag >= 0 ? lag : size + lag] / size);
      }
    }
    return true;
  }

 private:
  TPlanCache& m_plans;
  TScratch m_u, m_v, m_w;
  TWorkArray m_spectraA, m_spectraB;  // interleaved real and imaginary parts
};

// out[L] = sum over the sequences f of sum_k f[k] f[k + L], for L = 0 ... min(n - 1, maxLag) (n values of each
// f); out has n values, those of the larger lags are 0.
bool AutoCorrelations(const double* const* fs, int count, int n, TWorkArray& out, TCorrelator& correlator,
                      const std::atomic<bool>* cancel, int maxLag = INT_MAX) {
  out.Assign(n, 0.0);
  if (n <= 64) {
    for (int L = 0; L < n; ++L) {
      double s = 0;
      for (int c = 0; c < count; ++c)
        for (int k = 0; k + L < n; ++k) s += fs[c][k] * fs[c][k + L];
      out[L] = s;
    }
    return true;
  }
  std::vector<TCorrelationPair> pairs;
  for (int c = 0; c < count; ++c) pairs.push_back({fs[c], fs[c]});
  return correlator.RunSum(
      pairs.data(), count, n, n, 0, std::min(n - 1, maxLag), [&](long e, double part) { out[e] += part; }, cancel);
}

bool AutoCorrelation(const double* f, int n, TWorkArray& out, TCorrelator& correlator, const std::atomic<bool>* cancel,
                     int maxLag = INT_MAX) {
  return AutoCorrelations(&f, 1, n, out, correlator, cancel, maxLag);
}

// ---- The triangles of index pairs near the ends ----
// Sum over 0 <= i <= j, i + j < n (n = m - 1), j - i = 2 delta even, of f_i f_j / (h - delta): the
// products whose centre lies within the first h samples. Only even lags weigh, so the even and the odd
// samples make two triangles of their own, each over about h samples with a weight at every lag
// (g_a g_b / (h - (b - a)) over a + b < side): half the work of the interleaved triangle. Each is split
// into a square and two triangles of half the side, recursively; a square is a cross-correlation of
// two blocks (FFT), small pieces are summed directly as dot products against the weights laid out by
// lag. The triangles of both ends, even and odd samples, have the same side and weights: they are
// summed together (channels), so that each square takes one transform back for all of them.
class TEndTriangle {
 public:
  // `count` sequences g of `side` values; weights[d] for 0 <= d < side; negative lags weigh nothing.
  TEndTriangle(const double* const* g, int count, int side, const double* weights, const std::atomic<bool>* cancel,
               TCorrelator& correlator)
      : m_f(g), m_count(count), m_weights(weights), m_side(side), m_cancel(cancel), m_correlator(correlator) {}

  double Sum() { return Triangle(0, 0, m_side); }

 private:
  // Below this side a piece is summed directly (side^2 products): on a year the direct pieces at 384 took about
  // a sixth of Theo1, more than the transforms of 256 points that replace them.
  static constexpr int kDirectSide = 128;

  // sum_b W(d0 + b) f[j0 + b] over b < count: one row of a block of sequence f.
  double Row(const double* f, long d0, int j0, int count) const {
    if (d0 < 0) {  // the lags below 0 weigh nothing
      j0 += int(-d0);
      count -= int(-d0);
      d0 = 0;
    }
    return count > 0 ? Dot(m_weights + d0, f + j0, count) : 0.0;
  }

  static double Dot(const double* a, const double* b, int n) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
      s0 += a[k] * b[k];
      s1 += a[k + 1] * b[k + 1];
      s2 += a[k + 2] * b[k + 2];
      s3 += a[k + 3] * b[k + 3];
    }
    for (; k < n; ++k) s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
  }

  // Pairs (i0 + a, j0 + b) with a, b >= 0, a + b < n.
  double Triangle(int i0, int j0, int n) {
    if (n <= 0 || j0 + n - 1 - i0 < 0 || Set(m_cancel)) return 0;
    if (n <= kDirectSide) {
      double s = 0;
      for (int c = 0; c < m_count; ++c)
        for (int a = 0; a < n; ++a) s += m_f[c][i0 + a] * Row(m_f[c], long(j0) - (i0 + a), j0, n - a);
      return s;
    }
    const int p = (n + 1) / 2;  // the square p x p lies inside, the two rest triangles do not overlap
    return Square(i0, j0, p) + Triangle(i0 + p, j0, n - p) + Triangle(i0, j0 + p, n - p);
  }

  // Pairs (i0 + a, j0 + b), 0 <= a, b < p.
  double Square(int i0, int j0, int p) {
    const long base = long(j0) - i0;  // d = base + b - a
    if (base + p - 1 < 0 || Set(m_cancel)) return 0;
    if (p <= kDirectSide) {
      double s = 0;
      for (int c = 0; c < m_count; ++c)
        for (int a = 0; a < p; ++a) s += m_f[c][i0 + a] * Row(m_f[c], base - a, j0, p);
      return s;
    }
    // c(e) = sum_a f[i0 + a] f[j0 + a + e] for e = -(p - 1) ... p - 1; the lags below -base weigh nothing.
    TCorrelationPair pairs[kMaxChannels];
    for (int c = 0; c < m_count; ++c) pairs[c] = {m_f[c] + i0, m_f[c] + j0};
    double s = 0;
    m_correlator.RunSum(
        pairs, m_count, p, p, -base, p - 1, [&](long e, double part) { s += m_weights[base + e] * part; }, m_cancel);
    return s;
  }

 public:
  static constexpr int kMaxChannels = 4;

 private:
  const double* const* m_f;
  int m_count;
  const double* m_weights;
  int m_side;
  const std::atomic<bool>* m_cancel;
  TCorrelator& m_correlator;
};

// What both ends of the record contribute at factor m: the sum of the autocorrelations of their m samples, and
// the sum of their triangles. front and rear hold the ends' samples, the rear read backwards.
struct TEndSums {
  TWorkArray correlation;  // lags 0 ... m - 1
  // The ends' samples f_0, f_2, ... (front, rear) and f_1, f_3, ... (front, rear); each h values.
  TWorkArray channels[TEndTriangle::kMaxChannels];
  double triangle = 0;
  bool failed = false;

  // weights[k] = 1 / (h - k) for k < h. The autocorrelations and the triangles go side by side on two threads
  // when they are long enough to pay for it.
  void Compute(const double* front, const double* rear, int m, const double* weights, const std::atomic<bool>* cancel,
               TCorrelator& autoCorrelator, TCorrelator& triangleCorrelator) {
    failed = false;
    triangle = 0;
    bool autoDone = false;
    auto autocorrelations = [&] {
      try {
        const double* ends[2] = {front, rear};
        autoDone = AutoCorrelations(ends, 2, m, correlation, autoCorrelator, cancel);
      } catch (...) {
        autoDone = false;
      }
    };
    std::thread other;
    if (m >= 32768) {
      try {
        other = std::thread(autocorrelations);
      } catch (...) {
        // No thread to spare: this one does both, below.
      }
    }
    try {
      // Pairs (2a, 2b) with 2a + 2b < m - 1, and (2a + 1, 2b + 1) with 2a + 2b + 2 < m - 1: the odd triangle's
      // side is one less. It is summed with side h like the even one, less its pairs on a + b = h - 1.
      const int h = m / 2;
      const double* ends[2] = {front, rear};
      const double* g[TEndTriangle::kMaxChannels];
      for (int end = 0; end < 2; ++end) {
        TWorkArray& even = channels[end];
        TWorkArray& odd = channels[2 + end];
        even.Resize(std::size_t(h));
        odd.Resize(std::size_t(h));
        const double* f = ends[end];
        for (int a = 0; a < h; ++a) {
          even[a] = f[2 * a];
          odd[a] = f[2 * a + 1];
        }
        g[end] = even.data();
        g[2 + end] = odd.data();
      }
      double sum = TEndTriangle(g, TEndTriangle::kMaxChannels, h, weights, cancel, triangleCorrelator).Sum();
      for (int end = 0; end < 2; ++end) {
        const double* odd = g[2 + end];
        for (int a = 0; 2 * a <= h - 1; ++a) sum -= odd[a] * odd[h - 1 - a] * weights[h - 1 - 2 * a];
      }
      triangle = sum;
    } catch (...) {
      failed = true;  // out of memory: the caller falls back to the direct sum
    }
    if (other.joinable())
      other.join();
    else
      autocorrelations();
    if (!autoDone) failed = true;
  }
};

// ---- The rounding bound, and blocks of the record ----

// The rounding bound of the expanded form: kBoundPerEnergy * log2(transform size) * (sum of the weights
// 1 / (h - delta)) * (energy of the detrended record). Each correlation value carries an FFT rounding
// error of order eps log2(size) times the energy of the record; the combination weighs about ten of them
// per delta. A result is trusted only where the bound stays below kBoundShare of it. (On random-walk
// records of half a million samples the bound is some thousand times the error actually found against
// the direct sum, 1e-14 and less.)
constexpr double kBoundPerEnergy = 16.0 * 2.220446049250313e-16;
constexpr double kBoundShare = 1e-10;

bool BoundAllows(double sum, double bound) {
  return sum > 0 && bound <= kBoundShare * sum;
}

// The transform size that enters the bound for a record of M samples. Short records count as 4096
// points, the smallest transform this bound was set for: the bound of short records stays where it was.
constexpr int kBoundMinimumFftSize = 4096;
int BoundFftSize(int M) {
  return std::min(std::max(FftSize(2L * M - 1), kBoundMinimumFftSize), 2 * kBlock);
}

// sum_{delta < h} 1 / (h - delta).
double WeightSum(int h) {
  double s = 0;
  for (int k = h; k >= 1; --k) s += 1.0 / k;
  return s;
}

// The blocked form: blocks of `length` slots, each overlapping the next by a quarter of its length, and
// between them those overlaps, which count negatively. A unit (window of m + 1 slots, m < length / 4)
// lies in one block, or in two neighbouring ones exactly when it lies in their overlap.
struct TBlockPiece {
  int first = 0, count = 0;  // slots first ... first + count - 1 of the record
  int sign = 1;
};

std::vector<TBlockPiece> BlockLayout(int M, int length) {
  const int overlap = length / 4, stride = length - overlap;
  std::vector<TBlockPiece> pieces;
  for (long first = 1;; first += stride) {
    const long last = std::min<long>(first + length - 1, M);
    pieces.push_back({int(first), int(last - first + 1), 1});
    if (last == M) break;
    pieces.push_back({int(first + stride), overlap, -1});
  }
  return pieces;
}

// Where the direct sum costs no more than the expanded form: this many passes over the record.
constexpr double kDirectPasses = 48.0;

// Block sizes tried, largest first (fewest blocks, least work at the ends), down to the smallest.
constexpr int kLargestBlock = 1 << 21, kSmallestBlock = 1 << 10;

}  // namespace

// ---- What every factor shares ----

struct TTheo1Evaluator::TPlans {
  TPlanCache cache;
};

struct TTheo1Evaluator::TBlocks {
  struct TPiece {
    TBlockPiece where;
    std::unique_ptr<TTheo1Evaluator> evaluator;  // reads the block where it lies in the record
  };
  int length = 0;
  std::vector<std::unique_ptr<TPiece>> pieces;
};

struct TTheo1Evaluator::TPrepared {
  TWorkArray r;                        // r[k] = x_k - quadratic(k), k = 1 ... M (r[0] unused)
  double curvature = 0;                // the quadratic's coefficient of k^2
  long double total1 = 0, total2 = 0;  // sums of r and r^2 over the record
  TWorkArray R;                        // R[L] = sum_k r_k r_{k+L}, L = 0 ... maxLag (M values, 0 past maxLag)
  int maxLag = 0;
  int fftSize = 0;
  TPlanCache* plans = nullptr;
  // Work of the ends, kept from factor to factor so that its memory is reused.
  std::unique_ptr<TCorrelator> autoCorrelator, triangleCorrelator;
  TEndSums ends;
  TWorkArray back, weights;
};

// A long run of readings of a record with holes, with an evaluator of its own that reads it in place.
struct TTheo1Evaluator::TRun {
  int first = 0;                               // its first slot in the whole record
  std::unique_ptr<TTheo1Evaluator> evaluator;  // reads the run where it lies in the record
};

TTheo1Evaluator::TTheo1Evaluator(const PhaseRecord& record, const std::atomic<bool>* cancel)
    : m_record(record), m_x(record.X()), m_M(record.M), m_cancel(cancel) {}

namespace {
const PhaseRecord& ContiguousPlaceholder() {
  static const PhaseRecord* const empty = new PhaseRecord;
  return *empty;
}
}  // namespace

TTheo1Evaluator::TTheo1Evaluator(const double* x, int M, const std::atomic<bool>* cancel)
    : m_record(ContiguousPlaceholder()), m_x(x), m_M(M), m_cancel(cancel) {}

TTheo1Evaluator::~TTheo1Evaluator() = default;

bool TTheo1Evaluator::Prepare() {
  if (m_prepared) return true;
  const int M = m_M;
  const double* x = m_x;
  auto p = std::make_unique<TPrepared>();
  if (!m_plans) m_plans = std::make_shared<TPlans>();
  p->plans = &m_plans->cache;
  // The fit need not be exact, only take out most of the trend; its curvature comes back
  // analytically.
  p->r.Assign(std::size_t(M) + 1, 0.0);
  p->curvature = RemoveQuadratic(x + 1, std::size_t(M), p->r.data() + 1).Curvature();
  for (int k = 1; k <= M; ++k) {
    p->total1 += p->r[k];
    p->total2 += (long double)p->r[k] * p->r[k];
  }
  if (Cancelled()) return false;
  {
    TCorrelator correlator(*p->plans);
    if (!AutoCorrelation(p->r.data() + 1, M, p->R, correlator, m_cancel, m_lagLimit)) return false;
  }
  p->maxLag = std::min(M - 1, m_lagLimit);
  p->fftSize = BoundFftSize(M);
  if (Cancelled()) return false;
  m_prepared = std::move(p);
  return true;
}

double TTheo1Evaluator::DirectSum(int m) {
  if (!m_record.Contiguous()) {
    // Over the runs of readings, each directly.
    double sum = 0;
    for (const TSlotRun& piece : m_record.pieces)
      if (piece.Length() > m) sum += DirectTheo1Sum(m_x + piece.first - 1, piece.Length() - m, m, m_cancel);
    return sum;
  }
  return DirectTheo1Sum(m_x, m_M - m, m, m_cancel);
}

double TTheo1Evaluator::ExpandedSum(int m) {
  double sum = 0, bound = 0;
  if (!ExpandedTerms(m, sum, bound) || !BoundAllows(sum, bound)) return -1;
  return sum;
}

bool TTheo1Evaluator::ExpandedTerms(int m, double& result, double& bound) {
  if (!m_record.Contiguous()) return false;  // the expanded form needs every slot; GappedSum splits the record
  try {
    if (!Prepare()) return false;
  } catch (...) {
    return false;  // no memory for the record's transform: the direct sum remains
  }
  TPrepared& p = *m_prepared;
  const int M = m_M, h = m / 2, N = M - m;
  if (m > p.maxLag) return false;  // the factor needs R at lags up to m
  const double* r = p.r.data();
  const TWorkArray& R = p.R;

  TWorkArray& back = p.back;
  TWorkArray& weights = p.weights;
  try {
    back.Resize(m);
    weights.Assign(std::size_t(h) + 1, 0.0);
    if (!p.autoCorrelator) p.autoCorrelator = std::make_unique<TCorrelator>(*p.plans);
    if (!p.triangleCorrelator) p.triangleCorrelator = std::make_unique<TCorrelator>(*p.plans);
  } catch (...) {
    return false;
  }
  for (int j = 0; j < m; ++j) back[j] = r[M - j];
  for (int delta = 0; delta < h; ++delta) weights[std::size_t(delta)] = 1.0 / (h - delta);

  TEndSums& ends = p.ends;
  ends.Compute(r + 1, back.data(), m, weights.data(), m_cancel, *p.autoCorrelator, *p.triangleCorrelator);
  if (ends.failed || Set(m_cancel)) return false;
  const TWorkArray& ec = ends.correlation;  // both ends' autocorrelations, summed

  // Window sums of r and r^2 over r_{1+L} ... r_{N+L} (0 <= L <= m): the whole record less its first
  // L and its last m - L samples. They are needed at L = lo = h - delta and L = hi = h + delta; running
  // sums in extended precision walk L upwards through both ranges.
  const long double t1 = p.total1, t2 = p.total2;
  long double head1 = 0, head2 = 0, tail1 = 0, tail2 = 0;  // first L, last m - L samples
  for (int k = M - m + 1; k <= M; ++k) {
    tail1 += r[k];
    tail2 += (long double)r[k] * r[k];
  }
  auto step = [&](int L) {  // from L - 1 to L: sample L joins the head, sample M - m + L leaves the tail
    head1 += r[L];
    head2 += (long double)r[L] * r[L];
    tail1 -= r[M - m + L];
    tail2 -= (long double)r[M - m + L] * r[M - m + L];
  };
  const long double window1At0 = t1 - head1 - tail1, window2At0 = t2 - head2 - tail2;
  // The quadratic's four-point value is the same for every i: g = 2 c (h^2 - delta^2).
  auto g = [&](int delta) { return 2.0L * p.curvature * (double(h) * h - double(delta) * delta); };
  long double sum = 0, weightSum = 0;
  // Window terms at lo (delta = h - L) and at hi (delta = L - h).
  for (int L = 1; L < m; ++L) {
    step(L);
    const long double window1 = t1 - head1 - tail1, window2 = t2 - head2 - tail2;
    if (L <= h) {
      const int delta = h - L;
      sum += (window2 - 2.0L * g(delta) * window1) / (h - delta);
    }
    if (L >= h) {
      const int delta = L - h;
      sum += (window2 - 2.0L * g(delta) * window1) / (h - delta);
    }
  }
  step(m);
  const long double window1AtM = t1 - head1 - tail1, window2AtM = t2 - head2 - tail2;
  const long double squaresOfA = window2At0 + window2AtM + 2.0L * R[m];
  const long double sumOfA = window1At0 + window1AtM;
  for (int delta = 0; delta < h; ++delta) {
    const int lo = h - delta, hi = h + delta;
    const long double w = 1.0L / lo;
    // The rest of sum over i of (g + a_i - r_{i+lo} - r_{i+hi})^2 with a_i = r_i + r_{i+m}, expanded.
    const long double cross = -4.0L * ((long double)R[lo] + R[hi]) + 2.0L * ((long double)ec[hi] + ec[lo]);
    const long double centred = 2.0L * R[2 * delta];
    const long double gd = g(delta);
    sum += w * (squaresOfA + cross + centred + N * gd * gd + 2.0L * gd * sumOfA);
    weightSum += w;
  }
  sum -= 2.0L * (long double)ends.triangle;

  bound = kBoundPerEnergy * std::log2(double(p.fftSize)) * double(weightSum) * double(p.total2);
  result = double(sum);
  return true;
}

double TTheo1Evaluator::BlockEnergy(int length) {
  for (const auto& [size, energy] : m_blockEnergies)
    if (size == length) return energy;
  // Estimated from every kStride-th sample of each piece: it only picks the block size, the blocks' own
  // bounds (from all their samples) decide whether the result is taken.
  constexpr int kStride = 8;
  const double* x = m_x;
  std::vector<double> samples;
  long double energy = 0;
  for (const TBlockPiece& piece : BlockLayout(m_M, length)) {
    if (Cancelled()) return HUGE_VAL;
    samples.clear();
    for (int k = piece.first; k < piece.first + piece.count; k += kStride) samples.push_back(x[k]);
    RemoveQuadratic(samples.data(), samples.size(), samples.data());
    long double squares = 0;
    for (double v : samples) squares += (long double)v * v;
    energy += std::log2(double(BoundFftSize(piece.count))) * squares * (double(piece.count) / samples.size());
  }
  m_blockEnergies.emplace_back(length, double(energy));
  return double(energy);
}

bool TTheo1Evaluator::BlockedTerms(int m, int length, double& result, double& bound) {
  if (!m_blocks || m_blocks->length != length) {
    m_blocks.reset();  // one size at a time: the blocks of a year hold several copies of it
    try {
      auto blocks = std::make_unique<TBlocks>();
      blocks->length = length;
      const double* x = m_x;
      for (const TBlockPiece& where : BlockLayout(m_M, length)) {
        auto piece = std::make_unique<TBlocks::TPiece>();
        piece->where = where;
        piece->evaluator.reset(new TTheo1Evaluator(x + where.first - 1, where.count, m_cancel));
        piece->evaluator->m_plans = m_plans;
        piece->evaluator->m_lagLimit = length / 4;  // the blocks serve factors below a quarter of their length
        blocks->pieces.push_back(std::move(piece));
      }
      m_blocks = std::move(blocks);
    } catch (...) {
      return false;
    }
  }
  long double sum = 0;
  double bounds = 0;
  for (const auto& piece : m_blocks->pieces) {
    if (Cancelled()) return false;
    const int n = piece->where.count;
    if (n <= m) continue;  // no unit
    double part = 0, partBound = 0;
    // A few dozen passes over the block: the direct sum costs no more than the expanded form. (The
    // floor of a few milliseconds that Theo1DirectIsCheap grants a whole record does not apply: it
    // would be paid by every block.)
    if ((double(n) - m) * (m / 2) <= kDirectPasses * n)
      part = piece->evaluator->DirectSum(m);
    else if (!piece->evaluator->ExpandedTerms(m, part, partBound))
      return false;
    sum += piece->where.sign * (long double)part;
    bounds += partBound;
  }
  result = double(sum);
  bound = bounds;
  return !Cancelled();
}

double TTheo1Evaluator::FastSum(int m, TMethod& method) {
  // Blocks serve only factors below a quarter of their length: past that, and a progression goes
  // upwards, they would hold their copies of the record for nothing while the largest factors need
  // memory of their own.
  if (m_blocks && m_blocks->length / 4 <= m) m_blocks.reset();
  double sum = 0, bound = 0;
  if (!ExpandedTerms(m, sum, bound) || Cancelled()) return -1;
  if (BoundAllows(sum, bound)) {
    method = TMethod::Expanded;
    return sum;
  }
  // The whole record's result, though not exact enough, bounds the sum from below; the largest blocks
  // whose own bound stays well below that are used.
  const double atLeast = sum - bound;
  if (!(atLeast > 0)) return -1;
  const double weights = WeightSum(m / 2);
  try {
    for (int length = kLargestBlock; length >= kSmallestBlock && length / 4 > m; length /= 2) {
      if (length >= m_M) continue;
      const double expected = kBoundPerEnergy * weights * BlockEnergy(length);
      if (!(expected <= 0.25 * kBoundShare * atLeast)) continue;
      if (!BlockedTerms(m, length, sum, bound) || !BoundAllows(sum, bound)) return -1;
      method = TMethod::Blocked;
      return sum;
    }
  } catch (...) {
    // No memory for the estimate: the direct sum remains.
  }
  return -1;
}

bool Theo1DirectIsCheap(int M, int m) {
  // A few dozen passes over the record, or a few milliseconds whatever the record.
  const double terms = (double(M) - m) * (m / 2);
  return terms <= std::max(kDirectPasses * M, 2e7);
}

double TTheo1Evaluator::GappedSum(int m, long& units) {
  units = 0;
  double sum = 0;
  for (const TSlotRun& piece : m_record.pieces) {
    const int L = piece.Length();
    if (L - m <= 0) continue;
    if (Cancelled()) return 0;
    units += L - m;
    if (Theo1DirectIsCheap(L, m)) {
      sum += DirectTheo1Sum(m_x + piece.first - 1, L - m, m, m_cancel);
      continue;
    }
    // A long run: its own evaluator, kept for the larger factors.
    auto it = std::find_if(m_runs.begin(), m_runs.end(), [&](const auto& run) { return run->first == piece.first; });
    if (it == m_runs.end()) {
      auto run = std::make_unique<TRun>();
      run->first = piece.first;
      run->evaluator.reset(new TTheo1Evaluator(m_x + piece.first - 1, L, m_cancel));
      if (!m_plans) m_plans = std::make_shared<TPlans>();
      run->evaluator->m_plans = m_plans;
      m_runs.push_back(std::move(run));
      it = m_runs.end() - 1;
    }
    double part = (*it)->evaluator->FastSum(m, m_lastMethod);
    if (part < 0) {
      part = (*it)->evaluator->DirectSum(m);
      m_lastMethod = TMethod::Direct;
    }
    sum += part;
  }
  return sum;
}

double TTheo1Evaluator::Dev(int m, double tauS) {
  const int M = m_M;
  m_lastTerms = 0;
  if (m < 2 || m % 2 != 0 || M - m <= 0) return 0;
  if (!m_record.Contiguous()) {
    long units = 0;
    m_lastMethod = TMethod::Direct;
    const double sum = GappedSum(m, units);
    if (Cancelled() || units == 0) return 0;
    m_lastTerms = units;
    const double variance = sum / (0.75 * double(units) * tauS * tauS);
    if (!std::isfinite(variance) || variance <= 0) return 0;
    const double v = std::sqrt(variance);
    return std::isfinite(v) ? v : 0.0;
  }
  const int N = M - m;
  m_lastTerms = N;
  double sum = -1;
  if (!Theo1DirectIsCheap(M, m)) sum = FastSum(m, m_lastMethod);
  if (Cancelled()) return 0;
  if (sum < 0) {
    sum = DirectSum(m);
    m_lastMethod = TMethod::Direct;
  }
  if (Cancelled()) return 0;
  const double variance = sum / (0.75 * N * tauS * tauS);
  if (!std::isfinite(variance) || variance <= 0) return 0;
  const double v = std::sqrt(variance);
  return std::isfinite(v) ? v : 0.0;
}

}  // namespace kavrel::stability
