#pragma once
// A polling thread in virtual time against a scripted receiver, driven member by member on the
// test's own thread (the thread object is never started here unless a test says so).

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "link/ComThread.h"
#include "link/Exchange.h"
#include "link/HandOff.h"
#include "support/ScriptedPort.h"
#include "support/VirtualClock.h"

namespace kavrel::test {

// 2016-05-04 13:05:05 UTC
inline base::TDateTime TestStart() {
  base::TDateTime t = 0;
  base::TryEncodeDateTime({2016, 5, 4, 13, 5, 5, 0}, t);
  return t;
}

// Runs the step that asks for quantity from the cycle table of the thread's family now (the
// standard table's where that table has none), as a cycle would.
inline void RunQuery(link::TComThread& thread, link::TQuantity quantity) {
  const link::TCycleStep* step = link::ValueStepIn(link::CycleTable(thread.DeviceFamily()), quantity);
  if (step == nullptr) step = link::ValueStepIn(link::CycleTable(link::TDeviceFamily::dfZ3812), quantity);
  ASSERT_NE(step, nullptr);
  thread.RunStep(*step);
}

struct TLinkFixture : ::testing::Test {
  TVirtualClock clock{TestStart()};
  TScriptedPort port;
  link::THandOff handOff{clock};
  link::TComThread thread{port, handOff, clock};
  // An exchange of its own on the same port, for tests of single commands outside the tables.
  std::atomic<bool> exchangeTerminated{false};
  link::TExchange exchange{port, handOff, clock, exchangeTerminated};

  // One command, its answer cleaned, traced and stored in the pair.
  void Exchange(const std::string& command, link::THandOffPair& pair) {
    if (exchange.SendAndWait(command) != link::TExchangeResult::Terminated) pair.Store(exchange.CleanAndTrace());
  }

  // Virtual milliseconds since the start.
  double ElapsedMs() { return (clock.NowUtc() - TestStart()) * base::kMsPerDay; }

  std::vector<std::string> Trace() { return handOff.TraceSnapshot(); }

  // Items of the trace that start with the given text after the stamp (or at the start).
  std::vector<std::string> TraceWith(const std::string& part) {
    std::vector<std::string> out;
    for (const auto& item : Trace())
      if (item.find(part) != std::string::npos) out.push_back(item);
    return out;
  }
};

}  // namespace kavrel::test
