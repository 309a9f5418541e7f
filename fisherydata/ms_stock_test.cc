/*
 * Tests of TMSStock: the defaults of a new stock, population type changes, the refusals of Fit,
 * and recovery of known parameters from the noise-free Leslie, DeLury and logistic fixtures. Most
 * tests build a stock with MakeStock, call Fit for its criterion, and then re-evaluate population
 * 0 at the reported values to check that the criterion, the objective and FitValue agree.
 * RankFitTest shares one small two-population Leslie stock among the rank-weighted fit tests. The
 * remaining tests cover sheet layouts, the stream round trip with its corrupt-input refusals, and
 * the handling of observation models.
 */
#include "fisherydata/ms_stock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

// Serves two roles: the objective a failed hindcast gives, and the log of a zero rank weight,
// since log 0 is minus infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Noise-free data put the minimum exactly at the true parameters; the simplex stops within this.
constexpr double kRecovery = 1e-4;
// Quantities the issue quotes to 7 significant digits.
constexpr double kQuoted = 1e-6;

// The allowed error is tolerance times |expected|, so an expected 1e4 at 1e-4 allows 1.0. An
// expected 0 allows no error at all.
void ExpectRelative(double actual, double expected, double tolerance, const char* what) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << what;
}

// The criterion a fit reports is the objective at the values it reports, and population 0 is
// valid there.
void ExpectConsistent(TMSStock& stock, double criterion) {
  // FitEvaluate runs on the reported values before PutValuesTo writes back into x. The objective
  // is then taken at that x and must equal the criterion exactly, with FitValue its negation.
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
  // Three steps of catch 100. With no observation models, a feasible hindcast scores 0. A stock of
  // 10 cannot yield a catch of 100, so that trial scores infinity.
  stock.SetTotalCatchData({100, 100, 100});
  EXPECT_EQ(stock.Objective({1000.0, 0.1}), 0.0);
  EXPECT_EQ(stock.Objective({10.0, 0.1}), kInf);
}

// Switching type swaps the parameter set: logistic has three, DeLury two. The three populations
// stay either way.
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
  // The order matters: first nothing is loaded, then an effort-and-catch sheet supplies data
  // without adding any model. Each state must give its own message.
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

