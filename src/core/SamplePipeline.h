#pragma once
// One sample per status screen: the satellite table, one point per valid quantity on the four time
// series (main chart: PPS TI and EFC; holdover chart: HUD and Sats), trimming to the span, and the
// data line. Window-free: the session (TSession) owns the one pipeline and runs it from its
// dispatch; the windows read the series and the table through the session after each sample.
// The session's thread only.

#include <functional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/LineSeries.h"
#include "core/Monitor.h"
#include "core/TrackedSats.h"
#include "record/DataFile.h"

namespace kavrel::core {

// The four time series that HandleStatus feeds. The main window's chart draws PpsTi (Series1) and
// Efc (Series2); the holdover uncertainty window draws Hud and Sats. Null points keep their value.
struct TTimeSeries {
  base::TLineSeries PpsTi;
  base::TLineSeries Efc;
  base::TLineSeries Hud;
  base::TLineSeries Sats;
};

// What the windows do inside a sample; every member may be empty.
struct TStatusHooks {
  // Receiver Status window: show the screen's lines.
  std::function<void(const std::vector<std::string>& lines)> ShowStatusScreen;
  // Sky plot and C/N chart: show the rows of the table (after GetTrackedData).
  std::function<void(const sky::TTrackedSatTable& table)> ShowSatellites;
};

struct TSampleResult {
  bool Completed = false;  // false: an error ended the sample and was traced
  bool Gap = false;        // the points of this sample are null points
  bool DataLineWritten = false;
  bool Complete = false;  // PPS TI, EFC, holdover uncertainty and tracked count were all valid
  // A complete sample's data line: the file it went to and how the write came out (with the system's
  // reason when it failed).
  std::string DataFilePath;
  base::TAppendResult Write;
  // The sample's ten-second slot has its line already (see LastLineTime): nothing was added or written.
  bool SlotRecorded = false;
};

class TSamplePipeline {
 public:
  TSampleResult HandleStatus(const std::vector<std::string>& statusLines, base::TDateTime sampleTime,
                             const TMonitorValues& values, const TStatusHooks& hooks, const TTraceFn& trace);

  // A line another program has just written (a viewer following it): its points go into the four
  // series under the loaders' rules (a null point after more than 15 s, no holdover point for a HUP
  // above 1 s), and the span is trimmed as after a sample.
  void AddRecordedLine(const record::TDataLine& line);

  // Refills all four series from the data files in one pass over them (start-up, span enlarged);
  // the caller lets events run in Progress.
  record::TLoadStats ReloadHistory(record::TLoadOptions options);

  TTimeSeries Series;
  sky::TTrackedSatTable Satellites;
  base::TDateTime LastSampleTime = 0;
  // The stamp of the latest data line, written in this run or read from the files. Each ten-second
  // slot gets one line: a program started again within the slot it has just recorded measures that
  // slot a second time, and the second sample is left out.
  base::TDateTime LastLineTime = 0;
  // The chart span in minutes: asked for at every sample and history pass, from the owner's
  // settings, which are its only home. Unset: 1440.
  std::function<int()> Span;
  int SpanMinutes() const { return Span ? Span() : 1440; }
  // Folder of the data files; empty: the current folder.
  std::string DataFolder;
  // Right-axis rule of the main chart: once an EFC with a fractional part was seen, its labels show
  // six decimals ("0.000000") for the rest of the run; until then whole numbers ("0").
  bool EfcAxisDecimals = false;
};

}  // namespace kavrel::core
