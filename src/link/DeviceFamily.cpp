/*
 * Classifies a receiver's identity answer and turns receiver text into values. It cleans an answer
 * of prompt and echo, composes a time code from the time and date answers, and reads tracking,
 * 1PPS TI, prediction and mode from UCCMP screen lines. Numbers come from scan::ScanNumericFields,
 * are rounded through RoundToInt and go out as text through FormatDecimal. Each function works
 * only on its arguments and keeps no state.
 */
#include "link/DeviceFamily.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/DateTime.h"
#include "scan/Scanner.h"

namespace kavrel::link {

namespace {

// Rounds half to even, as the receiver-text conversions always have; false for values that fit
// no whole number we could use.
bool RoundToInt(double value, long long& out) {
  // Under the default rounding mode, nearbyint rounds halves to even (2.5 to 2, 3.5 to 4). The
  // 1e15 bound keeps the cast inside long long.
  if (!std::isfinite(value) || std::fabs(value) > 1e15) return false;
  out = static_cast<long long>(std::nearbyint(value));
  return true;
}

int RoundedField(const scan::TNumericFields& fields, int position, bool& ok) {
  long long v = 0;
  // ok is only ever cleared, never set, so a caller passing one flag through several fields learns
  // whether any of them failed.
  if (!RoundToInt(fields[position], v) || v < -1000000 || v > 1000000) {
    ok = false;
    return 0;
  }
  return static_cast<int>(v);
}

std::string CommasToTabs(std::string text) {
  std::replace(text.begin(), text.end(), ',', '\t');
  return text;
}

double ScaleByUnit(double value, const std::string& upper) {
  // "NS" is tested before "US"; with neither on the line the value stays as read. For example, 25
  // on a line with "NS" becomes 2.5e-8.
  if (ContainsText(upper, "NS")) return value * 1e-9;
  if (ContainsText(upper, "US")) return value * 1e-6;
  return value;
}

// The screen shows "--" where it has no value; the scanner reads that as a field of 0, which
// would hand off a false 0 s. A value needs a digit after its key word.
bool DigitAfter(const std::string& upper, const char* key) {
  const std::size_t at = upper.find(key);
  if (at == std::string::npos) return false;
  // Only the text after the first occurrence of the key is searched: "PREDICT --" gives false,
  // "PREDICT 1.2E-6" gives true.
  return std::any_of(upper.begin() + static_cast<std::ptrdiff_t>(at + std::char_traits<char>::length(key)), upper.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string UpperCaseText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool ContainsText(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

TDeviceFamily ClassifyIdentity(const std::string& answer) {
  const std::string u = UpperCaseText(answer);
  TDeviceFamily family = TDeviceFamily::dfUndefined;
  // Later tests overwrite earlier ones: the order decides between answers naming several units.
  if (ContainsText(u, "Z3812")) family = TDeviceFamily::dfZ3812;
  if (ContainsText(u, "Z3811")) family = TDeviceFamily::dfZ3811;
  if (ContainsText(u, "Z3815")) family = TDeviceFamily::dfZ3815;
  if (ContainsText(u, "Z3816")) family = TDeviceFamily::dfZ3816;
  if (ContainsText(u, "Z3817")) family = TDeviceFamily::dfZ3817;
  // "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A" (z3801a_hp_idn-and-gps-ident_tautrack.txt),
  // "HEWLETT-PACKARD,Z3805A,3625A01487,3543B-A" (z3805a_hp_idn_3543B_smartclockmon.txt),
  // "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A" (z3805a_symmetricom_session_catalogue.txt).
  if (ContainsText(u, "Z3801")) family = TDeviceFamily::dfZ3801;
  if (ContainsText(u, "Z3805")) family = TDeviceFamily::dfZ3805;
  // "TRIMBLE,57964-80,40896646,V2.0.1.6-01" (uccm-p_trimble_session-hexdump_locked.txt).
  if (ContainsText(u, "090-") || (ContainsText(u, "TRIMBLE") && ContainsText(u, "57964")))
    family = TDeviceFamily::dfUCCMP;
  if (ContainsText(u, "58503")) family = TDeviceFamily::dfHP58503;
  if (ContainsText(u, "JACKSON") || ContainsText(u, "CSAC") || ContainsText(u, "GPSTCXO") || ContainsText(u, "GPSOCXO"))
    family = TDeviceFamily::dfJacksonLabs;
  if (ContainsText(u, "MTRON")) family = TDeviceFamily::dfMtron;
  return family;
}

std::string DetectedDeviceMessage(TDeviceFamily family) {
  static const char* const kNames[] = {"Z3812",        "Z3811", "Z3815", "Z3816",     "Z3817", "UCCM",
                                       "Jackson Labs", "HP58",  "Mtron", "Undefined", "Z3801", "Z3805"};
  // kNames follows the enum's numeric values, so Z3801 and Z3805 sit at 10 and 11 after
  // "Undefined"; any higher value also reads "Undefined".
  const auto index = static_cast<std::size_t>(family);
  return std::string("Detected Device: ") + (index < std::size(kNames) ? kNames[index] : "Undefined");
}

bool TimeStabEnabledFor(TDeviceFamily family) {
  return family != TDeviceFamily::dfUndefined && family != TDeviceFamily::dfUCCMP;
}

// For example, "CMD\r\nVAL\r\nPROMPT> " with command "CMD" keeps "CMD\r\nVAL\r", loses that CR,
// drops the echo and leaves "VAL". The LF after the last CR goes with the prompt.
void StripResponse(std::string& buffer, const std::string& currentCommand) {
  // The prompt and anything else after the last CR.
  const std::size_t lastCr = buffer.rfind('\r');
  // With no CR at all, only the first character is kept. A CR at position 0 survives the pop below
  // because the size is then 1, and is erased with the other CRs.
  if (lastCr == std::string::npos) {
    if (buffer.size() > 1) buffer.resize(1);
  } else {
    buffer.resize(std::max<std::size_t>(lastCr + 1, 1));
  }
  if (buffer.size() > 1) buffer.pop_back();  // that CR
  const std::size_t echo = buffer.find(currentCommand);
  if (echo != std::string::npos) buffer.erase(echo, currentCommand.size());
  std::erase(buffer, '\r');
  std::erase(buffer, '\n');
}

std::string ComposeTimeCode(const std::string& timeAnswer, const std::string& dateAnswer) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool ok = true;
  scan::TNumericFields fields;
  // Commas become tabs before scanning, and fields 1 to 3 give year, month and day (then hour,
  // minute, second). An answer that does not scan leaves its parts at 0 and ok untouched.
  if (scan::ScanNumericFields(CommasToTabs(dateAnswer), fields)) {
    year = RoundedField(fields, 1, ok);
    month = RoundedField(fields, 2, ok);
    day = RoundedField(fields, 3, ok);
  }
  fields = {};
  if (scan::ScanNumericFields(CommasToTabs(timeAnswer), fields)) {
    hour = RoundedField(fields, 1, ok);
    minute = RoundedField(fields, 2, ok);
    second = RoundedField(fields, 3, ok);
  }
  base::TDateTime date = 0;
  double time = 0;
  if (!ok || !base::TryEncodeDate(year, month, day, date) || hour < 0 || minute < 0 || second < 0 ||
      !base::TryEncodeTime(hour, minute, second, 0, time))
    return {};
  char text[64];
  std::snprintf(text, sizeof text, "T2%04d%02d%02d%02d%02d%02d0000", year, month, day, hour, minute, second);
  return text;
}

std::string FormatDecimal(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  // Fifteen significant digits, then the shortest form of them.
  char buf[40];
  // For example, 2.5e-8 prints as "2.50000000000000e-08". The digits "250000000000000" trim to
  // "25", and exponent -8, being below -5, gives "2.5E-8".
  std::snprintf(buf, sizeof buf, "%.14e", value);
  std::string s(buf);
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  const std::size_t e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  // Exponents from -5 to 14 are written without E. 0.00125 has exponent -3 and gets two zeros
  // after "0."; 1234.5 has exponent 3, so four whole digits give "1234.5".
  if (exponent < -5 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E";
    if (exponent < 0) out += "-";
    out += std::to_string(std::abs(exponent));
  } else if (exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto intDigits = static_cast<std::size_t>(exponent + 1);
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return out;
}

TUccmpValues ExtractUccmpValues(const std::vector<std::string>& lines) {
  TUccmpValues values;
  // Each line is tried for every quantity, and a later matching line overwrites an earlier value.
  for (const std::string& line : lines) {
    std::string u = UpperCaseText(line);
    scan::TNumericFields fields;
    if (ContainsText(u, "TRACKING:") && scan::ScanNumericFields(u, fields)) {
      long long tracked = 0, notTracked = 0;
      // With fields 1 and 2 reading 6 and 3, tracked is "6" and visible is "9".
      if (RoundToInt(fields[1], tracked) && RoundToInt(fields[2], notTracked)) {
        values.tracked = std::to_string(tracked);
        values.visible = std::to_string(tracked + notTracked);
      }
    }
    if (ContainsText(u, "1PPS TI")) {
      // '+' signs are dropped before scanning. The value is field 2, scaled to seconds by the NS
      // or US on the line.
      std::erase(u, '+');
      fields = {};
      if (DigitAfter(u, "1PPS TI") && scan::ScanNumericFields(u, fields))
        values.ppsTi = FormatDecimal(ScaleByUnit(fields[2], u));
    }
    fields = {};
    if (ContainsText(u, "PREDICT") && DigitAfter(u, "PREDICT") && scan::ScanNumericFields(u, fields))
      values.hup = FormatDecimal(ScaleByUnit(fields[1], u));
    // Only a line with ">>" gives a state. The first word found, checked in the order LOCKED,
    // RECOVERY, HOLDOVER, POWER, decides.
    if (ContainsText(u, ">>")) {
      if (ContainsText(u, "LOCKED"))
        values.receiverState = "LOCK";
      else if (ContainsText(u, "RECOVERY"))
        values.receiverState = "REC";
      else if (ContainsText(u, "HOLDOVER"))
        values.receiverState = "HOLD";
      else if (ContainsText(u, "POWER"))
        values.receiverState = "POW";
    }
  }
  return values;
}

}  // namespace kavrel::link
