/*
 * Checks the summary text line by line. A hand-built document is compared against the complete
 * expected list, once with hand-set results and once without. A document from a real analysis run
 * is then searched for a few reference-point lines. The expected list is built in pieces so that
 * the no-results variant shares every line up to the end of the settings block.
 */
#include "core/results_summary.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/analysis_test_support.h"

namespace qf {
namespace {

// "Lake Test": a logistic assessment of Tilapia with gears G1 and G2, scenario "Base" varying
// Effort (current 10 and 12), and results set by hand.
std::unique_ptr<TKovaCatchEffort> LakeTest(bool withResults) {
  auto doc = std::make_unique<TKovaCatchEffort>();
  doc->SetName("Lake Test");
  // Model type 1 is what the summary prints as "Model Type : Logistic" below.
  doc->SetModelType(1);
  doc->SetInfo(BasicInfo::FisheryName, "Lake");
  doc->SetInfo(BasicInfo::FisheryArea, "North Basin");
  // The group name also heads the species column of the stocking tables expected below, as
  // "Species Tilapia ".
  doc->SetSpeciesGroup("Tilapia");
  doc->SetInfo(BasicInfo::CatchUnit, "t");
  doc->SetInfo(BasicInfo::EffortUnit, "boat-days");
  doc->SetInfo(BasicInfo::LengthUnit, "cm");
  doc->SetInfo(BasicInfo::TimeUnit, "year");
  doc->SetGearCount(2);
  doc->SetGearName(0, "G1");
  doc->SetGearName(1, "G2");
  doc->RenameCurrentScenario("Base");
  TScenario& s = doc->CurrentScenario();
  doc->SetVariedControl(0, ctEffort);
  // With two gears the Effort Current array holds one value per gear, printed as "Current 10 12 ".
  s.GetControlCurrent(ctEffort) = {10, 12};
  doc->SetLimitState(20);
  doc->SetMaxAcceptableProbability(10);
  doc->SetNumberOfSimulations(100);
  s.SetProjectionTime(50);
  // Without this block the results section reads only "An analysis is required first", as the
  // second expectation checks.
  if (withResults) {
    s.SetResultShape(1, 5);
    s.SetTargetControl(12.5);
    s.SetLimitControl(17.25);
    // One observation per reference point, in the order the RESULTS lines list them, from Current
    // Status 0.5 to CPUE for Unexploited Stock 2.
    const double points[10] = {0.5, 100, 0.9, 0.25, 0.8, 40, 0.2, 1.25, 3.5, 2};
    for (int i = 0; i < 10; ++i) s.ReferenceStat(i).AddObservation(points[i]);
  }
  return doc;
}

TEST(ResultsSummary, GivesEveryLineOfTheThreeBlocks) {
  TStringList expected = {"Lake Test",
                          "Fishery Name : Lake",
                          "Fishery Area : North Basin",
                          "Species Group : Tilapia",
                          "Catch Unit : t",
                          "Effort Unit : boat-days",
                          "Length Unit : cm",
                          "Time Unit : year",
                          "Model Type : Logistic",
                          "",
                          "Scenario : Base",
                          "SETTINGS",
                          "Main Control : Effort",
                          "Effort",
                          "Gear G1 G2 ",
                          "Current 10 12 ",
                          "",
                          "Quota control is not applied",
                          "Current Refuge/Closed Area : 0",
                          "New Refuge/Closed Area : 0"};
  // Each per-gear control the scenario leaves alone prints its name, the gear heading and zero
  // Current and New rows. The stocking controls below are per species instead.
  for (const char* name : {"Closed Season Start", "Closed Season Length", "Length 50% Selectivity"}) {
    for (const char* line : {name, "Gear G1 G2 ", "Current 0 0 ", "New 0 0 "}) expected.emplace_back(line);
  }
  for (const char* name : {"Stocking Density", "Stocking Size"}) {
    for (const char* line : {name, "Species Tilapia ", "Current 0 ", "New 0 "}) expected.emplace_back(line);
  }
  // The price-cost ratio and discount are never set in LakeTest, so these two lines show the
  // values a new document starts with.
  const TStringList settingsEnd = {"Price-cost ratio used : 1",
                                   "Default discount used : 0.05",
                                   "Fisher importance NOT used",
                                   "Limit state (overfishing point) for stock : 20",
                                   "Maximum acceptable probability for overfishing : 10",
                                   "Simulation Settings",
                                   "Number of simulations : 100",
                                   "Population projection time : 50",
                                   ""};
  expected.insert(expected.end(), settingsEnd.begin(), settingsEnd.end());
  // The no-results expectation is copied here, so it shares every settings line and then ends with
  // its own two RESULTS lines.
  TStringList without = expected;

  const TStringList results = {"RESULTS",
                               "Target Control : 12.5",
                               "Limit Control : 17.25",
                               "Current Status : 0.5",
                               "MSY : 100",
                               "Current Catch / MSY : 0.9",
                               "F at MSY : 0.25",
                               "Current F / F at MSY : 0.8",
                               "Effort at MSY : 40",
                               "Optimum F : 0.2",
                               "Current F / Optimum F : 1.25",
                               "Time to Unexploited : 3.5",
                               "CPUE for Unexploited Stock : 2"};
  expected.insert(expected.end(), results.begin(), results.end());
  EXPECT_EQ(SummariseResults(*LakeTest(true)), expected);

  without.emplace_back("RESULTS");
  without.emplace_back("An analysis is required first");
  EXPECT_EQ(SummariseResults(*LakeTest(false)), without);
}

// Only membership is checked, so a real run must produce these point lines, but their positions
// and the other lines may vary.
TEST(ResultsSummary, AfterTheClosedFormRunNamesTheReferencePoints) {
  auto doc = test::LogisticRunDocument();
  ASSERT_EQ(RunAnalysis(*doc).outcome, TRunOutcome::Done);
  const TStringList lines = SummariseResults(*doc);
  for (const char* line : {"MSY : 100", "Current Status : 0.5", "CPUE for Unexploited Stock : 2"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

}  // namespace
}  // namespace qf
