/*
 * Checks how a community is saved and read back. A fitted three-species broken-stick community
 * round-trips through format version 6 with its gears, marks, names and fit. A version 5 section
 * omits the gears and is read into an existing community. Hand-written sections test corrupt
 * counts and the leniency shown to older files. Saved and Section end the writer's scope before
 * taking the bytes. Section writes only the base model part and lets each case append the rest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "fisherydata/community_fixtures.h"
#include "fisherydata/community_model.h"
#include "stats/random.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {
namespace {

using testing::BrokenStickAbundances;
using testing::MakeCommunity;
using testing::SimulateCommunity;

// A refit of the same data from the same start repeats the search.
constexpr double kSameFit = 1e-9;

std::string Saved(const TSpAbModel& m, int version) {
  std::stringstream bytes;
  {
    TWriter w(bytes, version);
    m.Save(w);
  }
  return bytes.str();
}

std::unique_ptr<TSpAbModel> FittedWithMarks() {
  // The seed makes the simulated catches, and so the fit, the same on every run.
  GlobalRan().Seed(18);
  auto m = MakeCommunity(SimulateCommunity(BrokenStickAbundances(3, 3000), false, true), smBrokenStick, 1);
  m->SetSpeciesName(1, "Snapper");
  m->SetSpeciesMark(0, 3);
  m->SetSpeciesMark(1, 7);
  m->SetSpeciesMark(2, 9);
  m->Fit();
  return m;
}

TEST(CommunityStream, VersionSixRoundTripKeepsGearsAndRefitsTheSame) {
  auto m = FittedWithMarks();
  std::stringstream in(Saved(*m, 6));
  TReader r(in, 6);
  TSpAbModel copy(r);
  EXPECT_EQ(copy.GetModelType(), smBrokenStick);
  EXPECT_EQ(copy.GetTitle(), "Broken Stick");
  // Three observed species and one unobserved give the total of 4.
  EXPECT_EQ(copy.GetTotalSpecies(), 4);
  EXPECT_EQ(copy.SpeciesMarks(), (TIntegerArray{3, 7, 9}));
  ASSERT_EQ(copy.GetSpeciesCount(), 3);
  EXPECT_EQ(copy.GetSpeciesName(1), "Snapper");
  EXPECT_EQ(copy.GetSpecies(2)->GetPopulationCount(), 3);
  ASSERT_EQ(copy.GetGearCount(), 1);
  EXPECT_EQ(copy.Gear(0).EffortAt(9), 10);
  EXPECT_EQ(copy.GetValue(0), m->GetValue(0));
  ASSERT_EQ(copy.GetSpecies(0)->GetModelCount(), 1);
  // The catch-effort model reads the community's gear again, not a copy of its effort.
  const TDataVector* offset = copy.GetSpecies(0)->ObservationModel(0).GetOffset();
  // The offset must be a view on the gear's effort, which shows that reading the section rebound
  // the link rather than keeping a copy.
  ASSERT_TRUE(offset && offset->IsView());
  EXPECT_EQ(offset->GetSource(), &copy.Gear(0).Effort());
  copy.Fit();
  m->Fit();
  // Refitting both from the same data should repeat the same search, so values agree to kSameFit.
  EXPECT_NEAR(copy.GetValue(0), m->GetValue(0), kSameFit * m->GetValue(0));
  EXPECT_NEAR(copy.FitValue(), m->FitValue(), kSameFit * std::fabs(m->FitValue()));
  for (std::int32_t s = 0; s < 3; ++s)
    EXPECT_NEAR(copy.GetSpecies(s)->GetValue(0), m->GetSpecies(s)->GetValue(0),
                kSameFit * m->GetSpecies(s)->GetValue(0));
}

// Before version 6 the community's section held no gears: the community keeps the ones it has.
TEST(CommunityStream, VersionFiveSectionHoldsNoGearsAndReadsInPlace) {
  auto m = FittedWithMarks();
  const std::string five = Saved(*m, 5);
  // The version 5 section is shorter because it holds no gears.
  EXPECT_LT(five.size(), Saved(*m, 6).size());
  const double N = m->GetValue(0);
  // The unobserved count is changed first, so a total of 4 afterwards shows that Load replaced it.
  m->SetUnobservedCount(5);
  std::stringstream in(five);
  TReader r(in, 5);
  m->Load(r);
  EXPECT_EQ(m->GetTotalSpecies(), 4);
  EXPECT_EQ(m->GetSpeciesCount(), 3);
  EXPECT_EQ(m->SpeciesMarks(), (TIntegerArray{3, 7, 9}));
  EXPECT_EQ(m->GetValue(0), N);
  // The section had no gears, so the community keeps the one it already had.
  EXPECT_EQ(m->GetGearCount(), 1);
}

// The head of a section: the model part of a broken-stick community, then `tail`.
std::string Section(const std::function<void(TWriter&)>& tail) {
  TSpAbModel m;
  m.SetModelType(smBrokenStick);
  std::stringstream bytes;
  {
    TWriter w(bytes, 6);
    // Only the base model part is written, so each case controls every byte after it.
    m.TModel::Save(w);
    tail(w);
  }
  return bytes.str();
}

TEST(CommunityStream, NegativeCountsAreCorruptAndASmallTotalBecomesTheSpeciesCount) {
  const std::function<void(TWriter&)> corrupt[] = {
      [](TWriter& w) {
        w.WriteInteger(smBrokenStick);
        WriteIntegerArray(w, {});
        w.WriteInteger(1);
        // A species count of -1 must be rejected as corrupt.
        w.WriteInteger(-1);
      },
      [](TWriter& w) {
        w.WriteInteger(smBrokenStick);
        WriteIntegerArray(w, {});
        w.WriteInteger(1);
        w.WriteInteger(0);
        // A gear count of -2 must be rejected as corrupt.
        w.WriteInteger(-2);
      },
      [](TWriter& w) { w.WriteInteger(9); },
  };
  for (const auto& tail : corrupt) {
    std::stringstream in(Section(tail));
    TReader r(in, 6);
    try {
      TSpAbModel copy(r);
      ADD_FAILURE() << "read";
    } catch (const ECommunity& e) {
      // Each case must fail with the corrupt-stock message as a prefix.
      EXPECT_EQ(std::string(e.what()).rfind(kMSStockCorrupt, 0), 0u) << e.what();
    }
  }
  // Marks of removed species and a total below S, as older files may hold them.
  GlobalRan().Seed(18);
  auto m = MakeCommunity(SimulateCommunity(BrokenStickAbundances(2, 300), false, false), smBrokenStick);
  std::stringstream bytes;
  {
    TWriter w(bytes, 6);
    m->TModel::Save(w);
    w.WriteInteger(smBrokenStick);
    // Four marks for two species: Load trims them to the first two.
    WriteIntegerArray(w, {1, 2, 3, 4});
    // A negative total is not refused; Load raises it to the species count, max(-3, 2) = 2.
    w.WriteInteger(-3);
    w.WriteInteger(2);
    w.WriteInteger(1);
    m->Gear(0).Save(w);
    m->GetSpecies(0)->Save(w);
    m->GetSpecies(1)->Save(w);
  }
  TReader r(bytes, 6);
  TSpAbModel copy(r);
  EXPECT_EQ(copy.GetTotalSpecies(), 2);
  EXPECT_EQ(copy.SpeciesMarks(), (TIntegerArray{1, 2}));
}

}  // namespace
}  // namespace qf
