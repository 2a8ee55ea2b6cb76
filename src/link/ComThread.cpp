#include "link/ComThread.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "base/DateTime.h"

namespace kavrel::link {

namespace {

constexpr const char* kStatusCommand = ":SYST:STAT?";

bool IsJacksonOrMtron(TDeviceFamily family) {
  return family == TDeviceFamily::dfJacksonLabs || family == TDeviceFamily::dfMtron;
}

}  // namespace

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
  m_handOff.CycleBusy.store(true);
  m_reopenTriedThisCycle = false;
  try {
    switch (DeviceFamily()) {
      case TDeviceFamily::dfZ3811:
      case TDeviceFamily::dfZ3812:
      case TDeviceFamily::dfZ3815:
      case TDeviceFamily::dfZ3816:
      case TDeviceFamily::dfZ3817:
      case TDeviceFamily::dfHP58503:
        RunStandardCycle();
        break;
      case TDeviceFamily::dfUCCMP:
        RunUccmpCycle();
        break;
      case TDeviceFamily::dfJacksonLabs:
      case TDeviceFamily::dfMtron:
        RunJacksonMtronCycle();
        break;
      case TDeviceFamily::dfUndefined:
        RunIdentifyOnlyCycle();
        break;
    }
  } catch (...) {
    // The cycle is abandoned; the next slot starts afresh.
  }
  m_handOff.CycleBusy.store(false);
}

void TComThread::RunStandardCycle() {
  using Step = void (TComThread::*)();
  static constexpr Step kSteps[] = {
      &TComThread::QueryPpsTi,
      &TComThread::QueryTimeCode,
      &TComThread::QueryEfc,
      &TComThread::QueryHoldoverUncertainty,
      &TComThread::QueryLifeCount,
      &TComThread::Identify,
      &TComThread::QueryReceiverState,
      &TComThread::QueryTrackedCount,
      &TComThread::QueryVisibleCount,
      &TComThread::QueryErrors,
      &TComThread::CaptureStatusScreen,
      &TComThread::ToggleActivityLed,
  };
  for (Step step : kSteps) {
    (this->*step)();
    if (Terminated()) return;
  }
}

void TComThread::RunUccmpCycle() {
  Identify();
  if (Terminated()) return;
  m_clock.SleepFor(200);
  QueryEfc();
  if (Terminated()) return;
  m_clock.SleepFor(200);
  QueryErrors();
  if (Terminated()) return;
  m_clock.SleepFor(200);
  CaptureUccmpStatus();
}

void TComThread::RunJacksonMtronCycle() {
  using Step = void (TComThread::*)();
  static constexpr Step kSteps[] = {
      &TComThread::QueryPpsTi,
      &TComThread::QueryTimeAndDate,
      &TComThread::QueryEfc,
      &TComThread::QueryHoldoverUncertainty,
      &TComThread::QueryLifeCount,
      &TComThread::Identify,
      &TComThread::QueryTrackedCount,
      &TComThread::QueryVisibleCount,
      &TComThread::CaptureStatusScreen,
  };
  for (Step step : kSteps) {
    (this->*step)();
    if (Terminated()) return;
  }
}

void TComThread::RunIdentifyOnlyCycle() {
  Identify();
}

void TComThread::PumpManualOutput() {
  std::string chunk;
  Poll(chunk);
  if (!chunk.empty()) m_handOff.PostUiEffect({TUiEffect::Kind::ManualOutput, false, chunk});
}

void TComThread::Poll(std::string& chunk) {
  m_port.ReceiveText(chunk);
}

void TComThread::AppendReceived(const std::string& chunk) {
  m_receiveBuffer += chunk;
  // Keep the tail: the prompt and the end of the answer are what the exchange looks for.
  if (m_receiveBuffer.size() > kMaxReceiveBufferBytes)
    m_receiveBuffer.erase(0, m_receiveBuffer.size() - kMaxReceiveBufferBytes);
}

void TComThread::BeginExchange() {
  // A device that vanished (adapter unplugged) comes back here, once per cycle at most, so a
  // replug costs at most the samples of the cycles while it was away.
  if (!m_reopenTriedThisCycle && m_port.DeviceLost()) {
    m_reopenTriedThisCycle = true;
    m_port.ReopenLost();
  }
  std::string stale;
  Poll(stale);
}

bool TComThread::SendAndWait(const std::string& command) {
  m_receiveBuffer.clear();
  BeginExchange();
  m_currentCommand = command;
  m_port.SendText(command + "\r");
  m_handOff.AddTraceLine(false, "");
  m_handOff.AddTraceLine(false, "");
  m_handOff.AddTraceLine(true, "Send    : " + command);
  int countdown = kExchangeCountdown;
  std::string chunk;
  for (;;) {
    // A vanished device cannot answer: waiting out the countdown on it would only stretch the
    // cycle past the slots in which it may come back.
    if (m_port.DeviceLost()) break;
    Poll(chunk);
    bool prompt = false;
    if (!chunk.empty()) {
      AppendReceived(chunk);
      countdown = kExchangeCountdown;
      prompt = chunk.find('>') != std::string::npos;
    }
    m_clock.SleepFor(kPollMs);
    --countdown;
    if (Terminated()) return false;
    if (countdown <= 0) break;
    // Every earlier chunk was free of '>', so this chunk decides whether the buffer holds one.
    if (prompt) break;
  }
  return true;
}

