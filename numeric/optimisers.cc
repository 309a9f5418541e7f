// The optimisers of TMathFunction: bounded Nelder-Mead simplex, Brent's one-dimensional
// minimiser and maximiser, minimum bracketing and Brent's root finder. None allocates per
// evaluation: the objective sees the caller's array with one coordinate changed in place.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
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
namespace {

// One simplex search: the simplex, its values and the progress log, with one step of the
// method per member. `Objective` evaluates a point (the function's CallObjective).
template <class Objective>
class TSimplexSearch {
 public:
  TSimplexSearch(const TMathFunction& fn, Objective& objective, TVariateArray& x, double& fitValue,
                 TProgressLog* log, int iprint, int maxfn, const ProgressCallback& progress)
      : FFn(fn),
        FObjective(objective),
        FX(x),
        FFitValue(fitValue),
        FLog(log),
        FIprint(log == nullptr ? 0 : iprint),
        FMaxfn(maxfn),
        FReporter(progress, maxfn),
        FN(x.size()) {}

  bool Logging() const { return FIprint > 0; }
  bool Cancelled() const { return FReporter.Cancelled(); }
  void Log(std::string line) {
    if (Logging()) FLog->push_back(std::move(line));
  }

  // The free coordinates are those whose step is not 0; false when there are none.
  bool FindFreeCoordinates(const TVariateArray& step) {
    for (size_t j = 0; j < FN; ++j) {
      if (step[j] != 0.0) FFree.push_back(j);
    }
    FK = FFree.size();
    return FK > 0;
  }

  // Clamps p in place and evaluates it; `deferReport` leaves the progress lines to the caller.
  double Evaluate(TVariateArray& p, bool deferReport = false) {
    Clamp(p);
    const double f = AsMinimand(FObjective(p));
    ++FEvaluations;
    FReporter.Report(std::min<long long>(FEvaluations, FMaxfn));
    if (!deferReport && ReportDue()) Report(p, f);
    return f;
  }

  // Vertex 0 is x + step/2; vertex m moves free coordinate m-1 down a whole step and puts the
  // one before it back to its start value. The chain is built unclamped, so that vertex m
  // holds x - step/2 in its own coordinate even when vertex 0 was held at a bound there.
  void BuildSimplex(const TVariateArray& step) {
    FSimplex.assign(FK + 1, FX);
    TVariateArray vertex = FX;
    for (size_t j = 0; j < FN; ++j) vertex[j] = FX[j] + step[j] / 2.0;
    FSimplex[0] = vertex;
    Clamp(FSimplex[0]);
    for (size_t m = 1; m <= FK; ++m) {
      vertex[FFree[m - 1]] -= step[FFree[m - 1]];
      if (m >= 2) vertex[FFree[m - 2]] = FX[FFree[m - 2]];
      FSimplex[m] = vertex;
      Clamp(FSimplex[m]);
    }
  }

  // Values of the first simplex; vertices without a finite value get 10 |sum of the finite
  // ones| + 1, worse than any of them. EMathFunction when none is finite.
  void EvaluateSimplex() {
    FValues.resize(FK + 1);
    for (size_t m = 0; m <= FK; ++m) FValues[m] = Evaluate(FSimplex[m]);
    double finiteSum = 0.0;
    bool anyFinite = false;
    for (double v : FValues) {
      if (std::isfinite(v)) {
        finiteSum += v;
        anyFinite = true;
      }
    }
    if (!anyFinite) throw EMathFunction(kNoValidEvaluations);
    for (double& v : FValues) {
      if (!std::isfinite(v)) v = 10.0 * std::abs(finiteSum) + 1.0;
    }
    FCentre = FReflected = FExpanded = FContracted = FSimplex[0];
  }

