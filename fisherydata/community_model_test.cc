/*
 * Checks a community model's defaults, its switching between model types, its species bookkeeping,
 * and the loading of catch, effort and survey indices from cell tables. Each test builds its own
 * TSpAbModel. The sheet tests load the two-species fixture through CommunityTable and then read
 * back gears, steps and per-species catches. Errors are matched by the start of their message,
 * through Message and StartsWith.
 */
#include "fisherydata/community_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fisherydata/community_fixtures.h"

namespace qf {
namespace {

using testing::CommunityData;
using testing::CommunityTable;

// Runs f and returns the text of any Error it throws, or an empty string when nothing is thrown;
// other exception types pass through to the test.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  // rfind starting at position 0 can only match at index 0, so this is a prefix test.
  return s.rfind(prefix, 0) == 0;
}

TEST(CommunityModel, NewCommunityIsALogSeriesWithoutSpecies) {
  TSpAbModel m;
  EXPECT_EQ(m.GetTitle(), "Log Series");
  EXPECT_EQ(m.ParamCount(), 1);
  EXPECT_EQ(m.GetParamName(0), "Total population");
  EXPECT_EQ(m.GetSpeciesCount(), 0);
  EXPECT_EQ(m.GetGearCount(), 0);
  EXPECT_EQ(m.Tolerance(), 1e-6);
  EXPECT_EQ(m.GetPopulationType(), 0);
}

TEST(CommunityModel, TypesSetTitlesAndParameterNames) {
  TSpAbModel m;
  m.SetModelType(smGeometric);
  EXPECT_EQ(m.GetTitle(), "Geometric");
  EXPECT_EQ(m.GetParamName(1), "Proportion rank decrease");
  m.SetModelType(smLogNormal);
  EXPECT_EQ(m.GetTitle(), "Log Normal");
  EXPECT_EQ(m.GetModelName(), "Log-Normal");
  m.SetModelType(smIndependent);
  EXPECT_EQ(m.ParamCount(), 0);
  EXPECT_TRUE(StartsWith(Message([&] { m.SetModelType(5); }), kModelUnknown));
  EXPECT_EQ(TSpAbModel::ModelTypeOf("Broken-Stick"), smBrokenStick);
  // Names are matched exactly: the hyphenated name gives the broken stick, while the spaced one
  // falls back to smIndependent.
  EXPECT_EQ(TSpAbModel::ModelTypeOf("Broken Stick"), smIndependent);
}

TEST(CommunityModel, SpeciesCountsTotalsAndNames) {
  TSpAbModel m;
  m.SetSpeciesCount(3);
  m.SetUnobservedCount(2);
  EXPECT_EQ(m.GetTotalSpecies(), 5);
  m.SetSpeciesCount(6);
  // Raising the observed count to 6, past the earlier total of 3 + 2, lifts the total to 6.
  EXPECT_EQ(m.GetTotalSpecies(), 6);
  EXPECT_EQ(m.GetSpecies(5)->GetPopulationCount(), 6);
  // An index past the last species gives nullptr rather than throwing.
  EXPECT_EQ(m.GetSpecies(6), nullptr);
  m.SetUnobservedCount(-1);
  // A negative unobserved count is stored as 0.
  EXPECT_EQ(m.GetUnobservedCount(), 0);
  m.SetSpeciesName(0, "Cod");
  m.SetSpeciesName(9, "Nowhere");
  EXPECT_EQ(m.GetSpeciesName(0), "Cod");
  // A name set at an index with no species is dropped, and reading it gives an empty string.
  EXPECT_EQ(m.GetSpeciesName(9), "");
  EXPECT_TRUE(StartsWith(Message([&] { m.SetSpeciesName(1, "Cod"); }), kDuplicateSpeciesName));
  m.SetPopulationType(ptLeslie);
  EXPECT_EQ(m.AddSpecies().GetPopulationType(), ptLeslie);
  TMSStock stranger(0);
  EXPECT_TRUE(StartsWith(Message([&] { (void)m.RemoveSpecies(&stranger); }), kSpeciesNotFound));
}

CommunityData TwoSpecies() {
  CommunityData d;
  d.effort = {10, 10, 10};
  // Two species caught over three steps, each step with effort 10.
  d.catches = {{5, 4, 3}, {2, 1, 1}};
  d.rankOf = {0, 1};
  return d;
}

TEST(CommunityModel, SheetWithoutGearsCreatesThemAndFillsEverySpecies) {
  TSpAbModel m;
  m.SetSpeciesCount(2);
  m.LoadFromSheet(CommunityTable(TwoSpecies()), true, true);
  ASSERT_EQ(m.GetGearCount(), 1);
  EXPECT_EQ(m.GetStepCount(), 3);
  EXPECT_EQ(m.Gear(0).EffortAt(1), 10);
  EXPECT_EQ(m.GetSpecies(1)->GearCatch(0).GetValue(0), 2);
  EXPECT_EQ(m.GetSpecies(0)->TotalCatch().GetValue(2), 3);
  std::vector<TDataVector*> responses;
  m.AddCatchEffortModels(responses);
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_NE(responses[1], nullptr);
  m.RefreshParamData();
  // Each minimum is a species' summed catch: 5 + 4 + 3 = 12 and 2 + 1 + 1 = 4.
  EXPECT_EQ(m.MinimumSizes(), (TVariateArray{12, 4}));
  // The total, then per DeLury species N0, M and its Ln(q).
  EXPECT_EQ(m.CombinedCount(), 1 + 2 * 3);
}

TEST(CommunityModel, SheetCountsAndValuesAreCheckedBeforeAnythingChanges) {
  TSpAbModel m;
  m.SetSpeciesCount(2);
  CellTable four(4, 4);
  // Four columns fit none of the layouts listed below, so the load is refused.
  EXPECT_TRUE(StartsWith(Message([&] { m.LoadFromSheet(four, true, true); }), kIndexMismatch));
  // Three gears give 3 + 2 * 4 = 11 or 3 + 2 * 3 = 9 columns; with one gear: 5 or 3.
  CellTable totals(4, 5);
  for (int r = 2; r <= 4; ++r)
    for (int c = 1; c <= 5; ++c) totals.SetNumber(r, c, c);
  m.LoadFromSheet(totals, true, true);
  EXPECT_EQ(m.GetGearCount(), 1);
  EXPECT_EQ(m.GetSpecies(1)->TotalCatch().GetValue(0), 3);
  CellTable negative = CommunityTable(TwoSpecies());
  // A negative catch is refused with its column and row in the message.
  negative.SetNumber(3, 2, -1);
  const std::string e = Message([&] { m.LoadFromSheet(negative, true, true); });
  EXPECT_NE(e.find("column 2, row 3"), std::string::npos) << e;
  // The refused load left the catches from the earlier load in place.
  EXPECT_EQ(m.GetSpecies(0)->GearCatch(0).GetValue(1), 4);
  EXPECT_TRUE(StartsWith(Message([&] { m.LoadSurveyIndices(four); }), kIndexMismatch));
}

TEST(CommunityModel, EffortListsHaveTheirHeaderLines) {
  TSpAbModel m;
  m.SetSpeciesCount(2);
  m.LoadFromSheet(CommunityTable(TwoSpecies()), true, true);
  std::vector<TStringList> lists(3);
  m.ExportEffortLists(lists, 2, 10);
  // The three lists are cut to one, since the model has one gear.
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0][0], "");
  EXPECT_EQ(lists[0][2], "10");
  EXPECT_THROW(m.ExportEffortLists(lists, 8, 10), EModel);
}

