/*
 * Tests for reading and writing the assessment file, mostly through in-memory streams: SaveBytes
 * and OpenBytes run a document's Save and Load over strings, and WriteLayout writes older or
 * deliberately inconsistent layouts value by value, with Layout choosing the version and any
 * counts or sections to falsify. The round-trip tests check that a save, reopened and saved again,
 * gives the same bytes. The bad-input tests check that each refused file raises EOpenError with a
 * known message and leaves the previously opened document unchanged. The disk tests use a folder
 * per process and test, and check permissions, atomic replacement and leftover temporaries.
 */
#include "core/assessment_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/example_assessment.h"
#include "spreadsheet/workbook_file.h"
#include "stats/random.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// The writer lives in an inner scope so it is destroyed before the string is taken, and anything
// it writes on destruction is included in the result.
std::string SaveBytes(TKovaCatchEffort& doc) {
  std::ostringstream out;
  {
    TWriter w(out);
    doc.Save(w);
  }
  return out.str();
}

// Loads straight from the bytes with no file around them, so an EOpenError raised by Load reaches
// the caller unchanged; the tests read the version from the returned result.
TKovaCatchEffort::TLoadResult OpenBytes(TKovaCatchEffort& doc, const std::string& bytes) {
  std::istringstream in(bytes);
  TReader r(in);
  return doc.Load(r);
}

// A saved document whose last value, the fixed flag, is set: only a file can fix the model.
std::unique_ptr<TKovaCatchEffort> Fixed(TKovaCatchEffort& doc) {
  // The byte is overwritten in the saved stream and the result is reopened, because the document
  // offers no setter for the flag; OpenBytes' result is not checked, so a bad stream here would
  // raise.
  std::string bytes = SaveBytes(doc);
  bytes.back() = 9;
  auto fixed = std::make_unique<TKovaCatchEffort>();
  OpenBytes(*fixed, bytes);
  return fixed;
}

// Two species, three gears, a name list, stocking density values, three scenarios (one with
// results), the model fixed.
std::unique_ptr<TKovaCatchEffort> RichDocument() {
  // Each step adds something the round trip must keep: a second species, a third gear with a name,
  // a name list, enabled stocking density controls, a scenario with one result, and a renamed
  // scenario. The test below shows what order they come back in.
  auto doc = MakeNorthSeaSoleExample();
  doc->AddSpecies();
  doc->SetGearCount(3);
  doc->SetGearName(2, "Trap");
  doc->SetNameList({"north", "south"});
  TScenario& s = doc->CurrentScenario();
  s.GetControlCurrent(ctStockingDensity) = {1000, 2000};
  s.GetControlNew(ctStockingDensity) = {1500, 2500};
  s.SetControlEnabled(ctStockingDensity, true);
  doc->AddScenario();
  doc->SetIncrements(4);
  doc->CurrentScenario().SetResultShape(2, 3);
  doc->CurrentScenario().SetResult(1, 4, 2, 42.5);
  doc->AddScenario();
  doc->RenameCurrentScenario("Alpha");
  doc->SelectScenario(1);
  doc->UpdateModel();
  return Fixed(*doc);
}

// --- Old layouts, written value by value ----------------------------------------------------

struct Layout {
  // Every field left at its default reproduces what the document itself would write; each test
  // case sets one field to make the header or a section wrong.
  int version = 6;
  std::optional<int> type{};
  std::optional<std::int32_t> species{}, gears{}, groups{}, scenarioHigh{}, current{};
  // Sections taken from another document, to make sections disagree.
  TKovaCatchEffort* populationsFrom = nullptr;
  TKovaCatchEffort* parametersFrom = nullptr;
  TKovaCatchEffort* economicsFrom = nullptr;
  TKovaCatchEffort* scenariosFrom = nullptr;
  // Versions 2 and 3: the short scenario's Effort (minimum, current, maximum, new).
  std::array<double, 4> shortEffort = {0.5, 1, 2, 1};
};

