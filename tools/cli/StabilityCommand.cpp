// kavrel-tool stability: the nine stability measures of the monitor's stability window, from data
// files (PPS TI in field 2) or phase and frequency files, as CSV, optionally with confidence limits.
#include <sys/resource.h>
#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "Commands.h"
#include "record/DataFile.h"
#include "record/StatusLog.h"
#include "stability/Confidence.h"
#include "stability/Estimators.h"
#include "stability/Masks.h"
#include "stability/Record.h"
#include "stability/SampleReader.h"
#include "stability/StabilityCsv.h"

namespace kavrel::cli {
namespace {

using stability::TStabilityMeasure;

// The full usage text: it goes to stdout for --help and to stderr after an argument error or when
// no file is given, so it is the one complete reference of the options.
constexpr const char* kUsage =
    "Usage: kavrel-tool stability [--tau0 S] [--m LIST] [--theo1-m LIST] [--freq] [--column N] [--ci]\n"
    "                             [--mask NAME]... [--no-cuts] [--status-log FILE] [--skip-after-lock S]\n"
    "                             [--progress-after S] [--times] FILE...\n"
    "Reads Kavrel data files (KavrelData*.Txt: PPS TI, field 2) or phase files (seconds) and prints\n"
    "CSV: measure,tau,value (tau in seconds as plotted, theo1 at 0.75 tau; tierms, mtie and tdev in\n"
    "seconds). Data files put their readings on slots of tau0 by their time stamps: an empty slot is a\n"
    "hole, and the record is cut into segments at more than 10 empty slots in a row and at every spell\n"
    "out of lock in the status log (KavrelStatus.Txt beside the first data file, when it is there):\n"
    "readings stamped while the state is not LOCK are left out. A term of a measure counts only where\n"
    "all its slots hold readings of one segment. Phase files take every sample, in file order, as\n"
    "x_1 ... x_M. stderr says what the figures rest on (readings, holes, segments, left out).\n"
    "Phase and frequency files hold one number a line (or --column N of several, separated by blanks,\n"
    "TABs, commas or semicolons); '#' starts a comment, blank lines are skipped, anything else stops\n"
    "with the file and line.\n"
    "  --tau0 S         sample spacing in seconds (default 10)\n"
    "  --m LIST         comma-separated averaging factors for every measure but theo1\n"
    "                   (default 1, 2, 4, ... while the measure has a value)\n"
    "  --theo1-m LIST   comma-separated even factors for theo1 (default 10, 20, 40, ...)\n"
    "  --freq           the files hold fractional frequency; it is integrated to phase (x_1 = 0)\n"
    "  --column N       take column N (from 1) of phase and frequency files (default 1)\n"
    "  --ci             add the columns lo,hi: 1-sigma (68.3 %) confidence limits of the deviations\n"
    "                   (noise type by lag-1 autocorrelation, NIST SP 1065 degrees of freedom);\n"
    "                   empty for TIE rms, MTIE and where no noise type could be identified\n"
    "  --mask NAME      after the measures, one row per ITU-T mask and measure:\n"
    "                   mask,NAME,mtie|tdev,pass|fail,TAU,MARGIN (MARGIN = limit - value in seconds,\n"
    "                   smallest at TAU); NAME: prc, prtc-a, prtc-b, eec1; repeatable. Self-referenced:\n"
    "                   the receiver's own 1 PPS against its loop, not against an outside reference\n"
    "  --no-cuts        no segments: neither long holes nor spells out of lock cut the record, and\n"
    "                   no reading is left out (the status log is not read)\n"
    "  --status-log FILE  the status log to take the states from\n"
    "  --skip-after-lock S  leave out the readings within S seconds of each return to lock\n"
    "  --progress-after S  show a progress line on stderr once the run takes longer than S seconds\n"
    "                   (default 1)\n"
    "  --times          print on stderr the processor time (all threads) taken by reading the files,\n"
    "                   by building the record (the grid, the status log) and by each measure\n";

// Splits at commas and requires every item to be plain digits, so signs, blanks, empty text, a
// trailing comma ("1,2,") and ",," all fail. `out` is cleared first, so a repeated --m replaces
// the earlier list, and it may hold part of the items when false is returned. Example: "10,20,40"
// with even gives {10, 20, 40}, while "10,15" with even fails at 15.
bool ParseFactors(const std::string& text, bool even, std::vector<int>& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos <= text.size()) {
    // Without a further comma, find gives npos and the min clamps it to the end, so the last item
    // runs to the end of the text.
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    const std::string item = text.substr(pos, comma - pos);
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const long v = std::strtol(item.c_str(), nullptr, 10);
    // errno catches overflow in strtol, and the upper bound keeps the int conversion below exact.
    if (errno != 0 || v < 1 || v > 1000000000L || (even && v % 2 != 0)) return false;
    out.push_back(int(v));
    // After the last item `comma` equals the size, so pos becomes size + 1 and the loop ends.
    pos = comma + 1;
  }
  return !out.empty();
}

// The monitor's weekly and legacy data files keep the monitor's own reader: PPS TI is field 2 of
// the lines the data reader takes; lines without it are skipped.
bool IsDataFile(const std::string& path) {
  // Only the name after the last '/' is judged, or the whole path when there is no '/'.
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // The case is folded first, so "KavrelData2016CW18.Txt" and "kavreldata2016cw18.txt" both match.
  // The size of at least 14 is the 10-character prefix plus ".txt", so "KavrelData.Txt" alone also
  // counts.
  return name.size() >= 14 && name.rfind("kavreldata", 0) == 0 && name.substr(name.size() - 4) == ".txt";
}

// Lines without a date-time in field 1 are passed over as the loader does; the line reader caps a
// line, and counts the lines it cut.
bool ReadDataFile(const std::string& path, std::vector<double>& timesS, std::vector<double>& samples,
                  record::TDataReadCounts& counts) {
  // Lines without data reach the callback with null and add nothing. Time is scaled by 86400, so
  // it is taken in days. Times and samples grow in lockstep, but `samples` is the shared vector
  // that already holds element 0, so timesS[i] pairs with samples[i + 1] until BuildRecord erases
  // that element.
  const record::TReadStatus status = record::ForEachDataLine(
      path,
      [&](std::string_view, const record::TDataLine* data) {
        if (!data) return;
        timesS.push_back(data->Time * 86400.0);
        samples.push_back((*data)[record::TDataColumn::PpsTi]);
      },
      &counts);
  // Any status but Ok fails the run, even after some lines were taken.
  return status == record::TReadStatus::Ok;
}

// Processor time of the whole process (every thread), user and system, in seconds.
double ProcessorSeconds() {
  // RUSAGE_SELF covers every thread of the process; the return of getrusage is not checked.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Seconds and microseconds are summed apart. Example: user 1 s 600000 us and system 0 s 500000
  // us give 1 + 1.1 = 2.1 s.
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the figures rest on, with the data-file lines cut at the line cap.
std::string DescribeReading(const stability::TRecordSummary& summary, const record::TDataReadCounts& counts) {
  std::string text = stability::DescribeSummary(summary);
  // The note on cut lines is appended only when DescribeCutLines returns text.
  if (const std::string cut = record::DescribeCutLines(counts.CutLines); !cut.empty()) text += ", " + cut;
  return text;
}

// Gives the folder in which the default status log is looked for: "/a/b/f.txt" gives "/a/b",
// "/f.txt" keeps the root "/", and a bare "f.txt" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// A line on stderr, rewritten in place, once the run has taken longer than a given time.
class TProgressLine {
 public:
  // m_start is taken at construction, so the delay counts from when the line is made, which is
  // right after argument parsing.
  explicit TProgressLine(double afterS) : m_afterS(afterS) {}
  // Ends a shown line with a newline, so that output written after the object goes starts on a
  // fresh line.
  ~TProgressLine() { Finish(); }

  // Nothing appears before the delay has passed, and after that the line is redrawn at most every
  // 0.25 s. The '\r' goes back to the start of the line, and the padding to 78 columns erases the
  // rest of a longer earlier text; the text is cut at 78 characters.
  void Show(const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    if (Seconds(m_start, now) < m_afterS) return;
    if (m_shown && Seconds(m_last, now) < 0.25) return;
    std::fprintf(stderr, "\r%-78s", text.substr(0, 78).c_str());
    std::fflush(stderr);
    m_shown = true;
    m_last = now;
  }
  // Callers call this before every other stderr message, so that no message lands on the end of
  // the progress text. Clearing m_shown lets the next Show draw at once, without the 0.25 s wait.
  void Finish() {
    if (!m_shown) return;
    std::fputc('\n', stderr);
    m_shown = false;
  }

 private:
  static double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  }
  double m_afterS;
  // m_last is read only once m_shown is set, so its default value never counts.
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now(), m_last;
  bool m_shown = false;
};

void PrintRow(const char* name, double tauS, double value) {
  std::fputs(stability::StabilityCsvRow(name, tauS, value).c_str(), stdout);
}

// With --ci, a point whose interval never came is still printed, through the form of the row
// without limits.
void PrintRow(const char* name, double tauS, double value, const std::optional<stability::TInterval>& ci) {
  const std::string row = ci ? stability::StabilityCsvRowWithLimits(name, tauS, value, ci->lo, ci->hi)
                             : stability::StabilityCsvRowWithLimits(name, tauS, value);
  std::fputs(row.c_str(), stdout);
}

// Rows of a measure's series; with --ci a row waits for its interval, which follows its point. The
// points of every series are kept for the masks when `points` is given.
class TCsvSink : public stability::TMeasureSink {
 public:
  using Points = std::map<std::string, std::vector<std::pair<double, double>>>;
  // `points` is null unless masks were asked for. `samples` only feeds the progress text.
  TCsvSink(bool ci, TProgressLine& progress, int samples, Points* points)
      : m_ci(ci), m_progress(progress), m_samples(samples), m_points(points) {}
  // Whether the next series is at listed factors: its progress line names each factor before it is
  // evaluated.
  void SetListed(bool listed) { m_listed = listed; }
  // The short name labels every row of the series and is the key under which its points are kept
  // for the masks.
  void BeginSeries(const stability::TMeasureSettings& settings) override { m_name = settings.shortName; }
  // With listed factors, progress is shown before each tau is evaluated; with the progressions, it
  // is shown after each point in AddPoint. The tau is truncated to whole seconds in the text.
  void Evaluating(double tauS) override {
    if (m_listed)
      m_progress.Show(std::string("computing ") + m_name + " at tau " + std::to_string(long(tauS)) + " s (" +
                      std::to_string(m_samples) + " samples)");
  }
  // With --ci, the point waiting from before is printed first, with whatever interval arrived for
  // it, and then this point waits. Example: AddPoint(10, a), AddInterval(l, h), AddPoint(20, b)
  // prints "10, a, l, h" during the second AddPoint, and the point at 20 stays pending until
  // EndSeries or the next point.
  void AddPoint(double xS, double y) override {
    // PrintMaskVerdicts looks points up under "mtie" and "tdev", so only series with those short
    // names reach the masks.
    if (m_points) (*m_points)[m_name].emplace_back(xS, y);
    if (!m_listed)
      m_progress.Show(std::string("computed ") + m_name + " to tau " + std::to_string(long(xS)) + " s (" +
                      std::to_string(m_samples) + " samples)");
    if (!m_ci) {
      PrintRow(m_name, xS, y);
      return;
    }
    Flush();
    m_pending = {xS, y};
  }
  // This flush has to come before the next BeginSeries: Flush labels the row with m_name, and the
  // next series would replace that name.
  void EndSeries() override { Flush(); }
  bool WantsIntervals() const override { return m_ci; }
  // The interval belongs to the point that is pending now. One that arrives before its point would
  // be dropped by the Flush inside AddPoint.
  void AddInterval(double lo, double hi) override { m_interval = stability::TInterval{lo, hi}; }

