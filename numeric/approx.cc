/*
 * Tabulated points (FX, FY) become a function of one abscissa through one of four schemes chosen
 * by FMethod. Neville polynomial and Bulirsch-Stoer rational interpolation share TableauPath and
 * two mutable scratch rows. The natural cubic spline reads the second derivatives that
 * PrepareSpline leaves in FY2, and the Chebyshev series reads FCoef. Each point setter and Load
 * keep FX and FY the same length, and FHighPoint is resynced after every change of size.
 * FindMaximum and InverseValue search whichever scheme is selected through Evaluate, so a spline
 * must be prepared for the current points first.
 */
#include "numeric/approx.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace qf {
namespace {

// Below this a tableau denominator counts as zero and raises; at x = 0 it is also the absolute
// slack of the polynomial domain test.
constexpr double kZeroValue = 1e-12;
// An abscissa this close to x returns its ordinate in RationalValue; the same amount is added to
// each d before the rational tableau.
constexpr double kRationalTiny = 1e-25;

// std::to_string prints six decimals, so a value just past its bound, such as 2 + 1e-12 against 2,
// shows as 2.000000 in the detail.
[[noreturn]] void OutOfRange(double x, double lower, double upper) {
  throw EApprox(WithDetail(kApproxOutOfRange, std::to_string(x) + " outside " + std::to_string(lower) +
                                                  " to " + std::to_string(upper)));
}

// Index of the first abscissa nearest to x: where the tableau schemes start their path.
size_t ClosestAbscissa(const TVariateArray& xs, double x) {
  size_t nearest = 0;
  double gap = std::abs(x - xs[0]);
  for (size_t i = 1; i < xs.size(); ++i) {
    const double g = std::abs(x - xs[i]);
    // Strict <, so of equal gaps the lowest index wins: x = 1.5 on {0, 1, 2} picks 1. xs must not
    // be empty.
    if (g < gap) {
      nearest = i;
      gap = g;
    }
  }
  return nearest;
}
// The path through a Neville-type tableau from the nearest tabulated point: `column(m)` builds
// column m of the corrections c (upward) and d (downward) in place; the path then adds c[ns+1]
// while it can stay centred and d[ns] otherwise, stepping ns down.
template <class Column>
double TableauPath(const TVariateArray& xs, const TVariateArray& ys, double x, const std::vector<double>& c,
                   const std::vector<double>& d, Column&& column) {
  const size_t n = ys.size();
  const size_t nearest = ClosestAbscissa(xs, x);
  double y = ys[nearest];
  // Trace n = 3, x = 1.5 on {0, 1, 2}: nearest 1, ns 0; at m = 1 the test 2 < 2 fails, so d[0] is
  // added and ns becomes -1; at m = 2 the test 0 < 1 holds and c[0] is added. At ns = -1 the test
  // always holds, since n - m >= 1.
  std::ptrdiff_t ns = static_cast<std::ptrdiff_t>(nearest) - 1;
  for (size_t m = 1; m < n; ++m) {
    // The column must be built before the correction is taken from it.
    column(m);
    double dy = 0.0;
    if (2 * (ns + 1) < static_cast<std::ptrdiff_t>(n - m)) {
      dy = c[static_cast<size_t>(ns + 1)];
    } else {
      dy = d[static_cast<size_t>(ns)];
      --ns;
    }
    y += dy;
  }
  return y;
}

// InverseValue stops bisecting once its bracket is this narrow; a bracket of width 1 needs 11
// halvings (2^-11 is about 4.9e-4).
constexpr double kInverseResolution = 5e-4;
// Caps the halvings, which also ends the loop when the width is NaN.
constexpr int kInverseBisections = 101;

// Callers have already checked that i >= 0.
size_t Index(std::int32_t i) {
  return static_cast<size_t>(i);
}

}  // namespace

// The single parameter's bounds double as the domain of the tabulated function.
TApprox::TApprox() : TMathFunction(1) {
  SetLowerBound(0, 0.0);
  SetUpperBound(0, 1.0);
}

void TApprox::SyncHighPoint() {
  // -1 with no points; CheckPointIndex and PointCount depend on this being redone after every
  // change of size.
  FHighPoint = static_cast<std::int32_t>(FY.size()) - 1;
}

void TApprox::CheckPointIndex(std::int32_t i, const char* operation) const {
  if (i < 0 || i > FHighPoint) {
    throw EApprox(std::string("Error: ") + operation + ": point index " + std::to_string(i) +
                  " is outside 0.." + std::to_string(FHighPoint));
  }
}