// Writes the single scenario that versions 2 and 3 carry in place of a scenario list: the Effort
// control code, a false flag, the four Effort arrays from shortEffort, four zero arrays each for
// catch quota and the refuge, and then fixed settings.
void WriteShortScenario(TWriter& w, const Layout& l) {
  w.WriteInteger(ctEffort);
  w.WriteBoolean(false);
  for (double x : l.shortEffort) WriteVariateArray(w, {x});  // Effort, one gear
  for (int i = 0; i < 4; ++i) WriteVariateArray(w, {0.0});   // Catch Quota, one species
  for (int i = 0; i < 4; ++i) WriteVariateArray(w, {0.0});   // the refuge
  w.WriteInteger(2);                                         // increments
  w.WriteInteger(50);                                        // simulations
  WriteVariateMatrix(w, {{0.5, 1.25, 2}});
  WriteVariateMatrix(w, {{0, 0, 0}});
  w.WriteFloat(0);
  w.WriteFloat(0);
  w.WriteInteger(50);
  w.WriteInteger(10);
}

// Writes the document's section in the given version's layout. Items appear or disappear by
// version: the length unit from 4, the time unit from 3, an extra string array up to 4 and another
// up to 3, and a scenario list from 4 with the short scenario before that.
std::string WriteLayout(TKovaCatchEffort& doc, const Layout& l) {
  std::ostringstream out;
  {
    TWriter w(out, l.version);
    // Data vectors are numbered from 1 before any section is written, because the sections written
    // below may refer to those numbers.
    std::int32_t next = 1;
    doc.NumberDataVectors(next);
    w.WriteInteger(l.version);
    w.WriteString(doc.Name());
    for (BasicInfo b : {BasicInfo::FisheryName, BasicInfo::FisheryArea, BasicInfo::SpeciesGroup,
                        BasicInfo::CatchUnit, BasicInfo::EffortUnit}) {
      w.WriteString(doc.Info(b));
    }
    if (l.version >= 4) w.WriteString(doc.Info(BasicInfo::LengthUnit));
    if (l.version >= 3) w.WriteString(doc.Info(BasicInfo::TimeUnit));
    // Each count falls back to the document's own value, so a case that sets one makes the header
    // disagree with the sections that follow.
    w.WriteInteger(l.type.value_or(doc.ModelType()));
    w.WriteInteger(l.species.value_or(doc.SpeciesCount()));
    w.WriteInteger(l.gears.value_or(doc.GearCount()));
    w.WriteInteger(l.groups.value_or(doc.GroupCount()));
    if (l.version <= 4) WriteStringArray(w, {"old", "list"});
    WriteStringList(w, doc.NameList() ? *doc.NameList() : TStringList());
    for (int g = 0; g < doc.GearCount(); ++g) doc.GetGear(g)->Save(w);
    if (l.version <= 3) WriteStringArray(w, {"more"});
    // The header counts still come from doc, so sections taken from another document have a
    // different shape from what the header promises.
    TKovaCatchEffort& pops = l.populationsFrom ? *l.populationsFrom : doc;
    for (int k = 0; k < pops.SpeciesCount(); ++k) pops.GetPopulation(k)->Save(w);
    (l.parametersFrom ? *l.parametersFrom : doc).Parameters().Save(w);
    (l.economicsFrom ? *l.economicsFrom : doc).Economics().Save(w);
    TKovaCatchEffort& scen = l.scenariosFrom ? *l.scenariosFrom : doc;
    if (l.version >= 4) {
      // The list is introduced by its highest index, not its count: two scenarios write 1.
      w.WriteInteger(l.scenarioHigh.value_or(scen.ScenarioCount() - 1));
      for (int i = 0; i < scen.ScenarioCount(); ++i) scen.Scenario(i).Save(w);
      w.WriteInteger(l.current.value_or(scen.CurrentScenarioIndex()));
    } else {
      WriteShortScenario(w, l);
    }
    w.WriteBoolean(doc.ModelFixed());
  }
  // Saving scenarios can leave the current one packed; unpacking lets the same source document be
  // written again by later cases.
  doc.CurrentScenario().Unpack();
  return out.str();
}

