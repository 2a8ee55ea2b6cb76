/*
 * Models the slowly changing values a receiver reports (PPS time interval, EFC, holdover
 * uncertainty, figures of merit) and its SCPI error queue, all driven by the elapsed seconds each
 * call passes in. AdvanceTo runs one random-walk Step per whole second, then queues any canned
 * errors that have come due. When SlotValues is set, Step does nothing and HoldSlot derives the
 * values from the seed and a slot number instead. Every state-dependent value reads StateWord,
 * which combines the state script with the unlock time.
 */
#include "sim/ReceiverModel.h"

#include <algorithm>
#include <cmath>

namespace kavrel::sim {
namespace {

// Entries the --errors switch queues in turn: standard SCPI errors a SmartClock reports.
struct TCannedError {
  int Code;
  const char* Text;
};
constexpr TCannedError kCannedErrors[] = {
    {-230, "Data stale"},
    {-221, "Settings conflict"},
    {-310, "System error"},
};

// Most steps a single AdvanceTo takes: a day; older history does not matter for bounded walks.
constexpr long long kMaxStepsPerAdvance = 86400;

}  // namespace

TReceiverModel::TReceiverModel(const TSimOptions& options)
    : m_options(options), m_sky(options.Seed), m_rng(options.Seed) {
  // Starts the PPS time interval uniformly within ±5 ns.
  m_ppsTiSec = (Random() - 0.5) * 10e-9;
  // With errors on, the first one is due at 0, so the constructor's AdvanceTo(0) queues it at
  // once.
  if (m_options.Errors) m_nextErrorSec = 0;
  AdvanceTo(0);
}

double TReceiverModel::Random() {
  // The top 53 bits scaled by 2^-53 give a double uniform in [0, 1).
  return static_cast<double>(m_rng() >> 11) * 0x1.0p-53;
}

const std::string& TReceiverModel::StateWord() const {
  static const std::string kHold = "HOLD";
  if (m_options.UnlockAtSec >= 0 && m_elapsedSec >= m_options.UnlockAtSec) return kHold;
  // The script must hold at least one step; the last step whose AtSec has passed wins, otherwise
  // the first.
  const TStateStep* current = &m_options.StateScript.front();
  for (const auto& step : m_options.StateScript)
    if (step.AtSec <= m_elapsedSec) current = &step;
  return current->Word;
}

double TReceiverModel::PpsBoundSec() const {
  const std::string& state = StateWord();
  if (state == "LOCK") return 30e-9;
  if (state == "REC") return 100e-9;
  return 300e-9;
}

void TReceiverModel::Step() {
  if (m_options.SlotValues) return;
  // PPS TI: a random walk folded back at the bound of the current state.
  const double bound = PpsBoundSec();
  // A uniform step over ±√3·kPpsStepSec has a standard deviation of exactly kPpsStepSec.
  m_ppsTiSec += (Random() - 0.5) * 2 * std::sqrt(3.0) * kPpsStepSec;
  // Reflects at the bound: with a 30 ns bound, 34 ns becomes 26 ns.
  if (m_ppsTiSec > bound) m_ppsTiSec = 2 * bound - m_ppsTiSec;
  if (m_ppsTiSec < -bound) m_ppsTiSec = -2 * bound - m_ppsTiSec;
  // Catches values that reflection leaves outside, such as when a tighter state bound begins.
  m_ppsTiSec = std::clamp(m_ppsTiSec, -bound, bound);
  // EFC: slow drift plus a little bounded noise.
  m_efcNoise = std::clamp(m_efcNoise + (Random() - 0.5) * 0.2, -3.0, 3.0);
  // Holdover uncertainty: between 1.0 and 9.9 us, moving slowly.
  m_hupSec = std::clamp(m_hupSec + (Random() - 0.5) * 0.02e-6, 1.0e-6, 9.9e-6);
}

void TReceiverModel::AdvanceTo(double elapsedSec) {
  if (elapsedSec < m_elapsedSec) return;
  const long long target = static_cast<long long>(std::floor(elapsedSec));
  long long steps = target - m_steps;
  // A jump from 0 to 200000 s sets m_steps to 113600 and walks only the last 86400 seconds.
  if (steps > kMaxStepsPerAdvance) {
    m_steps = target - kMaxStepsPerAdvance;
    steps = kMaxStepsPerAdvance;
  }
  for (long long i = 0; i < steps; ++i) {
    m_elapsedSec = static_cast<double>(++m_steps);
    Step();
  }
  // Keeps the fractional time even though steps fall only on whole seconds.
  m_elapsedSec = elapsedSec;
  // Catches up every error due by now; a long gap can fill the queue.
  while (m_options.Errors && m_nextErrorSec <= m_elapsedSec) {
    const auto& canned = kCannedErrors[m_nextErrorKind];
    PushError(canned.Code, canned.Text);
    m_nextErrorKind = (m_nextErrorKind + 1) % static_cast<int>(std::size(kCannedErrors));
    m_nextErrorSec += m_options.ErrorIntervalSec;
  }
}

void TReceiverModel::HoldSlot(long long slot) {
  const double bound = PpsBoundSec();
  // Repeated calls in the same slot keep the same values; a state change rescales them.
  if (slot == m_heldSlot && bound == m_heldBound) return;
  m_heldSlot = slot;
  m_heldBound = bound;
  // Mixes the seed with the slot, so each slot always draws the same stream.
  std::mt19937_64 rng(m_options.Seed * 0x9E3779B97F4A7C15ULL ^ static_cast<unsigned long long>(slot));
  const auto uniform = [&rng] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  m_ppsTiSec = (uniform() - 0.5) * bound;
  m_efcNoise = (uniform() - 0.5) * 6.0;
  m_hupSec = 1.0e-6 + uniform() * 8.9e-6;
}

double TReceiverModel::Efc() const {
  // Drift is left out in slot mode, so the value depends only on the slot.
  const double drift = m_options.SlotValues ? 0.0 : kEfcDriftPerDay * m_elapsedSec / 86400.0;
  const double value = m_options.EfcStart + drift + m_efcNoise;
  if (m_options.EfcFraction) return std::round(value * 1000) / 1000;
  return std::round(value);
}

int TReceiverModel::HupFlag() const {
  return StateWord() == "HOLD" ? 1 : 0;
}

long long TReceiverModel::LifeCount() const {
  return kLifeStart + static_cast<long long>(m_elapsedSec / 3600);
}

int TReceiverModel::Tfom() const {
  const std::string& state = StateWord();
  if (state == "LOCK") return 3;
  if (state == "POW") return 9;
  return 5;
}

int TReceiverModel::Ffom() const {
  const std::string& state = StateWord();
  if (state == "LOCK") return 0;
  if (state == "POW") return 3;
  return 2;
}

TSkySnapshot TReceiverModel::SkyAt(double elapsedSec) const {
  return m_sky.At(m_options.SkyStartHours + elapsedSec * m_options.SkySpeed / 3600.0);
}

void TReceiverModel::PushError(int code, const std::string& text) {
  // When the queue is full, its last entry becomes the overflow error, and later pushes keep
  // overwriting it.
  if (m_errors.size() >= kErrorQueueSize) {
    m_errors.back() = {-350, "Queue overflow"};
    return;
  }
  m_errors.push_back({code, text});
}

std::optional<TErrorEntry> TReceiverModel::PopError() {
  // Entries come out oldest first; an empty queue gives nullopt.
  if (m_errors.empty()) return std::nullopt;
  TErrorEntry entry = m_errors.front();
  m_errors.pop_front();
  return entry;
}

}  // namespace kavrel::sim
