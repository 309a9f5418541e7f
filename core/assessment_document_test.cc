/*
 * Exercises the assessment document end to end: the creation defaults, the first bytes a new
 * assessment saves, the order of the model-type checks, species and gear counts with their
 * instance numbers, refused parameter indices, scenario naming, ordering and deletion, the
 * controls status, and where relinking moves parameters after each structural change. Each test
 * builds its own document, from the constructor, NewAssessment or MakeNorthSeaSoleExample, so no
 * state passes between tests. BytesOf serializes through Save so two states can be compared as
 * bytes, and Follow traces the example's Linf, K and Gq through a relink's index map.
 */
#include "core/assessment_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/example_assessment.h"
#include "population/enh_neg_exp.h"
#include "population/logistic.h"
#include "stats/random.h"

namespace qf {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string BytesOf(TKovaCatchEffort& doc) {
  std::ostringstream out;
  {
    // The writer lives only in this block, so it is destroyed before the stream's text is taken at
    // the return.
    TWriter w(out);
    doc.Save(w);
  }
  return out.str();
}

// Builds the expected encoding of one string: a marker byte, a one-byte length, then the
// characters, so it fits only strings shorter than 256 bytes.
void AppendString(Bytes& b, const std::string& s) {
  b.push_back(6);
  b.push_back(static_cast<std::uint8_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

TEST(AssessmentDocument, NewDocumentHoldsTheCreationDefaults) {
  TKovaCatchEffort doc;
  EXPECT_EQ(doc.ModelType(), 0);
  EXPECT_EQ(doc.SpeciesCount(), 0);
  EXPECT_EQ(doc.GearCount(), 0);
  EXPECT_EQ(doc.ScenarioCount(), 1);
  EXPECT_EQ(doc.Increments(), 15);
  EXPECT_EQ(doc.LimitState(), 50);
  EXPECT_EQ(doc.MaxAcceptableProbability(), 10);
  EXPECT_EQ(doc.Version(), 6);
  EXPECT_EQ(doc.NameList(), nullptr);
}

// 02 06, the name, the group "Species" among empty texts, type 3, then one species, one gear,
// one group and an empty name list.
TEST(AssessmentDocument, NewProgramDocumentWritesTheDocumentedStart) {
  auto doc = TKovaCatchEffort::NewAssessment();
  Bytes expected = {2, 6};
  AppendString(expected, "Stock Enhancement");
  AppendString(expected, "");
  AppendString(expected, "");
  AppendString(expected, "Species");
  for (int i = 0; i < 4; ++i) AppendString(expected, "");
  for (int b : {2, 3, 2, 1, 2, 1, 2, 1, 2, 0}) expected.push_back(static_cast<std::uint8_t>(b));
  const std::string bytes = BytesOf(*doc);
  // Only the start is compared, since the gear, population, parameter list, economics and scenario
  // sections follow the name list.
  ASSERT_GE(bytes.size(), expected.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);

  EXPECT_EQ(doc->GetSpeciesName(0), "Species");
  EXPECT_NE(dynamic_cast<TEnhNegExp*>(doc->GetPopulation(0)), nullptr);
  EXPECT_EQ(doc->GetGearName(0), "Gear  0");
  EXPECT_EQ(doc->GetGear(0)->GetOgiveType(), otLogistic);
  EXPECT_EQ(doc->Info(BasicInfo::SpeciesGroup), "Species");
  ASSERT_EQ(doc->CurrentScenario().DimensionCount(), 1);
  EXPECT_EQ(doc->CurrentScenario().GetVariedControl(0), ctEffort) << "an empty stocking range is not valid";
  // Species 0 puts 18 entries in the list, its own up to index 14 and its maturity ogive's at 15
  // to 17, and the logistic gear adds 3.
  EXPECT_EQ(doc->ParameterCount(), 18 + 3);
}

TEST(AssessmentDocument, ModelTypeChecksComeBeforeAnyChange) {
  auto doc = TKovaCatchEffort::NewAssessment();
  const std::string before = BytesOf(*doc);
  try {
    doc->SetModelType(7);
    FAIL() << "type 7 accepted";
  } catch (const EKova& e) {
    EXPECT_STREQ(e.what(), "Kova unknown type");
  }
  // Equal bytes show the refused type freed nothing, because the type checks run before any
  // population is touched.
  EXPECT_EQ(doc->SpeciesCount(), 1);
  EXPECT_EQ(BytesOf(*doc), before);

  doc->SetModelType(3);  // the same type: nothing
  EXPECT_EQ(BytesOf(*doc), before);

  // A file can fix the model: reading a fixed document back gives one.
  std::string fixedBytes = before;
  fixedBytes.back() = 9;  // the last value is the fixed flag
  std::istringstream in(fixedBytes);
  TReader r(in);
  TKovaCatchEffort fixedDoc;
  // Load swaps in the read document only when every section was read, so a true ModelFixed shows
  // the stream was read through to the altered flag.
  fixedDoc.Load(r);
  ASSERT_TRUE(fixedDoc.ModelFixed());
  // The current type 3 and the unknown 7 also raise Model fixed, so the fixed check comes before
  // both the same-type shortcut and the range check.
  for (int code : {3, 1, 7}) {
    try {
      fixedDoc.SetModelType(code);
      FAIL() << "fixed model changed to " << code;
    } catch (const EKova& e) {
      EXPECT_STREQ(e.what(), "Model fixed");
    }
  }
}

TEST(AssessmentDocument, TypeTwoKeepsTheSpeciesCountAndTypesOneAndThreeNameTheGroup) {
  TKovaCatchEffort doc;
  doc.SetModelType(2);
  doc.SetSpeciesCount(3);
  doc.SetModelType(3);
  doc.SetModelType(2);
  EXPECT_EQ(doc.SpeciesCount(), 1) << "type 3 left one species to remember";
  doc.SetSpeciesCount(2);
  // Type 1 frees both species and makes one logistic population, and as with type 3 the species
  // group takes the species' name.
  doc.SetModelType(1);
  EXPECT_EQ(doc.SpeciesCount(), 1);
  EXPECT_NE(dynamic_cast<TLogistic*>(doc.GetPopulation(0)), nullptr);
  EXPECT_EQ(doc.Info(BasicInfo::SpeciesGroup), "Species");
  EXPECT_EQ(doc.Parameters().GetTitle(), "Logistic");
}

TEST(AssessmentDocument, EverySpeciesShowsItsInstanceNumberWhenThereAreSeveral) {
  TKovaCatchEffort doc;
  doc.SetModelType(3);
  doc.SetSpeciesCount(3);
  for (int k = 0; k < 3; ++k) {
    // Species 0 keeps the name it was made with.
    EXPECT_EQ(doc.GetSpeciesName(k), k == 0 ? "Species" : "Species " + std::to_string(k));
    // With three species every population shows its instance number, species 0 included, so the
    // first parameters read Mw0, Mw1 and Mw2.
    EXPECT_EQ(doc.GetPopulation(k)->GetParamName(0), "Mw" + std::to_string(k));
    EXPECT_FALSE(doc.GetPopulation(k)->SharesCatch()) << k;
    EXPECT_EQ(doc.GetPopulation(k)->GearCount(), 1) << k;
  }
  // The first gear made from none is constant: one catchability.
  EXPECT_EQ(doc.ParameterCount(), 3 * 18 + 1);
  // Back at one species the number is hidden again, and the two freed blocks of 18 leave the list.
  doc.SetSpeciesCount(1);
  EXPECT_EQ(doc.GetPopulation(0)->GetParamName(0), "Mw");
  EXPECT_EQ(doc.ParameterCount(), 18 + 1) << "the freed species' parameters leave the list";
}

TEST(AssessmentDocument, GearsAreNamedAndTakeGearZerosOgive) {
  auto doc = TKovaCatchEffort::NewAssessment();
  // Two names make two gears: the added gear copies gear 0's logistic ogive, and with two gears
  // each shows its instance number, hence Gq1.
  doc->SetGearNames({"Trawl", "Gear  1"});
  EXPECT_EQ(doc->GearCount(), 2);
  EXPECT_EQ(doc->GetGearName(0), "Trawl");
  EXPECT_EQ(doc->GetGearName(1), "Gear  1");
  EXPECT_EQ(doc->GetGear(1)->GetOgiveType(), otLogistic);
  EXPECT_EQ(doc->GetGear(1)->GetParamName(2), "Gq1");
  // The new gear count reaches species 0, the economic model and the current scenario alike.
  EXPECT_EQ(doc->GetPopulation(0)->GearCount(), 2);
  EXPECT_EQ(doc->Economics().GearCount(), 2);
  EXPECT_EQ(doc->CurrentScenario().GearCount(), 2);
  EXPECT_EQ(doc->GetGear(2), nullptr);
  EXPECT_EQ(doc->GetGearEffort(-1), nullptr);
}

TEST(AssessmentDocument, ParameterIndicesOutsideTheListAreRefused) {
  auto doc = TKovaCatchEffort::NewAssessment();
  EXPECT_EQ(doc->GetParameterName(2), "Linf");
  EXPECT_EQ(doc->GetParameterSummary(0), " ");
  // 21 is the list's count, the first index past its end; the getter and the setter both raise for
  // it as for -1.
  for (std::int32_t i : {-1, 21, 1000}) {
    EXPECT_THROW(doc->GetParameterName(i), EKova) << i;
    EXPECT_THROW(doc->SetParameterDescription(i, "x"), EKova) << i;
  }
}

// --- Scenarios ----------------------------------------------------------------------------------

std::vector<std::string> Names(const TKovaCatchEffort& doc) {
  std::vector<std::string> names;
  for (int i = 0; i < doc.ScenarioCount(); ++i) names.push_back(doc.GetScenarioName(i));
  return names;
}

void MakeScenarios(TKovaCatchEffort& doc, const std::vector<std::string>& names) {
  // The first name goes to the scenario the document starts with; each later one is added as a
  // copy of the current scenario and then renamed, which re-sorts the list.
  doc.RenameCurrentScenario(names[0]);
  for (size_t i = 1; i < names.size(); ++i) {
    doc.AddScenario();
    doc.RenameCurrentScenario(names[i]);
  }
}

TEST(AssessmentDocument, RenamingKeepsTheListSortedAndTheScenarioCurrent) {
  const struct {
    int select;
    const char* name;
    std::vector<std::string> order;
    int current;
  } cases[] = {{0, "Charlie", {"Beta", "Charlie", "Delta"}, 1},
               {0, "Zulu", {"Beta", "Delta", "Zulu"}, 2},
               {1, "Bravo", {"Alpha", "Bravo", "Delta"}, 1},
               {2, "Aardvark", {"Aardvark", "Alpha", "Beta"}, 0}};
  // Traced for the first case: Alpha is selected at 0 and renamed Charlie, which sorts between
  // Beta and Delta, so the list reads Beta, Charlie, Delta and the current index follows the
  // scenario to 1.
  for (const auto& c : cases) {
    auto doc = TKovaCatchEffort::NewAssessment();
    MakeScenarios(*doc, {"Alpha", "Beta", "Delta"});
    ASSERT_EQ(Names(*doc), (std::vector<std::string>{"Alpha", "Beta", "Delta"}));
    doc->SelectScenario(c.select);
    doc->RenameCurrentScenario(c.name);
    EXPECT_EQ(Names(*doc), c.order) << c.name;
    EXPECT_EQ(doc->CurrentScenarioIndex(), c.current) << c.name;
    EXPECT_EQ(doc->GetCurrentScenarioName(), c.name);
  }
}

TEST(AssessmentDocument, AddedScenariosCopyTheSettingsAndDeletingOutOfRangeDoesNothing) {
  auto doc = TKovaCatchEffort::NewAssessment();
  doc->SetIncrements(7);
  doc->AddScenario();
  EXPECT_EQ(doc->GetCurrentScenarioName(), "New Scenario 1");
  EXPECT_EQ(doc->Increments(), 7);
  // SetIncrements set the economic model's steps to 7 + 1 = 8, and the copied scenario keeps its
  // increments of 7.
  EXPECT_EQ(doc->Economics().StepCount(), 8);
  // With two scenarios, 2 is the first index past the end; it, -1 and 99 leave the list untouched.
  for (int i : {-1, 2, 99}) {
    doc->DeleteScenario(i);
    EXPECT_EQ(doc->ScenarioCount(), 2) << i;
  }
  doc->DeleteScenario(1);  // the current one, and the last
  EXPECT_EQ(doc->ScenarioCount(), 1);
  EXPECT_EQ(doc->CurrentScenarioIndex(), 0);
  // The surviving scenario became current as SelectScenario makes it, which unpacks its charts.
  EXPECT_FALSE(doc->CurrentScenario().Packed());
  doc->DeleteScenario(0);
  EXPECT_EQ(doc->ScenarioCount(), 1) << "the only scenario stays";
  EXPECT_EQ(doc->GetScenarioName(5), "");
}

TEST(AssessmentDocument, ControlsAreSetOnlyWithEffortAndAVariedRange) {
  auto doc = MakeNorthSeaSoleExample();
  EXPECT_TRUE(doc->ControlsSet());
  const auto status = doc->ListControlsStatus();
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status[0], (TStatusLine{"Controls set", true}));
  EXPECT_EQ(status[1], (TStatusLine{"Effort", true}));
  EXPECT_EQ(doc->ListEconomicsStatus()[0], (TStatusLine{"Economic model set", true}));
  // A zero current effort on gear 0 is enough to clear ControlsSet, since every gear's effort must
  // be above 0.
  doc->CurrentScenario().GetControlCurrent(ctEffort)[0] = 0.0;
  EXPECT_FALSE(doc->ControlsSet());
  doc->CurrentScenario().GetControlCurrent(ctEffort)[0] = 1.0;
  doc->CurrentScenario().GetControlMaximum(ctEffort)[0] = 0.0;
  EXPECT_FALSE(doc->ControlsSet());
}

// --- Parameters follow their models ---------------------------------------------------------------

// Where the example's parameters 2 (Linf), 3 (K) and 20 (Gq) go after a change.
struct Followed {
  std::int32_t linf, k, gq;
};

Followed Follow(const TRelinkResult& r) {
  // An index beyond the map yields -2, so an empty map from a relink that rebuilt nothing is told
  // apart from a parameter that is gone (-1).
  auto at = [&](size_t i) { return i < r.newIndexOf.size() ? r.newIndexOf[i] : -2; };
  return {at(2), at(3), at(20)};
}

void ExpectFollowed(const Followed& got, const Followed& want, const char* what) {
  EXPECT_EQ(got.linf, want.linf) << what;
  EXPECT_EQ(got.k, want.k) << what;
  EXPECT_EQ(got.gq, want.gq) << what;
}

TEST(AssessmentDocument, ExampleParametersStandInTheirPlaces) {
  auto doc = MakeNorthSeaSoleExample();
  ASSERT_EQ(doc->ParameterCount(), 21);
  const std::vector<std::pair<int, std::string>> names = {{0, "Mw"},   {2, "Linf"}, {3, "K"},    {14, "Ar"},
                                                          {15, "ELc"}, {17, "Eq"},  {18, "GLc"}, {20, "Gq"}};
  for (const auto& [i, name] : names) EXPECT_EQ(doc->GetParameterName(i), name) << i;
}

TEST(AssessmentDocument, RelinkMapsEveryParameterToItsNewPlace) {
  {
    auto doc = MakeNorthSeaSoleExample();
    doc->AddSpecies();
    // AddSpecies already relinked inside its change scope and cleared the structure flag, so a
    // second relink has nothing to rebuild.
    EXPECT_FALSE(doc->RelinkParameters().rebuilt) << "nothing changed since";
  }
  // The list holds every population's entries before every gear's: AddSpecies puts 18 entries
  // ahead of the gear, moving Gq from 20 to 38; AddGear appends after Gq, which stays; type 1
  // drops Linf and K and moves Gq up behind the shorter new population.
  const struct {
    const char* what;
    void (*change)(TKovaCatchEffort&);
    Followed want;
  } cases[] = {
      {"AddSpecies", [](TKovaCatchEffort& d) { d.AddSpecies(); }, {2, 3, 38}},
      {"AddGear", [](TKovaCatchEffort& d) { d.AddGear(); }, {2, 3, 20}},
      {"SetGearCount(0)", [](TKovaCatchEffort& d) { d.SetGearCount(0); }, {2, 3, -1}},
      {"SetModelType(1)", [](TKovaCatchEffort& d) { d.SetModelType(1); }, {-1, -1, 5}},
  };
  for (const auto& c : cases) {
    auto doc = MakeNorthSeaSoleExample();
    c.change(*doc);
    // Structural changes return nothing, so the map of the relink they ran inside is read back
    // from LastRelink.
    const TRelinkResult& seen = doc->LastRelink();
    ExpectFollowed(Follow(seen), c.want, c.what);
  }
}

TEST(AssessmentDocument, AnOgiveChangedInPlaceIsFollowedAtTheNextUpdate) {
  auto doc = MakeNorthSeaSoleExample();
  doc->GetGear(0)->SetOgiveType(otConstant);
  // Changing the ogive in place does not relink; UpdateModel rebuilds because the gear reports a
  // change, and the constant gear's single catchability lands at 18, making 19 entries.
  const TRelinkResult r = doc->UpdateModel();
  ASSERT_TRUE(r.rebuilt);
  ExpectFollowed(Follow(r), {2, 3, 18}, "constant gear");
  EXPECT_EQ(doc->ParameterCount(), 19);
}

// Two species; species 1's Mw, Linf and K sit at 18, 20, 21 and the gear's Gq at 38. Freeing
// species 1 drops those three and moves Gq to 20.
TEST(AssessmentDocument, FreeingASpeciesTakesItsParametersOutOfTheMiddle) {
  auto doc = MakeNorthSeaSoleExample();
  doc->AddSpecies();
  ASSERT_EQ(doc->GetParameterName(18), "Mw1");
  ASSERT_EQ(doc->GetParameterName(38), "Gq");
  doc->SetSpeciesCount(1);
  const TRelinkResult& r = doc->LastRelink();
  // The map covers the 39 entries before the change: two species of 18 each plus the gear's 3.
  ASSERT_EQ(r.newIndexOf.size(), 39u);
  EXPECT_EQ(r.newIndexOf[2], 2);
  EXPECT_EQ(r.newIndexOf[3], 3);
  EXPECT_EQ(r.newIndexOf[18], -1);
  EXPECT_EQ(r.newIndexOf[20], -1);
  EXPECT_EQ(r.newIndexOf[21], -1);
  EXPECT_EQ(r.newIndexOf[38], 20);
  EXPECT_EQ(doc->GetParameterName(20), "Gq");
  // Every model reads its values from its own place again.
  EXPECT_EQ(doc->GetGear(0)->GetFirstIndex(), 18);
  EXPECT_DOUBLE_EQ(doc->Parameters().GetValue(20), doc->GetGear(0)->GetCatchability());
}

// The bounds of species 1 land on species 1's parameters, not on species 0's maturity ogive,
// which sits between them in the list.
TEST(AssessmentDocument, UpdateModelSetsEachPopulationsBoundsAtItsOwnPlace) {
  auto doc = MakeNorthSeaSoleExample();
  doc->AddSpecies();
  doc->GetPopulation(1)->SetLowerBound(epLinf, 12.0);
  doc->GetPopulation(1)->SetUpperBound(epLinf, 99.0);
  doc->UpdateModel();
  const TParameterList& list = doc->Parameters();
  ASSERT_EQ(doc->GetPopulation(1)->GetFirstIndex(), 18);
  // Species 1 starts at 18 while species 0's maturity ogive holds 15 to 17, so the bounds must be
  // written at 18 + epLinf, not from species 0's start.
  EXPECT_EQ(list.GetLowerBound(18 + epLinf), 12.0);
  EXPECT_EQ(list.GetUpperBound(18 + epLinf), 99.0);
  const TOgive& maturity = static_cast<TEnhNegExp&>(*doc->GetPopulation(0)).Maturity();
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list.GetLowerBound(15 + i), maturity.GetLowerBound(i)) << i;
    EXPECT_EQ(list.GetUpperBound(15 + i), maturity.GetUpperBound(i)) << i;
  }
}

}  // namespace
}  // namespace qf
