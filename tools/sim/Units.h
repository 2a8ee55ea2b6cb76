#pragma once
// The real receivers the simulator can play as their captures show them (tests/data/captures):
// identity, echo, prompts, line speed, status screen and how each one says "no value".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "sim/Families.h"

namespace kavrel::sim {

enum class TUnit { None, Z3801A, Z3805AHp, Z3805ASym, HP58503A, UccmpTrimble, JacksonLnRb };

// GPS time less UTC: ":PTIM:LEAP:ACC? +18" (z3801a_hp_command-map_example-replies_tautrack.txt,
// z3805a_symmetricom_session_catalogue.txt).
inline constexpr int kLeapSeconds = 18;

struct TUnitProfile {
  TUnit Id = TUnit::None;
  const char* Name = "";
  TDialect Talk = TDialect::Standard;
  TFamily LikeFamily = TFamily::Z3815;  // the family whose answers stand in where a capture is silent
  const char* Identity = "";
  int Baud = 9600;
  bool Echo = true;
  bool LateBlank = false;      // the prompt's trailing blank arrives at the head of the next reply
  const char* Tree = nullptr;  // embedded firmware header tree, if one is known
  const std::vector<std::string>* LockedScreen = nullptr;
  const std::vector<std::string>* HoldoverScreen = nullptr;  // captured; else derived from the locked one
  const char* TimeScale = "UTC";                             // "GPS": the unit keeps GPS time (UTC + 18 s)
  bool WeekRollover = false;                                 // dates 1024 weeks back
  double EfcStart = 809357;                                  // absolute EFC at start
  bool EfcFraction = false;                                  // absolute EFC printed with decimals
  long long LifeCount = -1;                                  // fixed life count (< 0: the model's)
  const char* LockedHoldDuration = "+0.00000E+000,0";        // :SYNC:HOLD:DUR? while locked
  const char* UnlockedStateWord = "HOLD";
  bool StaleInQueue = true;     // the -230 of a missing value stays in the error queue
  double AnswerLatencySec = 0;  // silence between the echo and a reply
  double ScreenLatencySec = 0;  // ... and before a status screen
};

// The command-line names, in the order --help lists them.
const std::vector<std::string>& UnitNames();
std::optional<TUnit> UnitFromName(std::string_view name);
const TUnitProfile& ProfileOf(TUnit unit);

// What moves on a unit's screen.
struct TUnitScreenValues {
  bool Locked = true;
  double PpsTiSec = 0;
  double HoldoverSec = 0;        // since the lock was lost
  base::TDateTime UnitTime = 0;  // the unit's own clock (time scale and week rollover applied)
};

std::vector<std::string> UnitScreen(const TUnitProfile& profile, const TUnitScreenValues& values);

// Figures a screen shows that answers must agree with.
struct TScreenFigures {
  int Tracked = 0;
  int NotTracked = 0;
  int Tfom = 0;
  int Ffom = 0;
  std::string Predict;  // "50.6 us", "--" or empty
};
TScreenFigures FiguresOf(const std::vector<std::string>& screen);

// The Trimble UCCM-P's 44-byte binary time code as captured after a prompt
// (uccm-p_trimble_session-hexdump_locked.txt): 0xC5, fixed bytes, a seconds count in bytes 27 to 30, a
// two-byte check and 0xCA.
std::string UccmpCapturedFrame();

// The unit's clock for a UTC moment.
base::TDateTime UnitTimeOf(const TUnitProfile& profile, base::TDateTime utc);

// 1PPS TI as the SmartClock firmware answers it: the screen's 0.1 ns figure in exponent form,
// "+3.96E-008", "-2.3E-009", "+0.8E-009".
std::string FormatSmartClockTi(double seconds);
// The holdover uncertainty answer from the screen's "Predict" figure: "50.6 us" -> "+5.06E-005",
// "432.0 us" -> "+4.320E-004", "1.5 us" -> "+1.5E-006"; empty when there is no figure.
std::string SmartClockUncertainty(std::string_view predict);

}  // namespace kavrel::sim
