// Tests of Brent's root finder, minimiser and maximiser on callables.
#include "numeric/brent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qf {
namespace {

// The searches stop when the bracket is within about 2 (0.001 |x| + 1e-10) of x.
constexpr double kSearch = 5e-3;
// A root closed to 2 (1e-15 |x|) leaves it within a few units in the last place.
constexpr double kRoot = 1e-13;
// Relative tolerance 0.001 with the default absolute tolerance 1e-10, and 150 iterations at most.
constexpr TExtremumSettings kCoarse{.relTolerance = 0.001, .iterations = 150};
// With no absolute or value tolerance, only the relative bracket width of 1e-15 stops the search,
// within 200 iterations.
constexpr TRootSettings kTightRoot{1e-15, 0.0, 0.0, 200};

TEST(MaximiseBrent, FindsMaximaInsideAndNearEachEndOfTheBracket) {
  // 0.002 and 1.998 sit near the ends of [0, 2]; 1.0 is the starting point itself.
  const double peaks[] = {0.75, 0.002, 1.998, 1.0};
  for (double peak : peaks) {
    auto g = [peak](double x) { return -(x - peak) * (x - peak); };
    const TMaximum m = MaximiseBrent(g, 0.0, 2.0, 1.0, g(1.0), kCoarse);
    EXPECT_TRUE(m.converged) << peak;
    EXPECT_NEAR(m.x, peak, kSearch * std::max(1.0, peak)) << peak;
    EXPECT_GE(m.value, g(1.0)) << peak;
    // The reported value is the negated minimand at x, so it equals g(m.x) exactly.
    EXPECT_EQ(m.value, g(m.x)) << peak;
  }
}

TEST(MaximiseBrent, SmoothNonQuadraticMaximumWithTheBracketReversed) {
  // x exp(-x) peaks at 1; start away from it.
  auto g = [](double x) { return x * std::exp(-x); };
  // The bracket is given as (4, 0); Minimise swaps it into ascending order.
  const TMaximum m = MaximiseBrent(g, 4.0, 0.0, 2.5, g(2.5), kCoarse);
  EXPECT_TRUE(m.converged);
  EXPECT_NEAR(m.x, 1.0, kSearch);
}

TEST(MaximiseBrent, NaNValuesAreNeverAccepted) {
  // Values past 1.5 are NaN, which the maximiser treats as -infinity, so it never moves there.
  auto g = [](double x) { return x > 1.5 ? std::nan("") : -(x - 1.2) * (x - 1.2); };
  const TMaximum m = MaximiseBrent(g, 0.0, 3.0, 1.0, g(1.0), kCoarse);
  EXPECT_NEAR(m.x, 1.2, kSearch);
  EXPECT_FALSE(std::isnan(m.value));
}

TEST(MaximiseBrent, NaNStartIsReplacedByTheFirstNumber) {
  auto g = [](double x) { return x == 2.0 ? std::nan("") : -(x - 1.2) * (x - 1.2); };
  // The NaN start value counts as -infinity, so the first finite value replaces it.
  const TMaximum m = MaximiseBrent(g, 0.0, 3.0, 2.0, std::nan(""), kCoarse);
  EXPECT_NEAR(m.x, 1.2, kSearch);
  EXPECT_TRUE(std::isfinite(m.value));
}

TEST(MaximiseBrent, IterationLimitStopsWithTheBestPoint) {
  auto g = [](double x) { return -(x - 0.3) * (x - 0.3); };
  // The second iteration ends without meeting the stopping rule, so converged stays false and
  // iterations reads 2.
  const TMaximum m = MaximiseBrent(g, 0.0, 2.0, 1.0, g(1.0), {.relTolerance = 0.001, .iterations = 2});
  EXPECT_FALSE(m.converged);
  EXPECT_EQ(m.iterations, 2);
  EXPECT_GE(m.value, g(1.0));
}

TEST(MinimiseBrent, TighterToleranceGivesACloserMinimiser) {
  // t^4 - 3t is least at t = (3/4)^(1/3).
  auto h = [](double t) { return t * t * t * t - 3.0 * t; };
  const double minimiser = std::cbrt(0.75);
  for (double rel : {1e-3, 1e-6, 1e-8}) {
    const TMinimum m = MinimiseBrent(h, 0.0, 2.0, 1.0, h(1.0), {.relTolerance = rel});
    EXPECT_TRUE(m.converged) << rel;
    // The allowed error 4 (rel x + abs) is twice the stopping half-width 2 (rel |x| + abs).
    EXPECT_NEAR(m.x, minimiser, 4.0 * (rel * minimiser + kBrentAbsTolerance)) << rel;
    EXPECT_LE(m.value, h(1.0)) << rel;
  }
}

TEST(BrentRoot, KnownRootsAreTheLastPointEvaluated) {
  struct Case {
    const char* name;
    double (*f)(double);
    double a, b, root;
  };
  const std::vector<Case> cases = {
      {"cos t - t", [](double t) { return std::cos(t) - t; }, 0.0, 1.0, 0.7390851332151607},
      {"t^2 - 2 reversed", [](double t) { return t * t - 2.0; }, 2.0, 0.0, std::sqrt(2.0)},
      {"e^t - 5", [](double t) { return std::exp(t) - 5.0; }, 0.0, 3.0, std::log(5.0)},
      {"steep tanh", [](double t) { return std::tanh(40.0 * (t - 0.3)); }, 0.0, 1.0, 0.3},
  };
  for (const auto& c : cases) {
    std::vector<double> seen;
    auto f = [&](double t) {
      seen.push_back(t);
      return c.f(t);
    };
    const double fa = f(c.a);
    const double fb = f(c.b);
    double x = 0.0;
    // f(c.b) was evaluated after f(c.a), so c.b is the last point seen.
    EXPECT_TRUE(BrentRoot(f, c.a, fa, c.b, fb, c.b, kTightRoot, x)) << c.name;
    EXPECT_NEAR(x, c.root, kRoot) << c.name;
    // When the final swap leaves b different from the last point, BrentRoot evaluates f there
    // again.
    EXPECT_EQ(seen.back(), x) << c.name;
  }
}

TEST(BrentRoot, ValueToleranceStopsEarly) {
  auto f = [](double t) { return t - 0.25; };
  double x = 0.0;
  // In the first iteration c becomes 0 with f = -0.25, which is smaller in magnitude than 0.75, so
  // b and c swap; |f(0)| = 0.25 <= 0.5 stops at once, and f(0) is evaluated again because the last
  // point was 1.
  ASSERT_TRUE(BrentRoot(f, 0.0, f(0.0), 1.0, f(1.0), 1.0, {0.0, 0.0, 0.5, 100}, x));
  EXPECT_EQ(x, 0.0);  // |f(0)| = 0.25 is already within the value tolerance
}

TEST(BrentRoot, ReturnsFalseWhenTheIterationsRunOut) {
  int evaluations = 0;
  auto f = [&](double t) {
    ++evaluations;
    return std::cos(t) - t;
  };
  double x = -1.0;
  // fa and fb are passed in without calling f, so each of the two iterations makes exactly one
  // evaluation.
  EXPECT_FALSE(
      BrentRoot(f, 0.0, 1.0, 1.0, std::cos(1.0) - 1.0, 1.0, {kTightRoot.relTolerance, 0.0, 0.0, 2}, x));
  EXPECT_EQ(evaluations, 2);
  EXPECT_GT(x, 0.0);
  EXPECT_LT(x, 1.0);
}

TEST(BrentRoot, ExceptionsOfTheFunctionPassThrough) {
  struct Stop {};
  auto f = [](double t) -> double {
    if (t < 0.9) throw Stop{};
    return t - 0.5;
  };
  double x = 0.0;
  // With equal |fa| and |fb| the first step bisects to 0.5, where f throws; (void) discards the
  // [[nodiscard]] result.
  EXPECT_THROW((void)BrentRoot(f, 0.0, -0.5, 1.0, 0.5, 1.0, kTightRoot, x), Stop);
}

}  // namespace
}  // namespace qf
