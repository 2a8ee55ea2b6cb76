#include "link/ComThread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "base/Blanks.h"
#include "base/DateTime.h"
#include "base/Exceptions.h"
#include "base/Seam.h"

namespace kavrel::link {

namespace {

constexpr const char* kStatusCommand = ":SYST:STAT?";

using Kind = TCycleStep::TKind;
using Q = TQuantity;

}  // namespace

TComThread::TComThread(TSerialPort& port, THandOff& handOff, base::TClock& clock)
    : m_port(port), m_handOff(handOff), m_clock(clock) {}

TComThread::~TComThread() {
  Terminate();
  if (m_thread.joinable()) m_thread.join();
}

void TComThread::Start() {
  if (m_thread.joinable()) return;
  m_thread = std::thread([this] { Execute(); });
}

bool TComThread::Stop(int timeoutMs) {
  Terminate();
  return WaitFor(timeoutMs);
}

bool TComThread::WaitFor(int timeoutMs) {
  {
    std::unique_lock lock(m_finishMutex);
    m_finishCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_finished.load(); });
  }
  if (!m_finished.load()) return false;
  if (m_thread.joinable()) m_thread.join();
  return true;
}

void TComThread::Execute() {
  // Start gate: the trace must not run before it has a reader.
  while (!Terminated()) {
    m_clock.SleepFor(100);
    if (m_handOff.TraceHasReader.load()) break;
  }
  if (!Terminated()) {
    m_exchange.BeginCycle();
    try {
      Identify();
    } catch (...) {
      // A failed first identification is repeated by the next cycle.
      m_handOff.AddTraceLine(true, "Identification abandoned: " + base::CurrentExceptionText(), false);
    }
  }
  while (!Terminated()) {
    const bool newSlot = IsNewSlot();
    if (!newSlot || m_handOff.ManualMode.load()) {
      m_clock.SleepFor(kPollMs);
      if (m_handOff.ManualMode.load()) PumpManualOutput();
      continue;
    }
    RunCycle();
  }
  {
    std::lock_guard lock(m_finishMutex);
    m_finished.store(true);
  }
  m_finishCv.notify_all();
}

bool TComThread::IsNewSlot() {
  const base::TDateTime now = m_clock.NowUtc();
  m_handOff.SampleTime.store(now);
  const int second = base::DecodeDateTime(now).second;
  if (second == m_lastSlotSecond) return false;
  m_lastSlotSecond = second;
  return second % 10 == 0;
}

void TComThread::RunCycle() {
  m_handOff.Cycle.fetch_add(1);
  KAVREL_SEAM(CycleBegun);
  m_handOff.CycleBusy.store(true);
  m_exchange.BeginCycle();
  // A cycle is finished as it began, even when its own identification changes the family.
  m_cycleTable = &CycleTable(DeviceFamily());
  m_forms.BeginCycle();
  try {
    for (const TCycleStep& step : *m_cycleTable) {
      RunStep(step);
      if (Terminated()) break;
    }
  } catch (...) {
    // The cycle is abandoned; the next slot starts afresh.
    m_handOff.AddTraceLine(true, "Cycle abandoned: " + base::CurrentExceptionText(), false);
  }
  m_cycleTable = nullptr;
  m_handOff.CycleBusy.store(false);
}

const TCycleTable& TComThread::CurrentTable() const {
  return m_cycleTable != nullptr ? *m_cycleTable : CycleTable(DeviceFamily());
}

bool TComThread::TableOfThisUnit() const {
  return m_cycleTable == nullptr || m_cycleTable == &CycleTable(DeviceFamily());
}

void TComThread::RunStep(const TCycleStep& step) {
  const std::string* form = step.kind == Kind::Value ? m_forms.FormOf(step) : nullptr;
  const bool sends = (step.kind != Kind::Value && step.kind != Kind::TimeScale) || (form != nullptr && !form->empty());
  if (step.pauseMs > 0 && sends) m_clock.SleepFor(step.pauseMs);
  if (Terminated()) return;
  switch (step.kind) {
    case Kind::Value:
      RunValueStep(step);
      break;
    case Kind::Identify:
      Identify();
      break;
    case Kind::TimeScale:
      QueryTimeScale(m_identity);
      break;
    case Kind::TimeCode:
      QueryTimeCode();
      break;
    case Kind::TimeAndDate:
      QueryTimeAndDate();
      break;
    case Kind::StatusScreen:
      CaptureStatusScreen();
      break;
    case Kind::UccmpStatusScreen:
      CaptureUccmpStatus();
      break;
    case Kind::Led:
      ToggleActivityLed();
      break;
  }
}

