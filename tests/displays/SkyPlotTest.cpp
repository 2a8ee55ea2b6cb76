/*
 * Checks the sky plot and the level chart. Horizon entry i (azimuth i) is drawn at series position
 * 359 - i with radius 90 - elevation. Learning only ever lowers an entry, so points only move
 * outwards. Satellites are plotted at angle 360 - azimuth. TSkyStep chains learning, the sky plot
 * and the bars in the order a session uses each cycle.
 */
#include "displays/SkyPlot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/SkyRows.h"

namespace kavrel::displays {
namespace {

// Horizon and series live across Run calls, as in a session; sats and bars are rebuilt on each
// call.
struct TSkyStep {
  sky::THorizonLine horizon = sky::DefaultHorizonLine();
  TPolarSeries horizonSeries = BuildHorizonSeries(horizon);
  TPolarSeries sats;
  std::vector<TLevelBar> bars;
  // The session learns from the table, then the sky plot and the level chart draw it.
  void Run(const std::vector<sky::TTrackedSat>& rows) {
    test::Learn(rows, horizon);
    // SatelliteStep is the only call here that gets the series, so it must run after Learn to see
    // the lowered entries.
    SatelliteStep(rows, horizon, horizonSeries, sats);
    bars = LevelBarsOf(rows);
  }
};

TEST(SkyPlot, HorizonSeriesHoldsEntryIAtPosition359MinusI) {
  sky::THorizonLine h = sky::DefaultHorizonLine();
  // i % 91 cycles the elevations through 0..90, covering every radius.
  for (int i = 0; i < 360; ++i) h[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 91);
  const TPolarSeries s = BuildHorizonSeries(h);
  ASSERT_EQ(s.Count(), 360u);
  for (int i = 0; i < 360; ++i) {
    const TPolarPoint& p = s[static_cast<std::size_t>(359 - i)];
    EXPECT_EQ(p.angleDeg, 359 - i);
    // For example, i = 5 with elevation 5 lands at position 354 with radius 85.
    EXPECT_EQ(p.radius, 90 - i % 91) << i;
  }
}

// A fresh line holds 90 everywhere (see the default check below), so every radius is 0.
TEST(SkyPlot, FreshHorizonIsASinglePointInTheCentre) {
  const TPolarSeries s = BuildHorizonSeries(sky::DefaultHorizonLine());
  for (const TPolarPoint& p : s.Points()) EXPECT_EQ(p.radius, 0);
}

TEST(SkyPlot, LearningLowersEntry123AndMovesPoint236Outwards) {
  TSkyStep sky;
  // Row fields are PRN, C/N, azimuth and elevation. Azimuth 123 at elevation 15 sets entry 123 to
  // 15 and point 359 - 123 = 236 to radius 90 - 15 = 75.
  sky.Run({{7, 40, 123, 15}});
  EXPECT_EQ(sky.horizon[123], 15);
  EXPECT_EQ(sky.horizonSeries[236].radius, 75);
  EXPECT_EQ(sky.horizonSeries[236].angleDeg, 236);
  // Equal or higher elevations at the same azimuth change nothing.
  for (int el : {15, 20}) {
    sky.Run({{7, 40, 123, el}});
    EXPECT_EQ(sky.horizon[123], 15);
    EXPECT_EQ(sky.horizonSeries[236].radius, 75);
  }
  // Only that entry moved.
  for (int i = 0; i < 360; ++i) {
    if (i == 123) continue;
    EXPECT_EQ(sky.horizon[static_cast<std::size_t>(i)], 90) << i;
  }
}

TEST(SkyPlot, HorizonOnlyEverMovesOutwards) {
  TSkyStep sky;
  sky.Run({{3, 30, 10, 40}});
  // The lowest elevation seen wins: 5 replaces 40, then 60 changes nothing. Point 359 - 10 = 349
  // gets radius 85.
  sky.Run({{3, 30, 10, 5}});
  sky.Run({{3, 30, 10, 60}});
  EXPECT_EQ(sky.horizon[10], 5);
  EXPECT_EQ(sky.horizonSeries[349].radius, 85);
}

TEST(SkyPlot, UpdateKeepsAPointThatAlreadyShowsALowerElevation) {
  // A series built from an older, lower table must not be pulled back in by a higher entry.
  sky::THorizonLine low = sky::DefaultHorizonLine();
  low[0] = 10;
  TPolarSeries s = BuildHorizonSeries(low);
  // low[0] = 10 puts point 359 at radius 80; the default entry (radius 0) must not pull it back
  // in.
  UpdateHorizonSeries(sky::DefaultHorizonLine(), s);
  EXPECT_EQ(s[359].radius, 80);
}

TEST(SkyPlot, SatellitePositionsAndLabels) {
  TSkyStep sky;
  sky.Run({{1, 41, 0, 90}, {2, 42, 90, 0}, {3, 43, 270, 45}, {4, 44, 180, 30}});
  ASSERT_EQ(sky.sats.Count(), 4u);
  // Sorted by chart angle 360 - azimuth: 90 (az 270), 180 (az 180), 270 (az 90), 360 (az 0).
  struct TExpect {
    double angle, radius;
    const char* label;
    double x, y;
  } expect[] = {{90, 45, "PRN: 3 C/N: 43", -45, 0},
                {180, 60, "PRN: 4 C/N: 44", 0, -60},
                {270, 90, "PRN: 2 C/N: 42", 90, 0},
                {360, 0, "PRN: 1 C/N: 41", 0, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    const TPolarPoint& p = sky.sats[i];
    EXPECT_EQ(p.angleDeg, expect[i].angle);
    EXPECT_EQ(p.radius, expect[i].radius);
    EXPECT_EQ(p.label, expect[i].label);
    // PolarToXY gives x = -r sin(angle) and y = r cos(angle). Angle 90 with radius 45 gives (-45,
    // 0); angle 270 with radius 90 gives (90, 0).
    const TSkyXY xy = PolarToXY(p.angleDeg, p.radius);
    EXPECT_NEAR(xy.x, expect[i].x, 1e-9) << p.label;
    EXPECT_NEAR(xy.y, expect[i].y, 1e-9) << p.label;
  }
  // North up: azimuth 0 at elevation 0 is straight above the centre.
  EXPECT_NEAR(PolarToXY(360, 90).y, 90, 1e-9);
}

// A row without PRN or C/N shows nowhere; a position outside the sky costs only the sky point (and
// the learning), the C/N bar stays.
TEST(SkyPlot, RowsThatAreNotShownAreNotLearnedEither) {
  struct TCase {
    sky::TTrackedSat sat;
    bool bar;
    const char* why;
  } cases[] = {{{0, 40, 100, 10}, false, "PRN 0"},       {{5, 0, 100, 10}, false, "C/N 0"},
               {{5, 40, 360, 10}, true, "azimuth 360"},  {{5, 40, -1, 10}, true, "azimuth -1"},
               {{5, 40, 100, -3}, true, "elevation -3"}, {{5, 40, 100, 91}, true, "elevation 91"},
               {{5, 40, 1000, 10}, true, "azimuth 1000"}};
  // Valid rows have azimuth 0..359 and elevation 0..90. PRN 0 or C/N 0 removes the bar as well.
  for (const TCase& c : cases) {
    TSkyStep sky;
    sky.Run({c.sat});
    EXPECT_TRUE(sky.sats.Empty()) << c.why;
    ASSERT_EQ(sky.bars.size(), c.bar ? 1u : 0u) << c.why;
    if (c.bar) {
      EXPECT_EQ(sky.bars[0].label, "PRN 5") << c.why;
      EXPECT_EQ(sky.bars[0].cn, 40) << c.why;
    }
    // A rejected row leaves every horizon entry at its default.
    EXPECT_EQ(sky.horizon, sky::DefaultHorizonLine()) << c.why;
  }
  // Among drawable rows, in table order.
  TSkyStep mixed;
  // Azimuth 400 keeps PRN 7's bar in its table place but drops its sky point.
  mixed.Run({{3, 41, 10, 20}, {7, 35, 400, 20}, {9, 47, 30, 20}});
  ASSERT_EQ(mixed.bars.size(), 3u);
  EXPECT_EQ(mixed.bars[1].label, "PRN 7");
  EXPECT_EQ(mixed.sats.Count(), 2u);
  // The bounds themselves are valid.
  TSkyStep sky;
  // Azimuth 359 at elevation 0 is learned: entry 359 becomes 0 and point 0 moves to radius 90.
  sky.Run({{5, 40, 359, 0}, {6, 40, 0, 90}});
  EXPECT_EQ(sky.sats.Count(), 2u);
  EXPECT_EQ(sky.horizon[359], 0);
  EXPECT_EQ(sky.horizonSeries[0].radius, 90);
}

TEST(SkyPlot, BarsFollowTableOrderAndEachCycleReplacesEverything) {
  TSkyStep sky;
  // The PRN 0 row is skipped, and the other bars keep table order.
  sky.Run({{5, 44, 10, 50}, {0, 30, 20, 50}, {17, 38, 30, 50}, {2, 51, 40, 50}});
  ASSERT_EQ(sky.bars.size(), 3u);
  EXPECT_EQ(sky.bars[0].label, "PRN 5");
  EXPECT_EQ(sky.bars[1].label, "PRN 17");
  EXPECT_EQ(sky.bars[2].label, "PRN 2");
  EXPECT_EQ(sky.bars[2].cn, 51);

  const sky::THorizonLine learned = sky.horizon;
  // An empty table clears satellites and bars but never unlearns the horizon.
  sky.Run({});
  EXPECT_TRUE(sky.sats.Empty());
  EXPECT_TRUE(sky.bars.empty());
  EXPECT_EQ(sky.horizon, learned);
}

TEST(SkyPlot, ResetCollapsesTheLine) {
  TSkyStep sky;
  sky.Run({{5, 44, 10, 5}, {6, 44, 200, 12}});
  // Filling the entries alone would not move points back, since updates only go outwards;
  // ResetHorizonSeries brings every radius to 0.
  sky.horizon.fill(sky::kHorizonDefault);
  ResetHorizonSeries(sky.horizonSeries);
  EXPECT_EQ(sky.horizon, sky::DefaultHorizonLine());
  for (const TPolarPoint& p : sky.horizonSeries.Points()) EXPECT_EQ(p.radius, 0);
  // Learning starts over.
  sky.Run({{5, 44, 10, 30}});
  // Azimuth 10 at elevation 30 gives point 349 a radius of 60.
  EXPECT_EQ(sky.horizonSeries[349].radius, 60);
}

TEST(SkyPlot, EntriesAboveNinetyAreDrawnAsUnseen) {
  sky::THorizonLine h = sky::DefaultHorizonLine();
  // An entry of 200 is above 90 and draws as radius 0 at point 359 - 45 = 314. Learning 80 is
  // lower, so it is accepted and the radius becomes 10.
  h[45] = 200;  // a settings file value taken modulo 256
  TPolarSeries s = BuildHorizonSeries(h);
  EXPECT_EQ(s[314].radius, 0);
  EXPECT_TRUE(sky::LearnHorizon(h, 45, 80));
  UpdateHorizonSeries(h, s);
  EXPECT_EQ(s[314].radius, 10);
}

TEST(SkyPlot, ReadsOnlyTheValidRowsOfTheTable) {
  sky::TTrackedSatTable table;
  table.TrackedSats[0] = {2, 47, 108, 33};
  table.TrackedSats[1] = {4, 45, 316, 46};
  table.TrackedSats[2] = {9, 38, 30, 12};  // stale row past the count
  table.TrackedSatCount = 2;
  const auto sats = SkySatsOf(table);
  ASSERT_EQ(sats.size(), 2u);
  EXPECT_EQ(sats[1].Prn, 4);
  EXPECT_EQ(sats[1].CarrierToNoise, 45);
  EXPECT_EQ(sats[1].Azimuth, 316);
  EXPECT_EQ(sats[1].Elevation, 46);
  // The count is clamped: 99 reads all 24 rows, and -1 reads none.
  table.TrackedSatCount = 99;
  EXPECT_EQ(SkySatsOf(table).size(), 24u);
  table.TrackedSatCount = -1;
  EXPECT_TRUE(SkySatsOf(table).empty());
}

}  // namespace
}  // namespace kavrel::displays
