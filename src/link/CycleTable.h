#pragma once
// The query cycle of each receiver family as a table of steps: what a cycle asks for, in which
// order, with which command forms, and the pause before each step. The polling thread (TComThread)
// runs a table step by step; tests run single steps of a table the same way.
//
// Ownership: the tables are constants of this module, built on first use and never changed; any
// thread may read them.

#include <cstdint>
#include <string>
#include <vector>

#include "link/DeviceFamily.h"

namespace kavrel::link {

// The quantities a cycle asks for, each with its hand-off pair.
enum class TQuantity : std::uint8_t {
  PpsTi,
  Efc,
  Hup,
  Life,
  ReceiverState,
  Tracked,
  Visible,
  HoldDuration,
  Errors,
  Count
};

// One step of a query cycle. A Value step asks for one quantity with the first form that the unit
// has not refused; an empty form means "from the status screen of the same cycle".
struct TCycleStep {
  // TimeScale: a SmartClock's time zone and leap seconds, asked when the unit is new to the thread
  // and the leap seconds every hour (TComThread::QueryTimeScale); sends nothing otherwise.
  enum class TKind : std::uint8_t {
    Value,
    Identify,
    TimeScale,
    TimeCode,
    TimeAndDate,
    StatusScreen,
    UccmpStatusScreen,
    Led
  };
  TKind kind = TKind::Value;
  TQuantity quantity = TQuantity::Count;
  std::vector<std::string> forms;
  int pauseMs = 0;  // before the step; skipped when the step sends nothing
};
using TCycleTable = std::vector<TCycleStep>;

// The cycle of a family (standard, UCCMP, Jackson Labs and Mtron, identify-only).
const TCycleTable& CycleTable(TDeviceFamily family);
// The screen form, as it stands in a table.
inline const std::string kFromScreen;

// The Value step of a table for one quantity; null when the table does not ask for it.
const TCycleStep* ValueStepIn(const TCycleTable& table, TQuantity quantity);

}  // namespace kavrel::link
