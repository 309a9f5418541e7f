// TMultiNormal and TBayesMultiNormal: densities against the normal density written out by hand,
// the covariance of correlated draws, singular covariances, log-normal moments through a save
// and reopen, covariance-keeping parameter copies and merges, and the unowned chain.
#include "stats/multi_normal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>

#include "stats/random.h"
#include "stream/message_test_support.h"

namespace qf {
namespace {

using test::MessageOf;

constexpr double kTight = 1e-12;
constexpr double kInf = std::numeric_limits<double>::infinity();
// 200,000 draws estimate a covariance of size ~4 with a standard error near 0.015.
constexpr int kDraws = 200000;
constexpr double kMomentTolerance = 0.05;

// Serialises the density at the given section version and follows it with the sentinel 4711, which
// Reopened checks. The inner block ends the writer's life before the string is taken.
std::string Saved(const TMultiNormal& density, int version) {
  std::ostringstream out;
  {
    TWriter w(out, version);
    density.Save(w);
    w.WriteInteger(4711);  // a sentinel: the section must end where it began to be read
  }
  return out.str();
}

// Builds a density from the bytes, then reads the next integer. If the constructor read too few or
// too many values, that integer is not 4711. EXPECT_EQ lets the test go on and still returns the
// density.
std::unique_ptr<TMultiNormal> Reopened(const std::string& bytes, int version) {
  std::istringstream in(bytes);
  TReader r(in, version);
  auto density = std::make_unique<TMultiNormal>(r);
  EXPECT_EQ(r.ReadInteger(), 4711);
  return density;
}

// Sigma = [[4, 2], [2, 3]], det 8, inverse [[3, -2], [-2, 4]] / 8.
void MakeCorrelated(TMultiNormal& d) {
  // The parameter count is set first so that the 2x2 matrix assigned next matches it.
  d.SetParamCount(2);
  d.Covariance() = TSqMatrix{{4.0, 2.0}, {2.0, 3.0}};
  // Every test here calls UpdateCovariance after changing the matrix; this is also the call that
  // rejects an invalid matrix.
  d.UpdateCovariance();
  d.SetMean(0, 1.0);
  d.SetMean(1, -2.0);
  d.SetParamName(0, "A");
  d.SetParamName(1, "B");
}

// Sample mean and covariance, both divided by n rather than n - 1.
struct Moments {
  double mean[2] = {0, 0};
  double cov[2][2] = {{0, 0}, {0, 0}};
};

// Accumulates the sums and cross products of n draws. Each covariance is E[xy] - mean_x mean_y.
// For example, draws that are always (1, -2) give a covariance of 0. With n = 200,000 the bias of
// dividing by n is far below the tolerance.
Moments DrawMoments(TMultiNormal& d, int n) {
  Moments m;
  double s[2] = {0, 0};
  double ss[2][2] = {{0, 0}, {0, 0}};
  TVariateArray x(2);
  for (int k = 0; k < n; ++k) {
    d.DrawRandom(x);
    for (int i = 0; i < 2; ++i) {
      s[i] += x[static_cast<size_t>(i)];
      for (int j = 0; j < 2; ++j) ss[i][j] += x[static_cast<size_t>(i)] * x[static_cast<size_t>(j)];
    }
  }
  for (int i = 0; i < 2; ++i) m.mean[i] = s[i] / n;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) m.cov[i][j] = ss[i][j] / n - m.mean[i] * m.mean[j];
  }
  return m;
}

TEST(MultiNormal, StartsAsIndependentStandardNormals) {
  TMultiNormal d(3);
  EXPECT_EQ(d.GetTitle(), "Multivariate Normal");
  // With unit covariance in three dimensions the normaliser is (2 pi)^(3/2), about 15.75. At the
  // zero mean the log density is minus its logarithm.
  EXPECT_NEAR(d.GetNormaliser(), std::pow(2.0 * std::numbers::pi, 1.5), kTight);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.Covariance().At(i, i), 1.0);
    EXPECT_EQ(d.Inverse().At(i, i), 1.0);
    EXPECT_EQ(d.GetScale(i), 1.0);
    EXPECT_FALSE(d.IsLogNormal(i));
  }
  EXPECT_NEAR(d.LogDensity({0, 0, 0}), -1.5 * std::log(2.0 * std::numbers::pi), kTight);
}

