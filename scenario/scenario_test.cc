/*
 * Tests TScenario from its defaults to its limit and target controls. The main call order is: set
 * increments and control ranges, call PrepareSteps to build the levels, then pick a step in
 * CurrentStep and call SetStepValues to load the values in force. Results are held in a store
 * shaped by SetResultShape and checked index by index. The limit tests build Monte Carlo state
 * densities with FillStateDensities. They then read the probability of falling below the limit
 * state, the limit control inverted from that curve, and the target control found at the peak of
 * the utility curve.
 */
#include "scenario/scenario.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stream/message_test_support.h"

namespace qf {
namespace {

// Levels are sums of a few products; the inversion of a curve stops within 5e-4.
constexpr double kTight = 1e-12;
// Twice the 5e-4 stopping distance, so an inversion that stops anywhere inside it still passes.
constexpr double kInversion = 1e-3;

TEST(Scenario, NewScenarioHasTheDocumentedDefaults) {
  TScenario s;
  EXPECT_EQ(s.DimensionCount(), 1);
  EXPECT_EQ(s.GetVariedControl(0), ctEffort);
  EXPECT_EQ(s.Simulations(), 100);
  EXPECT_FALSE(s.MonteCarlo());
  EXPECT_EQ(s.Increments(), 0);
  EXPECT_EQ(s.DefaultDiscount(), 0.05);
  EXPECT_EQ(s.PriceCostRatio(), 1.0);
  EXPECT_FALSE(s.HasResults());
  // Each control code starts disabled, and each of its four arrays holds a single zero.
  for (int code = 0; code < kControlCount; ++code) {
    EXPECT_FALSE(s.ControlEnabled(code)) << code;
    for (const TVariateArray* a : {&s.GetControlCurrent(code), &s.GetControlMinimum(code),
                                   &s.GetControlMaximum(code), &s.GetControlNew(code)}) {
      EXPECT_EQ(*a, TVariateArray{0.0}) << code;
    }
  }
  // Series are built with their titles, types and help contexts, so a new scenario can be charted
  // before any run.
  EXPECT_EQ(s.Series(rsUtility).XTitle(), "Effort");
  EXPECT_EQ(s.Series(rsCpue).SeriesType(), stArea);
  EXPECT_EQ(s.Series(rsYieldRef).HelpContext(), 8200);
  EXPECT_EQ(s.Series(rsFishingRef).Title(), "Fishing Mortality Reference Points");
}

TEST(Scenario, ControlNamesFollowTheirCodes) {
  EXPECT_EQ(ControlName(ctCatchQuota), "Catch Quota");
  EXPECT_EQ(ControlName(ctLength50), "Length 50% Selectivity");
  // An unknown code such as 8 yields an empty name instead of raising Error, unlike
  // SetVariedControl.
  EXPECT_EQ(ControlName(8), "");
  EXPECT_EQ(ReferencePointName(9), "CPUE for Unexploited Stock");
}

TEST(Scenario, DimensionCountAcceptsOnlyOneOrTwo) {
  TScenario s;
  // A count other than 1 or 2 is ignored and the old count stays.
  s.SetDimensionCount(3);
  EXPECT_EQ(s.DimensionCount(), 1);
  s.SetDimensionCount(2);
  EXPECT_EQ(s.DimensionCount(), 2);
  // Two dimensions make the yield chart a surface, but the state chart stays a line chart, and
  // Levels holds one array per dimension.
  EXPECT_EQ(s.Series(rsYield).SeriesType(), stSurface);
  EXPECT_EQ(s.Series(rsState).SeriesType(), stLine);
  EXPECT_EQ(s.Levels().size(), 2u);
  s.SetVariedControl(1, ctRefuge);
  EXPECT_EQ(s.Series(rsYield).ZTitle(), "Refuge/Closed Area");
  // The second varied control titles the Z axis of yield but not of rent.
  EXPECT_EQ(s.Series(rsRent).ZTitle(), "");
  EXPECT_THROW(s.SetVariedControl(2, ctEffort), Error);
  EXPECT_THROW(s.SetVariedControl(0, 8), Error);
}

TEST(Scenario, SimulationsAndPercentagesAreClamped) {
  TScenario s;
  // The simulation count has a floor of zero, and both percentages are held to 0..100.
  s.SetSimulations(-3);
  EXPECT_EQ(s.Simulations(), 0);
  s.SetLimitState(150);
  EXPECT_EQ(s.LimitState(), 100);
  s.SetLimitState(-5);
  EXPECT_EQ(s.LimitState(), 0);
  s.SetMaxAcceptableProbability(101);
  EXPECT_EQ(s.MaxAcceptableProbability(), 100);
  s.SetMaxAcceptableProbability(-1);
  EXPECT_EQ(s.MaxAcceptableProbability(), 0);
}

TEST(Scenario, CountsResizeTheControlArrays) {
  TScenario s;
  // The first element survives the resize and new elements come in as zero.
  s.GetControlCurrent(ctEffort)[0] = 7.0;
  s.SetGearCount(3);
  s.SetSpeciesCount(2);
  EXPECT_EQ(s.GearCount(), 3);
  EXPECT_EQ(s.SpeciesCount(), 2);
  // Gear controls follow the gear count (3), species controls follow the species count (2), and
  // refuge keeps a single element.
  EXPECT_EQ(s.GetControlCurrent(ctEffort), (TVariateArray{7.0, 0.0, 0.0}));
  EXPECT_EQ(s.GetControlNew(ctLength50).size(), 3u);
  EXPECT_EQ(s.GetControlMaximum(ctStockingSize).size(), 2u);
  EXPECT_EQ(s.GetControlMinimum(ctRefuge).size(), 1u);
  EXPECT_THROW(s.GetControlNew(9), Error);
}

TEST(Scenario, RangeValidityNeedsOneWiderAndNoReversedElement) {
  TScenario s;
  // The default 0..0 range is refused because no element is wider.
  EXPECT_FALSE(s.IsRangeValid(ctEffort));
  s.SetGearCount(2);
  s.GetControlMinimum(ctEffort) = {1, 2};
  s.GetControlMaximum(ctEffort) = {1, 3};
  // With {1,2} to {1,3}, one element widens and none is reversed, so the range is valid.
  EXPECT_TRUE(s.IsRangeValid(ctEffort));
  s.GetControlMaximum(ctEffort) = {0, 3};
  // The first element now runs from 1 down to 0, and one reversed element is enough to refuse the
  // range.
  EXPECT_FALSE(s.IsRangeValid(ctEffort));
}

// One attempt to enable a control; enabled is the state expected after SetControlEnabled(code,
// true).
struct EnableCase {
  int code;
  double current;
  double next;
  bool enabled;
};

TEST(Scenario, EnablingFollowsEachControlsRule) {
  // Per the table, effort is refused with current 0 but accepted with current 2 even when new is
  // 0. The quota needs current or new nonzero, and refuge accepts zeros. A negative current start
  // or new density is refused, and Length50 needs a nonzero new value.
  const EnableCase cases[] = {
      {ctEffort, 0.0, 1.0, false},           {ctEffort, 2.0, 0.0, true},     {ctCatchQuota, 0.0, 0.0, false},
      {ctCatchQuota, 0.0, 5.0, true},        {ctCatchQuota, 3.0, 3.0, true}, {ctRefuge, 0.0, 0.0, true},
      {ctSeasonStart, -1.0, 0.0, false},     {ctLength50, 1.0, 0.0, false},  {ctLength50, 1.0, 2.0, true},
      {ctStockingDensity, 0.0, -1.0, false},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh scenario with range 0..10, so only the current and new values decide.
    TScenario s;
    s.GetControlMinimum(c.code) = {0.0};
    s.GetControlMaximum(c.code) = {10.0};
    s.GetControlCurrent(c.code) = {c.current};
    s.GetControlNew(c.code) = {c.next};
    s.SetControlEnabled(c.code, true);
    EXPECT_EQ(s.ControlEnabled(c.code), c.enabled)
        << ControlName(c.code) << " " << c.current << " " << c.next;
  }
}

TEST(Scenario, EnablingNeedsEveryElementWider) {
  TScenario s;
  s.GetControlCurrent(ctEffort) = {1.0};
  // With the maximum at 0 the range has no wider element, so a nonzero current value cannot enable
  // the control.
  s.GetControlMaximum(ctEffort) = {0.0};
  s.SetControlEnabled(ctEffort, true);
  EXPECT_FALSE(s.ControlEnabled(ctEffort));
}

TEST(Scenario, StockingSizeMustLieWithinTheAdmissibleSizes) {
  TScenario s;
  s.GetControlMinimum(ctStockingSize) = {1.0};
  s.GetControlMaximum(ctStockingSize) = {5.0};
  s.GetControlCurrent(ctStockingSize) = {2.0};
  s.GetControlNew(ctStockingSize) = {3.0};
  s.SetControlEnabled(ctStockingSize, true);
  // Stocking sizes must fit the admissible sizes set per species, and there are none by default.
  EXPECT_FALSE(s.ControlEnabled(ctStockingSize));  // no admissible sizes yet
  s.SetMinEnhSize(0, 1.0);
  s.SetMaxEnhSize(0, 5.0);
  s.SetControlEnabled(ctStockingSize, true);
  EXPECT_TRUE(s.ControlEnabled(ctStockingSize));
  // The control's maximum of 5 now exceeds the admissible 4, so after RevalidateControls the
  // control is dropped.
  s.SetMaxEnhSize(0, 4.0);
  s.RevalidateControls();
  EXPECT_FALSE(s.ControlEnabled(ctStockingSize));
  try {
    // With one species, index 1 is out of range and the message names the setter.
    s.SetMinEnhSize(1, 1.0);
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(test::StartsWith(e.what(), "Index mis-match SetMinEnhSize (species ")) << e.what();
  }
}

TEST(Scenario, EnabledControlsAreCountedInCodeOrder) {
  TScenario s;
  for (int code : {ctRefuge, ctStockingDensity}) {
    // A maximum of 1 makes each range wider, so both codes enable.
    s.GetControlMaximum(code) = {1.0};
    s.SetControlEnabled(code, true);
  }
  EXPECT_EQ(s.GetEnabledControl(0), ctRefuge);
  EXPECT_EQ(s.GetEnabledControl(1), ctStockingDensity);
  // Asking past the last enabled control returns 0.
  EXPECT_EQ(s.GetEnabledControl(2), 0);
}

TEST(Scenario, FourIncrementsFromTenToTwentyGiveQuarterSteps) {
  TScenario s;
  s.SetIncrements(4);
  s.GetControlMinimum(ctEffort) = {10.0};
  s.GetControlMaximum(ctEffort) = {20.0};
  s.PrepareSteps();
  // The step is (20 - 10) / 4 = 2.5, so 4 increments give 5 levels.
  const TVariateArray expected = {10.0, 12.5, 15.0, 17.5, 20.0};
  ASSERT_EQ(s.Levels()[0].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(s.Levels()[0][i], expected[i], kTight);
}

TEST(Scenario, GearsStepTogetherAndTheLevelIsTheirSum) {
  TScenario s;
  s.SetGearCount(2);
  s.SetIncrements(2);
  s.GetControlMinimum(ctEffort) = {0.0, 0.0};
  s.GetControlMaximum(ctEffort) = {10.0, 20.0};
  s.PrepareSteps();
  // Each gear steps half its own range, and the level is their sum: step 1 gives 5 + 10 = 15 and
  // step 2 gives 10 + 20 = 30.
  EXPECT_EQ(s.Levels()[0], (TVariateArray{0.0, 15.0, 30.0}));
  // Until SetStepValues runs, the step values are still zero.
  EXPECT_EQ(s.GetStepValues(ctEffort), (TVariateArray{0.0, 0.0}));
  // CurrentStep()[0] selects the step of dimension 0, and SetStepValues(0) loads it.
  s.CurrentStep()[0] = 1;
  s.SetStepValues(0);
  EXPECT_EQ(s.GetStepValues(ctEffort), (TVariateArray{5.0, 10.0}));
  s.CurrentStep()[0] = 2;
  s.SetStepValues(0);
  EXPECT_EQ(s.GetStepValues(ctEffort), (TVariateArray{10.0, 20.0}));
}

TEST(Scenario, ZeroIncrementsGiveTheMinimumAlone) {
  TScenario s;
  s.GetControlMinimum(ctEffort) = {4.0};
  s.GetControlMaximum(ctEffort) = {9.0};
  s.PrepareSteps();
  ASSERT_EQ(s.Levels()[0].size(), 1u);
  // With no increments the maximum of 9 is never used; the single level is the minimum.
  EXPECT_EQ(s.Levels()[0][0], 4.0);
  s.SetStepValues(0);
  EXPECT_EQ(s.GetStepValues(ctEffort), TVariateArray{4.0});
}

TEST(Scenario, ValuesInForceComeFromTheStepOrTheNewValues) {
  TScenario s;
  s.SetDimensionCount(2);
  s.SetVariedControl(1, ctRefuge);
  s.SetIncrements(2);
  s.GetControlMaximum(ctEffort) = {2.0};
  s.GetControlMaximum(ctRefuge) = {0.5};
  s.GetControlNew(ctCatchQuota) = {7.0};
  s.PrepareSteps();
  // With 2 increments each dimension has levels at 0, a half and all of its range, so step {1, 2}
  // gives effort 1.0 and refuge 0.5.
  s.CurrentStep() = {1, 2};
  s.SetStepValues(0);
  EXPECT_EQ(s.GetStepValues(ctEffort), TVariateArray{1.0});
  EXPECT_EQ(s.GetStepValues(ctRefuge), TVariateArray{0.5});
  // A control that is not varied takes its new value, here the quota's 7.
  EXPECT_EQ(s.GetStepValues(ctCatchQuota), TVariateArray{7.0});
  // With three levels per dimension, the key is the first step times 3 plus the second: 1 * 3 + 2
  // = 5.
  EXPECT_EQ(s.CombinationKey(), 5);
  s.GetControlNew(ctEffort) = {3.0};
  // UseNewValues also replaces the varied control's stepped value, here effort 1 becomes 3.
  s.UseNewValues();
  EXPECT_EQ(s.GetStepValues(ctEffort), TVariateArray{3.0});
}

TEST(Scenario, ResultsStoreChecksEveryIndex) {
  TScenario s;
  s.SetIncrements(2);
  // The first extent of 2 also sizes StartValues, and a cell never set reads as zero.
  s.SetResultShape(2, 3);
  EXPECT_TRUE(s.HasResults());
  s.SetResult(1, 2, 2, 5.0);
  EXPECT_EQ(s.GetResult(1, 2, 2), 5.0);
  EXPECT_EQ(s.GetResult(0, 0, 0), 0.0);
  EXPECT_EQ(s.StartValues().size(), 2u);
  for (auto [v, st, t] :
       {std::tuple{2, 0, 0}, std::tuple{0, 3, 0}, std::tuple{0, 0, 3}, std::tuple{-1, 0, 0}}) {
    EXPECT_THROW(s.GetResult(v, st, t), Error);
    EXPECT_THROW(s.SetResult(v, st, t, 1.0), Error);
  }
  s.ClearResults();
  EXPECT_FALSE(s.HasResults());
}

TEST(Scenario, ChangingIncrementsClearsResultsAndSetsGroupSizes) {
  TScenario s;
  s.SetResultShape(1, 1);
  // Changing increments drops existing results and resizes everything kept per level to increments
  // + 1 = 4.
  s.SetIncrements(3);
  EXPECT_FALSE(s.HasResults());
  EXPECT_EQ(s.Series(rsState).GroupSize(), 4);
  EXPECT_EQ(s.Levels()[0].size(), 4u);
  EXPECT_EQ(s.ProbBelowLimit()[0].size(), 4u);
}

TEST(Scenario, MonteCarloKeepsDensitiesForThreeReferencePoints) {
  TScenario s;
  s.SetMonteCarlo(true);
  // Only the reference points named by IsDensityReferencePoint hold a density.
  for (int i = 0; i < kReferencePointCount; ++i) {
    const bool density = dynamic_cast<TGraphPDFVector*>(&s.ReferenceStat(i)) != nullptr;
    EXPECT_EQ(density, IsDensityReferencePoint(i)) << i;
  }
  auto& status = dynamic_cast<TGraphPDFVector&>(s.ReferenceStat(0));
  // The status density spans the natural state range 0..1.
  EXPECT_EQ(status.GetMaxBound(), 1.0);
  EXPECT_EQ(status.GetMinBound(), 0.0);
  EXPECT_EQ(s.Series(rsState).XTitle(), "Resource State");
  EXPECT_TRUE(s.Series(rsState).View3D());
  s.ClearResults();
  EXPECT_EQ(status.GetMaxBound(), 1.0);  // the natural limits survive clearing
  s.SetMonteCarlo(false);
  // Leaving Monte Carlo replaces the densities, and the state series moves its title from the X
  // axis to the Y axis.
  EXPECT_EQ(dynamic_cast<TPDFVector*>(&s.ReferenceStat(0)), nullptr);
  EXPECT_EQ(s.Series(rsState).YTitle(), "Resource State");
}

TEST(Scenario, AssignSettingsCopiesSettingsButNotResults) {
  TScenario a;
  a.SetDimensionCount(2);
  a.SetVariedControl(1, ctSeasonStart);
  a.SetIncrements(3);
  a.SetGearCount(2);
  a.SetSpeciesCount(3);
  a.SetMonteCarlo(true);
  a.SetLimitState(40);
  a.SetMaxAcceptableProbability(10);
  a.GetControlMaximum(ctEffort) = {5.0, 6.0};
  a.SetDefaultDiscount(0.1);
  a.SetUseFisherDiscount(true);
  // Results set on a are not carried over by AssignSettings.
  a.SetResultShape(1, 1);
  TScenario b;
  b.AssignSettings(a);
  EXPECT_EQ(b.DimensionCount(), 2);
  EXPECT_EQ(b.GetVariedControl(1), ctSeasonStart);
  EXPECT_EQ(b.Increments(), 3);
  EXPECT_EQ(b.GearCount(), 2);
  EXPECT_EQ(b.SpeciesCount(), 3);
  EXPECT_TRUE(b.MonteCarlo());
  EXPECT_EQ(b.LimitState(), 40);
  EXPECT_EQ(b.MaxAcceptableProbability(), 10);
  EXPECT_EQ(b.GetControlMaximum(ctEffort), (TVariateArray{5.0, 6.0}));
  EXPECT_EQ(b.DefaultDiscount(), 0.1);
  EXPECT_TRUE(b.UseFisherDiscount());
  EXPECT_FALSE(b.HasResults());
  // b rebuilds its levels from the copied settings: 2 dimensions of 3 + 1 = 4 levels each.
  EXPECT_EQ(b.Levels().size(), 2u);
  EXPECT_EQ(b.Levels()[1].size(), 4u);
}

// --- Probability of falling below the limit, limit and target controls -------------------

// A Monte Carlo scenario over Effort 0..40 in 4 steps whose resource-state chart holds, for
// each level, a density in percent per point on 101 points over [0, 1]: prob[s] percent at
// state 0 and the rest at state 1.
void FillStateDensities(TScenario& s, const TVariateArray& prob) {
  s.SetMonteCarlo(true);
  // One more level than increments, so five probabilities give 4 increments over effort 0..40
  // (levels 0, 10, 20, 30 and 40).
  s.SetIncrements(static_cast<std::int32_t>(prob.size()) - 1);
  s.GetControlMaximum(ctEffort) = {40.0};
  s.PrepareSteps();
  TGraphSeries& state = s.Series(rsState);
  // Series k of the state chart is level k, and its points lie at states i / 100.
  for (size_t k = 0; k < prob.size(); ++k) {
    for (int i = 0; i <= 100; ++i) {
      // The whole percentage sits at the two ends: prob[k] at state 0, the rest at state 1 and
      // zero between.
      const double y = i == 0 ? prob[k] : (i == 100 ? 100.0 - prob[k] : 0.0);
      state.AddPoint(static_cast<std::int32_t>(k), y, i / 100.0);
    }
  }
}

TEST(ScenarioLimits, LimitStateSumsEachLevelsProbabilityAndColoursTheDensities) {
  TScenario s;
  FillStateDensities(s, {0, 10, 20, 30, 40});
  s.SetLimitState(30);
  // A limit of 30 percent makes points 0..30 count as below the limit, so the index is 31. Only
  // point 0 carries weight there, so each level's probability equals its prob entry.
  EXPECT_EQ(s.LimitIndex(), 31);
  EXPECT_EQ(s.ProbBelowLimit()[0], (TVariateArray{0, 10, 20, 30, 40}));
  const ChartSeries& first = s.Series(rsState).Series(0);
  EXPECT_EQ(*first.PointAt(30).colour, kBelowLimitColour);
  EXPECT_EQ(*first.PointAt(31).colour, kAboveLimitColour);
  s.SetLimitState(0);
  // Even at limit 0, point 0 still lies below, so level 4 keeps its 40.
  EXPECT_EQ(s.LimitIndex(), 1);
  EXPECT_EQ(s.ProbBelowLimit()[0][4], 40.0);
}

TEST(ScenarioLimits, LimitStateLeavesMeansOfTwoDimensionsAlone) {
  TScenario s;
  s.SetMonteCarlo(true);
  s.SetDimensionCount(2);
  s.SetIncrements(2);
  s.PrepareSteps();
  for (std::int32_t key = 0; key < 9; ++key) {
    // With two varied controls the state chart holds a trace per combination key (0..8) over time
    // instead of densities, and the probabilities stay zero.
    for (int t = 0; t < 5; ++t) s.Series(rsState).AddPoint(key, 1.0, t);
  }
  s.SetLimitState(50);
  EXPECT_EQ(s.ProbBelowLimit()[0], (TVariateArray{0, 0, 0}));
  EXPECT_EQ(s.ProbBelowLimit()[1], (TVariateArray{0, 0, 0}));
}

TEST(ScenarioLimits, RisingProbabilityGivesTheInterpolatedLevel) {
  TScenario s;
  FillStateDensities(s, {0, 10, 20, 30, 40});
  s.SetLimitState(30);
  s.SetMaxAcceptableProbability(26);
  // Here the probability equals the effort, so an acceptable 26 inverts to effort 26.
  EXPECT_NEAR(s.LimitControl(), 26.0, kInversion);
  // The step returned is 3, at level 30, the level closest to 26.
  EXPECT_EQ(s.ComputeLimitControl(), 3);
}

TEST(ScenarioLimits, FallingProbabilityGivesTheInterpolatedLevel) {
  TScenario s;
  FillStateDensities(s, {40, 30, 20, 10, 0});
  s.SetLimitState(30);
  s.SetMaxAcceptableProbability(15);
  // Probability is 40 minus effort, so 15 percent inverts to effort 25.
  EXPECT_NEAR(s.LimitControl(), 25.0, kInversion);
}

TEST(ScenarioLimits, CurvedProbabilityCrossesBetweenTheEnclosingLevels) {
  TScenario s;
  FillStateDensities(s, {0, 5, 50, 90, 100});
  s.SetLimitState(30);
  s.SetMaxAcceptableProbability(20);
  // 20 percent lies between 5 at effort 10 and 50 at effort 20, so only the crossing's interval is
  // fixed.
  EXPECT_GT(s.LimitControl(), 10.0);
  EXPECT_LT(s.LimitControl(), 20.0);
}

// At 0% the limit is the end level with the lower probability of falling below the limit state,
// at 100% the end with the higher; equal ends give the last level at 0% and the first at 100%.
TEST(ScenarioLimits, ZeroAndFullProbabilityTakeTheEndLevels) {
  struct Case {
    TVariateArray probabilities;  // below the limit state 0, per level 0, 10, 20, 30, 40
    double atZero, atFull;
    std::int32_t stepAtZero, stepAtFull;
  };
  const std::vector<Case> cases = {
      {{0, 10, 20, 30, 40}, 0.0, 40.0, 0, 4},  // rising, as with effort
      {{40, 30, 20, 10, 0}, 40.0, 0.0, 4, 0},  // falling, as with a refuge
      {{0, 10, 20, 10, 0}, 40.0, 0.0, 4, 0},   // equal ends
  };
  // A fresh scenario per case, with limit state 0 so that the entries themselves are the
  // probabilities.
  for (const Case& c : cases) {
    TScenario s;
    FillStateDensities(s, c.probabilities);
    s.SetLimitState(0);
    s.SetMaxAcceptableProbability(0);
    EXPECT_EQ(s.LimitControl(), c.atZero);
    EXPECT_EQ(s.ComputeLimitControl(), c.stepAtZero);
    s.SetMaxAcceptableProbability(100);
    EXPECT_EQ(s.LimitControl(), c.atFull);
    EXPECT_EQ(s.ComputeLimitControl(), c.stepAtFull);
  }
}

TEST(ScenarioLimits, DeterministicRunsLeaveTheLimitAloneAndReturnTheMiddleStep) {
  TScenario s;
  s.SetIncrements(5);
  s.SetLimitControl(3.0);
  // Without Monte Carlo the step is the middle one, 5 / 2 = 2, and the limit control keeps the 3
  // it was given.
  EXPECT_EQ(s.ComputeLimitControl(), 2);
  EXPECT_EQ(s.LimitControl(), 3.0);
}

TEST(ScenarioLimits, TargetIsTheMaximumOfTheUtilityCurve) {
  TScenario s;
  s.SetIncrements(4);
  s.GetControlMaximum(ctEffort) = {40.0};
  s.PrepareSteps();
  // Samples at 0, 10, 20, 30 and 40 give 16, 356, 496, 436 and 176, so step 2 at x = 20 holds the
  // largest sample.
  for (int k = 0; k <= 4; ++k) {
    const double x = 10.0 * k;
    s.Series(rsUtility).AddPoint(0, 500.0 - (x - 22.0) * (x - 22.0), x);
  }
  EXPECT_EQ(s.ComputeTargetControl(), 2);
  // A spline through five points of a parabola finds its peak to within a unit.
  EXPECT_NEAR(s.TargetControl(), 22.0, 1.0);
}

TEST(ScenarioLimits, ComputeControlsGivesBothSteps) {
  TScenario s;
  FillStateDensities(s, {0, 10, 20, 30, 40});
  // Utility is 9 at step 1 and 1 elsewhere, so the target step is 1. An acceptable 31 percent
  // inverts to effort 31, nearest step 3 at level 30.
  for (int k = 0; k <= 4; ++k) s.Series(rsUtility).AddPoint(0, k == 1 ? 9.0 : 1.0, 10.0 * k);
  s.SetLimitState(30);
  s.SetMaxAcceptableProbability(31);
  const auto steps = s.ComputeControls();
  EXPECT_EQ(steps.limit, 3);
  EXPECT_EQ(steps.target, 1);
  EXPECT_NEAR(s.LimitControl(), 31.0, kInversion);
}

TEST(ScenarioLimits, ProbabilityCurveIsColouredFromTheMaximumProbability) {
  TScenario s;
  FillStateDensities(s, {0, 10, 20, 30, 40});
  s.SetLimitState(30);
  s.SetMaxAcceptableProbability(25);
  ChartSeries area(ChartSeriesKind::Area);
  s.PlotProbabilityCurve(area);
  // The probability curve is drawn on 101 points over the effort range, and point 50 at effort 20
  // has probability 20.
  ASSERT_EQ(area.Count(), 101u);
  EXPECT_EQ(area.PointAt(100).x, 40.0);
  EXPECT_NEAR(area.PointAt(50).y, 20.0, 1e-9);
  // y = x here: the first point at or above 25 is x = 25.2 (point 63).
  EXPECT_EQ(*area.PointAt(62).colour, kAboveLimitColour);
  EXPECT_EQ(*area.PointAt(63).colour, kBelowLimitColour);
  ChartSeries other;
  for (double x : {0.0, 20.0, 25.0, 30.0}) other.Add(x, 1.0);
  // The same colouring can be applied to any series by its x values: 20 and 25 keep the
  // above-limit colour, and 30 takes the below-limit colour.
  s.ColourByProbability(other);
  EXPECT_EQ(*other.PointAt(2).colour, kAboveLimitColour);
  EXPECT_EQ(*other.PointAt(3).colour, kBelowLimitColour);
}

}  // namespace
}  // namespace qf
