/*
 * Checks TIniFile: typed reads with defaults, writes in first-write order matched byte for byte
 * against golden files, hand-edited files kept line for line, odd input loaded without loss, and
 * saves through a temporary file that replaces the settings file. The golden files come from
 * tests/data/ini in the source folder. Each fixture test works in its own temporary folder, which
 * is removed afterwards. Modified() tracks unsaved changes: a write of an equal value leaves it
 * false, and a failed Save leaves it true so that a later Save can retry.
 */
#include "base/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/Captures.h"

namespace kavrel::base {
namespace {

namespace fs = std::filesystem;

std::string Golden(const std::string& name) {
  return std::string(KAVREL_SOURCE_DIR) + "/tests/data/ini/" + name;
}

class TIniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and separate tests apart; remove_all
    // first clears leftovers from an earlier run with the same name.
    m_dir = fs::temp_directory_path() / ("kavrel-ini-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

TEST_F(TIniFileTest, ReadingRulesAndDefaults) {
  TIniFile ini;
  ini.LoadFromText(
      "[Serial]\nDTR=true\nRTS=True\nHold=False\nOdd= False \nBlank=\nPort=0x10\nNeg=-7\nBig=2147483648\n"
      "Hex=0xFFFFFFFF\nBadHex=0x1G\nFloat=1.5\nWord=abc\n[EFC]\nMantissa= 2.50000000000000E+0000\n"
      "Comma=2,5\nPlain=3\nExp=1e-12\nTrail=1.5 s\n");
  struct TIntCase {
    const char* key;
    int expected;
  } ints[] = {{"Port", 16},  {"Neg", -7},  {"Big", 99},   {"Hex", -1},     {"BadHex", 99},
              {"Float", 99}, {"Word", 99}, {"Blank", 99}, {"Missing", 99}, {"port", 16}};
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("Serial", c.key, 99), c.expected) << c.key;

  // Only "True" and "False" count, after trimming spaces (" False " is false); any other text,
  // such as "true" or "0x10", gives the default.
  EXPECT_FALSE(ini.ReadBool("Serial", "DTR", false));  // "true" is not "True"
  EXPECT_TRUE(ini.ReadBool("Serial", "DTR", true));
  EXPECT_TRUE(ini.ReadBool("Serial", "RTS", false));
  EXPECT_FALSE(ini.ReadBool("Serial", "Hold", true));
  EXPECT_FALSE(ini.ReadBool("Serial", "Odd", true));
  EXPECT_TRUE(ini.ReadBool("Serial", "Port", true));
  EXPECT_TRUE(ini.ReadBool("Nowhere", "DTR", true));

  struct TRealCase {
    const char* key;
    double expected;
  } reals[] = {{"Mantissa", 2.5}, {"Comma", -1}, {"Plain", 3}, {"Exp", 1e-12}, {"Trail", -1}, {"Missing", -1}};
  for (const auto& c : reals) EXPECT_EQ(ini.ReadReal("EFC", c.key, -1), c.expected) << c.key;

  // ReadString returns the value text unchanged, found without regard to the case of section or
  // key.
  EXPECT_EQ(ini.ReadString("serial", "port"), "0x10");
  EXPECT_EQ(ini.ReadString("EFC", "Mantissa"), "2.50000000000000E+0000");
  EXPECT_EQ(ini.ReadString("EFC", "None", "N"), "N");
  EXPECT_FALSE(ini.Modified());
}

TEST_F(TIniFileTest, WritesInFirstWriteOrderAndFormats) {
  TIniFile ini(PathOf("Kavrel.ini"));
  // A missing file loads as an empty set and counts as success.
  ASSERT_TRUE(ini.Load());  // no file yet: an empty set
  EXPECT_FALSE(ini.Modified());
  ini.WriteInteger("Serial", "Port", 1);
  ini.WriteInteger("Serial", "Baud", 9600);
  ini.WriteInteger("Serial", "Databits", 8);
  ini.WriteInteger("Serial", "Stopbits", 1);
  ini.WriteString("Serial", "Parity", "N");
  ini.WriteBool("Serial", "DTR", false);
  ini.WriteBool("Serial", "RTS", false);
  ini.WriteInteger("Graphics", "Span", 1440);
  ini.WriteReal("EFC", "Mantissa", 1.0);
  ini.WriteInteger("EFC", "Exponent", -12);
  ini.WriteInteger("Horizont", "Az[0]", 90);
  ini.WriteInteger("Horizont", "Az[1]", 90);
  ini.WriteInteger("Horizont", "Az[359]", 5);
  EXPECT_TRUE(ini.Modified());
  ASSERT_TRUE(ini.Save());
  EXPECT_FALSE(ini.Modified());
  EXPECT_EQ(test::ReadFileBytes(PathOf("Kavrel.ini")), test::ReadFileBytes(Golden("written.ini")));
  // Save writes through Kavrel.ini.tmp, which must not be left behind.
  EXPECT_FALSE(fs::exists(PathOf("Kavrel.ini.tmp")));

  TIniFile back(PathOf("Kavrel.ini"));
  ASSERT_TRUE(back.Load());
  EXPECT_EQ(back.ReadReal("EFC", "Mantissa", 0), 1.0);
  EXPECT_EQ(back.ReadInteger("Horizont", "Az[359]", 0), 5);
  EXPECT_FALSE(back.ReadBool("Serial", "DTR", true));
  // ToText of the reloaded file reproduces the saved bytes exactly.
  EXPECT_EQ(back.ToText(), test::ReadFileBytes(Golden("written.ini")));
}

TEST_F(TIniFileTest, HandEditedFileKeepsItsLinesAndOrder) {
  const std::string original = test::ReadFileBytes(Golden("hand-edited.ini"));
  ASSERT_FALSE(original.empty());
  TIniFile ini(PathOf("Kavrel.ini"));
  test::WriteFileBytes(ini.Path(), original);
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ToText(), original);  // untouched lines come back byte for byte
  EXPECT_EQ(ini.ReadInteger("Serial", "Port", 1), 2);
  EXPECT_EQ(ini.ReadInteger("Serial", "Baud", 9600), 19200);
  EXPECT_EQ(ini.ReadInteger("Graphics", "Span", 1440), 1440);