TEST(MSStock, FitRefusesNegativeDataNamingTheStep) {
  const CatchEffortData d = LeslieFixture();
  auto stock = MakeStock(d, ptLeslie);
  std::vector<double> effort = d.effort;
  // Index 4 is the fifth step, and the message counts steps and gears from 1, hence "gear 1 (step
  // 5".
  effort[4] = -30.0;
  stock->SetGearData(0, effort, d.catches);
  try {
    stock->Fit();
    FAIL();
  } catch (const EMSStock& e) {
    EXPECT_NE(std::string(e.what()).find("negative effort of gear 1 (step 5"), std::string::npos) << e.what();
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
  // The stored total catch at the last step used must equal the fixture's catch there.
  EXPECT_NEAR(stock->TotalCatch().GetValue(11) + 0.0, d.catches[11], 1e-9);
}

// A step without effort leaves its row out of the catch-effort model, but its catch is still
// removed in the hindcast: the fit still finds the stock that made the data.
TEST(MSStock, StepWithoutEffortIsLeftOutButItsCatchCounts) {
  CatchEffortData d = LeslieFixture();
  // Zero effort at index 3 removes one observation, leaving 11. The hindcast still subtracts that
  // step's catch, or the recovered stock would be off.
  d.effort[3] = 0.0;
  auto stock = MakeStock(d, ptLeslie);
  EXPECT_EQ(stock->ObservationModel(0).GetObservationCount(), 11);
  stock->Fit();
  ExpectRelative(stock->GetValue(0), 1e4 * std::exp(-1.32), kRecovery, "stock now");
  ExpectRelative(stock->ObservationModel(0).GetValue(0), std::log(0.002), kRecovery, "Ln(q)");
}

TEST(MSStock, DeluryNoiseFreeRecovery) {
  const CatchEffortData d = DeluryFixture();
  auto stock = MakeStock(d, ptDelury);
  const double criterion = stock->Fit();
  ExpectRelative(stock->GetValue(0), d.states.back(), kRecovery, "stock now");
  // DeLury also recovers M, so the state at step 0 is checked beside the stock now.
  ExpectRelative(stock->Population(0).StockAt(0), 1e5, kRecovery, "state at step 0");
  ExpectRelative(stock->GetValue(1), 0.2, kRecovery, "M");
  ExpectRelative(stock->ObservationModel(0).GetValue(0), std::log(0.002), kRecovery, "Ln(q)");
  ExpectConsistent(*stock, criterion);
}

// withIndex adds the survey index as a second observation model. fromDelury builds the stock as
// DeLury and switches to logistic before fitting, checking that a type change leaves a fittable
// stock.
struct LogisticCase {
  bool withIndex;
  bool fromDelury;
};

class LogisticRecovery : public ::testing::TestWithParam<LogisticCase> {};

TEST_P(LogisticRecovery, RecoversTheLogisticParameters) {
  const CatchEffortData d = LogisticFixture();
  auto index = Column(d.index);
  auto stock = MakeStock(d, GetParam().fromDelury ? ptDelury : ptLogistic,
                         GetParam().withIndex ? index.get() : nullptr);
  if (GetParam().fromDelury) stock->SetPopulationType(ptLogistic);
  const double criterion = stock->Fit();
  // Bnow is a fraction of Binf, as the recovery test divides the final state by 1e4. MSY 1000
  // equals r·Binf/4 = 0.4·1e4/4.
  ExpectRelative(stock->GetValue(0), 0.6799447, kRecovery, "Bnow");
  ExpectRelative(stock->GetValue(1), 0.4, kRecovery, "r");
  ExpectRelative(stock->GetValue(2), 1e4, kRecovery, "Binf");
  ExpectRelative(stock->Population(0).MaximumSustainableYield(), 1000.0, kRecovery, "MSY");
  ExpectRelative(stock->ObservationModel(0).GetValue(0), std::log(1e-4), kRecovery, "Ln(q) catch");
  if (GetParam().withIndex)
    ExpectRelative(stock->ObservationModel(1).GetValue(0), std::log(0.01), kRecovery, "Ln(q) index");
  ExpectConsistent(*stock, criterion);
}

// The case {true, true} is not instantiated.
INSTANTIATE_TEST_SUITE_P(MSStock, LogisticRecovery,
                         ::testing::Values(LogisticCase{false, false}, LogisticCase{true, false},
                                           LogisticCase{false, true}));

// --- The rank-weighted fit of the community model ------------------------------------------

class RankFitTest : public ::testing::Test {
 protected:
  // Four steps are fitted against two populations, hindcast from 1000 and 1100. The tight
  // tolerance lets the expected values be compared to 1e-6.
  void SetUp() override {
    CatchEffortData d;
    d.effort = {10, 20, 10, 20};
    d.catches = {95, 163, 70, 123};
    stock = MakeStock(d, ptLeslie);
    stock->SetTolerance(1e-12);
    stock->RefreshParamData();
    stock->SetPopulationCount(2);
    Hindcast(0, 1000.0);
    Hindcast(1, 1100.0);
  }
  // A Leslie population has one parameter, so the hindcast takes a single value.
  void Hindcast(int p, double n0) { stock->Population(p).Hindcast({n0}); }
  double Q() const { return std::exp(stock->ObservationModel(0).GetValue(0)); }
  std::unique_ptr<TMSStock> stock;
};

TEST_F(RankFitTest, OneWeightGivesThePlainFitAgainstThatPopulation) {
  TVariateArray row;
  // The weights are logs: 0 is a weight of 1 and minus infinity a weight of 0. The row holds one
  // log-likelihood per population, and a zero-weight population gets minus infinity.
  stock->RankFit({0.0, -kInf}, row);
  ExpectRelative(Q(), 0.009984077, kQuoted, "q");
  ASSERT_EQ(row.size(), 2u);
  EXPECT_NEAR(row[0], 1701.181505, 1e-6);
  EXPECT_EQ(row[1], -kInf);
}

TEST_F(RankFitTest, MixtureWeightsGiveTheMixtureMaximum) {
  TVariateArray row;
  // A log(0.8), log(0.2) mixture shifts q from 0.009984077 to 0.009969009. Both row entries are
  // now finite.
  stock->RankFit({std::log(0.8), std::log(0.2)}, row);
  ExpectRelative(Q(), 0.009969009, kQuoted, "q");
  EXPECT_NEAR(row[0], 1701.181069, 1e-6);
  EXPECT_NEAR(row[1], 1698.103948, 1e-6);
}

TEST_F(RankFitTest, AtTheDefaultToleranceTheMixtureStopsClose) {
  // Repeats SetUp's sequence at the default tolerance: refresh, then hindcast both populations
  // again. The same maximum is then met only to 1e-4.
  stock->SetTolerance(DefaultTolerance);
  stock->RefreshParamData();
  Hindcast(0, 1000.0);
  Hindcast(1, 1100.0);
  TVariateArray row;
  stock->RankFit({std::log(0.8), std::log(0.2)}, row);
  ExpectRelative(Q(), 0.009969009, 1e-6, "q");
  EXPECT_NEAR(row[0], 1701.181069, 1e-4);
  EXPECT_NEAR(row[1], 1698.103948, 1e-4);
}

TEST_F(RankFitTest, InvalidPopulationGetsMinusInfinity) {
  // 400 makes population 1 invalid, as the assertion checks. It drops out with minus infinity, and
  // population 0 scores 1701.181505, the value of the plain one-population fit.
  Hindcast(1, 400.0);
  ASSERT_FALSE(stock->Population(1).IsValid());
  TVariateArray row;
  stock->RankFit({std::log(0.8), std::log(0.2)}, row);
  EXPECT_EQ(row[1], -kInf);
  EXPECT_NEAR(row[0], 1701.181505, 1e-6);
}

TEST_F(RankFitTest, WrongNumberOfWeightsIsRefused) {
  TVariateArray row;
  try {
    // One weight for two populations. rfind(prefix, 0) == 0 checks that the message starts with
    // the constant.
    stock->RankFit({0.0}, row);
    FAIL();
  } catch (const EMSStock& e) {
    EXPECT_EQ(std::string(e.what()).rfind(kRanksMismatch, 0), 0u) << e.what();
  }
}

TEST_F(RankFitTest, PopulationLogLikelihoodRefitsAgainstTheCurrentPopulation) {
  // The stock's value follows the chosen population (1100). PopulationLogLikelihood refits q
  // against it, so q differs per population. For population 0 it equals the single-weight rank fit
  // above.
  stock->UsePopulation(1);
  EXPECT_EQ(stock->GetValue(0), 1100.0);
  EXPECT_NEAR(stock->PopulationLogLikelihood(), 1701.145937, 1e-6);
  ExpectRelative(Q(), 0.008814393, kQuoted, "q");
  stock->UsePopulation(0);
  EXPECT_NEAR(stock->PopulationLogLikelihood(), 1701.181505, 1e-6);
  Hindcast(1, 400.0);
  stock->UsePopulation(1);
  EXPECT_EQ(stock->PopulationLogLikelihood(), -kInf);
}

// --- Reading a table --------------------------------------------------------------------------

struct SheetCase {
  const char* name;
  // Creates gears with a preceding table of 2·defineGears columns, effort then catch per gear.
  int defineGears;  // gears created first by an effort-and-catch table (0: none)
  bool withEffort;
  bool withCatch;
  int columns;
  // The number of gears the load is expected to end with, or -1 when it must refuse.
  int gears;       // expected, -1 for "Index mis-match"
  bool totalRead;  // the total is the sheet's column, not the sum
};

// Column j (1-based) holds j * 10 + step in every data row, so each value tells its column.
CellTable NumberedTable(int columns, int steps = 3) {
  // Row 1 holds the names C1, C2, …, and rows 2 to steps+1 the data. Column 3 at step 1 holds 31.
  CellTable t(steps + 1, columns);
  for (int c = 1; c <= columns; ++c) {
    std::string name = "C";
    name += std::to_string(c);
    t.SetText(1, c, name);
    for (int k = 0; k < steps; ++k) t.SetNumber(k + 2, c, c * 10.0 + k);
  }
  return t;
}

class SheetLayouts : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetLayouts, ColumnCountsGiveGearsOrIndexMismatch) {
  const SheetCase& c = GetParam();
  TMSStock stock(0);
  // Preloading gears fixes how many columns a catch-only or effort-only table must have.
  if (c.defineGears > 0) stock.LoadFromSheet(NumberedTable(2 * c.defineGears), true, true);
  const CellTable table = NumberedTable(c.columns);
  if (c.gears < 0) {
    try {
      stock.LoadFromSheet(table, c.withEffort, c.withCatch);
      FAIL() << c.name;
    } catch (const EMSStock& e) {
      EXPECT_EQ(std::string(e.what()).rfind(kIndexMismatch, 0), 0u) << e.what();
    }
    // A refused table leaves the gear count as the preload set it.
    EXPECT_EQ(stock.GetGearCount(), c.defineGears) << c.name;
    return;
  }
  stock.LoadFromSheet(table, c.withEffort, c.withCatch);
  ASSERT_EQ(stock.GetGearCount(), c.gears) << c.name;
  // Columns are walked in the expected order: one effort per gear, then the total if read, then
  // one catch per gear. With five columns at step 1: efforts 11, 21; total 31; catches 41, 51.
  int column = 1;
  if (c.withEffort) {
    for (int g = 0; g < c.gears; ++g, ++column)
      EXPECT_EQ(stock.Gear(g).EffortAt(1), column * 10.0 + 1) << c.name;
  }
  if (!c.withCatch) return;
  if (c.totalRead) {
    EXPECT_EQ(stock.TotalCatch().GetValue(1), column * 10.0 + 1) << c.name;
    ++column;
  }
  double sum = 0.0;
  for (int g = 0; g < c.gears; ++g, ++column) {
    EXPECT_EQ(stock.GearCatch(g).GetValue(1), column * 10.0 + 1) << c.name;
    sum += column * 10.0 + 1;
  }
  if (!c.totalRead) {
    // Without a total column the total is the sum of the gear catches. For four columns that is 31
    // + 41 = 72.
    EXPECT_EQ(stock.TotalCatch().GetValue(1), sum) << c.name;
  }
  EXPECT_EQ(stock.TotalCatch().GetLength(), 3) << c.name;
}

