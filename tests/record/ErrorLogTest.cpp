/*
 * Tests a TErrorLog that appends time-stamped error answers to KavrelError.Txt in a folder and
 * hands each written line, without its line end, to a memo sink. Each test builds a log over a
 * fresh temporary folder, feeds answers through HandleError, and checks the file bytes, the memo
 * lines and LastErrorText. An answer is written only when it differs, case-sensitively, from the
 * previous answer. A new log starts with no previous answer, so its first answer is written even
 * when it matches the file's last line. A failed write leaves the memo alone but still remembers
 * the answer.
 */
#include "record/ErrorLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kavrel::record {
namespace {

namespace fs = std::filesystem;

// Every stamp falls on 2016-05-04, so the expected lines differ only in their time; a failed
// encode flags the test but still returns the zero value.
base::TDateTime At(int hour, int minute, int second) {
  base::TDateTime t = 0;
  base::TDateTimeParts p;
  p.year = 2016, p.month = 5, p.day = 4, p.hour = hour, p.minute = minute, p.second = second;
  EXPECT_TRUE(base::TryEncodeDateTime(p, t));
  return t;
}

class TErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kavrel-err-XXXXXX").string();
    // mkdtemp replaces the six X characters inside the buffer itself, which is why the pattern is
    // passed as writable data; each test gets its own folder.
    m_folder = ::mkdtemp(pattern.data());
  }
  void TearDown() override {
    std::error_code ec;
    // Owner permissions are restored first so remove_all can enter the folder and delete it; the
    // error_code overloads keep teardown from throwing.
    fs::permissions(m_folder, fs::perms::owner_all, ec);
    fs::remove_all(m_folder, ec);
  }
  std::string Contents() const {
    // Binary mode keeps the "\r\n" line ends exactly as written, so the comparisons see the raw
    // bytes.
    std::ifstream in(m_folder + "/KavrelError.Txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string m_folder;
};

constexpr const char* kNoError = "+0,\"No error\"";
constexpr const char* kError = "-113,\"Undefined header\"";

TEST_F(TErrorLogTest, OnlyChangesAreLoggedAndShown) {
  TErrorLog log(m_folder);
  std::vector<std::string> memo;
  log.SetMemoSink([&](const std::string& line) { memo.push_back(line); });
  EXPECT_TRUE(log.LoadErrorLog().empty());

  log.HandleError(At(10, 0, 0), kNoError);
  // Equal to the previous answer, so nothing is written; the expected file below has no 10:00:10
  // line.
  log.HandleError(At(10, 0, 10), kNoError);
  log.HandleError(At(10, 0, 20), kError);
  log.HandleError(At(10, 0, 30), kNoError);

  const std::string expected =
      "2016-05-04 10:00:00: +0,\"No error\"\r\n"
      "2016-05-04 10:00:20: -113,\"Undefined header\"\r\n"
      "2016-05-04 10:00:30: +0,\"No error\"\r\n";
  EXPECT_EQ(Contents(), expected);
  // The memo gets the same lines as the file, without the trailing "\r\n".
  EXPECT_EQ(memo, (std::vector<std::string>{"2016-05-04 10:00:00: +0,\"No error\"",
                                            "2016-05-04 10:00:20: -113,\"Undefined header\"",
                                            "2016-05-04 10:00:30: +0,\"No error\""}));
}

TEST_F(TErrorLogTest, ComparisonIsCaseSensitive) {
  TErrorLog log(m_folder);
  log.HandleError(At(10, 0, 0), kNoError);
  // This differs from the previous answer only in letter case, yet it counts as a change, so the
  // file ends up with two lines.
  log.HandleError(At(10, 0, 10), "+0,\"NO ERROR\"");
  EXPECT_EQ(log.LoadErrorLog().size(), 2u);
}

TEST_F(TErrorLogTest, RestartLogsTheFirstAnswerAgainAndLoadsTheFile) {
  {
    TErrorLog first(m_folder);
    first.HandleError(At(9, 0, 0), kError);
    first.HandleError(At(9, 0, 10), kNoError);
  }
  TErrorLog second(m_folder);
  std::vector<std::string> memo = second.LoadErrorLog();
  EXPECT_EQ(memo, (std::vector<std::string>{"2016-05-04 09:00:00: -113,\"Undefined header\"",
                                            "2016-05-04 09:00:10: +0,\"No error\""}));
  // Loading the file does not seed the previous answer, which is why the next equal answer is
  // written again.
  EXPECT_EQ(second.LastErrorText(), "");
  second.SetMemoSink([&](const std::string& line) { memo.push_back(line); });
  second.HandleError(At(11, 0, 0), kNoError);  // equals the file's last line, logged anyway
  second.HandleError(At(11, 0, 10), kNoError);
  EXPECT_EQ(memo.size(), 3u);
  EXPECT_EQ(memo.back(), "2016-05-04 11:00:00: +0,\"No error\"");
  // A reload returns the two old lines plus the one new line, which is exactly what the memo
  // holds.
  EXPECT_EQ(second.LoadErrorLog(), memo);
}

TEST_F(TErrorLogTest, FailedWriteLeavesMemoAloneButCountsTheAnswer) {
  // The log file's name is taken by a folder: every append fails, also for root.
  fs::create_directory(m_folder + "/KavrelError.Txt");
  TErrorLog log(m_folder);
  int memoLines = 0;
  log.SetMemoSink([&](const std::string&) { ++memoLines; });
  EXPECT_TRUE(log.LoadErrorLog().empty());
  // A folder sits where the file should be, so opening it fails with EISDIR and the result reports
  // that failure.
  const std::optional<TAppendResult> failed = log.HandleError(At(10, 0, 0), kError);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->Status, TAppendStatus::OpenFailed);
  EXPECT_EQ(failed->Errno, EISDIR);
  EXPECT_EQ(memoLines, 0);
  // The answer is remembered even though it was not written, so the same answer is not due again.
  EXPECT_EQ(log.LastErrorText(), kError);

  // Writable again: the same answer is not retried (nothing written, nothing to report), the next
  // change is logged.
  fs::remove(m_folder + "/KavrelError.Txt");
  // nullopt means no line was due, because the answer equals the remembered one.
  EXPECT_FALSE(log.HandleError(At(10, 0, 10), kError).has_value());
  EXPECT_FALSE(fs::exists(m_folder + "/KavrelError.Txt"));
  const std::optional<TAppendResult> written = log.HandleError(At(10, 0, 20), kNoError);
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->Ok());
  EXPECT_EQ(Contents(), "2016-05-04 10:00:20: +0,\"No error\"\r\n");
  EXPECT_EQ(memoLines, 1);
}

}  // namespace
}  // namespace kavrel::record