 private:
  // Both the pending point and the interval are reset, so an interval never carries over to a
  // later point.
  void Flush() {
    if (m_pending) PrintRow(m_name, m_pending->first, m_pending->second, m_interval);
    m_pending.reset();
    m_interval.reset();
  }
  bool m_ci;
  TProgressLine& m_progress;
  int m_samples;
  Points* m_points;
  bool m_listed = false;
  const char* m_name = "";
  // The tau and value of the point that is waiting for its interval; this is used only with --ci.
  std::optional<std::pair<double, double>> m_pending;
  std::optional<stability::TInterval> m_interval;
};

// Accepts any finite number, including zero and negatives, and each caller checks its own range.
// strtod skips leading blanks, `*end` rejects trailing text such as "10s", errno catches a value
// out of range, and isfinite rejects "inf" and "nan".
bool ParsePositive(const std::string& v, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(v.c_str(), &end);
  return !v.empty() && end && *end == '\0' && errno == 0 && std::isfinite(out);
}

// Filled by ParseStabilityArguments. tau0S is copied into readOptions at the end of parsing and
// into recordOptions in BuildRecord, so those copies are valid only after those points.
struct TStabilityOptions {
  double tau0S = stability::kTau0S, progressAfterS = 1.0;
  std::vector<int> factors, theo1Factors;  // empty: the progressions
  std::vector<std::string> files;
  stability::TSampleReadOptions readOptions;
  bool ci = false, times = false;
  // Kept in command-line order without removing duplicates, so a repeated --mask prints its
  // verdict rows twice.
  std::vector<const stability::TMask*> masks;
  stability::TRecordOptions recordOptions;
  std::string statusLogPath;
};

// The value of option `a`; an exit code when it is bad (with the message printed).
std::optional<int> TakeValue(const std::string& a, const std::string& v, TStabilityOptions& o) {
  if (a == "--mask") {
    const stability::TMask* mask = stability::FindMask(v);
    if (!mask) {
      std::fprintf(stderr, "kavrel-tool stability: unknown mask '%s' (%s)\n", v.c_str(),
                   stability::MaskNames().c_str());
      return 2;
    }
    o.masks.push_back(mask);
    return std::nullopt;
  }
  if (a == "--status-log") {
    o.statusLogPath = v;
    return std::nullopt;
  }
  if (a == "--skip-after-lock") {
    // ParsePositive writes into the option even when it fails, but the run then ends with exit
    // code 2.
    if (!ParsePositive(v, o.recordOptions.skipAfterLockS) || o.recordOptions.skipAfterLockS < 0) {
      std::fprintf(stderr, "kavrel-tool stability: bad value '%s' for %s (seconds >= 0)\n", v.c_str(), a.c_str());
      return 2;
    }
    return std::nullopt;
  }
  bool ok = false;
  const char* what = "";
  if (a == "--tau0") {
    ok = ParsePositive(v, o.tau0S) && o.tau0S > 0;
    what = " (seconds > 0)";
  } else if (a == "--progress-after") {
    // A value of 0 shows progress from the start.
    ok = ParsePositive(v, o.progressAfterS) && o.progressAfterS >= 0;
    what = " (seconds >= 0)";
  } else if (a == "--column") {
    std::vector<int> one;
    // Reuses the factor parser and demands exactly one item: "3" is taken, while "0", "2,3" and
    // "-1" are rejected.
    ok = ParseFactors(v, false, one) && one.size() == 1;
    if (ok) o.readOptions.column = one[0];
    what = " (a column number from 1)";
  } else {
    // Only --m and --theo1-m reach this branch: --theo1-m demands even factors and fills
    // theo1Factors, and --m fills factors.
    ok = ParseFactors(v, a == "--theo1-m", a == "--m" ? o.factors : o.theo1Factors);
    what = a == "--theo1-m" ? " (even factors >= 2)" : " (factors >= 1)";
  }
  if (!ok) {
    std::fprintf(stderr, "kavrel-tool stability: bad value '%s' for %s%s\n", v.c_str(), a.c_str(), what);
    return 2;
  }
  return std::nullopt;
}

// The options and files; an exit code when the run ends here (help, bad arguments).
std::optional<int> ParseStabilityArguments(const std::vector<std::string>& args, TStabilityOptions& o) {
  // Options and files may come in any order. A later value replaces an earlier one, except --mask,
  // which adds up.
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--freq" || a == "--ci" || a == "--times" || a == "--no-cuts") {
      if (a == "--freq") o.readOptions.frequency = true;
      if (a == "--ci") o.ci = true;
      if (a == "--times") o.times = true;
      if (a == "--no-cuts") o.recordOptions.cuts = false;
      continue;
    }
    if (a == "--mask" || a == "--status-log" || a == "--skip-after-lock" || a == "--tau0" || a == "--m" ||
        a == "--theo1-m" || a == "--column" || a == "--progress-after") {
      if (k + 1 >= args.size()) {
        std::fprintf(stderr, "kavrel-tool stability: %s needs a value\n%s", a.c_str(), kUsage);
        return 2;
      }
      // Pre-incrementing k consumes the value, so a value that begins with '-' is still taken as a
      // value.
      if (const auto code = TakeValue(a, args[++k], o)) return code;
      continue;
    }
    // A lone "-" passes this test and is taken as a file name.
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "kavrel-tool stability: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
    o.files.push_back(a);
  }
  if (o.files.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Copied after the whole loop, so --tau0 counts wherever it stands among the arguments.
  o.readOptions.tau0S = o.tau0S;
  for (const auto& path : o.files) {
    // The check is made per file, so one data file among phase files is enough to reject --freq or
    // --column.
    if (IsDataFile(path) && (o.readOptions.frequency || o.readOptions.column != 0)) {
      std::fprintf(stderr,
                   "kavrel-tool stability: --freq and --column apply to phase and frequency files, not to "
                   "the data file '%s'\n",
                   path.c_str());
      return 2;
    }
  }
  return std::nullopt;
}

