/*
 * Keeps a per-degree horizon that only ever falls from its default of 90: LearnHorizonFrom passes
 * each counted row that LearnsHorizon accepts to LearnHorizon, which lowers that azimuth's entry.
 */
#include "sky/Horizon.h"

#include <algorithm>

namespace kavrel::sky {

THorizonLine DefaultHorizonLine() {
  THorizonLine line;
  line.fill(kHorizonDefault);
  return line;
}

bool HasLevelBar(int prn, int carrierToNoise) {
  return prn != 0 && carrierToNoise != 0;
}

bool LearnsHorizon(const TTrackedSat& row) {
  return HasLevelBar(row.Prn, row.CarrierToNoise) && row.Azimuth >= 0 && row.Azimuth < kHorizonDegrees &&
         row.Elevation >= 0 && row.Elevation <= 90;
}

bool LearnHorizon(THorizonLine& line, int azimuthDeg, int elevationDeg) {
  if (azimuthDeg < 0 || azimuthDeg >= kHorizonDegrees || elevationDeg < 0 || elevationDeg > 90) return false;
  auto& entry = line[static_cast<std::size_t>(azimuthDeg)];
  // Equal or higher elevations change nothing; e.g. an entry of 90 becomes 12, and a later 30 is
  // ignored.
  if (elevationDeg >= entry) return false;
  entry = static_cast<std::uint8_t>(elevationDeg);
  return true;
}

bool LearnHorizonFrom(const TTrackedSatTable& table, THorizonLine& line) {
  // Clamping keeps a negative or oversized count inside the 24 rows.
  const int n = std::clamp(table.TrackedSatCount, 0, static_cast<int>(table.TrackedSats.size()));
  bool changed = false;
  for (int i = 0; i < n; ++i) {
    const TTrackedSat& row = table.TrackedSats[static_cast<std::size_t>(i)];
    if (LearnsHorizon(row)) changed |= LearnHorizon(line, row.Azimuth, row.Elevation);
  }
  return changed;
}

}  // namespace kavrel::sky
