// TLinearModel, TGLM and TP1GLM: fits against least-squares and maximum-likelihood answers worked
// out by hand, the residual bootstrap's moments, the fit against alternative columns, design
// edits, table exchange and streaming.
#include "stats/glm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cellrange/cell_table.h"
#include "stats/random.h"
#include "stream/message_test_support.h"

namespace qf {
namespace {

using test::MessageOf;

// The fits stop when the objective changes by less than 3e-8, which leaves the coefficients
// good to far better than the seven digits the answers are quoted to.
constexpr double kCoefficient = 1e-6;
// For answers computed in closed form from the fitted coefficients rather than quoted to seven
// digits.
constexpr double kTight = 1e-10;
const double kLnSqrt2Pi = 0.5 * std::log(2.0 * std::numbers::pi);
// The line's responses, used where a test fills a table or source vector itself.
constexpr double kLineY[] = {2.1, 3.9, 6.2, 7.8};

// A named data vector filled in order from the list.
std::unique_ptr<TDataVector> Column(std::initializer_list<double> values, const std::string& name = "") {
  auto column = std::make_unique<TDataVector>(static_cast<int>(values.size()));
  int i = 0;
  for (double v : values) column->SetValue(i++, v);
  column->SetName(name);
  return column;
}

// y = (2.1, 3.9, 6.2, 7.8) on x = 1..4 with a constant.
void MakeLine(TGLM& glm) {
  glm.SetResponse(Column({2.1, 3.9, 6.2, 7.8}, "y"));
  glm.AddConstant();
  glm.AddCovariate(Column({1, 2, 3, 4}, "x"));
}

TEST(NormalGLM, ReproducesTheLeastSquaresLine) {
  TGLM glm;
  MakeLine(glm);
  const double fit = glm.Fit();
  // Sxx = 5, Sxy = 9.7: slope 1.94, intercept 5 - 1.94 * 2.5 = 0.15; RSS = 0.082.
  EXPECT_NEAR(glm.GetValue(0), 0.15, kCoefficient);
  EXPECT_NEAR(glm.GetValue(1), 1.94, kCoefficient);
  // The scale is RSS/n = 0.082 / 4, the maximum-likelihood variance; residuals are (0.01, -0.13,
  // 0.23, -0.11).
  EXPECT_NEAR(glm.GetScale(), 0.0205, kCoefficient);
  // -ln L at the maximum-likelihood variance: n ln sqrt(2 pi) + (n/2) ln s + n/2.
  EXPECT_NEAR(fit, 4 * kLnSqrt2Pi + 2.0 * std::log(0.0205) + 2.0, kCoefficient);
  // The constant's coefficient is named "Constant"; the covariate's takes its column name.
  EXPECT_EQ(glm.GetParamName(0), "Constant");
  EXPECT_EQ(glm.GetParamName(1), "x");
}

TEST(NormalGLM, KnownVariancesGiveTheWeightedLine) {
  TGLM glm;
  MakeLine(glm);
  glm.SetVariance(Column({1, 1, 4, 4}));
  const double fit = glm.Fit();
  // Weights 1/v = (1, 1, 0.25, 0.25): weighted means x 1.9, y 3.8, Sxy 4.3, Sxx 2.225, slope
  // 1.932584, intercept 3.8 - 1.932584 * 1.9.
  EXPECT_NEAR(glm.GetValue(0), 0.128090, kCoefficient);
  EXPECT_NEAR(glm.GetValue(1), 1.932584, kCoefficient);
  // The known-variance column is given the name "Variance".
  EXPECT_EQ(glm.GetVariance()->GetName(), "Variance");
  const double y[] = {2.1, 3.9, 6.2, 7.8};
  const double v[] = {1, 1, 4, 4};
  double expected = 0.0;
  // With known variances no scale is estimated, so each row adds 0.5 ln(2 pi v) plus its squared
  // residual over 2v.
  for (int i = 0; i < 4; ++i) {
    const double mu = glm.GetValue(0) + glm.GetValue(1) * (i + 1);
    expected += 0.5 * std::log(2.0 * std::numbers::pi * v[i]) + (y[i] - mu) * (y[i] - mu) / (2.0 * v[i]);
  }
  EXPECT_NEAR(fit, expected, kTight);
}

TEST(NormalGLM, LinearModelFitsTheSameLine) {
  TLinearModel model;
  model.SetResponse(Column({2.1, 3.9, 6.2, 7.8}));
  model.AddConstant();
  model.AddCovariate(Column({1, 2, 3, 4}));
  model.Fit();
  EXPECT_NEAR(model.GetValue(1), 1.94, kCoefficient);
  // Predict takes the covariate value alone: 0.15 + 1.94 * 10.
  EXPECT_NEAR(model.Predict(10.0), 0.15 + 19.4, kCoefficient);
  // A plain linear model's default title.
  EXPECT_EQ(model.GetTitle(), "GLM");
}

// Poisson log link, constant and group indicator: the fitted means are the group means 3 and 7,
// so b0 = ln 3 and b1 = ln(7/3).
TEST(PoissonGLM, RecoversGroupMeans) {
  TGLM glm(fmPoissonLog);
  glm.SetResponse(Column({2, 3, 4, 5, 7, 9}));
  glm.AddConstant();
  glm.AddCovariate(Column({0, 0, 0, 1, 1, 1}, "group"));
  const double fit = glm.Fit();
  EXPECT_NEAR(glm.GetValue(0), 1.0986123, kCoefficient);
  EXPECT_NEAR(glm.GetValue(1), 0.8472979, kCoefficient);
  // Group sums 9 and 21 with three rows each: (3*3 - 9 ln 3) + (3*7 - 21 ln 7).
  EXPECT_NEAR(fit, (9.0 - 9.0 * std::log(3.0)) + (21.0 - 21.0 * std::log(7.0)), kCoefficient);
  // The constant is not passed: group 1 gives exp(ln 3 + ln(7/3)) = 7.
  EXPECT_NEAR(glm.PredictAt({1.0}), 7.0, 1e-6);
}

// With Var y = mu v the estimating equation of a constant is sum (y - mu) / v = 0, so
// mu = sum(y/v) / sum(1/v) = (2 + 8/4) / (1 + 1/4) = 3.2: known variances lower a row's weight.
TEST(PoissonGLM, KnownVariancesDivideTheWeights) {
  TGLM glm(fmPoissonLog);
  glm.SetResponse(Column({2, 8}));
  glm.SetVariance(Column({1, 4}));
  glm.AddConstant();
  glm.Fit();
  EXPECT_NEAR(glm.GetValue(0), std::log(3.2), kCoefficient);
}

TEST(PoissonGLM, ZeroCountsStartAtOneHalf) {
  TGLM glm(fmPoissonLog);
  glm.SetResponse(Column({0, 0, 3}));
  glm.AddConstant();
  glm.Fit();
  // Zero counts start at ln 0.5 but the fit still reaches the mean count (0 + 0 + 3) / 3 = 1.
  EXPECT_NEAR(glm.GetValue(0), 0.0, kCoefficient);  // mean count 1
}

TEST(PoissonGLM, LikelihoodAtIsTheLikelihoodNotItsReciprocal) {
  TGLM glm(fmPoissonLog);
  glm.SetResponse(Column({2, 3, 4}));
  glm.AddConstant();
  std::int32_t next = 0;
  // Done with next = 0 before LikelihoodAt reads the coefficient from the one-element vector {b}.
  glm.AssignOffsets(next);
  const double b = std::log(2.5);
  // sum (mu - y ln mu) with mu = 2.5, y summing to 9.
  const double negLogLik = 3 * 2.5 - 9.0 * std::log(2.5);
  EXPECT_NEAR(glm.LikelihoodAt({b}), std::exp(-negLogLik), kTight);
  // The likelihood peaks at the maximum-likelihood mean 3; its reciprocal would dip there.
  EXPECT_GT(glm.LikelihoodAt({std::log(3.0)}), glm.LikelihoodAt({b}));
}

// Catch equation: with N = 100 in both rows and catches 10 and 30 the common proportion is
// 0.2, so b = ln(-ln 0.8).
TEST(CatchEquationGLM, RecoversTheCommonProportion) {
  TGLM glm(fmCatchEquation);
  glm.SetResponse(Column({10, 30}));
  glm.SetTrials(Column({100, 100}));
  glm.AddConstant();
  glm.Fit();
  // ln(-ln 0.8), the link of the pooled proportion 40/200.
  EXPECT_NEAR(glm.GetValue(0), -1.4999400, kCoefficient);
  // With only a constant the prediction is the proportion 0.2, not the catch of 20.
  EXPECT_NEAR(glm.PredictAt({}), 0.2, 1e-7);
  // No proportion reached 0 or 1, so no note is left.
  EXPECT_EQ(glm.GetMessage(), "");
}

TEST(CatchEquationGLM, ACatchOfEveryTrialIsClampedAndSaidSo) {
  TGLM glm(fmCatchEquation);
  glm.SetResponse(Column({100, 50}));
  glm.SetTrials(Column({100, 100}));
  glm.AddConstant();
  glm.Fit();
  // A catch of all 100 trials is clamped, yet the pooled proportion 150/200 = 0.75 is still
  // reached: b = ln(-ln 0.25).
  EXPECT_NEAR(glm.GetValue(0), std::log(-std::log(0.25)), kCoefficient);
  EXPECT_NE(glm.GetMessage().find("1 catch proportions"), std::string::npos) << glm.GetMessage();
}

TEST(CatchEquationGLM, EmptyCatchFromOneTrialStartsAtOneHalf) {
  TGLM glm(fmCatchEquation);
  glm.SetResponse(Column({0, 1}));
  glm.SetTrials(Column({1, 1}));
  glm.AddConstant();
  glm.Fit();
  // A zero catch from one trial starts at p = 0.5; the pooled proportion of (0, 1) is also 0.5.
  EXPECT_NEAR(glm.GetValue(0), std::log(-std::log(0.5)), kCoefficient);
}

TEST(GLM, FamilyOutsideTheListRaises) {
  // The constructor raises for family 3 before any object exists.
  EXPECT_EQ(MessageOf([] { TGLM glm(3); }), "Model type does not exist");
  TGLM glm;
  EXPECT_THROW(glm.SetFamily(-1), EModel);
  EXPECT_EQ(FamilyName(2), "Poisson - Catch Equation");
}

TEST(GLM, FactorsAreRefused) {
  TGLM glm;
  MakeLine(glm);
  // Level counts with a non-zero entry mark a factor covariate, which both fitting and prediction
  // refuse.
  glm.SetLevelCounts({0, 3});
  EXPECT_EQ(MessageOf([&] { glm.Fit(); }), "Factors not implemented yet");
  EXPECT_EQ(MessageOf([&] { glm.PredictAt({1.0}); }), "Factors not implemented yet");
}

TEST(GLM, NonConvergenceRaises) {
  TGLM glm(fmPoissonLog);
  glm.SetResponse(Column({2, 3, 4, 5}));
  glm.AddConstant();
  // |change| is never below a negative tolerance, so the loop reaches its iteration limit.
  glm.SetTolerance(-1.0);  // no change is ever small enough
  EXPECT_EQ(MessageOf([&] { glm.Fit(); }), "Fit not converging");
}

TEST(Bootstrap, SlopeSamplesHaveTheResidualBootstrapSpread) {
  // Seeded so the bootstrap draws, and the checks below, repeat exactly.
  GlobalRan().Seed(424242);
  TGLM glm;
  MakeLine(glm);
  constexpr int kSamples = 20000;
  glm.SetSampleCount(kSamples);
  ASSERT_TRUE(glm.Simulate());
  double s = 0;
  double ss = 0;
  for (int k = 0; k < kSamples; ++k) {
    const double slope = glm.GetParamData(1)[k];
    s += slope;
    ss += slope * slope;
  }
  const double mean = s / kSamples;
  // Resampled residuals have variance RSS/n = 0.0205, so Var(slope) = 0.0205 / Sxx = 0.0041.
  EXPECT_NEAR(mean, 1.94, 0.002);
  // sqrt(0.0041) = 0.064031; the sample standard deviation must be within 2% of it.
  EXPECT_NEAR(std::sqrt(ss / kSamples - mean * mean) / 0.064031, 1.0, 0.02);
  const double observed[] = {2.1, 3.9, 6.2, 7.8};
  // After simulation the response holds the observed values again.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR((*glm.GetResponse())[i], observed[i], kTight);
}

TEST(Bootstrap, ResampleAddsWholeResidualsAndPassesAlongTheChain) {
  TGLM first;
  MakeLine(first);
  auto second = std::make_unique<TGLM>();
  MakeLine(*second);
  TGLM* secondModel = second.get();
  // The first model takes ownership of the second; secondModel stays valid as a raw pointer.
  first.AppendToChain(std::move(second));
  first.Fit();
  secondModel->Fit();
  first.BeginSimulation();
  secondModel->BeginSimulation();
  // Every row gets residual 2 added to its fitted value, in both models of the chain.
  first.ResampleWith({2, 2, 2, 2});
  // Residual 2 is 6.2 - 5.97 = 0.23.
  for (auto* model : {&first, secondModel}) {
    EXPECT_NEAR((*model->GetResponse())[0], 2.09 + 0.23, kTight);
    EXPECT_NEAR((*model->GetResponse())[3], 7.91 + 0.23, kTight);
  }
  // Index 4 is past the last of four rows.
  EXPECT_THROW(first.ResampleWith({0, 1, 2, 4}), EVector);
  first.EndSimulation();
  secondModel->EndSimulation();
  // EndSimulation restores the observed response.
  EXPECT_NEAR((*first.GetResponse())[2], 6.2, kTight);
}

TEST(Bootstrap, AViewResponseIsLinkedToItsSourceAgain) {
  GlobalRan().Seed(8);
  TDataVector source(4);
  for (int i = 0; i < 4; ++i) source.SetValue(i, kLineY[i]);
  TGLM glm;
  auto view = std::make_unique<TDataVector>(0);
  view->SetSource(&source);
  glm.SetResponse(std::move(view));
  glm.AddConstant();
  glm.AddCovariate(Column({1, 2, 3, 4}));
  glm.SetSampleCount(20);
  ASSERT_TRUE(glm.Simulate());
  // The response is a view of `source` again after the simulation, and `source` is unchanged.
  EXPECT_EQ(glm.GetResponse()->GetSource(), &source);
  EXPECT_EQ(source[2], 6.2);
  EXPECT_EQ((*glm.GetResponse())[2], 6.2);
}

TEST(Design, DropMissingRowsMapsEveryColumn) {
  TGLM glm;
  glm.SetResponse(Column({2.1, 3.9, std::nan(""), 6.2, 7.8}));
  glm.AddConstant();
  glm.AddCovariate(Column({1, 2, 2.5, 3, 4}));
  glm.DropMissingRows();
  EXPECT_EQ(glm.GetObservationCount(), 4);
  // Row 2 holds NaN and is dropped from every column.
  EXPECT_EQ(glm.GetResponse()->GetRowMap(), (TIntegerArray{0, 1, 3, 4}));
  // Mapped entry 2 is original row 3, whose x is 3.
  EXPECT_EQ(glm.GetCovariate(1)[2], 3.0);
  // The constant column also follows the map: 4 rows, not 5.
  EXPECT_EQ(glm.GetCovariate(0).GetLength(), 4);
  glm.Fit();
  EXPECT_NEAR(glm.GetValue(1), 1.94, kCoefficient);
}

TEST(Design, DropMissingRowsWithoutMissingValuesLeavesNoMap) {
  TGLM glm;
  MakeLine(glm);
  glm.DropMissingRows();
  // With nothing missing no map is made.
  EXPECT_FALSE(glm.GetResponse()->HasRowMap());
  glm.SetRowMap({0, 1, 2, 3});
  // Even an explicit full map {0, 1, 2, 3} is removed when nothing is missing.
  glm.DropMissingRows();
  EXPECT_FALSE(glm.GetResponse()->HasRowMap());
}

TEST(Design, RoleChangesAndTheirErrors) {
  TGLM glm;
  MakeLine(glm);
  glm.AddCovariate(Column({5, 5, 6, 6}, "effort"));
  std::int32_t index = 2;
  // The index is rewritten to kOffsetRole and the covariate no longer counts as a parameter.
  glm.ChangeVariableRole(index, vtOffset);
  EXPECT_EQ(index, kOffsetRole);
  EXPECT_EQ(glm.ParamCount(), 2);
  EXPECT_EQ(glm.GetOffset()->GetName(), "effort");
  // Moving it back puts it at index 2 again and leaves no offset.
  glm.ChangeVariableRole(index, vtXCovariate);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(glm.GetOffset(), nullptr);
  EXPECT_EQ(MessageOf([&] { glm.ChangeVariableRole(index, vtVariance); }),
            "Attempted processing of variable of incorrect type Variance");
  std::int32_t missing = kTrialsRole;
  // There is no trials column to change.
  EXPECT_EQ(MessageOf([&] { glm.ChangeVariableRole(missing, vtOffset); }), "Data vector not found");
  EXPECT_EQ(MessageOf([&] { glm.GetCovariate(3); }), "Covariate index out of range");
  TDataVector stranger(4);
  EXPECT_EQ(MessageOf([&] { glm.RemoveColumn(&stranger); }), "Data vector not found");
  // Only the design's own columns can be removed.
  glm.RemoveColumn(&glm.GetCovariate(2));
  EXPECT_EQ(glm.ParamCount(), 2);
}

TEST(Design, ConstantComesAndGoes) {
  TGLM glm;
  glm.SetResponse(Column({1, 2, 3}));
  glm.AddCovariate(Column({4, 5, 6}, "x"));
  // Added after x, the constant still takes index 0 (three ones, sum 3) and x moves to index 1.
  glm.AddConstant();
  EXPECT_EQ(glm.ParamCount(), 2);
  EXPECT_EQ(glm.GetCovariate(0).Sum(), 3.0);
  EXPECT_TRUE(glm.GetCovariate(0).ExcludedFromExport());
  EXPECT_EQ(glm.GetParamName(1), "x");
  TStringList names;
  glm.ListDataVariables(names);
  EXPECT_EQ(names, (TStringList{"Y Var", "Constant", "x"}));
  glm.RemoveConstant();
  EXPECT_EQ(glm.ParamCount(), 1);
  EXPECT_FALSE(glm.HasConstant());
  glm.Clear();
  EXPECT_EQ(glm.CountColumns(), 0);
  EXPECT_EQ(glm.GetObservationCount(), 0);
}

TEST(Tables, GridColumnsCarryHeaderRowsAndData) {
  TGLM glm;
  MakeLine(glm);
  std::vector<TStringList> columns;
  glm.GetTableColumns(columns, TGridLayout{});
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0], (TStringList{"Name", "Type", "Transform"}));
  EXPECT_EQ(columns[1][0], "y");
  EXPECT_EQ(columns[1][1], "Y Variable");
  EXPECT_EQ(columns[2][1], "X Covariate");
  // Three header rows (name, type, transform) and four values.
  EXPECT_EQ(columns[2].size(), 7u);
  std::vector<TStringList> unused;
  EXPECT_EQ(MessageOf([&] {
              glm.GetTableColumns(unused, TGridLayout{0, 1, -1, 2});
            }),
            "String list format error");

