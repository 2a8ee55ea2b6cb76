// A receiver that is not there when the monitor starts: the real port, the polling thread and the
// sample handling are started against a device path that does not exist; 15 s later kavrel-sim
// appears on that path, and samples follow without anyone touching anything.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "core/MainDispatch.h"
#include "core/TempDir.h"
#include "e2e/SimProcess.h"
#include "link/AdvCom32.h"
#include "link/ComThread.h"
#include "link/HandOff.h"

namespace kavrel {
namespace {

TEST(LateDevice, SamplesFollowWhenTheAdapterAppearsLater) {
  test::TempDir dir;
  const std::string device = dir.Path() + "/ttyLATE";
  link::T_AdvCom32 port;
  link::THandOff handOff;
  core::TMonitor monitor;
  core::TSamplePipeline pipeline;
  pipeline.DataFolder = dir.Path();
  core::TMainDispatch dispatch{handOff, monitor, pipeline};
  core::TTimerHooks hooks;

  // Start-up as the program does it: the port is opened (and fails), the thread starts anyway.
  port.SetHealth(&handOff.Health);
  port.SetDevice(device);
  EXPECT_FALSE(port.OpenPort());
  EXPECT_EQ(handOff.Health.View().text, "Port absent: " + device);
  handOff.DebugWindowReady.store(true);
  link::TComThread thread(port, handOff);
  thread.Start();

  int linesWritten = 0;
  auto runFor = [&](std::chrono::seconds span, bool stopAtLine) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      const core::TTickResult r = dispatch.Timer1Timer(static_cast<int>(std::time(nullptr) % 60), hooks);
      if (r.Sample.DataLineWritten) ++linesWritten;
      if (stopAtLine && linesWritten > 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };

  runFor(std::chrono::seconds(15), false);
  EXPECT_EQ(linesWritten, 0);
  EXPECT_TRUE(port.DeviceLost());

  test::SimProcess sim({"--unit", "z3805a-sym"}, device);
  ASSERT_TRUE(sim.WaitForLink());
  // The next cycle opens the port; its status screen makes the first sample.
  runFor(std::chrono::seconds(45), true);
  thread.Stop(3000);
  EXPECT_GE(linesWritten, 1) << sim.Log();
  EXPECT_TRUE(port.Opened());
  EXPECT_GT(handOff.Health.LastAnswer(), 0.0);
  EXPECT_EQ(handOff.Health.View().lamp, link::TLamp::Green) << handOff.Health.View().details;
}

}  // namespace
}  // namespace kavrel
