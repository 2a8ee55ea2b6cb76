/*
 * Builds the polar series of the sky plot and the C/N bars of the level chart from the session's
 * satellite table and its learned horizon line. SkySatsOf cuts the table to its valid rows;
 * SatelliteStep turns those rows into satellite points, and LevelBarsOf turns them into bars. The
 * horizon series is built once by BuildHorizonSeries. After that it is only pushed outwards by
 * UpdateHorizonSeries or pulled into the centre by ResetHorizonSeries.
 */
#include "displays/SkyPlot.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kavrel::displays {

std::vector<sky::TTrackedSat> SkySatsOf(const sky::TTrackedSatTable& table) {
  // The clamp keeps a negative count or one beyond the array from reading outside the table.
  const int n = std::clamp(table.TrackedSatCount, 0, static_cast<int>(table.TrackedSats.size()));
  return {table.TrackedSats.begin(), table.TrackedSats.begin() + n};
}

void TPolarSeries::Add(double angleDeg, double radius, std::string label) {
  // upper_bound finds the first point with a larger angle, so a new point goes after any point
  // with an equal angle.
  auto pos = std::upper_bound(m_points.begin(), m_points.end(), angleDeg,
                              [](double a, const TPolarPoint& p) { return a < p.angleDeg; });
  m_points.insert(pos, TPolarPoint{angleDeg, radius, std::move(label)});
}

// Example: entry 30 gives radius 60; entries of 90 or more give radius 0, the centre.
static double HorizonRadius(std::uint8_t entry) {
  return 90.0 - std::min<int>(entry, 90);
}

TPolarSeries BuildHorizonSeries(const sky::THorizonLine& horizon) {
  TPolarSeries s;
  // Angles are added in falling order, and each new point lands in front, so entry i ends up at
  // position 359 - i.
  for (int i = 0; i < sky::kHorizonDegrees; ++i) s.Add(359 - i, HorizonRadius(horizon[static_cast<std::size_t>(i)]));
  return s;
}

void UpdateHorizonSeries(const sky::THorizonLine& horizon, TPolarSeries& horizonSeries) {
  // Only a series laid out by BuildHorizonSeries has the positions assumed below; any other size
  // is left alone.
  if (horizonSeries.Count() != sky::kHorizonDegrees) return;
  for (int i = 0; i < sky::kHorizonDegrees; ++i) {
    const std::size_t pos = static_cast<std::size_t>(359 - i);
    // Reads back the elevation the point shows. Example: radius 60 shows 30; an entry dropping to
    // 20 moves it out to radius 70, while a higher entry changes nothing.
    const double shownElevation = std::round(90.0 - horizonSeries[pos].radius);
    const int entry = horizon[static_cast<std::size_t>(i)];
    if (entry < shownElevation) horizonSeries.SetRadius(pos, HorizonRadius(horizon[static_cast<std::size_t>(i)]));
  }
}

void ResetHorizonSeries(TPolarSeries& horizonSeries) {
  for (std::size_t i = 0; i < horizonSeries.Count(); ++i) horizonSeries.SetRadius(i, 0);
}

std::string SatTipLabel(int prn, int cn) {
  return "PRN: " + std::to_string(prn) + " C/N: " + std::to_string(cn);
}

std::string LevelBarLabel(int prn) {
  return "PRN " + std::to_string(prn);
}

std::vector<TLevelBar> LevelBarsOf(const std::vector<sky::TTrackedSat>& sats) {
  std::vector<TLevelBar> bars;
  // The level is good whatever the position says: a position the sky cannot show costs the
  // satellite its point, not its bar.
  for (const sky::TTrackedSat& sat : sats)
    if (sky::HasLevelBar(sat.Prn, sat.CarrierToNoise))
      bars.push_back(TLevelBar{sat.CarrierToNoise, LevelBarLabel(sat.Prn)});
  return bars;
}

void SatelliteStep(const std::vector<sky::TTrackedSat>& sats, const sky::THorizonLine& horizon,
                   TPolarSeries& horizonSeries, TPolarSeries& satSeries) {
  satSeries.Clear();
  for (const sky::TTrackedSat& sat : sats)
    if (sky::LearnsHorizon(sat))
      satSeries.Add(360 - sat.Azimuth, 90 - sat.Elevation, SatTipLabel(sat.Prn, sat.CarrierToNoise));
  UpdateHorizonSeries(horizon, horizonSeries);
}

// Example: angle 90 with radius 10 gives x = -10 and y = 0 (up to rounding), which is left of the
// centre.
TSkyXY PolarToXY(double angleDeg, double radius) {
  const double a = angleDeg * std::numbers::pi / 180.0;
  // Counter-clockwise from the top: angle 90 points left (west), 270 right (east).
  return TSkyXY{-radius * std::sin(a), radius * std::cos(a)};
}

}  // namespace kavrel::displays
