// A year of 10-s PPS TI readings as a GPS-disciplined unit records them, through `kavrel-tool stability`:
// 3,153,600 readings, -5 ns offset, 2 ns white phase noise and a little random-walk FM (fractional
// frequency steps of 1e-15 a reading), written
//   - as 53 weekly data files (the program's own line format, CRLF), and as one phase file;
//   - and the same year with 1 % single lost readings, a 90-s restart each week (9 empty slots: a hole)
//     and an hour of holdover each month (state lines in the status log: a cut).
// Each is run through the real command (`kavrel-tool stability --times`) in a child process; printed
// are the processor time it took for reading, for building the record and for each measure (its own
// --times lines), the processor time of the whole child, and the series length of each measure.
//
// The comparison with allantools that users make is not run here: it is not packaged for this system
// and cannot be installed on the build machines.
//
// Usage: kavrel_bench_stabilityyearbench [--keep] [--tool PATH] [FOLDER]
//   FOLDER  where the files go (default: a new folder under /tmp, removed afterwards unless --keep;
//           files already there from an earlier --keep run are used as they are)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "record/DataFile.h"
#include "record/StatusLog.h"
#include "stability/Estimators.h"

#ifndef KAVREL_TOOL_PATH
#define KAVREL_TOOL_PATH "kavrel-tool"
#endif

namespace {

namespace fs = std::filesystem;
using namespace kavrel;

constexpr int kReadings = 3153600;  // 365 days of 10-s slots
constexpr double kTau0S = 10.0;
constexpr int kSlotsPerWeek = 7 * 8640;

// Appends lines to the week's data file, one buffered stream per week (the program's writer opens the
// file for every line, which for three million lines costs more than the benchmark itself).
class TDataFiles {
 public:
  explicit TDataFiles(std::string folder) : m_folder(std::move(folder)) {}
  ~TDataFiles() { Close(); }
  void Write(const record::TDataSample& sample) {
    const std::string name = record::DataFileName(sample.SampleTime);
    if (name != m_name) {
      Close();
      m_name = name;
      m_file = std::fopen(record::DataFilePath(m_folder, name).c_str(), "ab");
      if (!m_file) {
        std::perror(name.c_str());
        std::exit(1);
      }
      ++m_files;
    }
    const std::string line = record::FormatDataLine(sample);
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fwrite("\r\n", 1, 2, m_file);
  }
  int Files() const { return m_files; }

 private:
  void Close() {
    if (m_file && std::fclose(m_file) != 0) {
      std::perror(m_name.c_str());
      std::exit(1);
    }
    m_file = nullptr;
  }
  std::string m_folder, m_name;
  std::FILE* m_file = nullptr;
  int m_files = 0;
};

// Writes the three record folders: plain/ (53 data files), phase/ (one phase file), holes/ (53 data
// files and the status log).
void WriteYear(const std::string& root) {
  for (const char* sub : {"plain", "phase", "holes"}) fs::create_directories(fs::path(root) / sub);
  base::TDateTime start = 0;
  base::TryEncodeDate(2025, 1, 6, start);  // a Monday: 52 whole weeks and one day in a 53rd
  TDataFiles plain(root + "/plain"), holes(root + "/holes");
  record::TStatusLog status(root + "/holes");
  std::FILE* phase = std::fopen((root + "/phase/year-phase.txt").c_str(), "w");
  if (!phase) {
    std::perror("year-phase.txt");
    std::exit(1);
  }
  std::mt19937_64 rng(20261217);
  std::normal_distribution<double> unit(0.0, 1.0);
  std::bernoulli_distribution lost(0.01);
  // The weekly restart: 9 slots without readings from Tuesday 03:00; the monthly holdover: an hour
  // from 12:00 on day 15, 45, 75, ...
  constexpr int kRestartAt = 8640 + 1080, kRestartSlots = 9;
  constexpr int kHoldoverEvery = 30 * 8640, kHoldoverAt = 14 * 8640 + 4320, kHoldoverSlots = 360;
  double y = 0, walk = 0;
  for (int s = 0; s < kReadings; ++s) {
    y += 1e-15 * unit(rng);
    walk += kTau0S * y;
    const double value = -5e-9 + walk + 2e-9 * unit(rng);
    record::TDataSample sample;
    sample.SampleTime = start + s * kTau0S / base::kSecondsPerDay;
    sample.PpsTi = value;
    sample.Efc = 0.4821;
    sample.Hup = record::kHupNoPrediction;
    sample.TrackedCount = 9;
    plain.Write(sample);
    std::fprintf(phase, "%+.15E\n", value);
    if (s == 0) status.HandleReceiverState(sample.SampleTime, "LOCK");
    const int inMonth = s % kHoldoverEvery;
    if (inMonth == kHoldoverAt) status.HandleReceiverState(sample.SampleTime, "HOLD");
    if (inMonth == kHoldoverAt + kHoldoverSlots) status.HandleReceiverState(sample.SampleTime, "LOCK");
    // Restart: no readings at all. A lost reading next to it would make the hole long enough to cut.
    const int inWeek = s % kSlotsPerWeek;
    if (inWeek >= kRestartAt && inWeek < kRestartAt + kRestartSlots) continue;
    const bool besideRestart = inWeek >= kRestartAt - 2 && inWeek < kRestartAt + kRestartSlots + 2;
    if (lost(rng) && !besideRestart && s > 0 && s < kReadings - 1) continue;
    holes.Write(sample);
  }
  if (std::fclose(phase) != 0) std::exit(1);
  std::printf("wrote %d readings: %d weekly data files, one phase file; with holes: %d data files and the status log\n",
              kReadings, plain.Files(), holes.Files());
}

std::vector<std::string> DataFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("KavrelData", 0) == 0) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct TToolRun {
  double processorS = 0;  // the whole child, every thread
  long peakKb = 0;
  bool ok = false;
  std::vector<std::string> stderrLines;
  std::map<std::string, int> rows;  // CSV rows per measure
};

