#pragma once
// The values the monitor keeps from the receiver's answers, and the status bar texts.
// Window-free: the session (TSession, core/Session.h) owns the one TMonitor; its dispatch
// (TMainDispatch::Timer1Timer) calls the handlers on the session's thread. Windows only read it
// through the session (the main window copies Panel(i) into its status bar). Nothing here is
// thread-safe.

#include <array>
#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "core/TimeCode.h"

namespace kavrel::core {

// Status bar panels, left to right.
enum TStatusPanel {
  kPanelPpsTi = 0,
  kPanelEfc = 1,
  kPanelHup = 2,
  kPanelLife = 3,
  kPanelVisible = 4,
  kPanelTracked = 5,
  kPanelIdentity = 6,
  kPanelCount = 7,
};

// Parsed values with their valid flags. All start as 0 / false and change when a fresh answer of
// their kind is handled. The flags of the sample's quantities hold for one sample only: after each
// sample EndSample clears them, so a quantity that got no answer, an empty one or a refusal in the
// next cycle is not valid in its sample (no value of an earlier cycle under a new time stamp). A
// cycle may also end without a sample (its screen lost, cut off or left out): the dispatch then
// clears them as the first answer of a later cycle comes, so a line holds only values answered in
// the cycle of its own stamp.
struct TMonitorValues {
  double PpsTi = 0;  // seconds
  bool PpsTiValid = false;
  double Efc = 0;  // receiver EFC units
  bool EfcValid = false;
  double Hup = 0;  // seconds
  bool HupValid = false;
  int LifeCount = 0;
  bool LifeValid = false;
  int TrackedCount = 0;
  bool TrackedValid = false;
  int VisibleCount = 0;
  bool VisibleValid = false;
  // The unit's own holdover count (":SYNC:HOLD:DUR?"): seconds, and whether that holdover still
  // runs (flag 1) or the figure is the length of the last one (flag 0).
  double HoldDurationSec = 0;
  bool InHoldover = false;
  bool HoldDurationValid = false;
  base::TDateTime ReceiverTime = 0;
  bool ReceiverTimeValid = false;
  // The unit gives no holdover prediction at all (no query form, no screen line): its samples are
  // recorded with kHupNoPrediction in the HUP field.
  bool NoHupPrediction = false;

  // Clears the valid flags of PPS TI, EFC, HUP, life count, the two satellite counts and the
  // holdover count.
  void EndSample();
};

class TMonitor {
 public:
  // decimalSeparator: the regional settings' decimal separator for the panel texts.
  explicit TMonitor(char decimalSeparator = '.') : m_decimalSeparator(decimalSeparator) {}

  // The handlers take the text of their hand-off pair; the caller has already cleared the fresh
  // flag. A text that does not convert clears the valid flag and leaves the panel as it was.
  void HandlePpsTiEfc(std::string_view ppsTiText, std::string_view efcText);
  void HandleHup(std::string_view hupText);
  void HandleLife(std::string_view lifeText);
  void HandleIdentity(std::string_view identityText);
  void HandleTracked(std::string_view trackedText);
  void HandleVisible(std::string_view visibleText);
  // "+1.50000E+001,1": seconds, then 1 while the holdover runs (through WAIT and REC until the lock
  // is back) and 0 once it has ended ("+1.07000E+002,0" in lock): the Z3801A's answers in
  // z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt; the Jackson Labs unit's "150,0" (in
  // lock, jackson-labs_ln-rb-gpsdo_real-outputs.txt) read the same way. Anything else is no value.
  // No panel shows it.
  void HandleHoldDuration(std::string_view text);

  // The receiver's time code (format F2, "T2yyyymmddhhnnss..."). Returns whether the receiver's
  // time is known now (ReceiverTimeKnown), or keeps it (returns the old state) when a field is not
  // a number or an F2 code fails its check (core/TimeCode.h). The date is moved forward past GPS week
  // rollovers to the first at or after RolloverPivot (computerUtc 0: no correction; otherwise the
  // computer's clock only confirms). zoneMinutes: the unit's time zone (":PTIM:TZON?"), taken out,
  // so the receiver time is in the unit's time scale without the zone.
  bool HandleTimeCode(std::string_view timeCodeText, base::TDateTime computerUtc = 0, int zoneMinutes = 0);
  // N of the last correction of N x 1024 weeks applied to the receiver's date.
  int RolloverMultiples() const { return m_rolloverMultiples; }
  // Between time codes the receiver time runs on by one second per wall-clock second.
  void AdvanceReceiverTime() { Values.ReceiverTime += 1.0 / base::kSecondsPerDay; }
  // The last time code that could be read named a valid time (a garbled one changes nothing).
  bool ReceiverTimeKnown() const { return m_receiverTimeKnown; }

  // True when the second differs from the one seen at the previous call (memory starts at 0).
  bool SecondChanged(int wallClockSecond);

  const std::string& Panel(int index) const { return m_panels.at(static_cast<std::size_t>(index)); }
  const std::array<std::string, kPanelCount>& Panels() const { return m_panels; }
  // Bumped whenever a panel text is set, so the window can skip unchanged status bars.
  unsigned long PanelRevision() const { return m_panelRevision; }

  void SetDecimalSeparator(char separator) { m_decimalSeparator = separator; }
  // A panel's text as another program showed it (a viewer following a recorder).
  void ShowPanelText(int index, const std::string& text) {
    if (Panel(index) != text) SetPanel(index, text);
  }

  TMonitorValues Values;
  // No corrected receiver date falls before this day (core/TimeCode.h): the build date.
  base::TDateTime RolloverPivot = BuildDate();

 private:
  void SetPanel(int index, std::string text);

  char m_decimalSeparator;
  std::array<std::string, kPanelCount> m_panels;
  unsigned long m_panelRevision = 0;
  bool m_receiverTimeKnown = false;
  int m_lastSecond = 0;
  int m_rolloverMultiples = 0;
};

}  // namespace kavrel::core
