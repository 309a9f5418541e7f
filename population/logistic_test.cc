// Tests of the logistic biomass model against its closed forms: the MSY level that holds the
// stock still, harvest fractions, recovery steps worked by hand, and data simulated from known
// parameters.
#include "population/logistic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "population/population_test_support.h"

namespace qf {
namespace {

using test::Column;
using test::FillEffort;
using test::MakeGears;
using test::Saved;

constexpr double kInf = std::numeric_limits<double>::infinity();
// A few steps of arithmetic on values near 1000: ulps.
constexpr double kTight = 1e-9;
// Figures quoted to six significant digits.
constexpr double kQuoted = 5e-6;

// r = 0.4, Binf = 1000, one gear of catchability q with effort e at every step, no history.
struct Stock {
  GearArray gears;
  TLogistic p;
  explicit Stock(double q = 1.0, double e = 0.0, int projection = 4) {
    gears = MakeGears({q});
    p.SetGears(gears);
    p.SetProjectionLength(projection);
    FillEffort(gears, e);
  }
};

TEST(Logistic, NamesBoundsAndTitle) {
  TLogistic p;
  EXPECT_EQ(p.GetTitle(), "Logistic biomass growth");
  EXPECT_EQ(p.GetParamName(0), "Bnow");
  EXPECT_EQ(p.GetParamName(1), "r");
  EXPECT_EQ(p.GetParamName(2), "Binf");
  EXPECT_EQ(p.GetDescription(2), "Unexploited Biomass");
  EXPECT_EQ(p.GetUpperBound(0), 1.0);
  EXPECT_EQ(p.GetUpperBound(1), 2.0);
  EXPECT_EQ(p.GetUpperBound(2), kInf);
}

// The catch says nothing about a fraction: the bounds of Bnow stay [0, 1].
TEST(Logistic, CatchDataLeavesTheFractionsBounds) {
  TLogistic p;
  p.SetCatchData(*Column({250, 300}));
  p.SetInitialBounds();
  EXPECT_EQ(p.GetLowerBound(0), 0.0);
  EXPECT_EQ(p.GetUpperBound(0), 1.0);
  EXPECT_EQ(p.GetUpperBound(2), kInf);
}

// MSY = r Binf / 4 = 100 at half of Binf, taken by the harvest fraction r/2 = 0.2, that is F =
// -ln 0.8. Fished at that F from B = 500 the stock stays at 500 and yields 100 every step.
TEST(Logistic, FishingAtFMSYHoldsTheStockAtHalfBinfAndYieldsMSY) {
  const double fMsy = -std::log(0.8);
  Stock s(fMsy, 1.0);
  ASSERT_TRUE(s.p.Project({0.5, 0.4, 1000}));
  EXPECT_NEAR(s.p.MaximumSustainableYield(), 100.0, kTight);
  EXPECT_NEAR(s.p.FishingMortalityAtMSY(), 0.223144, kQuoted);
  for (int t = 0; t < s.p.GetEndStep(); ++t) {
    EXPECT_NEAR(s.p.StockAt(t), 500.0, kTight) << t;
    EXPECT_NEAR(s.p.CatchAt(t), 100.0, kTight) << t;
  }
  EXPECT_NEAR(s.p.GetCurrentCatch(), 100.0, kTight);
  EXPECT_NEAR(s.p.GetCurrentF(), fMsy, kTight);
  EXPECT_NEAR(s.p.ResourceState(), 0.5, kTight);
}

// Equilibrium yield at harvest fraction h is h Binf (1 - h/r), proportional to h (r - h):
// from 0.1 to 0.2 at r = 0.4 the yield rises from 0.03 to 0.04.
TEST(Logistic, RelativeYieldOfTwoHarvestFractions) {
  const double F = -std::log(0.9);
  Stock s(F, 1.0);
  ASSERT_TRUE(s.p.Project({0.5, 0.4, 1000}));
  const double x = -std::log(0.8) / F;
  EXPECT_NEAR(s.p.RelativeYield(x), 4.0 / 3.0, kTight);
  EXPECT_NEAR(s.p.RelativeYield(1.0), 1.0, kTight);
  Stock idle(F, 0.0);
  ASSERT_TRUE(idle.p.Project({0.5, 0.4, 1000}));
  EXPECT_EQ(idle.p.RelativeYield(2.0), 0.0);  // no current yield to compare with
}

// d -> d (1 + r (1 - d)): 0.5, 0.6, 0.696, 0.780634; 0.7 is crossed 0.95274 of the way
// through the third step.
TEST(Logistic, TimeToRecoveryInterpolatesTheCrossingStep) {
  Stock s;
  struct Case {
    double bnow, r, fraction, expected;
  };
  const Case cases[] = {
      {0.5, 0.4, 0.7, 2.04726},                         // worked by hand above
      {0.7, 0.4, 0.7, 0.0},                             // already there
      {0.9, 0.4, 0.7, 0.0},     {0.0, 0.4, 0.7, kInf},  // no stock never grows
      {0.5, 0.0, 0.7, kInf},                            // no growth
      {0.5, 0.4, 1.5, kInf},                            // beyond the unexploited level
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(s.p.Project({c.bnow > 0 ? c.bnow : 0.5, c.r, 1000}));
    if (c.bnow == 0.0) {
      s.p.Hindcast({0.0, c.r, 1000});  // a zero state now
    }
    const double t = s.p.TimeToRecovery(c.fraction);
    if (std::isinf(c.expected)) {
      EXPECT_EQ(t, kInf) << c.bnow << " " << c.r << " " << c.fraction;
    } else {
      EXPECT_NEAR(t, c.expected, kQuoted) << c.bnow;
    }
  }
}

TEST(Logistic, ProjectionWithoutHistoryStartsFromTheDrawnFraction) {
  Stock s(0.1, 0.0, 3);
  ASSERT_EQ(s.p.GetNowStep(), 0);
  ASSERT_TRUE(s.p.Project({0.3, 0.4, 1000}));
  // Unfished logistic growth from 300: 300 + 0.4 * 300 * 0.7 = 384, then 478.6...
  EXPECT_DOUBLE_EQ(s.p.StockAt(0), 300.0);
  EXPECT_NEAR(s.p.StockAt(1), 384.0, kTight);
  EXPECT_NEAR(s.p.StockAt(2), 384.0 + 0.4 * 384.0 * (1 - 0.384), kTight);
  for (int t = 0; t < s.p.GetEndStep(); ++t) EXPECT_EQ(s.p.GearCatchAt(0, t), 0.0);
}

// Two gears, F = 0.1 + 0.3 from B = 500 would take 164.8; a quota of 60 scales both efforts
// by -ln(1 - 60/500) / 0.4 and splits the catch 1 : 3.
TEST(Logistic, QuotaScalesEveryGearAlikeAndTheCatchesAddUpToIt) {
  GearArray gears = MakeGears({0.1, 0.3});
  TLogistic p;
  p.SetGears(gears);
  p.SetProjectionLength(2);
  FillEffort(gears, 1.0);
  p.SetQuotaData(*Column({60, 60, 60}));
  ASSERT_TRUE(p.Project({0.5, 0.4, 1000}));
  const double m = -std::log(1 - 60.0 / 500.0) / 0.4;
  EXPECT_NEAR(p.GearEffortAt(0, 0), m, kTight);
  EXPECT_NEAR(p.GearEffortAt(1, 0), m, kTight);
  EXPECT_NEAR(p.GearCatchAt(0, 0), 15.0, kTight);
  EXPECT_NEAR(p.GearCatchAt(1, 0), 45.0, kTight);
  EXPECT_NEAR(p.StockAt(1), 500 + 100 - 60, kTight);
  p.SetQuotaData(*Column({-1, -1, -1}));
  EXPECT_FALSE(p.Project({0.5, 0.4, 1000}));
}

// Refuge 0 -> 0.5 with harvest fraction 0.1 from 500: the fished part gives 50 and grows to
// 550, half of which moves into the protected part. Next step each half grows by
// 550 * 0.2 * (1 - 275/500) = 49.5 and the fished half loses 27.5: 621.5.
TEST(Logistic, RisingRefugeMovesHalfTheFishedPartIntoTheProtectedPart) {
  Stock s(-std::log(0.9), 1.0, 3);
  s.p.SetCurrentRefuge(0.0);
  s.p.SetNewRefuge(0.5);
  ASSERT_TRUE(s.p.Project({0.5, 0.4, 1000}));
  EXPECT_NEAR(s.p.GetCurrentCatch(), 50.0, kTight);
  EXPECT_NEAR(s.p.StockAt(1), 550.0, kTight);
  EXPECT_NEAR(s.p.GearCatchAt(0, 1), 27.5, kTight);
  EXPECT_NEAR(s.p.StockAt(2), 621.5, kTight);
}

// Without fishing the split does not matter: both parts grow in proportion.
TEST(Logistic, TwoAreasWithoutFishingFollowTheSingleAreaCurve) {
  Stock one(0.1, 0.0, 5), two(0.1, 0.0, 5);
  two.p.SetCurrentRefuge(0.3);
  two.p.SetNewRefuge(0.6);
  ASSERT_TRUE(one.p.Project({0.2, 0.7, 800}));
  ASSERT_TRUE(two.p.Project({0.2, 0.7, 800}));
  for (int t = 0; t <= one.p.GetEndStep(); ++t) EXPECT_NEAR(two.p.StockAt(t), one.p.StockAt(t), kTight) << t;
}

TEST(Logistic, FailedProjectionsAreInvalidWithoutRaising) {
  struct Case {
    const char* name;
    TVariateArray values;
    double effort;
  };
  const Case cases[] = {
      {"no unexploited biomass", {0.5, 0.4, 0.0}, 0.0},
      {"no stock now", {0.0, 0.4, 1000}, 0.0},
      {"growth overshoots", {1.6, 2.0, 1000}, 0.0},  // 1600 + 2 * 1600 * (1 - 1.6) < 0
      {"undefined parameter", {0.5, NAN, 1000}, 0.0},
  };
  for (const Case& c : cases) {
    Stock s(1.0, c.effort, 30);
    EXPECT_FALSE(s.p.Project(c.values)) << c.name;
    EXPECT_EQ(s.p.StockAt(s.p.GetEndStep()), 0.0) << c.name;
  }
}

// The last state is not the start of any step, yet it must be a stock too: 1600 + 2 * 1600 *
// (1 - 1.6) = -320 after one step, alone or with a refuge rising from 0 to 0.5.
TEST(Logistic, NegativeLastStateIsInvalidEvenInAOneStepProjection) {
  for (bool twoAreas : {false, true}) {
    Stock s(1.0, 0.0, 0);
    ASSERT_EQ(s.p.GetEndStep(), 1);
    if (twoAreas) s.p.SetNewRefuge(0.5);
    EXPECT_FALSE(s.p.Project({1.6, 2.0, 1000})) << twoAreas;
    EXPECT_EQ(s.p.StockAt(1), 0.0) << twoAreas;
    EXPECT_TRUE(s.p.Project({0.5, 2.0, 1000})) << twoAreas;
  }
}

// Backwards steps must invert the forward ones even when r / Binf is far below 1e-12, where the
// growth r B (1 - B / Binf) ~ r B is still a thousandth of the stock; an undefined r is no fit.
TEST(Logistic, FitEvaluateInvertsTheHindcastAtAVeryLargeUnexploitedBiomass) {
  TLogistic p;
  p.SetCatchData(*Column({1e6, 2e6, 1.5e6, 1e6}));
  const double Binf = 1e10, r = 1e-3;
  ASSERT_TRUE(p.Hindcast({0.5, r, Binf}));
  const double fractionNow = p.StockAt(4) / Binf;
  ASSERT_TRUE(p.FitEvaluate({fractionNow, r, Binf}));
  EXPECT_NEAR(p.GetValue(0), 0.5, 1e-12);
  EXPECT_FALSE(p.FitEvaluate({fractionNow, NAN, Binf}));
}

TEST(Logistic, TimeToRecoveryOfAnUndefinedStateIsUndefined) {
  Stock s;
  ASSERT_FALSE(s.p.Project({NAN, 0.4, 1000}));
  EXPECT_TRUE(std::isnan(s.p.TimeToRecovery(0.7)));
}

TEST(Logistic, HindcastAndFitEvaluateAreInverse) {
  TLogistic p;
  p.SetCatchData(*Column({100, 150, 120, 80}));
  ASSERT_TRUE(p.Hindcast({0.8, 0.5, 1000}));
  EXPECT_NEAR(p.StockAt(1), 800 + 0.5 * 800 * 0.2 - 100, kTight);
  const double fractionNow = p.StockAt(4) / 1000;
  ASSERT_TRUE(p.FitEvaluate({fractionNow, 0.5, 1000}));
  EXPECT_NEAR(p.GetValue(0), 0.8, 1e-12);
  TVariateArray values(3);
  p.CurrentStateValues(values);
  EXPECT_NEAR(values[0], fractionNow, 1e-12);
  // A catch the stock cannot bear.
  EXPECT_FALSE(p.Hindcast({0.08, 0.5, 1000}));
  EXPECT_EQ(p.StockAt(4), 0.0);
  EXPECT_FALSE(p.Hindcast({0.5, 0.5, 0.0}));
}

// Data simulated from r = 0.3, Binf = 2000, q = 0.001, B_0 = 1600 with catches q E B: the catch
// rate regression is exact, and the first fraction is the mean of the first two rates over q Binf.
TEST(Logistic, StartValuesRecoverSimulatedParameters) {
  const double effort[] = {100, 150, 200, 250, 200, 150, 100, 120, 80};
  const double q = 0.001, r = 0.3, Binf = 2000;
  double B = 1600;
  TDataVector catches(9);
  GearArray gears = MakeGears({q});
  TLogistic p;
  p.SetGears(gears);
  std::vector<double> c(9);
  for (int t = 0; t < 9; ++t) {
    c[static_cast<size_t>(t)] = q * effort[t] * B;
    catches.SetValue(t, c[static_cast<size_t>(t)]);
    B = B + r * B * (1 - B / Binf) - c[static_cast<size_t>(t)];
  }
  p.SetCatchData(catches);
  p.SetProjectionLength(2);
  for (int t = 0; t < 9; ++t) {
    p.SetGearCatchAt(0, t, c[static_cast<size_t>(t)]);
    p.SetGearEffortAt(0, t, effort[t]);
  }
  TVariateArray values(3);
  p.SetDefaultValues(values);
  EXPECT_NEAR(values[1], r, 1e-9);
  EXPECT_NEAR(values[2], Binf, 1e-5);
  EXPECT_NEAR(values[0], 0.784, 1e-9);
  EXPECT_TRUE(p.Hindcast(values));
}

// Too few rows: Bnow = 1, r = 0.5 and the smallest valid Binf found to within 10 (271.875
// for three catches of 100), plus 10.
TEST(Logistic, StartValuesWithoutEnoughDataBisectForTheSmallestValidStock) {
  TLogistic p;
  p.SetCatchData(*Column({100, 100, 100}));
  TVariateArray values(3);
  p.SetDefaultValues(values);
  EXPECT_EQ(values[0], 1.0);
  EXPECT_EQ(values[1], 0.5);
  EXPECT_NEAR(values[2], 281.875, 1e-9);
  EXPECT_TRUE(p.Hindcast({1.0, 0.5, 271.875}));
  EXPECT_FALSE(p.Hindcast({1.0, 0.5, 261.875}));
}

TEST(Logistic, DataUpperLimitIsHalfTheLargestOfTheColumnTwoFurtherOn) {
  TLogistic p;
  auto a = Column({1, 2}), b = Column({3, 4}), c = Column({5, 9});
  const std::vector<const TDataVector*> columns = {a.get(), b.get(), c.get()};
  EXPECT_DOUBLE_EQ(p.DataUpperLimit(0, columns), 4.5);
  EXPECT_THROW(p.DataUpperLimit(1, columns), EPopulation);
}

TEST(Logistic, ReferencePointsInClosedForm) {
  Stock s(-std::log(0.9), 1.0);
  ASSERT_TRUE(s.p.Project({0.5, 0.4, 1000}));
  s.p.ComputeReferencePoints({});
  EXPECT_NEAR(s.p.ReferencePoint(rpCurrentStatus), 0.5, kTight);
  EXPECT_NEAR(s.p.ReferencePoint(rpMSY), 100.0, kTight);
  EXPECT_NEAR(s.p.ReferencePoint(rpCatchToMSY), 0.5, kTight);  // catch now 50
  EXPECT_NEAR(s.p.ReferencePoint(rpFToFAtMSY), std::log(0.9) / std::log(0.8), kTight);
  EXPECT_NEAR(s.p.ReferencePoint(rpTimeToUnexploited), 2.04726, kQuoted);
  EXPECT_NEAR(s.p.ReferencePoint(rpUnexploitedCpue), 2.0, kTight);
}

TEST(Logistic, StreamRoundTripAndLinkedSpecies) {
  Stock s(0.2, 1.0);
  s.p.SetCatchData(*Column({10, 20}));
  s.p.SetValue(0, 0.4);
  s.p.SetValue(1, 0.3);
  s.p.SetValue(2, 900);
  std::stringstream buffer(Saved(s.p));
  TReader r(buffer);
  TLogistic back(r);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back.GetValue(i), s.p.GetValue(i));
  EXPECT_EQ(back.GetNowStep(), 2);
  EXPECT_EQ(back.GetTitle(), "Logistic biomass growth");
  std::unique_ptr<TPopulation> linked;
  s.p.CreateLinked(linked, 1);
  EXPECT_NE(dynamic_cast<TLogistic*>(linked.get()), nullptr);
}

}  // namespace
}  // namespace qf
