/*
 * Tests how receiver states are recognised and how TStatusLog writes them to KavrelStatus.Txt. A
 * state word is matched exactly, so case and surrounding spaces matter. A line is searched for
 * state names in a fixed order, and the first name in that order wins, not the first one in the
 * text. Each scenario writes the file that a restart would find, loads it to seed the last state,
 * then feeds one word per cycle and compares only the messages that were appended. Other tests
 * cover comment lines, which reach the file before the memo, the flattening of line breaks, and
 * writes that fail with an errno while the state is still followed.
 */
#include "record/StatusLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/TempDir.h"

namespace kavrel::record {
namespace {

namespace fs = std::filesystem;

// 2016-05-04 12:34:50 UTC
base::TDateTime Stamp(int second = 50) {
  // The default second gives 12:34:50, the stamp that the expected lines use.
  base::TDateTime t = 0;
  base::TDateTimeParts p;
  p.year = 2016, p.month = 5, p.day = 4, p.hour = 12, p.minute = 34, p.second = second;
  EXPECT_TRUE(base::TryEncodeDateTime(p, t));
  return t;
}

// The messages of the lines in a log, without their stamps.
std::vector<std::string> Messages(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // When no "\r\n" remains, end is npos, so substr takes the rest of the string and the loop
    // then stops.
    const std::size_t end = bytes.find("\r\n", pos);
    const std::string line = bytes.substr(pos, end - pos);
    // 21 is the length of a stamp prefix such as "2016-05-04 12:34:50: " (19 characters plus ":
    // "); lines no longer than that are kept whole.
    out.push_back(line.size() > 21 ? line.substr(21) : line);
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return out;
}

TEST(ReceiverState, ExactWordGivesCodeAnythingElseUndefined) {
  struct TCase {
    const char* text;
    TReceiverState code;
  };
  const TCase cases[] = {
      {"OTH", TReceiverState::OTH},        {"HOLD", TReceiverState::HOLD},       {"WAIT", TReceiverState::WAIT},
      {"REC", TReceiverState::REC},        {"LOCK", TReceiverState::LOCK},       {"POW", TReceiverState::POW},
      {"lock", TReceiverState::Undefined}, {"LOCK ", TReceiverState::Undefined}, {"LOCKED", TReceiverState::Undefined},
      {"", TReceiverState::Undefined},
  };
  // The text is printed in quotes so that a trailing space, as in "LOCK ", shows in a failure
  // message.
  for (const auto& c : cases) EXPECT_EQ(ClassifyReceiverState(c.text), c.code) << '"' << c.text << '"';
}

TEST(ReceiverState, LineSearchTakesFirstWordOfTheFixedOrder) {
  struct TCase {
    const char* line;
    TReceiverState code;
  };
  // The expectations fix the search order: "LOCK from HOLD" gives HOLD, so HOLD is tried before
  // LOCK. "POWER up, RECovery" gives REC although it also contains POW, so REC comes before POW.
  // Matching is by substring ("RECovery") but case-sensitive ("locked" finds nothing).
  const TCase cases[] = {
      {"2016-05-04 12:34:50: Starting with status LOCK", TReceiverState::LOCK},
      {"x: The Smartclock Status has changed to LOCK from HOLD", TReceiverState::HOLD},
      {"x: User comment: LOCK regained after antenna swap", TReceiverState::LOCK},
      {"x: POWER up, RECovery", TReceiverState::REC},
      {"x: The last Smartclock Status is undefined", TReceiverState::Undefined},
      {"x: locked again", TReceiverState::Undefined},
  };
  for (const auto& c : cases) EXPECT_EQ(FindReceiverStateInLine(c.line), c.code) << c.line;
}

// A state-log scenario: the file as a restart finds it, then the receiver's words one per cycle.
struct TScenario {
  const char* name;
  const char* existingFile;  // nullptr: no file
  std::vector<std::string> words;
  std::vector<std::string> expectedNewMessages;
};

TEST(StatusLog, StateSequences) {
  // The cases show the rules: from Undefined, a known word writes both the undefined line and a
  // "Starting with status" line; a repeated state writes nothing; a change writes "changed to"
  // followed by the raw word, even an unknown one such as "lock", which leaves the state
  // Undefined.
  const TScenario scenarios[] = {
      {"first start",
       nullptr,
       {"LOCK", "LOCK"},
       {"The last Smartclock Status is undefined", "Starting with status LOCK"}},
      {"restart with LOCK, same state",
       "2016-05-01 00:00:00: The last Smartclock Status is undefined\r\n"
       "2016-05-01 00:00:00: Starting with status LOCK\r\n",
       {"LOCK"},
       {}},
      {"restart with LOCK, now HOLD",
       "2016-05-01 00:00:00: Starting with status LOCK\r\n",
       {"HOLD", "HOLD", "LOCK"},
       {"The Smartclock Status has changed to HOLD", "The Smartclock Status has changed to LOCK"}},
      {"lower-case lock, then LOCK",
       "2016-05-01 00:00:00: Starting with status LOCK\r\n",
       {"lock", "LOCK"},
       {"The Smartclock Status has changed to lock", "The last Smartclock Status is undefined",
        "Starting with status LOCK"}},
      {"line naming HOLD and LOCK restores HOLD",
       "2016-05-01 00:00:00: The Smartclock Status has changed to LOCK (was HOLD)\r\n",
       {"HOLD", "LOCK"},
       {"The Smartclock Status has changed to LOCK"}},
      {"comment line counts as a state line",
       "2016-05-01 00:00:00: The Smartclock Status has changed to HOLD\r\n"
       "2016-05-01 01:00:00: User comment: LOCK regained after antenna swap\r\n",
       {"LOCK"},
       {}},
      {"lines without a state keep the last one",
       "2016-05-01 00:00:00: Starting with status REC\r\n"
       "2016-05-01 01:00:00: User comment: antenna swapped\r\n"
       "garbage \x01\xff line\r\n",
       {"REC", "WAIT"},
       {"The Smartclock Status has changed to WAIT"}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    test::TTempDir folder;
    TStatusLog log(folder.Path());
    // Without a file, before is empty, so everything in the file counts as added.
    const std::string before = s.existingFile ? s.existingFile : "";
    if (s.existingFile) test::WriteFileBytes(log.FilePath(), before);
    // Only the last state matters here; the returned memo lines are not used.
    const auto memo = log.LoadStatusLog();
    for (const auto& w : s.words) log.HandleReceiverState(Stamp(), w);

    const std::string after = test::ReadFileBytes(log.FilePath());
    // The log only appends, so the old bytes must be a prefix of the new file.
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "existing lines must stay untouched";
    const std::string added = after.substr(before.size());
    EXPECT_EQ(Messages(added), s.expectedNewMessages);
  }
}

TEST(StatusLog, LinesAreStampedWithTheSampleTimeAndEndInCrLf) {
  test::TTempDir folder;
  TStatusLog log(folder.Path());
  log.LoadStatusLog();
  log.HandleReceiverState(Stamp(), "LOCK");
  EXPECT_EQ(test::ReadFileBytes(log.FilePath()),
            "2016-05-04 12:34:50: The last Smartclock Status is undefined\r\n"
            "2016-05-04 12:34:50: Starting with status LOCK\r\n");
  EXPECT_EQ(log.FilePath(), folder.Path() + "/KavrelStatus.Txt");

  // A trailing slash still gives the same file, and the second argument replaces ':' between the
  // hour, minute and second, as in "12.34.07".
  TStatusLog dotted(folder.Path() + "/", '.');
  dotted.AppendStatusLog(Stamp(7), "x");
  EXPECT_EQ(Messages(test::ReadFileBytes(log.FilePath())).size(), 3u);
  EXPECT_NE(test::ReadFileBytes(log.FilePath()).find("2016-05-04 12.34.07: x\r\n"), std::string::npos);
}

TEST(StatusLog, LoadGivesTheFileLinesForTheMemo) {
  test::TTempDir folder;
  TStatusLog log(folder.Path());
  EXPECT_TRUE(log.LoadStatusLog().empty());
  EXPECT_EQ(log.LastReceiverState(), TReceiverState::Undefined);

  // Old files may have bare LF ends or lack the last line end.
  test::WriteFileBytes(log.FilePath(), "a: Starting with status HOLD\r\nb: User comment: hi\nc: last");
  EXPECT_EQ(log.LoadStatusLog(),
            (std::vector<std::string>{"a: Starting with status HOLD", "b: User comment: hi", "c: last"}));
  EXPECT_EQ(log.LastReceiverState(), TReceiverState::HOLD);
}

TEST(StatusLog, CommentGoesToFileThenMemo) {
  test::TTempDir folder;
  TStatusLog log(folder.Path());
  std::vector<std::string> memo;
  log.SetMemoSink([&](const std::string& line) {
    // The line must already be in the file when the memo gets it.
    EXPECT_NE(test::ReadFileBytes(log.FilePath()).find(line + "\r\n"), std::string::npos);
    memo.push_back(line);
  });

  // An empty comment writes nothing, calls no memo and still reports success with an empty Line.
  const TCommentWrite none = log.WriteCommentToLog(Stamp(), "");  // cancelled or empty box
  EXPECT_EQ(none.Line, "");
  EXPECT_TRUE(none.Result.Ok());
  EXPECT_FALSE(fs::exists(log.FilePath()));
  EXPECT_TRUE(memo.empty());

  const TCommentWrite written = log.WriteCommentToLog(Stamp(), "LOCK regained after antenna swap");
  EXPECT_TRUE(written.Result.Ok());
  const std::string line = written.Line;
  EXPECT_EQ(line, "2016-05-04 12:34:50: User comment: LOCK regained after antenna swap");
  EXPECT_EQ(memo, std::vector<std::string>{line});
  EXPECT_EQ(test::ReadFileBytes(log.FilePath()), line + "\r\n");

  // A comment does not change the running state; only the next start reads it.
  EXPECT_EQ(log.LastReceiverState(), TReceiverState::Undefined);
  TStatusLog restarted(folder.Path());
  restarted.LoadStatusLog();
  EXPECT_EQ(restarted.LastReceiverState(), TReceiverState::LOCK);
}

TEST(StatusLog, LineBreaksInsideAMessageStayOnOneLine) {
  test::TTempDir folder;
  TStatusLog log(folder.Path());
  log.WriteCommentToLog(Stamp(), "first\r\nHOLD");
  // Each of CR and LF becomes one space, so "\r\n" turns into two spaces and the line stays whole.
  EXPECT_EQ(test::ReadFileBytes(log.FilePath()), "2016-05-04 12:34:50: User comment: first  HOLD\r\n");
}

TEST(StatusLog, UnwritableLocationDropsLinesQuietly) {
  // A "folder" that is a plain file: every open fails, also for root.
  test::TTempDir folder;
  const std::string notAFolder = folder.Path() + "/plain";
  test::WriteFileBytes(notAFolder, "x");
  // Paths under a plain file fail with ENOTDIR.
  TStatusLog log(notAFolder);
  bool memoTouched = false;
  log.SetMemoSink([&](const std::string&) { memoTouched = true; });
  EXPECT_TRUE(log.LoadStatusLog().empty());
  // Every write says why it failed.
  const TAppendResult appended = log.AppendStatusLog(Stamp(), "x");
  EXPECT_EQ(appended.Status, TAppendStatus::OpenFailed);
  EXPECT_EQ(appended.Errno, ENOTDIR);
  const TCommentWrite comment = log.WriteCommentToLog(Stamp(), "hello");
  EXPECT_EQ(comment.Line, "");
  EXPECT_EQ(comment.Result.Errno, ENOTDIR);
  EXPECT_FALSE(memoTouched);
  const std::optional<TAppendResult> started = log.HandleReceiverState(Stamp(), "LOCK");
  ASSERT_TRUE(started.has_value());
  // Message() gives the system text for the stored errno.
  EXPECT_EQ(started->Message(), "Not a directory");
  // The same state again: no line due, nothing to report.
  EXPECT_FALSE(log.HandleReceiverState(Stamp(), "LOCK").has_value());
  // The state is followed even though nothing could be logged, so a later change is still a change.
  EXPECT_EQ(log.LastReceiverState(), TReceiverState::LOCK);
  // The plain file itself is never touched.
  EXPECT_EQ(test::ReadFileBytes(notAFolder), "x");
}

TEST(StatusLog, MissingFolderIsNotAnError) {
  // A missing folder gives an empty load and ENOENT on writes; it is not treated specially.
  TStatusLog log("/nonexistent-kavrel-folder");
  EXPECT_TRUE(log.LoadStatusLog().empty());
  EXPECT_EQ(log.AppendStatusLog(Stamp(), "x").Errno, ENOENT);
}

}  // namespace
}  // namespace kavrel::record
