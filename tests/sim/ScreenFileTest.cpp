#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "sim/PtyLink.h"
#include "sim/Screens.h"
#include "support/Captures.h"

namespace kavrel::sim {
namespace {

TEST(SimScreenFile, CaptureHeaderIsSkippedAndCrLfRemoved) {
  std::vector<std::string> lines;
  std::string error;
  ASSERT_TRUE(LoadScreenFile(test::CapturePath("z3805a_symmetricom_syst-stat_locked-stabilizing.txt"), lines, error))
      << error;
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines.front(), "------------------------------- Receiver Status -------------------------------");
  EXPECT_EQ(lines[11], "PRN  El  Az  C/N   PRN  El  Az                UTC      14:45:02     27 Dec 2006");
  for (const auto& line : lines) EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_FALSE(LoadScreenFile("/nonexistent/screen.txt", lines, error));
  EXPECT_FALSE(error.empty());
}

// Our generated screen has the shape of the captured one: same header lines, same columns.
TEST(SimScreenFile, GeneratedStandardScreenFollowsTheCapturedLayout) {
  std::vector<std::string> captured;
  std::string error;
  ASSERT_TRUE(
      LoadScreenFile(test::CapturePath("z3805a_symmetricom_syst-stat_locked-stabilizing.txt"), captured, error));
  TScreenValues values;
  values.ReceiverFamily = TFamily::Z3811;  // the "Receiver Status" title of the Z3805A
  values.Sky.Tracked = {{18, 79, 2, 32}};
  values.Sky.NotTracked = {{5, 25, 50, 0}, {10, 21, 219, 0}};
  const auto ours = StandardScreen(values);
  EXPECT_EQ(ours[0], captured[0]);
  EXPECT_EQ(ours[2], captured[2]);
  EXPECT_EQ(ours[12].substr(0, 30), captured[12].substr(0, 30));
  EXPECT_EQ(ours[13].substr(0, 30), captured[13].substr(0, 30));
  EXPECT_EQ(ours[11].substr(0, 46), captured[11].substr(0, 46));
  for (std::size_t back = 1; back <= 3; ++back)
    EXPECT_EQ(ours[ours.size() - back], captured[captured.size() - back]) << back;
}

TEST(SimPtyLink, LinkLeadsToTheTerminalAndGoesAwayOnClose) {
  char dir[] = "/tmp/kavrel-sim-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/ttyRX";
  {
    TPtyLink pty;
    std::string error;
    ASSERT_TRUE(pty.Open(link, error)) << error;
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(pty.SlavePath(), target);
    // What a client writes to the link reaches the master side unchanged (raw mode: CR stays CR).
    {
      std::ofstream client(link, std::ios::binary);
      client << "*IDN?\r";
    }
    char buffer[64] = {};
    ssize_t n = -1;
    for (int i = 0; i < 100 && n <= 0; ++i) {
      n = read(pty.MasterFd(), buffer, sizeof buffer);
      if (n <= 0) usleep(10000);
    }
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "*IDN?\r");
    // Opening again replaces the link with a new terminal.
    ASSERT_TRUE(pty.Open(link, error)) << error;
    pty.Close();
    EXPECT_NE(access(link.c_str(), F_OK), 0);
  }
  // A regular file at the path is never replaced.
  { std::ofstream(link) << "precious"; }
  TPtyLink pty;
  std::string error;
  EXPECT_FALSE(pty.Open(link, error));
  EXPECT_NE(error.find("not a symbolic link"), std::string::npos);
  std::ifstream kept(link);
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "precious");
  std::remove(link.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace kavrel::sim
