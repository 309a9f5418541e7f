// Tests of the regime switches of gears and populations: current regime, scenario regime and
// the reference point pass.
#include <gtest/gtest.h>

#include <cmath>

#include "population/population.h"
#include "population/population_test_support.h"

namespace qf {
namespace {

using test::Column;
using test::MakeGears;
using test::Saved;

// Streams are compared by the first byte that differs, so a failure stays readable.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
  if (a == b) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return ::testing::AssertionFailure()
         << "streams differ from byte " << i << " (sizes " << a.size() << ", " << b.size() << ")";
}

// Two gears and one species; every control enabled that the base and the gears read, none
// varied. In-force values differ from the targets so that reading the wrong one shows.
TControlTable Controls() {
  TControlTable s;
  s.Set(ctEffort, {2.0, 5.0});
  s.SetTarget(ctEffort, {3.0, 6.0});
  s.SetInForce(ctEffort, {3.5, 6.5});
  s.Set(ctCatchQuota, {50.0});
  s.SetTarget(ctCatchQuota, {40.0});
  s.SetInForce(ctCatchQuota, {30.0});
  s.Set(ctRefuge, {0.1});
  s.SetTarget(ctRefuge, {0.3});
  s.SetInForce(ctRefuge, {0.4});
  s.Set(ctSeasonStart, {2.0, 0.0});
  s.Set(ctSeasonLength, {3.0, 1.0});
  s.Set(ctLength50, {12.0, 20.0});
  s.SetTarget(ctLength50, {14.0, 22.0});
  s.SetInForce(ctLength50, {16.0, 24.0});
  return s;
}

struct Fishery {
  GearArray gears = MakeGears({0.1, 0.2});
  TPopulation population;
  Fishery() {
    for (auto& g : gears) g->SetOgiveType(otLogistic);
    population.SetGears(gears);
    population.SetCatchData(*Column({5.0, 6.0, 7.0}));
    population.SetProjectionLength(20);
  }
  std::string Snapshot() const {
    std::string s = Saved(population);
    for (const auto& g : gears) s += Saved(*g);
    return s;
  }
  // As a run starts a projection: the gears select under the current Lc.
  void CurrentRegime(TControlValues& s) {
    std::int32_t counter = 0;
    population.ApplyCurrentRegime(s, counter);
    for (auto& g : gears) {
      g->ApplyCurrentControls(s);
      g->UseCurrentLc();
    }
  }
  void ScenarioRegime(TControlValues& s) {
    population.ApplyScenarioRegime(s);
    for (auto& g : gears) g->ApplyScenarioControls(s);
  }
  void ReferencePointPass(TControlValues& s) {
    for (auto& g : gears) g->StartNewRegime();
    population.UseScenarioRegimeNow(s);
    population.UseCurrentRegimeNow(s);
    for (auto& g : gears) g->StartCurrentRegime();
  }
};

// With nothing varied, current -> scenario (with a reference point pass) -> current leaves
// every streamed field of the gears and the population exactly as the first current regime
// left it.
TEST(Regimes, WithNoControlVariedTheCurrentRegimeIsRestoredBitForBit) {
  TControlTable s = Controls();
  Fishery f;
  f.CurrentRegime(s);
  const std::string first = f.Snapshot();
  for (int round = 0; round < 3; ++round) {
    f.ScenarioRegime(s);
    f.ReferencePointPass(s);
    EXPECT_TRUE(SameBytes(f.Snapshot(), first)) << round;
    f.CurrentRegime(s);
    EXPECT_TRUE(SameBytes(f.Snapshot(), first)) << round;
  }
}

// With the refuge, quota and Lc varied, the scenario's values stay in the fields the current
// regime does not reset (new refuge, projected quota, new Lc); the fields of the step now
// come back.
TEST(Regimes, VariedControlsKeepTheScenarioValuesWhereTheCurrentRegimeDoesNotReset) {
  TControlTable s = Controls();
  for (int c : {ctRefuge, ctCatchQuota, ctLength50}) s.SetVaried(c, true);
  Fishery f;
  TPopulation& p = f.population;
  f.CurrentRegime(s);
  EXPECT_EQ(p.GetCurrentRefuge(), 0.1);
  EXPECT_EQ(p.GetNewRefuge(), 0.0);  // varied: left for the scenario
  f.ScenarioRegime(s);
  EXPECT_EQ(p.GetNewRefuge(), 0.4);
  EXPECT_EQ(f.gears[0]->GetNewLc(), 16.0);
  EXPECT_EQ(f.gears[1]->GetNewLc(), 24.0);
  const TDataVector& quota = *p.Quota();
  EXPECT_EQ(quota[p.GetNowStep()], 50.0);
  for (int t = p.GetNowStep() + 1; t < p.GetEndStep(); ++t) EXPECT_EQ(quota[t], 30.0) << t;

  p.UseScenarioRegimeNow(s);
  EXPECT_EQ(p.GetCurrentRefuge(), 0.4);
  EXPECT_EQ(quota[p.GetNowStep()], 30.0);
  p.UseCurrentRegimeNow(s);
  EXPECT_EQ(p.GetCurrentRefuge(), 0.1);
  EXPECT_EQ(quota[p.GetNowStep()], 50.0);

  f.CurrentRegime(s);
  EXPECT_EQ(p.GetCurrentRefuge(), 0.1);
  EXPECT_EQ(p.GetNewRefuge(), 0.4);
  EXPECT_EQ(f.gears[0]->GetCurrentLc(), 12.0);
  EXPECT_EQ(f.gears[0]->GetNewLc(), 16.0);
  EXPECT_EQ(quota[p.GetNowStep() + 1], 30.0);
}

// The quota of the step now goes to the step now (not step 0), in a series made on demand;
// the projected steps up to the one before the end take the target quota.
TEST(Regimes, QuotaSeriesIsCreatedOnDemandAndWrittenAtTheStepNow) {
  TControlTable s = Controls();
  TPopulation p;
  p.SetCatchData(*Column({1.0, 2.0, 3.0}));
  p.SetProjectionLength(4);
  ASSERT_EQ(p.Quota(), nullptr);
  TPopulation other(3);
  std::int32_t counter = 0;
  p.ApplyCurrentRegime(s, counter);
  EXPECT_EQ(p.GetInstanceNumber(), 0);
  EXPECT_EQ(counter, 1);
  // A second species has no quota of its own in a one-species scenario.
  other.SetProjectionLength(1);
  EXPECT_THROW(other.ApplyCurrentRegime(s, counter), EPopulation);
  ASSERT_NE(p.Quota(), nullptr);
  const std::vector<double> expected{0, 0, 0, 50, 40, 40, 40, 40};
  EXPECT_EQ(p.Quota()->Values(), expected);
}

TEST(Regimes, QuotaNowOutsideTheFrameIsAnIndexError) {
  TControlTable s = Controls();
  TPopulation p;  // no projection: the quota series has no step now
  std::int32_t counter = 0;
  EXPECT_THROW(p.ApplyCurrentRegime(s, counter), EPopulation);
}

// The projections divide by 1 - refuge: a refuge of 1 or more, a negative one or an undefined
// one is refused and the regime stays as it was.
TEST(Regimes, RefugeOutsideZeroToOneIsRefused) {
  for (double bad : {1.0, 1.5, -0.1, std::nan("")}) {
    TPopulation p;
    p.SetProjectionLength(2);
    TControlTable s = Controls();
    s.SetEnabled(ctCatchQuota, false);
    s.Set(ctRefuge, {bad});
    std::int32_t counter = 0;
    try {
      p.ApplyCurrentRegime(s, counter);
      ADD_FAILURE() << bad << " accepted";
    } catch (const EPopulation& e) {
      EXPECT_NE(std::string(e.what()).find("refuge fraction"), std::string::npos) << e.what();
    }
    EXPECT_EQ(p.GetCurrentRefuge(), 0.0);
    EXPECT_THROW(p.SetNewRefuge(bad), EPopulation) << bad;
    EXPECT_THROW(p.SetCurrentRefuge(bad), EPopulation) << bad;
    EXPECT_THROW(p.UseScenarioRegimeNow(s), EPopulation) << bad;
  }
}

TEST(Regimes, ControlUseKeepsOnlyTheSupportedControls) {
  TControlTable s = Controls();
  s.Set(ctStockingDensity, {1.0});
  TPopulation p;
  p.UpdateControlUse(s);
  for (int c : {ctEffort, ctCatchQuota, ctRefuge}) EXPECT_TRUE(s.Enabled(c)) << c;
  for (int c : {ctSeasonStart, ctSeasonLength, ctLength50, ctStockingDensity, ctStockingSize}) {
    EXPECT_FALSE(s.Enabled(c)) << c;
  }
}

// Effort controls decide which of the two gear operations builds the series.
TEST(Regimes, TheEffortSeriesIsBuiltOnceWhenNotVariedAndPerSettingWhenVaried) {
  TControlTable s = Controls();
  s.SetEnabled(ctSeasonStart, false);
  Fishery f;
  TGear& g = *f.gears[0];
  const std::int32_t now = f.population.GetNowStep();
  g.ApplyCurrentControls(s);
  EXPECT_EQ(g.EffortAt(now), 2.0);
  EXPECT_EQ(g.EffortAt(now + 1), 3.0);
  g.SetEffortAt(now + 1, -1.0);
  g.ApplyScenarioControls(s);
  EXPECT_EQ(g.EffortAt(now + 1), -1.0);  // not varied: left alone
  s.SetVaried(ctEffort, true);
  g.ApplyScenarioControls(s);
  EXPECT_EQ(g.EffortAt(now + 1), 3.5);
  g.SetEffortAt(now + 1, -1.0);
  g.ApplyCurrentControls(s);
  EXPECT_EQ(g.EffortAt(now + 1), -1.0);  // varied: left for the scenario
}

}  // namespace
}  // namespace qf
