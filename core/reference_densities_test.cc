#include "core/reference_densities.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/analysis_test_support.h"

namespace qf {
namespace {

using namespace qf::test;

TAnalysisModels ModelsOf(MonteCarloRun& run, const TParameterSets& sets) {
  TAnalysisModels models;
  models.scenario = &run.doc->CurrentScenario();
  models.populations = {run.doc->GetPopulation(0)};
  models.gears = {run.doc->GetGear(0)};
  models.economics = &run.doc->Economics();
  models.sets = &sets;
  models.monteCarlo = true;
  return models;
}

TEST(ReferencePointDensity, ObservesEverySetUnderTheCurrentRegime) {
  MonteCarloRun run(200, 4, 7);
  // After a run: it estimated the price-cost ratio the optimum F needs.
  ASSERT_EQ(run.Run(2).outcome, TRunOutcome::Done);
  TManagerSets sets(run.manager, run.expected);
  TAnalysisModels models = ModelsOf(run, sets);
  std::string messages;
  RecalculateReferencePoints(models, messages);
  EXPECT_EQ(messages, "");
  TScenario& s = run.doc->CurrentScenario();
  const auto& status = dynamic_cast<const TPDFVector&>(s.ReferenceStat(rpCurrentStatus));
  EXPECT_NEAR(status.GetStatistic(), 0.5, 1e-9);  // Bnow is not drawn: a point mass
  // Only the points of the current regime hold densities; MSY keeps the run's mean.
  EXPECT_EQ(dynamic_cast<const TPDFVector*>(&s.ReferenceStat(rpMSY)), nullptr);
  for (int point : {rpOptimumF, rpFToOptimumF}) {
    EXPECT_EQ(dynamic_cast<const TPDFVector&>(s.ReferenceStat(point)).GetObservations(), 200) << point;
  }
  // Optimum F with the utility ratio x - y has no closed form; its harvest fraction stays below
  // the MSY's r / 2 for every draw.
  const auto& optimum = dynamic_cast<const TPDFVector&>(s.ReferenceStat(rpOptimumF));
  EXPECT_GT(optimum.GetStatistic(), 0.0);
  EXPECT_LT(optimum.GetStatistic(), -std::log(1.0 - 0.45 / 2.0));
  EXPECT_THROW(ComputeReferencePointDensity(models, 10, messages), EKova);
}

TEST(ReferencePointDensity, FewerThan51SetsChangeNothing) {
  MonteCarloRun run(50, 4, 7);
  TManagerSets sets(run.manager, run.expected);
  TAnalysisModels models = ModelsOf(run, sets);
  const std::string before = SaveBytes(*run.doc);
  std::string messages;
  for (int point = 0; point < kReferencePointCount; ++point)
    ComputeReferencePointDensity(models, point, messages);
  EXPECT_TRUE(SaveBytes(*run.doc) == before);
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace qf
