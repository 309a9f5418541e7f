/*
 * Tests TKernelPDF against worked reference values and fixed rules: the fitted smoothing and the
 * point threshold for fitting it, the switch from the exact to the binned criterion, reflection at
 * a bound, the moments of the smoothed bootstrap, missing points, per-point scaling, standardised
 * units, committed scales and bounds clamping. Further tests cover stream round trips and corrupt
 * sections, spreadsheet import and export, tables, histograms and profiles. Fill, Written and
 * Bytes build densities and capture their stream bytes. Every test that draws seeds GlobalRan
 * first, so its counts and moments repeat exactly.
 */
#include "stats/kernel_pdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <vector>

#include "cellrange/cell_table.h"
#include "stats/random.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {
namespace {

// The reference smoothing values are given to 6 significant digits.
constexpr double kReference = 1e-4;
// Fractions of 100,000 draws: the binomial sd is below 0.0016.
constexpr double kFraction = 0.002;

// Fifteen one-dimensional points whose fitted H is the reference 0.403585.
const std::vector<double> kOneD = {-2.3, -1.9, -1.7, -1.5, -1.2, -1.1, -0.8, 0.9,
                                   1.0,  1.3,  1.4,  1.6,  1.9,  2.2,  2.8};
// Paired with kY: element k of each is the x and y of observed point k, twelve points in all.
const std::vector<double> kX = {2.7, 1.9, 1.5, 2.0, 2.8, 1.9, 5.8, 4.6, 5.9, 5.4, 4.6, 6.2};
const std::vector<double> kY = {2.8, 2.4, 2.7, 1.2, 1.3, 2.6, 5.2, 4.4, 5.9, 4.8, 4.3, 4.1};

// The data count comes from the first column, so every column is expected to be that long; the
// count is set after the parameter count so that every column gets resized.
void Fill(TKernelPDF& k, const std::vector<std::vector<double>>& columns) {
  k.SetParamCount(static_cast<std::int32_t>(columns.size()));
  k.SetDataCount(static_cast<std::int32_t>(columns[0].size()));
  for (size_t i = 0; i < columns.size(); ++i)
    for (size_t r = 0; r < columns[i].size(); ++r)
      k.GetParamData(static_cast<std::int32_t>(i)).SetValue(static_cast<int>(r), columns[i][r]);
}

// The bytes written by `write`, at the current format version.
std::string Written(const std::function<void(TWriter&)>& write) {
  std::ostringstream out;
  {
    // The writer lives in its own block, so it is destroyed before the string is taken.
    TWriter w(out, 6);
    write(w);
  }
  return out.str();
}

std::string Bytes(const TKernelPDF& k) {
  return Written([&](TWriter& w) { k.Save(w); });
}

// Divides by |b|, so it is only meaningful against a nonzero reference, as every reference here
// is.
double RelativeError(double a, double b) {
  return std::fabs(a - b) / std::fabs(b);
}

TEST(KernelPDF, FittedSmoothingMatchesReferenceValues) {
  TKernelPDF one;
  Fill(one, {kOneD});
  one.FitSmoothing();
  EXPECT_LT(RelativeError(one.Smoothing().At(0, 0), 0.403585), kReference);

  TKernelPDF two;
  Fill(two, {kX, kY});
  two.FitSmoothing();
  const double expected[2][2] = {{0.360980, 0.229542}, {0.229542, 0.268150}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c)
      EXPECT_LT(RelativeError(two.Smoothing().At(r, c), expected[r][c]), kReference);
  // A fit with enough complete points leaves no message behind.
  EXPECT_TRUE(two.GetMessage().empty());
}

TEST(KernelPDF, FewerThanSixPointsFixTheSmoothingAndSayItOnce) {
  // 5 and 6 straddle kMinFitPoints; fitting twice checks that the not-enough-data message is not
  // appended again.
  for (int n : {5, 6}) {
    TKernelPDF k;
    Fill(k, {std::vector<double>(kOneD.begin(), kOneD.begin() + n)});
    k.FitSmoothing();
    k.FitSmoothing();
    if (n == 5) {
      EXPECT_TRUE(k.GetFixedSmoothing());
      EXPECT_FALSE(k.GetCrossValidate());
      EXPECT_EQ(k.GetMessage(), kNotEnoughData);
      // H keeps the identity the constructor gave it.
      EXPECT_EQ(k.Smoothing().At(0, 0), 1.0);  // left as it was
    } else {
      EXPECT_FALSE(k.GetFixedSmoothing());
      EXPECT_TRUE(k.GetMessage().empty());
      EXPECT_NE(k.Smoothing().At(0, 0), 1.0);
    }
  }
}

// The same local search on the exact criterion, as the reference for the binned one.
double ExactSearch(const std::vector<double>& data) {
  TVector p(static_cast<int>(data.size()));
  double m = 0.0;
  for (double x : data) m += x;
  m /= static_cast<double>(data.size());
  double v = 0.0;
  for (double x : data) v += (x - m) * (x - m);
  v /= static_cast<double>(data.size() - 1);
  for (size_t i = 0; i < data.size(); ++i) p[static_cast<int>(i)] = data[i];
  const double h0 = 1.06 * std::sqrt(v) * std::pow(static_cast<double>(data.size()), -0.2);
  TMathFunction search(1);
  search.SetObjective([&](const TVariateArray& x) { return p.CrossValidationScore({x[0]}); });
  TVariateArray x{h0};
  // The search starts from h0 with its criterion value already known.
  search.SetFitValue(search.Objective()(x));
  search.Brent(0, x, std::max(h0 / 4.0, 0.001), 1.5 * h0);
  return x[0];
}

TEST(KernelPDF, ExactCriterionUpTo256PointsAndBinnedAbove) {
  for (std::uint32_t seed : {11u, 12u, 13u}) {
    for (int n : {256, 257, 2000}) {
      if (n == 2000 && seed != 11u) continue;  // the exact reference costs O(n^2) per step
      GlobalRan().Seed(seed);
      std::vector<double> data(static_cast<size_t>(n));
      for (double& x : data) x = GlobalRan().NormalDeviate();
      TKernelPDF k;
      Fill(k, {data});
      k.FitSmoothing();
      const double h = std::sqrt(k.Smoothing().At(0, 0));
      const double exact = ExactSearch(data);
      // At or below kExactCriterionPoints the kernel uses the same exact criterion, so it must
      // agree almost to rounding; above it the binned criterion must give a different but close
      // bandwidth.
      if (n <= kExactCriterionPoints) {
        EXPECT_NEAR(h, exact, 1e-9 * exact) << n;
      } else {
        EXPECT_NE(h, exact) << n;
        EXPECT_LT(RelativeError(h, exact), 0.10) << "seed " << seed << " n " << n;
      }
    }
  }
}

TEST(KernelPDF, ReflectionKeepsDataAndIntegratesToOne) {
  TKernelPDF k;
  Fill(k, {{0.2, 0.5, 1, 2, 3, 4}});
  k.SetSmoothing(TSqMatrix{{0.25}});
  // An empty upper array leaves the parameter unbounded above.
  k.SetBounds({0.0}, {});
  k.FitSmoothing();
  // A second fit rebuilds the cache rather than adding mirrors again.
  k.FitSmoothing();
  // sqrt(0.25) = 0.5, so points closer than 4 * 0.5 = 2 to the bound 0 are mirrored: 0.2, 0.5 and
  // 1; the point 2 lies exactly at that distance and is not.
  EXPECT_EQ(k.ReflectedCount(), 3);
  // Mirrors live only in the cache; the sample column still holds the six observed points.
  EXPECT_EQ(k.GetParamData(0).GetLength(), 6);
  EXPECT_EQ(k.GetSampleCount(), 6);
  EXPECT_NEAR(k.DensityInBounds({0.0}), 0.4428658, 1e-7);
  EXPECT_NEAR(k.DensityInBounds({1.0}), 0.2776396, 1e-7);
  EXPECT_EQ(k.DensityInBounds({-0.1}), 0.0);
  // Trapezoid rule on [0, 8] with step 1e-4: the density is smooth, so the error is ~1e-9.
  double integral = 0.0;
  const double step = 1e-4;
  for (int j = 0; j <= 80000; ++j) {
    const double w = j == 0 || j == 80000 ? 0.5 : 1.0;
    integral += w * k.DensityInBounds({j * step});
  }
  // The shortfall from 1 is the unmirrored point at 2: its tail below 0 is 4 sd long, Phi(-4) is
  // about 3.2e-5, and divided among 6 points that is about 5.3e-6.
  EXPECT_NEAR(integral * step, 0.9999947, 1e-6);

  GlobalRan().Seed(7);
  TVariateArray x(1);
  int below = 0;
  int nearZero = 0;
  const int draws = 100000;
  for (int d = 0; d < draws; ++d) {
    k.DrawRandom(x);
    if (x[0] < 0.0) ++below;
    if (x[0] < 0.05) ++nearZero;
  }
  // Reflection puts every draw inside the bound.
  EXPECT_EQ(below, 0);
  EXPECT_NEAR(nearZero / static_cast<double>(draws), 0.0221, kFraction);
}

// The two points (0, 0) and (2, 2) have mean 1 and, with divisor n, variance 1 and covariance 1,
// so the draws should have covariance H plus 1 in every entry: 5, 3 and 4.
TEST(KernelPDF, SmoothedBootstrapHasDataMeanAndSmoothingPlusDataCovariance) {
  TKernelPDF k;
  Fill(k, {{0, 2}, {0, 2}});
  k.SetSmoothing(TSqMatrix{{4, 2}, {2, 3}});
  GlobalRan().Seed(3);
  const int draws = 200000;
  double s0 = 0, s1 = 0, s00 = 0, s01 = 0, s11 = 0;
  TVariateArray x(2);
  for (int d = 0; d < draws; ++d) {
    k.DrawRandom(x);
    s0 += x[0];
    s1 += x[1];
    s00 += x[0] * x[0];
    s01 += x[0] * x[1];
    s11 += x[1] * x[1];
  }
  const double n = draws;
  EXPECT_NEAR(s0 / n, 1.0, 0.02);
  EXPECT_NEAR(s1 / n, 1.0, 0.02);
  EXPECT_NEAR(s00 / n - (s0 / n) * (s0 / n), 5.0, 0.06);
  EXPECT_NEAR(s01 / n - (s0 / n) * (s1 / n), 3.0, 0.06);
  EXPECT_NEAR(s11 / n - (s1 / n) * (s1 / n), 4.0, 0.06);
}

TEST(KernelPDF, MissingCoordinatesAreLeftOutAndCounted) {
  TKernelPDF k;
  std::vector<double> x = kX;
  std::vector<double> y = kY;
  x.push_back(MissingValue);
  y.push_back(1.0);
  x.push_back(3.0);
  y.push_back(std::numeric_limits<double>::infinity());
  Fill(k, {x, y});
  k.FitSmoothing();
  // The sample count still includes the two incomplete points, while the fit uses only the twelve
  // complete ones and so matches the kX, kY reference.
  EXPECT_EQ(k.GetSampleCount(), 14);
  EXPECT_EQ(k.MissingCount(), 2);
  EXPECT_NE(k.GetMessage().find("2 data points"), std::string::npos);
  EXPECT_LT(RelativeError(k.Smoothing().At(0, 0), 0.360980), kReference);
}

TEST(KernelPDF, DrawWithoutDataNamesTheDensity) {
  // One parameter and no points, so no usable centre exists for a draw.
  TKernelPDF k(1);
  k.SetTitle("Growth");
  k.SetSmoothing(TSqMatrix{{1.0}});
  TVariateArray x(1);
  try {
    k.DrawRandom(x);
    FAIL();
  } catch (const EKernel& e) {
    EXPECT_NE(std::string(e.what()).find("Growth"), std::string::npos);
  }
}

TEST(KernelPDF, PointScalingScalesTheKernelNotItsPrecision) {
  // One point at 0 with H = 1 scaled by 2: the kernel has variance 4.
  TKernelPDF k;
  Fill(k, {{0.0}});
  k.SetSmoothing(TSqMatrix{{1.0}});
  k.SetPointScaling({{2.0}});
  // The scaled kernel is N(0, 2 * 1 * 2 = 4), evaluated at x = 1.
  const double expected = std::exp(-0.5 * 1.0 / 4.0) / std::sqrt(2.0 * std::numbers::pi * 4.0);
  EXPECT_NEAR(k.DensityInBounds({1.0}), expected, 1e-14);
  // A zero factor is refused, and so is a second row when there is only one observed point.
  EXPECT_THROW(k.SetPointScaling({{0.0}}), EKernel);
  EXPECT_THROW(k.SetPointScaling({{1.0}, {1.0}}), EKernel);
}

TEST(KernelPDF, StandardisedFitIsStoredInDataUnits) {
  TKernelPDF k;
  Fill(k, {kOneD});
  // Scale 3 and offset 1 give u = (x - 1) / 3, so H in standardised units is H / 3^2.
  k.SetScale(0, 3.0);
  k.SetOffset(0, 1.0);
  k.Standardise();
  k.FitSmoothing();
  // The criterion is scale invariant in one dimension.
  EXPECT_LT(RelativeError(k.Smoothing().At(0, 0), 0.403585), kReference);
  EXPECT_LT(RelativeError(k.StandardisedSmoothing().At(0, 0), 0.403585 / 9.0), kReference);
}

TEST(KernelPDF, CommitScaleMultipliesBandwidthsAndSurvivesRefits) {
  TKernelPDF k;
  Fill(k, {kOneD});
  k.FitSmoothing();
  k.SetPendingScale(2.0);
  k.CommitScale();
  EXPECT_LT(RelativeError(k.Smoothing().At(0, 0), 4 * 0.403585), kReference);
  // Writing the same value back marks the data changed, and the refit reapplies the committed
  // scale 2, so H stays 4 times the reference.
  k.GetParamData(0).SetValue(0, -2.3);  // unchanged data: no refit needed, but force one
  k.FitSmoothing();
  EXPECT_LT(RelativeError(k.Smoothing().At(0, 0), 4 * 0.403585), kReference);
  EXPECT_EQ(k.GetSmoothingScale(), 2.0);
  EXPECT_THROW(k.SetPendingScale(0.0), EKernel);
}

TEST(KernelPDF, CheckDataBoundsClampsThenRaises) {
  TKernelPDF k;
  Fill(k, {{-1.0, 0.5, 2.0}});
  k.SetBounds({0.0}, {1.0});
  // -1 is clamped to 0 and 2.0 to 1 before the raise; the second check finds nothing to move.
  EXPECT_THROW(k.CheckDataBounds(), EKernel);
  EXPECT_EQ(k.GetParamData(0)[0], 0.0);
  EXPECT_EQ(k.GetParamData(0)[2], 1.0);
  EXPECT_NO_THROW(k.CheckDataBounds());
}

TEST(KernelPDF, RoundTripGivesIdenticalBytesAndDraws) {
  TKernelPDF k;
  Fill(k, {kX, kY});
  k.SetBounds({0.0, 0.0}, {});
  k.FitSmoothing();
  const auto bytes = Bytes(k);
  std::istringstream in(bytes);
  TReader r(in, 6);
  TKernelPDF copy(r);
  // Equal bytes and equal seeded draws show that the loaded density stands in for the saved one.
  EXPECT_EQ(Bytes(copy), bytes);
  TVariateArray a(2), b(2);
  GlobalRan().Seed(5);
  k.DrawRandom(a);
  GlobalRan().Seed(5);
  copy.DrawRandom(b);
  EXPECT_EQ(a, b);
}

// Builds a valid section and lets one rule be broken in it.
std::string Section(const std::function<void(TWriter&, int)>& tail, int field) {
  // Three points in one parameter: the valid tail gives data count 3 and last observed index 2.
  TKernelPDF k;
  Fill(k, {{1, 2, 3}});
  return Written([&](TWriter& w) {
    k.TBayesMultiNormal::Save(w);
    tail(w, field);
  });
}

TEST(KernelPDF, CorruptSectionsRaiseReadErrors) {
  // Field codes: 0 valid, 1 observed high beyond the data, 2 observed high below -1, 3 offsets
  // too short, 4 axes of the wrong size, 5 a negative axis variance, 6 a non-finite axis
  // variance, 7 a zero point scale, 8 a point-scaling row too short, 9 a data count unlike the
  // columns'.
  auto tail = [](TWriter& w, int f) {
    w.WriteBoolean(false);
    w.WriteBoolean(false);
    w.WriteBoolean(true);
    w.WriteInteger(f == 9 ? 4 : 3);
    // Field 1 puts the last observed index at 3, past the three points, and field 2 puts it at -2.
    w.WriteInteger(f == 1 ? 3 : f == 2 ? -2 : 2);
    WriteVariateMatrix(w, {});
    WriteVariateArray(w, f == 3 ? TVariateArray{} : TVariateArray{0.0});
    WriteIntegerArray(w, {});
    w.WriteFloat(1.0);
    TSqMatrix(f == 4 ? 2 : 1).Save(w);
    TVector{f == 5 ? -1.0 : f == 6 ? std::numeric_limits<double>::infinity() : 1.0}.Save(w);
    TVector{1.0}.Save(w);
    if (f == 7) {
      // Three rows for the three points, the middle one holding a zero factor.
      WriteVariateMatrix(w, {{1.0}, {0.0}, {1.0}});
    } else if (f == 8) {
      WriteVariateMatrix(w, {{1.0}, {}, {1.0}});
    } else {
      WriteVariateMatrix(w, {});
    }
  };
  {
    std::istringstream in(Section(tail, 0));
    TReader r(in, 6);
    // The unbroken section must load, so each failing field breaks only one rule.
    EXPECT_NO_THROW(TKernelPDF{r});
  }
  for (int f = 1; f <= 9; ++f) {
    std::istringstream in(Section(tail, f));
    TReader r(in, 6);
    EXPECT_THROW(TKernelPDF{r}, EReadError) << "field " << f;
  }
}

TEST(KernelPDF, StoredMirrorPointsAreCutOnLoad) {
  TKernelPDF k;
  // The data count written is 4 but the last observed index is 2, so loading keeps points 0 to 2
  // and drops the stored mirror.
  Fill(k, {{0.1, 2, 3, -0.1}});  // the last point is an old mirror of the first
  const std::string bytes = Written([&](TWriter& w) {
    k.TBayesMultiNormal::Save(w);
    w.WriteBoolean(false);
    w.WriteBoolean(false);
    w.WriteBoolean(true);
    w.WriteInteger(4);
    w.WriteInteger(2);
    WriteVariateMatrix(w, {});
    WriteVariateArray(w, {0.0});
    WriteIntegerArray(w, {});
    w.WriteFloat(1.0);
    TSqMatrix(1).Save(w);
    TVector{1.0}.Save(w);
    TVector{1.0}.Save(w);
    WriteVariateMatrix(w, {});
  });
  std::istringstream in(bytes);
  TReader r(in, 6);
  TKernelPDF loaded(r);
  EXPECT_EQ(loaded.GetSampleCount(), 3);
  EXPECT_EQ(loaded.GetParamData(0).GetLength(), 3);
}

TEST(KernelPDF, SpreadsheetImportsCheckNamesShapeAndSymmetry) {
  TKernelPDF k(2);
  k.SetParamName(0, "a");
  k.SetParamName(1, "b");
  CellTable data(4, 2);
  // The columns are in the opposite order to the parameters: import matches them by name, so "a"
  // gets 2, 3, 4 and "b" gets 20, 30, 40.
  data.SetText(1, 1, "b");
  data.SetText(1, 2, "a");
  for (int r = 2; r <= 4; ++r) {
    data.SetNumber(r, 1, r * 10.0);
    data.SetNumber(r, 2, r);
  }
  k.ImportFrequencyData(data);
  EXPECT_EQ(k.GetSampleCount(), 3);
  EXPECT_EQ(k.GetParamData(0)[1], 3.0);
  EXPECT_EQ(k.GetParamData(1)[1], 30.0);

  CellTable unknown(2, 1);
  unknown.SetText(1, 1, "zz");
  unknown.SetNumber(2, 1, 1.0);
  try {
    k.ImportFrequencyData(unknown);
    FAIL();
  } catch (const EKernel& e) {
    EXPECT_STREQ(e.what(), "Error: Parameter name zz not found");
  }
  // An unnamed three-column range is refused and the three points already imported stay.
  EXPECT_THROW(k.ImportFrequencyData(CellTable(2, 3)), EKernel);
  EXPECT_EQ(k.GetSampleCount(), 3);

  CellTable square(2, 2);
  square.SetNumber(1, 1, 2);
  square.SetNumber(1, 2, 1);
  square.SetNumber(2, 1, 1);
  square.SetNumber(2, 2, 2);
  k.ImportSmoothing(square);
  EXPECT_TRUE(k.GetFixedSmoothing());
  EXPECT_FALSE(k.GetCrossValidate());
  EXPECT_EQ(k.Smoothing().At(0, 1), 1.0);
  CellTable asymmetric = square;
  asymmetric.SetNumber(2, 1, 0.5);
  EXPECT_THROW(k.ImportSmoothing(asymmetric), EKernel);
  // A non-square selection is refused too, and H keeps the symmetric matrix imported before.
  EXPECT_THROW(k.ImportSmoothing(CellTable(2, 3)), EKernel);
  EXPECT_EQ(k.Smoothing().At(0, 1), 1.0);

  CellTable out;
  k.ExportSmoothing(out);
  // Row 1 holds the names, so cell (1, 2) is the second name; the matrix starts in row 2, so cell
  // (3, 1) is H(1, 0).
  EXPECT_EQ(out.Cell(1, 2).text, "b");
  EXPECT_EQ(out.Cell(3, 1).number, 1.0);
}

// Raises on every write, so an export through it has to end in EKernel.
class FailingSink : public CellSink {
 public:
  void SetNumber(int, int, double) override { throw ESpreadsheet("the sheet is closed"); }
  void SetText(int, int, std::string_view) override { throw ESpreadsheet("the sheet is closed"); }
  void SetBold(int, int, bool) override {}
};

TEST(KernelPDF, TablesExportsAndUnmappedParameters) {
  TKernelPDF k;
  Fill(k, {{1, 2}});
  std::vector<TStringList> columns;
  // Two header rows are fewer than the three the table needs.
  EXPECT_THROW(k.GetTableColumns(columns, 2), EModel);
  k.GetTableColumns(columns);
  ASSERT_EQ(columns.size(), 2u);
  // Two observed points give the value rows "1" and "2" after the three header rows.
  EXPECT_EQ(columns[0], (TStringList{"Name", "Type", "Transform", "1", "2"}));
  EXPECT_EQ(columns[1][4], "2");

  FailingSink sink;
  try {
    k.ExportSmoothing(sink);
    FAIL();
  } catch (const EKernel& e) {
    EXPECT_EQ(std::string(e.what()).rfind(kExportFailed, 0), 0u);
  }

  // A parameter outside the assessment (-1) survives a round trip; -2 is refused.
  k.SetParamCount(2);
  k.SetUnmapped(1);
  const std::string bytes = Bytes(k);
  std::istringstream in(bytes);
  TReader r(in, 6);
  TKernelPDF copy(r);
  EXPECT_EQ(copy.GetMappedIndex(1), -1);
  // A plain density whose map holds -2 is written after the model section and a float, and reading
  // it must fail.
  TPDF plain;
  plain.SetParamCount(1);
  const std::string bad = Written([&](TWriter& w) {
    plain.TModel::Save(w);
    w.WriteFloat(1.0);
    WriteIntegerArray(w, {-2});
  });
  std::istringstream badIn(bad);
  TReader badReader(badIn, 6);
  EXPECT_THROW(TPDF{badReader}, EReadError);
}

TEST(KernelPDF, HistogramAndProfileAreDensities) {
  TKernelPDF k;
  Fill(k, {kOneD});
  k.FitSmoothing();
  TVector xs(50), ys(50);
  k.GetHistogram(0, xs, ys);
  // A histogram density integrates to 1 when every point falls in a bin.
  EXPECT_NEAR(ys.Sum() * (xs[1] - xs[0]), 1.0, 1e-12);
  TVector px, py(64);
  k.GetProfile(0, px, py);
  EXPECT_NEAR(py.Sum(), 1.0, 1e-12);
  TKernelPDF copy;
  Fill(copy, {{0, 1}});
  k.CopySmoothingTo(copy);
  EXPECT_EQ(copy.Smoothing().At(0, 0), k.Smoothing().At(0, 0));
  TKernelPDF wide(2);
  // A two-parameter target does not match this one-parameter density's size.
  EXPECT_THROW(k.CopySmoothingTo(wide), EKernel);
}

}  // namespace
}  // namespace qf
