/*
 * Tests for the optimisers of TMathFunction. Each test builds a function of one or two parameters,
 * gives it an objective lambda and, where needed, bounds or a start fit value, then calls Brent,
 * BrentMax, ZBrent, BracketMinimum or Minim. It checks the point written back into the caller's
 * array, the returned value and FitValue. Where the order of evaluation matters, the objective
 * records each point it is given, so a test can compare the first simplex or the last trial point
 * exactly. A few tests also check the progress log, the progress callback and what a cancel puts
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numeric/math_function.h"

namespace qf {
namespace {

// An objective value that is not finite, used to drive EvaluateSimplex into its
// no-valid-evaluations error and into its replacement of infinite vertices.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Brent's stopping rule leaves the abscissa within about 2(|x| 3e-8 + 1e-10) of the bracket
// centre; at a smooth minimum the value is then exact to about the square of that.
constexpr double kArgument = 1e-6;
constexpr double kValue = 1e-10;
// The simplex stops when its values spread less than 3e-8: the Rosenbrock valley leaves the
// centroid within a few thousandths of the minimiser.
constexpr double kSimplex = 5e-3;

// A one-parameter function that records every point at which it was evaluated.
struct Recorder {
  // The function of the single coordinate; a function pointer from a test case converts to it.
  std::function<double(double)> g;
  // One entry per evaluation, in call order, so back() is the last point the optimiser tried.
  std::vector<double> points;
  // The lambda captures this, so the Recorder must outlive every call that can reach the
  // objective.
  TObjective Objective() {
    return [this](const TVariateArray& x) {
      points.push_back(x[0]);
      return g(x[0]);
    };
  }
};

// SetFitValue(f(1)) = -2 is required because Brent throws "DEBUG" when the objective at the start
// point differs from the fit value by more than the tolerance. The minimum t* = cbrt(0.75) ≈
// 0.9086 gives t*(t*^3 - 3) = 0.9086 × -2.25 ≈ -2.0443. FitValue must equal it exactly, since
// Brent stores m.value there.
TEST(Brent, QuarticMinimumFromTheStartPointsFitValue) {
  auto f = [](double t) { return t * t * t * t - 3.0 * t; };
  TMathFunction fn(1);
  fn.SetObjective([&](const TVariateArray& x) { return f(x[0]); });
  TVariateArray x{1.0};
  fn.SetFitValue(f(1.0));
  const double minimum = fn.Brent(0, x, 0.0, 2.0);
  // 4t^3 = 3 at the minimum.
  const double tStar = std::cbrt(0.75);
  EXPECT_NEAR(x[0], tStar, kArgument);
  EXPECT_NEAR(tStar, 0.90856030, 1e-8);
  EXPECT_NEAR(minimum, -2.04426067, 1e-8);
  EXPECT_EQ(fn.FitValue(), minimum);
}

// At x = 1 the objective is 1, not 3, so the check fails before x is touched; the second call then
// runs from the same x = 1.
TEST(Brent, StartValueNotMatchingFitValueRaisesDebug) {
  TMathFunction fn(1);
  fn.SetObjective([](const TVariateArray& x) { return (x[0] - 2) * (x[0] - 2); });
  TVariateArray x{1.0};
  fn.SetFitValue(3.0);
  try {
    fn.Brent(0, x, 0.0, 5.0);
    FAIL();
  } catch (const EMathFunction& e) {
    EXPECT_STREQ(e.what(), "DEBUG");
  }
  fn.SetFitValue(1.0);
  EXPECT_NEAR(fn.Brent(0, x, 5.0, 0.0), 0.0, kValue);  // limits in either order
  EXPECT_NEAR(x[0], 2.0, kArgument);
}

// The objective is NaN on (3, 10], most of the bracket, yet the minimum at 2 must still be found.
TEST(Brent, NaNObjectiveCountsAsWorseNotAsConverged) {
  TMathFunction fn(1);
  // Undefined beyond 3, minimum at 2.
  fn.SetObjective([](const TVariateArray& x) { return x[0] > 3.0 ? std::nan("") : (x[0] - 2) * (x[0] - 2); });
  TVariateArray x{1.0};
  fn.SetFitValue(1.0);
  const double minimum = fn.Brent(0, x, 0.0, 10.0);
  EXPECT_NEAR(x[0], 2.0, kArgument);
  EXPECT_NEAR(minimum, 0.0, kValue);
}

// BrentMax neither checks nor writes FFitValue, so the -123 set here must survive every case. The
// limits are passed as (b, a), and two cases put the maximum exactly on an end of the bracket.
TEST(BrentMax, FindsMaximaInsideAndNearEitherEndOfTheBracket) {
  struct Case {
    const char* name;
    double (*f)(double);
    double a, b, start, tMax, fMax;
  };
  const std::vector<Case> cases = {
      {"t exp(-t)", [](double t) { return t * std::exp(-t); }, 0.0, 5.0, 2.5, 1.0, std::exp(-1.0)},
      {"near lower end", [](double t) { return -(t - 0.001) * (t - 0.001); }, 0.0, 5.0, 2.5, 0.001, 0.0},
      {"near upper end", [](double t) { return -(t - 4.999) * (t - 4.999); }, 0.0, 5.0, 2.5, 4.999, 0.0},
      {"on the upper end", [](double t) { return t; }, 0.0, 1.0, 0.5, 1.0, 1.0},
      {"on the lower end", [](double t) { return -t; }, 0.0, 1.0, 0.5, 0.0, 0.0},
      {"parabola", [](double t) { return -(t - 2) * (t - 2); }, 0.0, 5.0, 1.0, 2.0, 0.0},
  };
  for (const auto& c : cases) {
    TMathFunction fn(1);
    fn.SetObjective([&](const TVariateArray& x) { return c.f(x[0]); });
    fn.SetFitValue(-123.0);
    TVariateArray x{c.start};
    const double maximum = fn.BrentMax(0, x, c.b, c.a);
    EXPECT_NEAR(x[0], c.tMax, kArgument) << c.name;
    EXPECT_NEAR(maximum, c.fMax, kArgument) << c.name;
    EXPECT_EQ(fn.FitValue(), -123.0) << c.name;
  }
  // Pins the exp(-1) ≈ 0.36787944 used as fMax of the first case.
  EXPECT_NEAR(std::exp(-1.0), 0.36787944, 1e-8);
}

// No SetFitValue is needed, because BrentMax takes its start value from the objective itself.
TEST(BrentMax, NaNObjectiveCountsAsWorse) {
  TMathFunction fn(1);
  fn.SetObjective(
      [](const TVariateArray& x) { return x[0] < 1.0 ? std::nan("") : -(x[0] - 3) * (x[0] - 3); });
  TVariateArray x{2.0};
  EXPECT_NEAR(fn.BrentMax(0, x, 0.0, 5.0), 0.0, kValue);
  EXPECT_NEAR(x[0], 3.0, kArgument);
}

// ZBrent's lambda sets x[i] before each call, so both the array and the recorder end at the last
// evaluated point. The test expects the returned root to be that very point, bit for bit. The
// reversed case passes x1 = 2, x2 = 0; ZBrent evaluates x2 first.
TEST(ZBrent, RootIsTheLastPointEvaluated) {
  struct Case {
    const char* name;
    double (*f)(double);
    double x1, x2, root;
  };
  const std::vector<Case> cases = {
      {"cos t - t", [](double t) { return std::cos(t) - t; }, 0.0, 1.0, 0.73908513321516},
      {"t^2 - 2", [](double t) { return t * t - 2.0; }, 0.0, 2.0, std::sqrt(2.0)},
      {"t^2 - 2 reversed", [](double t) { return t * t - 2.0; }, 2.0, 0.0, std::sqrt(2.0)},
      {"e^t - 5", [](double t) { return std::exp(t) - 5.0; }, 0.0, 3.0, std::log(5.0)},
      {"t^3 - 1e-3", [](double t) { return t * t * t - 1e-3; }, -1.0, 2.0, 0.1},
      {"steep tanh", [](double t) { return std::tanh(40.0 * (t - 0.3)); }, 0.0, 1.0, 0.3},
  };
  for (const auto& c : cases) {
    Recorder rec{c.f, {}};
    TMathFunction fn(1);
    fn.SetObjective(rec.Objective());
    TVariateArray x{0.5};
    const double root = fn.ZBrent(0, x, c.x1, c.x2);
    EXPECT_NEAR(root, c.root, kArgument) << c.name;
    ASSERT_FALSE(rec.points.empty());
    EXPECT_EQ(rec.points.back(), root) << c.name;
    EXPECT_EQ(x[0], root) << c.name;
  }
}

// f(3) = 7 and f(2) = 2 are both positive, so the bracket check throws before any root search.
TEST(ZBrent, UnbracketedRootAndNaNRaise) {
  TMathFunction fn(1);
  fn.SetObjective([](const TVariateArray& x) { return x[0] * x[0] - 2.0; });
  TVariateArray x{0.0};
  try {
    fn.ZBrent(0, x, 2.0, 3.0);
    FAIL();
  } catch (const EMathFunction& e) {
    EXPECT_STREQ(e.what(), kRootNotBracketted);
  }
  // The first evaluation is at x2 = 2.0, where the objective is NaN, so ZBrent throws at once.
  fn.SetObjective([](const TVariateArray& v) { return v[0] > 0.5 ? std::nan("") : v[0] - 1.0; });
  EXPECT_THROW(fn.ZBrent(0, x, 0.0, 2.0), EMathFunction);
  // CheckCoordinate rejects index 1 on a one-value array before any evaluation.
  EXPECT_THROW(fn.ZBrent(1, x, 0.0, 2.0), EMathFunction);  // no such coordinate
}

// x[0] is the start point b and a is the second point. On return, a and cc must enclose the
// minimum, with x[0] between them. For "parabola from the left": f(0) = 4 > f(0.1) = 3.61, so the
// pair is swapped to a = 0, b = 0.1. Then c = 0.1 + 1.618034 × 0.1 = 0.2618034 with f ≈ 3.021,
// still falling, so the loop runs. fa and fc must match f at their own points exactly.
TEST(BracketMinimum, EnclosesTheMinimumWithMatchingValues) {
  struct Case {
    const char* name;
    double (*f)(double);
    double start, second, minimum;
  };
  const std::vector<Case> cases = {
      {"parabola from the left", [](double t) { return (t - 2) * (t - 2); }, 0.0, 0.1, 2.0},
      {"parabola from the right", [](double t) { return (t - 2) * (t - 2); }, 10.0, 9.0, 2.0},
      {"quartic far away", [](double t) { return std::pow(t - 50.0, 4) + t; }, 0.0, 0.01,
       50.0 - std::cbrt(0.25)},
      {"cosh", [](double t) { return std::cosh(t - 3.0); }, -1.0, -0.5, 3.0},
  };
  for (const auto& c : cases) {
    TMathFunction fn(1);
    fn.SetObjective([&](const TVariateArray& x) { return c.f(x[0]); });
    TVariateArray x{c.start};
    double a = c.second;
    double cc = 0.0;
    double fa = 0.0;
    double fc = 0.0;
    fn.BracketMinimum(a, cc, x, 0, fc, fa);
    const double lo = std::min(a, cc);
    const double hi = std::max(a, cc);
    EXPECT_LT(lo, c.minimum) << c.name;
    EXPECT_GT(hi, c.minimum) << c.name;
    EXPECT_GT(x[0], lo) << c.name;
    EXPECT_LT(x[0], hi) << c.name;
    EXPECT_EQ(fa, c.f(a)) << c.name;
    EXPECT_EQ(fc, c.f(cc)) << c.name;
    EXPECT_EQ(fn.FitValue(), c.f(x[0])) << c.name;
    EXPECT_LE(fn.FitValue(), std::min(fa, fc)) << c.name;
  }
}

// A flat objective never has fc rise above fb. The falling ones keep moving outward until either
// the step count or a non-finite trial point raises EIterations.
TEST(BracketMinimum, FlatOrEverFallingObjectiveRaisesInsteadOfLoopingForever) {
  const std::vector<double (*)(double)> objectives = {
      [](double) { return 1.0; },
      [](double t) { return std::exp(-t); },
      [](double t) { return -t; },
  };
  for (auto f : objectives) {
    TMathFunction fn(1);
    fn.SetObjective([&](const TVariateArray& x) { return f(x[0]); });
    TVariateArray x{0.0};
    double a = 0.1;
    double c = 0.0;
    double fa = 0.0;
    double fc = 0.0;
    EXPECT_THROW(fn.BracketMinimum(a, c, x, 0, fc, fa), EIterations);
  }
}

// -t keeps falling to the right, so trial points move right until one is cut to the upper bound 1.
// The loop stops there with c on the bound.
TEST(BracketMinimum, StopsAtAClampedBound) {
  TMathFunction fn(1);
  fn.SetUpperBound(0, 1.0);
  fn.SetObjective([](const TVariateArray& x) { return -x[0]; });
  TVariateArray x{0.0};
  double a = -0.1;
  double c = 0.0;
  double fa = 0.0;
  double fc = 0.0;
  fn.BracketMinimum(a, c, x, 0, fc, fa);
  EXPECT_EQ(c, 1.0);
}

// Zero at (1, 1), at the bottom of a curved valley that simplex methods cross slowly.
double Rosenbrock(const TVariateArray& x) {
  return 100.0 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1.0 - x[0]) * (1.0 - x[0]);
}

// From x = (0, 0) with steps 0.1, vertex 0 is x + step/2 = (0.05, 0.05). Vertex 1 moves coordinate
// 0 down a whole step, to (-0.05, 0.05). Vertex 2 moves coordinate 1 down and puts coordinate 0
// back, giving (0, -0.05). EvaluateSimplex evaluates them in that order, so they are the first
// three recorded points.
TEST(Minim, FirstSimplexAndQuadraticMinimum) {
  std::vector<TVariateArray> points;
  TMathFunction fn(2);
  fn.SetObjective([&](const TVariateArray& x) {
    points.push_back(x);
    return (x[0] - 1) * (x[0] - 1) + (x[1] + 2) * (x[1] + 2);
  });
  TVariateArray x{0.0, 0.0};
  EXPECT_EQ(fn.Minim(x, {0.1, 0.1}, nullptr, 50, 0, 1000), TMinimStatus::Converged);
  ASSERT_GE(points.size(), 3u);
  const std::vector<TVariateArray> first = {{0.05, 0.05}, {-0.05, 0.05}, {0.0, -0.05}};
  for (size_t m = 0; m < 3; ++m) {
    EXPECT_NEAR(points[m][0], first[m][0], 1e-15);
    EXPECT_NEAR(points[m][1], first[m][1], 1e-15);
  }
  EXPECT_NEAR(x[0], 1.0, 1e-3);
  EXPECT_NEAR(x[1], -2.0, 1e-3);
  EXPECT_NEAR(fn.FitValue(), 0.0, 1e-6);
}

TEST(Minim, FirstSimplexKeepsItsShapeWhenVertexZeroIsHeldAtABound) {
  // x0 + step/2 = 0.55 is cut to the bound 0.5 in vertex 0, but vertex 1 still takes
  // x0 - step/2 = 0.35 in that coordinate (not 0.5 - 0.2).
  std::vector<TVariateArray> points;
  TMathFunction fn(2);
  fn.SetUpperBound(0, 0.5);
  fn.SetObjective([&](const TVariateArray& x) {
    points.push_back(x);
    return (x[0] - 1) * (x[0] - 1) + (x[1] + 2) * (x[1] + 2);
  });
  TVariateArray x{0.45, 0.0};
  EXPECT_EQ(fn.Minim(x, {0.2, 0.2}, nullptr, 50, 0, 1000), TMinimStatus::Converged);
  ASSERT_GE(points.size(), 3u);
  // Vertex 2 puts coordinate 0 back to the start value 0.45 and moves coordinate 1 to 0.1 - 0.2 =
  // -0.1.
  const std::vector<TVariateArray> first = {{0.5, 0.1}, {0.35, 0.1}, {0.45, -0.1}};
  for (size_t m = 0; m < 3; ++m) {
    EXPECT_NEAR(points[m][0], first[m][0], 1e-15) << m;
    EXPECT_NEAR(points[m][1], first[m][1], 1e-15) << m;
  }
  // The unconstrained minimiser x0 = 1 lies past the bound, so the search ends on the bound 0.5.
  EXPECT_NEAR(x[0], 0.5, 1e-3);
  EXPECT_NEAR(x[1], -2.0, 1e-3);
}

TEST(Minim, RosenbrockReachesOneOneAndStopsOnABound) {
  TMathFunction fn(2);
  fn.SetObjective(Rosenbrock);
  TVariateArray x{-1.2, 1.0};
  EXPECT_EQ(fn.Minim(x, {0.5, 0.5}, nullptr, 20, 0, 100000), TMinimStatus::Converged);
  EXPECT_NEAR(x[0], 1.0, kSimplex);
  EXPECT_NEAR(x[1], 1.0, 2 * kSimplex);

  fn.SetUpperBound(0, 0.5);
  x = {-1.2, 1.0};
  EXPECT_EQ(fn.Minim(x, {0.5, 0.5}, nullptr, 20, 0, 100000), TMinimStatus::Converged);
  // On the line x0 = 0.5 the best point is x1 = 0.25 with value 0.25.
  EXPECT_LE(x[0], 0.5);
  EXPECT_NEAR(x[0], 0.5, kSimplex);
  EXPECT_NEAR(x[1], 0.25, kSimplex);
  EXPECT_NEAR(fn.FitValue(), 0.25, kSimplex);
}

// nloop 0 returns before any evaluation. All-zero steps leave no free coordinate: x is evaluated
// once, left as it is, and its value 1 + 2 = 3 becomes the fit value. A zero-parameter function
// returns before the point is checked.
TEST(Minim, DegenerateCallsReturnTheirCodes) {
  int evaluations = 0;
  TMathFunction fn(2);
  fn.SetObjective([&](const TVariateArray& x) {
    ++evaluations;
    return x[0] + x[1];
  });
  TVariateArray x{1.0, 2.0};
  EXPECT_EQ(fn.Minim(x, {0.1, 0.1}, nullptr, 0, 0, 100), TMinimStatus::BadLoopCount);
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(fn.Minim(x, {0.0, 0.0}, nullptr, 10, 0, 100), TMinimStatus::Converged);
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(x, (TVariateArray{1.0, 2.0}));
  EXPECT_EQ(fn.FitValue(), 3.0);
  TMathFunction none(0);
  TVariateArray empty;
  EXPECT_EQ(none.Minim(empty, {}, nullptr, 10, 0, 100), TMinimStatus::NoParameters);
}

// A zero step keeps coordinate 1 out of the free list, so no vertex or centroid writes it and it
// stays exactly 1.0.
TEST(Minim, FixedParameterKeepsItsStartValue) {
  TMathFunction fn(2);
  fn.SetObjective([](const TVariateArray& x) { return (x[0] - 3) * (x[0] - 3) + (x[1] - 5) * (x[1] - 5); });
  TVariateArray x{0.0, 1.0};
  EXPECT_EQ(fn.Minim(x, {0.5, 0.0}, nullptr, 20, 0, 10000), TMinimStatus::Converged);
  EXPECT_NEAR(x[0], 3.0, 1e-3);
  EXPECT_EQ(x[1], 1.0);
}

// Every vertex is infinite, so EvaluateSimplex throws before Check can write a centroid into x,
// and x stays 0.
TEST(Minim, OnlyInfiniteStartRaisesButOneFiniteVertexProceeds) {
  TMathFunction fn(1);
  fn.SetObjective([](const TVariateArray&) { return kInf; });
  TVariateArray x{0.0};
  try {
    (void)fn.Minim(x, {1.0}, nullptr, 10, 0, 100);
    FAIL();
  } catch (const EMathFunction& e) {
    EXPECT_STREQ(e.what(), kNoValidEvaluations);
  }
  EXPECT_EQ(x, TVariateArray{0.0});
  // Vertices at +0.5 and -0.5: only the first is finite.
  fn.SetObjective([](const TVariateArray& v) { return v[0] < 0.0 ? kInf : (v[0] - 1) * (v[0] - 1); });
  EXPECT_EQ(fn.Minim(x, {1.0}, nullptr, 10, 0, 10000), TMinimStatus::Converged);
  EXPECT_NEAR(x[0], 1.0, 1e-3);
}

// A NaN becomes +infinity in AsMinimand, and then 8 |worst vertex value| in Replaced, so no NaN
// point can become the best vertex.
TEST(Minim, NaNObjectiveIsNeverTheMinimum) {
  TMathFunction fn(2);
  fn.SetObjective([](const TVariateArray& v) {
    if (v[0] > 1.5) return std::nan("");
    return (v[0] - 1) * (v[0] - 1) + v[1] * v[1];
  });
  TVariateArray x{0.0, 0.5};
  EXPECT_EQ(fn.Minim(x, {1.0, 1.0}, nullptr, 20, 0, 10000), TMinimStatus::Converged);
  EXPECT_TRUE(std::isfinite(fn.FitValue()));
  EXPECT_NEAR(x[0], 1.0, 1e-3);
  EXPECT_NEAR(x[1], 0.0, 1e-3);
}

// With nloop 5 and maxfn 20, the first check after the 20th evaluation returns BudgetExceeded. By
// then x holds the centroid and FitValue holds its value, which is finite here and so matches
// Rosenbrock(x) exactly.
TEST(Minim, BudgetExhaustionReturnsOneWithTheCentroid) {
  TMathFunction fn(2);
  fn.SetObjective(Rosenbrock);
  TVariateArray x{-1.2, 1.0};
  TProgressLog log;
  EXPECT_EQ(fn.Minim(x, {0.5, 0.5}, &log, 5, 4, 20), TMinimStatus::BudgetExceeded);
  EXPECT_EQ(fn.FitValue(), Rosenbrock(x));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Progress report every 4 function evaluations.");
  EXPECT_EQ(log.back().rfind("Function value at centroid : ", 0), 0u);
}

// With iprint 5, the first report comes at evaluation 5 and writes its count, value and parameter
// lines straight after the header. Evaluate reports min(evaluations, maxfn), which keeps done at
// or below the total of 10000.
TEST(Minim, ProgressLogReportsAndEndsOnConvergence) {
  TMathFunction fn(2);
  fn.SetObjective([](const TVariateArray& v) { return (v[0] - 1) * (v[0] - 1) + (v[1] - 2) * (v[1] - 2); });
  TVariateArray x{0.0, 0.0};
  TProgressLog log;
  int progressCalls = 0;
  const ProgressCallback progress = [&](std::int64_t done, std::int64_t total) {
    EXPECT_LE(done, total);
    EXPECT_EQ(total, 10000);
    ++progressCalls;
    return ProgressAnswer::Continue;
  };
  EXPECT_EQ(fn.Minim(x, {0.5, 0.5}, &log, 10, 5, 10000, progress), TMinimStatus::Converged);
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0], "Progress report every 5 function evaluations.");
  EXPECT_EQ(log[1], "5 evaluations.");
  EXPECT_EQ(log[2].rfind("    Function Value : ", 0), 0u);
  EXPECT_EQ(log[3].rfind("    Parameters : ", 0), 0u);
  EXPECT_EQ(log.back(), "Minim Ends.");
  EXPECT_NE(std::find(log.begin(), log.end(), "Initial evidence of convergence."), log.end());
  EXPECT_GT(progressCalls, 0);
}

// A cancel leaves the point, the fit value and the log as they were before the call, whether it
// comes with the first report or late in the search.
TEST(Minim, CancelLeavesPointFitValueAndLogAsBefore) {
  // Cancel is answered on the first or the third progress call. Minim puts back x, the fit value
  // of -7 and the log truncated to its one earlier line. The test also expects no progress call
  // after the one that cancels.
  for (int cancelAt : {1, 3}) {
    TMathFunction fn(2);
    fn.SetObjective(Rosenbrock);
    fn.SetFitValue(-7.0);
    TVariateArray x{-1.2, 1.0};
    TProgressLog log{"earlier line"};
    int calls = 0;
    const ProgressCallback progress = [&](std::int64_t, std::int64_t) {
      return ++calls >= cancelAt ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
    };
    EXPECT_EQ(fn.Minim(x, {0.5, 0.5}, &log, 5, 4, 2000, progress), TMinimStatus::Cancelled) << cancelAt;
    EXPECT_EQ(x, (TVariateArray{-1.2, 1.0})) << cancelAt;
    EXPECT_EQ(fn.FitValue(), -7.0) << cancelAt;
    EXPECT_EQ(log, TProgressLog{"earlier line"}) << cancelAt;
    EXPECT_EQ(calls, cancelAt);
  }
}

// No objective is set, so the test expects the first objective call in BrentMax to raise
// EMathFunction.
TEST(Optimisers, MissingObjectiveRaises) {
  TMathFunction fn(1);
  TVariateArray x{0.0};
  EXPECT_THROW(fn.BrentMax(0, x, 0.0, 1.0), EMathFunction);
}

}  // namespace
}  // namespace qf
