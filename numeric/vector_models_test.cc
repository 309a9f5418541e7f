// The model steps of TVector: generalised-linear-model working vectors, likelihoods (checked
// against normal and Poisson log-densities written out independently), bootstrap draws through
// a scripted random source, and the cross product of the linear models.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

#include "numeric/random_source.h"
#include "numeric/vector.h"

namespace qf {
namespace {

// Tolerance for results that differ from the hand-written value by only a few floating-point
// roundings.
constexpr double kTight = 1e-12;
// Central differences with step 1e-6 are good to about 1e-9 relative.
constexpr double kDerivative = 1e-7;
// The value that FiniteOrInfinity and the invalid-variance guards return. The tests compare it
// with EXPECT_EQ because infinity equals itself exactly.
const double kInf = std::numeric_limits<double>::infinity();

// -ln of the normal density of y with mean mu and variance var.
double NormalMinusLogDensity(double y, double mu, double var) {
  // 0.5 ln(2 pi var) equals ln sqrt(2 pi) + 1/2 ln var, so each term matches one summand of
  // NormalNegLogLik without using its grouping. For example, y = 2, mu = 1, var = 1 gives ln
  // sqrt(2 pi) + 0.5.
  return 0.5 * std::log(2.0 * std::numbers::pi * var) + (y - mu) * (y - mu) / (2.0 * var);
}

// A random source that replays scripted draws and records the ranges asked for.
class ScriptedSource : public RandomSource {
 public:
  // integers and normals are consumed from the front, one per draw, and ranges logs each bound
  // passed to IntegerDeviate. A test must script at least as many values as the call under test
  // draws, because front() on an empty deque is undefined.
  std::deque<std::int32_t> integers;
  std::deque<double> normals;
  std::vector<std::int32_t> ranges;
  // A fixed midpoint, so the override exists. The draws checked here come from IntegerDeviate and
  // NormalDeviate.
  double UniformDeviate() override { return 0.5; }
  std::int32_t IntegerDeviate(std::int32_t n) override {
    ranges.push_back(n);
    // The scripted value is returned whatever n is, so a test controls exactly which residual
    // index ResampleResiduals reads.
    const std::int32_t k = integers.front();
    integers.pop_front();
    return k;
  }
  double NormalDeviate() override {
    const double z = normals.front();
    normals.pop_front();
    return z;
  }
};

// Installs a source for one test and uninstalls it afterwards.
class InstalledSource {
 public:
  // The source must outlive this guard. Each test declares the source first, so it is destroyed
  // after the guard.
  explicit InstalledSource(RandomSource& source) { InstallGlobalRandomSource(&source); }
  // Resetting to nullptr on exit means a later test never draws from a dead ScriptedSource.
  ~InstalledSource() { InstallGlobalRandomSource(nullptr); }
  InstalledSource(const InstalledSource&) = delete;
  InstalledSource& operator=(const InstalledSource&) = delete;
};

TEST(GlmSteps, CopiesProductsAndQuotients) {
  TVector s(2);
  s.UnitWeightsOrCopy(nullptr);
  EXPECT_EQ(s.Sum(), 2.0);
  TVector v{3, 4};
  v.SetVectorType(vtVariance);
  // Assign copies the role as well as the values, so s takes vtVariance from v.
  s.UnitWeightsOrCopy(&v);
  EXPECT_EQ(s[1], 4.0);
  EXPECT_EQ(s.GetVectorType(), vtVariance);
  const TVector a{2, 4};
  const TVector b{6, 8};
  // Element by element a*b gives 2*6 = 12 and 4*8 = 32. The nullptr call below copies b instead.
  s.ProductOrCopy(&a, b);
  EXPECT_EQ(s[0], 12.0);
  s.ProductOrCopy(nullptr, b);
  EXPECT_EQ(s[1], 8.0);
  s.QuotientOrCopy(&a, b);
  EXPECT_EQ(s[0], 3.0);
  EXPECT_EQ(s[1], 2.0);
  // (b - a)/a gives (6-2)/2 = 2 and (8-4)/4 = 1.
  s.Residual(b, a, &a);
  EXPECT_EQ(s[0], 2.0);
  EXPECT_EQ(s[1], 1.0);
  s.Residual(b, a, nullptr);
  EXPECT_EQ(s[0], 4.0);
  // Need rejects a b shorter than s (1 < 2) before any element is written.
  EXPECT_THROW(s.ProductOrCopy(nullptr, TVector{1}), EVector);
}

TEST(GlmSteps, StartValuesOfTheIdentityAndLogLinks) {
  TVector s(2);
  TVector eta(2);
  const TVector y{0, 4};
  const TVector n{2, 2};
  // With n present the start is the proportion y/n: 4/2 = 2. eta equals it because the link is the
  // identity.
  s.StartIdentity(eta, y, &n);
  EXPECT_EQ(s[1], 2.0);
  EXPECT_EQ(eta[1], 2.0);
  // A zero count is replaced by 0.5 before dividing by n, so ln never sees zero: 0.5/2 = 0.25.
  s.StartLog(eta, y, &n);
  EXPECT_EQ(s[0], 0.25);  // a zero count starts at 0.5
  EXPECT_EQ(s[1], 2.0);
  EXPECT_NEAR(eta[0], std::log(0.25), kTight);
  s.StartLog(eta, y, nullptr);
  EXPECT_EQ(s[0], 0.5);
}

TEST(GlmSteps, LogLinkWorkingResponseAndInverse) {
  TVector z{0, 0};
  // z += (y - mu)/mu: 0 + (2-1)/1 = 1 and 0 + (1-1)/1 = 0.
  z.WorkingLog(TVector{2, 1}, TVector{1, 1});
  EXPECT_EQ(z[0], 1.0);
  EXPECT_EQ(z[1], 0.0);
  TVector mu(1);
  mu.InverseLog(TVector{std::log(3.0)});
  EXPECT_NEAR(mu[0], 3.0, kTight);
}

TEST(GlmSteps, CLogLogStartAndInverseAreConsistent) {
  const TVector y{3, 0, 0};
  const TVector n{10, 5, 1};
  TVector s(3);
  TVector eta(3);
  // y = 3, n = 10 gives 0.3. y = 0 with n = 5 > 1 gives 0.5/5 = 0.1. y = 0 with n = 1 keeps the
  // default 0.5.
  s.StartCLogLog(eta, y, n);
  EXPECT_NEAR(s[0], 0.3, kTight);
  EXPECT_NEAR(s[1], 0.1, kTight);
  EXPECT_NEAR(s[2], 0.5, kTight);
  TVector p(3);
  // InverseCLogLog undoes eta = ln(-ln(1 - s)), so the round trip must return the start
  // proportions.
  p.InverseCLogLog(eta);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], s[i], kTight);
}

