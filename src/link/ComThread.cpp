#include "link/ComThread.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "base/DateTime.h"
#include "base/Exceptions.h"
#include "base/Seam.h"

namespace kavrel::link {

namespace {

constexpr const char* kStatusCommand = ":SYST:STAT?";

using Kind = TCycleStep::Kind;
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
      Other(Kind::TimeCode),
      Value(Q::Efc, kEfcForms),
      Value(Q::Hup, {":SYNC:HOLD:TUNC:PRED?", kFromScreen}),
      Value(Q::Life, {":DIAG:LIF:COUN?"}),
      Other(Kind::Identify),
      Value(Q::ReceiverState, kStateForms),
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

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// For the trace: line ends and other control bytes as blanks.
std::string Readable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return text;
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

TComThread::TComThread(SerialPort& port, THandOff& handOff, base::Clock& clock)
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
  // Start gate: the trace must not run before the Debug window exists.
  while (!Terminated()) {
    m_clock.SleepFor(100);
    if (m_handOff.DebugWindowReady.load()) break;
  }
  if (!Terminated()) {
    m_reopenTriedThisCycle = false;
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
  m_reopenTriedThisCycle = false;
  // A cycle is finished as it began, even when its own identification changes the family.
  m_cycleTable = &CycleTable(DeviceFamily());
  m_refusedThisCycle.fill(false);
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

namespace {
void RunTable(TComThread& thread, const TCycleTable& table) {
  for (const TCycleStep& step : table) {
    thread.RunStep(step);
    if (thread.Terminated()) return;
  }
}
}  // namespace

void TComThread::RunStandardCycle() {
  RunTable(*this, StandardTable());
}

void TComThread::RunUccmpCycle() {
  RunTable(*this, UccmpTable());
}

void TComThread::RunJacksonMtronCycle() {
  RunTable(*this, JacksonMtronTable());
}

void TComThread::RunIdentifyOnlyCycle() {
  RunTable(*this, IdentifyOnlyTable());
}

const TCycleTable& TComThread::CurrentTable() const {
  return m_cycleTable != nullptr ? *m_cycleTable : CycleTable(DeviceFamily());
}

const TCycleStep* TComThread::StepOf(TQuantity quantity) const {
  for (const TCycleStep& step : CurrentTable())
    if (step.kind == TCycleStep::Kind::Value && step.quantity == quantity) return &step;
  return nullptr;
}

void TComThread::RunStep(const TCycleStep& step) {
  const bool sends = step.kind != Kind::Value ||
                     (FormIndex(step.quantity) < step.forms.size() && !step.forms[FormIndex(step.quantity)].empty());
  if (step.pauseMs > 0 && sends) m_clock.SleepFor(step.pauseMs);
  if (Terminated()) return;
  switch (step.kind) {
    case Kind::Value:
      RunValueStep(step);
      break;
    case Kind::Identify:
      Identify();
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
    case Q::Errors:
    case Q::Count:
      break;
  }
  return m_handOff.Error;
}

void TComThread::FormRefused(const TCycleStep& step, const std::string& form) {
  const auto q = static_cast<std::size_t>(step.quantity);
  m_refusedThisCycle[q] = true;
  std::string note = "Not supported by this unit: " + (form.empty() ? std::string("status screen value") : form);
  // This cycle's identification found a unit of another table: the refusal answers a question of
  // the old unit's table and says nothing of the new unit's forms, whose positions it would move.
  if (m_cycleTable != nullptr && m_cycleTable != &CycleTable(DeviceFamily())) {
    m_handOff.AddTraceLine(true, note + "; asked as for the unit before it, its forms stay");
    return;
  }
  std::size_t& index = m_formIndex[q];
  ++index;
  if (index < step.forms.size()) {
    note += "; next: ";
    note += step.forms[index].empty() ? std::string("status screen") : step.forms[index];
  } else {
    note += "; no form left";
    if (step.quantity == Q::Hup) m_handOff.NoHoldoverPrediction.store(true);
  }
  m_handOff.AddTraceLine(true, note);
}

void TComThread::RunValueStep(const TCycleStep& step) {
  THandOffPair& pair = PairOf(step.quantity);
  const std::size_t index = FormIndex(step.quantity);
  if (index >= step.forms.size()) {
    // Nothing left to ask: no value this cycle, and none left over from an earlier one.
    pair.Store("");
    return;
  }
  const std::string& form = step.forms[index];
  if (form.empty()) return;  // the status screen of this cycle gives it
  if (SendAndWait(form) == TExchangeResult::Terminated) return;
  RemoveCompleteLines(m_receiveBuffer);
  const std::string raw = m_receiveBuffer;
  const std::string cleaned = CleanAndTrace();
  const TAnswerKind kind = ClassifyAnswer(raw, cleaned);
  if (kind == TAnswerKind::Refused) {
    m_handOff.Health.Exchange(TExchangeResult::Refused, form);
    pair.Store("");
    FormRefused(step, form);
    return;
  }
  // Only blanks (the prompt blank of the HP units that arrives at the head of a reply) is no answer.
  pair.Store(kind == TAnswerKind::Empty ? std::string() : cleaned);
  KAVREL_SEAM(AnswerStored);
}

void TComThread::PumpManualOutput() {
  // The console shows the receiver's bytes unchanged, time-code frames included.
  std::string chunk;
  m_port.ReceiveText(chunk);
  if (!chunk.empty()) m_handOff.PostUiEffect({TUiEffect::Kind::ManualOutput, false, chunk});
}

void TComThread::Poll(std::string& chunk) {
  std::string raw;
  m_port.ReceiveText(raw);
  // The UCCM-P's binary time codes and NULs never reach a buffer (they may split any reply).
  chunk = m_frameFilter.Feed(raw);
  if (!raw.empty() || !m_frameFilter.Holding()) {
    m_quietPolls = 0;
  } else if (++m_quietPolls >= kFrameHoldPolls) {
    m_quietPolls = 0;
    chunk += m_frameFilter.Flush();
  }
}

void TComThread::AppendReceived(const std::string& chunk) {
  m_receiveBuffer += chunk;
  // Keep the tail: the prompt and the end of the answer are what the exchange looks for.
  if (m_receiveBuffer.size() > kMaxReceiveBufferBytes)
    m_receiveBuffer.erase(0, m_receiveBuffer.size() - kMaxReceiveBufferBytes);
}

bool TComThread::BeginExchange() {
  // A device that vanished (adapter unplugged) comes back here, once per cycle at most, so a
  // replug costs at most the samples of the cycles while it was away.
  if (!m_reopenTriedThisCycle && m_port.DeviceLost()) {
    m_reopenTriedThisCycle = true;
    m_port.ReopenLost();
  }
  std::string stale;
  Poll(stale);
  if (m_replyOwed) return DrainLateReply(std::move(stale));
  return true;
}

bool TComThread::DrainLateReply(std::string collected) {
  // The reply to the exchange that timed out may still be on its way; taken as the answer to the
  // next command it would put every later value in the wrong place. Wait for its prompt, then for
  // the line to go quiet, and throw it away.
  m_replyOwed = false;
  bool prompt = collected.find('>') != std::string::npos;
  int quiet = 0;
  std::string chunk;
  for (int polls = 0; polls < kLateReplyPolls; ++polls) {
    if (prompt && quiet >= kLateReplyQuietPolls) break;
    if (m_port.DeviceLost()) break;
    Poll(chunk);
    if (chunk.empty()) {
      ++quiet;
    } else {
      quiet = 0;
      collected += chunk;
      if (collected.size() > kMaxReceiveBufferBytes) collected.erase(0, collected.size() - kMaxReceiveBufferBytes);
      if (chunk.find('>') != std::string::npos) prompt = true;
    }
    m_clock.SleepFor(kPollMs);
    if (Terminated()) return false;
  }
  TraceFramesLeftOut();
  if (collected.empty()) {
    m_lineSilent = true;  // no late reply: the receiver is silent, not slow
    return true;
  }
  m_handOff.AddTraceLine(true, "Discarded late reply: " + Readable(collected));
  return true;
}

void TComThread::NoteEndOfExchange(bool promptSeen, bool answered) {
  if (answered) m_lineSilent = false;
  // Only a reply that never came is owed. A unit without a prompt that answered in full is not.
  m_replyOwed = !promptSeen && !m_lineSilent && !answered;
}

TExchangeResult TComThread::SendAndWait(const std::string& command) {
  m_receiveBuffer.clear();
  m_readStamps.Clear();
  if (!BeginExchange()) return TExchangeResult::Terminated;
  m_currentCommand = command;
  m_port.SendText(command + "\r");
  m_handOff.AddTraceLine(false, "");
  m_handOff.AddTraceLine(false, "");
  m_handOff.AddTraceLine(true, "Send    : " + command);
  int countdown = kExchangeCountdown;
  std::string chunk;
  bool promptSeen = false;
  bool anyByte = false;
  for (;;) {
    // A vanished device cannot answer: waiting out the countdown on it would only stretch the
    // cycle past the slots in which it may come back.
    if (m_port.DeviceLost()) break;
    Poll(chunk);
    m_readStamps.Note(m_receiveBuffer.size(), !chunk.empty(), RealtimeNowNs());
    bool prompt = false;
    if (!chunk.empty()) {
      AppendReceived(chunk);
      countdown = kExchangeCountdown;
      prompt = chunk.find('>') != std::string::npos;
      anyByte = true;
    }
    m_clock.SleepFor(kPollMs);
    --countdown;
    if (Terminated()) return TExchangeResult::Terminated;
    if (countdown <= 0) break;
    // Every earlier chunk was free of '>', so this chunk decides whether the buffer holds one.
    if (prompt) {
      promptSeen = true;
      break;
    }
  }
  TExchangeResult result = TExchangeResult::Answer;
  if (m_port.DeviceLost()) {
    result = TExchangeResult::PortLost;
  } else if (!promptSeen) {
    // Anything beyond the echo and line ends counts as an answer.
    std::string rest = m_receiveBuffer;
    const std::size_t echo = rest.find(command);
    if (echo != std::string::npos) rest.erase(echo, command.size());
    const bool answered = rest.find_first_not_of(" \r\n\t") != std::string::npos;
    NoteEndOfExchange(false, answered);
    if (!answered) result = TExchangeResult::Timeout;
  } else {
    NoteEndOfExchange(promptSeen, anyByte);
  }
  m_handOff.Health.Exchange(result, command);
  return result;
}

void TComThread::TraceFramesLeftOut() {
  const int frames = m_frameFilter.TakeFramesRemoved();
  if (frames > 0)
    m_handOff.AddTraceLine(true, "Left out: " + std::to_string(frames) + " binary time-code frame" +
                                     (frames == 1 ? "" : "s") + " (44 bytes, 0xC5 ... 0xCA)");
}

std::string TComThread::CleanAndTrace() {
  RemoveCompleteLines(m_receiveBuffer);
  StripResponse(m_receiveBuffer, m_currentCommand);
  m_handOff.AddTraceLine(true, "Received: " + m_receiveBuffer);
  TraceFramesLeftOut();
  return m_receiveBuffer;
}

void TComThread::QueryExchange(const std::string& command, THandOffPair& pair) {
  if (SendAndWait(command) == TExchangeResult::Terminated) return;
  pair.Store(CleanAndTrace());
}

void TComThread::SetFamily(TDeviceFamily family) {
  m_deviceFamily.store(family);
}

void TComThread::Identify() {
  SetFamily(TDeviceFamily::dfUndefined);
  if (SendAndWait("*IDN?") == TExchangeResult::Terminated) return;
  std::string answer = CleanAndTrace();
  // Only the prompt blank of an earlier reply is no identity.
  if (Trim(answer).empty()) answer.clear();
  const TDeviceFamily family = ClassifyIdentity(answer);
  SetFamily(family);
  m_handOff.AddTraceLine(true, DetectedDeviceMessage(family));
  m_handOff.Identity.Store(answer);
  m_handOff.PostUiEffect({TUiEffect::Kind::TimeStabEnabled, TimeStabEnabledFor(family), {}});
  // The forms a unit refused are tried again only for another unit. A silent cycle (empty
  // answer), the prompt blank that now and then opens a reply, or line noise (bytes outside
  // printable ASCII, which no identity has) is no other unit.
  std::string printable;
  for (char c : answer)
    if (c >= ' ' && c <= '~') printable += c;
  const std::string identity = Trim(printable);
  if (!identity.empty() && identity != m_formsIdentity) {
    m_formsIdentity = identity;
    m_formIndex.fill(0);
    m_handOff.NoHoldoverPrediction.store(false);
  }
  // These two units need their time-code output stopped, full duplex off and a clean error queue
  // before they answer queries reliably; once per run is enough.
  if (!m_startupSent.load() && (family == TDeviceFamily::dfZ3811 || family == TDeviceFamily::dfZ3815)) {
    m_startupSent.store(true);
    SendStartupCommands();
  }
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
    Poll(chunk);
    if (chunk.empty()) break;
  }
}

namespace {
// A table's step for one quantity; every quantity of the value queries has one in the standard
// and the Jackson Labs tables.
const TCycleStep& StepIn(const TCycleTable& table, TQuantity quantity) {
  for (const TCycleStep& step : table)
    if (step.kind == TCycleStep::Kind::Value && step.quantity == quantity) return step;
  static const TCycleStep kNone{TCycleStep::Kind::Value, TQuantity::Count, {}, 0};
  return kNone;
}
}  // namespace

// The single queries run the step of the current family's table (the standard one for families
// that have none of their own), with its remembered form.
#define KAVREL_VALUE_QUERY(Name, Quantity)                                     \
  void TComThread::Name() {                                                    \
    const TCycleStep* step = StepOf(Quantity);                                 \
    RunValueStep(step != nullptr ? *step : StepIn(StandardTable(), Quantity)); \
  }
KAVREL_VALUE_QUERY(QueryPpsTi, TQuantity::PpsTi)
KAVREL_VALUE_QUERY(QueryEfc, TQuantity::Efc)
KAVREL_VALUE_QUERY(QueryHoldoverUncertainty, TQuantity::Hup)
KAVREL_VALUE_QUERY(QueryLifeCount, TQuantity::Life)
KAVREL_VALUE_QUERY(QueryReceiverState, TQuantity::ReceiverState)
KAVREL_VALUE_QUERY(QueryTrackedCount, TQuantity::Tracked)
KAVREL_VALUE_QUERY(QueryVisibleCount, TQuantity::Visible)
KAVREL_VALUE_QUERY(QueryErrors, TQuantity::Errors)
#undef KAVREL_VALUE_QUERY

void TComThread::QueryTimeCode() {
  if (m_timeCodeFormatPending.load()) {
    m_timeCodeFormatPending.store(false);
    const TExchangeResult result = SendAndWait(":PTIM:TCOD:FORM F2");
    if (result == TExchangeResult::Terminated) return;
    // Not heard: the format is asked for again next time instead of being taken as set.
    if (result == TExchangeResult::Timeout || result == TExchangeResult::PortLost) m_timeCodeFormatPending.store(true);
  }
  // As QueryExchange, keeping the stamp of the read that brought the on-time character.
  static const std::string kCommand = ":PTIM:TCOD?";
  if (SendAndWait(kCommand) == TExchangeResult::Terminated) return;
  TTimeCodeArrival arrival;
  const std::size_t onTime = OnTimeCharacterOffset(m_receiveBuffer, kCommand);
  if (onTime != std::string::npos && m_receiveBuffer.size() < kMaxReceiveBufferBytes)
    m_readStamps.StampOf(onTime, arrival.ReadNs, arrival.WindowNs);
  arrival.Text = CleanAndTrace();
  arrival.Cycle = m_handOff.Cycle.load();
  arrival.Family = DeviceFamily();
  m_handOff.TimeCode.Store(arrival.Text);
  m_handOff.TimeCodeArrival.Publish(std::move(arrival));
}

void TComThread::QueryTimeAndDate() {
  if (SendAndWait("PTIM:TIME?") == TExchangeResult::Terminated) return;
  const std::string timeAnswer = CleanAndTrace();
  if (SendAndWait("PTIM:DATE?") == TExchangeResult::Terminated) return;
  const std::string dateAnswer = CleanAndTrace();
  const std::string code = ComposeTimeCode(timeAnswer, dateAnswer);
  // No "T2" text from an impossible date: the pair keeps what it had, the cycle goes on.
  if (code.empty()) return;
  m_handOff.TimeCode.Store(code, !timeAnswer.empty() && !dateAnswer.empty());
}

void TComThread::ToggleActivityLed() {
  const bool on = !m_activityLedOn.load();
  m_activityLedOn.store(on);
  SendAndWait(on ? ":LED:ACT ON;" : ":LED:ACT OFF;");
}

bool TComThread::CaptureLines() {
  m_receiveBuffer.clear();
  if (!BeginExchange()) return false;
  m_capturedText.clear();
  if (m_handOff.BeginStatus()) {
    KAVREL_SEAM(ScreenLeftOut);
    m_handOff.AddTraceLine(true, "The previous status screen was not taken before this capture: left out", false);
  }
  KAVREL_SEAM(ScreenCaptureBegun);
  m_currentCommand = kStatusCommand;
  m_port.SendText(m_currentCommand + "\r");
  m_handOff.AddTraceLine(false, "");
  m_handOff.AddTraceLine(false, "");
  m_handOff.AddTraceLine(true, "Send    : " + m_currentCommand);
  int countdown = kCaptureFirstByteCountdown;
  std::size_t kept = 0;
  bool anyByte = false;
  std::string chunk;
  for (;;) {
    if (m_port.DeviceLost()) break;  // as in SendAndWait
    Poll(chunk);
    if (!chunk.empty()) {
      AppendReceived(chunk);
      countdown = kCaptureSilenceCountdown;
      anyByte = true;
    }
    // One line per poll, ended by whichever of CR LF and LF CR comes first. (Letting a later LF CR
    // win would merge every buffered line up to the CR LF CR LF of an empty line into one, and
    // then drop the line after it: a fast receiver's screen came apart that way.)
    const std::size_t crlf = m_receiveBuffer.find("\r\n");
    const std::size_t lfcr = m_receiveBuffer.find("\n\r");
    const std::size_t end = std::min(crlf, lfcr);
    if (end != std::string::npos) {
      std::string line = m_receiveBuffer.substr(0, end);
      m_receiveBuffer.erase(0, end + 2);
      if (line.find(m_currentCommand) != std::string::npos) {
        // The echo: the screen itself is still to come, unless it came with it (a fast line or a
        // network serial server hands over the whole reply at once).
        if (m_receiveBuffer.empty()) countdown = kCaptureFirstByteCountdown;
      } else if (IsCompleteLine(line)) {
        // The UCCM-P's end mark after the screen: no line of it.
      } else {
        m_capturedText += line;
        m_capturedText += "\r\n";
        m_handOff.StatusLines.Add(std::move(line));
        ++kept;
      }
    }
    m_clock.SleepFor(kPollMs);
    --countdown;
    if (Terminated()) return false;
    if (countdown <= 0) break;
    // ">>" markers inside the screen must not end it: the prompt counts only after ten lines. It
    // may have come in an earlier poll together with the screen's last lines; then it is what is
    // left once those lines are taken (no line end, a '>', and not the start of a ">>" line).
    const bool promptLeft = m_receiveBuffer.find_first_of("\r\n") == std::string::npos &&
                            m_receiveBuffer.find('>') != std::string::npos && Trim(m_receiveBuffer).rfind(">>", 0) != 0;
    if (kept > 10 && (chunk.find('>') != std::string::npos || promptLeft)) break;
  }
  if (!m_port.DeviceLost()) {
    NoteEndOfExchange(kept > 10, anyByte);
    m_handOff.Health.Exchange(anyByte ? TExchangeResult::Answer : TExchangeResult::Timeout, m_currentCommand);
  }
  return true;
}

void TComThread::FinishCapture(const std::string& capturedText) {
  m_handOff.AddTraceLine(true, "Received:");
  m_handOff.AddTraceLine(false, capturedText);
  TraceFramesLeftOut();
  // While a cycle runs SampleTime holds the reading that started it.
  KAVREL_SEAM(ScreenPublishing);
  m_handOff.PublishStatus(m_handOff.SampleTime.load(), m_handOff.Cycle.load());
  KAVREL_SEAM(ScreenPublished);
}

void TComThread::ResolveScreenForms(const std::vector<std::string>& lines, const TCycleTable& table) {
  const TScreenValues screen = ReadScreenValues(lines);
  for (const TCycleStep& step : table) {
    if (step.kind != Kind::Value) continue;
    const std::size_t index = FormIndex(step.quantity);
    if (index >= step.forms.size() || !step.forms[index].empty()) continue;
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
    if (m_refusedThisCycle[static_cast<std::size_t>(step.quantity)]) continue;
    PairOf(step.quantity).Store(line ? value->value_or("") : std::string());
    KAVREL_SEAM(ScreenValueStored);
    const bool last = index + 1 == step.forms.size();
    if (!line && !last) FormRefused(step, kFromScreen);
    if (step.quantity == Q::Hup && last) m_handOff.NoHoldoverPrediction.store(!line);
  }
}

void TComThread::CaptureStatusScreen() {
  if (!CaptureLines()) return;
  ResolveScreenForms(m_handOff.StatusLines.Copy(), CurrentTable());
  FinishCapture(m_capturedText);
}

void TComThread::CaptureUccmpStatus() {
  if (!CaptureLines()) return;
  // The UCCM-P capture reads its screen values whatever the family (it is that cycle's last step).
  ResolveScreenForms(m_handOff.StatusLines.Copy(), m_cycleTable != nullptr ? *m_cycleTable : UccmpTable());
  m_handOff.Life.Store("1", true);
  FinishCapture(m_capturedText);
}

}  // namespace kavrel::link