TToolRun RunTool(const std::string& tool, const std::vector<std::string>& files, const std::string& scratch) {
  TToolRun run;
  const std::string out = scratch + "/out.csv", err = scratch + "/err.txt";
  std::vector<std::string> args{tool, "stability", "--times", "--progress-after", "1000000"};
  args.insert(args.end(), files.begin(), files.end());
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return run;
  run.processorS = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakKb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream errIn(err);
  for (std::string line; std::getline(errIn, line);) run.stderrLines.push_back(line);
  std::ifstream outIn(out);
  std::string line;
  std::getline(outIn, line);  // header
  while (std::getline(outIn, line)) ++run.rows[line.substr(0, line.find(','))];
  return run;
}

// The time of one --times line ("kavrel-tool stability: processor time NAME 0.123 s"), or -1.
double TimeOf(const TToolRun& run, const std::string& name) {
  const std::string key = "kavrel-tool stability: processor time " + name + " ";
  for (const auto& line : run.stderrLines)
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size());
  return -1;
}

// Prints the run; returns the processor time of the ten measures.
double Report(const char* title, const TToolRun& run, const std::string& readingKey) {
  std::printf("\n%s\n", title);
  for (const auto& line : run.stderrLines)
    if (line.find("processor time") == std::string::npos) std::printf("  %s\n", line.c_str());
  if (!run.ok) {
    std::printf("  (kavrel-tool failed)\n");
    return -1;
  }
  double measures = 0;
  for (stability::TStabilityMeasure measure : stability::kAllMeasures) {
    const char* name = stability::MeasureSettings(measure).shortName;
    const double t = TimeOf(run, name);
    measures += std::max(t, 0.0);
    const auto rows = run.rows.find(name);
    std::printf("  %-7s %3d points  processor %7.3f s\n", name, rows == run.rows.end() ? 0 : rows->second, t);
  }
  const double reading = TimeOf(run, "reading " + readingKey);
  std::printf("  reading the files: processor %.3f s; building the record: processor %.3f s\n", reading,
              TimeOf(run, "building the record"));
  std::printf("  all ten measures: processor %.3f s; the whole command: processor %.3f s, peak resident %.0f MB\n",
              measures, run.processorS, run.peakKb / 1024.0);
  std::fflush(stdout);
  return measures;
}

}  // namespace

int main(int argc, char** argv) {
  bool keep = false;
  std::string tool = KAVREL_TOOL_PATH, root;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--keep")
      keep = true;
    else if (a == "--tool" && k + 1 < argc)
      tool = argv[++k];
    else
      root = a;
  }
  bool made = false;
  if (root.empty()) {
    char pattern[] = "/tmp/kavrel-year-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    root = pattern;
    made = true;
  }
  std::printf("A year of 10-s readings through %s stability, %ld processors\n", tool.c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  if (!fs::exists(root + "/phase/year-phase.txt")) WriteYear(root);
  std::fflush(stdout);

  const auto plainFiles = DataFilesIn(root + "/plain");
  const auto holedFiles = DataFilesIn(root + "/holes");
  const TToolRun plain = RunTool(tool, plainFiles, root);
  const double plainS =
      Report("white PM year, 53 weekly data files", plain, std::to_string(plainFiles.size()) + " files");
  const TToolRun phase = RunTool(tool, {root + "/phase/year-phase.txt"}, root);
  Report("white PM year, one phase file", phase, "1 files");
  const TToolRun holed = RunTool(tool, holedFiles, root);
  const double holedS = Report("the same year with 1 % lost readings, weekly 90-s restarts, monthly hour of holdover",
                               holed, std::to_string(holedFiles.size()) + " files");

  std::printf("\nGoals (processor time of the ten measures):\n");
  std::printf("  white PM year (data files) at most 1.5 s: %.3f s (%s)\n", plainS, plainS <= 1.5 ? "met" : "not met");
  std::printf("  year with holes at most 1.5 x that: %.3f s = %.2f x (%s)\n", holedS, holedS / plainS,
              holedS <= 1.5 * plainS ? "met" : "not met");
  if (made && !keep)
    fs::remove_all(root);
  else
    std::printf("files kept in %s\n", root.c_str());
  return plain.ok && phase.ok && holed.ok ? 0 : 1;
}