TEST(CommunityModel, SurveyIndicesGiveEverySpeciesAModelAndGearsTheirFormats) {
  TSpAbModel m;
  m.SetSpeciesCount(2);
  m.LoadFromSheet(CommunityTable(TwoSpecies()), true, true);
  std::vector<TDataVector*> responses;
  m.AddCatchEffortModels(responses);
  CellTable index(4, 2);
  index.SetText(1, 1, "Survey A");
  index.SetText(1, 2, "Survey B");
  for (int r = 2; r <= 4; ++r) {
    index.SetNumber(r, 1, 50.0 - r);
    index.SetNumber(r, 2, 20.0 - r);
  }
  m.LoadSurveyIndices(index);
  // Each species now has its catch-effort model plus one survey index model.
  ASSERT_EQ(m.GetSpecies(1)->GetModelCount(), 2);
  EXPECT_EQ(m.GetSpecies(1)->ObservationModel(1).GetTitle(), "Survey Index Model");
  m.AddSurveyIndexModels();
  // AddSurveyIndexModels adds a third model to each species.
  EXPECT_EQ(m.GetSpecies(0)->GetModelCount(), 3);
  FormatArray formats;
  m.GetParamFormats(formats, 2);
  EXPECT_EQ(formats.size(), 3u);
  TStringList names;
  m.ListDataVariables(names);
  EXPECT_EQ(names.back(), "Gear 1");
}

}  // namespace
}  // namespace qf
