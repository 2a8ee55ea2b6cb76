// Cost of the stability measures over long records of 10-s PPS TI samples: ten days (86,400),
// a hundred days (864,000) and a year (3,153,600), each measure over its whole factor progression as
// the window and kavrel-tool compute it. Every record length runs in a child process of its own, so
// that the peak resident memory it prints belongs to that length alone.
//
// Usage: kavrel_bench_stabilitybench [SAMPLES...]   (default 86400 864000 3153600)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "stability/Estimators.h"

namespace {

using namespace kavrel::stability;

// A GPSDO-like PPS TI record: a bounded random walk of nanosecond steps plus white measurement noise,
// on a constant offset (cable delay).
PhaseRecord MakeRecord(int samples) {
  std::mt19937_64 rng(20261216);
  std::normal_distribution<double> step(0.0, 0.3e-9), noise(0.0, 0.5e-9);
  PhaseRecord record;
  record.values.reserve(std::size_t(samples) + 1);
  record.values.push_back(1.0);  // the oldest chart point never takes part
  double walk = 0;
  for (int k = 0; k < samples; ++k) {
    walk = 0.995 * walk + step(rng);
    record.values.push_back(2e-6 + walk + noise(rng));
  }
  record.M = samples;
  return record;
}

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
  return -1;
}

class TCountingSink : public TMeasureSink {
 public:
  void BeginSeries(const TMeasureSettings&) override {}
  void AddPoint(double, double y) override {
    last = y;
    ++points;
  }
  void EndSeries() override {}
  int points = 0;
  double last = 0;
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs in the child: prints one line per measure and the total; returns the total time.
double RunOne(int samples) {
  const PhaseRecord record = MakeRecord(samples);
  const long recordKb = StatusKb("VmRSS:");
  const double cpuBefore = CpuSeconds();
  double total = 0;
  std::printf("%9d samples (record %.1f MB, process %.1f MB after building it)\n", samples, samples * 8.0 / 1048576.0,
              recordKb / 1024.0);
  for (TStabilityMeasure measure : kAllMeasures) {
    TCountingSink sink;
    const auto start = std::chrono::steady_clock::now();
    AddMeasureSeries(record, measure, sink);
    const double s = Seconds(start, std::chrono::steady_clock::now());
    total += s;
    std::printf("  %-7s %3d points %9.3f s\n", MeasureSettings(measure).shortName, sink.points, s);
  }
  std::printf("  all measures    %9.3f s   (processor time %.3f s, all threads)   peak resident %.1f MB\n", total,
              CpuSeconds() - cpuBefore, StatusKb("VmHWM:") / 1024.0);
  std::fflush(stdout);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> lengths;
  for (int k = 1; k < argc; ++k) lengths.push_back(std::atoi(argv[k]));
  if (lengths.empty()) lengths = {86400, 864000, 3153600};
  std::printf("Stability measures, whole factor progressions, %u hardware threads\n",
              std::max(1u, unsigned(sysconf(_SC_NPROCESSORS_ONLN))));
  std::fflush(stdout);
  std::vector<std::pair<int, double>> totals;
  for (int samples : lengths) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      close(pipeFds[0]);
      const double total = RunOne(samples);
      if (write(pipeFds[1], &total, sizeof total) != sizeof total) _exit(1);
      _exit(0);
    }
    close(pipeFds[1]);
    double total = 0;
    const bool got = read(pipeFds[0], &total, sizeof total) == sizeof total;
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      std::printf("  (run of %d samples failed)\n", samples);
    else
      totals.emplace_back(samples, total);
    std::fflush(stdout);
  }
  // Growth: time ratio against sample ratio between consecutive lengths.
  for (std::size_t k = 1; k < totals.size(); ++k)
    std::printf("%d -> %d samples (x %.2f): time x %.2f\n", totals[k - 1].first, totals[k].first,
                double(totals[k].first) / totals[k - 1].first, totals[k].second / totals[k - 1].second);
  return 0;
}