void TApprox::CheckNotEmpty(const char* operation) const {
  if (FY.empty())
    throw EApprox(std::string("Error: ") + operation + ": the approximating function has no points");
}

// The arrays are read into locals and moved in only after the length check, so a refused section
// leaves the old points in place, although the base section and the scalars have already been
// replaced. FY2 is not checked against the point count here; SplineValue checks it on use.
void TApprox::Load(TReader& r) {
  TMathFunction::Load(r);
  FMethod = r.ReadInteger();
  FChebExtra = r.ReadFloat();
  FChebScale = r.ReadFloat();
  FChebCentre = r.ReadFloat();
  TVariateArray x, y, y2, coef;
  ReadVariateArray(r, x);
  ReadVariateArray(r, y);
  ReadVariateArray(r, y2);
  ReadVariateArray(r, coef);
  if (x.size() != y.size()) throw EReadError(kInvalidPropertyValue);
  FX = std::move(x);
  FY = std::move(y);
  FY2 = std::move(y2);
  FCoef = std::move(coef);
  SyncHighPoint();
  // Neither high index is in the stream; both are rebuilt from the array sizes.
  FHighCoef = static_cast<std::int32_t>(FCoef.size()) - 1;
}

void TApprox::Save(TWriter& w) const {
  TMathFunction::Save(w);
  w.WriteInteger(FMethod);
  w.WriteFloat(FChebExtra);
  w.WriteFloat(FChebScale);
  w.WriteFloat(FChebCentre);
  WriteVariateArray(w, FX);
  WriteVariateArray(w, FY);
  WriteVariateArray(w, FY2);
  WriteVariateArray(w, FCoef);
}

void TApprox::SetX(TVariateArray a) {
  FX = std::move(a);
  // y is padded with zeros or truncated, keeping FX and FY the same length.
  if (FX.size() != FY.size()) FY.resize(FX.size(), 0.0);
  SyncHighPoint();
  if (!FX.empty()) {
    // The domain comes from the first and last entries, not from the minimum and maximum.
    SetLowerLimit(FX.front());
    SetUpperLimit(FX.back());
  }
}

void TApprox::SetY(TVariateArray a) {
  FY = std::move(a);
  // Only the length follows; the domain stays, so it can end up wider than the points.
  if (FX.size() != FY.size()) FX.resize(FY.size(), 0.0);
  SyncHighPoint();
}

void TApprox::SetXAt(std::int32_t i, double v) {
  // Any negative index makes CheckPointIndex throw.
  if (i < 0) CheckPointIndex(i, "SetXAt");
  // Growing pads both arrays with zeros up to i: i = 2 on an empty object gives x {0, 0, v}, y {0,
  // 0, 0}. The domain is not changed.
  if (i > FHighPoint) {
    FX.resize(Index(i) + 1, 0.0);
    FY.resize(Index(i) + 1, 0.0);
    SyncHighPoint();
  }
  FX[Index(i)] = v;
}

void TApprox::SetYAt(std::int32_t i, double v) {
  if (i < 0) CheckPointIndex(i, "SetYAt");
  if (i > FHighPoint) {
    FX.resize(Index(i) + 1, 0.0);
    FY.resize(Index(i) + 1, 0.0);
    SyncHighPoint();
  }
  FY[Index(i)] = v;
}

double TApprox::GetX(std::int32_t i) const {
  CheckPointIndex(i, "GetX");
  return FX[Index(i)];
}

double TApprox::GetY(std::int32_t i) const {
  CheckPointIndex(i, "GetY");
  return FY[Index(i)];
}

void TApprox::DeletePoint(std::int32_t i) {
  if (i < 0 || i > FHighPoint) return;
  FX.erase(FX.begin() + i);
  FY.erase(FY.begin() + i);
  SyncHighPoint();
}

void TApprox::ShiftIn(double y, double x) {
  CheckNotEmpty("ShiftIn");
  // Rotating left moves the first point to the back, where it is overwritten: x {1, 3}, y {10, 30}
  // with ShiftIn(40, 4) becomes x {3, 4}, y {30, 40}.
  std::rotate(FX.begin(), FX.begin() + 1, FX.end());
  std::rotate(FY.begin(), FY.begin() + 1, FY.end());
  FX.back() = x;
  FY.back() = y;
}

void TApprox::SetChebyshev(TVariateArray coefficients, double centre, double scale) {
  // The domain is left as it is; ChebyshevValue raises outside it.
  FCoef = std::move(coefficients);
  FHighCoef = static_cast<std::int32_t>(FCoef.size()) - 1;
  FChebCentre = centre;
  FChebScale = scale;
  FMethod = kApproxChebyshev;
}