  // One iteration: reflect the worst vertex through the centroid of the others, then expand,
  // accept, contract or shrink.
  void Iterate() {
    size_t hi = 0;
    size_t lo = 0;
    for (size_t m = 1; m <= FK; ++m) {
      if (FValues[m] > FValues[hi]) hi = m;
      if (FValues[m] < FValues[lo]) lo = m;
    }
    FHmax = FValues[hi];
    const double hmin = FValues[lo];
    const double kf = static_cast<double>(FK);
    for (size_t j : FFree) {
      double sum = 0.0;
      for (size_t m = 0; m <= FK; ++m) {
        if (m != hi) sum += FSimplex[m][j];
      }
      FCentre[j] = sum / kf;
    }
    for (size_t j : FFree) FReflected[j] = FCentre[j] + (FCentre[j] - FSimplex[hi][j]);
    const double fr = Replaced(Evaluate(FReflected));
    if (fr < hmin) {
      Expand(hi, hmin, fr);
      return;
    }
    for (size_t m = 0; m <= FK; ++m) {
      if (m != hi && fr < FValues[m]) {
        Replace(hi, FReflected, fr);
        return;
      }
    }
    if (fr <= FHmax) {
      Replace(hi, FReflected, fr);
      FHmax = fr;
    }
    ContractOrShrink(hi, lo);
  }

  // Every nloop iterations: the centroid becomes x (its value the fit value) and the spread
  // of the vertex values decides. Returns the status when the search ends here.
  std::optional<TMinimStatus> Check(double tolerance) {
    const double kf = static_cast<double>(FK);
    double mean = 0.0;
    for (double v : FValues) mean += v;
    mean /= kf + 1.0;
    double squares = 0.0;
    for (double v : FValues) squares += (v - mean) * (v - mean);
    const double spread = std::sqrt(squares / (kf + 1.0));

    for (size_t j : FFree) {
      double sum = 0.0;
      for (size_t m = 0; m <= FK; ++m) sum += FSimplex[m][j];
      FX[j] = sum / (kf + 1.0);
    }
    FFitValue = Replaced(Evaluate(FX, true));

    if (FEvaluations > FMaxfn) {
      if (Logging()) {
        Log("Number of function evaluations exceeds " + std::to_string(FMaxfn));
        Log("Standard error of function values of last simplex " + General(spread));
        Log("Centroid of last simplex : ");
        for (double v : FX) Log(General(v));
        Log("Function value at centroid : " + General(FFitValue));
      }
      return TMinimStatus::BudgetExceeded;
    }
    if (spread >= tolerance) {
      FConvergenceMark = false;
      if (ReportDue()) Report(FX, FFitValue);
      return std::nullopt;
    }
    if (Logging()) {
      Log("Initial evidence of convergence.");
      if (ReportDue()) Report(FX, FFitValue);
    }
    if (!FConvergenceMark || std::abs(mean - FSavedMean) >= tolerance) {
      FConvergenceMark = true;
      FSavedMean = mean;
      return std::nullopt;
    }
    if (Logging()) {
      Log("Convergence on minimum after " + std::to_string(FEvaluations) + " function evaluations.");
      Log("Minimum at " + General(FX[0]));
      for (size_t j = 1; j < FN; ++j) Log(General(FX[j]));
      Log("Minimum Function Value " + General(FFitValue));
      Log("Minim Ends.");
    }
    return TMinimStatus::Converged;
  }