THandOffPair& TComThread::PairOf(TQuantity quantity) {
  switch (quantity) {
    case Q::PpsTi:
      return m_handOff.PpsTi;
    case Q::Efc:
      return m_handOff.Efc;
    case Q::Hup:
      return m_handOff.Hup;
    case Q::Life:
      return m_handOff.Life;
    case Q::ReceiverState:
      return m_handOff.ReceiverState;
    case Q::Tracked:
      return m_handOff.Tracked;
    case Q::Visible:
      return m_handOff.Visible;
    case Q::HoldDuration:
      return m_handOff.HoldDuration;
    case Q::Errors:
    case Q::Count:
      break;
  }
  return m_handOff.Error;
}

void TComThread::RunValueStep(const TCycleStep& step) {
  THandOffPair& pair = PairOf(step.quantity);
  const std::string* form = m_forms.FormOf(step);
  if (form == nullptr) {
    // Nothing left to ask: no value this cycle, and none left over from an earlier one.
    pair.Store("");
    return;
  }
  if (form->empty()) return;  // the status screen of this cycle gives it
  if (m_exchange.SendAndWait(*form) == TExchangeResult::Terminated) return;
  RemoveCompleteLines(m_exchange.Buffer());
  const std::string raw = m_exchange.Buffer();
  const std::string cleaned = m_exchange.CleanAndTrace();
  const TAnswerKind kind = ClassifyAnswer(raw, cleaned);
  if (kind == TAnswerKind::Refused) {
    m_handOff.Health.Exchange(TExchangeResult::Refused, *form);
    pair.Store("");
    m_forms.Refused(step, *form, TableOfThisUnit());
    return;
  }
  // Only blanks (the prompt blank of the HP units that arrives at the head of a reply) is no answer.
  pair.Store(kind == TAnswerKind::Empty ? std::string() : cleaned);
  KAVREL_SEAM(AnswerStored);
  // In holdover a SmartClock is asked its uncertainty now. Only then: the 58503A refuses the query
  // outside holdover with an error in its queue ("-221: Settings conflict",
  // 58503a_hp_probe-answers_3704-C.txt), the Symmetricom Z3805A answers nothing
  // (z3805a_symmetricom_session_catalogue.txt).
  if (step.quantity == Q::ReceiverState && kind == TAnswerKind::Value && base::TrimBlanks(cleaned) == "HOLD" &&
      &CurrentTable() == &CycleTable(TDeviceFamily::dfZ3812)) {
    static const std::string kPresent = ":SYNC:HOLD:TUNC:PRES?";
    if (m_exchange.SendAndWait(kPresent) == TExchangeResult::Terminated) return;
    RemoveCompleteLines(m_exchange.Buffer());
    const std::string presentRaw = m_exchange.Buffer();
    const std::string present = m_exchange.CleanAndTrace();
    m_handOff.HupPresent.Store(ClassifyAnswer(presentRaw, present) == TAnswerKind::Value ? present : std::string());
  }
}

void TComThread::PumpManualOutput() {
  // The console shows the receiver's bytes unchanged, time-code frames included.
  std::string chunk;
  m_port.ReceiveText(chunk);
  if (!chunk.empty()) m_handOff.PostUiEffect({TUiEffect::TKind::ManualOutput, false, chunk});
}

void TComThread::SetFamily(TDeviceFamily family) {
  m_deviceFamily.store(family);
}

void TComThread::Identify() {
  SetFamily(TDeviceFamily::dfUndefined);
  if (m_exchange.SendAndWait("*IDN?") == TExchangeResult::Terminated) return;
  std::string answer = m_exchange.CleanAndTrace();
  // Only the prompt blank of an earlier reply is no identity.
  if (base::TrimBlanks(answer).empty()) answer.clear();
  const TDeviceFamily family = ClassifyIdentity(answer);
  SetFamily(family);
  m_handOff.AddTraceLine(true, DetectedDeviceMessage(family));
  m_handOff.Identity.Store(answer);
  m_handOff.PostUiEffect({TUiEffect::TKind::TimeStabEnabled, TimeStabEnabledFor(family), {}});
  m_forms.Identified(answer);
  m_identity = answer;
  // These two units need their time-code output stopped, full duplex off and a clean error queue
  // before they answer queries reliably; once per run is enough.
  if (!m_startupSent && (family == TDeviceFamily::dfZ3811 || family == TDeviceFamily::dfZ3815)) {
    m_startupSent = true;
    SendStartupCommands();
  }
}