  // Writing the values it already holds changes nothing and writes nothing.
  ini.WriteString("Serial", "Parity", " E");
  ini.WriteBool("Serial", "RTS", true);
  ini.WriteReal("EFC", "Mantissa", 2.5);
  ini.WriteInteger("EFC", "Exponent", -11);
  EXPECT_FALSE(ini.Modified());
  test::WriteFileBytes(ini.Path(), "changed behind our back");
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(test::ReadFileBytes(ini.Path()), "changed behind our back");

  // The key is found without regard to case, and the file keeps the spelling it was loaded with.
  ini.WriteInteger("SERIAL", "PORT", 3);  // found regardless of case, spelled as loaded
  ini.WriteBool("Serial", "DTR", false);
  ini.WriteInteger("Serial", "Databits", 7);
  ini.WriteInteger("Graphics", "Span", 2880);
  ini.WriteInteger("Horizont", "Az[0]", 12);
  EXPECT_TRUE(ini.Modified());
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(test::ReadFileBytes(ini.Path()), test::ReadFileBytes(Golden("hand-edited-saved.ini")));
}

// Each odd input must survive a round trip: loading its ToText again gives the same text.
TEST_F(TIniFileTest, OddInputLoadsWithoutLoss) {
  struct TCase {
    const char* name;
    std::string text;
  } cases[] = {
      {"LF line ends and no final line end", "[A]\nk=1\nj=2"},
      {"lines before any section", "top=1\r\n[A]\r\nk=2\r\n"},
      {"byte order mark", "\xEF\xBB\xBF[A]\r\nk=3\r\n"},
      {"garbage and binary", std::string("[A]\r\n[B\r\n=x\r\n") + '\0' + "\x80\xff\r\nk=4\r\n"},
      {"duplicate keys: the first counts", "[A]\r\nk=5\r\nk=6\r\n"},
  };
  for (const auto& c : cases) {
    TIniFile ini;
    ini.LoadFromText(c.text);
    TIniFile again;
    again.LoadFromText(ini.ToText());
    EXPECT_EQ(again.ToText(), ini.ToText()) << c.name;
  }
  TIniFile ini;
  ini.LoadFromText("[A]\nk=1\nj=2");
  // Output lines end with CRLF, and a final line end is added.
  EXPECT_EQ(ini.ToText(), "[A]\r\nk=1\r\nj=2\r\n");
  ini.LoadFromText("top=1\r\n[A]\r\nk=2\r\n");
  // Lines before any section belong to the section named "".
  EXPECT_EQ(ini.ReadInteger("", "top", 0), 1);
  EXPECT_EQ(ini.ReadInteger("A", "top", 0), 0);
  ini.LoadFromText("\xEF\xBB\xBF[A]\r\nk=3\r\n");
  EXPECT_EQ(ini.ReadInteger("A", "k", 0), 3);
  ini.LoadFromText(cases[3].text);
  EXPECT_EQ(ini.ReadInteger("A", "k", 0), 4);
  ini.LoadFromText("[A]\r\nk=5\r\nk=6\r\n");
  EXPECT_EQ(ini.ReadInteger("a", "K", 0), 5);
  ini.WriteInteger("A", "k", 7);
  // With duplicate keys the first is read and written; the second stays in the text untouched.
  EXPECT_EQ(ini.ToText(), "[A]\r\nk=7\r\nk=6\r\n");

  // A value with a line end cannot inject a line.
  ini.WriteString("A", "note", "x\r\n[B]\r\ny=1");
  ini.LoadFromText(ini.ToText());
  EXPECT_FALSE(ini.HasKey("B", "y"));
  // Each CR and LF in a written value becomes a space, so each CRLF leaves two spaces.
  EXPECT_EQ(ini.ReadString("A", "note"), "x  [B]  y=1");
}

TEST_F(TIniFileTest, FailedSaveKeepsTheOldFileAndRetries) {
  // The settings path is a folder: nothing can be written, and the folder stays as it was.
  const std::string folder = PathOf("Kavrel.ini");
  fs::create_directories(folder + "/inside");
  TIniFile blocked(folder);
  // Load fails on a folder, and Save fails without touching it or leaving a .tmp file; Modified
  // stays true.
  EXPECT_FALSE(blocked.Load());
  blocked.WriteInteger("Serial", "Port", 4);
  EXPECT_FALSE(blocked.Save());
  EXPECT_TRUE(blocked.Modified());
  EXPECT_TRUE(fs::is_directory(folder + "/inside"));
  EXPECT_FALSE(fs::exists(folder + ".tmp"));

  // A folder that does not exist: the save fails, and succeeds once the folder is there.
  TIniFile later(PathOf("missing/Kavrel.ini"));
  // Loading succeeds because the missing file counts as an empty set; the save fails until the
  // folder exists, and the retry works because Modified is still true.
  EXPECT_TRUE(later.Load());
  later.WriteInteger("Serial", "Port", 5);
  EXPECT_FALSE(later.Save());
  EXPECT_TRUE(later.Modified());
  fs::create_directories(PathOf("missing"));
  EXPECT_TRUE(later.Save());
  TIniFile back(PathOf("missing/Kavrel.ini"));
  ASSERT_TRUE(back.Load());
  EXPECT_EQ(back.ReadInteger("Serial", "Port", 0), 5);

  // A stale temporary file from an interrupted save is simply replaced.
  test::WriteFileBytes(PathOf("missing/Kavrel.ini.tmp"), "[half");
  // The stale .tmp left from an interrupted save is overwritten and then moved into place.
  back.WriteInteger("Serial", "Port", 6);
  ASSERT_TRUE(back.Save());
  EXPECT_FALSE(fs::exists(PathOf("missing/Kavrel.ini.tmp")));
  TIniFile third(PathOf("missing/Kavrel.ini"));
  ASSERT_TRUE(third.Load());
  EXPECT_EQ(third.ReadInteger("Serial", "Port", 0), 6);
}

}  // namespace
}  // namespace kavrel::base
