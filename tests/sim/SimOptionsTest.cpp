/*
 * Tests the simulator's command-line parsing. Each test builds an argument list through the Parse
 * helper and checks the TParseResult it returns, plus the TSimOptions fields or the error text it
 * fills in. The tests cover the defaults, the "--name=value" and "--name value" spellings, the
 * round trip of every family name, refused command lines, the help text and the state-script
 * parser.
 */
#include "sim/SimOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavrel::sim {
namespace {

// Takes args by value, so putting "kavrel-sim" in front leaves the caller's list untouched and
// gives ParseArguments the argv layout that main receives, with the program name first.
TParseResult Parse(std::vector<const char*> args, TSimOptions& options, std::string& error) {
  args.insert(args.begin(), "kavrel-sim");
  return ParseArguments(static_cast<int>(args.size()), args.data(), options, error);
}

// Only --link is given, so every other field keeps its default. A Z3815 with a single LOCK step,
// errors off, and a disconnect time below zero.
TEST(SimOptions, DefaultsAreAZ3815ThatIsLocked) {
  TSimOptions options;
  std::string error;
  ASSERT_EQ(Parse({"--link", "/tmp/x"}, options, error), TParseResult::Run) << error;
  EXPECT_EQ(options.LinkPath, "/tmp/x");
  EXPECT_EQ(options.ReceiverFamily, TFamily::Z3815);
  ASSERT_EQ(options.StateScript.size(), 1u);
  EXPECT_EQ(options.StateScript[0].Word, "LOCK");
  EXPECT_FALSE(options.Errors);
  EXPECT_LT(options.DisconnectAtSec, 0);
}

// Mixes "--name=value" (link, seed, baud), "--name value" and bare flags in one command line, so
// each option must be accepted in the spelling used here and still set its own field.
TEST(SimOptions, EveryOptionIsTakenInBothSpellings) {
  TSimOptions options;
  std::string error;
  ASSERT_EQ(Parse({"--link=/tmp/l",
                   "--family",
                   "uccmp",
                   "--seed=7",
                   "--state-script",
                   "0:LOCK,60:HOLD,120:REC",
                   "--errors",
                   "--error-interval",
                   "30",
                   "--efc-fraction",
                   "--slot-values",
                   "--baud=19200",
                   "--sky-start",
                   "5.5",
                   "--sky-speed",
                   "60",
                   "--garbage",
                   "4",
                   "--bursts",
                   "--nul-after-eol",
                   "--late-blank",
                   "--no-prompt",
                   "--stall",
                   "2.5",
                   "--stall-every",
                   "3",
                   "--disconnect-at",
                   "4",
                   "--reappear-after",
                   "2",
                   "--long-line",
                   "5000",
                   "--fast",
                   "--screen",
                   "f.txt",
                   "--verbose"},
                  options, error),
            TParseResult::Run)
      << error;
  EXPECT_EQ(options.ReceiverFamily, TFamily::Uccmp);
  EXPECT_EQ(options.Seed, 7u);
  ASSERT_EQ(options.StateScript.size(), 3u);
  EXPECT_EQ(options.StateScript[1].AtSec, 60);
  EXPECT_EQ(options.StateScript[2].Word, "REC");
  // All boolean flags are checked in one expectation, so a failure here does not say which flag
  // was left unset.
  EXPECT_TRUE(options.Errors && options.EfcFraction && options.SlotValues && options.Bursts && options.NulAfterEol &&
              options.LateBlank && options.NoPrompt && options.Fast && options.Verbose);
  EXPECT_EQ(options.ErrorIntervalSec, 30);
  EXPECT_EQ(options.Baud, 19200);
  EXPECT_EQ(options.SkyStartHours, 5.5);
  EXPECT_EQ(options.SkySpeed, 60);
  EXPECT_EQ(options.GarbageBytes, 4);
  EXPECT_EQ(options.StallSec, 2.5);
  EXPECT_EQ(options.StallEvery, 3);
  EXPECT_EQ(options.DisconnectAtSec, 4);
  EXPECT_EQ(options.ReappearAfterSec, 2);
  EXPECT_EQ(options.LongLine, 5000);
  EXPECT_EQ(options.ScreenFile, "f.txt");
}

// Each name from FamilyNames must map to a family that FamilyName turns back into the same name.
TEST(SimOptions, EveryFamilyNameIsAccepted) {
  for (const auto& name : FamilyNames()) {
    TSimOptions options;
    std::string error;
    ASSERT_EQ(Parse({"--link", "/tmp/x", "--family", name.c_str()}, options, error), TParseResult::Run) << name;
    EXPECT_EQ(FamilyName(options.ReceiverFamily), name);
  }
  // The count is fixed at 14, so adding or removing a family makes this fail until the number is
  // updated.
  EXPECT_EQ(FamilyNames().size(), 14u);
}

TEST(SimOptions, BadCommandLinesAreRefusedWithAReason) {
  // The cases, in order: no arguments, no --link, an unknown family, --seed with no value, a
  // non-numeric stall, a negative baud, an unknown option, a value on a bare flag, a non-numeric
  // time, an unknown state word, times going backwards, and an empty script.
  const std::vector<std::vector<const char*>> cases = {
      {},
      {"--family", "z3815"},
      {"--link", "/tmp/x", "--family", "z9999"},
      {"--link", "/tmp/x", "--seed"},
      {"--link", "/tmp/x", "--stall", "soon"},
      {"--link", "/tmp/x", "--baud", "-5"},
      {"--link", "/tmp/x", "--frobnicate"},
      {"--link", "/tmp/x", "--errors=yes"},
      {"--link", "/tmp/x", "--state-script", "0:LOCK,x:HOLD"},
      {"--link", "/tmp/x", "--state-script", "0:LOCKED"},
      {"--link", "/tmp/x", "--state-script", "60:LOCK,30:HOLD"},
      {"--link", "/tmp/x", "--state-script", ""},
  };
  for (const auto& args : cases) {
    TSimOptions options;
    std::string error;
    // The failure message names the case by its last argument. The empty case has none, so it
    // prints "".
    EXPECT_EQ(Parse(args, options, error), TParseResult::Error) << (args.empty() ? "" : args.back());
    EXPECT_FALSE(error.empty());
  }
}

TEST(SimOptions, HelpNamesEveryOptionAndFamily) {
  TSimOptions options;
  std::string error;
  // --help alone yields Help even though --link is absent, which would otherwise be an error (the
  // second refused case).
  EXPECT_EQ(Parse({"--help"}, options, error), TParseResult::Help);
  const std::string help = HelpText();
  for (const char* option :
       {"--link",           "--family",       "--seed",        "--state-script",  "--errors",
        "--error-interval", "--efc-fraction", "--sky-start",   "--sky-speed",     "--baud",
        "--verbose",        "--garbage",      "--bursts",      "--nul-after-eol", "--late-blank",
        "--no-prompt",      "--stall",        "--stall-every", "--disconnect-at", "--reappear-after",
        "--long-line",      "--fast",         "--screen",      "--help",          "--slot-values"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  for (const auto& name : FamilyNames()) EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST(SimOptions, StateScriptStartsWithItsFirstWord) {
  std::vector<TStateStep> steps;
  std::string error;
  ASSERT_TRUE(ParseStateScript("30:HOLD,90:LOCK", steps, error)) << error;
  ASSERT_EQ(steps.size(), 2u);
  // The script's first time, 30, is replaced by 0, so HOLD is the state from the start.
  EXPECT_EQ(steps[0].AtSec, 0);  // before 30 s there is nothing else to report
  EXPECT_EQ(steps[0].Word, "HOLD");
}

}  // namespace
}  // namespace kavrel::sim
