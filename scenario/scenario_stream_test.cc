/*
 * Tests the scenario stream section. They cover round trips through Save and Load, a hand-built
 * version-5 section that can be spoiled one field at a time, and the version-3 reader. Section
 * writes its values in the order LoadSection reads them, so each spoiler breaks one count, index
 * or length. Load must then throw EScenario with the corrupt-data message and leave the scenario
 * unpacked. Other tests cover extra and missing reference statistics, keeping the packed state,
 * and a version-3 section that fills its gear and species controls and saves again as version 5.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "scenario/scenario.h"

namespace qf {
namespace {

// Save packs the scenario. Flushing before returning puts the whole section in the buffer before
// any reader sees it.
std::stringstream SavedScenario(TScenario& s) {
  std::stringstream buffer;
  TWriter w(buffer);
  s.Save(w);
  w.Flush();
  return buffer;
}

// A version-5 section written value by value, with hooks to spoil one part of it.
struct Section {
  // The highest statistic index; 9 writes ten statistics, and statistic i holds the single
  // observation i.
  std::int32_t statisticHigh = 9;
  std::int32_t statisticCode = 0;
  std::int32_t variedHigh = 0;
  std::int32_t variedCode = 0;
  // 7 writes one flag for each of the eight controls, and only flag 2 is true, which the read test
  // expects as Refuge.
  std::int32_t enabledHigh = 7;
  // The length of every gear control. effortNewLength changes only Effort's New array, so a
  // mismatch spoils one array alone.
  size_t effortLength = 1;
  size_t effortNewLength = 1;
  size_t refugeLength = 1;
  // Increments 0 means one level per row. The probability matrix always has variedHigh + 1 rows,
  // so levelRows can break the levels alone.
  std::int32_t increments = 0;
  size_t levelRows = 1;
  // With times fixed at 1 and increments 0, the results must number resultVariables * 1 * 1 unless
  // they are empty. 0 results skip that check.
  std::int32_t resultVariables = 0;
  size_t results = 0;

  std::stringstream Write() const {
    std::stringstream buffer;
    TWriter w(buffer);
    w.WriteString("written");
    w.WriteInteger(statisticHigh);
    w.WriteBoolean(false);
    for (std::int32_t i = 0; i <= statisticHigh; ++i) {
      w.WriteInteger(statisticCode);
      TStat stat;
      stat.AddObservation(i);
      stat.Save(w);
    }
    w.WriteInteger(variedHigh);
    for (std::int32_t d = 0; d <= variedHigh; ++d) w.WriteInteger(variedCode);
    w.WriteInteger(enabledHigh);
    for (std::int32_t c = 0; c <= enabledHigh; ++c) w.WriteBoolean(c == 2);
    for (int i = 0; i < 3; ++i) w.WriteBoolean(false);
    WriteBooleanArray(w, {true});
    for (int code = 0; code < kControlCount; ++code) {
      size_t n = 1;
      if (IsGearControl(code)) n = effortLength;
      if (code == ctRefuge) n = refugeLength;
      for (int j = 0; j < 4; ++j) {
        const size_t m = code == ctEffort && j == 3 ? effortNewLength : n;
        // Array j of a control holds code + 0.25 * j in the order Minimum, Current, Maximum, New,
        // so Catch Quota's Maximum reads back as 1.5.
        WriteVariateArray(w, TVariateArray(m, code + 0.25 * j));
      }
    }
    w.WriteInteger(increments);
    const TVariateMatrix levels(levelRows, TVariateArray(static_cast<size_t>(increments + 1), 1.0));
    const TVariateMatrix probs(static_cast<size_t>(variedHigh + 1),
                               TVariateArray(static_cast<size_t>(increments + 1), 0.0));
    WriteVariateMatrix(w, levels);
    WriteVariateMatrix(w, probs);
    // Default discount, price-cost ratio, target control and limit control, followed by limit
    // state 20, maximum probability 10, 50 simulations and projection time 12.
    for (double x : {0.07, 2.0, 3.0, 4.0}) w.WriteFloat(x);
    for (std::int32_t x : {20, 10, 50, 12}) w.WriteInteger(x);
    WriteVariateArray(w, {});
    WriteVariateArray(w, {});
    w.WriteInteger(resultVariables);
    w.WriteInteger(1);
    WriteVariateArray(w, TVariateArray(results, 1.0));
    WriteVariateArray(w, {});
    // One empty series for each result series, so that Load reaches the end of the section.
    for (int i = 0; i < kResultSeriesCount; ++i) {
      TGraphSeries g;
      g.Save(w);
    }
    w.Flush();
    return buffer;
  }
};

TEST(ScenarioStream, HandWrittenSectionReads) {
  auto buffer = Section{}.Write();
  TScenario s;
  TReader r(buffer);
  s.Load(r);
  EXPECT_EQ(s.Name(), "written");
  EXPECT_TRUE(s.ControlEnabled(ctRefuge));
  EXPECT_FALSE(s.ControlEnabled(ctEffort));
  EXPECT_EQ(s.GetControlMaximum(ctCatchQuota), TVariateArray{1.5});
  EXPECT_EQ(s.DefaultDiscount(), 0.07);
  EXPECT_EQ(s.Simulations(), 50);
  EXPECT_EQ(s.ReferenceStat(9).GetMean(), 9.0);
}

// The spoilers are a class code of 3, three varied controls, a control index of 8, a ninth enabled
// flag, Effort's New of a different length, two refuge values, negative increments, two level rows
// for one dimension, and 3 results where 2 * 1 * 1 = 2 are wanted. Each must be rejected.
TEST(ScenarioStream, CorruptCountsAndIndicesAreRejected) {
  const std::vector<std::pair<const char*, std::function<void(Section&)>>> spoilers = {
      {"statistic class 3", [](Section& s) { s.statisticCode = 3; }},
      {"three varied controls", [](Section& s) { s.variedHigh = 2; }},
      {"varied control 8", [](Section& s) { s.variedCode = 8; }},
      {"nine enabled flags", [](Section& s) { s.enabledHigh = 8; }},
      {"effort New of another length", [](Section& s) { s.effortNewLength = 2; }},
      {"two refuge values", [](Section& s) { s.refugeLength = 2; }},
      {"negative increments", [](Section& s) { s.increments = -1; }},
      {"levels for two dimensions", [](Section& s) { s.levelRows = 2; }},
      {"results of the wrong size",
       [](Section& s) {
         s.resultVariables = 2;
         s.results = 3;
       }},
  };
  for (const auto& [name, spoil] : spoilers) {
    Section section;
    spoil(section);
    auto buffer = section.Write();
    TScenario s;
    TReader r(buffer);
    try {
      s.Load(r);
      ADD_FAILURE() << name;
    } catch (const EScenario& e) {
      EXPECT_STREQ(e.what(), "Data file is corrupt or incorrect") << name;
    }
    // Load unpacks again before rethrowing, so a scenario that was live stays live even when the
    // read fails.
    EXPECT_FALSE(s.Packed()) << name;
  }
}

// Statistics 10 and 11 both land in slot 9, and the last one read wins, so its mean is 11. Slot 8
// keeps its own 8.
TEST(ScenarioStream, TwelveStatisticsReadTheExtraOnesIntoTheLast) {
  Section section;
  section.statisticHigh = 11;
  auto buffer = section.Write();
  TScenario s;
  TReader r(buffer);
  s.Load(r);
  EXPECT_EQ(s.ReferenceStat(9).GetMean(), 11.0);
  EXPECT_EQ(s.ReferenceStat(8).GetMean(), 8.0);
}

// Only statistics 0 to 4 are read, so slots 5 to 9 are cleared and the observation added to 7 is
// lost.
TEST(ScenarioStream, FewerStatisticsClearTheRest) {
  Section section;
  section.statisticHigh = 4;
  auto buffer = section.Write();
  TScenario s;
  s.ReferenceStat(7).AddObservation(3.0);
  TReader r(buffer);
  s.Load(r);
  EXPECT_EQ(s.ReferenceStat(4).GetMean(), 4.0);
  EXPECT_EQ(s.ReferenceStat(7).GetObservations(), 0);
}

TEST(ScenarioStream, SavedScenarioReadsBackWithItsSettingsResultsAndSeries) {
  TScenario a;
  a.SetName("Two gears");
  a.SetDimensionCount(2);
  a.SetVariedControl(1, ctLength50);
  a.SetIncrements(2);
  a.SetGearCount(2);
  a.SetSpeciesCount(2);
  a.SetMonteCarlo(true);
  a.GetControlCurrent(ctEffort) = {1.0, 2.0};
  a.GetControlMaximum(ctEffort) = {3.0, 4.0};
  a.GetControlMaximum(ctLength50) = {5.0, 6.0};
  a.GetControlCurrent(ctLength50) = {1.0, 1.0};
  a.GetControlNew(ctLength50) = {1.0, 1.0};
  a.SetControlEnabled(ctEffort, true);
  a.SetLimitState(35);
  a.SetMaxAcceptableProbability(15);
  a.SetComponentCount(3);
  a.SetComponentActive(1, false);
  a.PrepareSteps();
  a.SetResultShape(2, 3);
  a.SetResult(1, 2, 2, 9.5);
  // A reference cast throws std::bad_cast if statistic 0 of a new scenario is not a
  // TGraphPDFVector.
  auto& status = dynamic_cast<TGraphPDFVector&>(a.ReferenceStat(0));
  status.SetGrid(1.0, 0.0);
  for (int i = 0; i < 100; ++i) status.AddObservation(0.3 + 0.001 * i);
  a.ReferenceStat(1).AddObservation(12.0);
  a.CurrentStep() = {1, 2};
  a.PlotReferencePoints();  // MSY's mean goes to the yield reference surface
  // PlotReferencePoints cleared statistic 1, so it is filled again to be saved with mean 12.
  a.ReferenceStat(1).AddObservation(12.0);
  auto buffer = SavedScenario(a);
  EXPECT_TRUE(a.Packed());

  TScenario b;  // a new scenario: one dimension, deterministic
  TReader r(buffer);
  b.Load(r);
  EXPECT_FALSE(b.Packed());
  EXPECT_EQ(b.Name(), "Two gears");
  EXPECT_EQ(b.DimensionCount(), 2);
  EXPECT_EQ(b.GetVariedControl(1), ctLength50);
  EXPECT_EQ(b.Increments(), 2);
  EXPECT_TRUE(b.MonteCarlo());
  EXPECT_TRUE(b.ControlEnabled(ctEffort));
  EXPECT_EQ(b.GetControlMaximum(ctEffort), (TVariateArray{3.0, 4.0}));
  EXPECT_EQ(b.LimitState(), 35);
  EXPECT_EQ(b.MaxAcceptableProbability(), 15);
  EXPECT_EQ(b.ComponentActive(), (TBooleanArray{true, false, true}));
  EXPECT_EQ(b.Levels(), a.Levels());
  EXPECT_EQ(b.GetResult(1, 2, 2), 9.5);
  // The statistics read before the change to two dimensions are kept.
  auto* density = dynamic_cast<TGraphPDFVector*>(&b.ReferenceStat(0));
  ASSERT_NE(density, nullptr);
  EXPECT_EQ(density->GetObservations(), 100);
  EXPECT_EQ(b.ReferenceStat(1).GetMean(), 12.0);
  const TGraphSeries& yieldRef = b.Series(rsYieldRef);
  ASSERT_EQ(yieldRef.SeriesCount(), 1);
  EXPECT_EQ(yieldRef.Keys()[0], 1);
  const auto& p = yieldRef.Series(0).Points()[0];
  EXPECT_EQ(p.x, 11.0);  // Length 50% at its last step: the sum of both maxima
  EXPECT_EQ(p.y, 12.0);
  EXPECT_EQ(p.z, 3.5);  // Effort half way: 1.5 + 2.0
}

// Load packs, reads and unpacks only a scenario that was unpacked before, so one packed beforehand
// stays packed.
TEST(ScenarioStream, LoadingKeepsThePackedStateItHad) {
  TScenario a;
  auto buffer = SavedScenario(a);
  TScenario packed;
  packed.Pack();
  TReader r(buffer);
  packed.Load(r);
  EXPECT_TRUE(packed.Packed());
}

// The section holds the varied control, a flag that is read and dropped, and four arrays each for
// Effort (two gears), Catch Quota and Refuge holding 10 * code + j. Then come increments 3, 250
// simulations, four levels and four probabilities, target, limit, limit state and maximum
// probability.
TEST(ScenarioStream, VersionThreeSectionReadsIntoAVersionFiveScenario) {
  std::stringstream buffer;
  {
    TWriter w(buffer);
    w.WriteInteger(ctCatchQuota);
    w.WriteBoolean(true);
    for (int code = 0; code < 3; ++code) {
      const size_t n = code == ctEffort ? 2 : 1;
      for (int j = 0; j < 4; ++j) WriteVariateArray(w, TVariateArray(n, 10.0 * code + j));
    }
    w.WriteInteger(3);
    w.WriteInteger(250);
    WriteVariateMatrix(w, {{0.0, 1.0, 2.0, 3.0}});
    WriteVariateMatrix(w, {{5.0, 6.0, 7.0, 8.0}});
    w.WriteFloat(1.5);
    w.WriteFloat(2.5);
    w.WriteInteger(30);
    w.WriteInteger(20);
  }
  TScenario s;
  TReader r(buffer);
  s.LoadVersion3(r);
  EXPECT_EQ(s.GetVariedControl(0), ctCatchQuota);
  EXPECT_EQ(s.Series(rsYield).XTitle(), "Catch Quota");
  EXPECT_EQ(s.GearCount(), 2);
  // Season Start, a control the section never holds, is expected to follow Effort's two gears.
  EXPECT_EQ(s.GetControlNew(ctSeasonStart).size(), 2u);
  EXPECT_EQ(s.GetControlMinimum(ctEffort), (TVariateArray{0.0, 0.0}));
  EXPECT_EQ(s.GetControlCurrent(ctCatchQuota), TVariateArray{11.0});
  EXPECT_EQ(s.GetControlNew(ctRefuge), TVariateArray{23.0});
  EXPECT_EQ(s.Increments(), 3);
  EXPECT_EQ(s.Simulations(), 250);
  EXPECT_EQ(s.ProbBelowLimit()[0], (TVariateArray{5.0, 6.0, 7.0, 8.0}));
  EXPECT_EQ(s.TargetControl(), 1.5);
  EXPECT_EQ(s.LimitControl(), 2.5);
  EXPECT_EQ(s.LimitState(), 30);
  EXPECT_EQ(s.MaxAcceptableProbability(), 20);
  EXPECT_EQ(s.Series(rsState).GroupSize(), 4);
  // And it is written and read again as a version-5 section.
  auto saved = SavedScenario(s);
  TScenario t;
  TReader r5(saved);
  t.Load(r5);
  EXPECT_EQ(t.GetControlCurrent(ctCatchQuota), TVariateArray{11.0});
  EXPECT_EQ(t.Levels(), s.Levels());
}

// Increments 3 need four levels, but only two are written, so the shape check fails.
TEST(ScenarioStream, VersionThreeWithLevelsOfTheWrongLengthIsCorrupt) {
  std::stringstream buffer;
  {
    TWriter w(buffer);
    w.WriteInteger(0);
    w.WriteBoolean(false);
    for (int code = 0; code < 3; ++code) {
      for (int j = 0; j < 4; ++j) WriteVariateArray(w, {1.0});
    }
    w.WriteInteger(3);
    w.WriteInteger(10);
    WriteVariateMatrix(w, {{0.0, 1.0}});
    WriteVariateMatrix(w, {{0.0, 1.0}});
    w.WriteFloat(0.0);
    w.WriteFloat(0.0);
    w.WriteInteger(0);
    w.WriteInteger(0);
  }
  TScenario s;
  TReader r(buffer);
  EXPECT_THROW(s.LoadVersion3(r), EScenario);
}

}  // namespace
}  // namespace qf
