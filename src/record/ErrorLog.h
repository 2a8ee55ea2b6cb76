#pragma once
// The error log "KavrelError.Txt": the receiver's error-queue answers, but only when an answer
// differs from the one logged last. The first answer after every start is logged, because the
// last answer is not restored from the file. Runs on the user-interface thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "record/TextLog.h"

namespace kavrel::record {

inline constexpr const char* kErrorLogFileName = "KavrelError.Txt";

class TErrorLog {
 public:
  // folder: the folder of the program file; timeSeparator: the system's time separator.
  explicit TErrorLog(std::string folder, char timeSeparator = ':');

  std::string FilePath() const { return m_path; }

  // One error-queue answer: logged when it differs (case-sensitive, blanks at either end left out)
  // from the answer logged last; the write's outcome, or none when nothing was due.
  // The answer counts as logged even when the file could not be written, so a failing disk is
  // not retried every cycle with the same line.
  std::optional<TAppendResult> HandleError(base::TDateTime sampleTime, const std::string& errorText);

  // Appends "stamp: answer" to the file and, once it is there, hands the same line to the memo
  // sink. On failure the memo is not touched either, and the result says why.
  TAppendResult AppendErrorLog(base::TDateTime sampleTime, const std::string& answer);

  // The lines of the file for the memo (without line ends); no file gives none, a read error
  // keeps the lines read so far.
  std::vector<std::string> LoadErrorLog() const;

  // The Error Log window's memo.
  void SetMemoSink(std::function<void(const std::string&)> sink) { m_memoSink = std::move(sink); }
  // A line another program appended to the file (a viewer following it): to the memo only.
  void ShowFollowedLine(const std::string& line) {
    if (m_memoSink) m_memoSink(line);
  }

  const std::string& LastErrorText() const { return m_lastErrorText; }

 private:
  std::string m_path;
  char m_timeSeparator;
  std::string m_lastErrorText;
  std::function<void(const std::string&)> m_memoSink;
};

}  // namespace kavrel::record