void TComThread::QueryTimeScale(const std::string& identity) {
  // Only the SmartClock units give time codes that feed a time server; the others are not asked.
  if (identity.empty() || &CycleTable(DeviceFamily()) != &CycleTable(TDeviceFamily::dfZ3812)) return;
  const base::TDateTime now = m_clock.NowUtc();
  if (identity != m_scaleIdentity) {
    m_scaleIdentity = identity;
    m_zoneMinutes.reset();
    m_leapSeconds.reset();
    m_leapReadAt = 0;
    if (m_exchange.SendAndWait(":PTIM:TZON?") == TExchangeResult::Terminated) return;
    m_zoneMinutes = ParseTimeZoneAnswer(m_exchange.CleanAndTrace());
    m_handOff.TimeZoneMinutes.store(m_zoneMinutes.value_or(0));
    if (!m_zoneMinutes) {
      m_handOff.AddTraceLine(true, "Receiver time zone not answered (:PTIM:TZON?): no time-server samples", false);
    } else if (*m_zoneMinutes != 0) {
      const int z = *m_zoneMinutes;
      char text[96];
      std::snprintf(text, sizeof text, "Receiver time zone %c%d:%02d: taken out of its time code and its time",
                    z < 0 ? '-' : '+', std::abs(z) / 60, std::abs(z) % 60);
      m_handOff.AddTraceLine(true, text, false);
    }
  }
  if (m_leapReadAt != 0 && now - m_leapReadAt < 1.0 / 24 && now >= m_leapReadAt) return;
  if (m_exchange.SendAndWait(":PTIM:LEAP:ACC?") == TExchangeResult::Terminated) return;
  m_leapReadAt = now;
  const std::optional<int> leap = ParseLeapCountAnswer(m_exchange.CleanAndTrace());
  if (leap != m_leapSeconds && leap)
    m_handOff.AddTraceLine(true, "Receiver leap seconds (GPS - UTC): " + std::to_string(*leap), false);
  m_leapSeconds = leap;
}

void TComThread::SendStartupCommands() {
  static const char* const kCommands[] = {"PTIM:TCOD:CONT 0", ":SYST:COMM:SER1:FDUP 0", "*CLS"};
  for (const char* command : kCommands) {
    m_port.SendText(std::string(command) + "\r");
    for (int waited = 0; waited < 1000; waited += kPollMs) {
      if (Terminated()) return;
      m_clock.SleepFor(kPollMs);
    }
  }
  // Whatever the three commands produced; bounded so that a chattering line cannot hold us.
  std::string chunk;
  for (int reads = 0; reads < 1000; ++reads) {
    m_exchange.Poll(chunk);
    if (chunk.empty()) break;
  }
}

void TComThread::QueryTimeCode() {
  if (m_timeCodeFormatPending) {
    m_timeCodeFormatPending = false;
    const TExchangeResult result = m_exchange.SendAndWait(":PTIM:TCOD:FORM F2");
    if (result == TExchangeResult::Terminated) return;
    // Not heard: the format is asked for again next time instead of being taken as set.
    if (result == TExchangeResult::Timeout || result == TExchangeResult::PortLost) m_timeCodeFormatPending = true;
  }
  // As a value step, keeping the stamp of the read that brought the on-time character.
  static const std::string kCommand = ":PTIM:TCOD?";
  if (m_exchange.SendAndWait(kCommand) == TExchangeResult::Terminated) return;
  TTimeCodeArrival arrival;
  const std::string& raw = m_exchange.Buffer();
  const std::size_t onTime = OnTimeCharacterOffset(raw, kCommand);
  if (onTime != std::string::npos && raw.size() < kMaxReceiveBufferBytes)
    m_exchange.ReadStamps().StampOf(onTime, arrival.ReadNs, arrival.WindowNs);
  arrival.Text = m_exchange.CleanAndTrace();
  arrival.Cycle = m_handOff.Cycle.load();
  arrival.Family = DeviceFamily();
  arrival.ZoneMinutes = m_zoneMinutes;
  arrival.LeapSeconds = m_leapSeconds;
  m_handOff.TimeCode.Store(arrival.Text);
  m_handOff.TimeCodeArrival.Publish(std::move(arrival));
}

