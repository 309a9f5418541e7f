// The enhancement model's equilibria: the Beverton-Holt answer without fishing, the balance at
// the root, zero recruitment, the unexploited state and the yield at a multiple of the effort.
#include <gtest/gtest.h>

#include <cmath>

#include "population/enh_neg_exp.h"
#include "population/enh_test_support.h"

namespace qf {
namespace {

using test::SoleExample;

// The root is closed to a relative imbalance of 1e-14; sums over ages add rounding.
constexpr double kRoot = 1e-12;
constexpr double kTight = 1e-12;

// Spawning biomass per recruit of the fish aged 1 and over (those that spawn the recruits),
// read from the equilibrium's wild numbers.
double SpawnersPerRecruit(TEnhNegExp& m) {
  double s = 0.0;
  for (int i = 1; i <= m.LastAge(); ++i) {
    const double L = m.LengthAtAge()[static_cast<size_t>(i)];
    s += m.Maturity().Selectivity(L) * m.WeightAtAge()[static_cast<size_t>(i)] * m.Wild()[i];
  }
  return s / m.Wild()[0];
}

// Unfished, no stocking, no density-dependent growth: S = G R and R = a S / (1 + a S / b)
// give R* = b (1 - 1/(aG)); with aG = 3, R* = 2b/3; with aG <= 1 the stock dies out.
TEST(EnhEquilibriumTest, UnfishedRecruitmentIsTheBevertonHoltEquilibrium) {
  for (double aG : {3.0, 1.5, 10.0}) {
    SoleExample ex(0.0);
    ex.model.SetValue(epG, 0.0);
    ex.model.SolveEquilibrium();
    const double G = SpawnersPerRecruit(ex.model);
    ASSERT_GT(G, 0.0);
    ex.model.SetValue(epA, aG / G);
    ex.model.UpdateDerived();
    ex.model.SolveEquilibrium();
    const double b = ex.model.GetValue(epB);
    EXPECT_NEAR(ex.model.Wild()[0] / (b * (1.0 - 1.0 / aG)), 1.0, kTight) << "aG " << aG;
    EXPECT_NEAR(SpawnersPerRecruit(ex.model), G, kTight * G);
  }
  SoleExample ex(0.0);
  ex.model.SetValue(epG, 0.0);
  ex.model.SolveEquilibrium();
  ex.model.SetValue(epA, 0.5 / SpawnersPerRecruit(ex.model));
  ex.model.UpdateDerived();
  ex.model.SolveEquilibrium();
  EXPECT_EQ(ex.model.Wild()[0], 0.0);
  EXPECT_EQ(ex.model.TotalBiomass(), 0.0);
}

TEST(EnhEquilibriumTest, BalanceVanishesAtTheEquilibrium) {
  for (double density : {0.0, 1e7, 1e8}) {
    SoleExample ex(1.0, density, 8.0);
    ex.model.SolveEquilibrium();
    const double B = ex.model.TotalBiomass();
    ASSERT_GT(B, 0.0);
    EXPECT_NEAR(ex.model.EquilibriumBalance(B), 0.0, kRoot) << density;
    // Below the root the stock would grow, above it shrink.
    EXPECT_GT(ex.model.EquilibriumBalance(0.9 * B), 0.0);
    EXPECT_LT(ex.model.EquilibriumBalance(1.1 * B), 0.0);
    EXPECT_THROW(ex.model.EquilibriumBalance(TVariateArray{}), EPopulation);
  }
}

// The search from the last equilibrium and the search from scratch find the same root.
TEST(EnhEquilibriumTest, WarmAndColdSearchesAgree) {
  SoleExample ex(1.0, 1e7, 8.0);
  for (double effort : {0.2, 1.0, 3.0, 0.05}) {
    ex.gears[0]->SetEffortAt(0, effort);
    ex.model.SolveEquilibrium();
    const double warm = ex.model.TotalBiomass();
    ex.model.ForgetEquilibrium();
    ex.model.SolveEquilibrium();
    EXPECT_NEAR(warm / ex.model.TotalBiomass(), 1.0, kRoot) << effort;
  }
}

TEST(EnhEquilibriumTest, NoRecruitmentGivesNoStock) {
  SoleExample ex;
  ex.model.SetValue(epB, 0.0);
  EXPECT_NO_THROW(ex.model.SolveEquilibrium());
  EXPECT_EQ(ex.model.TotalBiomass(), 0.0);
  EXPECT_EQ(ex.model.MaxSSB(), 0.0);
  EXPECT_NO_THROW(ex.model.SolveUnexploited());
  EXPECT_EQ(ex.model.TotalBiomass(), 0.0);
  EXPECT_EQ(ex.model.UnexploitedBiomass(), 0.0);
}

// Without density-dependent growth the unexploited numbers are b times the survivorship
// (L_(i-1)/(Linf(e^K - 1) + L_(i-1)))^kw, with the plus group N_(A-1) s / (1 - s).
TEST(EnhEquilibriumTest, UnexploitedStateWithoutDensityDependence) {
  SoleExample ex;
  ex.model.SetValue(epG, 0.0);
  ex.model.SolveUnexploited();
  const auto& m = ex.model;
  const double b = m.GetValue(epB);
  const double Linf = 46.0, K = 0.3, kw = 3.0 / (46.0 * 0.3);
  double L = 14.0, n = b, biomass = b * 1e-8 * 14.0 * 14.0 * 14.0;
  for (int i = 1; i <= m.LastAge(); ++i) {
    double s = std::pow(L / (Linf * (std::exp(K) - 1.0) + L), kw);
    L = Linf - (Linf - L) * std::exp(-K);
    n = i < m.LastAge() ? n * s : n * s / (1.0 - s);
    biomass += n * 1e-8 * L * L * L;
    EXPECT_NEAR(m.Wild()[i] / n, 1.0, kTight) << i;
  }
  EXPECT_NEAR(m.UnexploitedBiomass() / biomass, 1.0, 1e-10);
}

// B = B'(max(Linf - g B, Linf/2)) solved by bisection of the same equations elsewhere: a
// repetition B := B'(l) stops at 148921.94 for g = 1e-4, where l sits on its floor although
// Linf - g B would not.
TEST(EnhEquilibriumTest, UnexploitedBiomassRebuildsItself) {
  struct Case {
    double g;
    double expected;
  };
  for (const Case c :
       {Case{4.6e-5, 323796.72193140973}, Case{1e-4, 201140.23449744703}, Case{3e-4, 148921.94381749025}}) {
    SoleExample ex;
    ex.model.SetValue(epG, c.g);
    ex.model.SolveUnexploited();
    EXPECT_NEAR(ex.model.UnexploitedBiomass() / c.expected, 1.0, 1e-7) << "g " << c.g;
  }
}

// The effort now is scaled (and put back): with catch history "now" is not step 0.
TEST(EnhEquilibriumTest, YieldAtEffortScalesTheEffortNow) {
  SoleExample ex(1.0, 0.0, 2.0, 10);
  ex.model.SetCatchData(*test::Column({5.0, 6.0, 7.0}));
  ASSERT_EQ(ex.model.GetNowStep(), 3);
  for (std::int32_t t = 0; t <= ex.model.GetEndStep(); ++t) ex.gears[0]->SetEffortAt(t, t == 3 ? 1.0 : 7.0);
  ASSERT_TRUE(ex.Project());
  const double catchNow = ex.model.GearCatchAt(0, 3);
  const double twice = ex.model.YieldAtEffort(2.0);
  EXPECT_EQ(ex.gears[0]->EffortAt(3), 1.0);
  EXPECT_EQ(ex.gears[0]->EffortAt(0), 7.0);
  EXPECT_EQ(ex.model.GearCatchAt(0, 3), catchNow);
  EXPECT_NEAR(ex.model.YieldAtEffort(1.0) / catchNow, 1.0, kRoot);
  ex.gears[0]->SetEffortAt(3, 2.0);
  EXPECT_NEAR(ex.model.YieldAtEffort(1.0) / twice, 1.0, kRoot);
  EXPECT_EQ(ex.model.YieldAtEffort(0.0), 0.0);
  EXPECT_EQ(ex.model.YieldAtEffort(-1.0), 0.0);
}

TEST(EnhEquilibriumTest, NoEffortYieldsNothing) {
  SoleExample ex(0.0);
  EXPECT_EQ(ex.model.YieldAtEffort(1.0), 0.0);
  EXPECT_EQ(ex.model.YieldAtEffort(TVariateArray{5.0}), 0.0);
}

// A recruitment fixed point that has not settled is no equilibrium: the search reports it
// rather than building the stock on the last repetition.
TEST(EnhEquilibriumTest, RecruitmentThatDoesNotSettleMakesTheEquilibriumInvalid) {
  SoleExample ex(1.0, 5e7, 8.0);
  ASSERT_TRUE(ex.Project());
  ex.model.SetSearchLimits({.recruitmentRepetitions = 1});
  ex.model.ForgetEquilibrium();
  const std::string message = test::MessageOf([&] { ex.model.SolveEquilibrium(); });
  EXPECT_TRUE(test::StartsWith(message, "Error in routine: Check population parameters")) << message;
  EXPECT_FALSE(ex.model.IsValid());
  // With its cap restored the same model settles again.
  ex.model.SetSearchLimits({});
  ex.model.SolveEquilibrium();
  EXPECT_TRUE(ex.model.IsValid());
}

}  // namespace
}  // namespace qf
