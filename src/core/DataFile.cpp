#include "core/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/NumberFormat.h"
#include "scan/Scanner.h"

namespace kavrel::core {
namespace {

constexpr long kProgressEveryLines = 1000;
// A data line is about 115 bytes. Longer lines are junk; only their beginning is scanned, so that
// a file without line ends cannot make us hold hundreds of megabytes at once.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
constexpr std::size_t kReadChunkBytes = 1 << 20;
// Date-time values outside the years 1 to 9999 are no dates.
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTime = 2958466.0;
// A line stamped later than this after the present cannot be a sample taken yet: a corrupted
// time field. Points there would never be trimmed and would stretch the time axis for good.
constexpr double kFutureToleranceDays = 1.0;

base::TDateTime Now(const TLoadOptions& options) {
  return options.Clock ? options.Clock->NowUtc() : base::UtcNow();
}

class FileReader {
 public:
  explicit FileReader(const std::string& path) {
    do {
      m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (m_fd < 0 && errno == EINTR);
    // Only a regular file is read: a device or a pipe put in a file's place could be endless or
    // never answer (opened without waiting, so that a pipe without a writer cannot hold us).
    struct stat info {};
    if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
      ::close(m_fd);
      m_fd = -1;
      errno = EINVAL;
    }
    if (m_fd >= 0) m_buffer.reset(new char[kReadChunkBytes]);
  }
  ~FileReader() {
    if (m_fd >= 0) ::close(m_fd);  // a failing close of a file only read changes nothing
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  bool Failed() const { return m_failed; }

  // Next line without its LF (a CR before it stays; it is a break character for the scanner).
  // Lines longer than kMaxLineBytes come back cut to that length. False at the end or on error.
  bool NextLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
      if (m_pos == m_end && !Fill()) return any;
      any = true;
      const char* start = m_buffer.get() + m_pos;
      const std::size_t available = m_end - m_pos;
      const void* lf = std::memchr(start, '\n', available);
      const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available;
      if (line.size() < kMaxLineBytes) line.append(start, std::min(take, kMaxLineBytes - line.size()));
      m_pos += take;
      if (lf) {
        ++m_pos;
        return true;
      }
    }
  }