double TApprox::Evaluate(double x) const {
  switch (FMethod) {
    case kApproxPolynomial:
      return PolynomialValue(x);
    case kApproxRational:
      return RationalValue(x);
    case kApproxSpline:
      return SplineValue(x);
    case kApproxChebyshev:
      return ChebyshevValue(x);
    default:
      return 0.0;
  }
}

double TApprox::EvaluateArray(const TVariateArray& a) const {
  if (a.empty()) throw EApprox("Error: EvaluateArray: no abscissa given");
  // Only the first element is used.
  return Evaluate(a[0]);
}

// Neville: P_{i..i+m}(x) built from c (upward) and d (downward) corrections,
// c_i <- (x_i - x) w / (x_i - x_{i+m}), d_i <- (x_{i+m} - x) w / (x_i - x_{i+m}),
// w = c_{i+1} - d_i, walking from the nearest tabulated point.
double TApprox::PolynomialValue(double x) const {
  const double lower = GetLowerLimit();
  const double upper = GetUpperLimit();
  // Relative slack of tolerance^2 (|x| rather than x, so that a negative domain gets it too).
  const double slack = FTolerance * FTolerance;
  // Example: with tolerance 1e-3 on [0, 2], x = 2 + 1e-6 passes (the limit is about 2e-6) and 2 +
  // 4e-6 raises.
  auto beyond = [x, slack](double bound) {
    const double gap = std::abs(x - bound);
    return x == 0.0 ? gap > kZeroValue : gap > std::abs(x) * slack;
  };
  if ((x < lower && beyond(lower)) || (x > upper && beyond(upper))) OutOfRange(x, lower, upper);
  const size_t n = FY.size();
  // The range check comes first, so an empty object raises outside its domain and returns 0 inside
  // it.
  if (n == 0) return 0.0;
  scratchC_.assign(FY.begin(), FY.end());
  scratchD_.assign(FY.begin(), FY.end());
  auto& c = scratchC_;
  auto& d = scratchD_;
  return TableauPath(FX, FY, x, c, d, [&](size_t m) {
    // i runs upward because step i reads c[i + 1] and d[i] of the previous column before step i +
    // 1 overwrites c[i + 1].
    for (size_t i = 0; i < n - m; ++i) {
      const double ho = FX[i] - x;
      const double hp = FX[i + m] - x;
      const double w = c[i + 1] - d[i];
      // ho - hp is x_i - x_{i+m}, which is zero only for equal abscissae.
      double den = ho - hp;
      if (std::abs(den) <= kZeroValue) throw EApprox(kApproxIdenticalInputs);
      den = w / den;
      d[i] = hp * den;
      c[i] = ho * den;
    }
  });
}

// Bulirsch-Stoer diagonal rational interpolation (the rational analogue of Neville).
double TApprox::RationalValue(double x) const {
  CheckNotEmpty("RationalValue");
  const size_t n = FY.size();
  // Returning on a near hit keeps h below from being 0 for that point.
  for (size_t i = 0; i < n; ++i) {
    if (std::abs(x - FX[i]) <= kRationalTiny) return FY[i];
  }
  scratchC_.assign(FY.begin(), FY.end());
  scratchD_.assign(FY.begin(), FY.end());
  auto& c = scratchC_;
  auto& d = scratchD_;
  for (double& v : d) v += kRationalTiny;
  return TableauPath(FX, FY, x, c, d, [&](size_t m) {
    for (size_t i = 0; i < n - m; ++i) {
      const double w = c[i + 1] - d[i];
      const double h = FX[i + m] - x;
      const double t = (FX[i] - x) * d[i] / h;
      double dd = t - c[i + 1];
      // A near-zero dd raises the same error whether its cause is a pole or equal abscissae.
      if (std::abs(dd) <= kZeroValue) throw EApprox(kApproxIdenticalInputs);
      dd = w / dd;
      d[i] = c[i + 1] * dd;
      c[i] = t * dd;
    }
  });
}