// The samples of every file, after element 0 of `values` (the placeholder), and the stamps of data
// files; false (the message printed) when a file cannot be read or holds no or too many samples.
bool ReadSamples(const TStabilityOptions& o, TProgressLine& progress, std::vector<double>& values,
                 std::vector<double>& timesS, record::TDataReadCounts& dataCounts) {
  // The record's own vector from the start: element 0 is the placeholder that takes no part. Reserving
  // an upper bound (two bytes a sample) costs address space only; pages never written stay unused.
  values.assign(1, 0.0);
  {
    // Sums the sizes of the regular files only. A failing stat adds nothing here, and the error
    // appears later, when the file is read.
    std::uintmax_t bytes = 0;
    struct stat info {};
    for (const auto& path : o.files)
      if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) bytes += std::uintmax_t(info.st_size);
    try {
      // Half the bytes plus two, capped at 2^31 elements; for example, 1000000 bytes reserve
      // 500002 values. A throwing reserve is ignored.
      values.reserve(std::size_t(std::min<std::uintmax_t>(bytes / 2 + 2, std::uintmax_t(1) << 31)));
    } catch (...) {
      // Grown as read instead.
    }
  }
  // The reader appends into `values`, and ReadDataFile does too, so the samples of all files share
  // one vector in file order.
  stability::TSampleReader reader(o.readOptions, values);
  for (const auto& path : o.files) {
    // The callback is set again for each file, so the progress text names the file being read.
    reader.SetProgress(
        [&](std::int64_t samples) { progress.Show("reading " + path + " (" + std::to_string(samples) + " samples)"); });
    if (IsDataFile(path)) {
      if (!ReadDataFile(path, timesS, values, dataCounts)) {
        progress.Finish();
        std::fprintf(stderr, "kavrel-tool stability: cannot read '%s'\n", path.c_str());
        return false;
      }
      continue;
    }
    std::string error;
    if (!reader.ReadFile(path, error)) {
      progress.Finish();
      std::fprintf(stderr, "kavrel-tool stability: %s\n", error.c_str());
      return false;
    }
  }
  // A size of 1 means that only element 0 is there.
  if (values.size() <= 1) {
    progress.Finish();
    std::fprintf(stderr, "kavrel-tool stability: no samples in the given files\n");
    return false;
  }
  // At most 2^30 samples, which keeps the int conversion of the size in BuildRecord in range.
  if (values.size() - 1 > std::size_t(1) << 30) {
    progress.Finish();
    std::fprintf(stderr, "kavrel-tool stability: too many samples (%zu)\n", values.size() - 1);
    return false;
  }
  return true;
}