// Model type 1 is set first and the species group and time unit last, so the texts asked for are
// the ones kept.
std::unique_ptr<TKovaCatchEffort> LogisticDocument(const std::string& group, const std::string& timeUnit) {
  auto doc = std::make_unique<TKovaCatchEffort>();
  doc->SetModelType(1);
  doc->SetName("Lake");
  for (BasicInfo b :
       {BasicInfo::FisheryName, BasicInfo::FisheryArea, BasicInfo::CatchUnit, BasicInfo::EffortUnit}) {
    doc->SetInfo(b, "info");
  }
  doc->SetInfo(BasicInfo::SpeciesGroup, group);
  doc->SetInfo(BasicInfo::TimeUnit, timeUnit);
  return doc;
}

// The version 3 file: time unit "yr", group "Tilapia", one short scenario.
std::string VersionThreeFile() {
  auto doc = LogisticDocument("Tilapia", "yr");
  return WriteLayout(*doc, {.version = 3});
}

// Compares a save with the save of its reopened copy, so anything Load drops or changes shows up
// as a byte difference.
void ExpectSameSaveAfterReopen(TKovaCatchEffort& doc, const char* what) {
  const std::string first = SaveBytes(doc);
  TKovaCatchEffort back;
  OpenBytes(back, first);
  EXPECT_EQ(SaveBytes(back), first) << what;
}

TEST(AssessmentFile, ExampleAndRichDocumentRoundTripToTheSameBytes) {
  auto example = MakeNorthSeaSoleExample();
  ExpectSameSaveAfterReopen(*example, "example");
  auto rich = RichDocument();
  ExpectSameSaveAfterReopen(*rich, "rich");

  TKovaCatchEffort back;
  const auto result = OpenBytes(back, SaveBytes(*rich));
  EXPECT_EQ(result.version, 6);
  EXPECT_TRUE(back.ModelFixed());
  EXPECT_EQ(back.SpeciesCount(), 2);
  EXPECT_EQ(back.GearCount(), 3);
  EXPECT_EQ(back.GetGearName(2), "Trap");
  ASSERT_NE(back.NameList(), nullptr);
  EXPECT_EQ(*back.NameList(), (TStringList{"north", "south"}));
  EXPECT_EQ(back.ScenarioCount(), 3);
  EXPECT_EQ(back.CurrentScenarioIndex(), 1);
  EXPECT_EQ(back.GetScenarioName(0), "Alpha");
  EXPECT_EQ(back.GetScenarioName(2), "New Scenario 1");
  EXPECT_EQ(back.Scenario(2).GetResult(1, 4, 2), 42.5);
  // The second species' parameters are read back with their instance number, and the parameter
  // list from the file is kept rather than rebuilt.
  EXPECT_EQ(back.GetPopulation(1)->GetParamName(0), "Mw1");
  EXPECT_EQ(back.GetPopulation(1)->GearCount(), 3) << "linked species take species 0's gears";
  EXPECT_FALSE(back.RelinkParameters().rebuilt) << "the file's parameter list is kept";
  // The names read carry the instance numbers, and the flag agrees: one species again drops
  // the digit and nothing more.
  back.AddSpecies();
  // Going back to one species renames the remaining parameters, which works only if the numbered
  // names and the document's flag were both restored by the open.
  back.SetSpeciesCount(1);
  EXPECT_EQ(back.GetPopulation(0)->GetParamName(0), "Mw");
}

