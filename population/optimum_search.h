// One-dimensional maximisation by Brent's method (golden section with parabolic steps) with a
// relative tolerance, used by the population models' search for the optimum fishing level.
#pragma once

#include <functional>

namespace qf {

struct TMaximum {
  double x = 0.0;       // the maximiser found
  double value = 0.0;   // g(x)
  int iterations = 0;   // iterations used
  bool converged = false;  // false when the iteration limit stopped the search
};

// Maximises g over [a, b] from x (inside the bracket) whose value gx is known, stopping when
// the bracket around x is within 2 (relTol |x| + 1e-10) or after maxIterations. The minimal
// step goes in the direction of the last step d. A NaN value counts as lower than any other.
TMaximum MaximiseBrent(const std::function<double(double)>& g, double a, double b, double x, double gx,
                       double relTol = 0.001, int maxIterations = 150);

}  // namespace qf