  TGLM back;
  back.AddConstant();
  // The label column is skipped; the y and x columns rebuild the design with the constant already
  // present.
  back.LoadFromGrid(std::vector<TStringList>(columns.begin() + 1, columns.end()), TGridLayout{});
  back.Fit();
  EXPECT_NEAR(back.GetValue(1), 1.94, kCoefficient);
}

TEST(Tables, ImportDesignChecksTypesAndLengths) {
  TGLM glm;
  DataVectorArray columns;
  columns.push_back(Column({1, 2, 3}));
  columns.push_back(Column({1, 2}));
  EXPECT_EQ(MessageOf([&] {
              glm.ImportDesign(std::move(columns), {vtYVariable, vtXCovariate});
            }),
            "Data vectors have different lengths");
  DataVectorArray other;
  other.push_back(Column({1, 2, 3}));
  EXPECT_EQ(MessageOf([&] { glm.ImportDesign(std::move(other), {vtTimeIndex}); }),
            "Attempted processing of variable of incorrect type Time Index");
}

TEST(Tables, SheetExchange) {
  CellTable table(5, 2);
  table.SetText(1, 1, "catch");
  table.SetText(1, 2, "x");
  for (int i = 0; i < 4; ++i) {
    table.SetNumber(i + 2, 1, kLineY[i]);
    table.SetNumber(i + 2, 2, i + 1.0);
  }
  TGLM glm;
  glm.AddConstant();
  // One role for a two-column sheet raises.
  EXPECT_EQ(MessageOf([&] { glm.ImportFromSheet(table, {vtYVariable}); }), "Too many variables selected");
  glm.ImportFromSheet(table, {vtYVariable, vtXCovariate});
  glm.Fit();
  EXPECT_NEAR(glm.GetValue(1), 1.94, kCoefficient);

  CellTable update(5, 1);
  update.SetText(1, 1, "catch");
  for (int i = 0; i < 4; ++i) update.SetNumber(i + 2, 1, 2.0 * (i + 1));
  // The "catch" column is matched by name and replaced by (2, 4, 6, 8), so the slope becomes 2.
  glm.UpdateFromSheet(update);
  glm.Fit();
  EXPECT_NEAR(glm.GetValue(1), 2.0, kCoefficient);
  update.SetText(1, 1, "nothing");
  // An unknown column name raises with the name in the message.
  EXPECT_EQ(MessageOf([&] { glm.UpdateFromSheet(update); }), "nothing not found");

  CellTable out;
  glm.ExportToSheet(out);
  EXPECT_EQ(out.Cell(1, 2).text, "x");
  // Row 1 holds names; row 5 holds the last response, 8.
  EXPECT_EQ(out.Cell(5, 1).number, 8.0);
}