// The state marks of the status log beside the first file (or the one named), none when there is no
// log there; false (the message printed) when it cannot be read.
bool ReadStates(const TStabilityOptions& o, TProgressLine& progress, std::vector<stability::TStateMark>& states) {
  // With --no-cuts no log is read, not even one named by --status-log.
  if (!o.recordOptions.cuts) return true;
  const std::string log = o.statusLogPath.empty()
                              ? record::LogFilePath(FolderOf(o.files.front()), record::kStatusLogFileName)
                              : o.statusLogPath;
  struct stat info {};
  // A missing default log means no states and is not an error, but a missing log named by
  // --status-log ends the run.
  if (stat(log.c_str(), &info) == 0) {
    // The first pass with a callback that does nothing only checks that the whole file reads;
    // ReadLogLines then reads it again for the states.
    if (record::ForEachLine(log, [](const std::string&) {}) != record::TReadStatus::Ok) {
      progress.Finish();
      std::fprintf(stderr, "kavrel-tool stability: cannot read the status log '%s'\n", log.c_str());
      return false;
    }
    states = stability::StateMarksFromStatusLog(record::ReadLogLines(log));
    progress.Finish();
    std::fprintf(stderr, "kavrel-tool stability: states from %s (%zu state lines)\n", log.c_str(), states.size());
  } else if (!o.statusLogPath.empty()) {
    progress.Finish();
    std::fprintf(stderr, "kavrel-tool stability: cannot read the status log '%s'\n", log.c_str());
    return false;
  }
  return true;
}

