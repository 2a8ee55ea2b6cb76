// kavrel-tool stability: the nine stability measures of the monitor's stability window, from data
// files (PPS TI in field 2) or one-column phase files, as CSV.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Commands.h"
#include "scan/Scanner.h"
#include "stability/Estimators.h"
#include "stability/StabilityCsv.h"

namespace kavrel::cli {
namespace {

using stability::TStabilityMeasure;

constexpr const char* kUsage =
    "Usage: kavrel-tool stability [--tau0 S] [--m LIST] [--theo1-m LIST] FILE...\n"
    "Reads Kavrel data files (PPS TI, field 2) or one-column phase files (seconds), takes every sample\n"
    "read, in file order, as x_1 ... x_M and prints CSV: measure,tau,value (tau in seconds as plotted,\n"
    "theo1 at 0.75 tau).\n"
    "  --tau0 S         sample spacing in seconds (default 10)\n"
    "  --m LIST         comma-separated averaging factors for every measure but theo1\n"
    "                   (default 1, 2, 4, ... while the measure has a value)\n"
    "  --theo1-m LIST   comma-separated even factors for theo1 (default 10, 20, 40, ...)\n";

bool ParseFactors(const std::string& text, bool even, std::vector<int>& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    const std::string item = text.substr(pos, comma - pos);
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const long v = std::strtol(item.c_str(), nullptr, 10);
    if (errno != 0 || v < 1 || v > 1000000000L || (even && v % 2 != 0)) return false;
    out.push_back(int(v));
    pos = comma + 1;
  }
  return !out.empty();
}

// Data files have five numbers a line and PPS TI in the second; a file whose first numeric line has a
// single number is a phase file. Lines without the field wanted are skipped.
bool ReadSamples(const std::string& path, std::vector<double>& samples) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  int field = 0;  // 0 until the first numeric line tells the kind of file
  std::string line;
  scan::TNumericFields fields;
  while (std::getline(in, line)) {
    if (!scan::ScanNumericFields(line, fields)) continue;
    if (field == 0) field = fields.Count >= 2 ? 2 : 1;
    if (fields.Count < field) continue;
    samples.push_back(fields[field]);
  }
  return !in.bad();
}

void PrintRow(const char* name, double tauS, double value) {
  std::fputs(stability::StabilityCsvRow(name, tauS, value).c_str(), stdout);
}

class CsvSink : public stability::TMeasureSink {
 public:
  void BeginSeries(const stability::TMeasureSettings& settings) override { m_name = settings.shortName; }
  void AddPoint(double xS, double y) override { PrintRow(m_name, xS, y); }
  void EndSeries() override {}

 private:
  const char* m_name = "";
};

int RunStability(const std::vector<std::string>& args) {
  double tau0S = stability::kTau0S;
  std::vector<int> factors, theo1Factors;
  std::vector<std::string> files;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--tau0" || a == "--m" || a == "--theo1-m") {
      if (k + 1 >= args.size()) {
        std::fprintf(stderr, "kavrel-tool stability: %s needs a value\n%s", a.c_str(), kUsage);
        return 2;
      }
      const std::string& v = args[++k];
      bool ok = false;
      if (a == "--tau0") {
        char* end = nullptr;
        errno = 0;
        tau0S = std::strtod(v.c_str(), &end);
        ok = !v.empty() && end && *end == '\0' && errno == 0 && std::isfinite(tau0S) && tau0S > 0;
      } else {
        ok = ParseFactors(v, a == "--theo1-m", a == "--m" ? factors : theo1Factors);
      }
      if (!ok) {
        std::fprintf(stderr, "kavrel-tool stability: bad value '%s' for %s%s\n", v.c_str(), a.c_str(),
                     a == "--theo1-m" ? " (even factors >= 2)"
                     : a == "--m"     ? " (factors >= 1)"
                                      : " (seconds > 0)");
        return 2;
      }
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "kavrel-tool stability: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
    files.push_back(a);
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::vector<double> samples;
  for (const auto& path : files) {
    if (!ReadSamples(path, samples)) {
      std::fprintf(stderr, "kavrel-tool stability: cannot read '%s'\n", path.c_str());
      return 1;
    }
  }
  if (samples.empty()) {
    std::fprintf(stderr, "kavrel-tool stability: no samples in the given files\n");
    return 1;
  }
  const stability::PhaseRecord record = stability::PhaseRecordFromSamples(samples);

  std::fwrite(stability::kStabilityCsvHeader.data(), 1, stability::kStabilityCsvHeader.size(), stdout);
  CsvSink progression;
  for (TStabilityMeasure measure : stability::kAllMeasures) {
    const auto& settings = stability::MeasureSettings(measure);
    const bool theo1 = measure == TStabilityMeasure::smTheo1;
    const auto& listed = theo1 ? theo1Factors : factors;
    if (listed.empty()) {
      stability::AddMeasureSeries(record, measure, progression, tau0S);
      continue;
    }
    for (int m : listed) {
      const double tauS = double(m) * tau0S;
      const double v = stability::EvaluateMeasure(record, measure, m, tauS);
      // 0 means "no value at this factor"; for MTIE it is a value wherever its windows exist.
      const bool has = measure == TStabilityMeasure::smMtie ? m <= record.M - 1 : v != 0;
      if (has) PrintRow(settings.shortName, theo1 ? 0.75 * tauS : tauS, v);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

const CommandRegistration kRegistration{{"stability", "stability [--tau0 S] [--m LIST] [--theo1-m LIST] FILE...",
                                         "the nine stability measures of PPS TI or phase files, as CSV", RunStability}};

}  // namespace
}  // namespace kavrel::cli