 private:
  bool Fill() {
    if (m_failed || m_eof) return false;
    ssize_t n;
    do {
      n = ::read(m_fd, m_buffer.get(), kReadChunkBytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) m_failed = true;
    if (n <= 0) {
      m_eof = true;
      return false;
    }
    m_pos = 0;
    m_end = static_cast<std::size_t>(n);
    return true;
  }

  int m_fd = -1;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
  bool m_failed = false;
  bool m_eof = false;
};

}  // namespace

std::string DataFileName(base::TDateTime sampleTime) {
  return "KavrelData" + base::CalendarWeekName(sampleTime) + ".Txt";
}

std::string DataFilePath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FormatDataLine(const TDataSample& sample) {
  const double fields[] = {base::DateTimeToMjd(sample.SampleTime), sample.PpsTi, sample.Efc, sample.Hup,
                           static_cast<double>(sample.TrackedCount)};
  std::string line;
  line.reserve(5 * 24);
  for (std::size_t i = 0; i < 5; ++i) {
    if (!std::isfinite(fields[i])) return {};
    if (i > 0) line += '\t';
    line += base::FormatDataField(fields[i] == 0 ? 0.0 : fields[i]);  // no "-0"
  }
  return line;
}

AppendResult WriteDataLine(const std::string& folder, const TDataSample& sample) {
  const std::string line = FormatDataLine(sample);
  // A value that cannot be written (not finite) is no line: refused as an invalid argument.
  if (line.empty()) return AppendResult::Failed(AppendStatus::WriteFailed, EINVAL);
  return AppendLineWhole(DataFilePath(folder, DataFileName(sample.SampleTime)), line);
}

TReadStatus ForEachLine(const std::string& path, const std::function<void(const std::string& line)>& onLine) {
  FileReader reader(path);
  if (!reader.IsOpen()) return TReadStatus::OpenFailed;
  std::string line;
  while (reader.NextLine(line)) onLine(line);
  return reader.Failed() ? TReadStatus::ReadFailed : TReadStatus::Ok;
}

bool ParseDataLine(const std::string& line, TDataLine& out) {
  scan::TNumericFields fields;
  if (!scan::ScanNumericFields(line, fields)) return false;
  const base::TDateTime t = base::MjdToDateTime(fields[1]);
  if (!(t >= kMinDateTime && t < kMaxDateTime)) return false;
  out.Time = t;
  out.Mjd = fields[1];
  for (int i = 1; i <= 5; ++i) out.Fields[i] = fields[i];
  return true;
}

namespace {

// One data file into any number of series; see ReadDataFile.
bool ReadDataFileInto(const std::string& path, const TLoadOptions& options, double& previousMjd,
                      const std::vector<TColumnSeries>& targets, TLoadStats& stats) {
  const double spanDays = options.SpanMinutes / 1440.0;
  std::vector<int> columns;
  std::vector<double> last(targets.size(), 0.0);
  for (const TColumnSeries& t : targets) columns.push_back(std::clamp(t.Column, 1, 5));
  TDataLine data;
  bool kept = false;
  double lastX = 0;
  const TReadStatus status = ForEachLine(path, [&](const std::string& line) {
    ++stats.LinesRead;
    if (stats.LinesRead % kProgressEveryLines == 0 && options.Progress) options.Progress();
    if (!ParseDataLine(line, data)) return;
    const base::TDateTime now = Now(options);
    if (!(data.Time > now - spanDays) || data.Time > now + kFutureToleranceDays) return;

    const bool gap = FollowsGap(previousMjd, data.Mjd);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      // A HUP above one second (the field of a unit without a holdover prediction) is no point of
      // the holdover chart; the other series of the line still get their points.
      const double value = data.Fields[columns[i]];
      if (columns[i] == kHupColumn && !HupUsable(value)) continue;
      last[i] = value;
      targets[i].Series->Add(data.Time, value, gap);
    }
    ++stats.PointsAdded;
    previousMjd = data.Mjd;
    lastX = data.Time;
    stats.LastTime = std::max(stats.LastTime, data.Time);
    kept = true;
  });
  if (status == TReadStatus::OpenFailed) return false;
  ++stats.FilesRead;
  if (status == TReadStatus::ReadFailed) return false;
  // Break the line after the last sample of every file: the next file may begin much later.
  if (kept) {
    for (std::size_t i = 0; i < targets.size(); ++i) targets[i].Series->Add(lastX, last[i], true);
    ++stats.PointsAdded;
  }
  return true;
}

std::vector<TColumnSeries> PairOf(const TLoadOptions& options, base::LineSeries& first, base::LineSeries& second) {
  return {{options.Columns.First, &first}, {options.Columns.Second, &second}};
}

void LoadLegacyInto(const TLoadOptions& options, const std::vector<TColumnSeries>& targets, TLoadStats& stats) {
  double previousMjd = 0;
  ReadDataFileInto(DataFilePath(options.Folder, kLegacyDataFileName), options, previousMjd, targets, stats);
}

void LoadWeeklyInto(const TLoadOptions& options, const std::vector<TColumnSeries>& targets, TLoadStats& stats) {
  double previousMjd = 0;
  const double spanDays = options.SpanMinutes / 1440.0;
  // Weeks from the span's start up to two weeks past the present; missing files are passed over.
  for (base::TDateTime w = std::max(Now(options) - spanDays, kMinDateTime); w <= Now(options) + 14.0; w += 7.0) {
    ReadDataFileInto(DataFilePath(options.Folder, DataFileName(w)), options, previousMjd, targets, stats);
  }
}

}  // namespace

bool ReadDataFile(const std::string& path, const TLoadOptions& options, double& previousMjd, base::LineSeries& first,
                  base::LineSeries& second, TLoadStats& stats) {
  return ReadDataFileInto(path, options, previousMjd, PairOf(options, first, second), stats);
}

void LoadLegacyDataFile(const TLoadOptions& options, base::LineSeries& first, base::LineSeries& second,
                        TLoadStats& stats) {
  LoadLegacyInto(options, PairOf(options, first, second), stats);
}

void LoadWeeklyDataFiles(const TLoadOptions& options, base::LineSeries& first, base::LineSeries& second,
                         TLoadStats& stats) {
  LoadWeeklyInto(options, PairOf(options, first, second), stats);
}

TLoadStats LoadDataFiles(const TLoadOptions& options, base::LineSeries& first, base::LineSeries& second) {
  return LoadDataFiles(options, PairOf(options, first, second));
}

TLoadStats LoadDataFiles(const TLoadOptions& options, const std::vector<TColumnSeries>& targets) {
  TLoadStats stats;
  LoadLegacyInto(options, targets, stats);
  LoadWeeklyInto(options, targets, stats);
  return stats;
}

}  // namespace kavrel::core