// Every population projects the same before saving and after opening, species 1 included
// (its reading cleared its gears).
TEST(AssessmentFile, PopulationsProjectIdenticallyAfterOpening) {
  auto rich = MakeNorthSeaSoleExample();
  rich->AddSpecies();
  rich->SetGearCount(2);
  rich->UpdateModel();
  TKovaCatchEffort back;
  OpenBytes(back, SaveBytes(*rich));
  back.UpdateModel();
  for (auto* doc : {rich.get(), &back}) {
    TScenario& s = doc->CurrentScenario();
    for (int g = 0; g < doc->GearCount(); ++g) {
      s.GetControlCurrent(ctEffort)[static_cast<size_t>(g)] = 1.0;
      s.GetControlNew(ctEffort)[static_cast<size_t>(g)] = 1.0;
    }
  }
  for (int k = 0; k < 2; ++k) {
    TPopulation& a = *rich->GetPopulation(k);
    TPopulation& b = *back.GetPopulation(k);
    ASSERT_EQ(a.GearCount(), 2);
    ASSERT_EQ(b.GearCount(), 2) << k;
    const bool va = a.Project(rich->Parameters().Values());
    const bool vb = b.Project(back.Parameters().Values());
    EXPECT_EQ(va, vb) << k;
    for (std::int32_t t = 0; t <= a.GetEndStep(); ++t) {
      EXPECT_EQ(a.StockAt(t), b.StockAt(t)) << k << " " << t;
      EXPECT_EQ(a.GearCatchAt(1, t), b.GearCatchAt(1, t)) << k << " " << t;
    }
  }
}

TEST(AssessmentFile, OldVersionsOpenAndSaveAsVersionSix) {
  {
    auto doc = LogisticDocument("Tilapia", "yr");
    doc->SetInfo(BasicInfo::LengthUnit, "cm");
    // Fixed makes the fixed flag be written; the length and time units set above are not part of a
    // version 2 layout, so they read back empty.
    const std::string v2 = WriteLayout(*Fixed(*doc), {.version = 2});
    TKovaCatchEffort back;
    EXPECT_EQ(OpenBytes(back, v2).version, 2);
    EXPECT_EQ(back.Info(BasicInfo::LengthUnit), "");
    EXPECT_EQ(back.Info(BasicInfo::TimeUnit), "");
    EXPECT_EQ(back.ModelType(), 1);
    EXPECT_TRUE(back.ModelFixed());
    const TScenario& s = back.CurrentScenario();
    // These four values are Layout's default shortEffort {0.5, 1, 2, 1}, read into the one-gear
    // Effort arrays.
    EXPECT_EQ(s.GetControlMinimum(ctEffort), TVariateArray{0.5});
    EXPECT_EQ(s.GetControlCurrent(ctEffort), TVariateArray{1});
    EXPECT_EQ(s.GetControlMaximum(ctEffort), TVariateArray{2});
    EXPECT_EQ(s.GetControlNew(ctEffort), TVariateArray{1});
    TScenario fresh;
    // Controls the short scenario never wrote come out as one zero for the one gear.
    for (int code = ctSeasonStart; code < kControlCount; ++code) {
      EXPECT_EQ(s.GetControlCurrent(code), TVariateArray(1, 0.0)) << code;
      EXPECT_EQ(s.GetControlMaximum(code), TVariateArray(1, 0.0)) << code;
    }
    ExpectSameSaveAfterReopen(back, "version 2");
  }
  {
    TKovaCatchEffort back;
    EXPECT_EQ(OpenBytes(back, VersionThreeFile()).version, 3);
    EXPECT_EQ(back.Info(BasicInfo::TimeUnit), "yr");
    EXPECT_EQ(back.Info(BasicInfo::SpeciesGroup), "Tilapia") << "the type is applied before the texts";
    EXPECT_EQ(back.Info(BasicInfo::LengthUnit), "");
    ExpectSameSaveAfterReopen(back, "version 3");
  }
  {
    auto doc = MakeNorthSeaSoleExample();
    doc->AddScenario();
    const std::string v4 = WriteLayout(*doc, {.version = 4});
    TKovaCatchEffort back;
    EXPECT_EQ(OpenBytes(back, v4).version, 4);
    EXPECT_EQ(back.Info(BasicInfo::LengthUnit), "cm");
    EXPECT_EQ(back.ScenarioCount(), 2);
    EXPECT_EQ(back.CurrentScenarioIndex(), 1);
    ExpectSameSaveAfterReopen(back, "version 4");
  }
  {
    auto doc = MakeNorthSeaSoleExample();
    doc->SetNameList({"x"});
    const std::string v5 = WriteLayout(*doc, {.version = 5});
    TKovaCatchEffort back;
    EXPECT_EQ(OpenBytes(back, v5).version, 5);
    ASSERT_NE(back.NameList(), nullptr);
    EXPECT_EQ(*back.NameList(), TStringList{"x"});
    const std::string saved = SaveBytes(back);
    // Byte 0 is the version's type tag and byte 1 its value, so this reads the version the save
    // wrote.
    EXPECT_EQ(saved[1], 6) << "saved as version 6";
    ExpectSameSaveAfterReopen(back, "version 5");
  }
}

