// The optimisers of TMathFunction: bounded Nelder-Mead simplex, Brent's one-dimensional
// minimiser and maximiser, minimum bracketing and Brent's root finder. None allocates per
// evaluation: the objective sees the caller's array with one coordinate changed in place.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "numeric/brent.h"
#include "numeric/math_function.h"

namespace qf {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kBrentIterations = 100;
constexpr int kZBrentIterations = 100;
constexpr int kBracketSteps = 100;
constexpr double kGoldenRatio = 1.618034;
constexpr double kBracketGrowthLimit = 100.0;
constexpr double kBracketTiny = 1e-20;
constexpr double kZeroValue = 1e-12;

// A NaN objective is never a better point when minimising.
double AsMinimand(double f) {
  return std::isnan(f) ? kInf : f;
}

std::string General(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

void CheckCoordinate(const TVariateArray& x, std::int32_t i, const char* operation) {
  if (i < 0 || static_cast<size_t>(i) >= x.size()) {
    throw EMathFunction(std::string("Error: ") + operation + ": parameter index " + std::to_string(i) +
                        " is outside the point of " + std::to_string(x.size()) + " values");
  }
}

}  // namespace

// Nelder-Mead on the free coordinates: reflection r = c + (c - x_hi), expansion
// e = c + 2(r - c), contraction z = (x_hi + c)/2, shrink x_j = (x_j + x_lo)/2, every point
// clamped into the box. Every nloop iterations the centroid is evaluated and the search stops
// when the spread of the vertex values, sqrt(sum (f_j - mean)^2 / (k+1)), stays below the
// tolerance over two checks with means within the tolerance.
int TMathFunction::Minim(TVariateArray& x, const TVariateArray& step, TProgressLog* log, int nloop,
                         int iprint, int maxfn, const std::function<void()>& progress) {
  if (FCount == 0) return 3;
  if (nloop < 1) return 4;
  CheckPoint(x, "Minim");
  if (step.size() != x.size()) {
    throw EMathFunction("Error: Minim: " + std::to_string(step.size()) + " steps for " +
                        std::to_string(x.size()) + " parameters");
  }
  if (log == nullptr) iprint = 0;
  const bool logging = iprint > 0;
  const size_t n = x.size();

  long long evaluations = 0;
  auto bound = [&](TVariateArray& p) {
    for (size_t j = 0; j < n; ++j) {
      const auto index = static_cast<std::int32_t>(j);
      const double lower = GetLowerBound(index);
      const double upper = GetUpperBound(index);
      if (p[j] < lower) p[j] = lower;
      if (p[j] > upper) p[j] = upper;
    }
  };
  auto report = [&](const TVariateArray& p, double value) {
    log->push_back(std::to_string(evaluations) + " evaluations.");
    log->push_back("    Function Value : " + General(value));
    log->push_back("    Parameters : " + General(p[0]));
    for (size_t j = 1; j < n; ++j) log->push_back("                 " + General(p[j]));
    if (progress) progress();
  };
  auto reportDue = [&] { return logging && evaluations % iprint == 0; };
  // Clamps p in place and evaluates it; `deferReport` leaves the progress lines to the caller.
  auto evaluate = [&](TVariateArray& p, bool deferReport = false) {
    bound(p);
    const double f = AsMinimand(CallObjective(p));
    ++evaluations;
    if (!deferReport && reportDue()) report(p, f);
    return f;
  };

  if (logging) log->push_back("Progress report every " + std::to_string(iprint) + " function evaluations.");

  std::vector<size_t> freeIndex;
  for (size_t j = 0; j < n; ++j) {
    if (step[j] != 0.0) freeIndex.push_back(j);
  }
  const size_t k = freeIndex.size();
  if (k == 0) {
    FFitValue = evaluate(x);
    return 0;
  }

  // Vertex 0 is x + step/2; vertex m moves free coordinate m-1 down a whole step and puts the
  // one before it back to its start value. The chain is built unclamped, so that vertex m
  // holds x - step/2 in its own coordinate even when vertex 0 was held at a bound there.
  std::vector<TVariateArray> simplex(k + 1, x);
  TVariateArray vertex = x;
  for (size_t j = 0; j < n; ++j) vertex[j] = x[j] + step[j] / 2.0;
  simplex[0] = vertex;
  bound(simplex[0]);
  for (size_t m = 1; m <= k; ++m) {
    vertex[freeIndex[m - 1]] -= step[freeIndex[m - 1]];
    if (m >= 2) vertex[freeIndex[m - 2]] = x[freeIndex[m - 2]];
    simplex[m] = vertex;
    bound(simplex[m]);
  }
  std::vector<double> values(k + 1);
  for (size_t m = 0; m <= k; ++m) values[m] = evaluate(simplex[m]);
  double finiteSum = 0.0;
  bool anyFinite = false;
  for (double v : values) {
    if (std::isfinite(v)) {
      finiteSum += v;
      anyFinite = true;
    }
  }
  if (!anyFinite) throw EMathFunction(kNoValidEvaluations);
  for (double& v : values) {
    if (!std::isfinite(v)) v = 10.0 * std::abs(finiteSum) + 1.0;
  }

  TVariateArray centre = simplex[0];
  TVariateArray reflected = simplex[0];
  TVariateArray expanded = simplex[0];
  TVariateArray contracted = simplex[0];
  const double kf = static_cast<double>(k);
  int loop = 0;
  bool convergenceMark = false;
  double savedMean = 0.0;
  double hmax = 0.0;
  auto replaced = [&](double f) { return std::isfinite(f) ? f : 8.0 * std::abs(hmax); };

  for (;;) {
    ++loop;
    size_t hi = 0;
    size_t lo = 0;
    for (size_t m = 1; m <= k; ++m) {
      if (values[m] > values[hi]) hi = m;
      if (values[m] < values[lo]) lo = m;
    }
    hmax = values[hi];
    const double hmin = values[lo];

    for (size_t j : freeIndex) {
      double sum = 0.0;
      for (size_t m = 0; m <= k; ++m) {
        if (m != hi) sum += simplex[m][j];
      }
      centre[j] = sum / kf;
    }
    for (size_t j : freeIndex) reflected[j] = centre[j] + (centre[j] - simplex[hi][j]);
    const double fr = replaced(evaluate(reflected));

    if (fr < hmin) {
      for (size_t j : freeIndex) expanded[j] = centre[j] + 2.0 * (reflected[j] - centre[j]);
      const double fe = replaced(evaluate(expanded));
      // Accepted against the best vertex, not against the reflected point.
      if (fe < hmin) {
        simplex[hi] = expanded;
        values[hi] = fe;
      } else {
        simplex[hi] = reflected;
        values[hi] = fr;
      }
    } else {
      bool belowAnother = false;
      for (size_t m = 0; m <= k; ++m) {
        if (m != hi && fr < values[m]) belowAnother = true;
      }
      if (belowAnother) {
        simplex[hi] = reflected;
        values[hi] = fr;
      } else {
        if (fr <= hmax) {
          simplex[hi] = reflected;
          values[hi] = fr;
          hmax = fr;
        }
        for (size_t j : freeIndex) contracted[j] = 0.5 * simplex[hi][j] + 0.5 * centre[j];
        const double fz = replaced(evaluate(contracted));
        if (fz > hmax) {
          for (size_t m = 0; m <= k; ++m) {
            if (m == lo) continue;
            for (size_t j : freeIndex) simplex[m][j] = 0.5 * (simplex[m][j] + simplex[lo][j]);
            values[m] = replaced(evaluate(simplex[m]));
          }
        } else {
          simplex[hi] = contracted;
          values[hi] = fz;
        }
      }
    }

    if (loop < nloop) continue;

    double mean = 0.0;
    for (double v : values) mean += v;
    mean /= kf + 1.0;
    double squares = 0.0;
    for (double v : values) squares += (v - mean) * (v - mean);
    const double spread = std::sqrt(squares / (kf + 1.0));

    for (size_t j : freeIndex) {
      double sum = 0.0;
      for (size_t m = 0; m <= k; ++m) sum += simplex[m][j];
      x[j] = sum / (kf + 1.0);
    }
    FFitValue = replaced(evaluate(x, true));

    if (evaluations > maxfn) {
      if (logging) {
        log->push_back("Number of function evaluations exceeds " + std::to_string(maxfn));
        log->push_back("Standard error of function values of last simplex " + General(spread));
        log->push_back("Centroid of last simplex : ");
        for (double v : x) log->push_back(General(v));
        log->push_back("Function value at centroid : " + General(FFitValue));
      }
      return 1;
    }
    loop = 0;
    if (spread >= FTolerance) {
      convergenceMark = false;
      if (reportDue()) report(x, FFitValue);
      continue;
    }
    if (logging) {
      log->push_back("Initial evidence of convergence.");
      if (reportDue()) report(x, FFitValue);
    }
    if (!convergenceMark || std::abs(mean - savedMean) >= FTolerance) {
      convergenceMark = true;
      savedMean = mean;
      continue;
    }
    if (logging) {
      log->push_back("Convergence on minimum after " + std::to_string(evaluations) +
                     " function evaluations.");
      log->push_back("Minimum at " + General(x[0]));
      for (size_t j = 1; j < n; ++j) log->push_back(General(x[j]));
      log->push_back("Minimum Function Value " + General(FFitValue));
      log->push_back("Minim Ends.");
    }
    return 0;
  }
}

// Brent's minimiser and maximiser along coordinate i, with the object's relative tolerance.
// The objective sees the caller's array with x[i] moved to each trial point.
double TMathFunction::Brent(std::int32_t i, TVariateArray& x, double a, double b) {
  CheckCoordinate(x, i, "Brent");
  const double fStart = AsMinimand(CallObjective(x));
  const double expected = AsMinimand(FFitValue);
  if (!(fStart == expected || std::abs(fStart - expected) <= FTolerance)) throw EMathFunction("DEBUG");
  const auto at = static_cast<size_t>(i);
  const TMinimum m = MinimiseBrent(
      [&](double t) {
        x[at] = t;
        return CallObjective(x);
      },
      a, b, x[at], expected, {.relTolerance = FTolerance, .iterations = kBrentIterations});
  x[at] = m.x;
  FFitValue = m.value;
  if (!m.converged) throw EIterations(std::string("Brent ") + kTooManyIterations);
  return m.value;
}

double TMathFunction::BrentMax(std::int32_t i, TVariateArray& x, double a, double b) {
  CheckCoordinate(x, i, "BrentMax");
  const auto at = static_cast<size_t>(i);
  const double fStart = CallObjective(x);
  const TMaximum m = MaximiseBrent(
      [&](double t) {
        x[at] = t;
        return CallObjective(x);
      },
      a, b, x[at], fStart, {.relTolerance = FTolerance, .iterations = kBrentIterations});
  x[at] = m.x;
  if (!m.converged) throw EIterations(std::string("BrentMax ") + kTooManyIterations);
  return m.value;
}

// Downhill bracketing from (a, b): c = b + 1.618034 (b - a), then parabolic extrapolation
// u = b - ((b - c)q - (b - a)r) / (2(q - r)) with r = (b - a)(f_b - f_c), q = (b - c)(f_b - f_a),
// limited to b + 100 (c - b), until f_c rises above f_b or c is held at a bound.
void TMathFunction::BracketMinimum(double& a, double& c, TVariateArray& x, std::int32_t i, double& fc,
                                   double& fa) {
  CheckCoordinate(x, i, "BracketMinimum");
  const auto at = static_cast<size_t>(i);
  auto f = [&](double t) {
    if (!std::isfinite(t)) throw EIterations("BracketMinimum Error: the search point is no longer finite");
    x[at] = t;
    return AsMinimand(CallObjective(x));
  };
  auto clamp = [&](double& t) { return !ClampToBounds(i, t); };

  double b = x[at];
  double fb = f(b);
  fa = f(a);
  if (fb > fa) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  c = b + kGoldenRatio * (b - a);
  bool clamped = clamp(c);
  fc = f(c);
  int steps = 0;
  while (!clamped && fb >= fc) {
    // A flat or forever-falling objective never turns up: give up rather than run to infinity.
    if (++steps > kBracketSteps) throw EIterations(std::string("BracketMinimum ") + kTooManyIterations);
    const double r = (b - a) * (fb - fc);
    const double q = (b - c) * (fb - fa);
    double den = q - r;
    if (std::abs(den) <= kBracketTiny) den = den < 0.0 ? -kBracketTiny : kBracketTiny;
    double u = b - ((b - c) * q - (b - a) * r) / (2.0 * den);
    // The growth limit is kept inside the bounds too, so that no trial point leaves them.
    double ulim = b + kBracketGrowthLimit * (c - b);
    const bool ulimClamped = clamp(ulim);
    double fu = 0.0;
    clamped = false;
    if ((b - u) * (u - c) > 0.0) {
      fu = f(u);
      if (fu < fc) {
        x[at] = u;
        FFitValue = fu;
        return;
      }
      if (fu > fb) {
        c = u;
        fc = fu;
        break;
      }
      u = c + kGoldenRatio * (c - b);
      clamped = clamp(u);
      fu = f(u);
    } else if ((c - u) * (u - ulim) > 0.0) {
      fu = f(u);
      if (fu < fc) {
        // Shift the whole triple, so that every value stays with its own point.
        b = c;
        fb = fc;
        c = u;
        fc = fu;
        u = c + kGoldenRatio * (c - b);
        clamped = clamp(u);
        fu = f(u);
      }
    } else if ((u - ulim) * (ulim - c) >= 0.0) {
      u = ulim;
      clamped = ulimClamped;
      fu = f(u);
    } else {
      u = c + kGoldenRatio * (c - b);
      clamped = clamp(u);
      fu = f(u);
    }
    a = b;
    b = c;
    c = u;
    fa = fb;
    fb = fc;
    fc = fu;
  }
  x[at] = b;
  FFitValue = fb;
}

// Brent's root finder, closing the bracket to 2 (3e-8 |x|) + tolerance/2 or to |f| <= 1e-12.
double TMathFunction::ZBrent(std::int32_t i, TVariateArray& x, double x1, double x2) {
  CheckCoordinate(x, i, "ZBrent");
  const auto at = static_cast<size_t>(i);
  auto f = [&](double t) {
    x[at] = t;
    const double v = CallObjective(x);
    if (std::isnan(v)) throw EMathFunction("Error: ZBrent: the function is not a number at " + General(t));
    return v;
  };
  const double fa = f(x2);
  const double fb = f(x1);
  if ((fa > 0.0 && fb > 0.0) || (fa < 0.0 && fb < 0.0)) throw EMathFunction(kRootNotBracketted);
  const TRootSettings set{DefaultTolerance, 0.5 * FTolerance, kZeroValue, kZBrentIterations};
  double root = 0.0;
  if (!BrentRoot(f, x2, fa, x1, fb, x1, set, root))
    throw EIterations(std::string("ZBrent ") + kTooManyIterations);
  return root;
}

}  // namespace qf
