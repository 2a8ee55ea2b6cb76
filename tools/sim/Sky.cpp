#include "sim/Sky.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kavrel::sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOrbitHours = 11.967;  // half a sidereal day: a GPS satellite's period

double Unit(std::mt19937_64& rng) {
  return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

// Small deterministic wobble of the C/N figure, so a satellite's bar moves a little per minute.
std::uint64_t Mix(int prn, long when) {
  std::uint64_t x = static_cast<std::uint64_t>(prn) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(when);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return x;
}

int CnJitter(int prn, long minute) {
  return static_cast<int>(Mix(prn, minute) % 3) - 1;
}

// Now and then a satellite above the mask is predicted but not (yet) tracked, for a quarter hour.
bool NotAcquired(int prn, double hours) {
  return Mix(prn + 100, static_cast<long>(std::floor(hours * 4))) % 100 < 15;
}

}  // namespace

TSkyModel::TSkyModel(std::uint64_t seed, int maskDeg) : m_maskDeg(maskDeg) {
  std::mt19937_64 rng(seed ^ 0x5A5A1234ull);
  // 31 of the 32 PRNs are in orbit; the seed picks the one that is out of service.
  const int missing = 1 + static_cast<int>(rng() % 32);
  for (int prn = 1; prn <= 32; ++prn) {
    if (prn == missing) continue;
    TOrbit orbit{};
    orbit.Prn = prn;
    orbit.PeakDeg = 40 + 50 * Unit(rng);
    orbit.Phase = 2 * kPi * Unit(rng);
    orbit.CentreAzDeg = 360 * Unit(rng);
    m_orbits.push_back(orbit);
  }
}

TSkySnapshot TSkyModel::At(double hours) const {
  std::vector<TSatView> above;
  const long minute = static_cast<long>(std::floor(hours * 60));
  for (const auto& orbit : m_orbits) {
    const double theta = 2 * kPi * hours / kOrbitHours + orbit.Phase;
    // Offset so that about a third of the constellation is above the horizon at a time.
    const double elevation = (orbit.PeakDeg + 50) * std::sin(theta) - 50;
    if (elevation < 0.5) continue;
    TSatView view;
    view.Prn = orbit.Prn;
    view.ElevationDeg = std::min(90, static_cast<int>(std::lround(elevation)));
    double azimuth = std::fmod(orbit.CentreAzDeg + 75 * std::cos(theta), 360.0);
    if (azimuth < 0) azimuth += 360;
    view.AzimuthDeg = static_cast<int>(std::lround(azimuth)) % 360;
    view.CnDb =
        static_cast<int>(std::lround(30 + 16 * std::sin(view.ElevationDeg * kPi / 180))) + CnJitter(orbit.Prn, minute);
    above.push_back(view);
  }
  // The receiver's channels go to the highest satellites above the mask.
  std::sort(above.begin(), above.end(), [](const TSatView& a, const TSatView& b) {
    return a.ElevationDeg != b.ElevationDeg ? a.ElevationDeg > b.ElevationDeg : a.Prn < b.Prn;
  });
  TSkySnapshot sky;
  for (const auto& view : above) {
    if (view.ElevationDeg >= m_maskDeg && !NotAcquired(view.Prn, hours) &&
        static_cast<int>(sky.Tracked.size()) < kChannels)
      sky.Tracked.push_back(view);
    else if (static_cast<int>(sky.NotTracked.size()) < kMaxListed)
      sky.NotTracked.push_back(view);
  }
  auto byPrn = [](const TSatView& a, const TSatView& b) { return a.Prn < b.Prn; };
  std::sort(sky.Tracked.begin(), sky.Tracked.end(), byPrn);
  std::sort(sky.NotTracked.begin(), sky.NotTracked.end(), byPrn);
  return sky;
}

}  // namespace kavrel::sim
