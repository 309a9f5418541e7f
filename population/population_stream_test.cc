// Tests of the population's stream section: round trips, older reference point counts and
// rejection of sections whose frame or lengths cannot be right.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "population/population.h"
#include "population/population_test_support.h"

namespace qf {
namespace {

using test::Column;
using test::MakeGears;
using test::Saved;

// The fields of a population section after the model's, written by hand so that each can be
// set to a value the program would never write.
struct Section {
  // Three catch observations match the step now of 3 below; the loader rejects a catch whose
  // length differs from now.
  int catchLength = 3;
  bool shares = false;
  int gearColumns = 1;
  // Nine elements is end + 1 for end 8, the pinned length. The loader rejects 10 and 4, and grows
  // a column of exactly end elements.
  int gearColumnLength = 9;
  int now = 3;
  int end = 8;
  double area = 1.0;
  double currentRefuge = 0.0;
  double newRefuge = 0.0;
  // This is the highest reference index, so 0..9 gives ten values. The loader rejects 10 and any
  // negative count.
  int highReference = 9;
  // The loader rejects zero parameters.
  int paramCount = 1;

  // Fields are written in the order the loader reads them, so changing one field of a Section
  // tests that field alone.
  std::string Write() const {
    TPopulation model;
    model.SetParamCount(paramCount);
    std::stringstream buffer;
    TWriter w(buffer);
    // The qualified call writes only the TModel part and skips TPopulation's own Save, so the rest
    // can be written by hand.
    model.TModel::Save(w);
    TDataVector catches(catchLength);
    catches.Save(w);
    w.WriteInteger(0);  // no quota
    w.WriteBoolean(shares);
    // A section with a shared catch carries no gear catch columns.
    if (!shares) {
      DataVectorArray columns;
      for (int g = 0; g < gearColumns; ++g)
        columns.push_back(std::make_unique<TDataVector>(gearColumnLength));
      SaveDataVectorArray(w, columns);
    }
    w.WriteInteger(now);
    w.WriteInteger(end);
    w.WriteBoolean(true);
    w.WriteBoolean(false);
    w.WriteString("=");
    w.WriteInteger(0);
    w.WriteInteger(0);
    w.WriteFloat(area);
    w.WriteFloat(0.0);
    w.WriteFloat(0.0);
    w.WriteFloat(currentRefuge);
    w.WriteFloat(newRefuge);
    w.WriteInteger(highReference);
    // Each point holds its index plus one, so a test can tell which slot a value landed in and
    // that unwritten slots stay 0.
    for (int i = 0; i <= highReference; ++i) w.WriteFloat(i + 1.0);
    w.Flush();
    return buffer.str();
  }
};

TEST(PopulationStream, RoundTripRewritesTheSameBytes) {
  GearArray gears = MakeGears({0.1, 0.2});
  TPopulation p(1);
  p.SetGears(gears);
  p.SetCatchData(*Column({4.0, 5.0, 6.0}));
  p.SetQuotaData(*Column({1.0}));
  p.SetProjectionLength(6);
  p.SetAreaFraction(0.75);
  p.SetCurrentRefuge(0.1);
  p.SetNewRefuge(0.4);
  p.SetStoredCodes(3, 250);
  p.SetGearCatchAt(1, p.GetEndStep(), 2.5);
  ASSERT_TRUE(p.Project({90.0}));
  p.ComputeReferencePoints({});
  const std::string bytes = Saved(p);
  std::stringstream in(bytes);
  TReader r(in);
  TPopulation copy(r);
  EXPECT_EQ(Saved(copy), bytes);
  EXPECT_EQ(copy.GetNowStep(), 3);
  // End is now + length + 1: 3 + 6 + 1 = 10, so the stock holds 11 steps.
  EXPECT_EQ(copy.GetEndStep(), 10);
  EXPECT_EQ(copy.Stock().GetLength(), 11);
  EXPECT_EQ(copy.GearCount(), 0);  // gears come from the document
  // The two gear catch columns come back from the stream even though the gears do not.
  EXPECT_EQ(copy.GearCatch().size(), 2u);
  EXPECT_EQ(copy.GetStoredCode2(), 250);
  EXPECT_EQ(copy.ReferencePoints(), p.ReferencePoints());
  // The one-element quota comes back with end elements, 10.
  EXPECT_EQ(copy.Quota()->GetLength(), 10);
}

TEST(PopulationStream, ReloadingInPlaceReplacesTheOldState) {
  TPopulation source;
  source.SetCatchData(*Column({1.0}));
  source.SetProjectionLength(2);
  const std::string bytes = Saved(source);
  TPopulation target;
  target.SetQuotaData(*Column({5.0, 5.0}));
  target.SetProjectionLength(7);
  std::stringstream in(bytes);
  TReader r(in);
  target.Load(r);
  EXPECT_EQ(Saved(target), bytes);
  // Loading replaces the target's state rather than merging with it: its own quota is gone because
  // the source had none.
  EXPECT_EQ(target.Quota(), nullptr);
}

TEST(PopulationStream, FewerReferencePointsLeaveTheRestZero) {
  Section s;
  s.highReference = 7;
  std::stringstream in(s.Write());
  TReader r(in);
  TPopulation p(r);
  // With highReference 7, eight points (1..8) land in slots 0..7.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.ReferencePoint(i), i + 1.0);
  EXPECT_EQ(p.ReferencePoint(8), 0.0);
  EXPECT_EQ(p.ReferencePoint(9), 0.0);
}

// Gear catch columns of end elements (written before their length was pinned) are grown.
TEST(PopulationStream, GearCatchColumnsOfEndElementsAreGrown) {
  Section s;
  s.gearColumnLength = s.end;
  std::stringstream in(s.Write());
  TReader r(in);
  TPopulation p(r);
  // A column of eight elements (end) is grown to nine (end + 1).
  EXPECT_EQ(p.GearCatch()[0]->GetLength(), s.end + 1);
}

TEST(PopulationStream, ImpossibleSectionsAreRejected) {
  struct Case {
    const char* what;
    void (*change)(Section&);
  };
  // Each case changes one field of an otherwise loadable section.
  const Case cases[] = {
      {"eleven reference points", [](Section& s) { s.highReference = 10; }},
      {"negative reference point count", [](Section& s) { s.highReference = -2; }},
      {"now after end",
       [](Section& s) {
         // The catch length follows now, so only the order of now and end is wrong.
         s.now = 9;
         s.catchLength = 9;
       }},
      {"negative now", [](Section& s) { s.now = -1; }},
      {"end past the last step", [](Section& s) { s.end = 22501; }},
      {"catch not of now elements", [](Section& s) { s.catchLength = 2; }},
      {"gear catch column too long", [](Section& s) { s.gearColumnLength = 10; }},
      {"gear catch column too short", [](Section& s) { s.gearColumnLength = 4; }},
      {"area fraction 0", [](Section& s) { s.area = 0.0; }},
      {"area fraction above 1", [](Section& s) { s.area = 1.5; }},
      {"refuge of 1", [](Section& s) { s.currentRefuge = 1.0; }},
      {"negative refuge", [](Section& s) { s.newRefuge = -0.5; }},
      {"no parameters", [](Section& s) { s.paramCount = 0; }},
  };
  for (const Case& c : cases) {
    Section s;
    c.change(s);
    std::stringstream in(s.Write());
    TReader r(in);
    EXPECT_THROW(TPopulation p(r), EPopulation) << c.what;
  }
  // The unchanged section loads, so each failure above comes from its one change.
  Section good;
  std::stringstream in(good.Write());
  TReader r(in);
  EXPECT_NO_THROW(TPopulation p(r));
}

// A linked population that shares its master's catch reads its catch section aside, leaving
// the master's data alone.
TEST(PopulationStream, SharedCatchIsReadAsideNotOverTheMaster) {
  GearArray gears = MakeGears({0.1});
  TPopulation master;
  master.SetGears(gears);
  master.SetCatchData(*Column({1.0, 2.0}));
  master.SetProjectionLength(3);
  std::unique_ptr<TPopulation> linked;
  master.CreateLinked(linked, 1);
  TPopulation other;
  other.SetCatchData(*Column({9.0, 9.0}));
  other.SetProjectionLength(3);
  std::stringstream in(Saved(other));
  TReader r(in);
  // The bytes carry a catch of two 9s, which must not land in the master's series.
  linked->Load(r);
  const std::vector<double> expected{1.0, 2.0};
  EXPECT_EQ(master.Catch().Values(), expected);
  // After the refresh the linked population again reports the master's one gear.
  linked->RefreshFromMaster();
  EXPECT_EQ(linked->GearCount(), 1);
}

}  // namespace
}  // namespace qf