// Cases are named by index, since gtest parameter names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(MSStock, SheetLayouts,
                         ::testing::Values(SheetCase{"effort+catch 4, none", 0, true, true, 4, 2, false},
                                           SheetCase{"effort+catch 5, none", 0, true, true, 5, 2, true},
                                           SheetCase{"effort+catch 7, two gears", 2, true, true, 7, -1,
                                                     false},
                                           SheetCase{"catch 1, one gear", 1, false, true, 1, 1, false},
                                           SheetCase{"catch 2, two gears", 2, false, true, 2, 2, false},
                                           SheetCase{"catch 3, two gears", 2, false, true, 3, 2, true},
                                           SheetCase{"catch 4, two gears", 2, false, true, 4, -1, false},
                                           SheetCase{"effort 2, two gears", 2, true, false, 2, 2, false},
                                           SheetCase{"effort 3, two gears", 2, true, false, 3, -1, false}),
                         [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST(MSStock, NegativeCellIsRefusedNamingColumnAndRowAndNothingChanges) {
  TMSStock stock(0);
  stock.LoadFromSheet(NumberedTable(2), true, true);
  // Row 4 is the third step of a five-step table, and column 2 is gear 0's catch. The message
  // names the sheet's own row and column.
  CellTable bad = NumberedTable(2, 5);
  bad.SetNumber(4, 2, -1.0);
  try {
    stock.LoadFromSheet(bad, true, true);
    FAIL();
  } catch (const EMSStock& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("negative catch"), std::string::npos) << m;
    EXPECT_NE(m.find("column 2, row 4"), std::string::npos) << m;
  }
  // The refused load keeps the earlier three-step data: gear 0's catch at step 0 is column 2's 20.
  EXPECT_EQ(stock.TotalCatch().GetLength(), 3);
  EXPECT_EQ(stock.GearCatch(0).GetValue(0), 20.0);
}

