// A Jackson Labs unit's state from its first cycle: the session (real port, polling thread and
// sample handling) against kavrel-sim's Jackson family over a pseudo-terminal. The unit names its
// state only on its status screen ("GPSDO Status : Locked", jackson-labs_ln-rb-gpsdo_real-outputs.txt),
// which is read after the rest of the cycle; the state still belongs to that cycle's own sample, and
// the status log starts with the first sample, under its stamp.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Session.h"
#include "core/TempDir.h"
#include "e2e/SimProcess.h"
#include "record/StatusLog.h"
#include "support/Captures.h"

namespace kavrel {
namespace {

TEST(StateWord, AJacksonLabsUnitsStateBelongsToItsFirstSample) {
  test::TTempDir dir;
  test::TSimProcess sim({"--family", "jackson"});
  ASSERT_TRUE(sim.WaitForLink());
  core::TSessionOptions options;
  options.Folder = dir.Path();
  options.IniPath = dir.File("kavrel.ini");
  {
    std::ofstream ini(options.IniPath, std::ios::binary);
    ini << "[Serial]\r\nDevice=" << sim.Link() << "\r\n";
  }
  core::TSession session(options);
  std::vector<core::TTickResult> samples;
  session.Start();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  while (samples.size() < 2 && std::chrono::steady_clock::now() < end) {
    const core::TTickResult r = session.Tick(static_cast<int>(std::time(nullptr) % 60));
    if (r.SampleHandled) samples.push_back(r);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  session.Stop();
  ASSERT_EQ(samples.size(), 2u) << sim.Log();
  for (const core::TTickResult& r : samples) EXPECT_EQ(r.State, "LOCK") << base::FormatStamp(r.SampleTime);
  const std::string stamp = base::FormatStamp(samples[0].SampleTime);
  EXPECT_EQ(test::ReadFileBytes(dir.File(record::kStatusLogFileName)),
            stamp + ": The last Smartclock Status is undefined\r\n" + stamp + ": Starting with status LOCK\r\n");
}

}  // namespace
}  // namespace kavrel
