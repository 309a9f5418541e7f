#include "fisherydata/ms_stock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "fisherydata/ms_stock_fixtures.h"
#include "stats/random.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {
namespace {

using testing::CatchEffortData;
using testing::Column;
using testing::DeluryFixture;
using testing::LeslieFixture;
using testing::LogisticFixture;
using testing::MakeStock;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Noise-free data put the minimum exactly at the true parameters; the simplex stops within this.
constexpr double kRecovery = 1e-4;
// Quantities the issue quotes to 7 significant digits.
constexpr double kQuoted = 1e-6;

void ExpectRelative(double actual, double expected, double tolerance, const char* what) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << what;
}

// The criterion a fit reports is the objective at the values it reports, and population 0 is
// valid there.
void ExpectConsistent(TMSStock& stock, double criterion) {
  TPopulation& p0 = stock.Population(0);
  TVariateArray x = stock.Values();
  p0.FitEvaluate(x);
  p0.PutValuesTo(x);
  EXPECT_DOUBLE_EQ(stock.Objective(x), criterion);
  EXPECT_TRUE(p0.IsValid());
  EXPECT_DOUBLE_EQ(stock.FitValue(), -criterion);
}

TEST(MSStock, NewModelHasOneDeluryPopulationAndObjectiveZeroWithoutModels) {
  TMSStock stock(0);
  EXPECT_EQ(stock.GetTitle(), "Species 0");
  EXPECT_EQ(stock.GetPopulationType(), ptDelury);
  EXPECT_EQ(stock.GetPopulationCount(), 1);
  EXPECT_EQ(stock.GetModelCount(), 0);
  EXPECT_EQ(stock.ParamCount(), 2);
  stock.SetTotalCatchData({100, 100, 100});
  EXPECT_EQ(stock.Objective({1000.0, 0.1}), 0.0);
  EXPECT_EQ(stock.Objective({10.0, 0.1}), kInf);
}

TEST(MSStock, TypeChangeKeepsPopulationCountAndNames) {
  TMSStock stock(1);
  stock.SetPopulationCount(3);
  stock.SetPopulationType(ptLogistic);
  EXPECT_EQ(stock.GetPopulationCount(), 3);
  ASSERT_EQ(stock.ParamCount(), 3);
  EXPECT_EQ(stock.GetParamName(0), "Bnow");
  EXPECT_EQ(stock.GetParamName(2), "Binf");
  stock.SetPopulationType(ptDelury);
  EXPECT_EQ(stock.GetPopulationCount(), 3);
  ASSERT_EQ(stock.ParamCount(), 2);
  EXPECT_EQ(stock.GetParamName(0), "N0");
  EXPECT_EQ(stock.GetParamName(1), "M");
}

TEST(MSStock, FitRefusesMissingDataAndModels) {
  TMSStock stock(0);
  try {
    stock.Fit();
    FAIL();
  } catch (const EMSStock& e) {
    EXPECT_NE(std::string(e.what()).find("no catch data"), std::string::npos) << e.what();
  }
  stock.LoadFromSheet(testing::EffortCatchTable(LeslieFixture()), true, true);
  try {
    stock.Fit();
    FAIL();
  } catch (const EMSStock& e) {
    EXPECT_NE(std::string(e.what()).find("no observation model"), std::string::npos) << e.what();
  }
}

TEST(MSStock, LeslieNoiseFreeRecovery) {
  const CatchEffortData d = LeslieFixture();
  auto stock = MakeStock(d, ptLeslie);
  const double criterion = stock->Fit();
  ExpectRelative(stock->GetValue(0), 1e4 * std::exp(-1.32), kRecovery, "stock now");
  ExpectRelative(stock->Population(0).StockAt(0), 1e4, kRecovery, "state at step 0");
  ExpectRelative(stock->ObservationModel(0).GetValue(0), std::log(0.002), kRecovery, "Ln(q)");
  ExpectConsistent(*stock, criterion);
  EXPECT_NEAR(stock->TotalCatch().GetValue(11) + 0.0, d.catches[11], 1e-9);
}

TEST(MSStock, DeluryNoiseFreeRecovery) {
  const CatchEffortData d = DeluryFixture();
  auto stock = MakeStock(d, ptDelury);
  const double criterion = stock->Fit();
  ExpectRelative(stock->GetValue(0), d.states.back(), kRecovery, "stock now");
  ExpectRelative(stock->Population(0).StockAt(0), 1e5, kRecovery, "state at step 0");
  ExpectRelative(stock->GetValue(1), 0.2, kRecovery, "M");
  ExpectRelative(stock->ObservationModel(0).GetValue(0), std::log(0.002), kRecovery, "Ln(q)");
  ExpectConsistent(*stock, criterion);
}

struct LogisticCase {
  bool withIndex;
  bool fromDelury;
};

class LogisticRecovery : public ::testing::TestWithParam<LogisticCase> {};

TEST_P(LogisticRecovery, RecoversTheLogisticParameters) {
  const CatchEffortData d = LogisticFixture();
  auto index = Column(d.index);
  auto stock = MakeStock(d, GetParam().fromDelury ? ptDelury : ptLogistic, GetParam().withIndex ? index.get() : nullptr);
  if (GetParam().fromDelury) stock->SetPopulationType(ptLogistic);
  const double criterion = stock->Fit();
  ExpectRelative(stock->GetValue(0), 0.6799447, kRecovery, "Bnow");
  ExpectRelative(stock->GetValue(1), 0.4, kRecovery, "r");
  ExpectRelative(stock->GetValue(2), 1e4, kRecovery, "Binf");
  ExpectRelative(stock->Population(0).MaximumSustainableYield(), 1000.0, kRecovery, "MSY");
  ExpectRelative(stock->ObservationModel(0).GetValue(0), std::log(1e-4), kRecovery, "Ln(q) catch");
  if (GetParam().withIndex) ExpectRelative(stock->ObservationModel(1).GetValue(0), std::log(0.01), kRecovery, "Ln(q) index");
  ExpectConsistent(*stock, criterion);
}

INSTANTIATE_TEST_SUITE_P(MSStock, LogisticRecovery,
                         ::testing::Values(LogisticCase{false, false}, LogisticCase{true, false},
                                           LogisticCase{false, true}));

}  // namespace
}  // namespace qf
