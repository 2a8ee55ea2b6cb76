#pragma once
// The learned horizon: per whole azimuth degree the lowest elevation at which a satellite was seen
// tracked. The rule of learning lives here, once, for the desktop program and the recorder alike:
// the session applies it to every satellite table it takes from a status screen, and the sky plot
// draws by the same rule.
//
// TLearnedHorizon is what a window may do with the line: read it, reset it and ask for it to be
// saved. The session owns the line (in its settings) and is the only one that learns.

#include <array>
#include <cstdint>

#include "sky/Satellites.h"

namespace kavrel::sky {

constexpr int kHorizonDegrees = 360;
// An azimuth at which nothing has been seen yet (also what a reset writes).
constexpr std::uint8_t kHorizonDefault = 90;

// Lowest elevation seen per whole azimuth degree 0 to 359, in whole degrees.
using THorizonLine = std::array<std::uint8_t, kHorizonDegrees>;

// Every entry at kHorizonDefault.
THorizonLine DefaultHorizonLine();

// A satellite row gets a C/N bar when PRN and C/N are non-zero.
bool HasLevelBar(int prn, int carrierToNoise);
// A row is drawn on the sky and learned from only when it has a bar and its azimuth is 0..359 and
// its elevation 0..90: anything else would draw off the chart or write a value the table cannot hold.
bool LearnsHorizon(const TTrackedSat& row);
// Lowers the entry of the azimuth when the elevation is lower than it; returns whether the entry
// changed. Out-of-range positions change nothing.
bool LearnHorizon(THorizonLine& line, int azimuthDeg, int elevationDeg);
// Learns from the valid rows of a table (at most its 24 rows) under LearnsHorizon; true when an
// entry changed.
bool LearnHorizonFrom(const TTrackedSatTable& table, THorizonLine& line);

class TLearnedHorizon {
 public:
  virtual const THorizonLine& Line() const = 0;
  // Every entry back to kHorizonDefault (the caller saves when it wants to).
  virtual void Reset() = 0;
  // Writes the line where it is kept; true when the stored copy is up to date.
  virtual bool Save() = 0;

 protected:
  ~TLearnedHorizon() = default;
};

}  // namespace kavrel::sky