TEST(MultiNormal, DensityIsTheBivariateNormalWrittenOut) {
  TMultiNormal d(2);
  MakeCorrelated(d);
  // At the mean plus (1, 0): z^T Sigma^-1 z = 3/8.
  const double expected = std::exp(-3.0 / 16.0) / (2.0 * std::numbers::pi * std::sqrt(8.0));
  // (2, -2) is the mean (1, -2) moved by (1, 0). The normaliser is 2 pi sqrt(det) = 2 pi sqrt(8).
  EXPECT_NEAR(d.Density({2.0, -2.0}), expected, kTight);
  EXPECT_NEAR(d.LogDensity({2.0, -2.0}), std::log(expected), kTight);
  // For this class the objective hook yields the log density.
  EXPECT_NEAR(d.Objective()({2.0, -2.0}), std::log(expected), kTight);
}

TEST(MultiNormal, BoundsCutTheDensityButNotItsUnboundedForm) {
  TMultiNormal d(2);
  MakeCorrelated(d);
  // x0 = 2 now lies above the bound. LogDensity and DensityInBounds respect the bound, while
  // Density stays the unbounded form.
  d.SetUpperBound(0, 1.5);
  EXPECT_EQ(d.LogDensity({2.0, -2.0}), -kInf);
  EXPECT_EQ(d.DensityInBounds({2.0, -2.0}), 0.0);
  EXPECT_GT(d.Density({2.0, -2.0}), 0.0);
  // A point with one value for a two-parameter density raises.
  EXPECT_THROW(d.Density({2.0}), EProbFunc);
}

TEST(MultiNormal, CorrelatedDrawsHaveTheGivenCovariance) {
  // A fixed seed makes the 200,000 draws, and so the moment checks, repeat exactly.
  GlobalRan().Seed(20240611);
  TMultiNormal d(2);
  MakeCorrelated(d);
  const Moments m = DrawMoments(d, kDraws);
  EXPECT_NEAR(m.mean[0], 1.0, kMomentTolerance);
  EXPECT_NEAR(m.mean[1], -2.0, kMomentTolerance);
  EXPECT_NEAR(m.cov[0][0], 4.0, kMomentTolerance);
  EXPECT_NEAR(m.cov[0][1], 2.0, kMomentTolerance);
  EXPECT_NEAR(m.cov[1][1], 3.0, kMomentTolerance);
}

TEST(MultiNormal, DrawsAreClampedIntoTheBounds) {
  GlobalRan().Seed(7);
  TMultiNormal d(2);
  MakeCorrelated(d);
  d.SetLowerBound(0, 0.5);
  d.SetUpperBound(0, 1.5);
  TVariateArray x(2);
  for (int k = 0; k < 1000; ++k) {
    d.DrawRandom(x);
    EXPECT_GE(x[0], 0.5);
    EXPECT_LE(x[0], 1.5);
  }
}

TEST(MultiNormal, SingularCovarianceRaisesAndMarks) {
  // The four matrices are all ones (determinant 0), [[1, 2], [2, 1]] (determinant -3), a zero
  // variance, and a NaN entry.
  const TSqMatrix invalid[] = {TSqMatrix{{1.0, 1.0}, {1.0, 1.0}}, TSqMatrix{{1.0, 2.0}, {2.0, 1.0}},
                               TSqMatrix{{0.0, 0.0}, {0.0, 1.0}}, TSqMatrix{{std::nan(""), 0.0}, {0.0, 1.0}}};
  for (const TSqMatrix& sigma : invalid) {
    TMultiNormal d(2);
    d.Covariance() = sigma;
    EXPECT_EQ(MessageOf([&] { d.UpdateCovariance(); }),
              "Error: Multivariate normal covariance matrix invalid");
    EXPECT_TRUE(d.Marked());
  }
}

TEST(MultiNormal, ExpectedValuesUseTheLogNormalMean) {
  TMultiNormal d(2);
  // Parameter 1 gets variance 0.25, while parameter 0 keeps variance 1.
  d.Covariance().At(1, 1) = 0.25;
  d.UpdateCovariance();
  d.SetMean(0, 3.0);
  d.SetMean(1, 2.0);
  d.SetLogNormal(true);  // positive means become their logarithms
  EXPECT_NEAR(d.GetMean(1), std::log(2.0), kTight);
  TVariateArray values(2);
  d.GetExpectedValues(values);
  // The log-normal mean is exp(mu + sigma^2 / 2). For parameter 0 that is exp(ln 3 + 0.5). For
  // parameter 1 it is exp(ln 2 + 0.125) = 2 e^0.125.
  EXPECT_NEAR(values[0], std::exp(std::log(3.0) + 0.5), kTight);
  EXPECT_NEAR(values[1], 2.0 * std::exp(0.125), kTight);
  d.SetLogNormal(false);
  EXPECT_NEAR(d.GetMean(1), 2.0, kTight);
}

