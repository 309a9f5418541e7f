// Brent's one-dimensional methods on a callable double(double): the root finder and the
// minimiser / maximiser. The function optimisers of TMathFunction and the population models'
// equilibrium and optimum searches all run these. They are templates so that the callable is
// inlined: nothing is allocated and no indirect call is made per evaluation.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace qf {

// --- Root ------------------------------------------------------------------------------------

struct TRootSettings {
  double relTolerance;  // the bracket is closed to 2 relTolerance |x| + absTolerance
  double absTolerance;
  double valueTolerance;  // or |f(x)| is at most this
  int iterations;
};

// Brent's root search of f between a and b, whose values fa and fb are known and differ in
// sign (the caller checks); `last` is the point f saw last. f is evaluated last at the
// returned root, so an owner whose state f fills holds the root's state. Returns true with
// the root in x; false, with x the last point tried, when the iterations run out.
// Exceptions of f pass through.
template <class F>
[[nodiscard]] bool BrentRoot(F&& f, double a, double fa, double b, double fb, double last,
                             const TRootSettings& set, double& x);

// --- Extremum --------------------------------------------------------------------------------

inline constexpr double kBrentAbsTolerance = 1e-10;

struct TExtremumSettings {
  double relTolerance;                       // stop when the bracket around x is within
  double absTolerance = kBrentAbsTolerance;  // 2 (relTolerance |x| + absTolerance)
  int iterations = 100;
};

// The end of a search: the best point, its value, the iterations used (each one a test of the
// stopping rule, followed by one evaluation unless it stopped) and whether the rule was met.
struct [[nodiscard]] TExtremum {
  double x = 0.0;
  double value = 0.0;
  int iterations = 0;
  bool converged = false;  // false when the iteration limit stopped the search
};
using TMinimum = TExtremum;
using TMaximum = TExtremum;

// Minimises h over [a, b] (either order) from x, inside the bracket, whose value hx is known.
// A NaN value counts as +infinity: it never replaces the best point. The minimal step goes in
// the direction of the last step d. Exceptions of h pass through.
template <class F>
TMinimum MinimiseBrent(F&& h, double a, double b, double x, double hx, const TExtremumSettings& set);

// The same search for the maximum of g (minimising -g): a NaN value counts as -infinity.
template <class F>
TMaximum MaximiseBrent(F&& g, double a, double b, double x, double gx, const TExtremumSettings& set);

// --- Implementation --------------------------------------------------------------------------

namespace brent_detail {
inline bool SameSign(double p, double q) {
  return (p > 0.0 && q > 0.0) || (p < 0.0 && q < 0.0);
}
inline double Minimand(double v) {
  return std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
}
}  // namespace brent_detail

