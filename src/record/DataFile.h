#pragma once
// The weekly data files: one TAB-separated line of five numbers per complete sample, appended to
// "KavrelData" + week name + ".Txt" in the program's folder, and read back into the time charts at
// start-up and after the span was enlarged. The older single file "KavrelData.Txt" is read, never
// written. User-interface thread only; the folder is passed in as a path.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "base/LineSeries.h"
#include "record/TextLog.h"

namespace kavrel::record {

// The gap rule of every time chart: more than 15 s between two samples breaks the line. Exactly
// 15 s is no gap; the difference is taken to the millisecond so that the rounding of date-time
// values (about a microsecond at today's dates) cannot turn 15 s into a gap.
inline bool FollowsGap(double previousDays, double currentDays) {
  const double ms = (currentDays - previousDays) * 86400000.0;
  return !(ms < 15000.5);
}

// The five fields of a data line, counted from 1 as on the line: the sample's UTC time as a Modified
// Julian Date, then one field for each member of TDataSample in the same order.
enum class TDataColumn : int { Time = 1, PpsTi = 2, Efc = 3, Hup = 4, TrackedCount = 5 };
inline constexpr int kDataColumnCount = 5;

// One sample as it goes into the file.
struct TDataSample {
  base::TDateTime SampleTime = 0;  // UTC
  double PpsTi = 0;                // seconds
  double Efc = 0;                  // receiver units
  double Hup = 0;                  // seconds
  int TrackedCount = 0;
};

inline const char* const kLegacyDataFileName = "KavrelData.Txt";

// The HUP field (4) of a sample from a unit that gives no holdover prediction at all: a value no
// unit reports (a million seconds), which the rule of the HUP handler (at most 1 s) refuses, so
// the loaders leave it out of the holdover chart just as they leave out any HUP above 1 s that
// older files may hold.
inline constexpr double kHupNoPrediction = 1.0e6;
// The rule of the HUP handler and of the loaders: a holdover uncertainty of at most one second.
inline bool HupUsable(double seconds) {
  return seconds >= -1.0 && seconds <= 1.0;
}

// "KavrelData" + CalendarWeekName(sampleTime) + ".Txt" (the week changes at Monday 00:00 UTC).
std::string DataFileName(base::TDateTime sampleTime);
// folder + "/" + name; an empty folder means the current one.
std::string DataFilePath(const std::string& folder, const std::string& name);

// Every field as sign, one digit, ".", fifteen digits, "E", exponent sign, at least two exponent
// digits; field 1 is the time as a Modified Julian Date. Always "." whatever the regional settings.
// No line end. Empty when a value cannot be written (not finite).
std::string FormatDataLine(const TDataSample& sample);

// Appends the sample's line (whole or not at all) to its week's file in folder. A failure drops the
// line and comes back with its reason (EINVAL for a value that cannot be written); the next sample
// tries again.
TAppendResult WriteDataLine(const std::string& folder, const TDataSample& sample);

// Where the loaders put the values of one data line: the two fields that go into the two series
// (the main chart takes PpsTi and Efc, the holdover chart Hup and TrackedCount).
struct TDataColumns {
  TDataColumn First = TDataColumn::PpsTi;
  TDataColumn Second = TDataColumn::Efc;
};

struct TLoadOptions {
  std::string Folder;
  int SpanMinutes = 1440;
  TDataColumns Columns;
  // The current UTC time, read afresh for every line (the span's start moves while a long reload runs).
  base::TClock* Clock = nullptr;  // null: the system clock
  // Called after every 1000th line read, so the window can let pending events run.
  std::function<void()> Progress;
};

struct TLoadStats {
  long LinesRead = 0;
  long LinesCut = 0;     // lines over kMaxDataLineBytes, read as no sample
  long PointsAdded = 0;  // per series, null points included
  int FilesRead = 0;
  base::TDateTime LastTime = 0;  // the latest sample taken in (0: none)
};

// One series fed from one field of the data lines.
struct TColumnSeries {
  TDataColumn Column = TDataColumn::PpsTi;
  base::TLineSeries* Series = nullptr;
};
// Every file of the span read once into any number of series, each with the rules below (the
// start-up fills the main and the holdover chart in one pass). Options.Columns is not used.
TLoadStats LoadDataFiles(const TLoadOptions& options, const std::vector<TColumnSeries>& targets);

// LoadLegacyDataFile then LoadWeeklyDataFiles into first and second (which the caller has
// emptied): lines later than now - span become points, a null point after more than 15 s since
// the previous kept line, and one closing null point per file at its last kept line.
TLoadStats LoadDataFiles(const TLoadOptions& options, base::TLineSeries& first, base::TLineSeries& second);
// The two halves, for callers that need them apart.
void LoadLegacyDataFile(const TLoadOptions& options, base::TLineSeries& first, base::TLineSeries& second,
                        TLoadStats& stats);
void LoadWeeklyDataFiles(const TLoadOptions& options, base::TLineSeries& first, base::TLineSeries& second,
                         TLoadStats& stats);

enum class TReadStatus { Ok, OpenFailed, ReadFailed };

// The longest line the readers take, without its LF. A data line is about 115 bytes; a longer one is
// junk (or a file that lost its line ends) and is never held in memory whole.
inline constexpr std::size_t kMaxDataLineBytes = 64 * 1024;

// Passes every line of a file to onLine, without its LF (a CR before it stays). Lines longer than
// kMaxDataLineBytes are passed cut to that length.
TReadStatus ForEachLine(const std::string& path, const std::function<void(const std::string& line)>& onLine);

// The values of one data line as the loaders take them: fields 1 to 5, a missing or unconvertible
// field being 0. False when the line holds no numeric field or field 1 is no date-time.
struct TDataLine {
  base::TDateTime Time = 0;                  // field 1 as a date-time (UTC)
  double Mjd = 0;                            // field 1 as written
  double Fields[kDataColumnCount + 1] = {};  // Fields[1] ... Fields[5], as on the line

