// Tests of Brent's maximiser.
#include "population/optimum_search.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qf {
namespace {

// The search stops when the bracket is within about 2 (0.001 |x| + 1e-10) of x.
constexpr double kSearch = 5e-3;

TEST(OptimumSearch, FindsMaximaInsideAndNearEachEndOfTheBracket) {
  const double peaks[] = {0.75, 0.002, 1.998, 1.0};
  for (double peak : peaks) {
    auto g = [peak](double x) { return -(x - peak) * (x - peak); };
    const TMaximum m = MaximiseBrent(g, 0.0, 2.0, 1.0, g(1.0));
    EXPECT_TRUE(m.converged) << peak;
    EXPECT_NEAR(m.x, peak, kSearch * std::max(1.0, peak)) << peak;
    EXPECT_GE(m.value, g(1.0)) << peak;
  }
}

TEST(OptimumSearch, SmoothNonQuadraticMaximum) {
  // x exp(-x) peaks at 1; start away from it.
  auto g = [](double x) { return x * std::exp(-x); };
  const TMaximum m = MaximiseBrent(g, 0.0, 4.0, 2.5, g(2.5));
  EXPECT_NEAR(m.x, 1.0, kSearch);
}

TEST(OptimumSearch, NaNValuesAreNeverAccepted) {
  auto g = [](double x) { return x > 1.5 ? std::nan("") : -(x - 1.2) * (x - 1.2); };
  const TMaximum m = MaximiseBrent(g, 0.0, 3.0, 1.0, g(1.0));
  EXPECT_NEAR(m.x, 1.2, kSearch);
  EXPECT_FALSE(std::isnan(m.value));
}

TEST(OptimumSearch, IterationLimitStopsWithTheBestPoint) {
  auto g = [](double x) { return -(x - 0.3) * (x - 0.3); };
  const TMaximum m = MaximiseBrent(g, 0.0, 2.0, 1.0, g(1.0), 0.001, 2);
  EXPECT_FALSE(m.converged);
  EXPECT_EQ(m.iterations, 2);
  EXPECT_GE(m.value, g(1.0));
}

}  // namespace
}  // namespace qf
