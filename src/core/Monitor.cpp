#include "core/Monitor.h"

#include <cmath>

#include "base/Blanks.h"
#include "base/NumberFormat.h"
#include "core/TimeCode.h"
#include "core/ValueText.h"
#include "record/DataFile.h"

namespace kavrel::core {

void TMonitorValues::EndSample() {
  PpsTiValid = false;
  EfcValid = false;
  HupValid = false;
  LifeValid = false;
  TrackedValid = false;
  VisibleValid = false;
  HoldDurationValid = false;
}

void TMonitor::SetPanel(int index, std::string text) {
  m_panels[static_cast<std::size_t>(index)] = std::move(text);
  ++m_panelRevision;
}

void TMonitor::HandlePpsTiEfc(std::string_view ppsTiText, std::string_view efcText) {
  // Efc is overwritten even when the text does not convert; only EfcValid says whether it counts.
  double efc = 0;
  Values.EfcValid = TryTextToFloat(efcText, efc);
  Values.Efc = Values.EfcValid ? efc : 0.0;

  double ppsTi = 0;
  Values.PpsTiValid = TryTextToFloat(ppsTiText, ppsTi);
  Values.PpsTi = Values.PpsTiValid ? ppsTi : 0.0;

  if (Values.PpsTiValid)
    SetPanel(kPanelPpsTi, "PPS TI = " + base::FormatExponent3(Values.PpsTi, m_decimalSeparator) + " s");
  if (Values.EfcValid) {
    const bool whole = std::trunc(Values.Efc) == Values.Efc;
    SetPanel(kPanelEfc, "EFC = " + base::FormatGeneral(Values.Efc, whole ? 15 : 10, m_decimalSeparator));
  }
}

void TMonitor::HandleHup(std::string_view hupText) {
  // The answer may carry further comma-separated fields (a flag); only the first is the value.
  const std::size_t comma = hupText.find(',');
  if (comma != std::string_view::npos) hupText = hupText.substr(0, comma);
  double hup = 0;
  // Anything above one second is no holdover prediction this monitor can use.
  Values.HupValid = TryTextToFloat(hupText, hup) && record::HupUsable(hup);
  if (!Values.HupValid) return;
  Values.Hup = hup;
  SetPanel(kPanelHup, "HUP = " + base::FormatExponent3(Values.Hup, m_decimalSeparator) + " s");
}

namespace {

void HandleCount(std::string_view text, int& value, bool& valid) {
  int parsed = 0;
  valid = TryTextToInt(text, parsed);
  value = valid ? parsed : 0;
}

}  // namespace

void TMonitor::HandleLife(std::string_view lifeText) {
  HandleCount(lifeText, Values.LifeCount, Values.LifeValid);
  if (Values.LifeValid) SetPanel(kPanelLife, "LIFE = " + std::to_string(Values.LifeCount));
}

void TMonitor::HandleTracked(std::string_view trackedText) {
  HandleCount(trackedText, Values.TrackedCount, Values.TrackedValid);
  if (Values.TrackedValid) SetPanel(kPanelTracked, "Tracked = " + std::to_string(Values.TrackedCount));
}

void TMonitor::HandleHoldDuration(std::string_view text) {
  text = base::TrimBlanks(text);
  const std::size_t comma = text.find(',');
  double seconds = 0;
  int flag = -1;
  Values.HoldDurationValid = comma != std::string_view::npos && TryTextToFloat(text.substr(0, comma), seconds) &&
                             seconds >= 0 && seconds < 1e9 && TryTextToInt(text.substr(comma + 1), flag) &&
                             (flag == 0 || flag == 1);
  if (!Values.HoldDurationValid) return;
  Values.HoldDurationSec = seconds;
  Values.InHoldover = flag == 1;
}

void TMonitor::HandleVisible(std::string_view visibleText) {
  HandleCount(visibleText, Values.VisibleCount, Values.VisibleValid);
  if (Values.VisibleValid) SetPanel(kPanelVisible, "Visible = " + std::to_string(Values.VisibleCount));
}

void TMonitor::HandleIdentity(std::string_view identityText) {
  SetPanel(kPanelIdentity, std::string(identityText));
}

namespace {

// A field of the time code as a whole decimal number; false when it holds anything else.
bool CodeField(std::string_view code, std::size_t from1, std::size_t length, int& value) {
  return TryTextToInt(code.substr(from1 - 1, length), value);
}

}  // namespace

bool TMonitor::HandleTimeCode(std::string_view timeCodeText, base::TDateTime computerUtc, int zoneMinutes) {
  Values.ReceiverTimeValid = false;
  // A late prompt blank at the head of the answer would move every field one place.
  timeCodeText = base::TrimBlanks(timeCodeText);
  // An F2 code whose check fails is garbled somewhere: none of its digits is trusted.
  TTimeCodeF2 f2;
  const TTimeCodeCheck check = ParseTimeCodeF2(timeCodeText, f2);
  if (check == TTimeCodeCheck::BadCheck || check == TTimeCodeCheck::BadLayout) return m_receiverTimeKnown;
  if (timeCodeText.size() > 17) {
    base::TDateTimeParts parts;
    if (!CodeField(timeCodeText, 3, 4, parts.year) || !CodeField(timeCodeText, 7, 2, parts.month) ||
        !CodeField(timeCodeText, 9, 2, parts.day) || !CodeField(timeCodeText, 11, 2, parts.hour) ||
        !CodeField(timeCodeText, 13, 2, parts.minute) || !CodeField(timeCodeText, 15, 2, parts.second)) {
      return m_receiverTimeKnown;
    }
    parts.ms = 0;
    base::TDateTime time = 0;
    // Numbers that make no date (a 30th of February) give no time: the one shown before stays, but
    // is no longer called valid.
    if (base::TryEncodeDateTime(parts, time)) {
      Values.ReceiverTimeValid = true;
      if (computerUtc != 0) {
        const TRolloverCorrection rollover = CorrectWeekRollover(time, computerUtc, RolloverPivot);
        time = rollover.Corrected;
        m_rolloverMultiples = rollover.Multiples;
      }
      Values.ReceiverTime = time - zoneMinutes * 60.0 / base::kSecondsPerDay;
    }
  }
  m_receiverTimeKnown = Values.ReceiverTimeValid;
  return m_receiverTimeKnown;
}

bool TMonitor::SecondChanged(int wallClockSecond) {
  const bool changed = wallClockSecond != m_lastSecond;
  m_lastSecond = wallClockSecond;
  return changed;
}

}  // namespace kavrel::core
