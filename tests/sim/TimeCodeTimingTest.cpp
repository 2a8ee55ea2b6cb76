// The simulator's time code: its 'T' due 980 ms before the whole second the code names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/DateTime.h"
#include "sim/Formats.h"
#include "sim/Receiver.h"
#include "sim/Units.h"

namespace kavrel::sim {
namespace {

base::TDateTime Second0() {
  base::TDateTime t = 0;
  base::TryEncodeDateTime({2026, 12, 17, 3, 0, 0, 0}, t);
  return t;
}

// The answer chunk (the one with the code) and its delay after the command's arrival.
struct TTimed {
  std::string code;
  double delaySec = -1;
};

TTimed AskTimeCode(TReceiver& r, double fractionSec) {
  const TSimTime at{0.0, Second0() + fractionSec / base::kSecondsPerDay};
  TTimed t;
  double delay = 0;
  for (const TOutputChunk& chunk : r.Feed(":PTIM:TCOD?\r", at)) {
    delay += chunk.DelaySec;
    const std::size_t start = chunk.Bytes.find("T2");
    if (start == std::string::npos) continue;
    t.code = chunk.Bytes.substr(start, 23);
    t.delaySec = delay;
  }
  return t;
}

TEST(SimTimeCode, OnTimeCharacterLeadsTheNamedSecondBy980Ms) {
  struct TCase {
    double fractionSec;  // when the command arrives, after second 0
    int namedSecond;
  };
  for (const TCase c : {TCase{0.300, 2}, TCase{0.010, 2}, TCase{0.900, 2}, TCase{0.950, 2}, TCase{1.960, 3}}) {
    SCOPED_TRACE(c.fractionSec);
    TSimOptions options;
    options.Fast = true;
    TReceiver r(options);
    const TTimed t = AskTimeCode(r, c.fractionSec);
    ASSERT_FALSE(t.code.empty());
    const base::TDateTime named = Second0() + c.namedSecond / base::kSecondsPerDay;
    EXPECT_EQ(t.code, FormatTimeCodeF2(named, r.Model().Tfom()));
    // Sent at the named second less 980 ms, counted from the command's arrival.
    EXPECT_NEAR(c.fractionSec + t.delaySec, c.namedSecond - 0.980, 1e-6);
    EXPECT_GE(t.delaySec, 0.05);  // the echo goes first
  }
}

TEST(SimTimeCode, UnitsNameTheEdgeOnTheirOwnClock) {
  TSimOptions options;
  options.ReceiverUnit = TUnit::Z3805ASym;
  TReceiver r(options);
  const TTimed t = AskTimeCode(r, 0.5);
  const TUnitProfile& unit = ProfileOf(TUnit::Z3805ASym);
  // The answer latency is inside the wait: the 'T' still leads the edge by 980 ms.
  double edge = 2;
  while (edge - 0.980 - 0.5 < 0.05 + unit.AnswerLatencySec) edge += 1;
  const std::string named = FormatTimeCodeF2(UnitTimeOf(unit, Second0() + edge / base::kSecondsPerDay), 0);
  EXPECT_EQ(t.code.substr(0, 16), named.substr(0, 16));
  EXPECT_NEAR(0.5 + t.delaySec, edge - 0.980, 1e-6);
  EXPECT_EQ(t.code.substr(2, 4), "2007");  // 1024 weeks back, as the unit's captures
}

}  // namespace
}  // namespace kavrel::sim