std::string TComThread::CleanAndTrace() {
  StripResponse(m_receiveBuffer, m_currentCommand);
  m_handOff.AddTraceLine(true, "Received: " + m_receiveBuffer);
  return m_receiveBuffer;
}

void TComThread::QueryExchange(const std::string& command, THandOffPair& pair) {
  if (!SendAndWait(command)) return;
  pair.Store(CleanAndTrace());
}

void TComThread::SetFamily(TDeviceFamily family) {
  m_deviceFamily.store(family);
}

void TComThread::Identify() {
  SetFamily(TDeviceFamily::dfUndefined);
  if (!SendAndWait("*IDN?")) return;
  const std::string answer = CleanAndTrace();
  const TDeviceFamily family = ClassifyIdentity(answer);
  SetFamily(family);
  m_handOff.AddTraceLine(true, DetectedDeviceMessage(family));
  m_handOff.Identity.Store(answer);
  m_handOff.PostUiEffect({TUiEffect::Kind::TimeStabEnabled, TimeStabEnabledFor(family), {}});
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

void TComThread::QueryPpsTi() {
  QueryExchange(":PTIM:TINT?", m_handOff.PpsTi);
}

void TComThread::QueryEfc() {
  QueryExchange(":DIAG:ROSC:EFC:ABS?", m_handOff.Efc);
}

void TComThread::QueryHoldoverUncertainty() {
  QueryExchange(":SYNC:HOLD:TUNC:PRED?", m_handOff.Hup);
}

void TComThread::QueryLifeCount() {
  QueryExchange(":DIAG:LIF:COUN?", m_handOff.Life);
}

void TComThread::QueryReceiverState() {
  QueryExchange(":ROSC:STAT?", m_handOff.ReceiverState);
}

void TComThread::QueryTrackedCount() {
  QueryExchange(IsJacksonOrMtron(DeviceFamily()) ? "GPS:SAT:TRACKING:COUNT?" : ":PTIM:GPS:SAT:TRAC:COUN?",
                m_handOff.Tracked);
}

void TComThread::QueryVisibleCount() {
  QueryExchange(IsJacksonOrMtron(DeviceFamily()) ? "GPS:SAT:VISIBLE:COUNT?" : ":PTIM:GPS:SAT:VIS:PRED:COUN?",
                m_handOff.Visible);
}

void TComThread::QueryErrors() {
  QueryExchange(":SYST:ERR?", m_handOff.Error);
}

void TComThread::QueryTimeCode() {
  if (m_timeCodeFormatPending.load()) {
    m_timeCodeFormatPending.store(false);
    if (!SendAndWait(":PTIM:TCOD:FORM F2")) return;
  }
  QueryExchange(":PTIM:TCOD?", m_handOff.TimeCode);
}

void TComThread::QueryTimeAndDate() {
  if (!SendAndWait("PTIM:TIME?")) return;
  const std::string timeAnswer = CleanAndTrace();
  if (!SendAndWait("PTIM:DATE?")) return;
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
  BeginExchange();
  m_capturedText.clear();
  m_handOff.StatusLines.Clear();
  m_currentCommand = kStatusCommand;
  m_port.SendText(m_currentCommand + "\r");
  m_handOff.AddTraceLine(false, "");
  m_handOff.AddTraceLine(false, "");
  m_handOff.AddTraceLine(true, "Send    : " + m_currentCommand);
  int countdown = kCaptureFirstByteCountdown;
  std::size_t kept = 0;
  std::string chunk;
  for (;;) {
    if (m_port.DeviceLost()) break;  // as in SendAndWait
    Poll(chunk);
    if (!chunk.empty()) {
      AppendReceived(chunk);
      countdown = kCaptureSilenceCountdown;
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
        countdown = kCaptureFirstByteCountdown;  // the echo: the screen itself is still to come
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
    // ">>" markers inside the screen must not end it: the prompt counts only after ten lines.
    if (kept > 10 && chunk.find('>') != std::string::npos) break;
  }
  return true;
}

void TComThread::FinishCapture(const std::string& capturedText) {
  m_handOff.AddTraceLine(true, "Received:");
  m_handOff.AddTraceLine(false, capturedText);
  // While a cycle runs SampleTime holds the reading that started it.
  m_handOff.StatusSampleTime.store(m_handOff.SampleTime.load());
  m_handOff.StatusReady.store(m_handOff.StatusLines.Count() > 0);
}

void TComThread::CaptureStatusScreen() {
  if (!CaptureLines()) return;
  FinishCapture(m_capturedText);
}

void TComThread::CaptureUccmpStatus() {
  if (!CaptureLines()) return;
  const TUccmpValues values = ExtractUccmpValues(m_handOff.StatusLines.Copy());
  if (values.tracked) m_handOff.Tracked.Store(*values.tracked, true);
  if (values.visible) m_handOff.Visible.Store(*values.visible, true);
  if (values.ppsTi) m_handOff.PpsTi.Store(*values.ppsTi, true);
  if (values.hup) m_handOff.Hup.Store(*values.hup, true);
  if (values.receiverState) m_handOff.ReceiverState.Store(*values.receiverState, true);
  m_handOff.Life.Store("1", true);
  FinishCapture(m_capturedText);
}

}  // namespace kavrel::link
