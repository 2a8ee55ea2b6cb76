#pragma once
// Following a folder that another program records into (the desktop program opened as a viewer).
//
// The writer (the recorder, or a desktop program that polls) replaces a small state file,
// "kavrel.state", after every sample and at least once a cycle: when it wrote it, its link health
// (lamp, short text, details) and its status-bar texts. The viewer reads what the writer appends to
// the data files, the status log and the error log, and that state file; it writes nothing into the
// folder.
//
// Changes are noticed through inotify on the folder; every few seconds the files are looked at
// anyway, in case a notification was lost or the folder lies on a file system that gives none.
// A data file is read from where the last read ended, whole lines only (a line still being written
// waits for its CR LF); a file that shrank (a writer cut back a failed line) is read on from its new
// end. The week's rotation needs nothing special: the next week's file is simply the next one to
// grow.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "record/DataFile.h"

namespace kavrel::record {

inline constexpr const char* kRecorderStateFile = "kavrel.state";
// A writer that has not replaced its state file for this long has written nothing for three cycles.
inline constexpr double kRecorderSilentSeconds = 30.0;

struct TRecorderState {
  double WrittenUnix = 0;  // when the writer replaced the file, seconds since 1970 (UTC)
  int Lamp = 0;            // link::TLamp as a number
  std::string HealthText;
  std::string HealthDetails;  // lines joined by " | " in the file, back to lines here
  std::array<std::string, 7> Panels;
};

// The file's text, and back; false when the text is no state file.
std::string FormatRecorderState(const TRecorderState& state);
bool ParseRecorderState(const std::string& text, TRecorderState& state);
// Replaces folder/kavrel.state whole (a temporary file of its own renamed over it; a link at the
// name is refused, base/SafeFile.h). Empty text, or the reason.
std::string WriteRecorderState(const std::string& folder, const TRecorderState& state);

struct TFollowed {
  std::vector<TDataLine> DataLines;  // new data lines, oldest first, each later than the last one
  std::vector<std::string> StatusLines;
  std::vector<std::string> ErrorLines;
  std::optional<TRecorderState> State;  // set when the state file changed
};

class TFolderFollower {
 public:
  // lastTime: the stamp of the latest data line already shown (0: none); only later lines follow.
  TFolderFollower(std::string folder, base::TClock& clock, base::TDateTime lastTime);
  ~TFolderFollower();
  TFolderFollower(const TFolderFollower&) = delete;
  TFolderFollower& operator=(const TFolderFollower&) = delete;

  // Cheap: true when a notification came or the re-check is due (nowSeconds: a steady clock).
  bool Due(double nowSeconds);
  // Reads what is new.
  TFollowed Follow();
  bool Watching() const { return m_inotify >= 0; }

  static constexpr double kRecheckSeconds = 2.0;

 private:
  // New whole lines of one file from its read offset on, without their LF (and CR unless keepCr).
  std::vector<std::string> NewLines(const std::string& name, bool keepCr = false);

  std::string m_folder;
  base::TClock& m_clock;
  base::TDateTime m_lastTime;
  std::map<std::string, long long> m_offsets;  // file name -> bytes read
  std::string m_stateText;
  int m_inotify = -1;
  double m_lastCheck = -1e18;
};

}  // namespace kavrel::record