TEST(Tables, ViewsCannotBeEditedFromTheSheet) {
  TDataVector source(2);
  TGLM glm;
  auto view = std::make_unique<TDataVector>(0);
  view->SetSource(&source);
  view->SetName("linked");
  glm.SetResponse(std::move(view));
  CellTable update(3, 1);
  update.SetText(1, 1, "linked");
  // A view's values come from its source, so the sheet cannot edit them.
  EXPECT_EQ(MessageOf([&] { glm.UpdateFromSheet(update); }),
            "Data variable linked cannot be edited or changed");
}

std::string SavedModel(const TGLM& glm) {
  std::ostringstream out;
  {
    TWriter w(out);
    glm.Save(w);
    // A trailing sentinel lets a test check that loading reads exactly the model's section.
    w.WriteInteger(99);
  }
  return out.str();
}

TEST(Streaming, RoundTripKeepsDesignRowMapAndFamily) {
  TGLM glm(fmPoissonLog);
  glm.SetResponse(Column({2, 3, std::nan(""), 4, 5, 7, 9}));
  glm.AddConstant();
  glm.AddCovariate(Column({0, 0, 0, 0, 1, 1, 1}, "group"));
  glm.DropMissingRows();
  const std::string bytes = SavedModel(glm);
  std::istringstream in(bytes);
  TReader r(in);
  TGLM back(r);
  // The sentinel follows directly, so nothing was over- or under-read.
  EXPECT_EQ(r.ReadInteger(), 99);
  EXPECT_EQ(back.GetFamily(), fmPoissonLog);
  EXPECT_EQ(back.GetObservationCount(), 6);
  EXPECT_EQ(back.GetResponse()->GetRowMap(), (TIntegerArray{0, 1, 3, 4, 5, 6}));
  // Mapped row 2 is original row 3, value 4.
  EXPECT_EQ((*back.GetResponse())[2], 4.0);
  EXPECT_TRUE(back.HasConstant());
  back.Fit();
  EXPECT_NEAR(back.GetValue(0), 1.0986123, kCoefficient);
  EXPECT_NEAR(back.GetValue(1), 0.8472979, kCoefficient);
}