// eta(p) = ln(-ln(1 - p)), the complementary log-log link.
double CLogLog(double p) {
  return std::log(-std::log(1.0 - p));
}

TEST(GlmSteps, CLogLogWorkingResponseFollowsTheLinkDerivative) {
  const double p = 0.4;
  const double h = 1e-6;
  // deta/dp is -1/(ln(1-p)(1-p)) in closed form. The central difference checks the sign and the
  // factor that WorkingCLogLog divides by.
  const double detaDp = (CLogLog(p + h) - CLogLog(p - h)) / (2 * h);
  TVector z{CLogLog(p)};
  TVector mu{4};  // mu / n = 0.4
  z.WorkingCLogLog(TVector{3}, mu, TVector{10});
  EXPECT_NEAR(mu[0], 0.4, kTight);  // the argument is overwritten with the proportion
  // z = eta + (y/n - p) deta/dp, with y/n = 3/10 = 0.3 and p = 0.4.
  EXPECT_NEAR(z[0], CLogLog(p) + (0.3 - p) * detaDp, kDerivative);
}

TEST(GlmSteps, CLogLogWeightsAreBinomialIterativeWeights) {
  // W = n (dp/deta)^2 / (p (1 - p)) with a = 1 - p supplied by the caller.
  const double p = 0.3;
  const double h = 1e-6;
  // dp/deta = -ln(1-p)(1-p), so its square is the L^2 of WeightsCLogLog. With a = 1 - p the
  // denominator a p becomes p(1-p).
  const double dpDeta = 2 * h / (CLogLog(p + h) - CLogLog(p - h));
  TVector w(1);
  const TVector a{1 - p};
  w.WeightsCLogLog(&a, TVector{p}, TVector{20});
  // The tolerance is relative because w scales with n = 20.
  EXPECT_NEAR(w[0], 20 * dpDeta * dpDeta / (p * (1 - p)), kDerivative * w[0]);
}

