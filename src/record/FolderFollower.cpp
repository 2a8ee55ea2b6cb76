#include "record/FolderFollower.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/SafeFile.h"
#include "record/ErrorLog.h"
#include "record/FolderLock.h"
#include "record/StatusLog.h"

namespace kavrel::record {

namespace {

// A value on one line of the state file.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += " | ";
    else if (c != '\r')
      out += c;
  }
  return out;
}

constexpr long long kMaxFollowBytes = 4 * 1024 * 1024;  // read at most this much of a file per look

}  // namespace

std::string FormatRecorderState(const TRecorderState& state) {
  char written[40];
  std::snprintf(written, sizeof written, "%.3f", state.WrittenUnix);
  std::string text = "[Recorder]\nWritten=" + std::string(written) + "\nLamp=" + std::to_string(state.Lamp) +
                     "\nHealth=" + OneLine(state.HealthText) + "\nDetails=" + OneLine(state.HealthDetails) + "\n";
  for (std::size_t i = 0; i < state.Panels.size(); ++i)
    text += "Panel" + std::to_string(i) + "=" + OneLine(state.Panels[i]) + "\n";
  return text;
}

bool ParseRecorderState(const std::string& text, TRecorderState& state) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "[Recorder]") return false;
  TRecorderState s;
  bool written = false;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "Written") {
      char* end = nullptr;
      s.WrittenUnix = std::strtod(value.c_str(), &end);
      written = end != value.c_str();
    } else if (key == "Lamp") {
      s.Lamp = std::atoi(value.c_str());
    } else if (key == "Health") {
      s.HealthText = value;
    } else if (key == "Details") {
      for (std::size_t at = 0;;) {
        const std::size_t bar = value.find(" | ", at);
        s.HealthDetails += value.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        if (bar == std::string::npos) break;
        s.HealthDetails += '\n';
        at = bar + 3;
      }
    } else if (key.rfind("Panel", 0) == 0 && key.size() == 6 && key[5] >= '0' && key[5] <= '6') {
      s.Panels[static_cast<std::size_t>(key[5] - '0')] = value;
    }
  }
  if (!written) return false;
  state = s;
  return true;
}

std::string WriteRecorderState(const std::string& folder, const TRecorderState& state) {
  const std::string path = folder + "/" + kRecorderStateFile;
  // A viewer reads either the old file or the new one, never half of one.
  const base::TAppendResult written = base::ReplaceFileWhole(path, FormatRecorderState(state), 0644);
  return written.Ok() ? std::string() : path + ": " + written.Message();
}

TFolderFollower::TFolderFollower(std::string folder, base::TClock& clock, base::TDateTime lastTime)
    : m_folder(std::move(folder)), m_clock(clock), m_lastTime(lastTime) {
  // The logs as they stand have been shown already (the windows read them whole): only what is
  // added from now on follows.
  for (const char* log : {kStatusLogFileName, kErrorLogFileName}) {
    struct stat st {};
    if (::stat((m_folder + "/" + log).c_str(), &st) == 0) m_offsets[log] = st.st_size;
  }
  m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_inotify >= 0 &&
      ::inotify_add_watch(m_inotify, m_folder.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    ::close(m_inotify);
    m_inotify = -1;
  }
}

TFolderFollower::~TFolderFollower() {
  if (m_inotify >= 0) ::close(m_inotify);
}

bool TFolderFollower::Due(double nowSeconds) {
  bool notified = false;
  if (m_inotify >= 0) {
    char events[4096];
    while (::read(m_inotify, events, sizeof events) > 0) notified = true;
  }
  if (!notified && nowSeconds - m_lastCheck < kRecheckSeconds) return false;
  m_lastCheck = nowSeconds;
  return true;
}

std::vector<std::string> TFolderFollower::NewLines(const std::string& name, bool keepCr) {
  std::vector<std::string> lines;
  const std::string path = m_folder + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return lines;
  long long& offset = m_offsets[name];
  if (st.st_size < offset) offset = st.st_size;  // cut back: go on from the new end
  if (st.st_size == offset) return lines;
  std::ifstream in(path, std::ios::binary);
  if (!in) return lines;
  in.seekg(offset);
  const long long want = std::min<long long>(st.st_size - offset, kMaxFollowBytes);
  std::string bytes(static_cast<std::size_t>(want), '\0');
  in.read(bytes.data(), want);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // Whole lines only; the rest waits for its line end.
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = bytes.substr(start, end - start);
    if (!keepCr && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  if (start == 0 && bytes.size() == static_cast<std::size_t>(kMaxFollowBytes))
    start = bytes.size();  // no line end in 4 MiB
  offset += static_cast<long long>(start);
  return lines;
}

TFollowed TFolderFollower::Follow() {
  TFollowed out;
  // The week of the last line shown and the present week (equal but across a rotation).
  const base::TDateTime now = m_clock.NowUtc();
  std::vector<std::string> weeks{DataFileName(m_lastTime > 0 ? m_lastTime : now)};
  if (DataFileName(now) != weeks.front()) weeks.push_back(DataFileName(now));
  for (const std::string& name : weeks) {
    // Data lines keep their CR, as the data reader sees them (the written layout ends with it).
    for (const std::string& line : NewLines(name, true)) {
      TDataLine data;
      if (!ParseDataLine(line, data) || data.Time <= m_lastTime) continue;
      m_lastTime = data.Time;
      out.DataLines.push_back(data);
    }
  }
  out.StatusLines = NewLines(kStatusLogFileName);
  out.ErrorLines = NewLines(kErrorLogFileName);

  std::ifstream in(m_folder + "/" + kRecorderStateFile, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  TRecorderState state;
  if (text != m_stateText && ParseRecorderState(text, state)) {
    m_stateText = text;
    out.State = state;
  }
  return out;
}

}  // namespace kavrel::record