TEST(MultiNormal, NonPositiveMeanStaysWhenSwitchedToLogNormal) {
  TMultiNormal d(1);
  d.SetMean(0, -1.0);
  d.SetLogNormal(true);
  // A mean of -1 has no logarithm, so it is kept, yet the parameter still counts as log-normal.
  // Its density is then 0 at and below zero.
  EXPECT_EQ(d.GetMean(0), -1.0);
  EXPECT_TRUE(d.HasLogNormal());
  EXPECT_EQ(d.LogDensity({-0.5}), -kInf);
  EXPECT_EQ(d.Density({0.0}), 0.0);
}

// Draws kDraws single values and compares their mean and biased variance with the log-normal
// moments for mu = 0, sigma^2 = 0.25.
void ExpectLogNormalMoments(TMultiNormal& d) {
  // mu = 0, sigma^2 = 0.25: mean exp(1/8) = 1.1331485, variance (e^0.25 - 1) e^0.25 = 0.364696.
  double s = 0;
  double ss = 0;
  TVariateArray x(1);
  for (int k = 0; k < kDraws; ++k) {
    d.DrawRandom(x);
    s += x[0];
    ss += x[0] * x[0];
  }
  const double mean = s / kDraws;
  EXPECT_NEAR(mean, 1.1331485, 0.01);
  EXPECT_NEAR(ss / kDraws - mean * mean, 0.364696, 0.01);
}

TEST(MultiNormal, LogNormalSurvivesSaveAndReopen) {
  GlobalRan().Seed(99);
  TMultiNormal d(1);
  d.Covariance().At(0, 0) = 0.25;
  d.UpdateCovariance();
  d.SetLogNormal(true);
  ExpectLogNormalMoments(d);
  // Saves and reads at the version that carries the log-normal flags.
  auto reopened = Reopened(Saved(d, kLogNormalFlagsVersion), kLogNormalFlagsVersion);
  EXPECT_TRUE(reopened->IsLogNormal(0));
  EXPECT_NEAR(reopened->Covariance().At(0, 0), 0.25, kTight);
  ExpectLogNormalMoments(*reopened);
}

TEST(MultiNormal, OlderSectionsCarryNoFlags) {
  TMultiNormal d(2);
  MakeCorrelated(d);
  d.SetLogNormal(true);
  // Version 5 predates the flags. The flag is lost, but the names, covariance and normaliser come
  // back.
  auto reopened = Reopened(Saved(d, 5), 5);
  EXPECT_FALSE(reopened->HasLogNormal());
  EXPECT_EQ(reopened->GetParamName(1), "B");
  EXPECT_NEAR(reopened->Covariance().At(0, 1), 2.0, kTight);
  EXPECT_NEAR(reopened->GetNormaliser(), d.GetNormaliser(), kTight);
}

TEST(MultiNormal, ReadingMismatchedArraysRaises) {
  TMultiNormal two(2);
  MakeCorrelated(two);
  std::string bytes = Saved(two, kLogNormalFlagsVersion);
  // Reading the same bytes as an older version leaves the flags unread: the sentinel check
  // fails instead, and a truncated stream raises.
  bytes.resize(bytes.size() / 2);
  std::istringstream in(bytes);
  TReader r(in, kLogNormalFlagsVersion);
  // The braces build a temporary whose constructor must raise on the cut stream.
  EXPECT_THROW(TMultiNormal{r}, EReadError);
}

TEST(MultiNormal, GridSpansThreeStandardDeviations) {
  TMultiNormal d(2);
  MakeCorrelated(d);
  TVector xs(7);
  // Parameter 0 has mean 1 and standard deviation 2, so three deviations span [-5, 7].
  d.MakeGrid(0, xs);
  EXPECT_NEAR(xs[0], 1.0 - 6.0, kTight);
  EXPECT_NEAR(xs[6], 1.0 + 6.0, kTight);
  d.SetLowerBound(0, 0.0);
  // The lower bound 0 replaces the lower end, and the upper end stays at 7.
  d.MakeGrid(0, xs);
  EXPECT_NEAR(xs[0], 0.0, kTight);
  EXPECT_NEAR(xs[6], 7.0, kTight);
}

