#include "core/Settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "link/AdvCom32.h"
#include "support/Captures.h"

namespace kavrel::core {
namespace {

namespace fs = std::filesystem;

class TSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kavrel-ini-XXXXXX").string();
    m_folder = ::mkdtemp(pattern.data());
    m_path = SettingsPathFor(m_folder + "/kavrel");
  }
  void TearDown() override { fs::remove_all(m_folder); }
  std::string m_folder;
  std::string m_path;
};

TEST(SettingsPath, ProgramPathWithItsExtensionReplaced) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/kavrel/kavrel", "/opt/kavrel/kavrel.ini"},
      {"/opt/kavrel/Kavrel.exe", "/opt/kavrel/Kavrel.ini"},
      {"/opt/kav.rel/kavrel", "/opt/kav.rel/kavrel.ini"},
      {"/home/u/.kavrel", "/home/u/.kavrel.ini"},
      {"kavrel.bin", "kavrel.ini"},
  };
  for (const auto& [program, ini] : cases) EXPECT_EQ(SettingsPathFor(program), ini) << program;
}

// Both programs work the file out with one function: the desktop program from its files folder
// (an installed copy's is the user's data folder, a build tree's the program's own folder) and its
// own name; the recorder from its --dir, under the desktop program's name, so the two share a file.
TEST(SettingsPath, BothProgramsFindTheFileInTheFilesFolder) {
  struct TCase {
    const char* what;
    const char* folder;
    const char* program;  // nullptr: the recorder, which names no program
    const char* ini;
  };
  const TCase cases[] = {
      {"installed", "/home/ann/.local/share/kavrel", "/usr/bin/kavrel", "/home/ann/.local/share/kavrel/kavrel.ini"},
      {"build tree", "/home/ann/src/kavrel/build/src/app", "/home/ann/src/kavrel/build/src/app/kavrel",
       "/home/ann/src/kavrel/build/src/app/kavrel.ini"},
      {"--dir", "/srv/gpsdo", "/usr/bin/kavrel", "/srv/gpsdo/kavrel.ini"},
      {"renamed copy", "/srv/gpsdo", "/opt/x.y/Kavrel.exe", "/srv/gpsdo/Kavrel.ini"},
      {"recorder", "/srv/gpsdo", nullptr, "/srv/gpsdo/kavrel.ini"},
      {"recorder, relative --dir", "data/lab", nullptr, "data/lab/kavrel.ini"},
      {"recorder, default --dir", ".", nullptr, "./kavrel.ini"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.program ? SettingsPathIn(c.folder, c.program) : SettingsPathIn(c.folder), c.ini) << c.what;
}

TEST_F(TSettingsTest, WithoutAFileEveryValueIsItsDefaultAndCloseWritesAllKeys) {
  TSettingsFile settings(m_path);
  const TSettings v = settings.LoadSettings();
  EXPECT_EQ(v.serial.port, 1);
  EXPECT_EQ(v.serial.baud, 9600);
  EXPECT_EQ(v.serial.databits, 8);
  EXPECT_EQ(v.serial.stopbits, 1);
  EXPECT_EQ(v.serial.parity, 'N');
  EXPECT_FALSE(v.serial.dtr);
  EXPECT_FALSE(v.serial.rts);
  EXPECT_EQ(v.serial.device, "");
  EXPECT_EQ(v.spanMinutes, 1440);
  EXPECT_EQ(v.efcMantissa, 1.0);
  EXPECT_EQ(v.efcExponent, -12);
  for (auto elevation : v.horizonLine) ASSERT_EQ(elevation, 90);
  EXPECT_TRUE(v.notifications);
  EXPECT_EQ(v.exportFolder, "");
  EXPECT_FALSE(fs::exists(m_path)) << "loading creates nothing";

  ASSERT_TRUE(settings.SaveSettings(v));
  // Every key of the five sections in order, in their exact formats.
  EXPECT_EQ(test::ReadFileBytes(m_path), test::ReadFileBytes(KAVREL_SOURCE_DIR "/tests/data/settings/defaults.ini"));
}

TEST_F(TSettingsTest, FileIsWrittenOnlyWhenAValueChanged) {
  TSettingsFile settings(m_path);
  TSettings v = settings.LoadSettings();
  ASSERT_TRUE(settings.SaveSettings(v));
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(m_path, old);

  TSettingsFile again(m_path);
  v = again.LoadSettings();
  ASSERT_TRUE(again.SaveSettings(v));
  EXPECT_EQ(fs::last_write_time(m_path), old);

  v.horizonLine[123] = 7;
  ASSERT_TRUE(again.SaveSettings(v));
  EXPECT_NE(fs::last_write_time(m_path), old);
  EXPECT_NE(test::ReadFileBytes(m_path).find("\r\nAz[123]=7\r\n"), std::string::npos);
}

TEST_F(TSettingsTest, HandWrittenFileIsReadByTheValueRules) {
  test::WriteFileBytes(m_path,
                       "[Serial]\r\n"
                       "Port=0x3\r\n"
                       "Baud=4800\r\n"
                       "Databits=7\r\n"
                       "Stopbits=two\r\n"
                       "Parity=Even\r\n"
                       "DTR=true\r\n"
                       "RTS=True\r\n"
                       "[Graphics]\r\n"
                       "Span=0xB40\r\n"
                       "[EFC]\r\n"
                       "Mantissa=2,5\r\n"
                       "Exponent=-9\r\n"
                       "[Horizont]\r\n"
                       "Az[0]=12\r\n"
                       "Az[1]=300\r\n"   // 300 mod 256 = 44
                       "Az[2]=345\r\n"   // 89
                       "Az[3]=200\r\n"   // above 90: read as 90
                       "Az[4]=-1\r\n"    // byte 255: read as 90
                       "Az[5]=0x1E\r\n"  // 30
                       "Az[6]=low\r\n"   // no number: default
                       "Az[7]=\r\n");
  TSettingsFile settings(m_path);
  const TSettings v = settings.LoadSettings();
  EXPECT_EQ(v.serial.port, 3);
  EXPECT_EQ(v.serial.baud, 4800) << "an unusual rate is used as it stands";
  EXPECT_EQ(v.serial.databits, 7);
  EXPECT_EQ(v.serial.stopbits, 1);
  EXPECT_EQ(v.serial.parity, 'E');
  EXPECT_FALSE(v.serial.dtr) << "only the exact word True is true";
  EXPECT_TRUE(v.serial.rts);
  EXPECT_EQ(v.spanMinutes, 2880);
  EXPECT_EQ(v.efcMantissa, 1.0) << "a comma is no decimal separator in the file";
  EXPECT_EQ(v.efcExponent, -9);
  const int expected[] = {12, 44, 89, 90, 90, 30, 90, 90, 90};
  for (int az = 0; az < 9; ++az) EXPECT_EQ(v.horizonLine[az], expected[az]) << "Az[" << az << "]";
}

TEST_F(TSettingsTest, RealsAndTheDeviceKeyAreWrittenInTheirForms) {
  TSettingsFile settings(m_path);
  TSettings v = settings.LoadSettings();
  v.efcMantissa = -2.5;
  v.serial.device = "/dev/ttyUSB0";
  ASSERT_TRUE(settings.SaveSettings(v));
  std::string text = test::ReadFileBytes(m_path);
  EXPECT_NE(text.find("\r\nMantissa=-2.50000000000000E+0000\r\n"), std::string::npos);
  // The device follows the seven serial keys.
  EXPECT_NE(text.find("RTS=False\r\nDevice=/dev/ttyUSB0\r\n[Graphics]"), std::string::npos);

  TSettingsFile reread(m_path);
  TSettings back = reread.LoadSettings();
  EXPECT_EQ(back.serial.device, "/dev/ttyUSB0");
  EXPECT_EQ(back.efcMantissa, -2.5);

  // Cleared in the dialog: the key stays but empty, so the COM number decides again.
  back.serial.device.clear();
  ASSERT_TRUE(reread.SaveSettings(back));
  EXPECT_NE(test::ReadFileBytes(m_path).find("RTS=False\r\nDevice=\r\n"), std::string::npos);
  EXPECT_EQ(TSettingsFile(m_path).LoadSettings().serial.device, "");
}

// A file of the four original sections loads with the desktop defaults; saving adds [Desktop] after
// them and leaves every earlier byte as it was. The two desktop values then come back as written.
TEST_F(TSettingsTest, DesktopSectionFollowsTheOthersAndRoundTrips) {
  std::string defaults = test::ReadFileBytes(KAVREL_SOURCE_DIR "/tests/data/settings/defaults.ini");
  const std::string older = defaults.substr(0, defaults.find("[Desktop]"));
  ASSERT_LT(older.size(), defaults.size());
  test::WriteFileBytes(m_path, older);
  TSettingsFile settings(m_path);
  TSettings v = settings.LoadSettings();
  EXPECT_TRUE(v.notifications);
  EXPECT_EQ(v.exportFolder, "");
  EXPECT_EQ(v.serial.port, 1);

  v.notifications = false;
  v.exportFolder = "/home/user/Reports 2025/Kavrel";
  ASSERT_TRUE(settings.SaveSettings(v));
  EXPECT_EQ(test::ReadFileBytes(m_path),
            older + "[Desktop]\r\nNotifications=False\r\nExportFolder=/home/user/Reports 2025/Kavrel\r\n");
  const TSettings back = TSettingsFile(m_path).LoadSettings();
  EXPECT_FALSE(back.notifications);
  EXPECT_EQ(back.exportFolder, "/home/user/Reports 2025/Kavrel");

  // Edited by hand: the value rules of the other sections hold, a word not exactly False or True
  // gives the default (on).
  test::WriteFileBytes(m_path, older + "[Desktop]\r\nNotifications=false\r\n");
  EXPECT_TRUE(TSettingsFile(m_path).LoadSettings().notifications) << "only the exact words count";
  test::WriteFileBytes(m_path, older + "[Desktop]\r\nNotifications=False\r\n");
  EXPECT_FALSE(TSettingsFile(m_path).LoadSettings().notifications);
}

TEST_F(TSettingsTest, UnwritableLocationKeepsTheOldFile) {
  TSettingsFile settings(m_path);
  TSettings v = settings.LoadSettings();
  ASSERT_TRUE(settings.SaveSettings(v));
  const std::string before = test::ReadFileBytes(m_path);
  // The new file cannot be written whole (a file size limit far below it; the temporary's name is
  // the writer's own, so taking a name in advance blocks nothing).
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  v.spanMinutes = 60;
  const bool saved = settings.SaveSettings(v).Ok();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(test::ReadFileBytes(m_path), before);
}

}  // namespace
}  // namespace kavrel::core
