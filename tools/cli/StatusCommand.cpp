// kavrel-tool status: what the monitor takes from a saved status screen: the satellite table and,
// for a UCCMP screen, the values its capture hands on.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "core/TrackedSats.h"
#include "link/DeviceFamily.h"
#include "record/DataFile.h"

namespace kavrel::cli {
namespace {

void PrintValue(const char* name, const std::optional<std::string>& value) {
  std::printf("  %-18s %s\n", name, value ? value->c_str() : "(not on the screen)");
}

int RunStatus(const std::vector<std::string>& args) {
  std::optional<int> tracked;
  std::string path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--tracked" && i + 1 < args.size()) {
      char* end = nullptr;
      const long n = std::strtol(args[i + 1].c_str(), &end, 10);
      if (args[i + 1].empty() || *end != '\0' || n < 0 || n > 1000000) {
        std::fprintf(stderr, "kavrel-tool status: --tracked needs a count from 0 to 1000000, not '%s'\n",
                     args[i + 1].c_str());
        return 2;
      }
      tracked = static_cast<int>(n);
      ++i;
    } else if (path.empty() && args[i].rfind("--", 0) != 0) {
      path = args[i];
    } else {
      std::fprintf(stderr, "kavrel-tool status: unexpected argument '%s'\n", args[i].c_str());
      return 2;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: kavrel-tool status [--tracked N] FILE\n");
    return 2;
  }

  // One screen line per file line, as the capture keeps them: without CR LF.
  std::vector<std::string> lines;
  const record::TReadStatus status = record::ForEachLine(path, [&](const std::string& line) {
    lines.push_back(line);
    if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
  });
  if (status != record::TReadStatus::Ok) {
    std::fprintf(stderr, "kavrel-tool status: cannot read '%s'\n", path.c_str());
    return 1;
  }

  const link::TUccmpValues uccmp = link::ExtractUccmpValues(lines);
  // Without --tracked the count comes from the screen's own "Tracking:" line, as the UCCMP capture
  // reads it; a screen without one is read up to 24 rows (the table's size).
  const char* source = "--tracked";
  if (!tracked) {
    if (uccmp.tracked) {
      tracked = std::atoi(uccmp.tracked->c_str());
      source = "the screen's \"Tracking:\" line";
    } else {
      tracked = sky::kMaxTrackedSats;
      source = "no count on the screen: up to the table's size";
    }
  }

  std::vector<std::string> trace;
  sky::TTrackedSatTable table;
  const bool ok =
      core::GetTrackedData(lines, *tracked, table, [&](const std::string& text, bool) { trace.push_back(text); });
  std::printf("lines: %zu\n", lines.size());
  std::printf("tracked count: %d (%s)\n", *tracked, source);
  for (const auto& t : trace) {
    if (!t.empty()) std::printf("trace: %s\n", t.c_str());
  }
  if (trace.empty()) std::printf("no \"PRN\" header after the first line: the table keeps its rows\n");
  std::printf("satellites: %d\n", table.TrackedSatCount);
  if (table.TrackedSatCount > 0) std::printf("  PRN   El   Az  C/N\n");
  for (int i = 0; i < table.TrackedSatCount; ++i) {
    const auto& s = table.TrackedSats[static_cast<std::size_t>(i)];
    std::printf("  %3d  %3d  %3d  %3d\n", s.Prn, s.Elevation, s.Azimuth, s.CarrierToNoise);
  }
  std::printf("UCCMP hand-off:\n");
  PrintValue("TrackedText", uccmp.tracked);
  PrintValue("VisibleText", uccmp.visible);
  PrintValue("PpsTiText", uccmp.ppsTi);
  PrintValue("HupText", uccmp.hup);
  PrintValue("ReceiverStateText", uccmp.receiverState);
  PrintValue("LifeText", std::string("1"));
  return ok ? 0 : 1;
}

const TCommandRegistration kRegistration{
    {"status", "status [--tracked N] FILE",
     "satellite table and UCCMP values that the monitor takes from a saved status screen", RunStatus}};

}  // namespace
}  // namespace kavrel::cli
