#include "link/CycleTable.h"

namespace kavrel::link {

namespace {

using Kind = TCycleStep::TKind;
using Q = TQuantity;

TCycleStep Value(Q quantity, std::vector<std::string> forms, int pauseMs = 0) {
  return {Kind::Value, quantity, std::move(forms), pauseMs};
}
TCycleStep Other(Kind kind, int pauseMs = 0) {
  return {kind, Q::Count, {}, pauseMs};
}

// The commands of each quantity in order of preference. The first form is always the one the
// program has always sent; the others are what real units answer instead (docs/receivers.md).
const std::vector<std::string> kPpsTiForms{":PTIM:TINT?", ":SYNC:TINT?"};
const std::vector<std::string> kEfcForms{":DIAG:ROSC:EFC:ABS?", ":DIAG:ROSC:EFC:REL?"};
const std::vector<std::string> kStateForms{":ROSC:STAT?", ":SYNC:STAT?", kFromScreen};
const std::vector<std::string> kTrackedForms{":PTIM:GPS:SAT:TRAC:COUN?", ":GPS:SAT:TRAC:COUN?", kFromScreen};
const std::vector<std::string> kVisibleForms{":PTIM:GPS:SAT:VIS:PRED:COUN?", ":GPS:SAT:VIS:PRED:COUN?", kFromScreen};

const TCycleTable& StandardTable() {
  static const TCycleTable table{
      Value(Q::PpsTi, kPpsTiForms),
      // Before the time code, so that the code goes with the zone and leap seconds of its unit.
      Other(Kind::TimeScale),
      Other(Kind::TimeCode),
      Value(Q::Efc, kEfcForms),
      Value(Q::Hup, {":SYNC:HOLD:TUNC:PRED?", kFromScreen}),
      Value(Q::Life, {":DIAG:LIF:COUN?"}),
      Other(Kind::Identify),
      Value(Q::ReceiverState, kStateForms),
      // The unit's own holdover count, "+1.50000E+001,1" (z3801a_hp_single-answers_tint-efc-
      // holdover_tautrack.txt); every SmartClock firmware tree has the header (captures/scpi).
      Value(Q::HoldDuration, {":SYNC:HOLD:DUR?"}),
      Value(Q::Tracked, kTrackedForms),
      Value(Q::Visible, kVisibleForms),
      Value(Q::Errors, {":SYST:ERR?"}),
      Other(Kind::StatusScreen),
      Other(Kind::Led),
  };
  return table;
}

const TCycleTable& UccmpTable() {
  // The UCCM-P's own spelling has no leading colon (uccm-p_trimble_session-hexdump_locked.txt:
  // "SYNC:TINT?", "DIAG:ROSC:EFC:REL?"); whether it takes the colon is not evidenced, so both.
  static const TCycleTable table{
      Other(Kind::Identify),
      Value(Q::Efc, {":DIAG:ROSC:EFC:ABS?", ":DIAG:ROSC:EFC:REL?", "DIAG:ROSC:EFC:REL?"}, 200),
      Value(Q::PpsTi, {kFromScreen, ":SYNC:TINT?", "SYNC:TINT?"}, 200),
      Value(Q::Errors, {":SYST:ERR?"}, 200),
      Value(Q::Hup, {kFromScreen}),
      Value(Q::ReceiverState, {kFromScreen}),
      Value(Q::Tracked, {kFromScreen}),
      Value(Q::Visible, {kFromScreen}),
      Other(Kind::UccmpStatusScreen, 200),
  };
  return table;
}

const TCycleTable& JacksonMtronTable() {
  static const TCycleTable table{
      Value(Q::PpsTi, kPpsTiForms),
      Other(Kind::TimeAndDate),
      Value(Q::Efc, kEfcForms),
      Value(Q::Hup, {":SYNC:HOLD:TUNC:PRED?"}),
      Value(Q::Life, {":DIAG:LIF:COUN?"}),
      Other(Kind::Identify),
      // The Jackson Labs "HELP?" lists "GPS:SATellite:TRAcking:COUNT?" and ":VISible:COUNT?"; the
      // unit answers "GPS:SAT:TRAC:COUN?" and "GPS:SAT:VIS:COUN?" (jackson-labs_ln-rb-gpsdo_...).
      Value(Q::Tracked, {"GPS:SAT:TRACKING:COUNT?", "GPS:SAT:TRAC:COUN?", kFromScreen}),
      Value(Q::Visible, {"GPS:SAT:VISIBLE:COUNT?", "GPS:SAT:VIS:COUN?", kFromScreen}),
      // "SYNC:HOLD:DUR?" answers "150,0" (same file); an Mtron unit's answer is not evidenced.
      Value(Q::HoldDuration, {"SYNC:HOLD:DUR?"}),
      // Its state stands only in the screen's health block ("GPSDO Status : Locked").
      Value(Q::ReceiverState, {kFromScreen}),
      Other(Kind::StatusScreen),
  };
  return table;
}

const TCycleTable& IdentifyOnlyTable() {
  static const TCycleTable table{Other(Kind::Identify)};
  return table;
}

}  // namespace

const TCycleTable& CycleTable(TDeviceFamily family) {
  switch (family) {
    case TDeviceFamily::dfZ3811:
    case TDeviceFamily::dfZ3812:
    case TDeviceFamily::dfZ3815:
    case TDeviceFamily::dfZ3816:
    case TDeviceFamily::dfZ3817:
    case TDeviceFamily::dfHP58503:
    case TDeviceFamily::dfZ3801:
    case TDeviceFamily::dfZ3805:
      return StandardTable();
    case TDeviceFamily::dfUCCMP:
      return UccmpTable();
    case TDeviceFamily::dfJacksonLabs:
    case TDeviceFamily::dfMtron:
      return JacksonMtronTable();
    case TDeviceFamily::dfUndefined:
      break;
  }
  return IdentifyOnlyTable();
}

const TCycleStep* ValueStepIn(const TCycleTable& table, TQuantity quantity) {
  for (const TCycleStep& step : table)
    if (step.kind == Kind::Value && step.quantity == quantity) return &step;
  return nullptr;
}

}  // namespace kavrel::link
