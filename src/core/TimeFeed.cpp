/*
 * Decides, for one handled cycle, whether its time code may go to a time server, builds that
 * sample, and renders the decision as one line of text. DecideTimeSample runs its checks in a
 * fixed order and returns at the first that fails, so the outcome names the earliest reason. The
 * helpers read the screen lines and query answers those checks rest on. No state is kept between
 * calls.
 */
#include "core/TimeFeed.h"

#include "base/Blanks.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kavrel::core {
namespace {

// Example: in "UTC 12:34:56", at points just past "UTC ". One or two digits and then ":dd:dd" must
// follow, so "123:45:67" is refused.
bool IsClockTime(const std::string& line, std::size_t at) {
  // "h:mm:ss" or "hh:mm:ss" from at, after blanks.
  while (at < line.size() && line[at] == ' ') ++at;
  std::size_t digits = 0;
  while (at + digits < line.size() && std::isdigit(static_cast<unsigned char>(line[at + digits]))) ++digits;
  if (digits < 1 || digits > 2) return false;
  at += digits;
  return line.size() >= at + 6 && line[at] == ':' && std::isdigit(static_cast<unsigned char>(line[at + 1])) &&
         std::isdigit(static_cast<unsigned char>(line[at + 2])) && line[at + 3] == ':' &&
         std::isdigit(static_cast<unsigned char>(line[at + 4])) &&
         std::isdigit(static_cast<unsigned char>(line[at + 5]));
}

}  // namespace

const char* FeedOutcomeText(TFeedOutcome outcome) {
  switch (outcome) {
    case TFeedOutcome::Sample:
      return "sample";
    case TFeedOutcome::NoTimeCode:
      return "no time code in this cycle";
    case TFeedOutcome::BadTimeCode:
      return "time code not usable";
    case TFeedOutcome::NotEvidenced:
      return "time alignment of this unit not evidenced";
    case TFeedOutcome::StateUnknown:
      return "receiver state unknown";
    case TFeedOutcome::NotLocked:
      return "receiver not locked";
    case TFeedOutcome::HoldoverBeyondBound:
      return "holdover beyond the bound";
    case TFeedOutcome::NotUtc:
      return "receiver time not in UTC";
    case TFeedOutcome::RolloverAmbiguous:
      return "week rollover correction ambiguous";
    case TFeedOutcome::HoldoverNoPresent:
      return "holdover without a present uncertainty";
    case TFeedOutcome::ZoneUnknown:
      return "receiver time zone not answered";
    case TFeedOutcome::LeapCountUnknown:
      return "receiver in GPS time without a leap-second count";
    case TFeedOutcome::LeapSecondNear:
      return "announced leap second near";
  }
  return "";
}

namespace {

std::string Microseconds(double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
  return text;
}

// A number from text[at] on ("1.0", "+1.0E-006"); false when none starts there.
bool NumberAt(const std::string& text, std::size_t at, double& value, std::size_t& end) {
  // strtod also takes leading white space, a sign and an exponent. The isfinite test refuses
  // infinity and NaN, and end is an index into text.
  const char* begin = text.c_str() + at;
  char* stop = nullptr;
  value = std::strtod(begin, &stop);
  if (stop == begin || !std::isfinite(value)) return false;
  end = at + static_cast<std::size_t>(stop - begin);
  return true;
}

}  // namespace

std::string FeedSampleDetails(const TFeedDecision& d) {
  std::string text;
  if (d.Outcome == TFeedOutcome::Sample) {
    if (d.Sample.GpsTime) text += ", UTC = GPS - " + std::to_string(d.Sample.LeapSeconds) + " s";
    if (d.Sample.ZoneMinutes != 0) {
      // Example: -90 minutes prints ", zone -1:30 taken out"; a zero zone prints nothing.
      const int z = d.Sample.ZoneMinutes;
      char zone[48];
      std::snprintf(zone, sizeof zone, ", zone %c%d:%02d taken out", z < 0 ? '-' : '+', std::abs(z) / 60,
                    std::abs(z) % 60);
      text += zone;
    }
    if (d.PresentSec) text += ", holdover present " + Microseconds(*d.PresentSec);
  }
  return text;
}

