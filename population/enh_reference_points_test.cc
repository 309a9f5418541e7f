// The enhancement model's reference points: MSY against a grid of efforts, the ratios built on
// the effort multiplier, zero effort, recovery time and the data limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "population/enh_neg_exp.h"
#include "population/enh_test_support.h"
#include "stats/pdf_vector.h"

namespace qf {
namespace {

// Exposes the state series so that a test can plant a trajectory.
class Probe : public TEnhNegExp {
 public:
  using TPopulation::StockSeries;
};
using ProbeExample = test::BasicSoleExample<Probe>;
using test::SoleExample;

constexpr double kTight = 1e-12;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(EnhReferencePointsTest, MSYIsTheLargestYieldOverAGridOfEfforts) {
  for (double density : {0.0, 5e7}) {
    SoleExample ex(1.0, density, 8.0);
    ASSERT_TRUE(ex.Project());
    const double msy = ex.model.MaximumSustainableYield();
    const double x = ex.model.FishingMortalityAtMSY();
    ASSERT_GT(msy, 0.0);
    constexpr double kStep = 0.002;
    double best = 0.0, argBest = 0.0;
    for (double m = kStep; m <= 4.0; m += kStep) {
      const double y = ex.model.YieldAtEffort(m);
      EXPECT_LE(y, msy * (1.0 + 1e-6)) << "multiplier " << m;
      if (y > best) {
        best = y;
        argBest = m;
      }
    }
    EXPECT_NEAR(x, argBest, kStep) << density;
    EXPECT_NEAR(best / msy, 1.0, 1e-6);
  }
}

TEST(EnhReferencePointsTest, RatiosAreBuiltOnTheEffortMultiplier) {
  SoleExample ex(1.5, 1e7, 8.0);
  ASSERT_TRUE(ex.Project());
  // A utility whose optimum is known: u = y - 0.2 x has its best where dy/dx = 0.2.
  const TUtilityFunction u = [](const TVariateArray& v) { return v[0] - 0.2 * v[1]; };
  ex.model.ComputeReferencePoints(u);
  const auto& rp = ex.model.ReferencePoints();
  EXPECT_GT(rp[rpCurrentStatus], 0.0);
  EXPECT_LT(rp[rpCurrentStatus], 1.0);
  EXPECT_NEAR(rp[rpMSY], ex.model.MaximumSustainableYield(), 1e-9 * rp[rpMSY]);
  EXPECT_NEAR(rp[rpCatchToMSY], ex.model.GetYieldNow() / rp[rpMSY], kTight);
  EXPECT_NEAR(rp[rpFAtMSY] * rp[rpFToFAtMSY], 1.0, kTight);
  EXPECT_NEAR(rp[rpEffortAtMSY], 1.5 * rp[rpFAtMSY], kTight);
  ASSERT_GT(rp[rpFToOptimumF], 0.0);
  EXPECT_NEAR(rp[rpOptimumF] * rp[rpFToOptimumF], ex.model.GetCurrentF(), kTight);
  EXPECT_NEAR(rp[rpUnexploitedCpue] * rp[rpCurrentStatus], 1.0, kTight);
  // The optimum multiplier lies below the MSY's: effort costs utility.
  EXPECT_LT(1.0 / rp[rpFToOptimumF], rp[rpFAtMSY]);
  // Without a utility there is no optimum.
  ex.model.ComputeReferencePoints({});
  EXPECT_EQ(ex.model.ReferencePoint(rpOptimumF), 0.0);
  EXPECT_EQ(ex.model.ReferencePoint(rpFToOptimumF), 0.0);
  // The points alone agree with the full set.
  EXPECT_NEAR(ex.model.FToFAtMSYRatio(), rp[rpFToFAtMSY], 1e-9);
  EXPECT_NEAR(ex.model.EffortAtMSY(), rp[rpEffortAtMSY], 1e-9);
  EXPECT_NEAR(ex.model.CatchToMSYRatio(), rp[rpCatchToMSY], 1e-9);
}

TEST(EnhReferencePointsTest, NoEffortGivesNoMSY) {
  SoleExample ex(0.0);
  ASSERT_TRUE(ex.Project());
  ex.model.ComputeReferencePoints({});
  EXPECT_EQ(ex.model.ReferencePoint(rpMSY), 0.0);
  EXPECT_EQ(ex.model.ReferencePoint(rpFAtMSY), 0.0);
  EXPECT_EQ(ex.model.ReferencePoint(rpCatchToMSY), 0.0);
  EXPECT_EQ(ex.model.ReferencePoint(rpFToFAtMSY), 0.0);
  EXPECT_EQ(ex.model.ReferencePoint(rpEffortAtMSY), 0.0);
}

TEST(EnhReferencePointsTest, ResourceStateIsTheEquilibriumOverTheUnexploitedBiomass) {
  SoleExample ex;
  ASSERT_TRUE(ex.Project());
  const double state = ex.model.ResourceState();
  EXPECT_NEAR(state, ex.model.StockAt(0) / ex.model.UnexploitedBiomass(), kTight);
  EXPECT_EQ(ex.model.StockNow(), ex.model.UnexploitedBiomass());
  EXPECT_NEAR(ex.model.RelativeYield(1.0), 1.0, 1e-12);
}

struct RecoveryCase {
  double r[4];
  double expected;
};

TEST(EnhReferencePointsTest, TimeToRecoveryInterpolatesTheCrossing) {
  const RecoveryCase cases[] = {
      {{0.5, 0.55, 0.6, 0.8}, 2.5},   // crosses 0.7 halfway between now + 2 and now + 3
      {{0.75, 0.8, 0.9, 0.95}, 0.0},  // already above now
      {{0.6, 0.8, 0.9, 0.95}, 0.5},
  };
  for (const RecoveryCase& c : cases) {
    ProbeExample ex(1.0, 0.0, 2.0, 10);
    ASSERT_TRUE(ex.Project());
    const double B0 = ex.model.UnexploitedBiomass();
    for (std::int32_t t = 0; t <= 10; ++t) ex.model.StockSeries().SetValue(t, (t < 4 ? c.r[t] : 0.9) * B0);
    EXPECT_NEAR(ex.model.TimeToRecovery(0.7), c.expected, kTight);
  }
}

// A stock that never recovers must not read as one that already has.
TEST(EnhReferencePointsTest, StockThatNeverRecoversWithinTheProjectionTakesForever) {
  for (double held : {0.3, 0.5}) {
    ProbeExample ex(1.0, 0.0, 2.0, 10);
    ASSERT_TRUE(ex.Project());
    for (std::int32_t t = 0; t <= 10; ++t)
      ex.model.StockSeries().SetValue(t, held * ex.model.UnexploitedBiomass());
    EXPECT_EQ(ex.model.TimeToRecovery(0.7), kInf) << held;
  }
}

// Ways to make the MSY search fail: its maximisation stops at its cap, or the equilibrium it
// needs cannot be found (a growth parameter that is not a number).
struct FailedSearch {
  const char* name;
  void (*spoil)(TEnhNegExp&);
  bool equilibriumStands;  // the state now can still be found, so the full set is computed
};

TEST(EnhReferencePointsTest, FailedMSYSearchIsMissingWithItsMessageAndCountedApart) {
  const FailedSearch cases[] = {
      {"maximisation capped", [](TEnhNegExp& m) { m.SetSearchLimits({.msyIterations = 1}); }, true},
      {"no equilibrium", [](TEnhNegExp& m) { m.SetValue(epG, std::nan("")); }, false},
  };
  for (const FailedSearch& c : cases) {
    SoleExample ex(1.0, 5e7, 8.0);
    ASSERT_TRUE(ex.Project());
    c.spoil(ex.model);
    ex.model.SetMessage("");
    EXPECT_TRUE(std::isnan(ex.model.MaximumSustainableYield())) << c.name;
    EXPECT_TRUE(test::StartsWith(ex.model.GetMessage(), "Error in routine: Check population parameters"))
        << c.name << ": " << ex.model.GetMessage();
    EXPECT_TRUE(std::isnan(ex.model.FishingMortalityAtMSY())) << c.name;
    EXPECT_TRUE(std::isnan(ex.model.CatchToMSYRatio())) << c.name;
    if (c.equilibriumStands) {
      ex.model.ComputeReferencePoints({});
      for (int rp : {rpMSY, rpFAtMSY, rpCatchToMSY, rpFToFAtMSY, rpEffortAtMSY})
        EXPECT_TRUE(std::isnan(ex.model.ReferencePoint(rp))) << c.name << " " << rp;
    }
    // A statistic of the draws keeps the failure out of its values and counts it.
    TPDFVector msyStat;
    msyStat.SetGrid(1.0, 0.0);
    msyStat.AddObservation(ex.model.MaximumSustainableYield());
    EXPECT_EQ(msyStat.GetRejected(), 1) << c.name;
    EXPECT_EQ(msyStat.GetObservations(), 0) << c.name;
  }
}

TEST(EnhReferencePointsTest, DataUpperLimitUsesTheColumnThreeOn) {
  TEnhNegExp m;
  auto a = test::Column({4.0, 2.0, 8.0});
  auto d = test::Column({1.0, 30.0, 10.0});
  std::vector<const TDataVector*> columns = {a.get(), nullptr, nullptr, d.get()};
  EXPECT_DOUBLE_EQ(m.DataUpperLimit(0, columns), 0.5 * 30.0 / 2.0);
  EXPECT_THROW(m.DataUpperLimit(1, columns), EPopulation);
  EXPECT_THROW(m.DataUpperLimit(-1, columns), EPopulation);
  (void)kInf;
}

}  // namespace
}  // namespace qf
