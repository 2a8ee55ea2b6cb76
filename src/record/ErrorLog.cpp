#include "record/ErrorLog.h"

#include <utility>

#include "record/StatusLog.h"
#include "record/TextLog.h"

namespace kavrel::record {

TErrorLog::TErrorLog(std::string folder, char timeSeparator)
    : m_path(LogFilePath(folder, kErrorLogFileName)), m_timeSeparator(timeSeparator) {}

std::optional<TAppendResult> TErrorLog::HandleError(base::TDateTime sampleTime, const std::string& answer) {
  // The HP units' prompt blank often arrives at the head of the next reply: " +0,..." is the same
  // entry as "+0,...", not a new one.
  const std::string errorText = TrimBlanks(answer);
  if (errorText == m_lastErrorText) return std::nullopt;
  const TAppendResult outcome = AppendErrorLog(sampleTime, errorText);
  m_lastErrorText = errorText;
  return outcome;
}

TAppendResult TErrorLog::AppendErrorLog(base::TDateTime sampleTime, const std::string& answer) {
  std::string line = base::FormatStamp(sampleTime, m_timeSeparator);
  line += ": ";
  line += answer;
  KeepOnOneLine(line);
  const TAppendResult result = AppendLineWhole(m_path, line);
  if (result.Ok() && m_memoSink) m_memoSink(line);
  return result;
}

std::vector<std::string> TErrorLog::LoadErrorLog() const {
  return ReadLogLines(m_path);
}

}  // namespace kavrel::record