void TComThread::QueryTimeAndDate() {
  if (m_exchange.SendAndWait("PTIM:TIME?") == TExchangeResult::Terminated) return;
  const std::string timeAnswer = m_exchange.CleanAndTrace();
  if (m_exchange.SendAndWait("PTIM:DATE?") == TExchangeResult::Terminated) return;
  const std::string dateAnswer = m_exchange.CleanAndTrace();
  const std::string code = ComposeTimeCode(timeAnswer, dateAnswer);
  // No "T2" text from an impossible date: the pair keeps what it had, the cycle goes on.
  if (code.empty()) return;
  m_handOff.TimeCode.Store(code, !timeAnswer.empty() && !dateAnswer.empty());
}

void TComThread::ToggleActivityLed() {
  m_activityLedOn = !m_activityLedOn;
  m_exchange.SendAndWait(m_activityLedOn ? ":LED:ACT ON;" : ":LED:ACT OFF;");
}

void TComThread::FinishCapture() {
  m_handOff.AddTraceLine(true, "Received:");
  m_handOff.AddTraceLine(false, m_exchange.CapturedText());
  m_exchange.TraceFramesLeftOut();
  // While a cycle runs SampleTime holds the reading that started it.
  KAVREL_SEAM(ScreenPublishing);
  m_handOff.PublishStatus(m_handOff.SampleTime.load(), m_handOff.Cycle.load());
  KAVREL_SEAM(ScreenPublished);
}

void TComThread::ResolveScreenForms(const std::vector<std::string>& lines, const TCycleTable& table) {
  const TScreenValues screen = ReadScreenValues(lines);
  for (const TCycleStep& step : table) {
    if (step.kind != Kind::Value) continue;
    const std::string* form = m_forms.FormOf(step);
    if (form == nullptr || !form->empty()) continue;
    const std::optional<std::string>* value = nullptr;
    bool line = false;
    switch (step.quantity) {
      case Q::PpsTi:
        value = &screen.ppsTi;
        line = screen.ppsTiLine;
        break;
      case Q::Hup:
        value = &screen.hup;
        line = screen.hupLine;
        break;
      case Q::ReceiverState:
        value = &screen.state;
        line = screen.stateLine;
        break;
      case Q::Tracked:
        value = &screen.tracked;
        line = screen.trackingLine;
        break;
      case Q::Visible:
        value = &screen.visible;
        line = screen.trackingLine;
        break;
      default:
        continue;
    }
    // A screen that shows the quantity without a number ("Predict  --") has no value now. One that
    // does not show it at all cannot give it: where a query form follows, that one is tried from
    // the next cycle on; where the screen is the last form, this cycle simply has no value (a cut
    // screen must not end the form for good).
    if (lines.empty()) continue;  // no screen, no sample: the pairs stay as they are
    // A form refused earlier in this cycle: the screen takes over from the next cycle on.
    if (m_forms.RefusedThisCycle(step.quantity)) continue;
    PairOf(step.quantity).Store(line ? value->value_or("") : std::string());
    KAVREL_SEAM(ScreenValueStored);
    m_forms.ScreenRead(step, line, TableOfThisUnit());
  }
}

void TComThread::CaptureStatusScreen() {
  if (!m_exchange.CaptureScreen(kStatusCommand)) return;
  ResolveScreenForms(m_handOff.StatusLines.Copy(), CurrentTable());
  FinishCapture();
}

void TComThread::CaptureUccmpStatus() {
  if (!m_exchange.CaptureScreen(kStatusCommand)) return;
  // The UCCM-P capture reads its screen values whatever the family (it is that cycle's last step).
  ResolveScreenForms(m_handOff.StatusLines.Copy(),
                     m_cycleTable != nullptr ? *m_cycleTable : CycleTable(TDeviceFamily::dfUCCMP));
  m_handOff.Life.Store("1", true);
  FinishCapture();
}

}  // namespace kavrel::link