TEST(MSStock, TextCellsAreMissingAndTheirStepsLeftOutOfTheModel) {
  TMSStock stock(0);
  CellTable t = NumberedTable(2, 5);
  // Row 3, column 1 is gear 0's effort at step 1. The text reads as missing, so four of the five
  // steps become observations.
  t.SetText(3, 1, "n/a");
  stock.LoadFromSheet(t, true, true);
  EXPECT_TRUE(IsMissing(stock.Gear(0).EffortAt(1)));
  std::vector<TDataVector*> responses;
  stock.AddCatchEffortModels(responses);
  ASSERT_EQ(stock.GetModelCount(), 1);
  EXPECT_EQ(stock.ObservationModel(0).GetObservationCount(), 4);
}

// --- Stream ------------------------------------------------------------------------------------

TEST(MSStock, StreamRoundTripKeepsModelsCodesAndLiveStates) {
  const CatchEffortData d = LogisticFixture();
  auto index = Column(d.index);
  auto stock = MakeStock(d, ptLogistic, index.get());
  std::stringstream bytes;
  {
    TWriter w(bytes);
    stock->Save(w);
  }
  TReader r(bytes);
  TMSStock copy(r);
  ASSERT_EQ(copy.GetModelCount(), 2);
  // -1 is the code of the default kind. Switching to kStateAsOffset gives -3.
  EXPECT_EQ(copy.VariableCode(0), -1);
  EXPECT_EQ(copy.VariableCode(1), -1);
  EXPECT_EQ(copy.GetPopulationType(), ptLogistic);
  EXPECT_EQ(copy.ObservationModel(1).GetTitle(), "Survey Index Model");
  for (const TVariateArray& x : {TVariateArray{0.8, 0.4, 1e4}, TVariateArray{0.7, 0.5, 9e3}}) {
    // Bit for bit, and a new hindcast changes what the models read.
    EXPECT_EQ(copy.Objective(x), stock->Objective(x));
  }
  // The two trials differ, so the equal objectives above are not merely constant.
  EXPECT_NE(copy.Objective({0.8, 0.4, 1e4}), copy.Objective({0.7, 0.5, 9e3}));
}

