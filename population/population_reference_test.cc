// Tests of the reference points, the optimum fishing level, catch rates and relative
// trajectories, on models whose answers are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "population/population.h"
#include "population/population_test_support.h"
#include "stats/pdf_vector.h"
#include "stream/message_test_support.h"

namespace qf {
namespace {

using test::Column;
using test::FillEffort;
using test::MakeGears;

constexpr double kTight = 1e-12;
// The optimum search stops within about 2 (0.001 x + 1e-10) of the maximiser.
constexpr double kSearch = 3e-3;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A model with a known answer: equilibrium yield relative to now is x (2 - x) at multiplier x
// of the current fishing mortality (a surplus production curve whose maximum is at x = 1 when
// fMsy = F, here at x = fMsy / F), with F at MSY given.
class KnownMSY : public TPopulation {
 public:
  double fMsy = 0.3;
  double msy = 80.0;
  double current = 20.0;
  double FishingMortalityAtMSY() override { return fMsy; }
  double MaximumSustainableYield() override { return msy; }
  double CurrentCatch() const override { return current; }
  double RelativeYield(double x) override {
    const double r = x * currentF() / fMsy;  // F relative to F at MSY
    return r * (2.0 - r);
  }
  double currentF() { return CurrentFishingMortality(); }
  using TPopulation::OptimumFromMultiplier;
  using TPopulation::RatiosFromFAtMSY;
  using TPopulation::RatiosFromMultiplier;
};

// Two gears, q = 0.05 and 0.05, effort 2 each: F = 0.2, E = 4.
struct KnownFishery {
  GearArray gears = MakeGears({0.05, 0.05});
  KnownMSY p;
  KnownFishery() {
    p.SetGears(gears);
    p.SetProjectionLength(5);
    FillEffort(gears, 2.0);
  }
};

TEST(ReferencePoints, BaseWithoutUtilityFunction) {
  GearArray gears = MakeGears({0.1});
  TPopulation p;
  p.SetGears(gears);
  p.SetCatchData(*Column({30.0}));
  p.SetProjectionLength(2);
  FillEffort(gears, 1.0);
  ASSERT_TRUE(p.Hindcast({600.0}));  // the constant stock's MSY is its first state
  ASSERT_TRUE(p.Project({600.0}));
  p.ComputeReferencePoints({});
  const double expected[] = {1.0, 600.0, 30.0 / 600.0, kInf, kInf, kInf, 0.0, 0.0, kInf, 1.0};
  for (int i = 0; i < kReferencePointCount; ++i) {
    EXPECT_EQ(p.ReferencePoint(i), expected[i]) << TPopulation::ReferencePointName(i);
  }
  EXPECT_THROW(p.ReferencePoint(10), EPopulation);
}

// F = 0.2 and F at MSY = 0.3: the ratio is 2/3, and the total effort that gives F = 0.3,
// spread over the gears as now (F = 0.05 per unit of total effort), is 6.
TEST(ReferencePoints, RatiosToTheMSYLevelFromAnFAtMSY) {
  KnownFishery f;
  f.p.ComputeReferencePoints({});
  EXPECT_NEAR(f.p.ReferencePoint(rpFAtMSY), 0.3, kTight);
  EXPECT_NEAR(f.p.ReferencePoint(rpFToFAtMSY), 0.2 / 0.3, kTight);
  EXPECT_NEAR(f.p.ReferencePoint(rpEffortAtMSY), 0.3 / 0.05, kTight);
  EXPECT_NEAR(f.p.ReferencePoint(rpCatchToMSY), 20.0 / 80.0, kTight);
  // The operations computed alone agree.
  EXPECT_NEAR(f.p.FToFAtMSYRatio(), 0.2 / 0.3, kTight);
  EXPECT_NEAR(f.p.EffortAtMSY(), 6.0, kTight);
  EXPECT_NEAR(f.p.CatchToMSYRatio(), 0.25, kTight);
}

// A stock whose MSY lies at no fishing (F at MSY = 0) is fished infinitely above it at F = 0.2,
// and the effort that gives F at MSY is none; without fishing the ratio is 0, not 0/0.
TEST(ReferencePoints, AnFAtMSYOfZeroMakesAnyFishingInfinitelyAboveIt) {
  KnownFishery f;
  f.p.fMsy = 0.0;
  f.p.ComputeReferencePoints({});
  EXPECT_EQ(f.p.ReferencePoint(rpFToFAtMSY), kInf);
  EXPECT_EQ(f.p.ReferencePoint(rpEffortAtMSY), 0.0);
  EXPECT_EQ(f.p.FToFAtMSYRatio(), kInf);
  EXPECT_EQ(f.p.EffortAtMSY(), 0.0);
  double r = -1, e = -1;
  KnownMSY::RatiosFromFAtMSY(0.0, 4.0, 0.0, r, e);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(e, kInf);
}

// The same MSY held as a multiplier of the current fishing (x = 1.5) gives the same answers:
// 1/x and E x, not F/x and E x / F.
TEST(ReferencePoints, RatiosFromAMultiplierAgreeWithRatiosFromAnF) {
  struct Case {
    double F, E, x;
  };
  const Case cases[] = {{0.2, 4.0, 1.5}, {0.7, 2.0, 0.25}, {1.1, 9.0, 3.0}};
  for (const Case& c : cases) {
    double r1 = 0, e1 = 0, r2 = 0, e2 = 0;
    KnownMSY::RatiosFromFAtMSY(c.F, c.E, c.x * c.F, r1, e1);
    KnownMSY::RatiosFromMultiplier(c.x, c.E, r2, e2);
    EXPECT_NEAR(r2, r1, kTight);
    EXPECT_NEAR(e2, e1, 1e-12 * e1);
  }
  double r = 0, e = 0;
  KnownMSY::RatiosFromMultiplier(kInf, 4.0, r, e);
  EXPECT_EQ(r, kInf);
  EXPECT_EQ(e, kInf);
  KnownMSY::RatiosFromMultiplier(0.0, 4.0, r, e);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(e, 0.0);
  KnownMSY::RatiosFromFAtMSY(0.0, 4.0, 0.3, r, e);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(e, kInf);
}

// u(y, x) = y - 0.5 x with y = r (2 - r), r = x F / Fmsy = 2x/3: g(x) = 4x/3 - 4x^2/9 - x/2,
// maximal where 4/3 - 8x/9 - 1/2 = 0, x = 15/16. Optimum F = x F = 0.1875 and the ratio of
// the current F to it is 16/15.
TEST(ReferencePoints, OptimumFishingFromAKnownUtility) {
  KnownFishery f;
  const TUtilityFunction u = [](const TVariateArray& v) { return v[0] - 0.5 * v[1]; };
  f.p.ComputeReferencePoints(u);
  const double x = 15.0 / 16.0;
  EXPECT_NEAR(f.p.ReferencePoint(rpOptimumF), x * 0.2, kSearch * 0.2);
  EXPECT_NEAR(f.p.ReferencePoint(rpFToOptimumF), 1.0 / x, kSearch);
  EXPECT_NEAR(f.p.OptimumMultiplierInverse(u), 1.0 / x, kSearch);
  EXPECT_NEAR(f.p.OptimumF(u), x * 0.2, kSearch * 0.2);
}

// Utility = yield: r (2 - r) with r = 2x/3 peaks at x = 1.5, beyond the first bracket end
// 1.618 only after one expansion of the search.
TEST(ReferencePoints, OptimumBeyondTheFirstBracketIsFound) {
  KnownFishery f;
  const TUtilityFunction u = [](const TVariateArray& v) { return v[0]; };
  EXPECT_NEAR(f.p.OptimumMultiplier(u), 1.5, kSearch * 1.5);
}

// Utility falling with fishing from the start: the optimum is no fishing, so the optimum F
// tends to 0 and the current F is a large multiple of it.
TEST(ReferencePoints, OptimumAtNoFishing) {
  KnownFishery f;
  const TUtilityFunction u = [](const TVariateArray& v) { return v[0] - 5.0 * v[1]; };
  f.p.ComputeReferencePoints(u);
  EXPECT_LT(f.p.ReferencePoint(rpOptimumF), 1e-3);
  EXPECT_GT(f.p.ReferencePoint(rpFToOptimumF), 100.0);
}

// An optimum search that runs out of iterations has found nothing: no optimum F of 0 or of the
// last point tried, but a missing value with the reason.
TEST(ReferencePoints, UnsettledOptimumSearchIsMissingWithItsMessage) {
  KnownFishery f;
  f.p.SetOptimumSearchIterations(2);
  const TUtilityFunction u = [](const TVariateArray& v) { return v[0] - 0.5 * v[1]; };
  EXPECT_TRUE(std::isnan(f.p.OptimumMultiplier(u)));
  EXPECT_TRUE(test::StartsWith(f.p.GetMessage(), "Optimum search failed")) << f.p.GetMessage();
  f.p.ComputeReferencePoints(u);
  EXPECT_TRUE(std::isnan(f.p.ReferencePoint(rpOptimumF)));
  EXPECT_TRUE(std::isnan(f.p.ReferencePoint(rpFToOptimumF)));
}

TEST(ReferencePoints, FlatUtilityStopsAtTheCurrentLevel) {
  KnownFishery f;
  const TUtilityFunction u = [](const TVariateArray&) { return 7.0; };
  EXPECT_EQ(f.p.OptimumMultiplier(u), 1.0);
  double optimumF = -1, inverse = -1;
  KnownMSY::OptimumFromMultiplier(0.0, 0.2, true, optimumF, inverse);
  EXPECT_EQ(optimumF, 0.0);
  EXPECT_EQ(inverse, kInf);
  KnownMSY::OptimumFromMultiplier(2.0, 0.2, false, optimumF, inverse);
  EXPECT_EQ(optimumF, 0.0);
  EXPECT_EQ(inverse, 0.0);
}

// Rates come from the catches and the efforts, never overwrite the catches, and are the same
// however often they are computed.
TEST(ReferencePoints, CatchRatesLeaveTheCatchesAlone) {
  GearArray gears = MakeGears({0.1});
  TPopulation p;
  p.SetGears(gears);
  p.SetProjectionLength(2);  // steps 0..3
  const double catches[] = {0.0, 12.0, 9.0, 5.0};
  const double effort[] = {3.0, 4.0, 0.0, MissingValue};
  for (int t = 0; t < 4; ++t) {
    p.SetGearCatchAt(0, t, catches[t]);
    gears[0]->SetEffortAt(t, effort[t]);
  }
  EXPECT_THROW(p.GearCatchRateAt(0, 1), EPopulation);
  const std::vector<double> before = p.GearCatch()[0]->Values();
  for (int round = 0; round < 3; ++round) {
    p.ConvertCatchToRate();
    EXPECT_EQ(p.GearCatch()[0]->Values(), before);
    EXPECT_EQ(p.GearCatchRateAt(0, 0), 0.0);
    EXPECT_EQ(p.GearCatchRateAt(0, 1), 3.0);
    EXPECT_TRUE(std::isnan(p.GearCatchRateAt(0, 2)));
    EXPECT_TRUE(std::isnan(p.GearCatchRateAt(0, 3)));
  }
  EXPECT_THROW(p.GearCatchRateAt(1, 0), EPopulation);
}

// A stock that changes by `factor` every projected step.
class GrowingPopulation : public TPopulation {
 public:
  double factor = 1.0;
  bool Project(const TVariateArray& values) override {
    TFPGuard guard;
    GetValuesFrom(values);
    double n = FValues[0];
    for (std::int32_t t = FNowStep; t <= FEndStep; ++t, n *= factor) StockSeries().SetValue(t, n);
    return FinishProjection(guard, FValues[0] > 0.0);
  }
};

// Means over draws: the relative trajectories 1, 1, 1 and 1, 2, 4 average to 1, 1.5, 2.5.
TEST(ReferencePoints, RelativeTrajectoryAccumulatesEveryDraw) {
  GrowingPopulation p;
  p.SetProjectionLength(1);  // steps 0..2
  TStat stat;
  for (double factor : {1.0, 2.0}) {
    p.factor = factor;
    p.Project({50.0 * factor});
    EXPECT_TRUE(p.RelativeTrajectory(stat));
  }
  EXPECT_EQ(stat.GetObservations(), 2);
  EXPECT_NEAR(stat.GetMeanAt(0), 1.0, kTight);
  EXPECT_NEAR(stat.GetMeanAt(1), 1.5, kTight);
  EXPECT_NEAR(stat.GetMeanAt(2), 2.5, kTight);
}

// A state now that is not positive gives no ratio: the draw is skipped and counted, and what
// was accumulated stays.
TEST(ReferencePoints, RelativeTrajectorySkipsAStateNowThatIsNotPositive) {
  GrowingPopulation p;
  p.SetProjectionLength(1);
  TStat stat;
  p.Project({10.0});
  p.RelativeTrajectory(stat);
  for (double bad : {0.0, -3.0}) {
    p.Project({bad});
    EXPECT_FALSE(p.RelativeTrajectory(stat)) << bad;
  }
  EXPECT_EQ(p.SkippedTrajectories(), 2);
  EXPECT_EQ(stat.GetObservations(), 1);
  EXPECT_NEAR(stat.GetMeanAt(2), 1.0, kTight);
  p.ClearSkippedTrajectories();
  EXPECT_EQ(p.SkippedTrajectories(), 0);
}

TEST(ReferencePoints, RelativeTrajectoryObservesEachStepInADensity) {
  GrowingPopulation p;
  p.SetCatchData(*Column({1.0, 1.0}));
  p.SetProjectionLength(2);  // now 2, end 5: four ratios
  TPDFVector density;
  density.SetGrid(10.0, 0.0);
  p.factor = 1.5;
  p.Project({8.0});
  EXPECT_TRUE(p.RelativeTrajectory(density));
  EXPECT_EQ(density.GetObservations(), 4);
}

}  // namespace
}  // namespace qf
