#include "record/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/NumberFormat.h"
#include "scan/Scanner.h"

namespace kavrel::record {
namespace {

constexpr long kProgressEveryLines = 1000;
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

class TFileReader {
 public:
  explicit TFileReader(const std::string& path) {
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
  ~TFileReader() {
    if (m_fd >= 0) ::close(m_fd);  // a failing close of a file only read changes nothing
  }
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  bool Failed() const { return m_failed; }

  // Next line without its LF (a CR before it stays; it is a break character for the scanner), as a
  // view valid until the next call: into the read buffer where the line lies whole in it, else
  // gathered in storage. A line longer than kMaxDataLineBytes comes back cut to that length, with
  // cut set. False at the end or on error.
  bool NextLine(std::string& storage, std::string_view& line, bool& cut) {
    storage.clear();
    cut = false;
    bool any = false;
    for (;;) {
      if (m_pos == m_end && !Fill()) {
        line = storage;
        return any;
      }
      const char* start = m_buffer.get() + m_pos;
      const std::size_t available = m_end - m_pos;
      const void* lf = std::memchr(start, '\n', available);
      const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available;
      m_pos += take;
      if (lf) ++m_pos;
      if (lf && !any) {  // the whole line lies in the buffer
        cut = take > kMaxDataLineBytes;
        line = std::string_view(start, std::min(take, kMaxDataLineBytes));
        return true;
      }
      any = true;
      const std::size_t room = kMaxDataLineBytes - storage.size();
      if (take > room) cut = true;
      storage.append(start, std::min(take, room));
      if (lf) {
        line = storage;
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

TAppendResult WriteDataLine(const std::string& folder, const TDataSample& sample) {
  const std::string line = FormatDataLine(sample);
  // A value that cannot be written (not finite) is no line: refused as an invalid argument.
  if (line.empty()) return TAppendResult::Failed(TAppendStatus::WriteFailed, EINVAL);
  return AppendLineWhole(DataFilePath(folder, DataFileName(sample.SampleTime)), line);
}

TReadStatus ForEachLine(const std::string& path, const std::function<void(const std::string& line)>& onLine) {
  TFileReader reader(path);
  if (!reader.IsOpen()) return TReadStatus::OpenFailed;
  std::string storage, text;
  std::string_view line;
  bool cut = false;
  while (reader.NextLine(storage, line, cut)) {
    text.assign(line);
    onLine(text);
  }
  return reader.Failed() ? TReadStatus::ReadFailed : TReadStatus::Ok;
}

namespace {

// Fields 1 to 5 of a line as the loaders take them: field 1 must be a date-time.
bool TakeFields(const double (&fields)[6], TDataLine& out) {
  const base::TDateTime t = base::MjdToDateTime(fields[1]);
  if (!(t >= kMinDateTime && t < kMaxDateTime)) return false;
  out.Time = t;
  out.Mjd = fields[1];
  for (int i = 1; i <= kDataColumnCount; ++i) out.Fields[i] = fields[i];
  return true;
}

bool IsDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// The eight characters at p as a number when all are digits (with skipFirst, the first counts as a
// "0" whatever it is: the point before seven digits). Eight at once on a little-endian machine (the
// usual SWAR test and sum), one by one elsewhere.
bool EightDigits(const char* p, std::uint64_t& out, bool skipFirst = false) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if (skipFirst) v = (v & ~std::uint64_t(0xFF)) | 0x30;
    // Every byte 0x30 ... 0x39: its high half is 3, and so is that of the byte plus 6.
    if (((v & 0xF0F0F0F0F0F0F0F0ULL) | (((v + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) !=
        0x3333333333333333ULL)
      return false;
    v -= 0x3030303030303030ULL;
    v = (v * 10) + (v >> 8);  // pairs of digits
    v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
        32;
    out = v & 0xFFFFFFFFULL;
    return true;
  } else {
    std::uint64_t v = 0;
    for (int i = skipFirst ? 1 : 0; i < 8; ++i) {
      if (!IsDigit(p[i])) return false;
      v = v * 10 + static_cast<std::uint64_t>(p[i] - '0');
    }
    out = v;
    return true;
  }
}

// 10^0 ... 10^22: every one exact in a double.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// One field as FormatDataField writes it, from p on: sign, digit, ".", fifteen digits, "E", exponent
// sign, two or three exponent digits (no double needs more). The end of the field, or null when the
// text is not in that form or its value lies outside a double's range (the scanner then decides).
// The value is the correctly rounded one, as the scanner's is, so both give the same double: a
// digit string of at most 2^53 times a power of ten up to 10^22 is one exact operation on two
// exact doubles, rounded once (the usual fast path of decimal conversion); any other is left to
// std::from_chars, which rounds correctly too.
const char* WrittenField(const char* p, const char* end, double& value) {
  constexpr std::ptrdiff_t kShortest = 22;  // "+d.dddddddddddddddE+dd"
  if (end - p < kShortest) return nullptr;
  if ((p[0] != '+' && p[0] != '-') || !IsDigit(p[1]) || p[2] != '.') return nullptr;
  // The sixteen digits: p[1], then p[3] ... p[9] and p[10] ... p[17] eight at a time.
  std::uint64_t low = 0, high = 0;
  if (!EightDigits(p + 10, low) || !EightDigits(p + 2, high, true)) return nullptr;
  std::uint64_t digits = static_cast<std::uint64_t>(p[1] - '0') * 1000000000000000ULL + high * 100000000ULL + low;
  if (p[18] != 'E' || (p[19] != '+' && p[19] != '-') || !IsDigit(p[20]) || !IsDigit(p[21])) return nullptr;
  int exponent = (p[20] - '0') * 10 + (p[21] - '0');
  const char* stop = p + kShortest;
  if (stop < end && IsDigit(*stop)) exponent = exponent * 10 + (*stop++ - '0');
  if (p[19] == '-') exponent = -exponent;
  // digits x 10^(exponent - 15); below 10^-22 trailing zeros of the digits move into the power (a
  // unit's few digits of PPS TI), so that the fast way still serves.
  int power = exponent - 15;
  while (power < -22 && digits % 10 == 0) {
    digits /= 10;
    ++power;
  }
  double v = 0;
  if (digits <= (std::uint64_t(1) << 53) && power >= -22 && power <= 22) {
    v = power < 0 ? double(digits) / kExactPowersOfTen[-power] : double(digits) * kExactPowersOfTen[power];
  } else {
    const auto [ptr, ec] = std::from_chars(p + 1, stop, v, std::chars_format::scientific);
    if (ec != std::errc() || ptr != stop) return nullptr;
  }
  value = p[0] == '-' ? -v : v;  // the scanner too converts the digits and then applies the sign
  return stop;
}

}  // namespace

bool ParseWrittenDataLine(std::string_view line, TDataLine& out) {
  constexpr std::size_t kShortestLine = 5 * 22 + 4 + 1;  // five fields, four TABs, the CR
  if (line.size() < kShortestLine || line.back() != '\r') return false;
  const char* p = line.data();
  const char* const end = line.data() + line.size() - 1;  // before the CR
  double fields[6] = {};
  for (int i = 1; i <= 5; ++i) {
    p = WrittenField(p, end, fields[i]);
    if (!p) return false;
    if (i < 5) {
      if (p == end || *p != '\t') return false;
      ++p;
    }
  }
  return p == end && TakeFields(fields, out);
}

bool ParseScannedDataLine(std::string_view line, TDataLine& out) {
  scan::TNumericFields scanned;
  if (!scan::ScanNumericFields(line, scanned)) return false;
  const double fields[6] = {0, scanned[1], scanned[2], scanned[3], scanned[4], scanned[5]};
  return TakeFields(fields, out);
}

bool ParseDataLine(std::string_view line, TDataLine& out) {
  if (line.size() > kMaxDataLineBytes) return false;
  return ParseWrittenDataLine(line, out) || ParseScannedDataLine(line, out);
}

std::string DescribeCutLines(long cutLines) {
  if (cutLines <= 0) return {};
  return std::to_string(cutLines) + (cutLines == 1 ? " line" : " lines") + " over " +
         std::to_string(kMaxDataLineBytes / 1024) + " KiB cut";
}

TReadStatus ForEachDataLine(const std::string& path,
                            const std::function<void(std::string_view line, const TDataLine* sample)>& onLine,
                            TDataReadCounts* counts) {
  TFileReader reader(path);
  if (!reader.IsOpen()) return TReadStatus::OpenFailed;
  std::string storage;
  std::string_view line;
  bool cut = false;
  TDataLine data;
  while (reader.NextLine(storage, line, cut)) {
    if (counts) {
      ++counts->Lines;
      if (cut) ++counts->CutLines;
    }
    // A cut line has lost its end: whatever its beginning holds is no sample.
    onLine(line, !cut && ParseDataLine(line, data) ? &data : nullptr);
  }
  return reader.Failed() ? TReadStatus::ReadFailed : TReadStatus::Ok;
}

namespace {

// One data file into any number of series; see ReadDataFile.
bool ReadDataFileInto(const std::string& path, const TLoadOptions& options, double& previousMjd,
                      const std::vector<TColumnSeries>& targets, TLoadStats& stats) {
  const double spanDays = options.SpanMinutes / 1440.0;
  std::vector<TDataColumn> columns;
  std::vector<double> last(targets.size(), 0.0);
  for (const TColumnSeries& t : targets)
    columns.push_back(TDataColumn(std::clamp(static_cast<int>(t.Column), 1, kDataColumnCount)));
  bool kept = false;
  double lastX = 0;
  TDataReadCounts counts;
  const TReadStatus status = ForEachDataLine(
      path,
      [&](std::string_view, const TDataLine* sample) {
        ++stats.LinesRead;
        if (stats.LinesRead % kProgressEveryLines == 0 && options.Progress) options.Progress();
        if (!sample) return;
        const TDataLine& data = *sample;
        const base::TDateTime now = Now(options);
        if (!(data.Time > now - spanDays) || data.Time > now + kFutureToleranceDays) return;

        const bool gap = FollowsGap(previousMjd, data.Mjd);
        for (std::size_t i = 0; i < targets.size(); ++i) {
          // A HUP above one second (the field of a unit without a holdover prediction) is no point of
          // the holdover chart; the other series of the line still get their points.
          const double value = data[columns[i]];
          if (columns[i] == TDataColumn::Hup && !HupUsable(value)) continue;
          last[i] = value;
          targets[i].Series->Add(data.Time, value, gap);
        }
        ++stats.PointsAdded;
        previousMjd = data.Mjd;
        lastX = data.Time;
        stats.LastTime = std::max(stats.LastTime, data.Time);
        kept = true;
      },
      &counts);
  stats.LinesCut += counts.CutLines;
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

std::vector<TColumnSeries> PairOf(const TLoadOptions& options, base::TLineSeries& first, base::TLineSeries& second) {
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

bool ReadDataFile(const std::string& path, const TLoadOptions& options, double& previousMjd, base::TLineSeries& first,
                  base::TLineSeries& second, TLoadStats& stats) {
  return ReadDataFileInto(path, options, previousMjd, PairOf(options, first, second), stats);
}

void LoadLegacyDataFile(const TLoadOptions& options, base::TLineSeries& first, base::TLineSeries& second,
                        TLoadStats& stats) {
  LoadLegacyInto(options, PairOf(options, first, second), stats);
}

void LoadWeeklyDataFiles(const TLoadOptions& options, base::TLineSeries& first, base::TLineSeries& second,
                         TLoadStats& stats) {
  LoadWeeklyInto(options, PairOf(options, first, second), stats);
}

TLoadStats LoadDataFiles(const TLoadOptions& options, base::TLineSeries& first, base::TLineSeries& second) {
  return LoadDataFiles(options, PairOf(options, first, second));
}

TLoadStats LoadDataFiles(const TLoadOptions& options, const std::vector<TColumnSeries>& targets) {
  TLoadStats stats;
  LoadLegacyInto(options, targets, stats);
  LoadWeeklyInto(options, targets, stats);
  return stats;
}

}  // namespace kavrel::record
