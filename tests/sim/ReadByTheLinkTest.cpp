// The simulator's texts as the monitor's own rules read them: identification, answer clean-up
// and the UCCMP screen extraction, without a line in between.

#include <gtest/gtest.h>

#include <cmath>

#include "link/DeviceFamily.h"
#include "sim/Formats.h"
#include "sim/Receiver.h"

namespace kavrel::sim {
namespace {

// The UTC part adds the offset in seconds to a fixed day, converted to days by dividing by
// kSecondsPerDay.
TSimTime At(double sec) {
  return {sec, 46000.25 + sec / base::kSecondsPerDay};  // 2025-12-09 06:00:00, a slot boundary
}

// Appends CR to end the command, then joins the bytes of all chunks, ignoring any delays between
// them.
std::string Ask(TReceiver& r, const std::string& command, double sec = 0) {
  std::string all;
  for (const auto& chunk : r.Feed(command + "\r", At(sec))) all += chunk.Bytes;
  return all;
}

TEST(SimReadByTheLink, EveryFamilyIsIdentifiedAsItself) {
  using link::TDeviceFamily;
  // Several Jackson-dialect families are all expected to be recognised as dfJacksonLabs, and
  // Unknown as dfUndefined.
  const std::pair<TFamily, TDeviceFamily> cases[] = {
      {TFamily::Z3811, TDeviceFamily::dfZ3811},         {TFamily::Z3812, TDeviceFamily::dfZ3812},
      {TFamily::Z3815, TDeviceFamily::dfZ3815},         {TFamily::Z3816, TDeviceFamily::dfZ3816},
      {TFamily::Z3817, TDeviceFamily::dfZ3817},         {TFamily::HP58503, TDeviceFamily::dfHP58503},
      {TFamily::Uccmp, TDeviceFamily::dfUCCMP},         {TFamily::Jackson, TDeviceFamily::dfJacksonLabs},
      {TFamily::Csac, TDeviceFamily::dfJacksonLabs},    {TFamily::GpsTcxo, TDeviceFamily::dfJacksonLabs},
      {TFamily::GpsOcxo, TDeviceFamily::dfJacksonLabs}, {TFamily::Mtron, TDeviceFamily::dfMtron},
      {TFamily::Unknown, TDeviceFamily::dfUndefined},
  };
  for (const auto& [family, expected] : cases) {
    TSimOptions options;
    options.ReceiverFamily = family;
    TReceiver r(options);
    std::string answer = Ask(r, "*IDN?");
    // StripResponse reduces the raw reply in place, given the command sent; the next test checks
    // that only the bare value remains.
    link::StripResponse(answer, "*IDN?");
    EXPECT_EQ(link::ClassifyIdentity(answer), expected) << FamilyName(family) << ": " << answer;
  }
}

TEST(SimReadByTheLink, StandardAnswersCleanToTheBareValue) {
  TSimOptions options;
  // LateBlank and GarbageBytes add disturbances to the reply that the clean-up must get past.
  options.LateBlank = true;
  options.GarbageBytes = 8;
  TReceiver r(options);
  // The model is advanced to the second of the query, so the PpsTiSec read below matches the value
  // the answer was formatted from.
  r.Model().AdvanceTo(42);
  std::string answer = Ask(r, ":PTIM:TINT?", 42);
  link::StripResponse(answer, ":PTIM:TINT?");
  EXPECT_EQ(answer, FormatExponent(r.Model().PpsTiSec(), 3, 3, true));
  // The late blank of that prompt opens the next answer and survives the clean-up.
  answer = Ask(r, ":SYNC:HOLD:TUNC:PRED?", 43);
  link::StripResponse(answer, ":SYNC:HOLD:TUNC:PRED?");
  // The blank left over from the previous prompt stays in front, and ",0" is the flag that follows
  // the predicted value.
  EXPECT_EQ(answer, " " + FormatExponent(r.Model().HupSec(), 1, 3, true) + ",0");
}

TEST(SimReadByTheLink, UccmpScreenGivesTheValuesOfTheModel) {
  struct TCase {
    const char* script;
    double sec;
    const char* state;
    bool ppsShown;
  };
  const TCase cases[] = {{"0:LOCK", 100, "LOCK", true},
                         {"0:REC", 100, "REC", true},
                         {"0:HOLD", 100, "HOLD", false},
                         {"0:POW", 100, "POW", false}};
  for (const auto& c : cases) {
    TSimOptions options;
    options.ReceiverFamily = TFamily::Uccmp;
    std::string error;
    // "0:LOCK" puts the receiver in that state from second 0 onward.
    ASSERT_TRUE(ParseStateScript(c.script, options.StateScript, error));
    TReceiver r(options);
    r.Model().AdvanceTo(c.sec);
    const auto values = link::ExtractUccmpValues(r.ScreenLines(At(c.sec)));
    const auto sky = r.Model().SkyAt(c.sec);
    // The extracted fields are optional; each must be present before it is dereferenced.
    ASSERT_TRUE(values.tracked && values.visible && values.receiverState) << c.state;
    EXPECT_EQ(*values.tracked, std::to_string(sky.Tracked.size()));
    EXPECT_EQ(*values.visible, std::to_string(sky.Tracked.size() + sky.NotTracked.size()));
    EXPECT_EQ(*values.receiverState, c.state);
    // Only LOCK and REC are expected to show the PPS time interval on the screen.
    if (c.ppsShown) {
      ASSERT_TRUE(values.ppsTi) << c.state;
      // The screen shows 0.1 ns steps.
      EXPECT_NEAR(std::stod(*values.ppsTi), r.Model().PpsTiSec(), 0.051e-9);
    }
    // POW is the one state here without a hup value on the screen.
    if (std::string(c.state) != "POW") {
      ASSERT_TRUE(values.hup) << c.state;
      // The tolerance is just over half of 0.1 us, matching the rounding of the Predict line.
      EXPECT_NEAR(std::stod(*values.hup), r.Model().HupSec(), 0.051e-6);
    }
  }
}

}  // namespace
}  // namespace kavrel::sim
