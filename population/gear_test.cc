// Tests of gears: fishing mortality, the time frame, effort series from the controls and the
// regime switches.
#include "population/gear.h"

#include <gtest/gtest.h>

#include <sstream>

#include "population/population_errors.h"

namespace qf {
namespace {

constexpr double kTight = 1e-12;

// Current and in-force controls of one gear, without a closed season unless asked for.
TControlTable GearControls(double currentEffort, double effortInForce) {
  // Only effort and refuge are set, so BuildEffortSeries takes the path without a closed season;
  // the refuge is set and then disabled.
  TControlTable s;
  s.Set(ctEffort, {currentEffort});
  s.SetTarget(ctEffort, {effortInForce});
  s.Set(ctRefuge, {0.0});
  s.SetEnabled(ctRefuge, false);
  return s;
}

void AddClosedSeason(TControlTable& s, double start, double length, double newStart, double newLength) {
  // The targets act as the values in force for the later years, as the expectations below rely on.
  s.Set(ctSeasonStart, {start});
  s.SetTarget(ctSeasonStart, {newStart});
  s.Set(ctSeasonLength, {length});
  s.SetTarget(ctSeasonLength, {newLength});
}

TEST(Gear, NewGearHasOneEffortStepAndPrefixedDescriptions) {
  TGear g;
  EXPECT_EQ(g.Effort().GetLength(), 1);
  EXPECT_EQ(g.GetStartStep(), 0);
  EXPECT_EQ(g.GetEndStep(), 0);
  EXPECT_TRUE(g.GetDescriptionsPrefixed());
}

TEST(Gear, ProjectionLengthFromStartStepThree) {
  TGear g;
  g.SetStartStep(3);
  g.SetProjectionLength(10);
  // end = start + n + 1 = 3 + 10 + 1 = 14, so the effort series has 15 steps.
  EXPECT_EQ(g.GetEndStep(), 14);
  EXPECT_EQ(g.Effort().GetLength(), 15);
}

TEST(Gear, FrameBeyondTheLastStepIsRefusedAndChangesNothing) {
  TGear g;
  g.SetProjectionLength(10);
  // Moving the 12-step frame 0..11 to start at 22495 would end it at 22506, past the last step
  // 22500.
  EXPECT_THROW(g.SetStartStep(22495), EVector);
  EXPECT_EQ(g.GetStartStep(), 0);
  EXPECT_EQ(g.GetEndStep(), 11);
  EXPECT_EQ(g.Effort().GetLength(), 12);
}

TEST(Gear, FishingMortalityIsCatchabilityTimesEffort) {
  TGear g;
  g.SetOgiveType(otLogistic);
  g.SetLc(20.0);
  g.SetSteepness(-1.0);
  g.SetCatchability(0.3);
  g.SetProjectionLength(2);
  g.SetEffortAt(1, 4.0);
  EXPECT_NEAR(g.GearFishingMortality(1), 1.2, kTight);
  EXPECT_NEAR(g.SpeciesFishingMortality(1, 0), 1.2, kTight);
  // Selectivity gives 0.15 at Lc, which is half of q 0.3, and 0.15 times effort 4 gives 0.6.
  EXPECT_NEAR(g.LengthFishingMortality(1, 20.0), 0.6, kTight);  // half selected at Lc
  // Projection length 2 makes the series 0..3, so step 4 lies outside it.
  EXPECT_THROW(g.LengthFishingMortality(4, 20.0), EVector);
}

TEST(Gear, ScaleFirstEffortIsRestored) {
  TGear g;
  g.SetEffortAt(0, 3.0);
  g.ScaleFirstEffort(2.5);
  // 3 x 2.5 = 7.5 is exact in binary, so an exact comparison holds.
  EXPECT_EQ(g.EffortAt(0), 7.5);
  g.RestoreFirstEffort();
  EXPECT_EQ(g.EffortAt(0), 3.0);
}

TEST(Gear, WithoutClosedSeasonStartStepTakesCurrentAndLaterStepsTheEffortInForce) {
  TGear g;
  g.SetStartStep(2);
  g.SetProjectionLength(4);
  g.BuildEffortSeries(GearControls(5.0, 8.0));
  EXPECT_EQ(g.EffortAt(0), 0.0);  // history untouched
  EXPECT_EQ(g.EffortAt(2), 5.0);
  for (int t = 3; t <= g.GetEndStep(); ++t) EXPECT_EQ(g.EffortAt(t), 8.0) << t;
}

// Season from step 2 for 3 steps: steps 2-4, 14-16 and 26-28 are closed.
TEST(Gear, ClosedSeasonClosesTheSameMonthsEveryYear) {
  TGear g;
  g.SetProjectionLength(34);  // steps 0..35
  TControlTable s = GearControls(6.0, 6.0);
  AddClosedSeason(s, 2.0, 3.0, 2.0, 3.0);
  g.BuildEffortSeries(s);
  for (int t = 0; t <= 35; ++t) {
    // The first year closes 2-4; from step 12 the season in force opens 2 steps and then
    // alternates 3 closed with 9 open, so the closures repeat every 12 steps.
    const bool closed = (t % 12) >= 2 && (t % 12) <= 4;
    EXPECT_EQ(g.EffortAt(t), closed ? 0.0 : 6.0) << t;
  }
}

// The first year follows the current season (start 0, length 3), later years the season in
// force (start 5, length 2) with its effort.
TEST(Gear, FirstYearFollowsCurrentSeasonAndLaterYearsTheSeasonInForce) {
  TGear g;
  g.SetProjectionLength(22);  // steps 0..23
  TControlTable s = GearControls(4.0, 9.0);
  AddClosedSeason(s, 0.0, 3.0, 5.0, 2.0);
  g.BuildEffortSeries(s);
  // Year 1 is closed at 0-2 under the current season; year 2 is open for the 5 steps before its
  // new season start at 17, then closed for 2.
  const double expected[24] = {0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4,   // year 1
                               9, 9, 9, 9, 9, 0, 0, 9, 9, 9, 9, 9};  // year 2: 5 open, 2 closed
  for (int t = 0; t < 24; ++t) EXPECT_EQ(g.EffortAt(t), expected[t]) << t;
}

TEST(Gear, ClosedSeasonValuesRoundHalvesToEven) {
  TGear g;
  g.SetProjectionLength(10);  // steps 0..11
  TControlTable s = GearControls(1.0, 1.0);
  AddClosedSeason(s, 2.5, 1.5, 2.5, 1.5);  // start 2, length 2
  g.BuildEffortSeries(s);
  // The frame ends at step 11, inside the first year, so only the first-year closure at steps 2-3
  // appears.
  for (int t = 0; t <= 11; ++t) EXPECT_EQ(g.EffortAt(t), (t == 2 || t == 3) ? 0.0 : 1.0) << t;
}

TEST(Gear, UndefinedClosedSeasonIsRefused) {
  TGear g;
  g.SetProjectionLength(3);
  TControlTable s = GearControls(1.0, 1.0);
  AddClosedSeason(s, MissingValue, 1.0, 1.0, 1.0);
  // The throw comes from SeasonSteps, which refuses only NaN, so MissingValue must reach it as
  // NaN.
  EXPECT_THROW(g.BuildEffortSeries(s), EPopulation);
}

TEST(Gear, CurrentControlsSetBothLcAndScenarioControlsOnlyTheVariedOne) {
  TGear g;
  g.SetOgiveType(otLogistic);
  g.SetProjectionLength(3);
  TControlTable s = GearControls(2.0, 2.0);
  s.Set(ctLength50, {12.0});
  s.SetTarget(ctLength50, {15.0});
  g.ApplyCurrentControls(s);
  EXPECT_EQ(g.GetCurrentLc(), 12.0);
  // Length 50% is not varied yet, so the new Lc is the target 15.
  EXPECT_EQ(g.GetNewLc(), 15.0);
  s.SetVaried(ctLength50, true);
  s.SetInForce(ctLength50, {18.0});
  // Once Length 50% is varied, the value in force replaces the new Lc and the current Lc 12 stays.
  g.ApplyScenarioControls(s);
  EXPECT_EQ(g.GetNewLc(), 18.0);
  g.UseNewLc();
  EXPECT_EQ(g.GetLc(), 18.0);
  g.UseCurrentLc();
  EXPECT_EQ(g.GetLc(), 12.0);
}

TEST(Gear, WithoutTheLengthControlBothLcAreTheOgives) {
  TGear g;
  g.SetOgiveType(otLogistic);
  g.SetLc(7.0);
  TControlTable s = GearControls(2.0, 2.0);
  // ctLength50 is never set, so both Lc are taken from the ogive's 7.
  g.ApplyCurrentControls(s);
  EXPECT_EQ(g.GetCurrentLc(), 7.0);
  EXPECT_EQ(g.GetNewLc(), 7.0);
}

// A reference point pass (new regime, then current) leaves the effort series exactly as it
// was, pass after pass; a current regime with no new one before it changes nothing.
TEST(Gear, ReferencePointPassLeavesTheEffortSeriesExactlyAsBefore) {
  TGear g;
  g.SetStartStep(1);
  g.SetProjectionLength(3);
  g.BuildEffortSeries(GearControls(0.37, 1.9));
  g.ScaleFirstEffort(1.0);  // FSavedEffort holds step 0's effort, not the start step's
  const std::vector<double> before = g.Effort().Values();
  for (int pass = 0; pass < 3; ++pass) {
    g.StartNewRegime();
    // StartNewRegime copies the in-force effort 1.9 from step 2 into the start step 1.
    EXPECT_EQ(g.EffortAt(1), 1.9);
    g.StartCurrentRegime();
    EXPECT_EQ(g.Effort().Values(), before) << pass;
  }
  // This extra StartCurrentRegime finds nothing set aside and changes nothing.
  g.StartCurrentRegime();
  EXPECT_EQ(g.Effort().Values(), before);
}

TEST(Gear, StreamRoundTripKeepsEffortAndFrame) {
  TGear g;
  g.SetOgiveType(otLogistic);
  g.SetStartStep(2);
  g.SetProjectionLength(3);
  g.BuildEffortSeries(GearControls(1.5, 2.5));
  std::stringstream buffer;
  {
    TWriter w(buffer);
    g.Save(w);
    w.Flush();
  }
  TReader r(buffer);
  TGear copy(r);
  EXPECT_EQ(copy.GetStartStep(), 2);
  // Start 2 and projection length 3 give end 2 + 3 + 1 = 6.
  EXPECT_EQ(copy.GetEndStep(), 6);
  EXPECT_EQ(copy.Effort().Values(), g.Effort().Values());
  EXPECT_EQ(copy.GetOgiveType(), otLogistic);
}

TEST(Gear, ReadingRejectsAnImpossibleFrame) {
  // Each pair breaks one rule: a negative start, an end before the start, and an end past step
  // 22500.
  const std::pair<int, int> frames[] = {{-1, 3}, {4, 3}, {0, 22501}};
  for (auto [start, end] : frames) {
    TGear g;
    std::stringstream buffer;
    {
      TWriter w(buffer);
      // The gear's layout is written by hand so that the frame integers can take any value.
      g.TOgive::Save(w);
      g.Effort().Save(w);
      w.WriteFloat(0.0);
      w.WriteFloat(0.0);
      w.WriteFloat(0.0);
      w.WriteInteger(start);
      w.WriteInteger(end);
      w.Flush();
    }
    TReader r(buffer);
    EXPECT_THROW(TGear copy(r), EPopulation) << start << ".." << end;
  }
}

TEST(Gear, EffortColumnIsADataColumnOfTheGear) {
  TGear g;
  std::int32_t next = 1;
  g.NumberDataVectors(next);
  EXPECT_EQ(next, 3);  // q, then the effort
  EXPECT_EQ(g.FindDataVector(2), &g.Effort());
  TDataVector source(1);
  g.Effort().SetSource(&source);
  TDataVector replacement(1);
  replacement.SetValue(0, 4.0);
  g.ReplaceDataSource(&source, &replacement);
  EXPECT_EQ(g.Effort().GetSource(), &replacement);
  // The test expects SetSource to bring the replacement's value 4 into the effort column.
  EXPECT_EQ(g.EffortAt(0), 4.0);
}

}  // namespace
}  // namespace qf