TEST(AssessmentFile, NothingOfThePreviousAssessmentLeaksIntoTheNextOpen) {
  // Opening the version 3 file into a document that held the rich one must reset every field the
  // old layout lacks: length unit, name list, extra scenarios, controls, species and gears.
  auto rich = RichDocument();
  TKovaCatchEffort doc;
  OpenBytes(doc, SaveBytes(*rich));
  ASSERT_EQ(doc.Info(BasicInfo::LengthUnit), "cm");
  OpenBytes(doc, VersionThreeFile());
  EXPECT_EQ(doc.Info(BasicInfo::LengthUnit), "");
  EXPECT_EQ(doc.Info(BasicInfo::TimeUnit), "yr");
  EXPECT_EQ(doc.Info(BasicInfo::SpeciesGroup), "Tilapia");
  EXPECT_EQ(doc.NameList(), nullptr);
  EXPECT_EQ(doc.ScenarioCount(), 1);
  EXPECT_EQ(doc.GetScenarioName(0), TScenario().Name());
  for (int code = ctSeasonStart; code < kControlCount; ++code) {
    EXPECT_EQ(doc.CurrentScenario().GetControlNew(code), TVariateArray(1, 0.0)) << code;
  }
  EXPECT_EQ(doc.SpeciesCount(), 1);
  EXPECT_EQ(doc.GearCount(), 1);
}

// --- Bad input ------------------------------------------------------------------------------------

