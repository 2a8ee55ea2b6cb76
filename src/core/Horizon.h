#pragma once
// The learned horizon: per whole azimuth degree the lowest elevation at which a satellite was seen
// tracked. The rule of learning lives here, once, for the desktop program and the recorder alike;
// the session applies it to every satellite table it takes from a status screen.
//
// THorizon is the role the session hands out (by reference; it owns the object): the sky plot reads
// the line, resets it and asks for it to be saved, and the recorder asks whether something was
// learned since the last save. The line itself belongs to the session's settings. UI thread (the
// session's owner thread) only.

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/Settings.h"
#include "core/TrackedSats.h"

namespace kavrel::core {

// Lowest elevation seen per whole azimuth degree 0 to 359, in whole degrees (kHorizonDefault: nothing
// seen there yet, also what a reset writes).
using THorizonLine = std::array<std::uint8_t, kHorizonDegrees>;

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

class THorizon {
 public:
  // line: the table (it must outlive this object); save: writes it (with the rest of the settings),
  // true when the file on disk is up to date.
  THorizon(THorizonLine& line, std::function<bool()> save) : m_line(line), m_save(std::move(save)) {}

  const THorizonLine& Line() const { return m_line; }
  // Every entry back to kHorizonDefault (the caller saves when it wants to).
  void Reset();
  // Writes the settings file; the learned line is then saved.
  bool Save();
  // Something was learned (or reset) since the last save.
  bool Unsaved() const { return m_unsaved; }

 private:
  friend class TSession;
  // The session's learning step for one satellite table.
  bool Learn(const TTrackedSatTable& table);
  void Saved() { m_unsaved = false; }

  THorizonLine& m_line;
  std::function<bool()> m_save;
  bool m_unsaved = false;
};

}  // namespace kavrel::core
