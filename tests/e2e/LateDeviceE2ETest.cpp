// A receiver that is not there when the monitor starts: the session (real port, polling thread and
// sample handling) is started against a device path that does not exist; 15 s later kavrel-sim
// appears on that path, and samples follow without anyone touching anything.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/Session.h"
#include "core/TempDir.h"
#include "e2e/SimProcess.h"

namespace kavrel {
namespace {

TEST(LateDevice, SamplesFollowWhenTheAdapterAppearsLater) {
  test::TTempDir dir;
  const std::string device = dir.Path() + "/ttyLATE";
  core::TSessionOptions options;
  options.Folder = dir.Path();
  options.IniPath = dir.File("kavrel.ini");
  {
    std::ofstream ini(options.IniPath, std::ios::binary);
    ini << "[Serial]\r\nDevice=" << device << "\r\n";
  }
  // Start-up as the program does it: the port is opened (and fails), the thread starts anyway.
  core::TSession session(options);
  session.Start();
  EXPECT_FALSE(session.View().PortOpen());
  EXPECT_EQ(session.View().Health().text, "Port absent: " + device);

  int linesWritten = 0;
  auto runFor = [&](std::chrono::seconds span, bool stopAtLine) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      const core::TTickResult r = session.Tick(static_cast<int>(std::time(nullptr) % 60));
      if (r.Sample.DataLineWritten) ++linesWritten;
      if (stopAtLine && linesWritten > 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };

  runFor(std::chrono::seconds(15), false);
  EXPECT_EQ(linesWritten, 0);
  EXPECT_TRUE(session.View().PortLost());

  test::TSimProcess sim({"--unit", "z3805a-sym"}, device);
  ASSERT_TRUE(sim.WaitForLink());
  // The next cycle opens the port; its status screen makes the first sample.
  runFor(std::chrono::seconds(45), true);
  session.Stop();
  EXPECT_GE(linesWritten, 1) << sim.Log();
  EXPECT_GT(session.View().LinkHealth().LastAnswer(), 0.0);
  // Stopped in order: the port is closed on purpose now, and the data line is on disk.
  EXPECT_EQ(session.View().Health().text, "Port closed");
  EXPECT_FALSE(test::ReadFileBytes(dir.File(record::DataFileName(session.View().LastSampleTime()))).empty());
}

}  // namespace
}  // namespace kavrel