TEST(AssessmentFile, BadFilesAreRefusedAndTheHeldDocumentStaysAsItWas) {
  // For each case the document first holds the example and then tries the bad bytes; the open must
  // raise EOpenError whose message starts as expected, with an offset not past the input, and the
  // document must still save to the example's bytes.
  auto example = MakeNorthSeaSoleExample();
  const std::string exampleBytes = SaveBytes(*example);
  auto twoGears = MakeNorthSeaSoleExample();
  twoGears->AddGear();
  auto twoSpecies = MakeNorthSeaSoleExample();
  twoSpecies->AddSpecies();
  auto src = MakeNorthSeaSoleExample();
  const std::string corrupt = kCorruptFile;
  std::string wrongTag = exampleBytes;
  // Byte 0 carries the version's type tag; writing 6 there makes the reader meet a string where it
  // expects the integer.
  wrongTag[0] = 6;  // the version as a string
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"version 7", WriteLayout(*src, {.version = 7}), corrupt},
      {"version 1", WriteLayout(*src, {.version = 1}), corrupt},
      {"type 4", WriteLayout(*src, {.type = 4}), "Kova unknown type"},
      {"species under type 0", WriteLayout(*src, {.type = 0}), "Kova model not supported"},
      {"negative species", WriteLayout(*src, {.species = -1}), corrupt},
      {"oversized species", WriteLayout(*src, {.species = 1 << 30}), corrupt},
      // Enough bytes follow for 2000 sections, but not parameters enough in one list.
      {"species beyond the parameter list", WriteLayout(*src, {.species = 2000}) + std::string(4 << 20, '\0'),
       corrupt},
      {"negative gears", WriteLayout(*src, {.gears = -3}), corrupt},
      {"oversized gears", WriteLayout(*src, {.gears = 2000000000}), corrupt},
      {"negative groups", WriteLayout(*src, {.groups = -1}), corrupt},
      {"oversized groups", WriteLayout(*src, {.groups = 2000000000}), corrupt},
      {"negative scenario high", WriteLayout(*src, {.scenarioHigh = -1}), corrupt},
      {"oversized scenario high", WriteLayout(*src, {.scenarioHigh = 2147483647}), corrupt},
      {"gear catch columns for two gears", WriteLayout(*src, {.populationsFrom = twoGears.get()}), corrupt},
      {"parameter list of two gears", WriteLayout(*src, {.parametersFrom = twoGears.get()}), corrupt},
      {"economics of two species", WriteLayout(*src, {.economicsFrom = twoSpecies.get()}), corrupt},
      {"scenarios of two gears", WriteLayout(*src, {.scenariosFrom = twoGears.get()}), corrupt},
      {"empty file", "", kStreamReadError},
      {"cut short", exampleBytes.substr(0, exampleBytes.size() / 2), kStreamReadError},
      {"wrong tag", wrongTag, kInvalidPropertyValue},
  };
  // Only the message's start is compared, since the raised message can carry more text after it.
  for (const auto& c : cases) {
    TKovaCatchEffort doc;
    OpenBytes(doc, exampleBytes);
    try {
      OpenBytes(doc, c.bytes);
      ADD_FAILURE() << c.what << " opened";
    } catch (const EOpenError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.what << ": " << e.what();
      EXPECT_LE(e.Offset(), c.bytes.size()) << c.what;
    }
    EXPECT_EQ(SaveBytes(doc), exampleBytes) << c.what;
  }
}

TEST(AssessmentFile, ACurrentScenarioOutsideTheListIsClamped) {
  auto src = MakeNorthSeaSoleExample();
  src->AddScenario();
  // Two scenarios, so the valid indices are 0 and 1: -4 reads as 0 and 9 as 1.
  for (const auto& [current, want] : {std::pair{-4, 0}, std::pair{9, 1}}) {
    TKovaCatchEffort doc;
    OpenBytes(doc, WriteLayout(*src, {.current = current}));
    EXPECT_EQ(doc.CurrentScenarioIndex(), want);
  }
}

TEST(AssessmentFile, AnOpenErrorSaysWhereReadingStopped) {
  auto src = MakeNorthSeaSoleExample();
  src->AddScenario();
  const std::string bytes = SaveBytes(*src);
  // Cut in the middle of the last scenario: everything before it reads.
  const size_t cut = bytes.size() - 200;
  TKovaCatchEffort doc;
  try {
    OpenBytes(doc, bytes.substr(0, cut));
    FAIL() << "a cut file opened";
  } catch (const EOpenError& e) {
    EXPECT_STREQ(e.what(), kStreamReadError);
    EXPECT_EQ(e.Section(), "scenario 1");
    // Reading stops before a value the remaining bytes cannot hold, so at most at the cut.
    EXPECT_LE(e.Offset(), cut);
    // The offset must fall within the 200 bytes before the cut, showing that it counts the bytes
    // already consumed rather than something else.
    EXPECT_GT(e.Offset(), cut - 200);
    EXPECT_EQ(e.Where(), "Reading stopped in scenario 1 at byte " + std::to_string(e.Offset()));
  }
}

