/*
 * Tests the analysis run in three ways. First, the odometer's order of combinations. Second, a
 * two-thread run of the closed-form logistic document, checked against equilibrium formulas and
 * printed tables. Third, the one-combination case of zero increments, refusals that leave the
 * saved bytes unchanged, and the behaviour of progress and cancel. Each run test builds a fresh
 * document with LogisticRunDocument, so no test sees another's results.
 */
#include "core/analysis_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/analysis_test_support.h"
#include "core/assessment_document.h"
#include "population/logistic.h"
#include "stats/random.h"
#include "stream/writer.h"

namespace qf {
namespace {

using namespace qf::test;

// Results of the closed-form logistic run are compared at the precision its table is printed.
constexpr double kEquilibriumRelative = 1e-8;
// Rent and NPV are compared relative to their own size, because the table prints them to six or
// seven significant digits.
constexpr double kEconomicRelative = 1e-6;
constexpr double kPrinted = 1e-6;
// The optimum F search stops within this of the optimum.
constexpr double kOptimumTolerance = 2e-3;
constexpr double kTargetTolerance = 1e-3;

// --- The odometer ----------------------------------------------------------------------------

TEST(NextCombination, TurnsTheLastDimensionFastest) {
  // Each case lists every combination the odometer visits and the dimension it reports changed
  // after each advance.
  struct Case {
    int dimensions;
    std::int32_t increments;
    std::vector<TIntegerArray> combinations;
    std::vector<int> changed;  // after each combination but the last
  };
  // With 2 dimensions and 2 increments, each step runs 0..2, giving 9 combinations; moving from
  // {0,2} to {1,0} changes dimension 0, and every other move changes dimension 1. One dimension
  // with 0 increments has only {0}, and zero dimensions have one empty combination whose first
  // call reports done.
  const std::vector<Case> cases = {
      {2,
       2,
       {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}},
       {1, 1, 0, 1, 1, 0, 1, 1}},
      {1, 0, {{0}}, {}},
      {0, 3, {{}}, {}},
  };
  for (const Case& c : cases) {
    TIntegerArray steps(static_cast<size_t>(c.dimensions), 0);
    std::vector<TIntegerArray> seen;
    std::vector<int> changed;
    int d = -1;
    bool done = false;
    // The steps are recorded before each advance, so the all-zero state left after done is not
    // recorded a second time.
    while (!done) {
      seen.push_back(steps);
      done = NextCombination(steps, c.increments, d);
      // Only advances that did not finish report a dimension, so there is one entry fewer than
      // there are combinations.
      if (!done) changed.push_back(d);
    }
    EXPECT_EQ(seen, c.combinations) << c.dimensions << " dimensions, " << c.increments << " increments";
    EXPECT_EQ(changed, c.changed);
  }
}

// --- The deterministic logistic run with a closed form ---------------------------------------

TEST(RunAnalysis, DeterministicLogisticMatchesTheClosedForm) {
  GlobalRan().Seed(1);
  auto doc = LogisticRunDocument();
  const TAnalysisResult result = RunAnalysis(*doc, Threads(2));
  ASSERT_EQ(result.outcome, TRunOutcome::Done) << result.messages;
  // Effort 5..35 in 6 increments gives 7 levels, and each level yields one valid draw here.
  EXPECT_EQ(result.validDraws, 7);
  EXPECT_EQ(result.invalidDraws, 0);
  TScenario& s = doc->CurrentScenario();

  struct Level {
    double effort, rent, npv;
  };
  const std::vector<Level> table = {
      {5, 37.8241529, 290.48152},   {10, 62.5227894, 493.369676}, {15, 75.786354, 622.59203},
      {20, 79.1228972, 690.878654}, {25, 73.876483, 709.936553},  {30, 61.2437925, 690.60559},
      {35, 42.2890994, 642.978537},
  };
  // For effort E the harvest fraction is h = 1 - exp(-0.01E), the logistic equilibrium is B =
  // 1000(1 - h/0.4), and the catch is C = hB. For E = 20: h ≈ 0.18127, B ≈ 546.8, C ≈ 99.1.
  for (size_t i = 0; i < table.size(); ++i) {
    const double E = table[i].effort;
    const double h = -std::expm1(-0.01 * E);
    const double B = 1000.0 * (1.0 - h / 0.4);
    const double C = h * B;
    SCOPED_TRACE("effort " + std::to_string(E));
    EXPECT_NEAR(SeriesValue(s, rsYield, 3, i), C, kEquilibriumRelative * C);
    EXPECT_NEAR(SeriesValue(s, rsBiomass, 3, i), B, kEquilibriumRelative * B);
    const TVariateArray state = s.Series(rsState).SeriesY(static_cast<std::int32_t>(i));
    ASSERT_EQ(state.size(), 201u);
    // The last state point is the equilibrium biomass as a fraction of Binf 1000.
    EXPECT_NEAR(state.back(), B / 1000.0, kEquilibriumRelative);
    EXPECT_NEAR(SeriesValue(s, rsRent, 0, i), table[i].rent, kEconomicRelative * table[i].rent);
    EXPECT_NEAR(SeriesValue(s, rsUtility, 0, i), table[i].npv, kEconomicRelative * table[i].npv);
    EXPECT_NEAR(SeriesValue(s, rsYieldRef, 1, i), 100.0, kPrinted);
    // The fishing reference is -ln(0.8) ≈ 0.223144, so the relative reference for E = 20 is 0.2 /
    // 0.223144 ≈ 0.8963.
    EXPECT_NEAR(SeriesValue(s, rsFishingRef, 3, i), -std::log(0.8), kPrinted);
    EXPECT_NEAR(SeriesValue(s, rsRelRef, 4, i), 0.01 * E / -std::log(0.8), kPrinted);
  }

  const double row[5] = {87.671222, 84.860597, 82.678453, 80.964555, 79.60635};
  for (int t = 0; t < 5; ++t) EXPECT_NEAR(s.GetResult(0, 4, t), row[t], kPrinted) << "time " << t + 1;
  EXPECT_NEAR(s.StartValues()[0], 70.6346235, kPrinted);

  EXPECT_NEAR(s.PriceCostRatio(), 4.53173, 1e-5);
  // Current status is Bnow 0.5. MSY is r·Binf/4 = 100. F at MSY is -ln(1 - r/2) = 0.223144, and
  // effort at MSY is that F divided by catchability 0.01, giving 22.3144.
  EXPECT_NEAR(s.ReferenceStat(rpCurrentStatus).GetMean(), 0.5, kPrinted);
  EXPECT_NEAR(s.ReferenceStat(rpMSY).GetMean(), 100.0, kPrinted);
  EXPECT_NEAR(s.ReferenceStat(rpFAtMSY).GetMean(), 0.223144, kPrinted);
  EXPECT_NEAR(s.ReferenceStat(rpEffortAtMSY).GetMean(), 22.3144, 1e-4);
  EXPECT_NEAR(s.ReferenceStat(rpTimeToUnexploited).GetMean(), 2.04726, 1e-5);
  EXPECT_NEAR(s.ReferenceStat(rpUnexploitedCpue).GetMean(), 2.0, kPrinted);
  // Optimum F and its ratio come from a search, hence the looser kOptimumTolerance.
  EXPECT_NEAR(s.ReferenceStat(rpOptimumF).GetMean(), 0.190597, kOptimumTolerance);
  EXPECT_NEAR(s.ReferenceStat(rpFToOptimumF).GetMean(), 1.04934, kOptimumTolerance);
  EXPECT_NEAR(s.TargetControl(), 24.7799, kTargetTolerance);
  EXPECT_TRUE(s.HasResults());
  // Only the invalid-count line appears, since this run has no invalid cause and no smoothing
  // failure.
  EXPECT_EQ(doc->Messages(), "Invalid draws : 0 of 7");
}

// With zero increments the varied control has a single level, so the utility series has one point.
TEST(RunAnalysis, ZeroIncrementsIsOneCombinationOfOneDraw) {
  auto doc = LogisticRunDocument();
  doc->SetIncrements(0);
  const TAnalysisResult result = RunAnalysis(*doc, Threads(1));
  ASSERT_EQ(result.outcome, TRunOutcome::Done);
  EXPECT_EQ(result.validDraws, 1);
  EXPECT_EQ(doc->CurrentScenario().Series(rsUtility).SeriesY(0).size(), 1u);
}

// Each case spoils one precondition: a zero price, a maximum equal to the minimum of 5, or a
// projection length of 0. The saved bytes must match before and after, which shows the refusal
// happens before anything changes.
TEST(RunAnalysis, RefusesBeforeChangingAnything) {
  struct Case {
    const char* name;
    void (*spoil)(TKovaCatchEffort&);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no price", [](TKovaCatchEffort& d) { d.Economics().SetPrice(0, 0.0); },
       "Analysis cannot run: Economic model set"},
      {"no range", [](TKovaCatchEffort& d) { d.CurrentScenario().GetControlMaximum(ctEffort)[0] = 5.0; },
       "Analysis cannot run: Controls set"},
      {"length", [](TKovaCatchEffort& d) { d.SetProjectionLength(0); },
       "Analysis cannot run: Population projection time (0)"},
  };
  for (const Case& c : cases) {
    auto doc = LogisticRunDocument();
    c.spoil(*doc);
    const std::string before = SaveBytes(*doc);
    try {
      RunAnalysis(*doc);
      ADD_FAILURE() << c.name << ": no refusal";
    } catch (const EKova& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    // This is checked after the try block, so it also runs when no refusal was raised.
    EXPECT_TRUE(SaveBytes(*doc) == before) << c.name;
  }
}

TEST(RunAnalysis, ProgressNeverDecreasesAndCancelLeavesTheDocumentAsBefore) {
  auto doc = LogisticRunDocument();
  // 60 increments give 61 combinations, and the reported total is 61 run projections plus one
  // post-run projection.
  doc->SetIncrements(60);
  std::vector<std::int64_t> seen;
  std::int64_t total = 0;
  RunAnalysis(*doc, {.threads = 2, .progress = [&](std::int64_t done, std::int64_t all) {
                       seen.push_back(done);
                       total = all;
                       return ProgressAnswer::Continue;
                     }});
  ASSERT_FALSE(seen.empty());
  // Progress never goes down, and the last report equals the total.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
  EXPECT_EQ(seen.back(), total);
  EXPECT_EQ(total, 61 + 1);

  doc->CurrentScenario().ClearResults();
  // A save restyles the cleared series as it unpacks them: the second save is the settled one.
  SaveBytes(*doc);
  const std::string before = SaveBytes(*doc);
  const TAnalysisResult cancelled =
      RunAnalysis(*doc, {.threads = 2, .progress = [&](std::int64_t done, std::int64_t all) {
                           // Cancels at the first report with done of at least 30% of the total,
                           // that is 19 of 62 (190 ≥ 186).
                           return done * 10 >= all * 3 ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
                         }});
  EXPECT_EQ(cancelled.outcome, TRunOutcome::Cancelled);
  EXPECT_FALSE(doc->CurrentScenario().HasResults());
  const std::string after = SaveBytes(*doc);
  // A cancelled run must leave the document byte-identical to the settled save; FirstDifference
  // locates any change.
  EXPECT_TRUE(after == before) << FirstDifference(before, after);
}

}  // namespace
}  // namespace qf
