#include "sim/Units.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/Screens.h"
#include "sim/UnitScreens.h"

namespace kavrel::sim {
namespace {

constexpr std::size_t kRightColumn = 46;  // where the right-hand half of a SmartClock screen starts
constexpr double kGpsMinusUtcSec = kLeapSeconds;
constexpr double kRolloverDays = 1024 * 7;
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Printf(const char* format, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// The units, each as its captures show it (the file named beside a value); what no capture shows
// keeps the defaults of TUnitProfile, marked "not evidenced" where it matters.
const std::array<TUnitProfile, 6>& Profiles() {
  static const std::array<TUnitProfile, 6> profiles{{
      {
          .Id = TUnit::Z3801A,
          .Name = "z3801a",
          .LikeFamily = TFamily::Z3815,
          // z3801a_hp_idn-and-gps-ident_tautrack.txt; 19200 7-O-1
          // (z3801a_hp_command-map_example-replies_tautrack.txt).
          .Identity = "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A",
          .Baud = 19200,
          // Echo: not evidenced (the recorder keeps bodies only); echoes as the standard family and
          // its HP siblings do. The recorder trims the prompt to "scpi >"; the wire form "scpi > " is
          // the HP Z3805A's and 58503A's (z3805a_58503a_prompts_error-queue_smartclockmon.txt).
          .Echo = true,
          .Tree = "z3801a-3543",
          .LockedScreen = &screens::kZ3801aLocked,
          // "GPS 11:31:35 30 Mar 2007", "1PPS CLK Synchronized to GPS Time": GPS time scale, and
          // dates 1024 weeks back (probed 2026-11-13, :PTIM:DATE? +2007,+3,+30; command map).
          .TimeScale = "GPS",
          .WeekRollover = true,
          // ":DIAG:ROSC:EFC:ABS?" +809357 (z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt)
          .EfcStart = 809357,
          .LockedHoldDuration = "+1.07000E+002,0",  // same file, while locked
          // Same file: after the lock is lost ":SYNC:STAT?" answers WAIT while ":SYNC:HOLD:DUR?"
          // flags holdover, and the E-230 of ":SYNC:TINT?" is gone from the very next prompt
          // ("scpi >" without any ":SYST:ERR?" in between): it is not kept in the queue.
          .UnlockedStateWord = "WAIT",
          .StaleInQueue = false,
          // "0.20 s" for a single query, "2.84 s" for :SYST:STAT? at 19200 baud (command map): what
          // the line time of the reply (about 0.01 s and 1 s) leaves is the unit's own.
          .AnswerLatencySec = 0.19,
          .ScreenLatencySec = 1.85,
      },
      {
          .Id = TUnit::Z3805AHp,
          .Name = "z3805a-hp",
          .LikeFamily = TFamily::Z3815,
          // z3805a_hp_idn_3543B_smartclockmon.txt: found at 9600, run at 19200 on that bench.
          .Identity = "HEWLETT-PACKARD,Z3805A,3625A01487,3543B-A",
          .Baud = 19200,
          // Echo character by character, "scpi > " with its blank often late, "E-nnn> " while the
          // queue holds anything (z3805a_58503a_prompts_error-queue_smartclockmon.txt, measured on
          // this unit).
          .Echo = true,
          .LateBlank = true,
          // No firmware tree for 3543B (scpi/README.md): the standard family's command set stands in.
          .Tree = nullptr,
          .LockedScreen = &screens::kZ3805aHpLocked,
          // "UTC 00:30:36 12 Feb 2006" from a README of 2026: the week rollover of its siblings;
          // the exact step is not evidenced for this unit.
          .WeekRollover = true,
          // EFC start, hold duration: not evidenced (standard values).
      },
      {
          .Id = TUnit::Z3805ASym,
          .Name = "z3805a-sym",
          .LikeFamily = TFamily::Z3815,
          // z3805a_symmetricom_session_catalogue.txt; 9600 8-N-1 (captures README).
          .Identity = "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A",
          .Baud = 9600,
          // Echo: not evidenced (stripped by the capture tools); as the standard family. The
          // replies "carry a leading space" (captures README): the late blank of "scpi > ", which
          // the power-up capture shows before the next answer ("scpi > SYMMETRICOM,...").
          .Echo = true,
          .LateBlank = true,
          .Tree = "z3805a-1.01.03",
          .LockedScreen = &screens::kZ3805aSymLocked,
          .HoldoverScreen = &screens::kZ3805aSymHoldover,
          // Taken 2026-09-14, ":PTIM:DATE? +2007,+1,+29" (catalogue): 1024 weeks back.
          .WeekRollover = true,
          // ":DIAG:ROSC:EFC:REL? -1.66216E+001" (catalogue) is this absolute value on the Z3801A's
          // scale.
          .EfcStart = 437143,
          .LockedHoldDuration = "+1.44800E+003,0",  // catalogue
      },
      {
          .Id = TUnit::HP58503A,
          .Name = "58503a",
          .LikeFamily = TFamily::HP58503,
          .Identity = "HEWLETT-PACKARD,58503A,3710A01056,3704-C",  // 58503a_hp_probe-answers_3704-C.txt
          // 58503a_hp_idn_wire-bytes_echo-prompt.txt: one character every 0.5 to 0.7 ms (19200
          // baud), echo, "scpi >" with its blank sent only when the next command comes in.
          .Baud = 19200,
          .Echo = true,
          .LateBlank = true,
          .Tree = "58503a-3704",
          .LockedScreen = &screens::k58503aLocked,
          .WeekRollover = true,  // "04 Feb 2007" on a 2026 capture; the exact step is not evidenced
          // ":DIAGnostic:ROSCillator:EFControl:RELative? +3.60896E+001" (probe) on the Z3801A's scale.
          .EfcStart = 713501,
          .LockedHoldDuration = "+0.00000E+000,0",  // probe
      },
      {
          .Id = TUnit::UccmpTrimble,
          .Name = "uccmp-trimble",
          .Talk = TDialect::Uccmp,
          .LikeFamily = TFamily::Uccmp,
          // uccm-p_trimble_session-hexdump_locked.txt: 57600 8-N-1, no echo.
          .Identity = "TRIMBLE,57964-80,40896646,V2.0.1.6-01",
          .Baud = 57600,
          .Echo = false,
          .LockedScreen = &screens::kUccmpLocked,
          .TimeScale = "GPS",  // "GPS 01:40:39 11 Sep 2026" taken at 2026-09-11T01:40:21Z
          // ":DIAG:ROSC:EFC:REL? 19.71" (same file); the absolute scale is not evidenced, the
          // Z3801A's is used.
          .EfcStart = 627625,
      },
      {
          .Id = TUnit::JacksonLnRb,
          .Name = "jackson-lnrb",
          .Talk = TDialect::Jackson,
          .LikeFamily = TFamily::Jackson,
          // jackson-labs_ln-rb-gpsdo_real-outputs.txt
          .Identity = "Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17",
          // Line speed, echo and prompt: not evidenced (the record shows neither); the simulator's
          // default speed and the Jackson family's echo and "scpi > " stand in.
          .Baud = 9600,
          .Echo = true,
          .LockedScreen = &screens::kJacksonLocked,
          // "DIAG?": "EFControl Absolute: -82.000000", "Lifetime : +0" (same file).
          .EfcStart = -82,
          .EfcFraction = true,
          .LifeCount = 0,
          .LockedHoldDuration = "150,0",  // "SYNC:HOLD:DUR?" (same file)
      },
  }};
  return profiles;
}

std::string SetRight(std::string line, const std::string& right) {
  line.resize(kRightColumn, ' ');
  return line + right;
}

std::string SetLeft(const std::string& line, const std::string& left) {
  std::string out = left;
  out.resize(kRightColumn, ' ');
  return line.size() > kRightColumn ? out + line.substr(kRightColumn) : out;
}

std::string PadTo(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string TimeFigures(base::TDateTime time, bool jackson) {
  const auto p = base::DecodeDateTime(time);
  if (jackson)
    return Printf("%4d:%02d:%02d %3d %s %04d", p.hour, p.minute, p.second, p.day, kMonths[(p.month + 11) % 12], p.year);
  return Printf("%02d:%02d:%02d     %02d %s %04d", p.hour, p.minute, p.second, p.day, kMonths[(p.month + 11) % 12],
                p.year);
}

// The SmartClock screen after the lock is lost, for units whose holdover screen is not captured:
// the rows the Symmetricom Z3805A shows in holdover (z3805a_symmetricom_syst-stat_holdover-3s.txt)
// put into the unit's own screen. Not evidenced for these units; the satellite table stays.
std::vector<std::string> DerivedHoldover(std::vector<std::string> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    if (StartsWith(line, "SYNCHRONIZATION"))
      line = "SYNCHRONIZATION ............................ [ Outputs Valid/Reduced Accuracy ]";
    else if (StartsWith(line, ">> Locked to GPS"))
      line = SetLeft(line, "   Locked");
    else if (StartsWith(line, "   Holdover"))
      line = SetLeft(line, ">> Holdover: GPS 1PPS invalid");
    else if (StartsWith(line, "ACQUISITION"))
      line = "ACQUISITION .............................................. [ GPS 1PPS Invalid ]";
    else if (line.find("Synchronized to") != std::string::npos)
      line = SetRight(line, "GPS 1PPS Invalid: not tracking");
    else if (line.find("Predict ") != std::string::npos && i + 1 < lines.size())
      lines[i + 1] = "                 Holdover Duration:  0m 00s   Present  1.0 us";
  }
  return lines;
}

}  // namespace

const std::vector<std::string>& UnitNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const auto& p : Profiles()) list.emplace_back(p.Name);
    return list;
  }();
  return names;
}