// Every cut of the saved example, and single-bit flips at positions from a fixed seed, either
// open or raise one of the known errors; a flipped file that opens saves, and that save reopens
// to the same bytes.
TEST(AssessmentFile, DamagedFilesOpenOrRaiseKnownErrors) {
  auto example = MakeNorthSeaSoleExample();
  const std::string bytes = SaveBytes(*example);
  const std::set<std::string> known = {kStreamReadError, kInvalidPropertyValue, kCorruptFile,
                                       "Kova unknown type", "Kova model not supported"};
  // Accepts messages that start with a known text, plus the texts nested sections raise
  // themselves.
  auto knownMessage = [&](const std::string& m) {
    for (const auto& k : known) {
      // rfind with a start position of 0 tests for a prefix: it can only match at the beginning.
      if (m.rfind(k, 0) == 0) return true;
    }
    // Nested sections' own messages pass through.
    return m.find("Data file is corrupt or incorrect") != std::string::npos || m.rfind("Error", 0) == 0;
  };
  // The document-level items fill the first bytes; then every 23rd cut reaches into each section.
  for (size_t n = 0; n < bytes.size(); n += (n < 400 ? 1 : 23)) {
    TKovaCatchEffort doc;
    try {
      OpenBytes(doc, bytes.substr(0, n));
      ADD_FAILURE() << "cut at " << n << " opened";
    } catch (const EOpenError& e) {
      EXPECT_TRUE(knownMessage(e.what())) << n << ": " << e.what();
    }
  }
  // The fixed seed makes the same 2000 flips happen on every run, so a failure can be reproduced
  // from the position it reports.
  GlobalRan().Seed(19);
  int opened = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string damaged = bytes;
    const auto at = static_cast<size_t>(GlobalRan().IntegerDeviate(static_cast<std::int32_t>(bytes.size())));
    // Flips one bit, chosen by a second draw, at the chosen byte.
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << GlobalRan().IntegerDeviate(8)));
    TKovaCatchEffort doc;
    try {
      OpenBytes(doc, damaged);
    } catch (const EOpenError& e) {
      EXPECT_TRUE(knownMessage(e.what())) << "flip at " << at << ": " << e.what();
      continue;
    }
    ++opened;
    // What opened must also update and project without faults (the sanitizers watch).
    try {
      doc.UpdateModel();
      for (int k = 0; k < doc.SpeciesCount(); ++k) doc.GetPopulation(k)->Project(doc.Parameters().Values());
    } catch (const Error&) {
      // A model may refuse values the flip made: that is its own reported error.
    }
    // A flipped file that opened must save, and that save must reopen and save to the same bytes;
    // an error at either step is a failure, reported with its location when there is one.
    try {
      const std::string saved = SaveBytes(doc);
      TKovaCatchEffort again;
      OpenBytes(again, saved);
      EXPECT_EQ(SaveBytes(again), saved) << "flip at " << at;
    } catch (const EOpenError& e) {
      ADD_FAILURE() << "flip at " << at << " opened but did not save and reopen: " << e.what() << " "
                    << e.Where();
    } catch (const Error& e) {
      ADD_FAILURE() << "flip at " << at << " opened but did not save and reopen: " << e.what();
    }
  }
  // Guards against a loop where every flip was refused, which would check nothing past the open.
  EXPECT_GT(opened, 0);
}

// --- Saving -------------------------------------------------------------------------------------

class AssessmentFileSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep folders of parallel runs and of different tests apart.
    dir_ = fs::temp_directory_path() / ("quillfin_save_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Owner rights are added back first because a test can leave the folder read-only, and then
    // remove_all could not delete its contents.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Lists the folder's names, so a test can see that no temporary file stayed beside the target.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir_;
};

TEST_F(AssessmentFileSave, SavesAndOpensAFileKeepingItsPermissions) {
  auto doc = MakeNorthSeaSoleExample();
  const fs::path path = dir_ / "sole.qlf";
  { std::ofstream(path) << "old"; }
  // Gives the old file permissions that differ from the usual ones, so keeping them is visible
  // after the rename.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  SaveAssessmentFile(*doc, path);
  EXPECT_EQ(Read(path), SaveBytes(*doc));
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(), std::vector<std::string>{"sole.qlf"});
  TKovaCatchEffort back;
  EXPECT_EQ(OpenAssessmentFile(back, path).version, 6);
  EXPECT_EQ(back.Name(), "North Sea sole enhancement");
  // A missing file fails as an open error, not as a stream error.
  EXPECT_THROW(OpenAssessmentFile(back, dir_ / "missing.qlf"), EOpenError);
}

