#include "fisherydata/fishery_kernel_sources.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fisherydata/interview.h"
#include "fisherydata/ms_stock_fixtures.h"
#include "stats/kernel_source.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {
namespace {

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

// A model whose gears are the document's is read before the document attaches them.
TEST(FisheryKernelSources, ModelOnTheDocumentsGearsReadsWithoutThem) {
  GearArray gears;
  gears.push_back(std::make_unique<TGear>());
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