  double operator[](TDataColumn column) const { return Fields[static_cast<int>(column)]; }
};
// A line in the layout this program writes (five fields as FormatDataLine gives them, one TAB
// between them, ended by CR) is taken directly; any other line goes through the numeric field
// scanner, with the same values wherever both take a line. A line longer than kMaxDataLineBytes
// holds no sample.
bool ParseDataLine(std::string_view line, TDataLine& out);
// The two ways, for tests and benchmarks: the direct one takes only lines in the written layout
// (false for any other), the scanned one takes every line as the numeric field scanner reads it.
bool ParseWrittenDataLine(std::string_view line, TDataLine& out);
bool ParseScannedDataLine(std::string_view line, TDataLine& out);

// What a reading of data files met besides samples.
struct TDataReadCounts {
  long Lines = 0;     // every line read
  long CutLines = 0;  // lines over kMaxDataLineBytes: cut, never taken as a sample
};
// "1 line over 64 KiB cut", "2 lines over 64 KiB cut"; empty for none.
std::string DescribeCutLines(long cutLines);

// The one reader of data files: every line of the file to onLine with its sample, or with null when
// the line holds none (a cut line never does). counts (may be null) adds up what was read.
TReadStatus ForEachDataLine(const std::string& path,
                            const std::function<void(std::string_view line, const TDataLine* sample)>& onLine,
                            TDataReadCounts* counts = nullptr);

// Reads one data file; previousMjd carries the gap rule's memory between files. False when the file
// could not be opened or a read error ended it early (points already added stay).
bool ReadDataFile(const std::string& path, const TLoadOptions& options, double& previousMjd, base::TLineSeries& first,
                  base::TLineSeries& second, TLoadStats& stats);

}  // namespace kavrel::record
