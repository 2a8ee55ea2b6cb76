// The ITU-T limits at the edges of their ranges, and the verdicts and rows built on them.
#include "stability/Masks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kavrel::stability {
namespace {

TEST(Masks, LimitsAsPublished) {
  struct TCase {
    const char* mask;
    TMaskMeasure measure;
    double tau;
    double limit;  // seconds; < 0: not defined there
  };
  using enum TMaskMeasure;
  const TCase cases[] = {
      {"prc", Mtie, 0.1, -1},  // the lower end is excluded
      {"prc", Mtie, 1000, 0.3e-6},
      {"prc", Mtie, 2000, 0.31e-6},
      {"prc", Tdev, 100, 3e-9},
      {"prc", Tdev, 500, 15e-9},
      {"prc", Tdev, 10000, 30e-9},
      {"prc", Tdev, 10001, -1},
      {"prtc-a", Mtie, 273, (0.275e-3 * 273 + 0.025) * 1e-6},
      {"prtc-a", Mtie, 1e6, 0.1e-6},
      {"prtc-a", Tdev, 1000, 30e-9},
      {"prtc-b", Mtie, 10, (0.275e-3 * 10 + 0.025) * 1e-6},
      {"prtc-b", Mtie, 54.5, (0.275e-3 * 54.5 + 0.025) * 1e-6},  // 39.9875 ns: the first range holds 54.5
      {"prtc-b", Mtie, 55, 0.04e-6},
      {"prtc-b", Tdev, 100, 1e-9},
      {"prtc-b", Tdev, 300, 3e-9},
      {"prtc-b", Tdev, 100000, 5e-9},
      {"prtc-b", Tdev, 100001, -1},
      {"eec1", Mtie, 1, 40e-9},
      {"eec1", Mtie, 10, 40 * std::pow(10, 0.1) * 1e-9},
      {"eec1", Mtie, 1000, 25.25 * std::pow(1000, 0.2) * 1e-9},
      {"eec1", Mtie, 1001, -1},
      {"eec1", Tdev, 25, 3.2e-9},
      {"eec1", Tdev, 64, 5.12e-9},
      {"eec1", Tdev, 1000, 6.4e-9},
  };
  for (const auto& c : cases) {
    const TMask* mask = FindMask(c.mask);
    ASSERT_NE(mask, nullptr) << c.mask;
    const auto limit = MaskLimit(*mask, c.measure, c.tau);
    if (c.limit < 0) {
      EXPECT_FALSE(limit) << c.mask << " " << c.tau;
    } else {
      ASSERT_TRUE(limit) << c.mask << " " << c.tau;
      EXPECT_NEAR(*limit, c.limit, 1e-12 * c.limit) << c.mask << " " << c.tau;
    }
  }
  EXPECT_EQ(FindMask("prtc"), nullptr);
  EXPECT_EQ(MaskNames(), "prc, prtc-a, prtc-b, eec1");
}

TEST(Masks, VerdictTakesTheSmallestMarginWhereTheMaskIsDefined) {
  const TMask& prtcB = *FindMask("prtc-b");
  // TDEV 0.5 ns at 10 s, 1.2 ns at 20 s (over 1 ns), 2 ns at 400 s (under 4 ns), and a point at
  // 200000 s outside the mask, far over any limit.
  const std::vector<std::pair<double, double>> tdev = {{10, 0.5e-9}, {20, 1.2e-9}, {400, 2e-9}, {200000, 1e-6}};
  const auto verdict = JudgeMask(prtcB, TMaskMeasure::Tdev, tdev);
  ASSERT_TRUE(verdict);
  EXPECT_FALSE(verdict->pass);
  EXPECT_EQ(verdict->tauS, 20);
  EXPECT_NEAR(verdict->marginS, -0.2e-9, 1e-20);
  EXPECT_EQ(verdict->points, 3);
  // The margin to 17 digits: it reads back exactly.
  const std::string row = MaskVerdictRow(prtcB, TMaskMeasure::Tdev, verdict);
  const std::string head = "mask,prtc-b,tdev,fail,20,";
  ASSERT_EQ(row.substr(0, head.size()), head);
  EXPECT_EQ(std::stod(row.substr(head.size())), verdict->marginS);
  EXPECT_EQ(row.back(), '\n');

  const std::vector<std::pair<double, double>> under = {{10, 0.5e-9}, {400, 3.9e-9}};
  const auto pass = JudgeMask(prtcB, TMaskMeasure::Tdev, under);
  ASSERT_TRUE(pass);
  EXPECT_TRUE(pass->pass);
  EXPECT_EQ(pass->tauS, 400);
  EXPECT_EQ(MaskVerdictRow(prtcB, TMaskMeasure::Mtie, JudgeMask(prtcB, TMaskMeasure::Mtie, {})),
            "mask,prtc-b,mtie,none,,\n");
}

}  // namespace
}  // namespace kavrel::stability