// The record of the samples read: data files alone are placed on the grid by their stamps; mixed with
// phase files, every sample is taken in file order. false (the message printed) when nothing is left.
bool BuildRecord(TStabilityOptions& o, TProgressLine& progress, std::vector<double>& values,
                 std::vector<double>& timesS, const record::TDataReadCounts& dataCounts, stability::PhaseRecord& record,
                 stability::TRecordSummary& summary) {
  // A single phase file means every sample is taken in file order: element 0 stays, M is the
  // sample count (100 samples give a size of 101 and M = 100), and there is one segment. The cuts,
  // the status log and --skip-after-lock play no part then.
  if (!std::all_of(o.files.begin(), o.files.end(), IsDataFile)) {
    record.values = std::move(values);
    record.M = int(record.values.size()) - 1;
    summary.readings = record.M;
    summary.segments = 1;
    return true;
  }
  o.recordOptions.tau0S = o.tau0S;
  std::vector<stability::TStateMark> states;
  if (!ReadStates(o, progress, states)) return false;
  // After the erase, values[i] and timesS[i] belong to the same line.
  values.erase(values.begin());  // the placeholder: the grid makes its own
  std::string error;
  if (!stability::BuildGridRecord(timesS, values, states, o.recordOptions, record, &summary, &error)) {
    progress.Finish();
    std::fprintf(stderr, "kavrel-tool stability: %s\n", error.c_str());
    return false;
  }
  // The swaps with empty vectors release the memory of the input, which clear would keep
  // allocated.
  std::vector<double>().swap(values);
  std::vector<double>().swap(timesS);
  // M stays below 1 when the grid leaves out every reading, for example when the whole record is
  // out of lock.
  if (record.M < 1) {
    progress.Finish();
    std::fprintf(stderr, "kavrel-tool stability: no readings left (%s)\n",
                 DescribeReading(summary, dataCounts).c_str());
    return false;
  }
  return true;
}

