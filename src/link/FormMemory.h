#pragma once
// TFormMemory: which command form each quantity takes with the unit at hand. A form the unit
// refuses is left for the next one of its step from the next cycle on; the form that answers is
// kept until another unit identifies itself. It also says whether the unit gives a holdover
// prediction at all (THandOff::NoHoldoverPrediction, written here and nowhere else).
//
// Ownership and threads: TComThread owns one and uses it on the polling thread only (or on the
// test's thread when a test drives the thread's members directly). The hand-off belongs to the
// thread's owner and must outlive it.

#include <array>
#include <cstddef>
#include <string>

#include "link/CycleTable.h"
#include "link/HandOff.h"

namespace kavrel::link {

class TFormMemory {
 public:
  explicit TFormMemory(THandOff& handOff) : m_handOff(handOff) {}

  // Index of the form in use for a quantity (forms.size() when every form was refused).
  std::size_t Index(TQuantity quantity) const { return m_index[Slot(quantity)]; }
  // The step's form in use; null when every form was refused. An empty form: from the screen.
  const std::string* FormOf(const TCycleStep& step) const;

  // A cycle begins: no form has been refused in it yet.
  void BeginCycle() { m_refusedThisCycle.fill(false); }
  bool RefusedThisCycle(TQuantity quantity) const { return m_refusedThisCycle[Slot(quantity)]; }

  // The identification's answer. Another unit (a printable identity other than the last one) is
  // asked with the first forms again, and is taken to give a holdover prediction until it refuses.
  // An empty answer, a prompt blank or an answer with line noise in it (a byte outside printable
  // ASCII) is no other unit.
  void Identified(const std::string& answer);

  // The unit refused the step's form. sameUnit: the cycle's table is the current unit's; a refusal
  // to a table of the unit before (its identification changed the family in this cycle) is only
  // traced. Otherwise the next form is taken, and the trace says which.
  void Refused(const TCycleStep& step, const std::string& form, bool sameUnit);

  // The status screen was read for a step whose form in use is the screen; shown: the screen has
  // the quantity's line. Where another form follows, a screen without it counts as a refusal (see
  // Refused for sameUnit).
  void ScreenRead(const TCycleStep& step, bool shown, bool sameUnit);

 private:
  static std::size_t Slot(TQuantity quantity) { return static_cast<std::size_t>(quantity); }
  // The one writer of THandOff::NoHoldoverPrediction.
  void SetNoHoldoverPrediction(bool none);

  THandOff& m_handOff;
  std::array<std::size_t, static_cast<std::size_t>(TQuantity::Count)> m_index{};
  std::array<bool, static_cast<std::size_t>(TQuantity::Count)> m_refusedThisCycle{};
  std::string m_identity;
};

}  // namespace kavrel::link
