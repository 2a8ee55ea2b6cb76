#include "record/StatusLog.h"

#include <array>
#include <fstream>
#include <utility>

#include "record/DataFile.h"
#include "record/TextLog.h"

namespace kavrel::record {
namespace {

struct TStateEntry {
  TReceiverState code;
  const char* word;
};

// Also the search order when restoring from the log: the first word found in a line wins, so a
// line naming both HOLD and LOCK restores HOLD.
constexpr std::array<TStateEntry, 6> kStates{{
    {TReceiverState::OTH, "OTH"},
    {TReceiverState::HOLD, "HOLD"},
    {TReceiverState::WAIT, "WAIT"},
    {TReceiverState::REC, "REC"},
    {TReceiverState::LOCK, "LOCK"},
    {TReceiverState::POW, "POW"},
}};

}  // namespace

const char* ReceiverStateWord(TReceiverState state) {
  for (const auto& entry : kStates) {
    if (entry.code == state) return entry.word;
  }
  return "";
}

TReceiverState ClassifyReceiverState(std::string_view text) {
  for (const auto& entry : kStates) {
    if (text == entry.word) return entry.code;
  }
  return TReceiverState::Undefined;
}

bool TStateWordCheck::Counts(const std::string& word, long cycle) {
  if (ClassifyReceiverState(word) != TReceiverState::Undefined) {
    m_other.clear();
    m_otherCycle = -1;
    return true;
  }
  const bool repeated = !word.empty() && word == m_other && cycle == m_otherCycle + 1;
  m_other = word;
  m_otherCycle = cycle;
  return repeated;
}

TReceiverState FindReceiverStateInLine(std::string_view line) {
  for (const auto& entry : kStates) {
    if (line.find(entry.word) != std::string_view::npos) return entry.code;
  }
  return TReceiverState::Undefined;
}

void KeepOnOneLine(std::string& line) {
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
}

std::string LogFilePath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::vector<std::string> ReadLogLines(const std::string& path) {
  // The data files' line reader: bounded lines, and no endless read of something that is not a
  // file. A read error keeps the lines read so far.
  std::vector<std::string> lines;
  ForEachLine(path, [&](const std::string& line) {
    lines.push_back(line);
    if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
  });
  return lines;
}

TStatusLog::TStatusLog(std::string folder, char timeSeparator)
    : m_path(LogFilePath(folder, kStatusLogFileName)), m_timeSeparator(timeSeparator) {}

std::string TStatusLog::Line(base::TDateTime sampleTime, std::string_view message) const {
  std::string line = base::FormatStamp(sampleTime, m_timeSeparator);
  line += ": ";
  line.append(message);
  KeepOnOneLine(line);
  return line;
}

TAppendResult TStatusLog::AppendStatusLog(base::TDateTime sampleTime, std::string_view message) {
  return AppendLineWhole(m_path, Line(sampleTime, message));
}

std::string TrimBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<TAppendResult> TStatusLog::HandleReceiverState(base::TDateTime sampleTime, const std::string& answer) {
  // A state word with the prompt blank of the HP units before it (" LOCK") is still that word.
  const std::string stateText = TrimBlanks(answer);
  m_current = ClassifyReceiverState(stateText);
  std::optional<TAppendResult> outcome;
  if (m_last == TReceiverState::Undefined) {
    outcome = AppendStatusLog(sampleTime, "The last Smartclock Status is undefined");
    const TAppendResult second = AppendStatusLog(sampleTime, "Starting with status " + stateText);
    if (outcome->Ok()) outcome = second;
  } else if (m_current != m_last) {
    outcome = AppendStatusLog(sampleTime, "The Smartclock Status has changed to " + stateText);
  }
  // Remembered even when the line could not be written: the log records changes, and retrying the
  // same line every ten seconds on a full disk would only repeat the failure.
  m_last = m_current;
  return outcome;
}

TCommentWrite TStatusLog::WriteCommentToLog(base::TDateTime sampleTime, const std::string& comment) {
  if (comment.empty()) return {};
  std::string line = Line(sampleTime, "User comment: " + comment);
  const TAppendResult result = AppendLineWhole(m_path, line);
  if (!result.Ok()) return {{}, result};
  if (m_memoSink) m_memoSink(line);
  return {std::move(line), result};
}

std::vector<std::string> TStatusLog::LoadStatusLog() {
  std::vector<std::string> lines = ReadLogLines(m_path);
  m_last = TReceiverState::Undefined;
  for (const auto& line : lines) {
    const TReceiverState found = FindReceiverStateInLine(line);
    if (found != TReceiverState::Undefined) m_last = found;
  }
  return lines;
}

}  // namespace kavrel::record