std::string FeedDecisionText(const TFeedDecision& d, const TTimeServerSettings& settings) {
  std::string text = FeedOutcomeText(d.Outcome) + FeedSampleDetails(d);
  std::string detail;
  // Only these two outcomes add a detail in brackets. The bound is read from the settings passed
  // in here, since the decision does not store it.
  if (d.Outcome == TFeedOutcome::HoldoverBeyondBound && d.PresentSec) {
    detail = "present " + Microseconds(*d.PresentSec) + ", bound " + Microseconds(settings.holdoverBoundSec);
  } else if (d.Outcome == TFeedOutcome::BadTimeCode) {
    detail = TimeCodeCheckText(d.Check);
  }
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

std::optional<double> PresentUncertaintyFromScreen(const std::vector<std::string>& lines) {
  // "                 Holdover Duration: 11m 34s   Present  1.0 us"
  for (const std::string& line : lines) {
    // The first line holding "Present " decides. "Present  1.0 us" skips the blanks to 1.0, reads
    // "us" and gives 1e-6 s. "--", a sign or a leading point gives none, and later lines are not
    // searched.
    const std::size_t at = line.find("Present ");
    if (at == std::string::npos) continue;
    std::size_t from = at + 8;
    while (from < line.size() && line[from] == ' ') ++from;
    if (from >= line.size() || !std::isdigit(static_cast<unsigned char>(line[from]))) return std::nullopt;  // "--"
    double value = 0;
    std::size_t end = 0;
    if (!NumberAt(line, from, value, end)) return std::nullopt;
    while (end < line.size() && line[end] == ' ') ++end;
    const std::string unit = line.substr(end, 2);
    // "us" on every captured screen; "ns" and "ms" by analogy with the prediction (not evidenced).
    if (unit == "us") return value * 1e-6;
    if (unit == "ns") return value * 1e-9;
    if (unit == "ms") return value * 1e-3;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> PresentUncertaintyFromAnswer(const std::string& answer) {
  std::size_t from = 0;
  while (from < answer.size() && answer[from] == ' ') ++from;
  if (from >= answer.size()) return std::nullopt;
  double value = 0;
  std::size_t end = 0;
  // "+1.0E-006,1" gives 1e-6. The number must not be negative and must be followed by the end, a
  // comma or a blank, so "1.0x" gives none; so does an empty or all-blank answer.
  if (!NumberAt(answer, from, value, end) || value < 0) return std::nullopt;
  if (end < answer.size() && answer[end] != ',' && answer[end] != ' ') return std::nullopt;
  return value;
}

bool NearMonthEnd(base::TDateTime utc, double halfWindowSec) {
  const double half = halfWindowSec / base::kSecondsPerDay;
  // With 30 s, both 23:59:45 on a month's last day and 00:00:10 on the next month's first straddle
  // the month change, so both count as near.
  return base::DecodeDateTime(utc - half).month != base::DecodeDateTime(utc + half).month;
}

TLeapIndication LeapFromScreen(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    // On each line "+1" is looked for before "-1", and the first line with either decides.
    if (line.find("+1 leap second pending") != std::string::npos) return TLeapIndication::Insert;
    if (line.find("-1 leap second pending") != std::string::npos) return TLeapIndication::Delete;
  }
  return TLeapIndication::None;
}

std::string ScreenTimeScale(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    for (const char* scale : {"UTC ", "GPS "}) {
      // Every occurrence is tried, so a "UTC " without a time does not hide a later one. UTC is
      // tried before GPS on each line, and the name returns without its blank.
      for (std::size_t at = line.find(scale); at != std::string::npos; at = line.find(scale, at + 1)) {
        if (IsClockTime(line, at + 4)) return std::string(scale, 3);
      }
    }
  }
  return {};
}

bool TimeAlignmentEvidenced(link::TDeviceFamily family) {
  // dfUndefined, the other named families and any value outside the enumerators all give false.
  switch (family) {
    case link::TDeviceFamily::dfZ3811:
    case link::TDeviceFamily::dfZ3812:
    case link::TDeviceFamily::dfZ3815:
    case link::TDeviceFamily::dfZ3816:
    case link::TDeviceFamily::dfZ3817:
    case link::TDeviceFamily::dfHP58503:
    case link::TDeviceFamily::dfZ3801:
    case link::TDeviceFamily::dfZ3805:
      return true;
    case link::TDeviceFamily::dfUCCMP:
    case link::TDeviceFamily::dfJacksonLabs:
    case link::TDeviceFamily::dfMtron:
    case link::TDeviceFamily::dfUndefined:
      break;
  }
  return false;
}

TFeedDecision DecideTimeSample(const TFeedCycle& cycle, const TTimeServerSettings& settings) {
  TFeedDecision d;
  // Without an arrival, or with a stamp at or before 1970, the default outcome NoTimeCode stands.
  if (!cycle.Arrival || cycle.Arrival->ReadNs <= 0) return d;
  const link::TTimeCodeArrival& arrival = *cycle.Arrival;
  TTimeCodeF2 code;
  // The HP and Symmetricom units send the prompt's blank late, at the head of the next reply
  // (z3805a_58503a_prompts_error-queue_smartclockmon.txt): it is no part of the code.
  d.Check = ParseTimeCodeF2(base::TrimBlanks(arrival.Text), code);
  if (d.Check != TTimeCodeCheck::Ok) {
    d.Outcome = TFeedOutcome::BadTimeCode;
    return d;
  }
  if (!TimeAlignmentEvidenced(arrival.Family)) {
    d.Outcome = TFeedOutcome::NotEvidenced;
    return d;
  }
  if (cycle.State == record::TReceiverState::Undefined) {
    d.Outcome = TFeedOutcome::StateUnknown;
    return d;
  }
  if (cycle.State == record::TReceiverState::HOLD) {
    // The screen's figure is the cycle's own; the answer stands in where the screen has none.
    d.PresentSec = PresentUncertaintyFromScreen(cycle.Screen);
    if (!d.PresentSec) d.PresentSec = cycle.PresentSec;
    if (!d.PresentSec) {
      d.Outcome = TFeedOutcome::HoldoverNoPresent;
      return d;
    }
    // Written as !(x <= bound) so that a NaN figure counts as beyond the bound.
    if (!(*d.PresentSec <= settings.holdoverBoundSec)) {
      d.Outcome = TFeedOutcome::HoldoverBeyondBound;
      return d;
    }
  } else if (cycle.State != record::TReceiverState::LOCK) {
    d.Outcome = TFeedOutcome::NotLocked;
    return d;
  }
  if (!arrival.ZoneMinutes) {
    d.Outcome = TFeedOutcome::ZoneUnknown;
    return d;
  }
  const std::string scale = ScreenTimeScale(cycle.Screen);
  if (scale != "UTC" && scale != "GPS") {
    d.Outcome = TFeedOutcome::NotUtc;
    return d;
  }
  const bool gps = scale == "GPS";
  if (gps && !arrival.LeapSeconds) {
    d.Outcome = TFeedOutcome::LeapCountUnknown;
    return d;
  }
  const double systemSec = static_cast<double>(arrival.ReadNs) / 1e9;
  // The computer time is the arrival stamp in days: its seconds since 1970 over 86400, added to
  // the 1970 epoch. RolloverMultiples is kept even when the correction turns out ambiguous.
  const TRolloverCorrection rollover =
      CorrectWeekRollover(code.Instant, base::kUnixEpochDays + systemSec / base::kSecondsPerDay, cycle.RolloverPivot);
  d.RolloverMultiples = rollover.Multiples;
  if (rollover.Ambiguous) {
    d.Outcome = TFeedOutcome::RolloverAmbiguous;
    return d;
  }
  // The instant in whole seconds since 1970 (the code names whole seconds), then the difference in
  // integer nanoseconds, so no double of some 1.8e9 seconds loses the microseconds. The zone and
  // the leap seconds are whole minutes and seconds, taken out in the integer.
  const int leapSeconds = gps ? *arrival.LeapSeconds : 0;
  // Example: a zone of +60 minutes and GPS time with 18 leap seconds give instant = code seconds -
  // 3600 - 18. llround absorbs the double's error in the day fraction.
  const auto instantSec =
      static_cast<std::int64_t>(std::llround((rollover.Corrected - base::kUnixEpochDays) * base::kSecondsPerDay)) -
      static_cast<std::int64_t>(*arrival.ZoneMinutes) * 60 - leapSeconds;
  const base::TDateTime utc = base::kUnixEpochDays + static_cast<double>(instantSec) / base::kSecondsPerDay;
  // The announcement may come from an earlier cycle through LeapAnnounced, while the sample's Leap
  // below comes from this cycle's screen alone.
  const bool leapAnnounced = cycle.LeapAnnounced || LeapFromScreen(cycle.Screen) != TLeapIndication::None;
  if (leapAnnounced && NearMonthEnd(utc)) {
    d.Outcome = TFeedOutcome::LeapSecondNear;
    return d;
  }
  // The reference time at the 'T' is the named second less 980 ms. Example: with ReadNs 2000 ns
  // after that, OffsetSec is -2e-6 s plus the calibration.
  const std::int64_t onTimeNs = instantSec * 1000000000 - std::llround(kOnTimeLeadSec * 1e9);
  d.Outcome = TFeedOutcome::Sample;
  d.Sample.SystemNs = arrival.ReadNs;
  d.Sample.WindowNs = arrival.WindowNs;
  d.Sample.OffsetSec = static_cast<double>(onTimeNs - arrival.ReadNs) / 1e9 + settings.calibrationSec;
  d.Sample.Leap = LeapFromScreen(cycle.Screen);
  d.Sample.Instant = utc;
  d.Sample.ZoneMinutes = *arrival.ZoneMinutes;
  d.Sample.GpsTime = gps;
  d.Sample.LeapSeconds = leapSeconds;
  return d;
}

}  // namespace kavrel::core
