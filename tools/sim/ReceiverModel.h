#pragma once
// What the simulated receiver knows at a given moment: its state word, the 1PPS time interval,
// the EFC value, the holdover uncertainty, the life count, the satellites and the error queue.
// Time only moves when the caller says so, so the same seed and the same times give the same values.

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>

#include "sim/SimOptions.h"
#include "sim/Sky.h"

namespace kavrel::sim {

struct TErrorEntry {
  int Code = 0;
  std::string Text;  // without quotes
};

class TReceiverModel {
 public:
  static constexpr double kPpsStepSec = 0.4e-9;  // spread of one second's step of the walk
  static constexpr double kEfcDriftPerDay = 48.0;
  static constexpr long long kLifeStart = 36865;
  static constexpr std::size_t kErrorQueueSize = 30;

  explicit TReceiverModel(const TSimOptions& options);

  // Moves the walks on by the whole seconds elapsed since the last call (never backwards).
  void AdvanceTo(double elapsedSec);
  // With slot values: PPS TI, the EFC noise and the holdover uncertainty of ten-second UTC slot
  // number `slot`, drawn from the seed and the slot alone, so that the time since start plays no
  // part (the walks stand still and the EFC does not drift). Drawn again when the state's PPS TI
  // bound changes within the slot.
  void HoldSlot(long long slot);
  double ElapsedSec() const { return m_elapsedSec; }

  const std::string& StateWord() const;
  double PpsTiSec() const { return m_ppsTiSec; }
  // Largest |PPS TI| the walk reaches in the current state.
  double PpsBoundSec() const;
  double Efc() const;
  double HupSec() const { return m_hupSec; }
  int HupFlag() const;  // second field of the holdover uncertainty answer: 1 while in holdover
  long long LifeCount() const;
  int Tfom() const;
  int Ffom() const;
  // The sky at a moment after start (callers pick the moment so that one cycle sees one sky).
  TSkySnapshot SkyAt(double elapsedSec) const;

  // SCPI error queue: oldest first; when full the newest entry becomes -350 "Queue overflow".
  void PushError(int code, const std::string& text);
  std::optional<TErrorEntry> PopError();
  const std::deque<TErrorEntry>& Errors() const { return m_errors; }
  void ClearErrors() { m_errors.clear(); }

  // Uniform random number in [0, 1) from the receiver's generator (used for faults too).
  double Random();

 private:
  void Step();

  TSimOptions m_options;
  TSkyModel m_sky;
  std::mt19937_64 m_rng;
  double m_elapsedSec = 0;
  long long m_steps = 0;
  double m_ppsTiSec = 0;
  double m_efcNoise = 0;
  double m_hupSec = 1.5e-6;
  double m_nextErrorSec = 0;
  int m_nextErrorKind = 0;
  std::deque<TErrorEntry> m_errors;
  long long m_heldSlot = -1;
  double m_heldBound = 0;
};

}  // namespace kavrel::sim
