// A folder shared with a group: whoever may create files there plants one of the program's file
// names as a symbolic link to a file of the program's user. Nothing is written through the link,
// the target stays as it was, and the refusal is told (health details, trace).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "base/SafeFile.h"
#include "core/Session.h"
#include "core/SessionCycle.h"
#include "core/Settings.h"
#include "core/TempDir.h"
#include "record/DataFile.h"
#include "record/ErrorLog.h"
#include "record/FolderFollower.h"
#include "record/FolderLock.h"
#include "record/StatusLog.h"
#include "support/SessionProbe.h"
#include "support/VirtualClock.h"

namespace kavrel::core {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefused = "a symbolic link: refused, nothing is written through a link";
constexpr base::TDateTime kSampleTime = 57512.5 + 15018.0;  // a Wednesday (MJD 57512 = 2016-05-04)

// The file a group member would love to have overwritten.
struct TTarget {
  test::TTempDir outside;
  TTarget() { outside.Write("precious", "the service's own file\n"); }
  std::string Path() const { return outside.File("precious"); }
  std::string Bytes() const { return test::ReadFileBytes(Path()); }
};

// Every kind of file the program writes into its folder, each with the name planted as a link.
// The writer's answer: empty when it wrote (past the link), else what it reported.
TEST(PlantedLink, EveryFileOfTheFolderRefusesALinkAndLeavesItsTargetAlone) {
  record::TDataSample sample{kSampleTime, 1.5e-9, -1234, 2.5e-7, 8};
  const struct {
    const char* kind;
    std::string name;
    std::function<std::string(const std::string& folder)> write;
  } cases[] = {
      {"data file", record::DataFileName(kSampleTime),
       [&](const std::string& folder) { return record::WriteDataLine(folder, sample).Message(); }},
      {"status log", record::kStatusLogFileName,
       [](const std::string& folder) {
         return record::TStatusLog(folder).AppendStatusLog(kSampleTime, "x").Message();
       }},
      {"error log", record::kErrorLogFileName,
       [](const std::string& folder) {
         return record::TErrorLog(folder).AppendErrorLog(kSampleTime, "+0,\"x\"").Message();
       }},
      {"settings file", "kavrel.ini",
       [](const std::string& folder) { return TSettingsFile(folder + "/kavrel.ini").SaveSettings({}).Message(); }},
      {"state file", record::kRecorderStateFile,
       [](const std::string& folder) { return record::WriteRecorderState(folder, record::TRecorderState{}); }},
      {"folder lock", record::kFolderLockFile,
       [](const std::string& folder) {
         record::TFolderLock lock;
         return record::TakeFolder(lock, folder, "test").Reason;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TTarget target;
    test::TTempDir dir;
    fs::create_symlink(target.Path(), dir.File(c.name));
    const std::string told = c.write(dir.Path());
    EXPECT_NE(told.find(kRefused), std::string::npos) << told;
    EXPECT_EQ(target.Bytes(), "the service's own file\n");
    EXPECT_TRUE(fs::is_symlink(dir.File(c.name)));
  }
}

// The temporaries of the whole-file writers had fixed names; links planted there are passed by.
TEST(PlantedLink, LinksAtTheTemporariesNamesAreNeverOpened) {
  const struct {
    const char* kind;
    std::string name;
    std::string written;
    std::function<std::string(const std::string& folder)> write;
  } cases[] = {
      {"settings temporary", "kavrel.ini.tmp", "kavrel.ini",
       [](const std::string& folder) { return TSettingsFile(folder + "/kavrel.ini").SaveSettings({}).Message(); }},
      {"state temporary", std::string(record::kRecorderStateFile) + ".tmp", record::kRecorderStateFile,
       [](const std::string& folder) { return record::WriteRecorderState(folder, record::TRecorderState{}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TTarget target;
    test::TTempDir dir;
    fs::create_symlink(target.Path(), dir.File(c.name));
    EXPECT_EQ(c.write(dir.Path()), "");
    EXPECT_EQ(target.Bytes(), "the service's own file\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.File(c.written))));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 2u);  // the file and the planted link: no temporary left
  }
}

// In a running session the refusals reach the health details and the trace, and the recording goes
// on into the files that are not links.
TEST(PlantedLink, ASessionTellsEachRefusedFile) {
  TTarget target;
  test::TTempDir dir;
  base::TDateTime slot = std::floor(base::UtcNow() * 8640.0) / 8640.0 - 600.0 / 86400.0;
  for (const std::string& name : {record::DataFileName(slot), std::string(record::kStatusLogFileName),
                                  std::string(record::kErrorLogFileName), std::string("kavrel.ini")})
    fs::create_symlink(target.Path(), dir.File(name));
  TSessionOptions options;
  options.Folder = dir.Path();
  options.IniPath = dir.File("kavrel.ini");
  TSession session(options);
  std::string trace;
  test::TraceInto(session, trace);
  link::THandOff& h = TSessionProbe::HandOff(session);
  EXPECT_FALSE(test::Cycle(session, slot, "LOCK", "+0,\"No error\"").Sample.DataLineWritten);
  session.Stop();  // saves the settings
  session.Tick(0);
  const std::string details = h.Health.View().details;
  for (const std::string& told : {"Data file not written: " + dir.File(record::DataFileName(slot)),
                                  "Status log not written: " + dir.File(record::kStatusLogFileName),
                                  "Error log not written: " + dir.File(record::kErrorLogFileName),
                                  "Settings not written: " + dir.File("kavrel.ini")}) {
    EXPECT_NE(details.find(told + ": " + kRefused), std::string::npos) << told << "\n" << details;
    EXPECT_NE(trace.find(told.substr(told.find(": ") + 2) + ": " + kRefused), std::string::npos) << told << "\n"
                                                                                                 << trace;
  }
  EXPECT_EQ(h.Health.View().text, "Data file not written");
  EXPECT_EQ(target.Bytes(), "the service's own file\n");
}

// The state file of a writer (only viewers read it): the refusal shows in the details, the lamp is
// the record's own.
TEST(PlantedLink, AWritersStateFileLinkIsToldInTheDetails) {
  TTarget target;
  test::TTempDir dir;
  fs::create_symlink(target.Path(), dir.File(record::kRecorderStateFile));
  test::TVirtualClock clock{46000.5};
  test::TSilentLine line;
  TSession writer(test::SilentWriterIn(dir.Path(), clock, line));
  std::string trace;
  test::TraceInto(writer, trace);
  writer.Start();
  writer.Tick(0);
  writer.Tick(0);
  const std::string told = dir.File(record::kRecorderStateFile) + ": " + kRefused;
  EXPECT_NE(TSessionProbe::HandOff(writer).Health.View().details.find("State file failed: " + told), std::string::npos)
      << TSessionProbe::HandOff(writer).Health.View().details;
  writer.Stop();
  EXPECT_NE(trace.find("State file not written: " + told), std::string::npos) << trace;
  EXPECT_EQ(target.Bytes(), "the service's own file\n");
  EXPECT_TRUE(fs::is_symlink(dir.File(record::kRecorderStateFile)));
}

}  // namespace
}  // namespace kavrel::core
