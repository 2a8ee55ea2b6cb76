// Data files: reloading ten days of samples (86,400 lines in two weekly files) into the two series,
// appending one line, reading a year of weekly files (53 files, 3,153,600 lines) as
// `kavrel-tool stability` does, and reading a 500 MB file of old lines and junk. Run with
// --benchmark_filter=Reload500MB to include the big file, --benchmark_filter=Year for the year
// alone (both are written to /tmp first and removed at the end).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "record/DataFile.h"

namespace {

using namespace kavrel;

constexpr double kSecond = 1.0 / 86400.0;
// Thursday 2016-05-12 00:00 UTC: ten days back is Monday 2016-05-02 00:00, so the ten days fill
// the files of 2016CW18 and 2016CW19.
const base::TDateTime kNow = 42502.0;

struct TFixedClock : base::TClock {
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
      const std::string name = record::DataFilePath(dir, record::DataFileName(t));
      std::FILE*& f = files[i < 60480 ? 0 : 1];
      if (!f) f = std::fopen(name.c_str(), "wb");
      const std::string line = record::FormatDataLine({t, 1e-9 * (i % 97), 800000.0 + i, 1e-7, i % 12});
      std::fputs(line.c_str(), f);
      std::fputs("\r\n", f);
    }
    for (auto* f : files) std::fclose(f);
    return dir;
  }();
  return folder;
}

void BM_ReloadTenDays(benchmark::State& state) {
  TFixedClock clock;
  record::TLoadOptions options;
  options.Folder = TenDaysFolder();
  options.SpanMinutes = 10 * 1440;
  options.Clock = &clock;
  int progress = 0;
  options.Progress = [&] { ++progress; };
  record::TLoadStats stats;
  for (auto _ : state) {
    base::TLineSeries ppsTi, efc;
    stats = record::LoadDataFiles(options, ppsTi, efc);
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
    benchmark::DoNotOptimize(record::WriteDataLine(dir, {t, 1.5e-9, 800123.0, 1e-7, 8}));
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
  const std::string path = record::DataFilePath(dir, record::DataFileName(kNow));
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::string chunk;
    long written = 0;
    for (long i = 0; written < 500L * 1000 * 1000; ++i) {
      chunk.clear();
      if (i % 50 == 0) {
        chunk = "\x01\x7f junk 12 NaN Inf -Inf 1.0E999 ,,,:::...\r\n";
      } else {
        chunk = record::FormatDataLine({kNow - 30.0 + i * kSecond, 1e-9, 800000.0, 1e-7, 8}) + "\r\n";
      }
      std::fputs(chunk.c_str(), f);
      written += static_cast<long>(chunk.size());
    }
    std::string huge(1 << 20, '7');
    std::fputs(huge.c_str(), f);
    std::fclose(f);
  }
  TFixedClock clock;
  record::TLoadOptions options;
  options.Folder = dir;
  options.Clock = &clock;
  record::TLoadStats stats;
  for (auto _ : state) {
    base::TLineSeries a, b;
    stats = record::LoadDataFiles(options, a, b);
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

// A year of 10 s readings as a GPSDO records them: PPS TI of white phase noise (2 ns) around a
// -5 ns offset with a little random-walk frequency noise, EFC wandering, HUP and the satellite count,
// written with the program's own writer into 53 weekly files (from Monday 2025-12-29 00:00 UTC).
constexpr long kYearReadings = 365L * 8640;

struct TYearFolder {
  std::string dir;
  std::vector<std::string> files;
  TYearFolder() {
    dir = MakeFolder("year");
    const base::TDateTime start = 46020.0;  // Monday 2025-12-29 00:00 UTC
    std::mt19937_64 rng(2026);
    std::normal_distribution<double> gauss(0.0, 1.0);
    double walk = 0, drift = 0;
    std::FILE* f = nullptr;
    std::string name;
    std::string text;
    for (long i = 0; i < kYearReadings; ++i) {
      const base::TDateTime t = start + double(i) * 10 * kSecond;
      drift += 1e-17 * gauss(rng);
      walk += 10 * drift;
      const record::TDataSample sample{t, -5e-9 + 2e-9 * gauss(rng) + walk, 32768.0 + walk * 1e9 + gauss(rng), 1.25e-6,
                                       6 + int(i / 997 % 7)};
      const std::string file = record::DataFilePath(dir, record::DataFileName(t));
      if (file != name) {
        if (f) std::fclose(f);
        f = std::fopen(file.c_str(), "wb");
        name = file;
        files.push_back(file);
      }
      text = record::FormatDataLine(sample);
      text += "\r\n";
      std::fputs(text.c_str(), f);
    }
    if (f) std::fclose(f);
  }
  ~TYearFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const TYearFolder& Year() {
  static const TYearFolder year;
  return year;
}

double ProcessCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Reading the year as `kavrel-tool stability` does: every line of the 53 files through the data
// reader, the stamps and PPS TI of the lines that hold a sample kept in two vectors. With
// scannerAlone every line goes through the general numeric field scanner instead, as every line
// was read before the data reader took the data files' own layout directly.
void ReadYear(benchmark::State& state, bool scannerAlone) {
  const TYearFolder& year = Year();
  std::vector<double> timesS, values;
  auto keep = [&](const record::TDataLine& data) {
    timesS.push_back(data.Time * 86400.0);
    values.push_back(data[record::TDataColumn::PpsTi]);
  };
  double cpu = 0;
  for (auto _ : state) {
    timesS.clear();
    values.clear();
    const double before = ProcessCpuSeconds();
    for (const std::string& path : year.files) {
      if (scannerAlone) {
        record::TDataLine data;
        record::ForEachLine(path, [&](const std::string& line) {
          if (record::ParseScannedDataLine(line, data)) keep(data);
        });
      } else {
        record::ForEachDataLine(path, [&](std::string_view, const record::TDataLine* data) {
          if (data) keep(*data);
        });
      }
    }
    cpu = ProcessCpuSeconds() - before;
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["files"] = double(year.files.size());
  state.counters["samples"] = double(values.size());
  state.counters["cpu_s"] = cpu;  // processor time of the last reading
  state.SetItemsProcessed(state.iterations() * std::int64_t(values.size()));
}
BENCHMARK_CAPTURE(ReadYear, data_reader, false)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(ReadYear, field_scanner, true)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
