// Data files: reloading ten days of samples (86,400 lines in two weekly files) into the two series,
// appending one line, and reading a 500 MB file of old lines and junk. Run with
// --benchmark_filter=Reload500MB to include the big file (it is written to /tmp first).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "core/DataFile.h"

namespace {

using namespace kavrel;

constexpr double kSecond = 1.0 / 86400.0;
// Thursday 2016-05-12 00:00 UTC: ten days back is Monday 2016-05-02 00:00, so the ten days fill
// the files of 2016CW18 and 2016CW19.
const base::TDateTime kNow = 42502.0;

struct FixedClock : base::Clock {
  base::TDateTime NowUtc() override { return kNow; }
  void SleepFor(int) override {}
};

std::string MakeFolder(const char* tag) {
  std::string pattern = std::string("/tmp/kavrel-bench-") + tag + "-XXXXXX";
  return ::mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
}

const std::string& TenDaysFolder() {
  static const std::string folder = [] {
    const std::string dir = MakeFolder("tendays");
    std::FILE* files[2] = {nullptr, nullptr};
    for (int i = 0; i < 86400; ++i) {
      const base::TDateTime t = kNow - 10.0 + i * 10 * kSecond;
      const std::string name = core::DataFilePath(dir, core::DataFileName(t));
      std::FILE*& f = files[i < 60480 ? 0 : 1];
      if (!f) f = std::fopen(name.c_str(), "wb");
      const std::string line = core::FormatDataLine({t, 1e-9 * (i % 97), 800000.0 + i, 1e-7, i % 12});
      std::fputs(line.c_str(), f);
      std::fputs("\r\n", f);
    }
    for (auto* f : files) std::fclose(f);
    return dir;
  }();
  return folder;
}

void BM_ReloadTenDays(benchmark::State& state) {
  FixedClock clock;
  core::TLoadOptions options;
  options.Folder = TenDaysFolder();
  options.SpanMinutes = 10 * 1440;
  options.Clock = &clock;
  int progress = 0;
  options.Progress = [&] { ++progress; };
  core::TLoadStats stats;
  for (auto _ : state) {
    base::LineSeries ppsTi, efc;
    stats = core::LoadDataFiles(options, ppsTi, efc);
    benchmark::DoNotOptimize(ppsTi.Count());
  }
  state.counters["lines"] = static_cast<double>(stats.LinesRead);
  state.counters["points"] = static_cast<double>(stats.PointsAdded);
  state.counters["files"] = stats.FilesRead;
  state.SetItemsProcessed(state.iterations() * stats.LinesRead);
}
BENCHMARK(BM_ReloadTenDays)->Unit(benchmark::kMillisecond);

void BM_WriteDataLine(benchmark::State& state) {
  const std::string dir = MakeFolder("write");
  base::TDateTime t = kNow;
  for (auto _ : state) {
    t += 10 * kSecond;
    benchmark::DoNotOptimize(core::WriteDataLine(dir, {t, 1.5e-9, 800123.0, 1e-7, 8}));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteDataLine)->Unit(benchmark::kMicrosecond);

// 500 MB: lines older than the span (scanned, then skipped), every 50th line junk without a TAB,
// and one line of 1 MB without a line end.
void BM_Reload500MB(benchmark::State& state) {
  const std::string dir = MakeFolder("big");
  const std::string path = core::DataFilePath(dir, core::DataFileName(kNow));
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::string chunk;
    long written = 0;
    for (long i = 0; written < 500L * 1000 * 1000; ++i) {
      chunk.clear();
      if (i % 50 == 0) {
        chunk = "\x01\x7f junk 12 NaN Inf -Inf 1.0E999 ,,,:::...\r\n";
      } else {
        chunk = core::FormatDataLine({kNow - 30.0 + i * kSecond, 1e-9, 800000.0, 1e-7, 8}) + "\r\n";
      }
      std::fputs(chunk.c_str(), f);
      written += static_cast<long>(chunk.size());
    }
    std::string huge(1 << 20, '7');
    std::fputs(huge.c_str(), f);
    std::fclose(f);
  }
  FixedClock clock;
  core::TLoadOptions options;
  options.Folder = dir;
  options.Clock = &clock;
  core::TLoadStats stats;
  for (auto _ : state) {
    base::LineSeries a, b;
    stats = core::LoadDataFiles(options, a, b);
    benchmark::DoNotOptimize(a.Count());
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::filesystem::remove_all(dir, ec);
  state.counters["lines"] = static_cast<double>(stats.LinesRead);
  state.counters["points"] = static_cast<double>(stats.PointsAdded);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_Reload500MB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