 private:
  void Clamp(TVariateArray& p) const {
    for (size_t j = 0; j < FN; ++j) {
      const auto index = static_cast<std::int32_t>(j);
      const double lower = FFn.GetLowerBound(index);
      const double upper = FFn.GetUpperBound(index);
      if (p[j] < lower) p[j] = lower;
      if (p[j] > upper) p[j] = upper;
    }
  }
  // A value that is not finite counts as 8 |worst value of the simplex|.
  double Replaced(double f) const { return std::isfinite(f) ? f : 8.0 * std::abs(FHmax); }
  bool ReportDue() const { return Logging() && FEvaluations % FIprint == 0; }
  void Report(const TVariateArray& p, double value) {
    FLog->push_back(std::to_string(FEvaluations) + " evaluations.");
    FLog->push_back("    Function Value : " + General(value));
    FLog->push_back("    Parameters : " + General(p[0]));
    for (size_t j = 1; j < FN; ++j) FLog->push_back("                 " + General(p[j]));
  }
  void Replace(size_t m, const TVariateArray& p, double f) {
    FSimplex[m] = p;
    FValues[m] = f;
  }
  // Accepted against the best vertex, not against the reflected point.
  void Expand(size_t hi, double hmin, double fr) {
    for (size_t j : FFree) FExpanded[j] = FCentre[j] + 2.0 * (FReflected[j] - FCentre[j]);
    const double fe = Replaced(Evaluate(FExpanded));
    if (fe < hmin) {
      Replace(hi, FExpanded, fe);
    } else {
      Replace(hi, FReflected, fr);
    }
  }
  void ContractOrShrink(size_t hi, size_t lo) {
    for (size_t j : FFree) FContracted[j] = 0.5 * FSimplex[hi][j] + 0.5 * FCentre[j];
    const double fz = Replaced(Evaluate(FContracted));
    if (!(fz > FHmax)) {
      Replace(hi, FContracted, fz);
      return;
    }
    for (size_t m = 0; m <= FK; ++m) {
      if (m == lo) continue;
      for (size_t j : FFree) FSimplex[m][j] = 0.5 * (FSimplex[m][j] + FSimplex[lo][j]);
      FValues[m] = Replaced(Evaluate(FSimplex[m]));
    }
  }

  const TMathFunction& FFn;
  Objective& FObjective;
  TVariateArray& FX;
  double& FFitValue;
  TProgressLog* FLog;
  int FIprint;
  long long FMaxfn;
  ProgressReporter FReporter;
  size_t FN;
  size_t FK = 0;
  std::vector<size_t> FFree;
  std::vector<TVariateArray> FSimplex;
  std::vector<double> FValues;
  TVariateArray FCentre, FReflected, FExpanded, FContracted;
  long long FEvaluations = 0;
  double FHmax = 0.0;
  bool FConvergenceMark = false;
  double FSavedMean = 0.0;
};

}  // namespace

TMinimStatus TMathFunction::Minim(TVariateArray& x, const TVariateArray& step, TProgressLog* log, int nloop,
                                  int iprint, int maxfn, const ProgressCallback& progress) {
  if (FCount == 0) return TMinimStatus::NoParameters;
  if (nloop < 1) return TMinimStatus::BadLoopCount;
  CheckPoint(x, "Minim");
  if (step.size() != x.size()) {
    throw EMathFunction("Error: Minim: " + std::to_string(step.size()) + " steps for " +
                        std::to_string(x.size()) + " parameters");
  }
  // A cancel puts back what the search changed.
  const TVariateArray startX = x;
  const double startFit = FFitValue;
  const size_t startLines = log ? log->size() : 0;
  auto cancelled = [&] {
    x = startX;
    FFitValue = startFit;
    if (log) log->resize(startLines);
    return TMinimStatus::Cancelled;
  };

  auto objective = [this](const TVariateArray& p) { return CallObjective(p); };
  TSimplexSearch search(*this, objective, x, FFitValue, log, iprint, maxfn, progress);
  if (search.Logging())
    search.Log("Progress report every " + std::to_string(iprint) + " function evaluations.");
  if (!search.FindFreeCoordinates(step)) {
    FFitValue = search.Evaluate(x);
    return search.Cancelled() ? cancelled() : TMinimStatus::Converged;
  }
  search.BuildSimplex(step);
  search.EvaluateSimplex();
  for (int loop = 0;;) {
    if (search.Cancelled()) return cancelled();
    search.Iterate();
    if (++loop < nloop) continue;
    loop = 0;
    if (const auto status = search.Check(FTolerance)) {
      return search.Cancelled() ? cancelled() : *status;
    }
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
