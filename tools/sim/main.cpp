// kavrel-sim: a GPS-disciplined receiver on a pseudo-terminal, for trying Kavrel without hardware
// and for the end-to-end tests. See --help and docs/simulator.md.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "KavrelVersion.h"
#include "base/Clock.h"
#include "sim/OutputQueue.h"
#include "sim/PtyLink.h"
#include "sim/Receiver.h"
#include "sim/Screens.h"
#include "sim/SimOptions.h"
#include "sim/TcpLink.h"

namespace {

// Set only by OnSignal; the main loop tests it once per pass, so a signal ends the run after the
// current pass and the link is closed on the way out.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
  g_stop = 1;
}

// Makes bytes readable for the verbose log. CR and LF become \r and \n, and other control or
// non-ASCII bytes become \xHH. For example, "OK\r\n" with a 0x02 in front logs as \x02OK\r\n.
std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r')
      text += "\\r";
    else if (c == '\n')
      text += "\\n";
    else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
    // The length is checked after each append, so the cut text can be a few characters past 160
    // before "..." is added.
    if (text.size() > 160) return text + "...";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavrel::sim;
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::fputs(kavrel::VersionText("kavrel-sim").c_str(), stdout);
    return 0;
  }
  TSimOptions options;
  std::string error;
  // Help exits 0 and a bad argument exits 2, both before any link is opened.
  switch (ParseArguments(argc, argv, options, error)) {
    case TParseResult::Help:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case TParseResult::Error:
      std::fprintf(stderr, "kavrel-sim: %s\n", error.c_str());
      return 2;
    case TParseResult::Run:
      break;
  }

  TReceiver receiver(options);
  if (!options.ScreenFile.empty()) {
    std::vector<std::string> lines;
    if (!LoadScreenFile(options.ScreenFile, lines, error)) {
      std::fprintf(stderr, "kavrel-sim: %s\n", error.c_str());
      return 2;
    }
    receiver.SetSavedScreen(std::move(lines));
  }

  // No SA_RESTART flag is set, so a signal interrupts poll with EINTR. The loop then sees g_stop
  // instead of blocking.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // With SIGPIPE ignored, a write to a TCP client that has gone returns an error instead of
  // killing the process.
  signal(SIGPIPE, SIG_IGN);

  // Either a pseudo-terminal or a TCP server on the loopback address carries the line.
  TPtyLink pty;
  TTcpLink tcp;
  // A negative port selects the pseudo-terminal. Each lambda below dispatches on this flag, so the
  // loop never needs to know which link is in use.
  const bool overTcp = options.TcpPort >= 0;
  auto openLink = [&] { return overTcp ? tcp.Open(options.TcpPort, error) : pty.Open(options.LinkPath, error); };
  auto closeLink = [&] { overTcp ? tcp.Close() : pty.Close(); };
  auto lineFd = [&] { return overTcp ? tcp.ClientFd() : pty.MasterFd(); };
  auto where = [&] {
    return overTcp ? "127.0.0.1:" + std::to_string(tcp.BoundPort())
                   : pty.SlavePath() + ", linked at " + options.LinkPath;
  };
  if (!openLink()) {
    std::fprintf(stderr, "kavrel-sim: %s\n", error.c_str());
    return 1;
  }
  // A chosen unit's profile name takes precedence over the family name.
  const std::string played = options.ReceiverUnit != TUnit::None ? std::string(ProfileOf(options.ReceiverUnit).Name)
                                                                 : FamilyName(options.ReceiverFamily);
  std::fprintf(stderr, "kavrel-sim: %s receiver on %s\n", played.c_str(), where().c_str());
  if (overTcp) {
    // The port alone on stdout, for scripts and tests that asked for any free port.
    std::printf("%d\n", tcp.BoundPort());
    std::fflush(stdout);
  }

  const auto start = std::chrono::steady_clock::now();
  // Monotonic seconds since start, used for scheduling, pacing and the disconnect timer.
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  // UTC to the microsecond: the time code's on-time character is placed by it.
  auto utcNow = [] {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Microseconds are divided by the microseconds in a day, giving UTC as a day count plus a
    // fraction, with a fixed day offset added.
    return 25569.0 + static_cast<double>(us) / (kavrel::base::kSecondsPerDay * 1e6);
  };
  auto now = [&] { return TSimTime{elapsed(), utcNow()}; };

  TOutputQueue pending;
  // paceBudget counts the bytes that may be written now, and paceStamp is when it was last
  // refilled.
  double paceBudget = 0;
  double paceStamp = 0;
  bool down = false;
  double reappearAt = 0;
  // A negative value means no planned drop. It is set to -1 after the first drop, so the link goes
  // down at most once.
  double disconnectAt = options.DisconnectAtSec;
  std::size_t logged = 0;

  auto schedule = [&](std::vector<TOutputChunk> chunks, double at) {
    if (options.Verbose)
      for (const auto& chunk : chunks)
        if (!chunk.Bytes.empty()) std::fprintf(stderr, "kavrel-sim: -> %s\n", Printable(chunk.Bytes).c_str());
    pending.Schedule(std::move(chunks), at);
  };

  while (!g_stop) {
    const double t = elapsed();
    // Dropping the link also clears queued output, so nothing stale is sent once the link comes
    // back.
    if (!down && disconnectAt >= 0 && t >= disconnectAt) {
      std::fprintf(stderr, "kavrel-sim: link gone for %.1f s\n", options.ReappearAfterSec);
      closeLink();
      pending.Clear();
      down = true;
      reappearAt = t + options.ReappearAfterSec;
      disconnectAt = -1;
    }
    if (down) {
      if (t < reappearAt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      // A link that fails to reopen ends the run with exit code 1.
      if (!openLink()) {
        std::fprintf(stderr, "kavrel-sim: %s\n", error.c_str());
        return 1;
      }
      std::fprintf(stderr, "kavrel-sim: link back on %s\n", where().c_str());
      down = false;
    }

    int timeoutMs = 50;
    // Poll waits until the next output is due, rounded up to whole milliseconds and held between 0
    // and 50. For example, output due 12.3 ms ahead gives 13.
    if (!pending.Empty()) timeoutMs = std::clamp(static_cast<int>(std::ceil((pending.NextDueSec() - t) * 1000)), 0, 50);
    // While output is paced, waking every 2 ms lets the budget trickle bytes out.
    if (!options.Fast && !pending.Empty()) timeoutMs = std::min(timeoutMs, 2);
    // For the pseudo-terminal the second fd is -1, which poll skips.
    pollfd fds[2]{{lineFd(), POLLIN, 0}, {overTcp ? tcp.ListenFd() : -1, POLLIN, 0}};
    const int ready = poll(fds, 2, timeoutMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[1].revents & POLLIN)) tcp.AcceptWaiting();

    // For TCP, a hangup or error also leads to a read. That read returns 0 or fails, and the
    // client is dropped.
    if (ready > 0 && fds[0].fd >= 0 && (fds[0].revents & (overTcp ? POLLIN | POLLHUP | POLLERR : POLLIN))) {
      char buffer[4096];
      const ssize_t n = read(fds[0].fd, buffer, sizeof buffer);
      if (n > 0) {
        const TSimTime at = now();
        schedule(receiver.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), at), at.ElapsedSec);
      } else if (overTcp && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
        tcp.DropClient();  // the client went away; what it had not read goes with it
        pending.Clear();
      }
    }
    {
      const TSimTime at = now();
      // Tick runs every pass, with or without input, so periodic output keeps flowing.
      schedule(receiver.Tick(at), at.ElapsedSec);
    }
    if (options.Verbose) {
      const auto& log = receiver.CommandLog();
      // logged remembers how many command-log entries are already printed, so each entry is
      // printed once.
      for (; logged < log.size(); ++logged) std::fprintf(stderr, "kavrel-sim: <- %s\n", log[logged].c_str());
    }

    // Send what is due, in order, one character per 10 bit times unless --fast.
    const double sendAt = elapsed();
    if (!options.Fast) {
      // A character costs 10 bit times, so the refill is Baud/10 bytes per second. For example,
      // 9600 baud over 2 ms adds 1.92. The cap of 16 limits a burst after an idle spell.
      paceBudget = std::min(paceBudget + (sendAt - paceStamp) * options.Baud / 10.0, 16.0);
      paceStamp = sendAt;
    }
    while (true) {
      const std::string_view bytes = pending.Due(sendAt);
      std::size_t count = bytes.size();
      // The fractional budget is truncated, so 1.92 allows 1 byte and the rest carries over.
      if (!options.Fast) count = std::min(count, static_cast<std::size_t>(paceBudget));
      if (count == 0) break;
      if (lineFd() < 0) {
        pending.Consumed(count);  // nobody connected: the bytes go nowhere, as on an open line
        continue;
      }
      const ssize_t written = write(lineFd(), bytes.data(), count);
      // A failed or empty write leaves the bytes queued for the next pass.
      if (written <= 0) break;
      if (!options.Fast) paceBudget -= static_cast<double>(written);
      pending.Consumed(static_cast<std::size_t>(written));
      // A short write means the line is full, so sending stops until the next pass.
      if (static_cast<std::size_t>(written) < bytes.size()) break;
    }
  }
  closeLink();
  return 0;
}
