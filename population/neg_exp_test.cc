// Tests of the negative exponential yield-per-recruit model: weights and equilibria worked by
// hand for a plus group at age 2, selectivities that differ between the last two ages, and the
// reference points.
#include "population/neg_exp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "population/population_test_support.h"

namespace qf {
namespace {

using test::Column;
using test::FillEffort;
using test::MakeGears;
using test::Saved;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Sums of a few exponentials: ulps.
constexpr double kTight = 1e-12;
// Figures quoted to six significant digits.
constexpr double kQuoted = 5e-5;
// The MSY search stops within a relative 3e-8 of the maximiser, where the yield is flat.
constexpr double kSearch = 1e-4;

// The worked example: K = 0.3, M = 0.3, a = 3, Winf = 10, Wexp = 3.
const TVariateArray kWorked = {0.3, 0.3, 3.0, 10.0, 3.0};

// A per-recruit model with plus group A = projection + 1 (now = 0) and one gear.
struct Cohort {
  GearArray gears;
  TNegExp p;
  explicit Cohort(int projection = 1, double q = 0.2) {
    gears = MakeGears({q});
    p.SetGears(gears);
    p.SetProjectionLength(projection);
    FillEffort(gears, 1.0);
  }
  // Makes the gear logistic in age: S(i) = 1 / (1 + exp(slope (i - lc))).
  void Logistic(double lc, double slope) {
    TGear& g = *gears[0];
    g.SetOgiveType(otLogistic);
    g.SetLc(lc);
    g.SetSteepness(slope);
    g.SetCatchability(1.0);
    TControlTable controls;
    controls.Set(ctEffort, {1.0});
    g.ApplyCurrentControls(controls);  // current and new Lc := lc, effort 1
  }
};

double Selectivity(double i, double lc, double slope) {
  return 1.0 / (1.0 + std::exp(slope * (i - lc)));
}

TEST(NegExp, NamesBoundsAndControls) {
  TNegExp p;
  EXPECT_EQ(p.GetTitle(), "Negative exponential");
  const char* names[] = {"K", "M", "a", "Winf", "Wexp"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.GetParamName(i), names[i]);
  EXPECT_EQ(p.GetDescription(4), "Length-Weight conversion exponent");
  EXPECT_EQ(p.GetLowerBound(0), 0.001);
  EXPECT_EQ(p.GetUpperBound(4), 4.0);
  for (int c = 0; c < kControlCount; ++c) EXPECT_EQ(p.SupportsControl(c), c == 0 || c == 5) << c;
  TVariateArray values(5);
  p.SetDefaultValues(values);
  EXPECT_EQ(values, kWorked);
  // The catch says nothing about a growth rate: K keeps its own bounds.
  p.SetCatchData(*Column({250}));
  p.SetInitialBounds();
  EXPECT_EQ(p.GetLowerBound(0), 0.001);
  EXPECT_EQ(p.GetUpperBound(0), 10.0);
}

// w_i = 10 (1 - e^(-0.3 (i + 3)))^3 and the unfished biomass per recruit w_0 + w_1 e^(-0.3) +
// w_2 e^(-0.6) / (1 - e^(-0.3)).
TEST(NegExp, WeightsAndUnfishedBiomassOfTheWorkedExample) {
  Cohort c;
  ASSERT_EQ(c.p.GetLastAge(), 2);
  ASSERT_TRUE(c.p.Project(kWorked));
  const double expected[] = {2.08982, 3.41248, 4.68862};
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(c.p.WeightAtAge()[static_cast<size_t>(i)], expected[i], kQuoted) << i;
  EXPECT_NEAR(c.p.StockNow(), 14.5459, kQuoted);
}

// F = 0.2 at every age, Z = 0.5: n = 1, e^(-0.5), e^(-1) / (1 - e^(-0.5)); yield per recruit
// 1.34461 from a biomass per recruit of 8.54328, so F now = -ln(1 - 1.34461 / 8.54328).
TEST(NegExp, EquilibriumNowOfTheWorkedExample) {
  Cohort c;
  ASSERT_TRUE(c.p.Project(kWorked));
  EXPECT_NEAR(c.p.GetCurrentCatch(), 1.34461, kQuoted);
  EXPECT_NEAR(c.p.StockAt(0), 8.54328, kQuoted);
  EXPECT_NEAR(c.p.GetCurrentF(), 0.171248, kQuoted);
  EXPECT_NEAR(c.p.YieldAtEffort(1.0), c.p.GetCurrentCatch(), kTight);
  // The same fishing in the projected step keeps the equilibrium.
  EXPECT_NEAR(c.p.CatchAt(1), c.p.GetCurrentCatch(), kTight);
  EXPECT_NEAR(c.p.StockAt(1), c.p.StockAt(0), kTight);
  EXPECT_NEAR(c.p.StockAt(2), c.p.StockAt(1), kTight);  // the last state repeats
  EXPECT_NEAR(c.p.ResourceState(), 8.54328 / 14.5459, kQuoted);
}

// Selectivity 1 / (1 + e^(-4 (i - 1.5))) rises from 0.12 at age 1 to 0.88 at age 2. Age 1
// survives at its own Z_1 into the plus group, which dies at Z_2:
//   n_1 = e^(-Z_0), n_2 = n_1 e^(-Z_1) / (1 - e^(-Z_2)).
TEST(NegExp, AgeBeforeThePlusGroupSurvivesAtItsOwnRate) {
  Cohort c;
  c.Logistic(1.5, -4.0);
  ASSERT_TRUE(c.p.Project(kWorked));
  double Z[3];
  for (int i = 0; i < 3; ++i) Z[i] = Selectivity(i, 1.5, -4.0) + 0.3;
  const double n1 = std::exp(-Z[0]);
  const double n2 = n1 * std::exp(-Z[1]) / (1 - std::exp(-Z[2]));
  const auto& n = c.p.NumbersAtAge();
  ASSERT_EQ(n.size(), 3u);
  EXPECT_NEAR(n[0], 1.0, kTight);
  EXPECT_NEAR(n[1], n1, kTight);
  EXPECT_NEAR(n[2], n2, kTight);  // after a projected step under the same fishing
  double yield = 0, w[3];
  for (int i = 0; i < 3; ++i) w[i] = 10 * std::pow(1 - std::exp(-0.3 * (i + 3)), 3);
  yield += (Z[0] - 0.3) * (1 - n1) * w[0] / Z[0];
  yield += (Z[1] - 0.3) * n1 * (1 - std::exp(-Z[1])) * w[1] / Z[1];
  yield += (Z[2] - 0.3) * (1 - std::exp(-Z[2])) * n2 * w[2] / Z[2];
  EXPECT_NEAR(c.p.GetCurrentCatch(), yield, kTight);
  EXPECT_NEAR(c.p.CatchAt(1), yield, kTight);
}

// Selectivity near 0 below the plus group and near 1 in it: at any effort no age holds more
// fish than an unfished cohort, and the plus group is still fed, so a very high effort still
// yields about n_1 e^(-M) w_2.
TEST(NegExp, SteepSelectivityKeepsNumbersBelowTheUnfishedCohortAndYieldPositive) {
  Cohort c;
  c.Logistic(1.5, -20.0);
  const double unfished[] = {1.0, std::exp(-0.3), std::exp(-0.6) / (1 - std::exp(-0.3))};
  for (double e : {1.0, 10.0, 1000.0}) {
    FillEffort(c.gears, e);
    ASSERT_TRUE(c.p.Project(kWorked)) << e;
    for (int i = 0; i < 3; ++i)
      EXPECT_LE(c.p.NumbersAtAge()[static_cast<size_t>(i)], unfished[i] + kTight) << e;
  }
  FillEffort(c.gears, 1.0);
  EXPECT_NEAR(c.p.YieldAtEffort(500.0), 2.56295, kQuoted);
  EXPECT_GT(c.p.YieldAtEffort(500.0), 1.0);
}

// Fished at young ages only (the plus group's selectivity is below 1e-26): a projected step is
// still fished.
TEST(NegExp, StepIsUnfishedOnlyWhenNoAgeIsFished) {
  Cohort c;
  c.Logistic(0.5, 40.0);
  ASSERT_TRUE(c.p.Project(kWorked));
  EXPECT_GT(c.p.GetCurrentCatch(), 0.1);
  EXPECT_NEAR(c.p.CatchAt(1), c.p.GetCurrentCatch(), kTight);
}

TEST(NegExp, StepsWithoutEffortCatchNothingAndGrowTowardsTheUnfishedBiomass) {
  Cohort c(8);
  for (int t = 1; t <= c.p.GetEndStep(); ++t) c.gears[0]->SetEffortAt(t, 0.0);
  ASSERT_TRUE(c.p.Project(kWorked));
  double previous = c.p.StockAt(0);
  for (int t = 1; t < c.p.GetEndStep(); ++t) {
    EXPECT_EQ(c.p.GearCatchAt(0, t), 0.0) << t;
    EXPECT_GT(c.p.StockAt(t), previous) << t;
    EXPECT_LT(c.p.StockAt(t), c.p.StockNow()) << t;
    previous = c.p.StockAt(t);
  }
}

// From the worked equilibrium, stopping all fishing: after one step the biomass per recruit is
// 0.685560 of the unfished one, after two 0.767055; 0.7 is crossed at 1.17717 steps.
TEST(NegExp, TimeToRecoveryAfterFishingStops) {
  Cohort c;
  ASSERT_TRUE(c.p.Project(kWorked));
  EXPECT_NEAR(c.p.TimeToRecovery(0.7), 1.17717, kQuoted);
  EXPECT_EQ(c.p.TimeToRecovery(0.5), 0.0);   // already there (0.587)
  EXPECT_EQ(c.p.TimeToRecovery(1.5), kInf);  // beyond the unfished level: never
  FillEffort(c.gears, 0.0);
  EXPECT_EQ(c.p.ResourceState(), 1.0);
  EXPECT_EQ(c.p.TimeToRecovery(0.7), 0.0);  // an unfished stock has nothing to recover
}

TEST(NegExp, HindcastScalesTheFirstStepToOne) {
  TNegExp p;
  p.SetCatchData(*Column({0, 0, 0, 0}));
  ASSERT_TRUE(p.Hindcast(kWorked));
  for (int t = 0; t <= 4; ++t) EXPECT_NEAR(p.StockAt(t), std::exp(-0.3 * t), kTight) << t;
  ASSERT_TRUE(p.FitEvaluate(kWorked));
  for (int t = 0; t <= 4; ++t) EXPECT_NEAR(p.StockAt(t), std::exp(0.3 * (4 - t)), 1e-12 * std::exp(1.2)) << t;
  // A catch that empties the stock before now, and one that empties it exactly at now.
  p.SetCatchData(*Column({2, 0, 0, 0}));
  EXPECT_FALSE(p.Hindcast(kWorked));
  EXPECT_EQ(p.StockAt(1), 0.0);
  p.SetCatchData(*Column({0, 0, 0, 0.8}));
  EXPECT_FALSE(p.Hindcast(kWorked));
}

// K = 0.3, a = 0, M = 0.1 and 21 ages fished at F = 0.1: weight 0 at first capture, so the
// yield per recruit rises and falls with the multiplier (its maximum is near x = 1.06).
TEST(NegExp, MSYIsTheLargestYieldPerRecruitAndRatiosUseTheMultiplier) {
  Cohort c(19, 0.1);
  FillEffort(c.gears, 2.0);
  c.gears[0]->SetCatchability(0.05);  // F = 0.1 from effort 2
  const TVariateArray values = {0.3, 0.1, 0.0, 10.0, 3.0};
  ASSERT_TRUE(c.p.Project(values));
  const double x = c.p.FishingMortalityAtMSY();
  const double msy = c.p.MaximumSustainableYield();
  double best = 0, bestX = 0;
  for (int k = 1; k <= 5000; ++k) {
    const double y = c.p.YieldAtEffort(k / 1000.0);
    if (y > best) best = y, bestX = k / 1000.0;
  }
  EXPECT_NEAR(x, bestX, 2e-3);
  EXPECT_NEAR(msy, best, kSearch * best);
  EXPECT_NEAR(msy, 1.66999, 1e-4);
  c.p.ComputeReferencePoints({});
  EXPECT_NEAR(c.p.ReferencePoint(rpFAtMSY), x, 1e-6);
  EXPECT_NEAR(c.p.ReferencePoint(rpFToFAtMSY), 1.0 / x, 1e-6);
  EXPECT_NEAR(c.p.ReferencePoint(rpEffortAtMSY), 2.0 * x, 1e-5);
  EXPECT_NEAR(c.p.FToFAtMSYRatio(), 1.0 / x, 1e-6);
  EXPECT_NEAR(c.p.EffortAtMSY(), 2.0 * x, 1e-5);
  EXPECT_NEAR(c.p.ReferencePoint(rpCatchToMSY), c.p.GetCurrentCatch() / msy, 1e-6);
}

TEST(NegExp, NoCurrentFishingHasNoMSYMultiplier) {
  Cohort c;
  FillEffort(c.gears, 0.0);
  ASSERT_TRUE(c.p.Project(kWorked));
  EXPECT_EQ(c.p.MaximumSustainableYield(), 0.0);
  EXPECT_EQ(c.p.FishingMortalityAtMSY(), kInf);
  c.p.ComputeReferencePoints({});
  EXPECT_EQ(c.p.ReferencePoint(rpFToFAtMSY), kInf);
}

TEST(NegExp, InvalidParametersGiveAnInvalidProjection) {
  Cohort c;
  EXPECT_FALSE(c.p.Project({0.3, 0.0, 3.0, 10.0, 3.0}));  // no natural mortality
  EXPECT_FALSE(c.p.Project({0.3, NAN, 3.0, 10.0, 3.0}));
  EXPECT_EQ(c.p.StockAt(2), 0.0);
  EXPECT_TRUE(c.p.Project(kWorked));
}

// A missing effort is unknown fishing, not none: a projected step with it is no valid draw,
// and the reference points of a missing effort now are undefined rather than "unexploited".
TEST(NegExp, MissingOrNegativeEffortIsNotTakenForNoFishing) {
  for (double bad : {static_cast<double>(NAN), -1.0}) {
    Cohort c(3);
    c.gears[0]->SetEffortAt(2, bad);
    EXPECT_FALSE(c.p.Project(kWorked)) << bad;
    EXPECT_EQ(c.p.StockAt(2), 0.0) << bad;
    FillEffort(c.gears, 1.0);
    ASSERT_TRUE(c.p.Project(kWorked)) << bad;
    c.gears[0]->SetEffortAt(0, bad);
    EXPECT_FALSE(c.p.Project(kWorked)) << bad;
    EXPECT_TRUE(std::isnan(c.p.ResourceState())) << bad;
    EXPECT_TRUE(std::isnan(c.p.TimeToRecovery(0.7))) << bad;
    EXPECT_TRUE(std::isnan(c.p.MaximumSustainableYield())) << bad;
    EXPECT_TRUE(std::isnan(c.p.YieldAtEffort(1.0))) << bad;
  }
}

// A frame read back with no projected step (now = end = 3, so A = 3): the state now is the
// equilibrium, not the historical state before it. Without gears that is the unfished biomass.
TEST(NegExp, FrameEndingNowKeepsTheEquilibriumState) {
  TNegExp p;
  p.SetCatchData(*Column({0, 0, 0}));
  ASSERT_TRUE(p.Hindcast(kWorked));  // states 1, e^-0.3, e^-0.6, e^-0.9
  std::stringstream buffer(Saved(p));
  TReader r(buffer);
  TNegExp back(r);
  ASSERT_EQ(back.GetNowStep(), 3);
  ASSERT_EQ(back.GetEndStep(), 3);
  ASSERT_EQ(back.GetLastAge(), 3);
  ASSERT_TRUE(back.Project(kWorked));
  EXPECT_NEAR(back.StockAt(3), back.StockNow(), kTight);
  EXPECT_GT(back.StockAt(3), 10.0);
}

TEST(NegExp, PlusGroupFollowsTheFrame) {
  TNegExp p;
  p.SetCatchData(*Column({1, 2, 3}));
  p.SetProjectionLength(4);
  EXPECT_EQ(p.GetLastAge(), p.GetEndStep());
  EXPECT_EQ(p.WeightAtAge().size(), static_cast<size_t>(p.GetEndStep() + 1));
  p.SetStartStep(1);  // the frame ends earlier: A follows it down
  EXPECT_EQ(p.GetEndStep(), 6);
  EXPECT_EQ(p.GetLastAge(), 6);
  p.SetStartStep(5);  // later: A keeps its value
  EXPECT_EQ(p.GetLastAge(), 6);
  EXPECT_EQ(p.WeightAtAge().size(), 11u);
}

TEST(NegExp, DataUpperLimitAndPredictRate) {
  TNegExp p;
  auto a = Column({2, 4}), b = Column({1}), c = Column({1}), d = Column({3, 8});
  const std::vector<const TDataVector*> columns = {a.get(), b.get(), c.get(), d.get()};
  EXPECT_DOUBLE_EQ(p.DataUpperLimit(0, columns), 0.5 * 8 / 2);
  EXPECT_THROW(p.DataUpperLimit(1, columns), EPopulation);
  p.SetCatchData(*Column({0, 0}));
  ASSERT_TRUE(p.Hindcast(kWorked));
  TVector rate{1, 2};
  TVariateArray values(2);
  p.PredictRate(rate, values);
  const double h = std::exp(-0.3);
  EXPECT_NEAR(values[0], 1 + 2 * h, kTight);
  EXPECT_NEAR(values[1], 2 * (h * 0 - 1), kTight);
}

TEST(NegExp, StreamRoundTripAndLinkedSpecies) {
  Cohort c(3);
  c.p.SetValue(0, 0.4);
  std::stringstream buffer(Saved(c.p));
  TReader r(buffer);
  TNegExp back(r);
  EXPECT_EQ(back.GetValue(0), 0.4);
  EXPECT_EQ(back.GetLastAge(), 4);
  EXPECT_EQ(back.WeightAtAge().size(), 5u);
  std::unique_ptr<TPopulation> linked;
  c.p.CreateLinked(linked, 1);
  auto* other = dynamic_cast<TNegExp*>(linked.get());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->GetLastAge(), c.p.GetLastAge());
}

}  // namespace
}  // namespace qf