std::optional<TUnit> UnitFromName(std::string_view name) {
  for (const auto& p : Profiles())
    if (name == p.Name) return p.Id;
  return std::nullopt;
}

const TUnitProfile& ProfileOf(TUnit unit) {
  for (const auto& p : Profiles())
    if (p.Id == unit) return p;
  return Profiles().front();
}

std::string UccmpCapturedFrame() {
  static const unsigned char kFrame[44] = {0xC5, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x28, 0x1C, 0x52, 0x00,
                                           0x00, 0x20, 0x60, 0xC1, 0x91, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x57, 0xCE, 0x1E, 0x98, 0x00, 0x12,
                                           0x60, 0x04, 0x45, 0x80, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x5F, 0xCA};
  return std::string(reinterpret_cast<const char*>(kFrame), sizeof kFrame);
}

base::TDateTime UnitTimeOf(const TUnitProfile& profile, base::TDateTime utc) {
  base::TDateTime t = utc;
  if (std::string_view(profile.TimeScale) == "GPS") t += kGpsMinusUtcSec / base::kSecondsPerDay;
  if (profile.WeekRollover) t -= kRolloverDays;
  return t;
}

std::vector<std::string> UnitScreen(const TUnitProfile& profile, const TUnitScreenValues& v) {
  std::vector<std::string> lines;
  if (v.Locked || profile.Talk != TDialect::Standard)
    lines = *profile.LockedScreen;
  else
    lines = profile.HoldoverScreen ? *profile.HoldoverScreen : DerivedHoldover(*profile.LockedScreen);
  const std::string scale = std::string(profile.TimeScale) + "      ";
  for (auto& line : lines) {
    if (profile.Talk == TDialect::Jackson) {
      // "UTC    7:06:46   2 Sep 2026    " at the end of the height line.
      if (const auto at = line.find("UTC "); at != std::string::npos)
        line = line.substr(0, at) + "UTC " + TimeFigures(v.UnitTime, true) + "    ";
      // Word for a lost lock: not evidenced.
      if (!v.Locked && line.find("GPSDO Status : Locked") != std::string::npos)
        line.replace(line.find("Locked"), 6, "Holdover");
      continue;
    }
    if (line.size() > kRightColumn && line.compare(kRightColumn, scale.size(), scale) == 0) {
      line = SetRight(line, scale + TimeFigures(v.UnitTime, false));
    } else if (line.find("1PPS TI") != std::string::npos) {
      line = SetRight(
          line, v.Locked ? "1PPS TI " + ScreenTimeInterval(std::round(v.PpsTiSec * 1e10) / 1e10) + " relative to GPS"
                         : "1PPS TI  --");
    } else if (const auto at = line.find("Holdover Duration:"); at != std::string::npos) {
      const auto sec = static_cast<long long>(std::max(0.0, v.HoldoverSec));
      line.replace(at, 26, Printf("Holdover Duration: %2lldm %02llds", sec / 60, sec % 60));
    } else if (profile.Talk == TDialect::Uccmp && !v.Locked) {
      // The GPS reference lost, as the cold-start screen shows it
      // (uccm-p_trimble_syst-stat_no-antenna-warmup.txt); the UCCM A status stays (not evidenced).
      if (StartsWith(line, ">> GPS:")) line = PadTo("XX GPS: [No Ref]", line.size());
      if (StartsWith(line, "ACQUISITION"))
        line = "ACQUISITION .................................................[GPS 1PPS Invalid]";
    }
  }
  return lines;
}