// The CSV of every measure, at the listed factors or by the progressions; the points kept for the masks.
void PrintMeasures(const TStabilityOptions& o, const stability::PhaseRecord& record, TProgressLine& progress,
                   TCsvSink::Points& points) {
  // The header has to match the form of the rows that TCsvSink chooses by --ci.
  const std::string_view header = o.ci ? stability::kStabilityCsvHeaderWithLimits : stability::kStabilityCsvHeader;
  std::fwrite(header.data(), 1, header.size(), stdout);
  TCsvSink sink(o.ci, progress, record.M, o.masks.empty() ? nullptr : &points);
  // Reset after each measure, so each printed time covers its own measure only.
  double measureCpu = ProcessorSeconds();
  for (TStabilityMeasure measure : stability::kAllMeasures) {
    // theo1 takes --theo1-m and every other measure takes --m; an empty list means the
    // progressions.
    const auto& listed = measure == TStabilityMeasure::smTheo1 ? o.theo1Factors : o.factors;
    sink.SetListed(!listed.empty());
    stability::AddMeasureSeries(record, measure, sink, o.tau0S, listed);
    if (!o.times) continue;
    const double now = ProcessorSeconds();
    progress.Finish();
    std::fprintf(stderr, "kavrel-tool stability: processor time %s %.3f s\n",
                 stability::MeasureSettings(measure).shortName, now - measureCpu);
    measureCpu = now;
  }
  progress.Finish();
}