// Natural cubic spline: on each run of distinct abscissae solve the tridiagonal system
// sig y''_{i-1} + 2 y''_i + (1 - sig) y''_{i+1} = 6 (slope_{i,i+1} - slope_{i-1,i}) / (x_{i+1} - x_{i-1}),
// sig = (x_i - x_{i-1}) / (x_{i+1} - x_{i-1}), with y'' = 0 at both ends of the run.
void TApprox::PrepareSpline() {
  CheckNotEmpty("PrepareSpline");
  FMethod = kApproxSpline;
  const size_t n = FY.size();
  // Zeroed first, so a single point keeps y'' = 0 and SplineValue returns its ordinate everywhere.
  FY2.assign(n, 0.0);
  if (n == 1) return;
  // A NaN would break the strict weak ordering that the sort needs.
  if (std::any_of(FX.begin(), FX.end(), [](double v) { return std::isnan(v); })) {
    throw EApprox("Error: PrepareSpline: an abscissa is not a number");
  }
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  // Stable, so repeated abscissae keep their given order across a run boundary; FX and FY stay
  // sorted afterwards.
  std::stable_sort(order.begin(), order.end(), [&](size_t p, size_t q) { return FX[p] < FX[q]; });
  TVariateArray x(n), y(n);
  for (size_t j = 0; j < n; ++j) {
    x[j] = FX[order[j]];
    y[j] = FY[order[j]];
  }
  FX.swap(x);
  FY.swap(y);

  TVariateArray u(n, 0.0);
  size_t start = 0;
  while (start < n) {
    size_t end = start;
    while (end + 1 < n && FX[end + 1] > FX[end]) ++end;
    // Forward sweep; FY2[start] and u[start] are still 0, the natural end condition. For x {0, 1,
    // 3, 4}, y {1, 2, 0, 2}: i = 1 gives sig 1/3, FY2 -1/3, u -2; i = 2 gives sig 2/3, FY2 -3/16,
    // u 4.125.
    for (size_t i = start + 1; i < end; ++i) {
      const double sig = (FX[i] - FX[i - 1]) / (FX[i + 1] - FX[i - 1]);
      const double p = sig * FY2[i - 1] + 2.0;
      FY2[i] = (sig - 1.0) / p;
      const double curvature =
          (FY[i + 1] - FY[i]) / (FX[i + 1] - FX[i]) - (FY[i] - FY[i - 1]) / (FX[i] - FX[i - 1]);
      u[i] = (6.0 * curvature / (FX[i + 1] - FX[i - 1]) - sig * u[i - 1]) / p;
    }
    FY2[end] = 0.0;
    // Back substitution from end - 1 down to start; k-- > start also works when start is 0. The
    // example ends at y'' {0, -3.375, 4.125, 0}. A run of one or two points keeps zeros, giving
    // straight segments.
    for (size_t k = end; k-- > start;) FY2[k] = FY2[k] * FY2[k + 1] + u[k];
    start = end + 1;
  }
}

// S(x) = a y_lo + b y_hi + ((a^3 - a) y''_lo + (b^3 - b) y''_hi) h^2 / 6, a = (x_hi - x)/h, b = 1 - a.
double TApprox::SplineValue(double x) const {
  CheckNotEmpty("SplineValue");
  const size_t n = FY.size();
  // Adding or removing points after PrepareSpline changes the count and raises here.
  if (FY2.size() != n) throw EApprox("Error: SplineValue: the spline has not been prepared for these points");
  size_t klo = 0;
  size_t khi = n - 1;
  // Bisection needs FX sorted, as PrepareSpline leaves it; an x beyond either end lands on the end
  // segment and extrapolates its cubic.
  while (khi - klo > 1) {
    const size_t k = (khi + klo) / 2;
    if (FX[k] > x) {
      khi = k;
    } else {
      klo = k;
    }
  }
  const double h = FX[khi] - FX[klo];
  // A zero width (a repeated abscissa or a single point) or a NaN gives the left ordinate.
  if (!(h > 0.0)) return FY[klo];
  const double a = (FX[khi] - x) / h;
  const double b = (x - FX[klo]) / h;
  // Example: x = 0.5 on {0, 1, 3, 4} with y'' {0, -3.375, 4.125, 0}: a = b = 0.5, so the value is
  // 1.5 + (-0.375)(-3.375)/6 = 1.7109375.
  return a * FY[klo] + b * FY[khi] + ((a * a * a - a) * FY2[klo] + (b * b * b - b) * FY2[khi]) * h * h / 6.0;
}

// Clenshaw: d_j = 2y d_{j+1} - d_{j+2} + c_j, value y d_1 - d_2 + c_0/2.
double TApprox::ChebyshevValue(double x) const {
  if (FMethod != kApproxChebyshev || FCoef.empty()) throw EApprox(kChebyshevNotFit);
  // Written negated so that a NaN x raises too.
  if (!(x >= GetLowerLimit() && x <= GetUpperLimit())) OutOfRange(x, GetLowerLimit(), GetUpperLimit());
  const double y = (x - FChebCentre) * FChebScale;
  double d = 0.0;
  double dd = 0.0;
  // j is unsigned: the loop stops after j = 1 and is skipped for a single coefficient. Example c =
  // (2, 3, 4), y = 1: j = 2 gives d 4; j = 1 gives d 11 and dd 4; the value is 11 - 4 + 1 = 8.
  for (size_t j = FCoef.size() - 1; j >= 1; --j) {
    const double next = 2.0 * y * d - dd + FCoef[j];
    dd = d;
    d = next;
  }
  return y * d - dd + 0.5 * FCoef[0];
}