TEST(MultiNormal, ProfilesFollowTheDensity) {
  TMultiNormal d(2);
  MakeCorrelated(d);
  TVector xs;
  TVector ys(5);
  // xs starts empty and comes back with ys's length 5. Its middle point is parameter 1's mean, and
  // the profile holds parameter 0 at its mean of 1.
  d.GetProfile(1, xs, ys);
  ASSERT_EQ(xs.GetLength(), 5);
  EXPECT_NEAR(xs[2], -2.0, kTight);
  EXPECT_NEAR(ys[2], d.Density({1.0, -2.0}), kTight);
  TVector xs2(6);
  TVector ys2;
  // Parameter 0 is held at 2.0 while parameter 1 runs from its mean -2 minus three deviations of
  // sqrt(3), in steps of sqrt(3).
  d.GetProfile2(0, 1, ys2, xs2, 2.0);
  ASSERT_EQ(ys2.GetLength(), 6);
  const double c = std::sqrt(3.0);
  EXPECT_NEAR(xs2[0], -2.0 - 3.0 * c, kTight);
  EXPECT_NEAR(xs2[1] - xs2[0], c, kTight);
  EXPECT_NEAR(ys2[3], d.Density({2.0, xs2[3]}), kTight);
}

TEST(MultiNormal, DeletingAParameterKeepsTheOthersMarginal) {
  TMultiNormal d(3);
  d.Covariance() = TSqMatrix{{4.0, 1.0, 0.5}, {1.0, 2.0, 0.3}, {0.5, 0.3, 1.0}};
  d.UpdateCovariance();
  for (int i = 0; i < 3; ++i) d.SetMean(i, i + 1.0);
  // Removing the middle parameter shifts the third into slot 1, so that slot's mean is 3.
  d.DeleteParamAt(1);
  ASSERT_EQ(d.ParamCount(), 2);
  EXPECT_EQ(d.GetMean(1), 3.0);
  // The marginal of (0, 2): [[4, 0.5], [0.5, 1]], det 3.75, inverse [[1, -0.5], [-0.5, 4]] / 3.75.
  EXPECT_NEAR(d.Inverse().At(0, 1), -0.5 / 3.75, kTight);
  EXPECT_NEAR(d.GetNormaliser(), 2.0 * std::numbers::pi * std::sqrt(3.75), 1e-10);
  // The inserted parameter is independent with unit variance, which multiplies the normaliser by
  // sqrt(2 pi).
  d.InsertParamAt(2);
  ASSERT_EQ(d.ParamCount(), 3);
  EXPECT_EQ(d.Covariance().At(2, 2), 1.0);
  EXPECT_EQ(d.Covariance().At(0, 2), 0.0);
  EXPECT_EQ(d.GetMean(2), 0.0);
  EXPECT_NEAR(d.GetNormaliser(), std::pow(2.0 * std::numbers::pi, 1.5) * std::sqrt(3.75), 1e-9);
}

TEST(MultiNormal, CopyParamKeepsCovariancesWithNamedParameters) {
  TMultiNormal source(2);
  MakeCorrelated(source);
  TMultiNormal target(2);
  target.SetParamName(0, "A");
  target.SetParamName(1, "Other");
  // Because target slot 0 is also named A, the A-B covariance 2 is carried over in both triangles.
  target.CopyParam(source, 1, 1);  // B goes to slot 1; A is known to both
  EXPECT_EQ(target.GetParamName(1), "B");
  EXPECT_EQ(target.GetMean(1), -2.0);
  EXPECT_EQ(target.Covariance().At(1, 1), 3.0);
  EXPECT_EQ(target.Covariance().At(0, 1), 2.0);
  EXPECT_EQ(target.Covariance().At(1, 0), 2.0);
}

TEST(MultiNormal, MergeTakesTheOtherCovarianceAndMap) {
  TMultiNormal left(1);
  left.SetParamName(0, "A");
  TMultiNormal right(2);
  MakeCorrelated(right);
  right.SetParamName(0, "C");
  right.SetMappedIndex(0, 5);
  right.SetMappedIndex(1, 6);
  TIntegerArray indices;
  // Left becomes A followed by right's C and B. Right's covariance block lands at rows 1-2 with no
  // covariance against A. The determinant stays 1 * 8, and right's mapped indices come across.
  left.MergeParams(right, indices);
  ASSERT_EQ(left.ParamCount(), 3);
  EXPECT_EQ(indices, (TIntegerArray{0, 1}));
  EXPECT_EQ(left.Covariance().At(1, 2), 2.0);
  EXPECT_EQ(left.Covariance().At(2, 2), 3.0);
  EXPECT_EQ(left.Covariance().At(0, 1), 0.0);
  EXPECT_EQ(left.GetMean(2), -2.0);
  EXPECT_EQ(left.GetMappedIndex(0), 0);
  EXPECT_EQ(left.GetMappedIndex(1), 5);
  EXPECT_EQ(left.GetMappedIndex(2), 6);
  EXPECT_NEAR(left.GetNormaliser(), std::pow(2.0 * std::numbers::pi, 1.5) * std::sqrt(8.0), 1e-9);
}

