// TNormal: distribution function against published values of Phi, its inverse over the whole of
// (0, 1) including the tails the start table could not reach, and the gamma routines' errors.
#include "stats/normal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "stream/message_test_support.h"

namespace qf {
namespace {

using test::MessageOf;

// The gamma routines stop at a relative change of 3e-7, which leaves Phi good to about 1e-8
// near the centre; 1e-7 tests that without demanding more than the method gives.
constexpr double kCdfTolerance = 1e-7;
// The inverse is a Newton root of that Phi: its error is Phi's divided by the density.
constexpr double kInverseTolerance = 1e-6;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct KnownValue {
  double x;
  double phi;
};

// Phi from tables of the standard normal distribution (Abramowitz and Stegun 26.2).
TEST(NormalCdf, MatchesPublishedValues) {
  const KnownValue cases[] = {
      {1.0, 0.8413447461},
      {-1.0, 0.1586552539},
      {-3.0, 0.0013498980},
      {3.0, 0.9986501020},
      {std::sqrt(3.0), 0.9583677417},
      {0.5, 0.6914624613},
      {-1.7, 0.0445654628},
      {2.5, 0.9937903347},
      {1.959963985, 0.975},
  };
  for (const auto& c : cases) EXPECT_NEAR(TNormal::Cdf(c.x), c.phi, kCdfTolerance) << "x = " << c.x;
}

TEST(NormalCdf, IsExactAtTheCentreAndFlatBeyondRootOf128) {
  EXPECT_EQ(TNormal::Cdf(0.0), 0.5);
  EXPECT_EQ(TNormal::Cdf(12.0), 1.0);
  EXPECT_EQ(TNormal::Cdf(-12.0), 0.0);
}

// The lower tail is Q/2 itself, so it keeps its relative accuracy where 1 - (1 - Q) would not.
TEST(NormalCdf, LowerTailKeepsItsRelativeAccuracy) {
  const KnownValue cases[] = {
      {-6.0, 9.865876450376946e-10}, {-8.0, 6.220960574271785e-16}, {-10.0, 7.619853024160526e-24}};
  for (const auto& c : cases) EXPECT_NEAR(TNormal::Cdf(c.x) / c.phi, 1.0, 1e-6) << "x = " << c.x;
}

TEST(NormalPdf, IsTheStandardDensity) {
  EXPECT_DOUBLE_EQ(TNormal::Pdf(0.0), 0.3989422804014327);
  EXPECT_DOUBLE_EQ(TNormal::Pdf(2.0), 0.05399096651318806);
}

TEST(NormalInverseCdf, MatchesPublishedQuantilesAcrossTheWholeRange) {
  const KnownValue cases[] = {
      {0.975, 1.959963985},  {0.999, 3.090232306},  {1e-10, -6.361340902},
      {0.004, -2.652069808}, {0.995, 2.575829304},  {0.005, -2.575829304},
      {0.3, -0.524400513},   {1e-20, -9.262340089}, {0.9999999, 5.199337582},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(TNormal::InverseCdf(c.x), c.phi, kInverseTolerance) << "p = " << c.x;
}

TEST(NormalInverseCdf, ReturnsZeroAtOneHalf) {
  EXPECT_EQ(TNormal::InverseCdf(0.5), 0.0);
}

TEST(NormalInverseCdf, GivesInfinitiesAtZeroAndOne) {
  EXPECT_EQ(TNormal::InverseCdf(0.0), -kInf);
  EXPECT_EQ(TNormal::InverseCdf(1.0), kInf);
}

TEST(NormalInverseCdf, RaisesOutsideTheUnitInterval) {
  for (double p : {-0.1, 1.5, std::nan("")}) {
    EXPECT_EQ(MessageOf([p] { TNormal::InverseCdf(p); }), "Normal inverse error") << "p = " << p;
  }
  EXPECT_THROW(TNormal::InverseCdf(2.0), EProbFunc);
}

// Beyond |z| = sqrt(128) Phi is flat, so the rational start is the answer there.
TEST(NormalInverseCdf, ReachesTheFarTail) {
  EXPECT_NEAR(TNormal::InverseCdf(1e-100), -21.27345, 1e-4);
  EXPECT_TRUE(std::isfinite(TNormal::InverseCdf(std::numeric_limits<double>::denorm_min())));
}

TEST(NormalInverseCdf, InvertsTheDistributionFunction) {
  for (double x = -7.5; x <= 7.5; x += 0.37) {
    EXPECT_NEAR(TNormal::InverseCdf(TNormal::Cdf(x)), x, x < 5.0 ? kInverseTolerance : 1e-3) << "x = " << x;
  }
}

TEST(NormalGamma, SeriesRejectsNegativeArguments) {
  EXPECT_EQ(MessageOf([] { TNormal::GammaSeries(-1.0); }), "pause in GSER - x less than 0");
  EXPECT_EQ(TNormal::GammaSeries(0.0), 0.0);
}

// P(1/2, x) = erf(sqrt x) and Q = erfc(sqrt x), to the routines' stopping rule: a relative change
// below 3e-7 leaves a relative error of that order.
TEST(NormalGamma, RoutinesAgreeWithTheErrorFunction) {
  constexpr double kGammaRelative = 5e-7;
  for (double x : {0.1, 0.7, 1.4}) {
    EXPECT_NEAR(TNormal::GammaSeries(x) / std::erf(std::sqrt(x)), 1.0, kGammaRelative) << "x = " << x;
  }
  for (double x : {1.5, 4.0, 30.0}) {
    EXPECT_NEAR(TNormal::GammaContinuedFraction(x) / std::erfc(std::sqrt(x)), 1.0, kGammaRelative)
        << "x = " << x;
  }
}

TEST(NormalDensityObject, HookIsThePdfOfItsOwnOrGivenParameters) {
  TNormal normal;
  EXPECT_EQ(normal.GetTitle(), "Normal Distribution");
  EXPECT_EQ(normal.ParamCount(), 2);
  normal.SetValue(0, 10.0);
  normal.SetValue(1, 2.0);
  EXPECT_DOUBLE_EQ(normal.Objective()({12.0}), TNormal::Pdf(1.0));
  EXPECT_DOUBLE_EQ(normal.Objective()({1.0, 3.0, 7.0}), TNormal::Pdf(2.0));
  EXPECT_THROW(normal.Objective()({1.0, 2.0}), EProbFunc);
}

TEST(NormalDensityObject, StandardDeviationMustBePositive) {
  TNormal normal;
  EXPECT_TRUE(normal.IsValueValid(0));
  normal.SetValue(1, 0.0);
  EXPECT_FALSE(normal.IsValueValid(0));
  normal.SetValue(1, 1.0);
  EXPECT_FALSE(normal.IsValueValid(2));
}

}  // namespace
}  // namespace qf