// A section whose model list is replaced by `tail` (the stock itself has no models).
std::string SectionWithModels(const std::function<void(TWriter&)>& tail) {
  TMSStock stock(0);
  stock.LoadFromSheet(testing::EffortCatchTable(LeslieFixture()), true, true);
  std::stringstream bytes;
  {
    TWriter w(bytes);
    stock.Save(w);
  }
  std::stringstream minusOne;
  {
    TWriter w(minusOne);
    w.WriteInteger(-1);
  }
  std::string s = bytes.str();
  s.resize(s.size() - minusOne.str().size());
  std::stringstream rest;
  {
    TWriter w(rest);
    tail(w);
  }
  return s + rest.str();
}

struct CorruptCase {
  const char* name;
  std::function<void(TWriter&)> tail;
};

TEST(MSStock, CorruptModelListsAreRefused) {
  const CorruptCase cases[] = {
      {"negative model count", [](TWriter& w) { w.WriteInteger(-5); }},
      {"class flag 2",
       [](TWriter& w) {
         w.WriteInteger(0);
         w.WriteInteger(-1);
         w.WriteInteger(2);
       }},
      {"code naming no column",
       [](TWriter& w) {
         w.WriteInteger(0);
         w.WriteInteger(5);
         w.WriteInteger(1);
         TP1GLM().Save(w);
       }},
      {"trials code without trials",
       [](TWriter& w) {
         w.WriteInteger(0);
         w.WriteInteger(-1);
         w.WriteInteger(1);
         TP1GLM().Save(w);
       }},
  };
  // Every corrupt tail must make the reading constructor throw with the kMSStockCorrupt prefix.
  for (const auto& c : cases) {
    std::stringstream in(SectionWithModels(c.tail));
    TReader r(in);
    try {
      TMSStock copy(r);
      FAIL() << c.name;
    } catch (const EMSStock& e) {
      EXPECT_EQ(std::string(e.what()).rfind(kMSStockCorrupt, 0), 0u) << c.name << ": " << e.what();
    }
  }
}

// A noisy logistic data set on which the simplex ends on a centroid whose hindcast fails (the
// valid region is not convex): the fit reports the best valid trial, its criterion and its
// states, never the simplex's stand-in value.
TEST(MSStock, CentroidOutsideTheValidRegionFallsBackOnTheBestValidTrial) {
  CatchEffortData d = LogisticFixture();
  GlobalRan().Seed(364);
  for (double& c : d.catches)
    c = std::max(0.0, std::round(c + 12.0 * std::sqrt(c) * GlobalRan().NormalDeviate()));
  auto stock = MakeStock(d, ptLogistic);
  const double criterion = stock->Fit();
  EXPECT_TRUE(std::isfinite(criterion));
  EXPECT_GT(stock->GetValue(0), 0.0);
  TPopulation& p0 = stock->Population(0);
  TVariateArray x = stock->Values();
  p0.FitEvaluate(x);
  p0.PutValuesTo(x);
  // The reported criterion must be the objective at the reported values, and population 0 must be
  // valid there.
  EXPECT_NEAR(stock->Objective(x), criterion, 1e-10 * std::fabs(criterion));
  EXPECT_TRUE(p0.IsValid());
}

// --- Observation models --------------------------------------------------------------------

