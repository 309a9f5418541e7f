#include "stats/pdf_vector.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>

#include "numeric/math_function.h"
#include "stats/random.h"
#include "stream/message_test_support.h"

namespace qf {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Sums of 256 products of moderate numbers.
constexpr double kTight = 1e-10;
// Sampling error of a mean of 5000 N(0,1) draws is 0.014; 0.05 is over three of them.
constexpr double kMeanTolerance = 0.05;
// The 5% and 95% quantiles of 5000 draws vary by about 0.03; the kernel widens them slightly.
constexpr double kQuantileTolerance = 0.1;

// Gives the tests direct access to the density, for known shapes.
class DensityProbe : public TPDFVector {
 public:
  void SetDensity(const TVariateArray& values, double start, double step) {
    FDensity = TVector(values);
    FGridStart = start;
    FGridStep = step;
    FObservations = 1;
  }
};

double Sum(const TPDFVector& p) {
  return p.Sum();
}

std::vector<double> NormalSample(std::uint32_t seed, int n) {
  TRan ran(seed);
  std::vector<double> x(static_cast<size_t>(n));
  for (double& v : x) v = ran.NormalDeviate();
  return x;
}

void Smooth(TPDFVector& p) {
  p.NormaliseHistogram();
  p.ChooseBandwidth();
  p.ComputeDensity();
  p.CalculateStatistics();
}

TEST(PdfVector, NewDensityHasUnitBandwidthAndInfiniteBounds) {
  TPDFVector p;
  EXPECT_EQ(p.GetLength(), 256);
  EXPECT_EQ(p.GetBandwidth(), 1.0);
  EXPECT_EQ(p.GetMinBound(), -kInf);
  EXPECT_EQ(p.GetMaxBound(), kInf);
  EXPECT_EQ(p.GetMargin(), 32);
}

TEST(PdfVector, BoundsAndGridsOutOfOrderRaise) {
  TPDFVector p;
  EXPECT_THROW(p.SetBoundaries(0.0, 1.0), EPDFVector);
  EXPECT_THROW(p.SetBoundaries(1.0, 1.0), EPDFVector);
  EXPECT_THROW(p.SetGrid(-1.0, 1.0), EPDFVector);
  try {
    p.SetGrid(0.0, 0.0);
  } catch (const EPDFVector& e) {
    EXPECT_TRUE(test::StartsWith(e.what(), "Internal Error: PDF boundaries incorrect")) << e.what();
  }
}

TEST(PdfVector, ObservationOnAGridPointGoesWhollyToThatPoint) {
  TPDFVector p;
  p.SetGrid(256.0, 0.0);  // step 1
  p.AddObservation(100.0);
  EXPECT_DOUBLE_EQ(p[100], 1.0);
  EXPECT_DOUBLE_EQ(p[101], 0.0);
  EXPECT_EQ(p.GetObservations(), 1);
}

TEST(PdfVector, NearerGridPointTakesTheLargerShare) {
  TPDFVector p;
  p.SetGrid(256.0, 0.0);
  p.AddObservation(100.25);
  EXPECT_DOUBLE_EQ(p[100], 0.75);
  EXPECT_DOUBLE_EQ(p[101], 0.25);
}

TEST(PdfVector, NonFiniteObservationsAreRejectedAndCounted) {
  TPDFVector p;
  p.SetGrid(256.0, 0.0);
  for (double x : {std::nan(""), kInf, -kInf}) p.AddObservation(x);
  EXPECT_EQ(p.GetObservations(), 0);
  EXPECT_EQ(p.GetRejected(), 3);
  EXPECT_EQ(Sum(p), 0.0);
}

TEST(PdfVector, ValuesFarOffEitherEndAreIgnoredSafely) {
  TPDFVector p;
  p.SetGrid(256.0, 0.0);
  p.AddObservation(1e300);
  p.AddObservation(-1e300);
  EXPECT_EQ(p.GetObservations(), 0);
  EXPECT_EQ(p.GetRejected(), 0);
}

TEST(PdfVector, ObservationsOutsideTheBoundsAreIgnored) {
  TPDFVector p;
  p.SetGrid(256.0, 0.0);
  p.SetBoundaries(200.0, 50.0);
  p.AddObservation(49.0);
  p.AddObservation(201.0);
  EXPECT_EQ(p.GetObservations(), 0);
}

TEST(PdfVector, LogScaleIgnoresZeroAndNegativeValues) {
  TPDFVector p;
  p.SetLogScale(true);
  p.SetGrid(5.0, -5.0);
  p.AddObservation(0.0);
  p.AddObservation(-2.0);
  EXPECT_EQ(p.GetObservations(), 0);
  p.AddObservation(1.0);  // ln 1 = 0, the grid's middle
  EXPECT_EQ(p.GetObservations(), 1);
  EXPECT_NEAR(p[128], p.GetGridStep(), kTight);
}

TEST(PdfVector, ObservationsBeforeAGridIsSetAreIgnored) {
  TPDFVector p;
  p.AddObservation(1.0);
  EXPECT_EQ(p.GetObservations(), 0);
}

// Each observation carries one grid step in all, however the grid has stretched since.
void ExpectMassIsOneStepPerObservation(const TPDFVector& p) {
  EXPECT_NEAR(Sum(p), p.GetGridStep() * p.GetObservations(), 1e-9 * p.GetGridStep() * p.GetObservations());
}

TEST(PdfVector, StretchingDownwardsKeepsTheMassInsideTheGrid) {
  TPDFVector p;
  p.SetGrid(1.0, 0.0);
  // Mass at the top point first (as the split of an observation near the top leaves it),
  // then a value below the start forces a downward stretch that maps point 255 onto the end.
  p.AddObservation(0.7);
  p.AddObservation(-0.3);
  p.AddObservation(-5.0);
  EXPECT_EQ(p.GetObservations(), 3);
  EXPECT_EQ(p.GetLength(), 256);
  ExpectMassIsOneStepPerObservation(p);
}

TEST(PdfVector, StretchingUpwardsToExactlyTheEndKeepsTheMass) {
  TPDFVector p;
  p.SetGrid(256.0, 0.0);
  // k + margin = 256: the stretch does not move the grid, and the value is binned.
  p.AddObservation(224.0);
  EXPECT_EQ(p.GetGridStep(), 1.0);
  EXPECT_EQ(p.GetObservations(), 1);
  p.AddObservation(250.0);
  EXPECT_GT(p.GetGridStep(), 1.0);
  EXPECT_EQ(p.GetObservations(), 2);
  ExpectMassIsOneStepPerObservation(p);
}

TEST(PdfVector, ManyStretchesKeepEveryObservationsWeight) {
  TPDFVector p;
  p.SetGrid(1.0, 0.0);
  const auto x = NormalSample(11, 2000);
  for (double v : x) p.AddObservation(v * 3.0 + 2.0);
  EXPECT_EQ(p.GetObservations(), 2000);
  ExpectMassIsOneStepPerObservation(p);
  // The histogram's mean is the sample's, to the binning's resolution.
  double mean = 0.0;
  for (double v : x) mean += v * 3.0 + 2.0;
  mean /= 2000.0;
  p.GetMeanAndSD();
  EXPECT_NEAR(p.GetStatistic(), mean, 1e-9);
}

// Catches are binned from a grid of (1, 0) whatever their size: a value thousands of grid
// widths above must stretch the grid to hold it, not land on the last point and be lost.
TEST(PdfVector, ValuesFarAboveTheGridAreKept) {
  TPDFVector p;
  p.SetBoundaries(kInf, 0.0);
  p.SetGrid(1.0, 0.0);
  p.AddObservation(5000.0);
  EXPECT_EQ(p.GetObservations(), 1);
  EXPECT_GT(p.GetGridStart() + p.GetGridWidth(), 5000.0);
  const auto x = NormalSample(77, 1000);
  double mean = 5000.0;
  for (double v : x) {
    p.AddObservation(5000.0 + 500.0 * v);
    mean += 5000.0 + 500.0 * v;
  }
  mean /= 1001.0;
  EXPECT_EQ(p.GetObservations(), 1001);
  ExpectMassIsOneStepPerObservation(p);
  p.GetMeanAndSD();
  EXPECT_NEAR(p.GetStatistic(), mean, 1e-9 * mean);
  // The same far off below the grid was always kept.
  TPDFVector q;
  q.SetGrid(1.0, 0.0);
  q.AddObservation(-5000.0);
  EXPECT_EQ(q.GetObservations(), 1);
}

TEST(PdfVector, NormalSampleGivesAUnitMassWithTheNormalsStatistics) {
  TPDFVector p;
  p.SetGrid(1.0, 0.0);
  for (double v : NormalSample(20240601, 5000)) p.AddObservation(v);
  Smooth(p);
  EXPECT_FALSE(p.SmoothingFailed());
  EXPECT_NEAR(p.GetDensity().Sum() * p.GetPlotStep(), 1.0, kTight);
  EXPECT_NEAR(p.GetStatistic(), 0.0, kMeanTolerance);
  EXPECT_NEAR(p.GetMedian(), 0.0, kMeanTolerance);
  EXPECT_NEAR(p.GetLower90(), -1.675, kQuantileTolerance);
  EXPECT_NEAR(p.GetUpper90(), 1.675, kQuantileTolerance);
  EXPECT_NEAR(p.GetMode(), 0.0, 0.2);
}

TEST(PdfVector, BoundedDensityStartsAtItsBound) {
  // |Z| has mean sqrt(2/pi) = 0.798 and median 0.674.
  TPDFVector p;
  p.SetBoundaries(kInf, 0.0);
  p.SetGrid(1.0, 0.0);
  for (double v : NormalSample(7, 5000)) p.AddObservation(std::fabs(v));
  Smooth(p);
  EXPECT_EQ(p.GetPlotStart(), 0.0);
  EXPECT_NEAR(p.GetDensity().Sum() * p.GetPlotStep(), 1.0, kTight);
  EXPECT_NEAR(p.GetStatistic(), std::sqrt(2.0 / std::numbers::pi), kMeanTolerance);
  EXPECT_NEAR(p.GetMedian(), 0.674, kMeanTolerance);
}

// A step of the running sum may pass several quantiles: all of them lie within one grid step
// of a repeated value, and the zero spread is no smoothing failure.
TEST(PdfVector, RepeatedValueGivesASpikeAtThatValue) {
  for (double value : {0.3, 0.0, 0.123456}) {
    TPDFVector p;
    p.SetBoundaries(kInf, 0.0);
    p.SetGrid(1.0, 0.0);
    for (int i = 0; i < 1000; ++i) p.AddObservation(value);
    Smooth(p);
    EXPECT_FALSE(p.SmoothingFailed()) << value;
    const double step = p.GetPlotStep();
    EXPECT_NEAR(p.GetMedian(), value, step) << value;
    EXPECT_NEAR(p.GetMode(), value, step) << value;
    EXPECT_NEAR(p.GetLower90(), value, step) << value;
    EXPECT_NEAR(p.GetUpper90(), value, step) << value;
    EXPECT_LE(p.GetLower90(), p.GetMedian());
    EXPECT_LE(p.GetMedian(), p.GetUpper90());
  }
}

TEST(PdfVector, EmptyDensityChoosesUnitBandwidthWithoutRaising) {
  TPDFVector p;
  p.SetGrid(1.0, 0.0);
  p.SetBandwidth(0.3);
  EXPECT_NO_THROW(p.ChooseBandwidth());
  EXPECT_EQ(p.GetBandwidth(), 1.0);
  EXPECT_FALSE(p.SmoothingFailed());
}

// The binned criterion must find the same bandwidth as the exact least-squares
// cross-validation score of the sample, searched from the same start.
TEST(PdfVector, BinnedBandwidthAgreesWithExactCrossValidation) {
  const auto x = NormalSample(424242, 1000);
  TPDFVector p;
  p.SetGrid(1.0, 0.0);
  for (double v : x) p.AddObservation(v);
  p.NormaliseHistogram();
  const double n = 1000.0;
  const double h0 = 1.06 * p.GetMeanAndSD() * std::pow(n, -0.2);
  p.ChooseBandwidth();
  ASSERT_FALSE(p.SmoothingFailed());

  const TVector data(x);
  TMathFunction exact(1);
  exact.SetLowerBound(0, 3e-8);
  exact.SetObjective([&](const TVariateArray& h) { return data.CrossValidationScore(h); });
  TVariateArray h{h0};
  double a = 1.25 * h0;
  double c = 0.0;
  double fa = 0.0;
  double fc = 0.0;
  exact.BracketMinimum(a, c, h, 0, fc, fa);
  exact.Brent(0, h, a, c);
  EXPECT_NEAR(p.GetBandwidth(), h[0], 0.1 * h[0]);
}

TEST(PdfVector, ModeOfMassInTheFirstTwoPointsIsFound) {
  DensityProbe p;
  TVariateArray d(256, 0.0);
  d[0] = 2.0;
  d[1] = 1.0;
  p.SetDensity(d, 0.0, 1.0);
  p.CalculateStatistics();
  EXPECT_GE(p.GetMode(), 0.0);
  EXPECT_LT(p.GetMode(), 1.0);
}

TEST(PdfVector, UniformDensityHasItsKnownQuantiles) {
  // Uniform on the cells of points 100..199 (step 1), that is on [99.5, 199.5]: the quantiles
  // are 104.5, 149.5 and 194.5.
  DensityProbe p;
  TVariateArray d(256, 0.0);
  for (int i = 100; i < 200; ++i) d[static_cast<size_t>(i)] = 0.01;
  p.SetDensity(d, 0.0, 1.0);
  p.CalculateStatistics();
  EXPECT_NEAR(p.GetStatistic(), 149.5, kTight);
  constexpr double kBisection = 5e-4;  // the inversion's stopping width
  EXPECT_NEAR(p.GetLower90(), 104.5, kBisection);
  EXPECT_NEAR(p.GetMedian(), 149.5, kBisection);
  EXPECT_NEAR(p.GetUpper90(), 194.5, kBisection);
}

TEST(PdfVector, LabelsKeepIndexOrder) {
  TPDFVector p;
  p.AddLabel(10, "b");
  p.AddLabel(3, "a");
  p.AddLabel(10, "c");
  EXPECT_EQ(p.GetLabel(3), "a");
  EXPECT_EQ(p.GetLabel(10), "b");
  EXPECT_EQ(p.GetLabel(4), "");
  EXPECT_EQ(p.GetLabels(), (TStringArray{"a", "b", "c"}));
  p.ClearLabels();
  EXPECT_EQ(p.GetLabel(3), "");
}

TEST(PdfVector, StreamRoundTripKeepsEverything) {
  TPDFVector p;
  p.SetLogScale(true);
  p.SetBoundaries(2.0, -3.0);
  p.SetGrid(1.0, -1.0);
  for (double v : NormalSample(5, 300)) p.AddObservation(std::exp(0.3 * v));
  Smooth(p);
  p.AddLabel(5, "five");
  std::stringstream buffer;
  {
    TWriter w(buffer);
    p.Save(w);
  }
  TReader r(buffer);
  TPDFVector q(r);
  EXPECT_EQ(q.Values(), p.Values());
  EXPECT_EQ(q.GetDensity().Values(), p.GetDensity().Values());
  EXPECT_EQ(q.GetMedian(), p.GetMedian());
  EXPECT_EQ(q.GetGridStep(), p.GetGridStep());
  EXPECT_EQ(q.GetMinBound(), -3.0);
  EXPECT_TRUE(q.GetLogScale());
  EXPECT_EQ(q.GetLabel(5), "five");
  EXPECT_EQ(q.GetSummaryText(), p.GetSummaryText());
}

TEST(PdfVector, StreamWithAShortHistogramIsCorrupt) {
  TStat wrong;
  wrong.SetLength(3);
  std::stringstream buffer;
  {
    TWriter w(buffer);
    wrong.Save(w);
    for (int i = 0; i < 10; ++i) w.WriteFloat(0.0);
  }
  TReader r(buffer);
  TPDFVector q;
  EXPECT_THROW(q.Load(r), EPDFVector);
}

// The ten floats of a density's section after a good histogram: median, mode, 5% and 95%,
// min and max bound, probability below, grid start, grid step, bandwidth.
TEST(PdfVector, StreamWithReversedBoundsOrABrokenGridIsCorrupt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::array<std::array<double, 5>, 6> cases = {{
      {-kInf, kInf, 0.0, 0.0, 0.0},  // a cleared density reads
      {0.0, 1.0, 0.0, 0.01, 0.0},    // so does a bounded one
      {1.0, 0.0, 0.0, 0.01, 1.0},    // min bound above max bound
      {0.0, 1.0, nan, 0.01, 1.0},    // grid start not a number
      {0.0, 1.0, 0.0, kInf, 1.0},    // infinite step
      {0.0, 1.0, 0.0, -0.01, 1.0},   // negative step
  }};
  for (const auto& c : cases) {
    TPDFVector good;
    std::stringstream buffer;
    {
      TWriter w(buffer);
      good.TStat::Save(w);
      for (double v : {0.0, 0.0, 0.0, 0.0, c[0], c[1], 0.0, c[2], c[3], 1.0}) w.WriteFloat(v);
      WriteStringArray(w, TStringArray{});
      WriteIntegerArray(w, TIntegerArray{});
      w.WriteBoolean(false);
      TVector(256).Save(w);
      w.WriteInteger(-1);
    }
    TReader r(buffer);
    TPDFVector q;
    if (c[4] != 0.0) {
      EXPECT_THROW(q.Load(r), EPDFVector) << c[0] << " " << c[2] << " " << c[3];
    } else {
      EXPECT_NO_THROW(q.Load(r)) << c[0] << " " << c[2] << " " << c[3];
    }
  }
}

TEST(PdfVector, SummaryTextListsTheStatistics) {
  DensityProbe p;
  TVariateArray d(256, 0.0);
  for (int i = 100; i < 200; ++i) d[static_cast<size_t>(i)] = 0.01;
  p.SetDensity(d, 0.0, 1.0);
  p.CalculateStatistics();
  const std::string text = p.GetSummaryText();
  EXPECT_EQ(text.rfind(" Mean: 149.5  Mode: ", 0), 0u) << text;
  EXPECT_NE(text.find("  Median: "), std::string::npos);
  EXPECT_NE(text.find("  90%CI: "), std::string::npos);
  EXPECT_NE(text.find(" to "), std::string::npos);
}

TEST(PdfVector, ResamplingOntoAWiderGridKeepsTheShape) {
  TPDFVector p;
  p.SetGrid(5.0, -5.0);
  for (double v : NormalSample(99, 3000)) p.AddObservation(v);
  Smooth(p);
  const double mean = p.GetStatistic();
  p.ResampleDensity(10.0, -10.0);
  EXPECT_EQ(p.GetGridStart(), -10.0);
  // Twice the step: the values now sum to half as much, and the mean is unchanged.
  EXPECT_NEAR(p.GetDensity().Sum() * p.GetPlotStep(), 1.0, 0.01);
  p.CalculateStatistics();
  EXPECT_NEAR(p.GetStatistic(), mean, 0.01);
}

// A bounded density is read on its effective range; resampled onto a grid reaching below the
// bound it must still be found there, with its mass and mean.
TEST(PdfVector, ResamplingPastABoundKeepsTheShapeWhereItIsRead) {
  TPDFVector p;
  p.SetBoundaries(kInf, 0.0);
  p.SetGrid(4.0, -4.0);
  for (double v : NormalSample(5, 2000)) p.AddObservation(std::fabs(v) + 1.0);
  Smooth(p);
  const double mean = p.GetStatistic();
  p.ResampleDensity(10.0, -5.0);
  EXPECT_EQ(p.GetGridStart(), -5.0);
  EXPECT_EQ(p.GetPlotStart(), 0.0);
  EXPECT_NEAR(p.GetDensity().Sum() * p.GetPlotStep(), 1.0, 0.01);
  p.CalculateStatistics();
  EXPECT_NEAR(p.GetStatistic(), mean, 0.01);
}

TEST(PdfVector, SupportCoversTheMass) {
  TPDFVector p;
  p.SetGrid(5.0, -5.0);
  for (double v : NormalSample(3, 3000)) p.AddObservation(v);
  Smooth(p);
  double lo = 0.0;
  double hi = 0.0;
  p.GetSupport(lo, hi);
  EXPECT_LT(lo, -2.5);
  EXPECT_GT(lo, -5.0);
  EXPECT_GT(hi, 2.5);
  EXPECT_LT(hi, 5.0);
}

}  // namespace
}  // namespace qf
