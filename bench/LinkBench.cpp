// Cost of the receiver link's hot paths: one immediate-mode poll on a real pseudo-terminal (the
// polling thread does this every 10 ms), one status-screen capture, the answer clean-up, and an
// exchange flooded with 1 MB of garbage (time, and the buffer it keeps).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <string>

#include "link/AdvCom32.h"
#include "link/ComThread.h"
#include "link/DeviceFamily.h"
#include "link/Exchange.h"
#include "link/HandOff.h"

namespace {

using namespace kavrel;

// A clock that does not wait: the benchmark measures work, not the 10 ms sleeps.
class TInstantClock : public base::TClock {
 public:
  // The clock moves only when asked to sleep: SleepFor adds the milliseconds converted to days (ms
  // / base::kMsPerDay), so code that waits sees time pass but the benchmark spends nothing
  // waiting.
  base::TDateTime NowUtc() override { return m_now; }
  void SleepFor(int ms) override { m_now += ms / base::kMsPerDay; }

 private:
  // Fixed starting stamp; later readings of NowUtc differ from it only by the sleeps asked for so
  // far.
  base::TDateTime m_now = 42494.5;
};

// Hands out prepared chunks, one per poll, whatever is sent.
class TReplayPort : public link::TSerialPort {
 public:
  explicit TReplayPort(std::deque<std::string> chunks) : m_script(std::move(chunks)) {}
  // Every send refills the pending queue with a copy of the whole script, so each exchange replays
  // the same chunks from the first one, whatever command was sent.
  bool SendText(const std::string&) override {
    m_pending = m_script;
    return true;
  }
  // One chunk per poll; once the queue is empty the text comes back empty, as a poll with nothing
  // received.
  void ReceiveText(std::string& text) override {
    text.clear();
    if (m_pending.empty()) return;
    text = std::move(m_pending.front());
    m_pending.pop_front();
  }

 private:
  std::deque<std::string> m_script;
  std::deque<std::string> m_pending;
};

// An echo, 30 identical status rows and the prompt, cut into 10-character chunks (the last may be
// shorter), so one capture has to gather the screen over many polls.
std::deque<std::string> ScreenAt9600() {
  std::string wire = ":SYST:STAT?\r\n";
  for (int i = 0; i < 30; ++i)
    wire += "PRN  El  Az   SS   PRN  El  Az                UTC      20:04:20     04 Feb 2007\r\n";
  wire += "scpi > ";
  std::deque<std::string> chunks;
  for (std::size_t i = 0; i < wire.size(); i += 10) chunks.push_back(wire.substr(i, 10));
  return chunks;
}

void BM_ImmediatePollOnPty(benchmark::State& state) {
  // grantpt and unlockpt must run before the slave named by ptsname can be opened. Nothing is ever
  // written to the master, so each timed ReceiveText is a poll that finds no input.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ::grantpt(master);
  ::unlockpt(master);
  link::T_AdvCom32 port;
  port.SetDevice(::ptsname(master));
  // Without a usable slave the benchmark is reported as skipped instead of timing a port that
  // never opened.
  if (!port.OpenPort()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::string text;
  for (auto _ : state) {
    port.ReceiveText(text);
    benchmark::DoNotOptimize(text);
  }
  port.ClosePort();
  ::close(master);
}
BENCHMARK(BM_ImmediatePollOnPty);

void BM_CaptureStatusScreen(benchmark::State& state) {
  TInstantClock clock;
  TReplayPort port(ScreenAt9600());
  link::THandOff handOff{clock};
  link::TComThread thread{port, handOff, clock};
  // Each iteration drains the trace lines the capture left in the hand-off before the next capture
  // starts.
  for (auto _ : state) {
    thread.CaptureStatusScreen();
    handOff.DrainTraceLines(nullptr);
  }
  state.counters["lines"] = static_cast<double>(handOff.StatusLines.Count());
}
BENCHMARK(BM_CaptureStatusScreen);

void BM_StripResponse(benchmark::State& state) {
  std::string answer = ":PTIM:TINT?\r\n";
  while (answer.size() < static_cast<std::size_t>(state.range(0))) answer += "+1.234E-009\r\n";
  answer += "scpi > ";
  for (auto _ : state) {
    // The copy is made inside the loop so every call gets the unstripped answer; its cost is part
    // of the timing.
    std::string buffer = answer;
    link::StripResponse(buffer, ":PTIM:TINT?");
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_StripResponse)->Arg(64)->Arg(64 * 1024);

void BM_ExchangeFloodedWithOneMegabyte(benchmark::State& state) {
  // 1024 chunks of 1024 bytes are 1 MiB, the figure SetBytesProcessed uses; the chunks hold only
  // 'Z', never a prompt.
  std::deque<std::string> flood(1024, std::string(1024, 'Z'));
  TInstantClock clock;
  TReplayPort port(flood);
  link::THandOff handOff{clock};
  std::atomic<bool> terminated{false};
  link::TExchange exchange{port, handOff, clock, terminated};
  for (auto _ : state) {
    exchange.SendAndWait(":PTIM:TINT?");
    benchmark::DoNotOptimize(exchange.CleanAndTrace());
    handOff.DrainTraceLines(nullptr);
  }
  // Capacity of the exchange buffer after the last iteration, showing how much memory the flood
  // leaves allocated.
  state.counters["kept_bytes"] = static_cast<double>(exchange.Buffer().capacity());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ExchangeFloodedWithOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
