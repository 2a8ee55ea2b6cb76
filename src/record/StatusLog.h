#pragma once
// The receiver state log "KavrelStatus.Txt": every change of the oscillator's state word, with
// the time stamp of the sample, plus the user's comments. The file is appended to, never
// rewritten; a restart continues from the state named by the last state line of the file.
// Everything here runs on the user-interface thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "record/TextLog.h"

namespace kavrel::record {

// The code kept for comparing state words. Undefined: no state known yet, or a word not listed.
enum class TReceiverState : int {
  Undefined = 0,
  OTH = 1,
  HOLD = 2,
  WAIT = 3,
  REC = 4,
  LOCK = 5,
  POW = 6,
};

// The word of a code ("" for Undefined).
const char* ReceiverStateWord(TReceiverState state);
// The code whose word equals text exactly (whole text, case-sensitive); Undefined otherwise.
TReceiverState ClassifyReceiverState(std::string_view text);
// Line noise on the state word ("NLOCK" for "LOCK"): a word of the table counts at once; any other
// word counts only when the cycle right before answered the same word. Noise does not repeat, so a
// garbled word raises no status-log line and no alarm; a real word the table lacks is taken one
// cycle late. Owned by the dispatch, on the session's thread.
class TStateWordCheck {
 public:
  // word: the answer without blanks at either end; cycle: the number of the cycle that answered it
  // (each cycle answers once). An empty word never counts.
  bool Counts(const std::string& word, long cycle);

 private:
  std::string m_other;  // the last word outside the table, and its cycle
  long m_otherCycle = -1;
};

// The first word of the order OTH, HOLD, WAIT, REC, LOCK, POW that occurs anywhere in line
// (case-sensitive); Undefined when none does. Used to restore the state from the log.
TReceiverState FindReceiverStateInLine(std::string_view line);

inline constexpr const char* kStatusLogFileName = "KavrelStatus.Txt";

// A user comment's way into the log.
struct TCommentWrite {
  std::string Line;  // the line written; empty when nothing was written
  TAppendResult Result;
};

class TStatusLog {
 public:
  // folder: the folder of the program file (with or without a trailing '/').
  // timeSeparator: the system's time separator used in the stamps (normally ':').
  explicit TStatusLog(std::string folder, char timeSeparator = ':');

  std::string FilePath() const { return m_path; }

  // Appends "stamp: message" to the file. On failure the line is dropped (the file keeps only whole
  // lines) and the result says why. Does not touch the window.
  TAppendResult AppendStatusLog(base::TDateTime sampleTime, std::string_view message);

  // One state word from the receiver (blanks at either end left out): logs the start (after a restart without a known
  // state, or after a word outside the table) or a change, then remembers the code. The outcome of
  // the lines written (the first failure, if any); none when no line was due.
  std::optional<TAppendResult> HandleReceiverState(base::TDateTime sampleTime, const std::string& stateText);

  // Writes "stamp: User comment: " + comment. Nothing happens for an empty comment (an empty Line,
  // Result Ok). The line is passed to the memo sink only once it is in the file.
  TCommentWrite WriteCommentToLog(base::TDateTime sampleTime, const std::string& comment);

  // Reads the file for the memo (lines without their line ends) and restores LastReceiverState
  // from the last line naming a state. A missing file gives no lines and Undefined; a read error
  // keeps what was read so far.
  std::vector<std::string> LoadStatusLog();

  // The Status Log window's memo, to which comments are added after they were written.
  void SetMemoSink(std::function<void(const std::string&)> sink) { m_memoSink = std::move(sink); }
  // A line another program appended to the file (a viewer following it): to the memo only.
  void ShowFollowedLine(const std::string& line) {
    if (m_memoSink) m_memoSink(line);
  }

  TReceiverState CurrentReceiverState() const { return m_current; }
  TReceiverState LastReceiverState() const { return m_last; }

 private:
  std::string Line(base::TDateTime sampleTime, std::string_view message) const;

  std::string m_path;
  char m_timeSeparator;
  TReceiverState m_current = TReceiverState::Undefined;
  TReceiverState m_last = TReceiverState::Undefined;
  std::function<void(const std::string&)> m_memoSink;
};

// Reads a text file of CR LF (or LF) lines for a memo: lines without their line ends, the last
// one also when it has no line end. Stops quietly at the first read error. No file: no lines.
std::vector<std::string> ReadLogLines(const std::string& path);

// A line break inside a message (a garbled answer, a pasted comment) would split one entry into
// two lines, the second without a time stamp; it is written as a blank instead.
void KeepOnOneLine(std::string& line);

// The text without blanks and tabs at either end.
std::string TrimBlanks(const std::string& text);

// A log file's path: folder + name, with exactly one '/' between them.
std::string LogFilePath(const std::string& folder, const std::string& name);

}  // namespace kavrel::record
