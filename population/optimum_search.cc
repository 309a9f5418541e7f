// Brent's maximiser with a relative tolerance.
#include "population/optimum_search.h"

#include <cmath>
#include <utility>

namespace qf {

namespace {
// Fraction of the larger segment taken by a golden-section step.
constexpr double kGolden = 0.381966;  // (3 - sqrt 5) / 2
// Keeps tol1 above zero when x is 0, where the relative tolerance alone would give 0.
constexpr double kAbsoluteTolerance = 1e-10;

// True when u is not below v; NaN is below everything.
bool NotBelow(double u, double v) { return u >= v || (std::isnan(v) && !std::isnan(u)); }
}  // namespace

// Needs gx = g(x) on entry and returns the best point found, its value, the iterations used and
// whether the bracket closed.
TMaximum MaximiseBrent(const std::function<double(double)>& g, double a, double b, double x, double gx,
                       double relTol, int maxIterations) {
  if (a > b) std::swap(a, b);
  double w = x, v = x, gw = gx, gv = gx;
  double d = 0.0, e = 0.0;
  TMaximum result;
  for (int iter = 1; iter <= maxIterations; ++iter) {
    result.iterations = iter;
    const double m = 0.5 * (a + b);
    const double tol1 = relTol * std::fabs(x) + kAbsoluteTolerance;
    const double tol2 = 2.0 * tol1;
    // Stops once b - a is at most 2 tol2 - 2|x - m|, i.e. the bracket is at most 4 tol1 wide with
    // x near its midpoint.
    if (std::fabs(x - m) <= tol2 - 0.5 * (b - a)) {
      result.converged = true;
      break;
    }
    bool golden = true;
    if (std::fabs(e) > tol1) {
      // Parabola through (x, gx), (w, gw), (v, gv); its vertex is x + p/q.
      const double r = (x - w) * (gx - gv);
      double q = (x - v) * (gx - gw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double eOld = e;
      e = d;
      // The parabolic step is rejected when it is not less than half the step before last or its
      // vertex leaves (a, b).
      if (!(std::fabs(p) >= std::fabs(0.5 * q * eOld) || p <= q * (a - x) || p >= q * (b - x))) {
        d = p / q;
        const double u = x + d;
        // Keeps u at least tol2 from either end by stepping tol1 toward the midpoint.
        if (u - a < tol2 || b - u < tol2) d = m - x >= 0.0 ? tol1 : -tol1;
        golden = false;
      }
    }
    if (golden) {
      e = x >= m ? a - x : b - x;
      d = kGolden * e;
    }
    // Points closer than tol1 to x are never evaluated.
    const double u = std::fabs(d) >= tol1 ? x + d : x + (d >= 0.0 ? tol1 : -tol1);
    const double gu = g(u);
    if (NotBelow(gu, gx)) {
      if (u >= x) {
        a = x;
      } else {
        b = x;
      }
      v = w;
      gv = gw;
      w = x;
      gw = gx;
      x = u;
      gx = gu;
    } else {
      if (u < x) {
        a = u;
      } else {
        b = u;
      }
      // w and v hold the second- and third-best points for the next parabola.
      if (NotBelow(gu, gw) || w == x) {
        v = w;
        gv = gw;
        w = u;
        gw = gu;
      } else if (NotBelow(gu, gv) || v == x || v == w) {
        v = u;
        gv = gu;
      }
    }
  }
  result.x = x;
  result.value = gx;
  return result;
}

}  // namespace qf
