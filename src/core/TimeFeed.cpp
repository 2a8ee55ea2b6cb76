#include "core/TimeFeed.h"

#include <cctype>
#include <cmath>

namespace kavrel::core {
namespace {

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
  }
  return "";
}

TLeapIndication LeapFromScreen(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.find("+1 leap second pending") != std::string::npos) return TLeapIndication::Insert;
    if (line.find("-1 leap second pending") != std::string::npos) return TLeapIndication::Delete;
  }
  return TLeapIndication::None;
}

std::string ScreenTimeScale(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    for (const char* scale : {"UTC ", "GPS "}) {
      for (std::size_t at = line.find(scale); at != std::string::npos; at = line.find(scale, at + 1)) {
        if (IsClockTime(line, at + 4)) return std::string(scale, 3);
      }
    }
  }
  return {};
}

bool TimeAlignmentEvidenced(link::TDeviceFamily family) {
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
  if (!cycle.Arrival || cycle.Arrival->ReadNs <= 0) return d;
  const link::TTimeCodeArrival& arrival = *cycle.Arrival;
  TTimeCodeF2 code;
  d.Check = ParseTimeCodeF2(arrival.Text, code);
  if (d.Check != TTimeCodeCheck::Ok) {
    d.Outcome = TFeedOutcome::BadTimeCode;
    return d;
  }
  if (!TimeAlignmentEvidenced(arrival.Family)) {
    d.Outcome = TFeedOutcome::NotEvidenced;
    return d;
  }
  if (cycle.State == TReceiverState::Undefined) {
    d.Outcome = TFeedOutcome::StateUnknown;
    return d;
  }
  if (cycle.State == TReceiverState::HOLD) {
    if (!cycle.HupSec || !(*cycle.HupSec <= settings.holdoverBoundSec)) {
      d.Outcome = TFeedOutcome::HoldoverBeyondBound;
      return d;
    }
  } else if (cycle.State != TReceiverState::LOCK) {
    d.Outcome = TFeedOutcome::NotLocked;
    return d;
  }
  if (ScreenTimeScale(cycle.Screen) != "UTC") {
    d.Outcome = TFeedOutcome::NotUtc;
    return d;
  }
  const double systemSec = static_cast<double>(arrival.ReadNs) / 1e9;
  const TRolloverCorrection rollover =
      CorrectWeekRollover(code.Instant, base::kUnixEpochDays + systemSec / base::kSecondsPerDay);
  d.RolloverMultiples = rollover.Multiples;
  if (rollover.Ambiguous) {
    d.Outcome = TFeedOutcome::RolloverAmbiguous;
    return d;
  }
  // The instant in whole seconds since 1970 (the code names whole seconds), then the difference in
  // integer nanoseconds, so no double of some 1.8e9 seconds loses the microseconds.
  const auto instantSec =
      static_cast<std::int64_t>(std::llround((rollover.Corrected - base::kUnixEpochDays) * base::kSecondsPerDay));
  const std::int64_t onTimeNs = instantSec * 1000000000 - std::llround(kOnTimeLeadSec * 1e9);
  d.Outcome = TFeedOutcome::Sample;
  d.Sample.SystemNs = arrival.ReadNs;
  d.Sample.WindowNs = arrival.WindowNs;
  d.Sample.OffsetSec = static_cast<double>(onTimeNs - arrival.ReadNs) / 1e9 + settings.calibrationSec;
  d.Sample.Leap = LeapFromScreen(cycle.Screen);
  d.Sample.Instant = rollover.Corrected;
  return d;
}

}  // namespace kavrel::core