TScreenFigures FiguresOf(const std::vector<std::string>& screen) {
  TScreenFigures f;
  for (const auto& line : screen) {
    if (const auto at = line.find("Not Tracking:"); at != std::string::npos) {
      f.NotTracked = std::atoi(line.c_str() + at + 13);
      if (const auto t = line.find("Tracking:"); t != std::string::npos && t < at)
        f.Tracked = std::atoi(line.c_str() + t + 9);
    }
    if (const auto at = line.find("TFOM "); at != std::string::npos) f.Tfom = std::atoi(line.c_str() + at + 5);
    if (const auto at = line.find("FFOM "); at != std::string::npos) f.Ffom = std::atoi(line.c_str() + at + 5);
    if (const auto at = line.find("Predict "); at != std::string::npos) {
      std::string rest = line.substr(at + 8);
      const auto first = rest.find_first_not_of(' ');
      rest = first == std::string::npos ? std::string() : rest.substr(first);
      f.Predict = rest.substr(0, rest.find('/'));
    }
  }
  return f;
}

std::string FormatSmartClockTi(double seconds) {
  // The figure the screen shows (0.1 ns), its digits in exponent form: below 1 ns the firmware
  // keeps "0.8E-009" (z3805a_symmetricom_session_catalogue.txt), above it moves the point
  // ("+3.96E-008", z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt; "-2.3E-009",
  // 58503a_hp_probe-answers_3704-C.txt).
  const long long tenths = std::llround(seconds * 1e10);
  const char sign = tenths < 0 ? '-' : '+';
  const std::string digits = std::to_string(std::llabs(tenths));
  if (digits.size() < 2) return Printf("%c0.%sE-009", sign, digits.c_str());
  const int exponent = -10 + static_cast<int>(digits.size()) - 1;
  return Printf("%c%c.%sE-%03d", sign, digits[0], digits.substr(1).c_str(), -exponent);
}

