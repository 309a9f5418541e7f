// The enhancement model's projection: components, the equilibrium as its fixed point, zero
// stocking and zero effort, the catch now and floating-point faults.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "population/enh_neg_exp.h"
#include "population/enh_test_support.h"

namespace qf {
namespace {

using test::SoleExample;

// Sums of 24 ages of three components: agreement to rounding.
constexpr double kSum = 1e-12;
// The goal for an unchanged regime: the equilibrium repeats itself over 50 steps.
constexpr double kFixedPoint = 1e-9;

struct Regime {
  double density;
  double size;
};
constexpr Regime kRegimes[] = {{0.0, 2.0}, {1e7, 8.0}, {1e8, 8.0}, {5e7, 2.0}, {5e7, 14.0}};

TEST(EnhProjectionTest, EquilibriumIsTheFixedPointOfAnUnchangedRegime) {
  for (const Regime& r : kRegimes) {
    SoleExample ex(1.0, r.density, r.size, 50);
    ASSERT_TRUE(ex.Project()) << r.density;
    const double B = ex.model.StockAt(0);
    ASSERT_GT(B, 0.0);
    const double now = ex.model.GetYieldNow();
    for (std::int32_t t = 1; t <= 50; ++t) {
      EXPECT_NEAR(ex.model.StockAt(t) / B, 1.0, kFixedPoint) << "density " << r.density << ", step " << t;
      EXPECT_NEAR(ex.model.CatchAt(t) / now, 1.0, kFixedPoint) << "density " << r.density << ", step " << t;
    }
  }
}

// The equilibrium's components, and so the hatchery-type share, hold too.
TEST(EnhProjectionTest, ComponentsOfTheEquilibriumHold) {
  SoleExample ex(1.0, 1e8, 8.0, 50);
  ASSERT_TRUE(ex.Project());
  const double wild = ex.model.WildBiomass();
  const double hatchery = ex.model.HatcheryBiomass();
  const double stocked = ex.model.StockedBiomass();
  ASSERT_GT(hatchery, 0.0);
  ex.model.ForgetEquilibrium();
  ex.model.SolveEquilibrium();
  EXPECT_NEAR(wild / ex.model.WildBiomass(), 1.0, kFixedPoint);
  EXPECT_NEAR(hatchery / ex.model.HatcheryBiomass(), 1.0, kFixedPoint);
  EXPECT_NEAR(stocked / ex.model.StockedBiomass(), 1.0, kFixedPoint);
}

// The step now is the equilibrium; FCurrentCatch carries its yield to the economic model.
TEST(EnhProjectionTest, CatchNowIsTheYieldAndTheFirstProjectedCatch) {
  SoleExample ex(1.0, 1e7, 8.0, 10);
  ASSERT_TRUE(ex.Project());
  EXPECT_GT(ex.model.GetYieldNow(), 0.0);
  EXPECT_EQ(ex.model.CurrentCatch(), ex.model.GetYieldNow());
  EXPECT_EQ(ex.model.GetCurrentCatch(), ex.model.GetYieldNow());
  EXPECT_NEAR(ex.model.CatchAt(1) / ex.model.GetYieldNow(), 1.0, kFixedPoint);
  EXPECT_DOUBLE_EQ(ex.model.GetCurrentF(), -std::log(1.0 - ex.model.GetYieldNow() / ex.model.StockAt(0)));
}

// Checked after projections of 1 to 8 steps, so that every step is the last one once.
TEST(EnhProjectionTest, ComponentsSumToTheTotalsAtEveryStep) {
  for (std::int32_t steps = 1; steps <= 8; ++steps) {
    // A regime change after now, so that the steps differ.
    SoleExample ex(1.0, 2e7, 6.0, steps);
    ex.model.SetNewStockingDensity(8e7);
    ex.model.SetNewStockingSize(10.0);
    for (std::int32_t t = 1; t <= ex.model.GetEndStep(); ++t) ex.gears[0]->SetEffortAt(t, 1.5);
    ASSERT_TRUE(ex.Project());
    const std::int32_t end = ex.model.GetEndStep();
    const auto& m = ex.model;
    const double biomass = m.WildBiomass() + m.HatcheryBiomass() + m.StockedBiomass();
    EXPECT_NEAR(biomass, m.StockAt(end), kSum * m.StockAt(end)) << "step " << end;
    const double catches = m.WildCatch() + m.HatcheryCatch() + m.StockedCatch();
    EXPECT_NEAR(catches, m.CatchAt(end), kSum * m.CatchAt(end)) << "step " << end;
    EXPECT_GT(m.HatcheryCatch(), 0.0);
    EXPECT_GT(m.StockedCatch(), 0.0);
    // Numbers: the catch at age of each age is the sum of the components' catches, which
    // together weigh the total catch.
    double weighed = 0.0;
    for (int i = 1; i <= m.LastAge(); ++i)
      weighed += m.CatchAtAge()[i] * m.WeightAtAge()[static_cast<size_t>(i)];
    EXPECT_NEAR(weighed, m.CatchAt(end), kSum * m.CatchAt(end)) << "step " << end;
    double byAge = 0.0;
    for (int i = 0; i <= m.LastAge(); ++i) {
      byAge += (m.Wild()[i] + m.Hatchery()[i] + m.Stocked()[i]) * m.WeightAtAge()[static_cast<size_t>(i)];
    }
    EXPECT_NEAR(byAge, m.StockAt(end), kSum * m.StockAt(end)) << "step " << end;
  }
}

// Released fish enter the stage-2 density dependence whatever their survival, so only a
// density of 0 leaves the wild-only model; at any stocking size it is then the same model.
TEST(EnhProjectionTest, ZeroStockingReproducesTheWildOnlyModel) {
  SoleExample wildOnly(1.0, 0.0, 2.0, 30);
  wildOnly.model.SetWildPreRecruitMortality(3.0);
  wildOnly.model.SetStockedPreRecruitMortality(5.0);
  for (std::int32_t t = 10; t <= 30; ++t) wildOnly.gears[0]->SetEffortAt(t, 2.0);
  ASSERT_TRUE(wildOnly.Project());
  for (double size : {5.0, 8.0, 14.0}) {
    SoleExample ex(1.0, 0.0, size, 30);
    ex.model.SetWildPreRecruitMortality(3.0);
    ex.model.SetStockedPreRecruitMortality(5.0);
    for (std::int32_t t = 10; t <= 30; ++t) ex.gears[0]->SetEffortAt(t, 2.0);
    ASSERT_TRUE(ex.Project());
    for (std::int32_t t = 0; t <= 30; ++t) {
      EXPECT_NEAR(ex.model.StockAt(t), wildOnly.model.StockAt(t), kSum * wildOnly.model.StockAt(t)) << t;
      EXPECT_NEAR(ex.model.CatchAt(t), wildOnly.model.CatchAt(t), kSum * wildOnly.model.CatchAt(t)) << t;
    }
    EXPECT_EQ(ex.model.HatcheryBiomass(), 0.0);
    EXPECT_EQ(ex.model.StockedBiomass(), 0.0);
    EXPECT_EQ(ex.model.HatcheryCatch(), 0.0);
    EXPECT_EQ(ex.model.StockedCatch(), 0.0);
  }
}

TEST(EnhProjectionTest, NoEffortMeansNoCatch) {
  SoleExample ex(0.0, 1e7, 8.0, 20);
  ASSERT_TRUE(ex.Project());
  for (std::int32_t t = 0; t <= 20; ++t) EXPECT_EQ(ex.model.CatchAt(t), 0.0) << t;
  EXPECT_EQ(ex.model.WildCatch(), 0.0);
  EXPECT_EQ(ex.model.HatcheryCatch(), 0.0);
  EXPECT_EQ(ex.model.StockedCatch(), 0.0);
  EXPECT_EQ(ex.model.GetYieldNow(), 0.0);
  EXPECT_EQ(ex.model.GetCurrentF(), 0.0);
}

// The run reads the catch and biomass of the last step: the projection writes it.
TEST(EnhProjectionTest, LastStepIsWritten) {
  SoleExample ex(1.0, 0.0, 2.0, 12);
  ASSERT_TRUE(ex.Project());
  const std::int32_t end = ex.model.GetEndStep();
  EXPECT_EQ(end, 12);
  EXPECT_GT(ex.model.CatchAt(end), 0.0);
  EXPECT_GT(ex.model.StockAt(end), 0.0);
  EXPECT_EQ(ex.model.GearCatchAt(0, end), ex.model.CatchAt(end));
}

// More effort after now: biomass falls towards a lower level and the catch jumps up first.
TEST(EnhProjectionTest, MoreEffortLowersTheBiomass) {
  SoleExample ex(1.0, 0.0, 2.0, 30);
  for (std::int32_t t = 1; t <= 30; ++t) ex.gears[0]->SetEffortAt(t, 3.0);
  ASSERT_TRUE(ex.Project());
  EXPECT_GT(ex.model.CatchAt(1), ex.model.GetYieldNow());
  EXPECT_LT(ex.model.StockAt(30), ex.model.StockAt(0));
  for (std::int32_t t = 1; t <= 30; ++t)
    EXPECT_LT(ex.model.StockAt(t), ex.model.StockAt(t - 1) * (1.0 + 1e-12)) << t;
}

// A fault after now (here an infinite effort, so 0 x infinity in the catch) marks the
// projection invalid and clears the states after now without raising.
TEST(EnhProjectionTest, FloatingPointFaultMarksTheProjectionInvalid) {
  SoleExample ex(1.0, 0.0, 2.0, 10);
  ex.gears[0]->SetEffortAt(5, std::numeric_limits<double>::infinity());
  bool valid = true;
  EXPECT_NO_THROW(valid = ex.Project());
  EXPECT_FALSE(valid);
  EXPECT_FALSE(ex.model.IsValid());
  EXPECT_GT(ex.model.StockAt(0), 0.0);
  for (std::int32_t t = 1; t <= 10; ++t) EXPECT_EQ(ex.model.StockAt(t), 0.0) << t;
  // The next sound projection is valid again.
  ex.gears[0]->SetEffortAt(5, 1.0);
  EXPECT_TRUE(ex.Project());
}

TEST(EnhProjectionTest, StoredNumbersStartTheProjectionWithoutEquilibrium) {
  SoleExample ex(0.0, 0.0, 2.0, 5);
  ex.model.SetStartFromEquilibrium(false);
  for (int i = 0; i <= ex.model.LastAge(); ++i) {
    ex.model.SetLengthAt(i, 14.0 + i);
    ex.model.SetNumbersAt(i, i == 3 ? 1000.0 : 0.0, i == 3 ? 500.0 : 0.0, 0.0);
  }
  ASSERT_TRUE(ex.Project());
  // Weight 1e-8 L^3 at 17 cm, 1500 fish.
  EXPECT_NEAR(ex.model.StockAt(0), 1500.0 * 1e-8 * 17.0 * 17.0 * 17.0, kSum);
  EXPECT_THROW(ex.model.SetNumbersAt(24, 0, 0, 0), EPopulation);
}

// Settlement at or above recruitment length, or no time between them, leaves no pre-recruit
// growth: the survivals would be those of the parameters before, so no projection is valid.
TEST(EnhProjectionTest, NoPreRecruitGrowthMeansNoValidProjection) {
  struct Case {
    const char* what;
    TEnhParam index;
    double value;
  };
  for (const Case c :
       {Case{"settlement above recruitment", epL0, 20.0}, Case{"settlement at recruitment", epL0, 14.0},
        Case{"recruitment at settlement age", epAr, 0.0}, Case{"no settlement length", epL0, 0.0}}) {
    SoleExample ex(1.0, 1e7, 8.0, 10);
    ASSERT_TRUE(ex.Project()) << c.what;
    ex.values[static_cast<size_t>(c.index)] = c.value;
    bool valid = true;
    EXPECT_NO_THROW(valid = ex.Project()) << c.what;
    EXPECT_FALSE(valid) << c.what;
    EXPECT_FALSE(ex.model.IsValid()) << c.what;
    for (std::int32_t t = 1; t <= 10; ++t) {
      EXPECT_EQ(ex.model.StockAt(t), 0.0) << c.what << ", step " << t;
      EXPECT_EQ(ex.model.CatchAt(t), 0.0) << c.what << ", step " << t;
    }
  }
}

// Stored numbers for 24 ages cannot start a projection whose growth rate gives 35 ages
// (trunc(ln 1000 / 0.2) + 1); they stay as they were for a later sound projection.
TEST(EnhProjectionTest, StoredNumbersMustFitTheAgeCount) {
  SoleExample ex(0.0, 0.0, 2.0, 5);
  ex.model.SetStartFromEquilibrium(false);
  for (int i = 0; i <= ex.model.LastAge(); ++i) {
    ex.model.SetLengthAt(i, 14.0 + i);
    ex.model.SetNumbersAt(i, i == 3 ? 1000.0 : 0.0, 0.0, i == 3 ? 500.0 : 0.0);
  }
  TVariateArray other = ex.values;
  other[epK] = 0.2;
  EXPECT_THROW(ex.model.Project(other), EPopulation);
  EXPECT_FALSE(ex.model.IsValid());
  ASSERT_EQ(ex.model.AgeCount(), 24);
  EXPECT_EQ(ex.model.Wild()[3], 1000.0);
  EXPECT_EQ(ex.model.Stocked()[3], 500.0);
  EXPECT_EQ(ex.model.LengthAtAge()[3], 17.0);
  ASSERT_TRUE(ex.Project());
  EXPECT_NEAR(ex.model.StockAt(0), 1500.0 * 1e-8 * 17.0 * 17.0 * 17.0, kSum);
}

TEST(EnhProjectionTest, NothingToProjectWithoutSteps) {
  TEnhNegExp m;
  EXPECT_FALSE(m.Project(TVariateArray(18, 0.0)));
}

}  // namespace
}  // namespace qf
