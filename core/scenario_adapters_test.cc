// Tests of the scenario as a source of control values for gears and populations.
#include "core/scenario_adapters.h"

#include <gtest/gtest.h>

#include "population/population.h"
#include "population/population_test_support.h"

namespace qf {
namespace {

// One gear whose effort the scenario varies from 10 to 20 in 4 increments; current effort 5,
// new effort 8; refuge current 0.1, new 0.2.
void PrepareScenario(TScenario& s) {
  s.SetGearCount(1);
  s.SetSpeciesCount(1);
  s.GetControlCurrent(ctEffort)[0] = 5.0;
  s.GetControlNew(ctEffort)[0] = 8.0;
  s.GetControlMinimum(ctEffort)[0] = 10.0;
  s.GetControlMaximum(ctEffort)[0] = 20.0;
  s.SetControlEnabled(ctEffort, true);
  s.GetControlCurrent(ctRefuge)[0] = 0.1;
  s.GetControlNew(ctRefuge)[0] = 0.2;
  s.GetControlMaximum(ctRefuge)[0] = 0.5;
  s.SetControlEnabled(ctRefuge, true);
  s.SetIncrements(4);
  s.SetVariedControl(0, ctEffort);
  // InForce reads the step values prepared here, and the first step gives the minimum effort, 10,
  // as checked below.
  s.PrepareSteps();
}

TEST(ScenarioControls, ReadsCurrentNewAndStepValues) {
  TScenario scenario;
  PrepareScenario(scenario);
  TScenarioControls s(scenario);
  ASSERT_TRUE(s.Enabled(ctEffort));
  EXPECT_TRUE(s.Varied(ctEffort));
  EXPECT_FALSE(s.Varied(ctRefuge));
  EXPECT_EQ(s.Current(ctEffort, 0), 5.0);
  EXPECT_EQ(s.Target(ctEffort, 0), 8.0);
  // Step 0 of the varied Effort is its minimum, 10, which differs from current 5 and new 8, so
  // each accessor's source is told apart.
  EXPECT_EQ(s.InForce(ctEffort, 0), 10.0);
  EXPECT_EQ(s.InForce(ctRefuge, 0), 0.2);  // not varied: the new value
  // Index 1 lies past the one-gear array and raises instead of reading beyond it.
  EXPECT_THROW(s.Current(ctEffort, 1), EPopulation);
}

TEST(ScenarioControls, GearBuildsItsEffortFromTheScenarioStep) {
  TScenario scenario;
  PrepareScenario(scenario);
  TScenarioControls s(scenario);
  GearArray gears = test::MakeGears({0.1});
  TPopulation p;
  p.SetGears(gears);
  p.SetProjectionLength(2);
  std::int32_t counter = 0;
  // The current regime puts the scenario's current and new refuge values on the population, which
  // the checks below read back.
  p.ApplyCurrentRegime(s, counter);
  gears[0]->ApplyCurrentControls(s);
  EXPECT_EQ(p.GetCurrentRefuge(), 0.1);
  EXPECT_EQ(p.GetNewRefuge(), 0.2);
  p.ApplyScenarioRegime(s);
  gears[0]->ApplyScenarioControls(s);
  // The effort series starts with the current effort 5, and every later entry holds the step-0
  // value 10.
  const std::vector<double> step0{5.0, 10.0, 10.0, 10.0};
  EXPECT_EQ(gears[0]->Effort().Values(), step0);
}

TEST(ScenarioControls, ControlUseDisablesWhatThePopulationDoesNotSupport) {
  TScenario scenario;
  PrepareScenario(scenario);
  scenario.GetControlCurrent(ctLength50)[0] = 12.0;
  scenario.GetControlNew(ctLength50)[0] = 12.0;
  scenario.GetControlMaximum(ctLength50)[0] = 30.0;
  scenario.SetControlEnabled(ctLength50, true);
  ASSERT_TRUE(scenario.ControlEnabled(ctLength50));
  TScenarioControls s(scenario);
  TPopulation p;
  // The population's control use is written back into the wrapped scenario: a default population
  // leaves Length 50% selectivity off, while Effort and Refuge stay on.
  p.UpdateControlUse(s);
  EXPECT_FALSE(scenario.ControlEnabled(ctLength50));
  EXPECT_TRUE(scenario.ControlEnabled(ctEffort));
  EXPECT_TRUE(scenario.ControlEnabled(ctRefuge));
}

}  // namespace
}  // namespace qf