std::string SmartClockUncertainty(std::string_view predict) {
  // "432.0 us" answers "+4.320E-004" (58503a_hp_syst-stat_live_3704-C.txt with the probe),
  // "1.5 us" answers "+1.5E-006" (z3805a_symmetricom_session_catalogue.txt): the screen's digits.
  const auto space = predict.find(' ');
  if (space == std::string_view::npos) return {};
  const std::string_view number = predict.substr(0, space);
  const std::string_view unit = predict.substr(space + 1);
  int unitExponent = 0;
  if (unit == "us")
    unitExponent = -6;
  else if (unit == "ns")
    unitExponent = -9;
  else if (unit == "ms")
    unitExponent = -3;
  else
    return {};
  std::string digits;
  int integerDigits = 0;
  bool inFraction = false;
  for (char c : number) {
    if (c == '.') {
      inFraction = true;
    } else if (c >= '0' && c <= '9') {
      if (digits.empty() && c == '0' && !inFraction) continue;
      if (digits.empty() && c == '0') {
        --integerDigits;
        continue;
      }
      digits += c;
      if (!inFraction) ++integerDigits;
    } else {
      return {};
    }
  }
  if (digits.empty()) return {};
  if (digits.size() == 1) digits += '0';
  const int exponent = unitExponent + integerDigits - 1;
  return Printf("+%c.%sE%c%03d", digits[0], digits.substr(1).c_str(), exponent < 0 ? '-' : '+', std::abs(exponent));
}

}  // namespace kavrel::sim