TEST(Streaming, UnknownFamilyRaises) {
  TGLM glm;
  MakeLine(glm);
  std::ostringstream out;
  {
    TWriter w(out);
    // Only the base section is written, then an invalid family 7 in the family's place.
    static_cast<const TLinearModel&>(glm).TLinearModel::Save(w);
    w.WriteInteger(7);
  }
  std::istringstream in(out.str());
  TReader r(in);
  EXPECT_EQ(MessageOf([&] { TGLM back(r); }), "Model type does not exist");
}

TEST(FitAgainst, OneAlternativeConvergesToTheOrdinaryFit) {
  TDataVector trials(2);
  trials.SetValue(0, 100);
  trials.SetValue(1, 100);
  TGLM glm(fmCatchEquation);
  glm.SetResponse(Column({10, 30}));
  glm.SetTrials(Column({1, 1}));
  glm.AddConstant();
  TVariateArray logLik;
  // Code -1 is a negative code other than kOffsetRole, so it replaces the trials column (1, 1)
  // with (100, 100).
  glm.FitAgainst({&trials}, -1, {0.0}, logLik);
  EXPECT_NEAR(glm.GetValue(0), -1.4999400, kCoefficient);
  // The first round does not already match the fit value held before the call.
  EXPECT_FALSE(glm.ConvergedAtOnce());
  ASSERT_EQ(logLik.size(), 1u);
  // With one alternative of weight 0 the fit value is -L_0.
  EXPECT_NEAR(logLik[0], -glm.FitValue(), 1e-7);
}