double TApprox::FindMaximum() {
  CheckNotEmpty("FindMaximum");
  const size_t n = FY.size();
  size_t best = 0;
  for (size_t i = 1; i < n; ++i) {
    // Strict >, so the first of equal largest ordinates wins.
    if (FY[i] > FY[best]) best = i;
  }
  // At either end the tabulated abscissa is returned unrefined and FFitValue is left unchanged.
  if (best == 0 || best == n - 1) return FX[best];
  // Also used for a loaded Chebyshev series: the maximiser only needs values.
  TMathFunction search(1);
  // The search evaluates this object by its current method between the two neighbours, starting
  // from FX[best].
  search.SetObjective([this](const TVariateArray& a) { return EvaluateArray(a); });
  TVariateArray at{FX[best]};
  FFitValue = search.BrentMax(0, at, FX[best - 1], FX[best + 1]);
  return at[0];
}

double TApprox::InverseValue(double y) const {
  CheckNotEmpty("InverseValue");
  if (std::isnan(y)) throw EApprox("Error: InverseValue: the value sought is not a number");
  const size_t n = FY.size();
  // hi and lo are the first indices of the largest and smallest ordinates.
  size_t hi = 0;
  size_t lo = 0;
  for (size_t i = 1; i < n; ++i) {
    if (FY[i] > FY[hi]) hi = i;
    if (FY[i] < FY[lo]) lo = i;
  }
  // Beyond the range the result clamps: y = 5 on ordinates {0, 1, 2} gives the abscissa of 2.
  if (y > FY[hi]) return FX[hi];
  if (y < FY[lo]) return FX[lo];
  // A tabulated point that hits y exactly is the answer; no segment encloses it strictly.
  for (size_t i = 0; i < n; ++i) {
    if (FY[i] == y) return FX[i];
  }
  if (n < 2) return FX[0];
  size_t segment = 0;
  double closest = 0.0;
  bool found = false;
  // Candidates are segments whose end ordinates strictly enclose y; the one whose nearer end is
  // closest to y wins, the first on ties.
  for (size_t i = 0; i + 1 < n; ++i) {
    const double y0 = FY[i];
    const double y1 = FY[i + 1];
    if ((y0 < y && y < y1) || (y1 < y && y < y0)) {
      const double nearer = std::min(std::abs(y0 - y), std::abs(y1 - y));
      if (!found || nearer < closest) {
        segment = i;
        closest = nearer;
        found = true;
      }
    }
  }
  // p starts at the higher-ordinate end, and each step moves whichever end lies on mid's side of
  // y. Example: (x - 2)^2 through (1, 1) and (2, 0) with y = 0.5 gives p = 1, q = 2; mid 1.5
  // evaluates to 0.25, so q becomes 1.5, heading toward 2 - sqrt(0.5).
  const bool firstHigher = FY[segment] > FY[segment + 1];
  double p = firstHigher ? FX[segment] : FX[segment + 1];
  double q = firstHigher ? FX[segment + 1] : FX[segment];
  int bisections = 0;
  do {
    const double mid = 0.5 * (p + q);
    if (y < Evaluate(mid)) {
      p = mid;
    } else {
      q = mid;
    }
    ++bisections;
  } while (!(std::abs(p - q) <= kInverseResolution) && bisections < kInverseBisections);
  return 0.5 * (p + q);
}

std::int32_t TApprox::NearestIndex(double x) const {
  const size_t n = FX.size();
  if (n == 0 || std::isnan(x)) return -1;
  // Beyond either end the end index is returned; the scan below assumes ascending FX.
  if (x >= FX[n - 1]) return static_cast<std::int32_t>(n - 1);
  if (x <= FX[0]) return 0;
  if (n < 2) return -1;
  for (size_t i = 1; i < n; ++i) {
    if (FX[i] >= x) {
      // A strictly nearer x_i gives i, and a tie gives i - 1: x = 0.5 on {0, 1, 2} gives 0, and x
      // = 1.6 gives 2.
      return static_cast<std::int32_t>(std::abs(FX[i - 1] - x) > std::abs(FX[i] - x) ? i : i - 1);
    }
  }
  return -1;
}

}  // namespace qf
