/*
 * Checks that a TRunWorker's draw records depend only on the combination and the parameter set.
 * WorkerFixture builds the logistic document with a binding catch quota, five parameter sets that
 * differ only in r, the model sections and one snapshot per combination of the scenario. One test
 * evaluates every combination and set in forward order on one worker and in reverse order on
 * another and requires bit-identical records. The other test makes species 0 a population that
 * throws inside the reference point search and checks that a failed draw leaves nothing that
 * changes the next draw.
 */
#include "core/analysis_worker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/analysis_test_support.h"
#include "population/logistic.h"

namespace qf {
namespace {

using namespace qf::test;

// Index of r in the parameter values; FailsInReferencePoints reads the same index through
// FValues[1].
constexpr std::int32_t kR = 1;  // the logistic's r in the parameter list

// Bit-for-bit equality of two records, NaN included.
bool Same(double a, double b) {
  // memcmp compares the stored bits, so a NaN equals an identical NaN, and +0.0 differs from -0.0,
  // unlike operator==.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool Same(const TDrawRecord& a, const TDrawRecord& b) {
  if (a.valid != b.valid || a.cause != b.cause) return false;
  // Compares the totals, the economic scalars, and the counts of trajectories and reference
  // points; the loops below compare their elements only while everything so far matches.
  bool same = Same(a.totalCatch, b.totalCatch) && Same(a.totalBiomass, b.totalBiomass) &&
              Same(a.economics.npv, b.economics.npv) && Same(a.economics.rent, b.economics.rent) &&
              Same(a.economics.profitNow, b.economics.profitNow) &&
              a.trajectories.size() == b.trajectories.size() &&
              a.referencePoints.size() == b.referencePoints.size();
  // Profits are compared element by element, over a's profits.
  for (size_t t = 0; same && t < a.economics.profits.size(); ++t) {
    same = Same(a.economics.profits[t], b.economics.profits[t]);
  }
  for (size_t s = 0; same && s < a.trajectories.size(); ++s) {
    // Each species' trajectory lengths must match before any of its values are compared.
    same = a.trajectories[s].size() == b.trajectories[s].size();
    for (size_t i = 0; same && i < a.trajectories[s].size(); ++i)
      same = Same(a.trajectories[s][i], b.trajectories[s][i]);
  }
  for (size_t s = 0; same && s < a.referencePoints.size(); ++s) {
    for (size_t i = 0; same && i < a.referencePoints[s].size(); ++i) {
      same = Same(a.referencePoints[s][i], b.referencePoints[s][i]);
    }
  }
  return same;
}

// The closed-form logistic document with a catch quota of 80 that binds at the higher efforts
// (the quota scales the effort a draw cannot meet), and sets of r around 0.4.
struct WorkerFixture {
  std::unique_ptr<TKovaCatchEffort> doc = LogisticRunDocument();
  std::vector<TCombinationSnapshot> snapshots;
  std::vector<TVariateArray> sets;
  TModelSections sections;

  // An empty makeFirst lets SaveModelSections make species 0's own class.
  explicit WorkerFixture(std::function<std::unique_ptr<TPopulation>()> makeFirst = {}) {
    TScenario& s = doc->CurrentScenario();
    // Current and new quota are both 80, with 100 as its maximum, and the control is enabled so
    // combinations can vary it.
    s.GetControlCurrent(ctCatchQuota)[0] = 80.0;
    s.GetControlNew(ctCatchQuota)[0] = 80.0;
    s.GetControlMaximum(ctCatchQuota)[0] = 100.0;
    s.SetControlEnabled(ctCatchQuota, true);
    // One full parameter vector is filled by the population and then by the gear; the sets below
    // change only r in it.
    TVariateArray values(static_cast<size_t>(doc->ParameterCount()), 0.0);
    doc->GetPopulation(0)->PutValuesTo(values);
    doc->GetGear(0)->PutValuesTo(values);
    // Set index 2 is r 0.5, the only one above the 0.45 at which FailsInReferencePoints throws;
    // index 1 is r 0.4.
    for (double r : {0.3, 0.4, 0.5, 0.36, 0.44}) {
      values[kR] = r;
      sets.push_back(values);
    }
    sections =
        SaveModelSections({doc->GetPopulation(0)}, {doc->GetGear(0)}, doc->Economics(), std::move(makeFirst));
    // Walks every combination: each pass applies the step values and records the controls, step
    // and key, and NextCombination reports when the last one has been recorded, so the first
    // combination is always included.
    s.PrepareSteps();
    int changed = 0;
    bool done = false;
    while (!done) {
      s.SetStepValues(changed);
      snapshots.push_back({ControlsOf(s, false), 0.0, s.CurrentStep(), s.CombinationKey()});
      done = NextCombination(s.CurrentStep(), s.Increments(), changed);
    }
  }
};

TEST(RunWorker, RecordsDependOnlyOnTheCombinationAndTheSet) {
  WorkerFixture f;
  // Both workers start from the same sections and the first combination's controls, so only the
  // evaluation order differs.
  TRunWorker forward(f.sections, f.snapshots.front().controls, 4.0);
  TRunWorker backward(f.sections, f.snapshots.front().controls, 4.0);
  std::vector<std::vector<TDrawRecord>> records(f.snapshots.size());
  for (size_t c = 0; c < f.snapshots.size(); ++c) {
    for (const TVariateArray& set : f.sets) records[c].push_back(forward.Evaluate(f.snapshots[c], set));
  }
  std::int64_t valid = 0;
  // Counting down with c-- > 0 visits every index down to 0 without wrapping the unsigned counter.
  for (size_t c = f.snapshots.size(); c-- > 0;) {
    for (size_t k = f.sets.size(); k-- > 0;) {
      const TDrawRecord record = backward.Evaluate(f.snapshots[c], f.sets[k]);
      EXPECT_TRUE(Same(record, records[c][k])) << "combination " << c << ", set " << k;
      valid += record.valid;
    }
  }
  // At least one valid record, so the check is not only between invalid records.
  EXPECT_GT(valid, 0);
}

// Raises inside the reference point searches for r above 0.45, after the scenario's regime now
// was applied to the gears and the population.
class FailsInReferencePoints : public TLogistic {
 public:
  void ComputeReferencePoints(const TUtilityFunction& u) override {
    if (FValues[1] > 0.45) throw EPopulation("Error in routine: Check population parameters");
    TLogistic::ComputeReferencePoints(u);
  }
};

TEST(RunWorker, AFailedReferencePointSearchLeavesNoRegimeBehind) {
  WorkerFixture f([] { return std::make_unique<FailsInReferencePoints>(); });
  TRunWorker worker(f.sections, f.snapshots.front().controls, 4.0);
  for (size_t c = 0; c < f.snapshots.size(); ++c) {
    // Set 2 (r 0.5) fails after the regime was applied, and the cause carries the population's
    // message.
    const TDrawRecord failed = worker.Evaluate(f.snapshots[c], f.sets[2]);
    EXPECT_FALSE(failed.valid);
    EXPECT_EQ(failed.cause, "Error in routine: Check population parameters");
    // Without the regime undone, the next draw would start from the level's effort at the step
    // now and the new Lc.
    TRunWorker fresh(f.sections, f.snapshots.front().controls, 4.0);
    const TDrawRecord after = worker.Evaluate(f.snapshots[c], f.sets[1]);
    EXPECT_TRUE(after.valid);
    EXPECT_TRUE(Same(after, fresh.Evaluate(f.snapshots[c], f.sets[1]))) << "combination " << c;
  }
}

}  // namespace
}  // namespace qf