TEST(Likelihood, PoissonSkipsMissingResponsesAndGuardsTheLog) {
  const TVector mu{2, 3, 5};
  const TVector y{1, 0, MissingValue};
  // mu = 2, y = 1 gives 2 - ln 2. y = 0 takes the IsZeroValue branch and adds just mu = 3. The
  // missing y is skipped.
  EXPECT_NEAR(mu.PoissonNegLogLik(y), (2 - std::log(2.0)) + 3, kTight);
  // mu = 0 with y = 2 gives 0 - 2 ln 0 = +inf, and mu = -1 gives a NaN log. FiniteOrInfinity maps
  // both to infinity.
  EXPECT_EQ((TVector{0, 1}).PoissonNegLogLik(TVector{2, 1}), kInf);
  EXPECT_EQ((TVector{-1}).PoissonNegLogLik(TVector{2}), kInf);
  EXPECT_THROW(mu.PoissonNegLogLik(TVector{1}), EVector);
}

TEST(Likelihood, NormalIsTheSumOfMinusLogDensities) {
  const TVector mu{1, 2, -1};
  const TVector y{2, 2, 0.5};
  const double unit =
      NormalMinusLogDensity(2, 1, 1) + NormalMinusLogDensity(2, 2, 1) + NormalMinusLogDensity(0.5, -1, 1);
  EXPECT_NEAR(mu.NormalNegLogLik(y, nullptr), unit, kTight);
  const TVector v{4, 1, 0.25};
  const double known =
      NormalMinusLogDensity(2, 1, 4) + NormalMinusLogDensity(2, 2, 1) + NormalMinusLogDensity(0.5, -1, 0.25);
  EXPECT_NEAR(mu.NormalNegLogLik(y, &v), known, kTight);
  // A zero variance fails !(vi > 0) and returns infinity at once. The temporary lives until the
  // end of the full expression, so the pointer stays valid.
  EXPECT_EQ(mu.NormalNegLogLik(y, std::make_unique<TVector>(TVector{1, 0, 1}).get()), kInf);
  // Unlike PoissonNegLogLik, the normal likelihood does not skip a missing y. The NaN reaches the
  // sum and FiniteOrInfinity turns it into infinity.
  EXPECT_EQ(mu.NormalNegLogLik(TVector{2, MissingValue, 1}, nullptr), kInf);
}

TEST(Likelihood, NormalWithOneVarianceTreatsItAsAVariance) {
  const TVector mu{1, 2};
  const TVector y{2, 2};
  for (double c : {0.5, 1.0, 4.0}) {
    // c enters each term as a variance, not a standard deviation, so the per-element densities use
    // var = c.
    const double expected = NormalMinusLogDensity(2, 1, c) + NormalMinusLogDensity(2, 2, c);
    EXPECT_NEAR(mu.NormalNegLogLikScale(y, c), expected, kTight) << c;
  }
  EXPECT_EQ(mu.NormalNegLogLikScale(y, 0), kInf);
  EXPECT_EQ(mu.NormalNegLogLikScale(y, -1), kInf);
}

TEST(Likelihood, OneMinusRatioSkipsMissing) {
  TVector s{9, 9};
  s.OneMinusRatio(TVector{4, 4}, TVector{1, MissingValue});
  // 1 - 1/4 = 0.75. The missing y leaves element 1 at its old 9.
  EXPECT_EQ(s[0], 0.75);
  EXPECT_EQ(s[1], 9.0);
}

TEST(Bootstrap, MapResidualsWithAndWithoutScale) {
  TVector s(3);
  const TVector fitted{10, 20, 30};
  const TVector residuals{1, 2};
  const TIntegerArray map{1, 0, 1};
  // Element i takes fitted[i] + residuals[map[i]]: 10 + 2 = 12, 20 + 1 = 21. With scale, 30 +
  // 2*100 = 230.
  s.MapResiduals(fitted, residuals, map, nullptr);
  EXPECT_EQ(s[0], 12.0);
  EXPECT_EQ(s[1], 21.0);
  const TVector scale{1, 10, 100};
  s.MapResiduals(fitted, residuals, map, &scale);
  EXPECT_EQ(s[2], 230.0);
  TVector t{7, 7, 7};
  // Index 2 exceeds residuals.GetHigh() = 1. Every index is checked before any write, so t keeps
  // its 7s.
  EXPECT_THROW(t.MapResiduals(fitted, residuals, {0, 2, 0}, nullptr), EVector);
  EXPECT_EQ(t[0], 7.0);
}