TEST(MSStock, ObservationKindsAndMissingModelsAreRefused) {
  auto stock = MakeStock(LeslieFixture(), ptLeslie);
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // Each call must throw with the given message prefix before touching the model list.
  const Case cases[] = {
      {"kind 7", [&] { stock->AddObservationModel(std::make_unique<TP1GLM>(), 7); },
       kVariableTypeNotSupported},
      {"kind 9 on a TP1GLM", [&] { stock->AddObservationModel(std::make_unique<TP1GLM>(), 9); },
       kVariableTypeNotSupported},
      {"model index", [&] { stock->ObservationModel(3); }, kGLMNotFound},
      {"negative index", [&] { stock->VariableCode(-1); }, kGLMNotFound},
      {"unknown model",
       [&] {
         TP1GLM other;
         stock->RemoveObservationModel(&other);
       },
       kGLMNotFound},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      FAIL() << c.name;
    } catch (const EMSStock& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.name << ": " << e.what();
    }
  }
  // The failed calls left the single model in place. Removing it through its own reference then
  // empties the list.
  EXPECT_EQ(stock->GetModelCount(), 1);
  stock->RemoveObservationModel(&stock->ObservationModel(0));
  EXPECT_EQ(stock->GetModelCount(), 0);
  EXPECT_EQ(stock->GetNext(), nullptr);
}

// The state as an offset on the log scale (mu = q N) and as the exposure of a Poisson index
// (mu = N exp(eta)) are the same model.
TEST(MSStock, StateAsLogOffsetFitsLikeStateAsExposure) {
  const CatchEffortData d = LogisticFixture();
  auto index = Column(d.index);
  auto stock = MakeStock(d, ptLogistic, index.get());
  const double asTrials = stock->Objective({0.8, 0.4, 1e4});
  const double lnqTrials = stock->ObservationModel(1).GetValue(0);
  // The switch must keep the objective and Ln(q) to 1e-9, and Ln(q) must still be the fixture's
  // log 0.01.
  stock->SetObservationKind(1, kStateAsOffset);
  EXPECT_EQ(stock->VariableCode(1), -3);
  EXPECT_EQ(stock->ObservationKind(1), kStateAsOffset);
  EXPECT_NEAR(stock->Objective({0.8, 0.4, 1e4}), asTrials, 1e-9 * std::fabs(asTrials));
  EXPECT_NEAR(stock->ObservationModel(1).GetValue(0), lnqTrials, 1e-9);
  EXPECT_NEAR(stock->ObservationModel(1).GetValue(0), std::log(0.01), 1e-9);
  // The rank fit replaces the offset too.
  stock->Population(0).Hindcast({0.8, 0.4, 1e4});
  TVariateArray row;
  // A single weight of log 1 makes the rank fit the plain fit, so its log-likelihood is minus the
  // objective.
  stock->RankFit({0.0}, row);
  EXPECT_NEAR(row[0], -asTrials, 1e-6 * std::fabs(asTrials));
}

TEST(MSStock, PrepareObservationModelsHindcastsFromTheValues) {
  const CatchEffortData d = LeslieFixture();
  auto stock = MakeStock(d, ptLeslie);
  // With the true stock now, the hindcast state at step 0 (1e4) becomes model 0's trials. A
  // negative stock now fails the hindcast and returns false.
  stock->SetValue(0, d.states.back());
  EXPECT_TRUE(stock->PrepareObservationModels());
  EXPECT_NEAR(stock->ObservationModel(0).GetTrials()->GetValue(0), 1e4, 1e-6);
  stock->SetValue(0, -5.0);
  EXPECT_FALSE(stock->PrepareObservationModels());
}

TEST(MSStock, FormatsAndExportListsFollowTheGears) {
  TMSStock stock(0);
  // Four effort-and-catch columns make two gears. Their format count is 1 + 2·2 + 2 = 7.
  stock.LoadFromSheet(NumberedTable(4), true, true);
  FormatArray formats;
  stock.GetParamFormats(formats, 1);
  EXPECT_EQ(formats.size(), 1u + 2u * 2u + 2u);
  std::vector<TStringList> lists;
  TIntegerArray codes;
  stock.ExportDataLists(lists, codes, true, 10, 2);
  ASSERT_EQ(lists.size(), 5u);
  ASSERT_EQ(lists[0].size(), 5u);
  EXPECT_EQ(lists[0][2], "10");
  EXPECT_EQ(lists[2][2], "70");
  // The same export with 4 in place of 10 must throw EModel.
  EXPECT_THROW(stock.ExportDataLists(lists, codes, true, 4, 2), EModel);
}

}  // namespace
}  // namespace qf
