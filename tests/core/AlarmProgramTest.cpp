// The user's alarm program: what it is told, and that nothing it does (hang, fail, be missing) holds
// up the monitor or goes unreported.
#include "core/AlarmProgram.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/Session.h"
#include "core/SessionCycle.h"
#include "core/Settings.h"
#include "core/TempDir.h"
#include "support/SessionProbe.h"

namespace kavrel::core {
namespace {

std::string Script(const test::TTempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.File(name);
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// Polls until the program has ended (or the limit); returns the outcomes after the start.
std::vector<TAlarmProgramOutcome> WaitForEnd(TAlarmProgram& program, double limitSeconds = 10) {
  std::vector<TAlarmProgramOutcome> all;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  do {
    for (auto& o : program.Poll()) all.push_back(o);
    const bool ended = !all.empty() && (all.back().Failed || all.back().Text.find(" done") != std::string::npos);
    if (program.Running() == 0 && ended) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return all;
}

TEST(AlarmProgram, GetsTheAlarmInItsEnvironmentAndNoShellReadsTheReceiversText) {
  test::TTempDir dir;
  const std::string out = dir.File("env.txt");
  TAlarmProgram program;
  program.SetProgram(Script(dir, "record-env", "env > '" + out + "'"));
  // Receiver text with line ends and shell syntax: it must arrive as plain text.
  const std::string marker = dir.File("shell-ran");
  program.Run({TAlarmKind::LeftLock, "Alarm: the reference has left lock", 46008.5 + 30.0 / 86400.0,
               "HEWLETT-PACKARD,Z3801A\r\n$(touch " + marker + ")", dir.Path()});
  const auto outcomes = WaitForEnd(program);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_FALSE(outcomes[0].Failed);
  EXPECT_FALSE(outcomes[1].Failed) << outcomes[1].Text;
  std::ifstream in(out);
  std::string env((std::istreambuf_iterator<char>(in)), {});
  for (const std::string& line :
       {std::string("KAVREL_ALARM_KIND=left-lock\n"),
        std::string("KAVREL_ALARM_TEXT=Alarm: the reference has left lock\n"),
        std::string("KAVREL_ALARM_TIME=2025-12-17T12:00:30Z\n"),
        "KAVREL_UNIT=HEWLETT-PACKARD,Z3801A  $(touch " + marker + ")\n", "KAVREL_DIR=" + dir.Path() + "\n"})
    EXPECT_NE(env.find(line), std::string::npos) << line << env;
  EXPECT_FALSE(std::filesystem::exists(marker));

  // The other kinds' names.
  EXPECT_STREQ(AlarmKindName(TAlarmKind::ReturnedToLock), "back-in-lock");
  EXPECT_STREQ(AlarmKindName(TAlarmKind::NoCompleteSample), "no-complete-sample");
}

TEST(AlarmProgram, FailuresComeBackAsOutcomes) {
  test::TTempDir dir;
  struct TCase {
    const char* what;
    std::string path;
    int limit;
    std::string failure;
  };
  const TCase cases[] = {
      {"missing", dir.File("no-such-program"), 30, "cannot start: No such file or directory"},
      {"exit status", Script(dir, "fails", "exit 3"), 30, "exit status 3"},
      // A script whose own child keeps running: the whole group goes at the limit.
      {"hangs", Script(dir, "hangs", "sleep 60 & sleep 60"), 1, "still running after 1 s, ended"},
  };
  for (const TCase& c : cases) {
    TAlarmProgram program;
    program.SetProgram(c.path, c.limit);
    const auto began = std::chrono::steady_clock::now();
    program.Run({TAlarmKind::NoCompleteSample, "Alarm: no complete sample for 3 cycles", 46000, "", dir.Path()});
    // Starting never waits for the program.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500)) << c.what;
    const auto outcomes = WaitForEnd(program, 10);
    ASSERT_FALSE(outcomes.empty()) << c.what;
    EXPECT_TRUE(outcomes.back().Failed) << c.what;
    EXPECT_NE(outcomes.back().Text.find(c.failure), std::string::npos) << c.what << ": " << outcomes.back().Text;
    EXPECT_EQ(program.Running(), 0u) << c.what;
  }
}

// In the session: an alarm starts the program, a missing one shows on the health indicator and in
// the trace, and samples go on being handled while a program hangs.
TEST(AlarmProgram, TheSessionRunsItAndReportsItsFailure) {
  test::TTempDir dir;
  for (const bool missing : {true, false}) {
    TSessionOptions options;
    options.Folder = dir.Path();
    options.IniPath = dir.File("kavrel.ini");
    options.AlarmProgram = missing ? dir.File("not-there") : Script(dir, "slow", "sleep 30");
    TSession session(options);
    std::string trace;
    test::TraceInto(session, trace);
    link::THandOff& h = core::TSessionProbe::HandOff(session);
    base::TDateTime slot = std::floor(base::UtcNow() * 8640.0) / 8640.0 - 600.0 / 86400.0;
    auto cycle = [&](const char* state) {
      const TTickResult result = test::Cycle(session, slot, state);
      slot += 10.0 / 86400.0;
      return result;
    };
    cycle("LOCK");
    const auto began = std::chrono::steady_clock::now();
    cycle("HOLD");  // the alarm: the reference has left lock
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(cycle("HOLD").Sample.DataLineWritten);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    if (missing) {
      EXPECT_EQ(h.Health.View().text, "Alarm program failed");
      EXPECT_NE(h.Health.View().details.find("cannot start: No such file or directory"), std::string::npos)
          << h.Health.View().details;
      EXPECT_NE(trace.find("Alarm program " + dir.File("not-there") + ": cannot start"), std::string::npos) << trace;
    } else {
      EXPECT_NE(trace.find("started for \"Alarm: the reference has left lock\""), std::string::npos) << trace;
      EXPECT_NE(h.Health.View().text, "Alarm program failed");
    }
  }
}

// Without a program on the command line, the settings file's [Desktop] AlarmProgram runs only when
// that file is this user's alone: in a folder shared with a group, anyone else could otherwise choose
// what the recorder's user runs. A refused entry is told and not written back at the next save (a
// file saved by this user would otherwise vouch for it at the next start).
TEST(AlarmProgram, RunsOnlyFromASettingsFileOfThisUserThatNobodyElseMayWrite) {
  const passwd* nobody = ::getpwnam("nobody");
  struct TCase {
    const char* name;
    mode_t mode;
    bool otherOwner;
    bool linked;
    bool relative;
    std::string told;  // empty: the program runs
  };
  const TCase cases[] = {
      {"good file", 0644, false, false, false, ""},
      {"private file", 0600, false, false, false, ""},
      {"group may write", 0664, false, false, false, "its group may write it (mode 0664)"},
      {"anyone may write", 0646, false, false, false, "every user may write it (mode 0646)"},
      {"another user's", 0644, true, false, false, "not to this user"},
      {"reached through a link", 0644, false, true, false, "it is a symbolic link"},
      {"relative program", 0644, false, false, true, "not an absolute path"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && (::geteuid() != 0 || nobody == nullptr)) {
      std::printf("skipped '%s': only root can give a file to another user here\n", c.name);
      continue;
    }
    test::TTempDir dir;
    const std::string marker = dir.File("ran");
    const std::string program = Script(dir, "page-me", "touch " + marker);
    const std::string ini = dir.File(c.linked ? "real.ini" : "kavrel.ini");
    std::ofstream(ini) << "[Desktop]\r\nAlarmProgram=" << (c.relative ? "page-me" : program) << "\r\n";
    ASSERT_EQ(::chmod(ini.c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(ini.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    if (c.linked) std::filesystem::create_symlink(ini, dir.File("kavrel.ini"));

    TSessionOptions options;
    options.Folder = dir.Path();
    options.IniPath = dir.File("kavrel.ini");
    TSession session(options);
    std::string trace;
    test::TraceInto(session, trace);
    link::THandOff& h = core::TSessionProbe::HandOff(session);
    base::TDateTime slot = std::floor(base::UtcNow() * 8640.0) / 8640.0 - 600.0 / 86400.0;
    test::Cycle(session, slot, "LOCK");
    test::Cycle(session, slot + 10.0 / 86400.0, "HOLD");  // the alarm: the reference has left lock
    if (c.told.empty()) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(std::filesystem::exists(marker)) << trace;
      EXPECT_EQ(trace.find(" not run: "), std::string::npos) << trace;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session.Tick(0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(trace.find("started for"), std::string::npos) << trace;
    const std::string entry = c.relative ? std::string("page-me") : program;
    EXPECT_NE(trace.find("Alarm program " + entry + " not run: "), std::string::npos) << trace;
    EXPECT_NE(trace.find(c.told), std::string::npos) << trace;
    EXPECT_EQ(h.Health.View().text, "Alarm program failed");
    EXPECT_NE(h.Health.View().details.find(c.told), std::string::npos) << h.Health.View().details;
    // Saved by this user, the file must not vouch for the refused entry next time.
    session.Stop();
    TSettingsFile again(options.IniPath);
    EXPECT_EQ(again.LoadSettings().alarmProgram, "");
    if (!c.linked && !c.relative) {
      EXPECT_EQ(again.AlarmProgramRefused(), "");
      EXPECT_EQ(test::ReadFileBytes(options.IniPath).find("page-me"), std::string::npos);
    }
  }
}

// A program named on the command line needs no settings file to vouch for it.
TEST(AlarmProgram, TheCommandLinesProgramRunsWhateverTheSettingsFile) {
  test::TTempDir dir;
  const std::string marker = dir.File("ran");
  const std::string program = Script(dir, "page-me", "touch " + marker);
  std::ofstream(dir.File("kavrel.ini")) << "[Desktop]\r\nAlarmProgram=/bin/false\r\n";
  ::chmod(dir.File("kavrel.ini").c_str(), 0666);
  TSessionOptions options;
  options.Folder = dir.Path();
  options.IniPath = dir.File("kavrel.ini");
  options.AlarmProgram = program;
  TSession session(options);
  base::TDateTime slot = std::floor(base::UtcNow() * 8640.0) / 8640.0 - 600.0 / 86400.0;
  test::Cycle(session, slot, "LOCK");
  test::Cycle(session, slot + 10.0 / 86400.0, "HOLD");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_NE(core::TSessionProbe::HandOff(session).Health.View().text, "Alarm program failed");
}

}  // namespace
}  // namespace kavrel::core
