#pragma once
// The satellites over the simulated antenna: each one rises, crosses the sky and sets over some
// hours, the same way for the same seed.

#include <cstdint>
#include <vector>

namespace kavrel::sim {

struct TSatView {
  int Prn = 0;
  int ElevationDeg = 0;  // 0 ... 90
  int AzimuthDeg = 0;    // 0 ... 359
  int CnDb = 0;          // carrier-to-noise figure as the status screens print it
};

struct TSkySnapshot {
  std::vector<TSatView> Tracked;     // sorted by PRN
  std::vector<TSatView> NotTracked;  // above the horizon but not tracked, sorted by PRN
};

class TSkyModel {
 public:
  static constexpr int kChannels = 12;   // tracked at most
  static constexpr int kMaxListed = 12;  // not-tracked rows the screen has room for

  explicit TSkyModel(std::uint64_t seed, int maskDeg = 10);

  // The sky at a satellite clock reading in hours.
  TSkySnapshot At(double hours) const;
  int MaskDeg() const { return m_maskDeg; }

 private:
  struct TOrbit {
    int Prn;
    double PeakDeg;      // highest elevation of a pass
    double Phase;        // radians
    double CentreAzDeg;  // azimuth at the top of the pass
  };
  std::vector<TOrbit> m_orbits;
  int m_maskDeg;
};

}  // namespace kavrel::sim