// Inverse quadratic interpolation through (a, f_a), (b, f_b), (c, f_c) where it stays inside
// the bracket and shrinks fast enough, bisection otherwise: with s = f_b/f_a, q = f_a/f_c,
// r = f_b/f_c the step is p/q', p = s (2 xm q (q - r) - (b - a)(r - 1)),
// q' = (q - 1)(r - 1)(s - 1); the secant p = 2 xm s, q' = 1 - s when a = c.
template <class F>
[[nodiscard]] bool BrentRoot(F&& f, double a, double fa, double b, double fb, double last,
                             const TRootSettings& set, double& x) {
  double c = b;
  double fc = fb;
  double d = b - a;
  double e = d;
  for (int iteration = 0; iteration < set.iterations; ++iteration) {
    if (brent_detail::SameSign(fb, fc)) {
      c = a;
      fc = fa;
      d = b - a;
      e = d;
    }
    if (std::abs(fc) < std::abs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol1 = 2.0 * set.relTolerance * std::abs(b) + set.absTolerance;
    const double xm = 0.5 * (c - b);
    if (std::abs(xm) <= tol1 || std::abs(fb) <= set.valueTolerance) {
      // After the swap b may not be the last point seen.
      if (last != b) f(b);
      x = b;
      return true;
    }
    if (std::abs(e) >= tol1 && std::abs(fa) > std::abs(fb)) {
      const double s = fb / fa;
      double p = 0.0;
      double q = 0.0;
      if (a == c) {
        p = 2.0 * xm * s;
        q = 1.0 - s;
      } else {
        q = fa / fc;
        const double r = fb / fc;
        p = s * (2.0 * xm * q * (q - r) - (b - a) * (r - 1.0));
        q = (q - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (p > 0.0) q = -q;
      p = std::abs(p);
      if (2.0 * p < std::min(3.0 * xm * q - std::abs(tol1 * q), std::abs(e * q))) {
        e = d;
        d = p / q;
      } else {
        d = xm;
        e = d;
      }
    } else {
      d = xm;
      e = d;
    }
    a = b;
    fa = fb;
    b += std::abs(d) > tol1 ? d : (xm >= 0.0 ? tol1 : -tol1);
    fb = f(b);
    last = b;
  }
  x = b;
  return false;
}

// Parabola through (x, h_x), (w, h_w), (v, h_v): step d = p/q with r = (x - w)(h_x - h_v),
// q = 2((x - v)(h_x - h_w) - r), p = -sign(q)((x - v)(h_x - h_w)(x - v) - (x - w) r), accepted
// when it stays inside the bracket and is below half the step before last; otherwise a golden
// section step of 0.381966 = (3 - sqrt 5)/2 into the larger part.
namespace brent_detail {
// h never returns NaN here: the public entry points map it to +infinity.
template <class F>
TMinimum Minimise(F&& h, double a, double b, double x, double hx, const TExtremumSettings& set) {
  constexpr double kGoldenSection = 0.381966;
  if (a > b) std::swap(a, b);
  double w = x;
  double v = x;
  double hw = hx;
  double hv = hx;
  double d = 0.0;
  double e = 0.0;
  TMinimum result;
  for (int iteration = 1; iteration <= set.iterations; ++iteration) {
    result.iterations = iteration;
    const double xm = 0.5 * (a + b);
    const double tol1 = set.relTolerance * std::abs(x) + set.absTolerance;
    const double tol2 = 2.0 * tol1;
    if (std::abs(x - xm) <= tol2 - 0.5 * (b - a)) {
      result.converged = true;
      break;
    }
    bool parabolic = false;
    if (std::abs(e) > tol1) {
      const double r = (x - w) * (hx - hv);
      double q = (x - v) * (hx - hw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::abs(q);
      const double etemp = e;
      e = d;
      if (std::abs(p) < std::abs(0.5 * q * etemp) && p > q * (a - x) && p < q * (b - x)) {
        parabolic = true;
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = xm - x >= 0.0 ? tol1 : -tol1;
      }
    }
    if (!parabolic) {
      e = x >= xm ? a - x : b - x;
      d = kGoldenSection * e;
    }
    // The smallest step still goes in the direction of d.
    const double u = std::abs(d) >= tol1 ? x + d : x + (d >= 0.0 ? tol1 : -tol1);
    const double hu = h(u);
    if (hu <= hx) {
      if (u >= x) {
        a = x;
      } else {
        b = x;
      }
      v = w;
      hv = hw;
      w = x;
      hw = hx;
      x = u;
      hx = hu;
    } else {
      if (u < x) {
        a = u;
      } else {
        b = u;
      }
      if (hu <= hw || w == x) {
        v = w;
        hv = hw;
        w = u;
        hw = hu;
      } else if (hu <= hv || v == x || v == w) {
        v = u;
        hv = hu;
      }
    }
  }
  result.x = x;
  result.value = hx;
  return result;
}

}  // namespace brent_detail

template <class F>
TMinimum MinimiseBrent(F&& h, double a, double b, double x, double hx, const TExtremumSettings& set) {
  return brent_detail::Minimise([&h](double t) { return brent_detail::Minimand(h(t)); }, a, b, x,
                                brent_detail::Minimand(hx), set);
}

// The NaN test comes before the negation: testing -g(t) makes the loop markedly slower.
template <class F>
TMaximum MaximiseBrent(F&& g, double a, double b, double x, double gx, const TExtremumSettings& set) {
  auto minimand = [](double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : -v; };
  TMaximum m = brent_detail::Minimise([&g, &minimand](double t) { return minimand(g(t)); }, a, b, x,
                                      minimand(gx), set);
  m.value = -m.value;
  return m;
}

}  // namespace qf