TEST(FitAgainst, LikelierAlternativeDominatesAndExcludedOnesAreSkipped) {
  TDataVector wrong(2);
  TDataVector right(2);
  TDataVector excluded(2);
  for (int i = 0; i < 2; ++i) {
    wrong.SetValue(i, 1000);
    right.SetValue(i, 100);
  }
  TGLM glm(fmCatchEquation);
  glm.SetResponse(Column({10, 30}));
  glm.SetTrials(Column({100, 100}));
  glm.AddConstant();
  glm.Fit();
  TVariateArray logLik(3, 123.0);
  // The wrong trials start 60 lower in log weight and score a lower log-likelihood, so they fall
  // beyond the cutoff and only the right trials drive the update.
  glm.FitAgainst({&wrong, &right, &excluded}, -1, {-60.0, 0.0, -std::numeric_limits<double>::infinity()},
                 logLik);
  EXPECT_NEAR(glm.GetValue(0), -1.4999400, 1e-5);
  // The excluded alternative's entry keeps its old value.
  EXPECT_EQ(logLik[2], 123.0);
  EXPECT_LT(logLik[0], logLik[1]);
  // One alternative against two weights raises.
  EXPECT_THROW(glm.FitAgainst({&right}, -1, {0.0, 0.0}, logLik), EModel);
}