TEST_F(AssessmentFileSave, AFailedSaveLeavesTheOldFileAndNoTemporary) {
  auto doc = MakeNorthSeaSoleExample();
  const fs::path path = dir_ / "sole.qlf";
  { std::ofstream(path) << "the old file"; }
  // After each failed save, the old content, the single entry and an unpacked current scenario
  // must all still be as they were.
  auto expectUntouched = [&](const char* what) {
    EXPECT_EQ(Read(path), "the old file") << what;
    EXPECT_EQ(Entries(), std::vector<std::string>{"sole.qlf"}) << what;
    EXPECT_FALSE(doc->CurrentScenario().Packed()) << what;
  };
  try {
    SaveAssessmentFile(*doc, dir_ / "missing" / "sole.qlf");
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const EKova& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
  expectUntouched("missing folder");

  // A file size limit makes the write fail after that many bytes, as a full disk does.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Limits of 0, 100 and 5000 bytes make the write fail at the start, early on, and further in.
  for (rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{5000}}) {
    rlimit small = old;
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
      SaveAssessmentFile(*doc, path);
      ADD_FAILURE() << "saved past a limit of " << limit;
    } catch (const EKova& e) {
      // The message must start with "Save failed (" and the target path, whatever the point where
      // the write failed.
      EXPECT_EQ(std::string(e.what()).rfind("Save failed (" + path.string(), 0), 0u) << e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit is restored before checking, so the checks and the next pass run without it.
    expectUntouched("size limit");
  }
  ::signal(SIGXFSZ, oldHandler);

  // Root can write into a folder without write permission, so this case would save and fail the
  // test.
  if (::geteuid() != 0) {  // the superuser writes into read-only folders
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(SaveAssessmentFile(*doc, path), EKova);
    fs::permissions(dir_, fs::perms::owner_all);
    expectUntouched("read-only folder");
  }
}

TEST_F(AssessmentFileSave, TheWorkbookIsSavedBesideTheAssessment) {
  auto doc = MakeNorthSeaSoleExample();
  Workbook book;
  book.AddWorksheet("Catch");
  SaveAssessmentAndWorkbook(*doc, dir_ / "sole.qlf", &book);
  // The workbook's path is the assessment's path with ".xlsx" in place of ".qlf".
  EXPECT_EQ(OpenWorkbook(dir_ / "sole.xlsx").Sheet(0).Name(), "Catch");
  // A workbook that cannot be written is reported; the assessment is saved all the same.
  Workbook empty;
  // A workbook with no worksheet cannot be written; the error comes after the assessment was
  // saved, so its file exists.
  EXPECT_THROW(SaveAssessmentAndWorkbook(*doc, dir_ / "other.qlf", &empty), Error);
  EXPECT_TRUE(fs::exists(dir_ / "other.qlf"));
}

TEST(AssessmentFileNames, ProposedNamesReplaceWhatAFileNameCannotHold) {
  // ':' and the blank after it each become '_', giving two in a row; '/' becomes one.
  EXPECT_EQ(ProposedFileName("Lake: 2/3", "12/05/2024"), "Lake__2_3.qlf");
  EXPECT_EQ(ProposedFileName("A#B,C;D", "x"), "A_B_C_D.qlf");
  // An empty name falls back to "S" and the date text, whose slashes are replaced too.
  EXPECT_EQ(ProposedFileName("", "12/05/2024"), "S12_05_2024.qlf");
  EXPECT_EQ(ProposedFileName("a\\b*c?\"d<e>f|g\th", ""), "a_b_c__d_e_f_g_h.qlf");
  // Bytes of a multi-byte UTF-8 letter are kept; only the blank is replaced.
  EXPECT_EQ(ProposedFileName("Lac \xC3\xA9t\xC3\xA9", ""), "Lac_\xC3\xA9t\xC3\xA9.qlf");
}

}  // namespace
}  // namespace qf