TEST(MultiNormal, AssignCopiesTheCovarianceAndBindsItsOwnHook) {
  // The source goes out of scope before the copy is used. The objective must therefore rest on the
  // copy's own data.
  TMultiNormal copy(0);
  {
    TMultiNormal source(2);
    MakeCorrelated(source);
    copy.Assign(source);
  }
  EXPECT_EQ(copy.Covariance().At(0, 1), 2.0);
  // At the mean the exponent is 0, leaving -ln(2 pi sqrt(8)).
  EXPECT_NEAR(copy.Objective()({1.0, -2.0}), -std::log(2.0 * std::numbers::pi * std::sqrt(8.0)), kTight);
}

TEST(MultiNormal, ValidityGoesThroughTheMap) {
  TMultiNormal d(2);
  // Validity is looked up by mapped index. Slot 0 now answers to 10, not 0, and 11 maps to no
  // slot.
  d.SetMappedIndex(0, 10);
  d.Covariance().At(1, 1) = 0.0;
  EXPECT_TRUE(d.IsValueValid(10));
  EXPECT_FALSE(d.IsValueValid(0));
  EXPECT_FALSE(d.IsValueValid(1));  // local 1, variance 0
  EXPECT_FALSE(d.IsValueValid(11));
}

TEST(MultiNormal, DrawSampleFillsTheColumnsAndSamplesComeBack) {
  GlobalRan().Seed(3);
  TMultiNormal d(2);
  MakeCorrelated(d);
  d.SetMappedIndex(0, 2);
  d.SetMappedIndex(1, 0);
  ASSERT_TRUE(d.GenerateSamples(10));
  // Values are written at the mapped indices 2 and 0. Slot 1 of the array keeps -1, showing it was
  // not touched.
  TVariateArray values(3, -1.0);
  d.GetSample(4, values);
  EXPECT_EQ(values[2], d.GetParamData(0)[4]);
  EXPECT_EQ(values[0], d.GetParamData(1)[4]);
  EXPECT_EQ(values[1], -1.0);
  TVariateArray tooShort(2);
  // Mapped index 2 does not fit an array of length 2.
  EXPECT_THROW(d.GetSample(4, tooShort), EProbFunc);
}

TEST(BayesMultiNormal, ChainAddsLogDensitiesWithoutOwningThem) {
  TBayesMultiNormal first(1);
  const double logPhi0 = -0.5 * std::log(2.0 * std::numbers::pi);
  {
    auto second = std::make_unique<TBayesMultiNormal>(1);
    second->SetMean(0, 1.0);
    first.LinkDensity(second.get());
    // At 0 the first density (mean 0) gives log phi(0). The linked one (mean 1) gives log phi(-1)
    // = log phi(0) - 0.5. The chain adds both.
    EXPECT_NEAR(first.ComponentLogLikelihood({0.0}), logPhi0, kTight);
    EXPECT_NEAR(first.RestLogLikelihood({0.0}), logPhi0 - 0.5, kTight);
    EXPECT_NEAR(first.ChainLogLikelihood({0.0}), 2.0 * logPhi0 - 0.5, kTight);
    EXPECT_NEAR(first.ChainLikelihood({0.0}), std::exp(2.0 * logPhi0 - 0.5), kTight);
    (void)first.RemoveFromChain(second.get());
  }
  // With the chain emptied, the rest contributes log 0 = 0 and likelihood 1.
  EXPECT_EQ(first.RestLogLikelihood({0.0}), 0.0);
  EXPECT_EQ(first.RestLikelihood({0.0}), 1.0);
  // A density destroyed while still linked is left to its owner, not freed twice.
  auto owner = std::make_unique<TBayesMultiNormal>(1);
  TBayesMultiNormal linked(1);
  owner->LinkDensity(&linked);
  owner.reset();
  // The linked density still works after the density it was linked from is destroyed.
  EXPECT_NEAR(linked.ComponentLikelihood({0.0}), std::exp(logPhi0), kTight);
}

}  // namespace
}  // namespace qf