TEST(P1GLM, CatchEffortSetupFitsCatchability) {
  // Catch = N (1 - exp(-q E)) with N = 100, q = 0.01: E = 10 and 30 give 9.516 and 25.918.
  TDataVector catches(3);
  TDataVector effort(3);
  const double e[] = {10, 30, 20};
  for (int i = 0; i < 3; ++i) {
    effort.SetValue(i, e[i]);
    catches.SetValue(i, 100.0 * (1.0 - std::exp(-0.01 * e[i])));
  }
  // The third row's catch is missing, so setup drops that row.
  catches.SetValue(2, MissingValue);
  TP1GLM glm;
  EXPECT_EQ(glm.GetTitle(), "Single Parameter GLM");
  // A fresh TP1GLM is a Poisson log model until a setup changes it.
  EXPECT_EQ(glm.GetFamily(), fmPoissonLog);
  glm.SetupCatchEffort(catches, effort);
  EXPECT_EQ(glm.GetTitle(), "Catch Effort Model");
  EXPECT_EQ(glm.GetParamName(0), "Ln(q)");
  EXPECT_EQ(glm.GetCovariate(0).GetName(), "Catchability");
  EXPECT_EQ(glm.GetObservationCount(), 2);
  glm.SetTrials(Column({100, 100, 100}));
  glm.Fit();
  // eta = ln q + ln E makes mu = 100 (1 - exp(-q E)) exactly, so b = ln 0.01.
  EXPECT_NEAR(glm.GetValue(0), std::log(0.01), kCoefficient);
}

TEST(P1GLM, SurveyIndexSetupFitsTheMeanIndex) {
  TDataVector index(3);
  index.SetValue(0, 4);
  index.SetValue(1, 6);
  index.SetValue(2, 8);
  TP1GLM glm;
  glm.SetupSurveyIndex(index);
  EXPECT_EQ(glm.GetTitle(), "Survey Index Model");
  glm.Fit();
  // The mean of 4, 6 and 8 is 6.
  EXPECT_NEAR(glm.GetValue(0), std::log(6.0), kCoefficient);
}

}  // namespace
}  // namespace qf
