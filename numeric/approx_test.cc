/*
 * Exercises TApprox against hand-worked values, building points through Make. The cases cover the
 * empty object's errors, point editing, each evaluation scheme against closed forms, and the
 * polynomial domain slack. They also cover spline preparation from shuffled, repeated and changed
 * points, the maximum and inverse searches, nearest index, and a save and load round trip. The
 * three constants below set the accuracy expected of each kind of result.
 */
#include "numeric/approx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "stream/message_test_support.h"

namespace qf {
namespace {

constexpr double kRound = 1e-12;   // a few rounding errors on values of order 1
constexpr double kInverse = 5e-4;  // the bisection's resolution
constexpr double kMaximum = 1e-6;  // BrentMax's abscissa accuracy

TApprox Make(const TVariateArray& x, const TVariateArray& y, TApproxMethod method = kApproxPolynomial) {
  TApprox a;
  // SetX goes first because it sets the domain to [x[0], x[last]], which SetY does not.
  a.SetX(x);
  a.SetY(y);
  a.SetMethod(method);
  return a;
}

TEST(Approx, NewObjectIsEmptyOnTheUnitDomain) {
  TApprox a;
  EXPECT_EQ(a.ParamCount(), 1);
  EXPECT_EQ(a.GetLowerLimit(), 0.0);
  EXPECT_EQ(a.GetUpperLimit(), 1.0);
  EXPECT_EQ(a.HighPoint(), -1);
  EXPECT_EQ(a.Method(), kApproxPolynomial);
  // Inside [0, 1] with no points, PolynomialValue returns 0 rather than raising.
  EXPECT_EQ(a.Evaluate(0.5), 0.0);
}

TEST(Approx, EmptyOperationsRaiseInsteadOfReadingPastTheArrays) {
  TApprox a;
  EXPECT_THROW(a.GetX(0), EApprox);
  EXPECT_THROW(a.GetY(-1), EApprox);
  EXPECT_THROW(a.RationalValue(0.5), EApprox);
  EXPECT_THROW(a.SplineValue(0.5), EApprox);
  EXPECT_THROW(a.PrepareSpline(), EApprox);
  EXPECT_THROW(a.FindMaximum(), EApprox);
  EXPECT_THROW(a.InverseValue(0.5), EApprox);
  EXPECT_THROW(a.ShiftIn(1, 1), EApprox);
  // A negative index raises even on an empty object.
  EXPECT_THROW(a.SetXAt(-1, 0), EApprox);
  EXPECT_EQ(a.NearestIndex(0.5), -1);
  a.DeletePoint(0);  // nothing to delete: nothing happens
  EXPECT_EQ(a.HighPoint(), -1);
}

TEST(Approx, PointOperations) {
  TApprox a;
  // Growing from empty pads with zeros, so index 2 gives three points.
  a.SetXAt(2, 5.0);
  EXPECT_EQ(a.X(), (TVariateArray{0, 0, 5}));
  EXPECT_EQ(a.Y(), (TVariateArray{0, 0, 0}));
  a.SetYAt(1, 7.0);
  EXPECT_EQ(a.GetY(1), 7.0);
  // Four abscissae pad y with a zero, and the domain becomes [1, 4].
  a.SetX({1, 2, 3, 4});
  EXPECT_EQ(a.PointCount(), 4);
  EXPECT_EQ(a.Y(), (TVariateArray{0, 7, 0, 0}));
  EXPECT_EQ(a.GetLowerLimit(), 1.0);
  EXPECT_EQ(a.GetUpperLimit(), 4.0);
  // Three ordinates truncate x to three points.
  a.SetY({10, 20, 30});
  EXPECT_EQ(a.X(), (TVariateArray{1, 2, 3}));
  EXPECT_EQ(a.GetUpperLimit(), 4.0);  // SetY leaves the domain
  a.DeletePoint(1);
  EXPECT_EQ(a.X(), (TVariateArray{1, 3}));
  EXPECT_EQ(a.Y(), (TVariateArray{10, 30}));
  a.DeletePoint(5);
  EXPECT_EQ(a.PointCount(), 2);
  // Drops (1, 10) and appends (4, 40); note the argument order is y, then x.
  a.ShiftIn(40, 4);
  EXPECT_EQ(a.X(), (TVariateArray{3, 4}));
  EXPECT_EQ(a.Y(), (TVariateArray{30, 40}));
}

TEST(Approx, PolynomialAndRationalThroughThreePoints) {
  // These are points of y = x^2, which the three-point polynomial reproduces.
  TApprox a = Make({0, 1, 2}, {0, 1, 4});
  EXPECT_NEAR(a.Evaluate(1.5), 2.25, kRound);
  EXPECT_NEAR(a.Evaluate(2.0), 4.0, kRound);
  try {
    // 2.5 is 0.5 past the upper end, far beyond the default slack.
    a.Evaluate(2.5);
    FAIL();
  } catch (const EApprox& e) {
    EXPECT_TRUE(test::StartsWith(e.what(), kApproxOutOfRange)) << e.what();
  }
  EXPECT_THROW(a.Evaluate(-0.1), EApprox);
  a.SetMethod(kApproxRational);
  // A tabulated abscissa returns its ordinate exactly through the rational near-hit return.
  EXPECT_EQ(a.Evaluate(1.0), 1.0);
  a.SetMethod(17);
  EXPECT_EQ(a.Evaluate(1.0), 0.0);
}

TEST(Approx, PolynomialDomainSlackIsTheSquaredTolerance) {
  // On [0, 2] the slack beyond the upper end is 2 * tolerance^2.
  // On [-3, -1] the slack beyond -1 is |x| * tolerance^2 as well.
  struct Case {
    double shift;  // of the points along x
    double tolerance;
    double x;
    bool raises;
  };
  const Case cases[] = {
      {0.0, DefaultTolerance, 2.0 + 1e-12, true},  // 2 * 9e-16 is far below 1e-12
      {0.0, 1e-3, 2.0 + 1e-6, false},              // slack 2e-6
      {0.0, 1e-3, 2.0 + 4e-6, true},
      {-3.0, 1e-3, -1.0 + 5e-7, false},  // slack 1e-6
      {-3.0, 1e-3, -1.0 + 2e-6, true},
  };
  for (const Case& c : cases) {
    TApprox a = Make({c.shift, c.shift + 1, c.shift + 2}, {0, 1, 4});
    a.SetTolerance(c.tolerance);
    if (c.raises) {
      EXPECT_THROW(a.Evaluate(c.x), EApprox) << c.tolerance << " " << c.x;
    } else {
      // The points are t^2 shifted by `shift`, so the expected value is (x - shift)^2.
      const double t = c.x - c.shift;
      EXPECT_NEAR(a.Evaluate(c.x), t * t, 1e-9) << c.tolerance << " " << c.x;
    }
  }
}

TEST(Approx, RationalThroughThreePointsIsTheLinearOverLinearFit) {
  // (a + bx)/(1 + cx) through (0, 1), (1, 3), (2, 4): a = 1, b = 3.5, c = 0.5.
  TApprox a = Make({0, 1, 2}, {1, 3, 4}, kApproxRational);
  // These t avoid the nodes, so the values come from the tableau rather than the near-hit return.
  for (double t : {0.25, 0.5, 1.2, 1.9})
    EXPECT_NEAR(a.Evaluate(t), (1 + 3.5 * t) / (1 + 0.5 * t), kRound) << t;
}

TEST(Approx, EqualAbscissaeRaiseInInterpolation) {
  TApprox a = Make({0, 1, 1}, {0, 1, 2});
  a.SetUpperLimit(2.0);
  try {
    // All gaps to 0.5 tie, so the path starts at index 0; column 1 then divides by x_1 - x_2 = 0
    // and raises.
    a.Evaluate(0.5);
    FAIL();
  } catch (const EApprox& e) {
    EXPECT_STREQ(e.what(), kApproxIdenticalInputs);
  }
}

TEST(Approx, NaturalSplineMatchesHandSolution) {
  // Second derivatives from 6M1 + 2M2 = -12, 2M1 + 6M2 = 18 (h = 1, 2, 1; slopes 1, -1, 2).
  const TVariateArray y2{0, -3.375, 4.125, 0};
  // At 0.5: a = b = 0.5 on [0, 1], value 1.5 + (-0.375)(-3.375)/6 = 1.7109375; at the nodes 1 and
  // 4 the spline returns the ordinates.
  const std::vector<std::pair<double, double>> values = {
      {0.5, 1.7109375}, {2.0, 0.8125}, {3.5, 0.7421875}, {1.0, 2.0}, {4.0, 2.0}};
  std::vector<std::pair<double, double>> points = {{0, 1}, {1, 2}, {3, 0}, {4, 2}};
  // Each pass rotates and then swaps the points into a new order; PrepareSpline sorts them, so X
  // and Y2 must match every time.
  for (int shuffle = 0; shuffle < 4; ++shuffle) {
    TVariateArray x, y;
    for (auto [px, py] : points) {
      x.push_back(px);
      y.push_back(py);
    }
    TApprox a = Make(x, y);
    a.PrepareSpline();
    EXPECT_EQ(a.Method(), kApproxSpline);
    EXPECT_EQ(a.X(), (TVariateArray{0, 1, 3, 4}));
    for (size_t k = 0; k < y2.size(); ++k) EXPECT_NEAR(a.Y2()[k], y2[k], kRound) << "shuffle " << shuffle;
    for (auto [t, v] : values) EXPECT_NEAR(a.Evaluate(t), v, kRound) << "x " << t << " shuffle " << shuffle;
    std::rotate(points.begin(), points.begin() + 1, points.end());
    std::swap(points[0], points[2]);
  }
}

TEST(Approx, SplineThroughThreePoints) {
  // Sorted, these are (0, 0), (1, 1), (2, 0): sig 0.5, u[1] -3, y''[1] -3, so S(0.5) = 0.5 +
  // (-0.375)(-3)/6 = 0.6875.
  TApprox a = Make({2, 0, 1}, {0, 0, 1});
  a.PrepareSpline();
  EXPECT_NEAR(a.Evaluate(1.0), 1.0, kRound);
  EXPECT_NEAR(a.Evaluate(0.5), 0.6875, kRound);
}

TEST(Approx, SplineWithRepeatedAbscissaFitsEachRunSeparately) {
  // The first run is the four-point spline above; the second is the line through (4, 7), (5, 8).
  TApprox a = Make({0, 1, 3, 4, 4, 5}, {1, 2, 0, 2, 7, 8});
  a.PrepareSpline();
  for (double v : a.Y2()) EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(a.Evaluate(0.5), 1.7109375, kRound);
  EXPECT_NEAR(a.Evaluate(3.5), 0.7421875, kRound);
  EXPECT_NEAR(a.Evaluate(4.5), 7.5, kRound);
  // At 4 the bisection settles on the segment 4..5, which yields the second run's 7; only
  // finiteness is checked.
  EXPECT_TRUE(std::isfinite(a.Evaluate(4.0)));
}

TEST(Approx, SplineNeedsPreparingForTheCurrentPoints) {
  TApprox a = Make({0, 1, 2}, {0, 1, 0});
  a.PrepareSpline();
  // A fourth point leaves FY2 one short, which SplineValue refuses.
  a.SetXAt(3, 3.0);
  EXPECT_THROW(a.SplineValue(0.5), EApprox);
  TApprox single = Make({2}, {5});
  single.PrepareSpline();
  // One point has zero width, so its ordinate comes back for any x, even outside the domain.
  EXPECT_EQ(single.Evaluate(7.0), 5.0);
}

TEST(Approx, ChebyshevSeriesByClenshaw) {
  // c = (2, 3, 4): 1 + 3y + 4(2y^2 - 1) = 8y^2 + 3y - 3 with y = (x - 1) / 2.
  TApprox a;
  // SetChebyshev leaves the domain alone, so it is set here first.
  a.SetLowerLimit(-1.0);
  a.SetUpperLimit(3.0);
  // The method is still polynomial, so the series is refused.
  EXPECT_THROW(a.ChebyshevValue(1.0), EApprox);
  a.SetChebyshev({2, 3, 4}, 1.0, 0.5);
  for (double x : {-1.0, 0.0, 2.0, 3.0}) {
    const double y = (x - 1.0) * 0.5;
    // For x = 3, y = 1: Clenshaw gives 11 - 4 + 1 = 8, matching 8 + 3 - 3.
    EXPECT_NEAR(a.Evaluate(x), 8 * y * y + 3 * y - 3, kRound) << x;
  }
  EXPECT_THROW(a.Evaluate(3.5), EApprox);
  a.SetMethod(kApproxPolynomial);
  try {
    a.ChebyshevValue(1.0);
    FAIL();
  } catch (const EApprox& e) {
    EXPECT_STREQ(e.what(), kChebyshevNotFit);
  }
}

TEST(Approx, FindMaximum) {
  TApprox a = Make({0, 1, 2}, {0, 1, 0});
  // The peak is the interior point 1, refined by BrentMax on the spline, which is symmetric about
  // it.
  a.PrepareSpline();
  EXPECT_NEAR(a.FindMaximum(), 1.0, kMaximum);
  EXPECT_NEAR(a.FitValue(), 1.0, kMaximum);
  // A parabola peaking between tabulated points: -(x - 1.3)^2 + 2.
  TVariateArray x{0, 1, 2, 3}, y;
  // The tabulated values 0.31, 1.91, 1.51, -0.89 put the largest at x = 1; the cubic through them
  // is the parabola itself, so the search between 0 and 2 finds 1.3.
  for (double v : x) y.push_back(2.0 - (v - 1.3) * (v - 1.3));
  TApprox p = Make(x, y);
  EXPECT_NEAR(p.FindMaximum(), 1.3, kMaximum);
  EXPECT_NEAR(p.FitValue(), 2.0, kRound);
  TApprox edge = Make({0, 1, 2}, {5, 1, 0});
  // The largest ordinate is at the first point, so it is returned as is and the fit value keeps
  // -1.
  edge.SetFitValue(-1.0);
  EXPECT_EQ(edge.FindMaximum(), 0.0);
  EXPECT_EQ(edge.FitValue(), -1.0);
}

TEST(Approx, InverseValue) {
  TApprox a = Make({0, 1, 2}, {0, 1, 2});
  EXPECT_NEAR(a.InverseValue(0.5), 0.5, kInverse);
  EXPECT_NEAR(a.InverseValue(1.7), 1.7, kInverse);
  // Above the largest ordinate the result is that ordinate's abscissa; below the smallest, the
  // smallest's.
  EXPECT_EQ(a.InverseValue(5.0), 2.0);
  EXPECT_EQ(a.InverseValue(-1.0), 0.0);
  EXPECT_THROW(a.InverseValue(std::nan("")), EApprox);
  // The interpolating polynomial of (0, 4), (1, 1), (2, 0) is (x - 2)^2.
  TApprox decreasing = Make({0, 1, 2}, {4, 1, 0});
  EXPECT_NEAR(decreasing.InverseValue(0.5), 2.0 - std::sqrt(0.5), kInverse);
  // 2.25 lies on the segment from (0, 4) to (1, 1), where (x - 2)^2 = 2.25 at 0.5.
  EXPECT_NEAR(decreasing.InverseValue(2.25), 0.5, kInverse);
}

TEST(Approx, InverseValueOfAnExactInteriorHitIsTheTabulatedAbscissa) {
  TApprox a = Make({0, 1, 2, 3}, {0, 1, 2, 3});
  // Exact hits skip the bisection, so equality holds exactly; 3.0 equals the maximum and is not
  // above it, so it reaches the hit loop.
  EXPECT_EQ(a.InverseValue(2.0), 2.0);
  EXPECT_EQ(a.InverseValue(1.0), 1.0);
  EXPECT_EQ(a.InverseValue(3.0), 3.0);
}

TEST(Approx, NearestIndex) {
  TApprox a = Make({0, 1, 2}, {0, 0, 0});
  // 1.5 and 0.5 are ties and go to the lower index; -3 and 9 clamp to the ends.
  const std::vector<std::pair<double, int>> cases = {{1.5, 1}, {1.6, 2}, {-3, 0}, {9, 2}, {0.4, 0}, {0.5, 0}};
  for (auto [x, index] : cases) EXPECT_EQ(a.NearestIndex(x), index) << x;
}

TEST(Approx, SavedAndLoadedApproximationEvaluatesAlike) {
  // Sorted by PrepareSpline, these are the four points of the hand-solved spline.
  TApprox a = Make({3, 0, 1, 4}, {0, 1, 2, 2});
  a.PrepareSpline();
  // SetX made the domain [3, 4]; it is reset to the sorted span so that saved bounds are checked.
  a.SetLowerLimit(0.0);
  a.SetUpperLimit(4.0);
  std::stringstream bytes;
  {
    TWriter w(bytes);
    a.Save(w);
  }
  // b starts with a point of its own, which Load must replace.
  TApprox b = Make({9}, {9});
  TReader r(bytes);
  b.Load(r);
  EXPECT_EQ(b.Method(), kApproxSpline);
  EXPECT_EQ(b.HighPoint(), 3);
  EXPECT_EQ(b.GetUpperLimit(), 4.0);
  // Exact equality holds because the loaded arrays hold the same numbers.
  for (double t : {0.0, 0.5, 2.0, 3.5, 4.0}) EXPECT_EQ(b.Evaluate(t), a.Evaluate(t)) << t;
}

TEST(Approx, LoadingMismatchedPointArraysRaises) {
  std::stringstream bytes;
  {
    TWriter w(bytes);
    // A section written by hand that is valid except for three abscissae against two ordinates.
    TMathFunction(1).Save(w);
    w.WriteInteger(0);
    w.WriteFloat(0);
    w.WriteFloat(0);
    w.WriteFloat(0);
    WriteVariateArray(w, {1, 2, 3});
    WriteVariateArray(w, {1, 2});
    WriteVariateArray(w, {});
    WriteVariateArray(w, {});
  }
  TApprox b;
  TReader r(bytes);
  EXPECT_THROW(b.Load(r), EReadError);
}

}  // namespace
}  // namespace qf