TEST(Bootstrap, ResampleResidualsDrawsOneIndexPerElementOverTheVectorsLength) {
  ScriptedSource source;
  source.integers = {2, 0, 1};
  InstalledSource installed(source);
  TVector s(3);
  const TVector scale{1, 10, 100};
  // Draws 2, 0, 1 give 10 + 3*1 = 13, 20 + 1*10 = 30, 30 + 2*100 = 230.
  s.ResampleResiduals(TVector{10, 20, 30}, TVector{1, 2, 3}, &scale);
  EXPECT_EQ(s[0], 13.0);
  EXPECT_EQ(s[1], 30.0);
  EXPECT_EQ(s[2], 230.0);
  // Each draw is bounded by the vector's length, 3.
  EXPECT_EQ(source.ranges, (std::vector<std::int32_t>{3, 3, 3}));
  source.integers = {1, 1, 1};
  s.ResampleResiduals(TVector{10, 20, 30}, TVector{1, 2, 3}, nullptr);
  EXPECT_EQ(s[2], 32.0);
}

TEST(Bootstrap, FillRandomTakesNormalDeviatesInIndexOrder) {
  ScriptedSource source;
  source.normals = {0.5, -1.25, 2.0};
  InstalledSource installed(source);
  TVector s(3);
  s.FillRandom();
  EXPECT_EQ(s[0], 0.5);
  EXPECT_EQ(s[1], -1.25);
  EXPECT_EQ(s[2], 2.0);
}

TEST(Bootstrap, DrawingWithoutAGeneratorRaisesAndLeavesTheVector) {
  InstallGlobalRandomSource(nullptr);
  TVector s{1, 2};
  EXPECT_THROW(s.FillRandom(), Error);
  // Both methods fetch the global source before their loops, so the missing generator raises
  // before s is touched.
  EXPECT_THROW(s.ResampleResiduals(TVector{1, 1}, TVector{1, 1}, nullptr), Error);
  EXPECT_EQ(s[0], 1.0);
  EXPECT_EQ(s[1], 2.0);
}

VectorArray Columns(std::initializer_list<TVector> columns) {
  VectorArray a;
  // Each column is an owned copy in the unique_ptr array that AccumulateCrossProduct reads.
  for (const TVector& c : columns) a.push_back(std::make_unique<TVector>(c));
  return a;
}

TEST(CrossProduct, AccumulatesXTransposeWz) {
  const VectorArray x = Columns({TVector{1, 1, 1}, TVector{1, 2, 3}});
  const TVector z{2, 4, 6};
  TVector s(2);
  // X^T z: column 0 sums z to 12, and column 1 gives 1*2 + 2*4 + 3*6 = 28.
  s.AccumulateCrossProduct(x, z, nullptr, nullptr, nullptr);
  EXPECT_EQ(s[0], 12.0);
  EXPECT_EQ(s[1], 28.0);
  TVector w(2);
  const TVector weights{1, 0, 1};
  // The zero weight removes row 1: 2 + 6 = 8 and 2 + 18 = 20.
  w.AccumulateCrossProduct(x, z, nullptr, nullptr, &weights);
  EXPECT_EQ(w[0], 8.0);
  EXPECT_EQ(w[1], 20.0);
  TVector m(2);
  const TIntegerArray map{1, -1};
  // Column 0 accumulates into element 1, and the negative target drops column 1, so element 0
  // stays 0.
  m.AccumulateCrossProduct(x, z, &map, nullptr, nullptr);
  EXPECT_EQ(m[0], 0.0);
  EXPECT_EQ(m[1], 12.0);
  const TIntegerArray factors{0, 1};
  try {
    // Non-empty factors are rejected first, so m keeps its earlier contents.
    m.AccumulateCrossProduct(x, z, nullptr, &factors, nullptr);
    FAIL();
  } catch (const EMatrix& e) {
    EXPECT_STREQ(e.what(), "Factors not implemented yet");
  }
  // Empty flag and map arrays are absent ones: no factors, column a to element a.
  const TIntegerArray none;
  TVector e(2);
  e.AccumulateCrossProduct(x, z, &none, &none, nullptr);
  EXPECT_EQ(e[0], 12.0);
  EXPECT_EQ(e[1], 28.0);
  const TIntegerArray farMap{0, 5};
  // Target 5 exceeds GetHigh() = 1 and is caught in the checking pass. m[1] would change if any
  // row had been accumulated.
  EXPECT_THROW(m.AccumulateCrossProduct(x, z, &farMap, nullptr, nullptr), EVector);
  EXPECT_EQ(m[1], 12.0);
}

}  // namespace
}  // namespace qf
