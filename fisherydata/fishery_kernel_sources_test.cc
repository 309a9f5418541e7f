/*
 * Tests that the fishery models round-trip through the kernel source registry. Each model is
 * saved, rebuilt by ReadKernelSource from its kind code and compared with the original. It also
 * checks that a catch-effort model on gears it does not own reads back without them.
 */
#include "fisherydata/fishery_kernel_sources.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fisherydata/community_fixtures.h"
#include "fisherydata/interview.h"
#include "fisherydata/ms_stock_fixtures.h"
#include "stats/kernel_source.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {
namespace {

// Saves the model and reads it back through the registry under the model's own kind, with the same
// format argument on writer and reader; the writer is destroyed before the reader starts.
template <class T>
std::unique_ptr<TModel> ThroughRegistry(const T& model) {
  std::stringstream bytes;
  {
    TWriter w(bytes, 6);
    model.Save(w);
  }
  TReader r(bytes, 6);
  return ReadKernelSource(KernelSourceKind(model), r);
}

TEST(FisheryKernelSources, BothModelsAreReadBackByTheirCodes) {
  RegisterFisheryKernelSources();
  RegisterFisheryKernelSources();  // idempotent
  auto stock = testing::MakeStock(testing::LeslieFixture(), ptLeslie);
  EXPECT_EQ(KernelSourceKind(*stock), ksCatchEffort);
  auto copy = ThroughRegistry(*stock);
  auto* read = dynamic_cast<TMSStock*>(copy.get());
  ASSERT_NE(read, nullptr);
  // Equal objectives at the same point show that the stock's data came back.
  EXPECT_EQ(read->Objective({1e4}), stock->Objective({1e4}));

  TStockAssessmentInterview interviews;
  interviews.SetGearCount(1);
  interviews.SetFisherCount(2);
  EXPECT_EQ(KernelSourceKind(interviews), ksInterview);
  auto other = ThroughRegistry(interviews);
  auto* back = dynamic_cast<TStockAssessmentInterview*>(other.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetFisherCount(), 2);
}

// The community holds its own gears, so it reads back whole: species, their models and effort.
TEST(FisheryKernelSources, CommunityIsReadBackByItsCode) {
  RegisterFisheryKernelSources();
  // A fixed seed makes the simulated community the same on every run.
  GlobalRan().Seed(18);
  auto community = testing::MakeCommunity(
      testing::SimulateCommunity(testing::BrokenStickAbundances(3, 3000), false, true), smBrokenStick);
  community->Fit();
  EXPECT_EQ(KernelSourceKind(*community), ksCommunity);
  // A species is a catch-effort model, not a community.
  EXPECT_EQ(KernelSourceKind(*community->GetSpecies(0)), ksCatchEffort);
  auto copy = ThroughRegistry(*community);
  auto* read = dynamic_cast<TSpAbModel*>(copy.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetSpeciesCount(), 3);
  EXPECT_EQ(read->GetGearCount(), 1);
  read->Fit();
  // The refitted copy must give the same value as the fitted original.
  EXPECT_EQ(read->GetValue(0), community->GetValue(0));
}

// A model whose gears are the document's is read before the document attaches them.
TEST(FisheryKernelSources, ModelOnTheDocumentsGearsReadsWithoutThem) {
  GearArray gears;
  gears.push_back(std::make_unique<TGear>());
  // The gears belong to this test, not to the stock, so the copy keeps their count but does not
  // own them.
  TMSStock stock(0);
  stock.SetGears(gears);
  stock.SetGearData(0, {30, 80, 30}, {500, 1200, 400});
  stock.SetTotalCatchData({500, 1200, 400});
  std::vector<TDataVector*> responses;
  stock.AddCatchEffortModels(responses);
  std::stringstream bytes;
  {
    TWriter w(bytes);
    stock.Save(w);
  }
  TReader r(bytes);
  TMSStock copy(r);
  EXPECT_FALSE(copy.OwnsGears());
  EXPECT_EQ(copy.GetGearCount(), 1);
  EXPECT_EQ(copy.GetModelCount(), 1);
  EXPECT_EQ(copy.Objective({5000}), stock.Objective({5000}));
}

}  // namespace
}  // namespace qf
