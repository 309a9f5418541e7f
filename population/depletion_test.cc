// Tests of the depletion models on stocks whose numbers are known by construction: catches
// planted from a known N0 and catchability, hindcasts checked by hand, quotas checked against
// the catch equation.
#include "population/depletion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "population/population_test_support.h"
#include "stats/random.h"

namespace qf {
namespace {

using test::Column;
using test::FillEffort;
using test::MakeGears;
using test::Saved;

// Sums of a handful of terms: a few ulps.
constexpr double kTight = 1e-9;
// The quota's fishing mortality is found by bisection to ~1e-15 relative.
constexpr double kRoot = 1e-9;
// Figures quoted to six significant digits.
constexpr double kQuoted = 5e-3;

// A population with one gear whose historical catch and effort columns hold the given series,
// and whose observed total catch is `total` (the gear's catch when empty).
template <class Model>
struct Fishery {
  GearArray gears;
  Model p;
  Fishery(std::initializer_list<double> catches, std::initializer_list<double> effort, double q = 0.01,
          int projection = 3, std::initializer_list<double> total = {}) {
    gears = MakeGears({q});
    p.SetGears(gears);
    p.SetCatchData(*Column(total.size() ? total : catches));
    p.SetProjectionLength(projection);
    FillEffort(gears, 1.0);
    int t = 0;
    for (double c : catches) p.SetGearCatchAt(0, t++, c);
    t = 0;
    for (double e : effort) p.SetGearEffortAt(0, t++, e);
  }
};

// Catches of a Leslie stock, N0 = 1000 and q = 0.01, one per unit of catch rate q N_t.
Fishery<TLeslie> PlantedLeslie() {
  return {{100, 180, 36, 102.6, 58.14}, {10, 20, 5, 15, 10}};
}

TEST(Leslie, HindcastSubtractsTheCatches) {
  GearArray gears = MakeGears({0.1});
  TLeslie p;
  p.SetGears(gears);
  p.SetCatchData(*Column({100, 200}));
  EXPECT_EQ(p.GetTitle(), "Linear depletion");
  EXPECT_EQ(p.GetParamName(0), "N0");
  ASSERT_TRUE(p.Hindcast({1000}));
  EXPECT_DOUBLE_EQ(p.StockAt(0), 1000);
  EXPECT_DOUBLE_EQ(p.StockAt(1), 900);
  EXPECT_DOUBLE_EQ(p.StockAt(2), 700);
  EXPECT_FALSE(p.Hindcast({300}));  // 300 - 100 - 200 = 0 is no stock
}

TEST(Leslie, FitEvaluateTakesTheStockNowAndGivesTheStockAtTheStart) {
  TLeslie p;
  p.SetCatchData(*Column({100, 200}));
  ASSERT_TRUE(p.FitEvaluate({700}));
  EXPECT_DOUBLE_EQ(p.GetValue(0), 1000);
  TVariateArray values(1);
  p.PutValuesTo(values);
  EXPECT_DOUBLE_EQ(values[0], 1000);
  EXPECT_DOUBLE_EQ(p.StockAt(1), 900);
  EXPECT_FALSE(p.FitEvaluate({0}));
}

// CPUE_t = q N_t = q N0 - q K_t with K_t the catch removed before step t: a straight line
// through the planted data.
TEST(Leslie, RegressionOnTheCatchRemovedBeforeEachStepRecoversThePlantedStock) {
  auto f = PlantedLeslie();
  const TDepletionStart start = f.p.LeslieRegression();
  ASSERT_TRUE(start.regressionUsed);
  EXPECT_NEAR(start.n0, 1000.0, 1e-6);
  EXPECT_NEAR(start.q, 0.01, 1e-12);
  TVariateArray values(1);
  f.p.SetDefaultValues(values);
  EXPECT_NEAR(values[0], 1000.0, 1e-6);
}

// Accumulating the catch of the step itself (self[i] := self[i-1] + v[i]) shifts every x by
// the step's own catch and biases both answers; the model does not use it.
TEST(Leslie, RegressionIncludingTheCurrentCatchWouldBeBiased) {
  const TVector catches{100, 180, 36, 102.6, 58.14};
  const TVector effort{10, 20, 5, 15, 10};
  TVector cpue = catches, x(5);
  cpue.Divide(effort);
  x.CumulativeSum(catches);
  TVariateArray coef;
  ASSERT_TRUE(cpue.SimpleRegression(x, coef));
  EXPECT_NEAR(-coef[0] / coef[1], 1018.21, kQuoted);
  EXPECT_NEAR(-coef[1], 0.011102, 1e-6);
  auto f = PlantedLeslie();
  EXPECT_GT(std::fabs(f.p.LeslieRegression().n0 - 1018.21), 10.0);
}

// A step with a catch but no recorded effort leaves the regression, yet its catch still
// depletes the later steps: N0 = 1000, q = 0.01, the second step takes 50 with effort missing.
TEST(Leslie, RowsLeftOutStillCountTheirCatchInTheDepletion) {
  struct Case {
    const char* name;
    Fishery<TLeslie> f;
  };
  Case cases[] = {
      {"missing effort", {{100, 50, 170, 34, 64.6}, {10, NAN, 20, 5, 10}}},
      {"zero effort and catch", {{100, 0, 180, 36, 102.6}, {10, 0, 20, 5, 15}}},
  };
  for (Case& c : cases) {
    const TDepletionStart start = c.f.p.LeslieRegression();
    EXPECT_TRUE(start.regressionUsed) << c.name;
    EXPECT_NEAR(start.n0, 1000.0, 1e-6) << c.name;
    EXPECT_NEAR(start.q, 0.01, 1e-12) << c.name;
  }
}

TEST(Leslie, StartValueNeverFallsBelowTheTotalCatchPlusOne) {
  struct Case {
    const char* name;
    std::initializer_list<double> catches, effort;
  };
  const Case cases[] = {
      {"catch rate rising", {10, 20, 40}, {1, 1, 1}},
      {"one usable row", {10, 0, 0}, {1, 0, 0}},
      {"constant catch rate", {10, 10, 10}, {1, 1, 1}},
      {"regression below the catch", {50, 10, 10}, {1, 1, 10}},
  };
  for (const Case& c : cases) {
    Fishery<TLeslie> f(c.catches, c.effort);
    double total = 0;
    for (double x : c.catches) total += x;
    TVariateArray values(1);
    f.p.SetDefaultValues(values);
    EXPECT_GE(values[0], total + 1.0) << c.name;
    EXPECT_TRUE(f.p.Hindcast(values)) << c.name;
  }
  TLeslie alone;  // no gears at all
  alone.SetCatchData(*Column({5, 6}));
  TVariateArray values(1);
  alone.SetDefaultValues(values);
  EXPECT_DOUBLE_EQ(values[0], 12.0);
}

// Projection from the drawn stock now: N_(t+1) = N_t e^(-F), catch N_t (1 - e^(-F)).
TEST(Leslie, DrawnStockNowSetsTheStateAndTheProjection) {
  auto f = PlantedLeslie();
  FillEffort(f.gears, 20.0);  // F = 0.2 from now on
  for (double nNow : {800.0, 1200.0}) {
    ASSERT_TRUE(f.p.Project({nNow}));
    const int now = f.p.GetNowStep();
    EXPECT_DOUBLE_EQ(f.p.StockAt(now), nNow);
    EXPECT_NEAR(f.p.StockAt(0), nNow + 476.74, kTight * nNow);  // the history behind it
    EXPECT_NEAR(f.p.StockAt(now + 1), nNow * std::exp(-0.2), kTight * nNow);
    EXPECT_NEAR(f.p.GetCurrentCatch(), nNow * (1 - std::exp(-0.2)), kTight * nNow);
    EXPECT_NEAR(f.p.GetCurrentF(), 0.2, kTight);
    EXPECT_NEAR(f.p.CatchAt(now + 1), nNow * std::exp(-0.2) * (1 - std::exp(-0.2)), kTight * nNow);
  }
  EXPECT_FALSE(f.p.Project({0.0}));
  EXPECT_FALSE(f.p.Project({-5.0}));
}

TEST(Leslie, StepWithoutFishingCatchesNothing) {
  auto f = PlantedLeslie();
  FillEffort(f.gears, 0.0);
  ASSERT_TRUE(f.p.Project({500}));
  for (int t = f.p.GetNowStep(); t < f.p.GetEndStep(); ++t) {
    EXPECT_EQ(f.p.GearCatchAt(0, t), 0.0);
    EXPECT_EQ(f.p.StockAt(t + 1), 500.0);
  }
}

// Two gears, F = 0.1 + 0.3; a quota of 50 out of a stock of 1000 (which would give 329.7)
// takes F' = -ln(1 - 50/1000) and scales both gears' effort by F'/F.
TEST(Leslie, QuotaScalesEveryGearAlikeAndIsCaughtExactly) {
  GearArray gears = MakeGears({0.1, 0.3});
  TLeslie p;
  p.SetGears(gears);
  p.SetProjectionLength(2);
  FillEffort(gears, 1.0);
  p.SetQuotaData(*Column({50, 50, 50}));
  ASSERT_TRUE(p.Project({1000}));
  const double m = -std::log(1 - 0.05) / 0.4;
  EXPECT_NEAR(p.GearEffortAt(0, 0), m, kRoot);
  EXPECT_NEAR(p.GearEffortAt(1, 0), m, kRoot);
  EXPECT_NEAR(p.GearCatchAt(0, 0), 12.5, kRoot);
  EXPECT_NEAR(p.GearCatchAt(1, 0), 37.5, kRoot);
  EXPECT_NEAR(p.StockAt(1), 950.0, kRoot);
  EXPECT_NEAR(p.GetCurrentCatch(), 50.0, kRoot);
}

TEST(Leslie, RefugeChangeScalesTheStockAfterTheStepNow) {
  GearArray gears = MakeGears({0.1});
  TLeslie p;
  p.SetGears(gears);
  p.SetProjectionLength(2);
  FillEffort(gears, 0.0);
  p.SetCurrentRefuge(0.2);
  p.SetNewRefuge(0.5);
  ASSERT_TRUE(p.Project({800}));
  EXPECT_NEAR(p.StockAt(1), 500.0, kTight);
  EXPECT_NEAR(p.StockAt(2), 500.0, kTight);
}

TEST(Leslie, PredictRateSumsTheRates) {
  TLeslie p;
  TVector rate{1, 2, 3.5};
  TVariateArray values(1);
  p.PredictRate(rate, values);
  EXPECT_DOUBLE_EQ(values[0], 6.5);
  TVariateArray none;
  EXPECT_THROW(p.PredictRate(rate, none), EPopulation);
}

TEST(DeLury, WithoutNaturalMortalityBehavesAsLeslie) {
  auto leslie = PlantedLeslie();
  Fishery<TDelury> delury({100, 180, 36, 102.6, 58.14}, {10, 20, 5, 15, 10});
  ASSERT_TRUE(leslie.p.Hindcast({1000}));
  ASSERT_TRUE(delury.p.Hindcast({1000, 0}));
  for (int t = 0; t <= 5; ++t) EXPECT_NEAR(delury.p.StockAt(t), leslie.p.StockAt(t), kTight) << t;
  FillEffort(leslie.gears, 15.0);
  FillEffort(delury.gears, 15.0);
  ASSERT_TRUE(leslie.p.Project({640}));
  ASSERT_TRUE(delury.p.Project({640, 0}));
  for (int t = 0; t <= leslie.p.GetEndStep(); ++t) {
    EXPECT_NEAR(delury.p.StockAt(t), leslie.p.StockAt(t), kTight) << t;
  }
}

// N_(t+1) = N_t e^(-M) - C_t e^(-M/2) forward, and back again.
TEST(DeLury, HindcastAndFitEvaluateAreInverse) {
  TDelury p;
  EXPECT_EQ(p.GetTitle(), "Linear depletion with natural mortality");
  EXPECT_EQ(p.GetParamName(1), "M");
  EXPECT_EQ(p.GetUpperBound(1), 10.0);
  p.SetCatchData(*Column({100, 100, 100}));
  ASSERT_TRUE(p.Hindcast({1000, 0.3}));
  const double n1 = 1000 * std::exp(-0.3) - 100 * std::exp(-0.15);
  EXPECT_NEAR(p.StockAt(1), n1, kTight);
  const double nNow = p.StockAt(3);
  ASSERT_TRUE(p.FitEvaluate({nNow, 0.3}));
  EXPECT_NEAR(p.GetValue(0), 1000.0, 1e-9);
}

// An undefined natural mortality is no trial of a fit, though the zero test would take it for 0.
TEST(DeLury, UndefinedNaturalMortalityIsInvalid) {
  TDelury p;
  p.SetCatchData(*Column({100, 100, 100}));
  for (double M : {static_cast<double>(NAN), HUGE_VAL}) {
    EXPECT_FALSE(p.Hindcast({1000, M})) << M;
    EXPECT_FALSE(p.FitEvaluate({700, M})) << M;
  }
  EXPECT_TRUE(p.Hindcast({1000, 0.0}));
  EXPECT_TRUE(p.FitEvaluate({700, 0.0}));
}

// N_now > 0 exactly when N0 > sum C_t e^(M (t + 1/2)): 484.71 for three catches of 100.
TEST(DeLury, HindcastFloorIsWhereTheStockNowVanishes) {
  TDelury p;
  p.SetCatchData(*Column({100, 100, 100}));
  const double floor = p.HindcastFloor(0.3);
  EXPECT_NEAR(floor, 484.7146, 1e-4);
  EXPECT_TRUE(p.Hindcast({floor * (1 + 1e-9), 0.3}));
  EXPECT_FALSE(p.Hindcast({floor * (1 - 1e-9), 0.3}));
}

// With the catch rate a straight line in K = 100, 174.08, 228.96 the regression is exact:
// y = 10 - 0.01 K gives N0 = 1000; y = 10 - 0.03 K gives 333.3, which is below the floor and is
// raised above it, so that the fit starts from a valid hindcast.
TEST(DeLury, StartValuesFromTheDecayedCatchAreFlooredWhereTheHindcastStaysPositive) {
  const double K[] = {100, 100 * std::exp(-0.3) + 100, (100 * std::exp(-0.3) + 100) * std::exp(-0.3) + 100};
  EXPECT_NEAR(K[1], 174.08, 5e-3);
  EXPECT_NEAR(K[2], 228.96, 5e-3);
  struct Case {
    double slope, expected;
  };
  const Case cases[] = {{0.01, 1000.0}, {0.03, 484.7146 + 4.847146}};
  for (const Case& c : cases) {
    Fishery<TDelury> f({10 - c.slope * K[0], 10 - c.slope * K[1], 10 - c.slope * K[2]}, {1, 1, 1}, 0.01, 3,
                       {100, 100, 100});
    TVariateArray values(2);
    f.p.SetDefaultValues(values);
    EXPECT_NEAR(values[0], c.expected, 1e-3) << c.slope;
    EXPECT_DOUBLE_EQ(values[1], 0.3);
    EXPECT_TRUE(f.p.Hindcast(values)) << c.slope;
  }
  // One row: no slope, the floor.
  Fishery<TDelury> one({10}, {1}, 0.01, 3, {100});
  TVariateArray values(2);
  one.p.SetDefaultValues(values);
  EXPECT_NEAR(values[0], 100 * std::exp(0.15) * 1.01, 1e-9);  // floor + 1% (more than 1)
}

// Catch equation with natural mortality: C = N (1 - e^(-(F + M))) F / (F + M). N = 1000, M =
// 0.3 and F = 0.5 would take 344.2; a quota of 100 needs the F that solves the equation (the
// remainder N - Q would ask for a negative effort).
TEST(DeLury, QuotaSolvesTheCatchEquationWithNaturalMortality) {
  GearArray gears = MakeGears({0.5});
  TDelury p;
  p.SetGears(gears);
  p.SetProjectionLength(1);
  FillEffort(gears, 1.0);
  p.SetQuotaData(*Column({100, 100}));
  ASSERT_TRUE(p.Project({1000, 0.3}));
  const double F = 0.5 * p.GearEffortAt(0, 0);
  EXPECT_GT(F, 0.0);
  EXPECT_LT(F, 0.5);
  EXPECT_NEAR(1000 * (1 - std::exp(-(F + 0.3))) * F / (F + 0.3), 100.0, kRoot);
  EXPECT_NEAR(p.StockAt(1), 1000 * std::exp(-(F + 0.3)), kRoot);
  EXPECT_NEAR(p.GetCurrentCatch(), 100.0, kRoot);
}

TEST(DeLury, QuotaThatCannotBindLeavesTheCatchAndANegativeQuotaInvalidatesTheDraw) {
  GearArray gears = MakeGears({0.5});
  TDelury p;
  p.SetGears(gears);
  p.SetProjectionLength(1);
  FillEffort(gears, 1.0);
  p.SetQuotaData(*Column({5000, 5000}));  // above the stock: never reached
  ASSERT_TRUE(p.Project({1000, 0.3}));
  EXPECT_NEAR(p.GetCurrentCatch(), 1000 * (1 - std::exp(-0.8)) * 0.5 / 0.8, kTight);
  EXPECT_DOUBLE_EQ(p.GearEffortAt(0, 0), 1.0);
  p.SetQuotaData(*Column({-1, -1}));
  EXPECT_FALSE(p.Project({1000, 0.3}));
  EXPECT_EQ(p.StockAt(2), 0.0);
}

TEST(DeLury, PredictRateFollowsItsRecurrences) {
  TDelury p;
  p.SetCatchData(*Column({10, 20}));
  ASSERT_TRUE(p.Hindcast({100, 0.2}));
  TVector rate{1, 2};
  TVariateArray values(2);
  p.PredictRate(rate, values);
  const double e = std::exp(-0.2);
  const double l1 = 0.2 * (20 * std::exp(-0.1) / 2 - p.StockAt(1) * e);
  EXPECT_NEAR(values[0], 1 + 2 * e, kTight);
  EXPECT_NEAR(values[1], 2 * l1, kTight);
}

TEST(LeslieExperiment, HindcastCoversTheFractionAndTheStateIsReportedWhole) {
  TLeslieExperiment p;
  EXPECT_EQ(p.GetParamName(0), "Binf");
  EXPECT_EQ(p.GetParamName(1), "Bnow");
  EXPECT_EQ(p.GetDescription(1), "Current Biomass");
  p.SetCatchData(*Column({100, 200}));
  ASSERT_TRUE(p.Hindcast({2000, 0.5}));
  EXPECT_DOUBLE_EQ(p.GetAreaFraction(), 0.5);
  EXPECT_DOUBLE_EQ(p.StockAt(2), 700);
  TVariateArray values(2);
  p.CurrentStateValues(values);
  EXPECT_DOUBLE_EQ(values[0], 1400);
  // A fraction outside (0, 1] is an invalid trial, not an error.
  EXPECT_FALSE(p.Hindcast({2000, 0.0}));
  EXPECT_FALSE(p.Hindcast({2000, 1.5}));
  EXPECT_FALSE(p.Project({2000, 1.5}));
}

TEST(LeslieExperiment, StartValuesSpreadTheLeslieStartOverARandomFraction) {
  GlobalRan().Seed(17);
  Fishery<TLeslieExperiment> f({100, 180, 36, 102.6, 58.14}, {10, 20, 5, 15, 10});
  TVariateArray values(2);
  f.p.SetDefaultValues(values);
  EXPECT_GE(values[1], 0.01);
  EXPECT_LT(values[1], 1.0);
  EXPECT_DOUBLE_EQ(f.p.GetAreaFraction(), values[1]);
  EXPECT_NEAR(values[0] * values[1], 1000.0, 1e-6);
  TVector rate{1, 2};
  f.p.PredictRate(rate, values);
  EXPECT_DOUBLE_EQ(values[0], 3);
  EXPECT_DOUBLE_EQ(values[1], 0);
}

template <class Model>
void ExpectRoundTrip(Model& p, int params) {
  p.SetCatchData(*Column({3, 4}));
  p.SetProjectionLength(4);
  for (int i = 0; i < params; ++i) p.SetValue(i, 0.25 * (i + 1));
  std::stringstream buffer(Saved(p));
  TReader r(buffer);
  Model back(r);
  EXPECT_EQ(back.GetTitle(), p.GetTitle());
  EXPECT_EQ(back.GetNowStep(), 2);
  EXPECT_EQ(back.GetEndStep(), 7);
  for (int i = 0; i < params; ++i) {
    EXPECT_EQ(back.GetValue(i), p.GetValue(i));
    EXPECT_EQ(back.GetParamName(i), p.GetParamName(i));
  }
}

TEST(DepletionStream, SectionsRoundTrip) {
  TLeslie leslie;
  ExpectRoundTrip(leslie, 1);
  TLeslieExperiment experiment;
  ExpectRoundTrip(experiment, 2);
  TDelury delury;
  ExpectRoundTrip(delury, 2);
}

TEST(DepletionStream, AnotherModelsSectionIsRejected) {
  TDelury delury;
  std::stringstream buffer(Saved(delury));
  TReader r(buffer);
  EXPECT_THROW(TLeslie back(r), EPopulation);
}

TEST(Depletion, LinkedSpeciesAreOfTheSameModel) {
  GearArray gears = MakeGears({0.1});
  TDelury master;
  master.SetGears(gears);
  std::unique_ptr<TPopulation> linked;
  master.CreateLinked(linked, 1);
  EXPECT_NE(dynamic_cast<TDelury*>(linked.get()), nullptr);
  TLeslieExperiment experiment;
  std::unique_ptr<TPopulation> other;
  experiment.CreateLinked(other, 1);
  EXPECT_NE(dynamic_cast<TLeslieExperiment*>(other.get()), nullptr);
  TLeslie leslie;
  std::unique_ptr<TPopulation> third;
  leslie.CreateLinked(third, 2);
  EXPECT_NE(dynamic_cast<TLeslie*>(third.get()), nullptr);
  EXPECT_EQ(third->GetInstanceNumber(), 2);
}

}  // namespace
}  // namespace qf
