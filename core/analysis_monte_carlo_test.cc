/*
 * Tests RunAnalysisOn in Monte Carlo mode on the logistic document, whose r and Binf are drawn
 * from an uncorrelated two-dimensional normal through a TPDFManager. MonteCarloRun builds the
 * document and the manager, fills the manager with the models' own values, installs the density,
 * seeds the global generator and generates the sets. Run then wires the scenario, the first
 * population and gear, the economics and a TManagerSets over the manager into TAnalysisModels and
 * runs it on a chosen thread count. The tests check that saved output does not depend on the
 * thread count, that every combination shares the same draws, how failing draws are counted and
 * left out, how a level where every draw fails is kept as missing, and where the limit and target
 * controls fall.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/analysis_run.h"
#include "core/analysis_test_support.h"
#include "core/manager_sets.h"
#include "population/logistic.h"
#include "stats/multi_normal.h"
#include "stats/random.h"

namespace qf {
namespace {

using namespace qf::test;

// Used both to map the density onto the parameter list and to read r back out of each drawn set.
constexpr std::int32_t kR = 1;     // the logistic's r in the parameter list
constexpr std::int32_t kBinf = 2;  // and its Binf

// The logistic document as a Monte Carlo run: r normal (0.4, SD 0.04) and Binf normal (1000,
// SD 100), uncorrelated; the sets are drawn from `seed`.
class MonteCarloRun {
 public:
  // The order matters: the expected values are gathered from the models before the manager is
  // sized and filled, and the generator is seeded just before GenerateSamples, so the sets depend
  // on the seed alone.
  MonteCarloRun(std::int32_t draws, std::int32_t increments, std::uint32_t seed)
      : doc(LogisticRunDocument()) {
    doc->SetIncrements(increments);
    doc->SetMonteCarlo(true);
    doc->SetNumberOfSimulations(draws);
    const std::int32_t n = doc->ParameterCount();
    // Sized to the parameter count and zero-filled so each population and gear can write its own
    // slots through PutValuesTo.
    expected.assign(static_cast<size_t>(n), 0.0);
    for (std::int32_t i = 0; i < doc->SpeciesCount(); ++i) doc->GetPopulation(i)->PutValuesTo(expected);
    for (std::int32_t g = 0; g < doc->GearCount(); ++g) doc->GetGear(g)->PutValuesTo(expected);
    manager.SetParamCount(n);
    for (std::int32_t i = 0; i < n; ++i) manager.SetValue(i, expected[static_cast<size_t>(i)]);
    // Links r and Binf so the single two-dimensional normal installed below draws them.
    manager.LinkParameters(1, {kR, kBinf});
    TMultiNormal normal(2);
    normal.SetMean(0, 0.4);
    normal.SetMean(1, 1000.0);
    // The diagonal holds variances, 0.04² = 0.0016 and 100² = 10000; the zero off-diagonals keep
    // the draws uncorrelated. UpdateCovariance must follow this direct edit of the matrix.
    normal.Covariance() = TSqMatrix{{0.04 * 0.04, 0.0}, {0.0, 100.0 * 100.0}};
    normal.UpdateCovariance();
    // Density dimension 0 feeds parameter slot kR and dimension 1 feeds kBinf.
    normal.SetMappedIndex(0, kR);
    normal.SetMappedIndex(1, kBinf);
    manager.ReplaceDensity(0, normal);
    manager.SetMonteCarlo(true);
    GlobalRan().Seed(seed);
    EXPECT_TRUE(manager.GenerateSamples(draws));
  }

  // Builds a fresh TManagerSets for each call. `makeFirst` is passed into the models untouched;
  // the failure tests use it to swap in subclasses of TLogistic.
  TAnalysisResult Run(int threads, std::function<std::unique_ptr<TPopulation>()> makeFirst = {}) {
    TManagerSets sets(manager, expected);
    TAnalysisModels models;
    models.scenario = &doc->CurrentScenario();
    models.populations = {doc->GetPopulation(0)};
    models.gears = {doc->GetGear(0)};
    models.economics = &doc->Economics();
    models.sets = &sets;
    models.monteCarlo = true;
    models.makeFirst = std::move(makeFirst);
    // Applies the scenario and clears old results first, as RunAnalysis does, then stores the
    // run's messages on the document.
    doc->ApplyScenarioToManager();
    doc->CurrentScenario().ClearResults();
    TAnalysisResult result = RunAnalysisOn(models, Threads(threads));
    doc->SetMessages(result.messages);
    return result;
  }

  // Reads back the r of every generated set in run order, so a test can predict which draws a
  // fragile model rejects.
  std::vector<double> DrawnR() const {
    std::vector<double> r;
    TVariateArray set;
    for (std::int32_t k = 0; k < manager.GetRunCount(); ++k) {
      manager.GetParameterSet(k, set);
      r.push_back(set[kR]);
    }
    return r;
  }

  std::unique_ptr<TKovaCatchEffort> doc;
  TPDFManager manager;
  TVariateArray expected;
};

// Four increments on one dimension give levels 0 to 4, that is 5 combinations of 200 draws each,
// hence 1000 valid draws. The run with seed 8 must save differently, which shows that the byte
// comparison notices a change in the draws.
TEST(MonteCarloRun, SameSeedGivesTheSameFileOnAnyThreadCount) {
  std::vector<std::string> files;
  for (int threads : {1, 2, 4}) {
    MonteCarloRun run(200, 4, 7);
    const TAnalysisResult result = run.Run(threads);
    ASSERT_EQ(result.outcome, TRunOutcome::Done) << result.messages;
    EXPECT_EQ(result.validDraws, 5 * 200);
    EXPECT_TRUE(run.doc->CurrentScenario().HasResults());
    files.push_back(SaveBytes(*run.doc));
  }
  EXPECT_TRUE(files[0] == files[1]) << FirstDifference(files[0], files[1]);
  EXPECT_TRUE(files[0] == files[2]) << FirstDifference(files[0], files[2]);
  MonteCarloRun other(200, 4, 8);
  other.Run(2);
  EXPECT_FALSE(SaveBytes(*other.doc) == files[0]);
}

TEST(MonteCarloRun, TwoDimensionsShareTheDrawsAtEveryCombination) {
  MonteCarloRun run(60, 2, 7);
  TScenario& s = run.doc->CurrentScenario();
  s.SetDimensionCount(2);
  // The refuge starts and stays at 0, ranges from 0 to 0.4 and is enabled; CheckRunnable rejects a
  // varied control that is not enabled.
  s.GetControlCurrent(ctRefuge)[0] = 0.0;
  s.GetControlNew(ctRefuge)[0] = 0.0;
  s.GetControlMinimum(ctRefuge)[0] = 0.0;
  s.GetControlMaximum(ctRefuge)[0] = 0.4;
  s.SetControlEnabled(ctRefuge, true);
  s.SetVariedControl(1, ctRefuge);
  const TAnalysisResult result = run.Run(2);
  ASSERT_EQ(result.outcome, TRunOutcome::Done) << result.messages;
  // Means over draws: the state now is each draw's Bnow, the same sets at every combination.
  const TGraphSeries& state = s.Series(rsState);
  // Two dimensions with two increments each give 3 × 3 = 9 combinations, one state series each.
  ASSERT_EQ(state.SeriesCount(), 9);
  const std::int32_t now = run.doc->GetPopulation(0)->GetNowStep();
  const double first = state.SeriesY(0)[static_cast<size_t>(now)];
  for (std::int32_t i = 1; i < state.SeriesCount(); ++i) {
    // Exact equality holds because every combination combines the same sets, in the same order.
    EXPECT_EQ(state.SeriesY(i)[static_cast<size_t>(now)], first) << "combination " << i;
  }
}

// Raises for r above 0.45 and projects invalid below 0.35.
class FragileLogistic : public TLogistic {
 public:
  // r above 0.45 throws, so the draw counts under that exception's message; r below 0.35 still
  // projects but is marked invalid, so it counts under kInvalidProjection; r in between projects
  // normally.
  bool Project(const TVariateArray& values) override {
    if (values[kR] > 0.45) throw EPopulation("Error in routine: Check population parameters");
    if (values[kR] < 0.35) {
      TLogistic::Project(values);
      FValid = false;
      return false;
    }
    return TLogistic::Project(values);
  }
};

TEST(MonteCarloRun, FailedDrawsAreCountedAndLeftOut) {
  const auto fragile = [] { return std::make_unique<FragileLogistic>(); };
  std::vector<std::string> files;
  std::string messages;
  for (int threads : {1, 4}) {
    MonteCarloRun run(200, 4, 7);
    const TAnalysisResult result = run.Run(threads, fragile);
    ASSERT_EQ(result.outcome, TRunOutcome::Done) << result.messages;
    std::int64_t raised = 0, invalid = 0;
    for (double r : run.DrawnR()) {
      // A bool adds as 0 or 1, so these count the sets that fail each way.
      raised += r > 0.45;
      invalid += r < 0.35;
    }
    ASSERT_GT(raised, 0);
    ASSERT_GT(invalid, 0);
    const std::int64_t combinations = 5;
    // A failing set fails again at each of the 5 combinations, so every count is multiplied by 5.
    EXPECT_EQ(result.invalidDraws, combinations * (raised + invalid));
    EXPECT_EQ(result.validDraws, combinations * (200 - raised - invalid));
    std::map<std::string, std::int64_t> expected = {
        {"Error in routine: Check population parameters", combinations * raised},
        {kInvalidProjection, combinations * invalid}};
    for (const auto& [cause, count] : expected) {
      EXPECT_NE(result.messages.find(cause + " : " + std::to_string(count)), std::string::npos)
          << result.messages;
    }
    // rfind at position 0 tests that the messages begin with the summary line; 1000 is 5
    // combinations × 200 draws.
    EXPECT_EQ(result.messages.rfind("Invalid draws : " + std::to_string(result.invalidDraws) + " of 1000", 0),
              0u);
    files.push_back(SaveBytes(*run.doc));
    messages = result.messages;

    // The means are those of the valid sets alone.
    MonteCarloRun valid(200, 4, 7);
    // A second fixture with the same seed regenerates the same sets. Only the sets that
    // FragileLogistic accepts go into a TParameterTable, which is run with the plain logistic; its
    // utility and rent means must equal those of the fragile run exactly.
    std::vector<TVariateArray> rows;
    TVariateArray set;
    for (std::int32_t k = 0; k < valid.manager.GetRunCount(); ++k) {
      valid.manager.GetParameterSet(k, set);
      // Inclusive bounds, because FragileLogistic fails only strictly outside 0.35 to 0.45.
      if (set[kR] >= 0.35 && set[kR] <= 0.45) rows.push_back(set);
    }
    TParameterTable table(rows);
    TAnalysisModels models;
    models.scenario = &valid.doc->CurrentScenario();
    models.populations = {valid.doc->GetPopulation(0)};
    models.gears = {valid.doc->GetGear(0)};
    models.economics = &valid.doc->Economics();
    models.sets = &table;
    models.monteCarlo = true;
    valid.doc->ApplyScenarioToManager();
    valid.doc->CurrentScenario().ClearResults();
    ASSERT_EQ(RunAnalysisOn(models, Threads(threads)).outcome, TRunOutcome::Done);
    for (TResultSeries which : {rsUtility, rsRent}) {
      EXPECT_EQ(run.doc->CurrentScenario().Series(which).SeriesY(0),
                valid.doc->CurrentScenario().Series(which).SeriesY(0));
    }
  }
  // Even with failing draws, the saved output of 1 and 4 threads matches byte for byte.
  EXPECT_TRUE(files[0] == files[1]) << FirstDifference(files[0], files[1]);
}

TEST(MonteCarloRun, AModelFailingAtTheLastLevelOnlyLeavesThatLevelMissing) {
  // Every draw fails at the highest effort tested (35).
  class FailsAtHighEffort : public TLogistic {
   public:
    bool Project(const TVariateArray& values) override {
      // Six increments over effort 5 to 35 give levels 5, 10, …, 35, so only the last level
      // exceeds 34.
      if (Gear(0).EffortAt(GetNowStep() + 1) > 34.0)
        throw EPopulation("Error in routine: Check population parameters");
      return TLogistic::Project(values);
    }
  };
  MonteCarloRun run(60, 6, 7);
  const TAnalysisResult result = run.Run(2, [] { return std::make_unique<FailsAtHighEffort>(); });
  ASSERT_EQ(result.outcome, TRunOutcome::Done) << result.messages;
  TScenario& s = run.doc->CurrentScenario();
  EXPECT_TRUE(s.HasResults());
  const TVariateArray npv = s.Series(rsUtility).SeriesY(0);
  // Seven levels, the last of them missing and stored as NaN, the other six finite.
  ASSERT_EQ(npv.size(), 7u);
  EXPECT_TRUE(std::isnan(npv[6]));
  for (size_t i = 0; i < 6; ++i) EXPECT_FALSE(std::isnan(npv[i])) << i;
  // The target is chosen from the valid levels and must lie strictly inside the range.
  EXPECT_GT(s.TargetControl(), 5.0);
  EXPECT_LT(s.TargetControl(), 35.0);
  EXPECT_TRUE(std::isnan(s.GetResult(0, 6, 0)));
}

// For each control, the test sets limit state 50 and takes p as the rounded midpoint of the
// probability row's two ends. The limit control must then lie between two adjacent levels whose
// probabilities bracket p. At 0% the limit must fall on an end level.
TEST(MonteCarloRun, LimitLiesWhereTheProbabilityRowCrossesTheMaximum) {
  struct Case {
    const char* name;
    int control;
    double minimum, maximum;
    bool lowestAtZero;  // the limit at 0% is the lowest level
  };
  const std::vector<Case> cases = {
      {"effort", ctEffort, 5.0, 35.0, true},
      {"refuge", ctRefuge, 0.0, 0.8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonteCarloRun run(200, 6, 7);
    TScenario& s = run.doc->CurrentScenario();
    if (c.control == ctRefuge) {
      s.GetControlCurrent(ctRefuge)[0] = 0.0;
      s.GetControlNew(ctRefuge)[0] = 0.0;
      s.GetControlMinimum(ctRefuge)[0] = c.minimum;
      s.GetControlMaximum(ctRefuge)[0] = c.maximum;
      s.SetControlEnabled(ctRefuge, true);
      s.SetVariedControl(0, ctRefuge);
    }
    s.SetLimitState(50);
    const TAnalysisResult result = run.Run(2);
    ASSERT_EQ(result.outcome, TRunOutcome::Done) << result.messages;
    const TVariateArray row = s.ProbBelowLimit()[0];
    const TVariateArray levels = s.Levels()[0];
    ASSERT_EQ(row.size(), levels.size());
    ASSERT_NE(row.front(), row.back());
    // For example, ends of 10 and 90 give p = 50.
    const double p = std::round((row.front() + row.back()) / 2.0);
    s.SetMaxAcceptableProbability(static_cast<std::int32_t>(p));
    bool enclosed = false;
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      // A product of at most 0 means the two neighbours lie on opposite sides of p, or that one of
      // them equals p.
      if ((row[i] - p) * (row[i + 1] - p) <= 0.0) {
        enclosed = enclosed || (s.LimitControl() >= levels[i] && s.LimitControl() <= levels[i + 1]);
      }
    }
    EXPECT_TRUE(enclosed) << "limit " << s.LimitControl() << " at " << p << "%";
    s.SetMaxAcceptableProbability(0);
    EXPECT_EQ(s.LimitControl(), c.lowestAtZero ? levels.front() : levels.back());
    if (c.control == ctEffort) {
      EXPECT_GT(s.TargetControl(), 0.0);
      const TGraphSeries& cpue = s.Series(rsCpue);
      // ProjectCpue writes one series per time unit ahead, 1 to 5, each with one point per density
      // grid point, here 256.
      ASSERT_EQ(cpue.SeriesCount(), 5);
      for (std::int32_t t = 0; t < 5; ++t) {
        EXPECT_EQ(cpue.SeriesTitle(t), std::to_string(t + 1));
        EXPECT_EQ(cpue.Series(t).Count(), 256u);
      }
    }
  }
}

}  // namespace
}  // namespace qf