// One row per mask and measure (MTIE, TDEV) after the measures.
void PrintMaskVerdicts(const std::vector<const stability::TMask*>& masks, TCsvSink::Points& points) {
  for (const stability::TMask* mask : masks) {
    for (auto [measure, name] :
         {std::pair{stability::TMaskMeasure::Mtie, "mtie"}, {stability::TMaskMeasure::Tdev, "tdev"}}) {
      // operator[] inserts an empty series for a measure that gave no points, so JudgeMask always
      // gets a vector.
      const auto verdict = stability::JudgeMask(*mask, measure, points[name]);
      std::fputs(stability::MaskVerdictRow(*mask, measure, verdict).c_str(), stdout);
    }
  }
  // The note is printed once, after all verdict rows.
  if (!masks.empty())
    std::fprintf(stderr, "kavrel-tool stability: mask verdicts are %s\n", stability::kSelfReferencedNote);
}

// Runs the steps in order: parse the arguments, read the samples, build the record, report on
// stderr, print the measures, then the mask verdicts. The exit code is 2 for bad arguments and
// help errors, and 1 when reading or building fails or stdout cannot be flushed.
int RunStability(const std::vector<std::string>& args) {
  TStabilityOptions o;
  if (const auto code = ParseStabilityArguments(args, o)) return *code;

  const double startCpu = ProcessorSeconds();
  TProgressLine progress(o.progressAfterS);
  std::vector<double> values, timesS;
  record::TDataReadCounts dataCounts;
  if (!ReadSamples(o, progress, values, timesS, dataCounts)) return 1;
  const double readCpu = ProcessorSeconds();
  stability::PhaseRecord record;
  stability::TRecordSummary summary;
  if (!BuildRecord(o, progress, values, timesS, dataCounts, record, summary)) return 1;
  progress.Finish();
  std::fprintf(stderr, "kavrel-tool stability: the figures rest on %s\n", DescribeReading(summary, dataCounts).c_str());
  if (o.times) {
    std::fprintf(stderr, "kavrel-tool stability: processor time reading %zu files %.3f s\n", o.files.size(),
                 readCpu - startCpu);
    std::fprintf(stderr, "kavrel-tool stability: processor time building the record %.3f s\n",
                 ProcessorSeconds() - readCpu);
  }

  TCsvSink::Points points;
  PrintMeasures(o, record, progress, points);
  PrintMaskVerdicts(o.masks, points);
  // A failed flush, for example on a full disk or a closed pipe, turns the exit code into 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The usage here is the short line in the tool's command list; kUsage is the full text.
const TCommandRegistration kRegistration{
    {"stability",
     "stability [--tau0 S] [--m LIST] [--theo1-m LIST] [--freq] [--column N] [--ci] [--mask NAME] [--no-cuts] FILE...",
     "the ten stability measures of PPS TI, phase or frequency files, as CSV", RunStability}};

}  // namespace
}  // namespace kavrel::cli
