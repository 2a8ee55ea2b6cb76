/*
 * Builds the text lines of the ":SYST:STAT?" status screens from one TScreenValues snapshot, or
 * reads a saved screen from a file in their place. ScreenFor picks one of three builders by the
 * family's dialect. Each builder pushes fixed banner, position and health text, and fills the
 * changing rows from the state word, the figures of merit, 1PPS TI, the holdover uncertainty, UTC
 * and the sky snapshot. The helpers are shared: TwoColumns lines right-hand text up at column 46,
 * SatelliteRow and TrackingLine lay out the satellite table, and PredictText and PpsShown decide
 * what each state may show.
 */
#include "sim/Screens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kavrel::sim {
namespace {

// Every right-hand text starts at this column. TwoColumns pads a shorter left part out to it and
// leaves a longer one as it is, so an overlong left part pushes its right part out of line.
constexpr int kLeftWidth = 46;  // the right-hand column of the screens starts here
// Indexed below by (month + 11) % 12: month 1 gives 12 % 12 = 0 (Jan) and month 12 gives 23 % 12 =
// 11 (Dec).
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Formats through a 256-byte stack buffer, so any text past 255 characters is cut off.
std::string Printf(const char* format, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Left part padded to the right-hand column, then the right part.
std::string TwoColumns(std::string left, const std::string& right) {
  // This only pads. A left part of 46 or more characters is kept whole, and the right part follows
  // it directly.
  if (static_cast<int>(left.size()) < kLeftWidth) left.resize(kLeftWidth, ' ');
  return left + right;
}

std::string TimeAndDate(base::TDateTime utc) {
  const auto p = base::DecodeDateTime(utc);
  // Hour, minute and second, five blanks, then day, month abbreviation and four-digit year.
  return Printf("%02d:%02d:%02d     %02d %s %04d", p.hour, p.minute, p.second, p.day, kMonths[(p.month + 11) % 12],
                p.year);
}

// One row of the satellite table: "PRN El Az C/N" of a tracked satellite, then "PRN El Az" of a
// not-tracked one, as blanks where there is none.
std::string SatelliteRow(const TSkySnapshot& sky, std::size_t row, bool signalStrength) {
  std::string text;
  if (row < sky.Tracked.size()) {
    const auto& s = sky.Tracked[row];
    // The HP units print a signal strength figure ("SS") on a larger scale than C/N.
    const int level = signalStrength ? std::max(0, (s.CnDb - 25) * 9 / 2) : s.CnDb;
    // The fields are 3, 4, 4 and 5 wide, so the tracked part is 16 characters, the same as the
    // blanks below, and not-tracked columns line up either way. On the SS scale, C/N 45 gives
    // (45-25)*9/2 = 90, and C/N 20 gives -22, which is clamped to 0.
    text = Printf("%3d%4d%4d%5d", s.Prn, s.ElevationDeg, s.AzimuthDeg, level);
  } else {
    text.assign(16, ' ');
  }
  // A row past the end of both lists is just 16 blanks. A not-tracked entry adds 14 more
  // characters (6+4+4).
  if (row < sky.NotTracked.size()) {
    const auto& s = sky.NotTracked[row];
    text += Printf("%6d%4d%4d", s.Prn, s.ElevationDeg, s.AzimuthDeg);
  }
  return text;
}

std::string TrackingLine(const TSkySnapshot& sky) {
  std::string left = Printf("Tracking: %d ____", static_cast<int>(sky.Tracked.size()));
  // Pads "Tracking: N ____" to 19 characters so the not-tracked count starts in a fixed column; a
  // longer text still gets one blank. With 8 tracked, the 16-character text gets three blanks.
  left.resize(std::max<std::size_t>(left.size() + 1, 19), ' ');
  left += Printf("Not Tracking: %d ________", static_cast<int>(sky.NotTracked.size()));
  return TwoColumns(left, "Time ____________________________");
}

std::string PredictText(const TScreenValues& v) {
  // Power-up has no prediction. Every other state prints the holdover uncertainty in microseconds,
  // so 1.5e-6 s shows as "1.5".
  if (v.StateWord == "POW") return "Predict  --";
  return Printf("Predict  %.1f us/initial 24 hrs", v.HupSec * 1e6);
}

bool PpsShown(const std::string& state) {
  // 1PPS TI is printed only in these two states; every other state prints "--" in its place.
  return state == "LOCK" || state == "REC";
}

}  // namespace

std::string ScreenTimeInterval(double seconds) {
  const double ns = seconds * 1e9;
  // Values that %.1f ns would show as 0.9 ns or less go to picoseconds (0.3 ns gives "+300 ps").
  // Values it would round to 1000.0 ns or more go to microseconds (3200 ns gives "+3.2 us"). The
  // rest stay in nanoseconds, for example "-5.4 ns".
  if (std::fabs(ns) < 0.95) return Printf("%+.0f ps", ns * 1000);
  if (std::fabs(ns) >= 999.95) return Printf("%+.1f us", ns / 1000);
  return Printf("%+.1f ns", ns);
}

std::vector<std::string> StandardScreen(const TScreenValues& v) {
  std::vector<std::string> lines;
  // Only the Z3815 family gets the GPSR 2 banner and the closing Alarms line; every other family
  // here gets the Receiver Status banner.
  const bool gpsr = v.ReceiverFamily == TFamily::Z3815;
  lines.push_back(gpsr ? "[ Active ] --------------------- GPSR 2 Status --------------------------------"
                       : "------------------------------- Receiver Status -------------------------------");
  // LOCK claims valid outputs and POW invalid ones. Any other word, including HOLD, REC, WAIT, OTH
  // or an unknown one, claims reduced accuracy.
  if (v.StateWord == "LOCK")
    lines.push_back("SYNCHRONIZATION ............................................. [ Outputs Valid ]");
  else if (v.StateWord == "POW")
    lines.push_back("SYNCHRONIZATION ........................................... [ Outputs Invalid ]");
  else
    lines.push_back("SYNCHRONIZATION ............................ [ Outputs Valid/Reduced Accuracy ]");
  lines.push_back("SmartClock Mode ___________________________   Reference Outputs _______________");

  // The four mode lines; the current one carries the ">>" marker.
  const std::string& s = v.StateWord;
  // Each mode line takes its marked text only for its own word. HOLD and WAIT both mark the
  // holdover line, and OTH or an unknown word marks none of the four.
  const std::string lock = s == "LOCK" ? ">> Locked to GPS" : "   Locked";
  const std::string rec = s == "REC" ? ">> Recovery: fine freq adj" : "   Recovery";
  const std::string hold = s == "HOLD"   ? ">> Holdover: manually initiated"
                           : s == "WAIT" ? ">> Holdover: waiting for recovery"
                                         : "   Holdover";
  const std::string pow = s == "POW" ? ">> Power-up: GPS acquisition" : "   Power-up";
  // Beside the four mode lines, the right column reads top to bottom: figures of merit, 1PPS TI,
  // hold threshold, then the uncertainty heading.
  lines.push_back(TwoColumns(lock, Printf("TFOM     %d             FFOM     %d", v.Tfom, v.Ffom)));
  lines.push_back(TwoColumns(rec, PpsShown(s) ? "1PPS TI " + ScreenTimeInterval(v.PpsTiSec) + " relative to GPS"
                                              : std::string("1PPS TI  --")));
  lines.push_back(TwoColumns(hold, "HOLD THR 1.000 us"));
  lines.push_back(TwoColumns(pow, "Holdover Uncertainty ____________"));
  lines.push_back(TwoColumns("", PredictText(v)));
  // A state outside the four modes gets a marker line of its own. In holdover the line shows the
  // uncertainty now: "Present  1.0 us", as the Symmetricom Z3805A shows it 3 s and 11 min into
  // holdover and the 58503A manual 14 s in (z3805a_symmetricom_syst-stat_holdover-*.txt,
  // 58503a_manual_syst-stat_holdover.txt); how it grows after that is not evidenced, it stays.
  if (s == "OTH")
    lines.push_back(">> Other");
  else if (s == "HOLD")
    lines.push_back(TwoColumns("", std::string(kPresentText)));
  else
    lines.push_back(std::string(kLeftWidth + 2, ' '));

  // 1PPS counts as valid whenever at least one satellite is tracked, whatever the state word says.
  const bool valid = !v.Sky.Tracked.empty();
  lines.push_back(valid ? "ACQUISITION ................................................ [ GPS 1PPS Valid ]"
                        : "ACQUISITION .............................................. [ GPS 1PPS Invalid ]");
  lines.push_back(TrackingLine(v.Sky));
  // Only the HP58503 family labels the column SS and has SatelliteRow rescale C/N.
  const bool ss = v.ReceiverFamily == TFamily::HP58503;
  lines.push_back(TwoColumns(ss ? "PRN  El  Az   SS   PRN  El  Az" : "PRN  El  Az  C/N   PRN  El  Az",
                             "UTC      " + TimeAndDate(v.Utc)));
  // There is one right-hand text per satellite row, so the table always runs kMaxListed rows, even
  // with fewer satellites. The first entry follows the same tracked test as the ACQUISITION line.
  const char* right[TSkyModel::kMaxListed] = {valid ? "GPS 1PPS Synchronized to UTC" : "GPS 1PPS Invalid: not tracking",
                                              "ANT DLY  60 ns",
                                              "Position ________________________",
                                              "MODE     Hold",
                                              "",
                                              "LAT      N  48:08:13.500",
                                              "LON      E  11:34:30.250",
                                              "HGT              +520.00 m  (MSL)",
                                              "",
                                              "",
                                              "",
                                              ""};
  for (std::size_t row = 0; row < TSkyModel::kMaxListed; ++row)
    lines.push_back(TwoColumns(SatelliteRow(v.Sky, row, ss), right[row]));
  lines.push_back(TwoColumns(Printf("ELEV MASK %d deg", v.MaskDeg), ""));
  lines.push_back("HEALTH MONITOR ......................................................... [ OK ]");
  lines.push_back("Self Test: OK    Int Pwr: OK   Oven Pwr: OK   OCXO: OK   EFC: OK   GPS Rcv: OK ");
  if (gpsr) lines.push_back("Alarms:    (none)");
  return lines;
}

std::vector<std::string> UccmpScreen(const TScreenValues& v) {
  // 79 dashes, the screen width; each satellite row below is padded to this width too.
  const std::string dashes(79, '-');
  std::vector<std::string> lines;
  lines.push_back("");
  lines.push_back(dashes);
  lines.push_back("57964-80     serial number  00000007     firmware ver  2.0.1.6-01 LINK    mode ");
  lines.push_back(dashes);
  lines.push_back("Reference Status __________________________   Reference Outputs _______________");
  lines.push_back(TwoColumns("XX Ref 8KHz 0: [LOS]", ""));
  lines.push_back(TwoColumns("XX Ref 8KHz 1: [LOS]", Printf("TFOM     %d            FFOM      %d", v.Tfom, v.Ffom)));
  lines.push_back(TwoColumns("XX Ref 8KHz 2: [LOS]", "UCCM A Status[ACTIVE]"));
  lines.push_back(TwoColumns("XX Ref 8KHz 3: [LOS]", ""));
  // The mode line carries the words the monitor maps to LOCK, REC, HOLD and POW.
  const std::string& s = v.StateWord;
  // Unlike the standard screen, WAIT gets a word of its own here instead of sharing the holdover
  // line.
  const char* mode = s == "LOCK"   ? ">> GPS: [LOCKED]"
                     : s == "REC"  ? ">> GPS: [RECOVERY]"
                     : s == "HOLD" ? ">> GPS: [HOLDOVER]"
                     : s == "POW"  ? ">> GPS: [POWER-UP]"
                     : s == "WAIT" ? ">> GPS: [WAITING]"
                                   : ">> GPS: [OTHER]";
  // PPS TI is always printed in nanoseconds here, without ScreenTimeInterval's unit switch, so 3.2
  // us prints as "+3200.0 ns".
  lines.push_back(TwoColumns(
      mode, PpsShown(s) ? Printf("1PPS TI %+.1f ns relative to GPS", v.PpsTiSec * 1e9) : std::string("1PPS TI  --")));
  lines.push_back(TwoColumns("", PredictText(v)));
  lines.push_back(v.Sky.Tracked.empty()
                      ? "ACQUISITION .................................................[GPS 1PPS Invalid]"
                      : "ACQUISITION ...................................................[GPS 1PPS Valid]");
  lines.push_back(TrackingLine(v.Sky));
  // The UCCM-P shows GPS time, 18 s ahead of UTC.
  lines.push_back(TwoColumns("PRN  El  Az  C/N   PRN  El  Az", "GPS      " + TimeAndDate(v.Utc + 18 / 86400.0)));
  const char* right[TSkyModel::kMaxListed] = {"",
                                              "ANT DLY  0 ns",
                                              "Position ________________________",
                                              "MODE     Hold",
                                              "",
                                              "LAT      S  34:32:39.000",
                                              "LON      E 150:50:25.000",
                                              "HGT               +49.72 m (MSL)",
                                              "",
                                              "",
                                              "",
                                              ""};
  for (std::size_t row = 0; row < TSkyModel::kMaxListed; ++row) {
    std::string line = TwoColumns(SatelliteRow(v.Sky, row, false), right[row]);
    // Pads short rows to the full 79 columns; longer rows are kept as they are.
    line.resize(std::max<std::size_t>(line.size(), 79), ' ');
    lines.push_back(line);
  }
  // %2d keeps a one-digit mask two characters wide, so 5 prints as " 5".
  lines.push_back(Printf("ELEV MASK %2d deg", v.MaskDeg));
  lines.push_back(dashes);
  lines.push_back("");
  return lines;
}

std::vector<std::string> JacksonScreen(const TScreenValues& v) {
  std::vector<std::string> lines;
  lines.push_back("LN Rb GPSDO (SIM)  Serial Number : 000000017    Hw version : 1.01.00");
  lines.push_back("AQUISITION ................................................");
  std::string tracking = Printf("Tracking:%d", static_cast<int>(v.Sky.Tracked.size()));
  // Pads the tracking count out to 19 characters so the not-tracked count starts in a fixed
  // column. Unlike TrackingLine, no underscores follow.
  tracking.resize(19, ' ');
  tracking += Printf("Not Tracking: %d", static_cast<int>(v.Sky.NotTracked.size()));
  tracking.resize(kLeftWidth, ' ');
  lines.push_back(tracking);
  lines.push_back(TwoColumns("PRN  El  Az   SS   PRN  El  Az", " "));
  // Lists only as many rows as the longer of the two lists, so there are no blank rows, and none
  // at all when the sky is empty.
  const std::size_t rows = std::max(v.Sky.Tracked.size(), v.Sky.NotTracked.size());
  for (std::size_t row = 0; row < rows; ++row) lines.push_back(TwoColumns(SatelliteRow(v.Sky, row, false), ""));
  lines.push_back(std::string(kLeftWidth, ' '));
  const auto p = base::DecodeDateTime(v.Utc);
  lines.push_back("LAT   N 40:47:13.689             LON   E 29:27:12.366");
  lines.push_back(Printf("HGT   147.60 m (MSL)             UTC   %2d:%02d:%02d  %2d %s %04d    ", p.hour, p.minute,
                         p.second, p.day, kMonths[(p.month + 11) % 12], p.year));
  lines.push_back("HEALTH MONITOR................................................");
  const std::string& s = v.StateWord;
  // POW shows as "Warmup", and any word outside the five known ones shows as "Other".
  const char* status = s == "LOCK"   ? "Locked"
                       : s == "HOLD" ? "Holdover"
                       : s == "REC"  ? "Recovery"
                       : s == "POW"  ? "Warmup"
                       : s == "WAIT" ? "Waiting"
                                     : "Other";
  lines.push_back(
      Printf("GPS Receiver Status: %-19s GPSDO Status : %s", v.Sky.Tracked.empty() ? "No Fix" : "3D Fix", status));
  lines.push_back("1PPS SOURCE MODE  : GPS                 1PPS SOURCE STATE  : GPS");
  return lines;
}

std::vector<std::string> ScreenFor(const TScreenValues& values) {
  // UCCM-P and Jackson dialects get their own screens; every other dialect gets the standard
  // SmartClock screen.
  switch (DialectOf(values.ReceiverFamily)) {
    case TDialect::Uccmp:
      return UccmpScreen(values);
    case TDialect::Jackson:
      return JacksonScreen(values);
    default:
      return StandardScreen(values);
  }
}

bool LoadScreenFile(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  // Binary mode keeps CR bytes, so LF and CR LF files read alike and the CR is removed line by
  // line below.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read '" + path + "'";
    return false;
  }
  std::stringstream content;
  content << in.rdbuf();
  std::vector<std::string> parsed;
  std::string line;
  std::istringstream stream(content.str());
  // getline drops each LF, and a file that ends in LF yields no empty last line.
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    parsed.push_back(line);
  }
  // rfind from position 0 is a prefix test. Only the first line is checked, so a "# source:" line
  // further down stays.
  if (!parsed.empty() && parsed.front().rfind("# source:", 0) == 0) parsed.erase(parsed.begin());
  // When the file cannot be opened, lines is left untouched. An empty file gives no lines and
  // still returns true.
  lines = std::move(parsed);
  return true;
}

}  // namespace kavrel::sim
