// TNormal: the standard normal density, distribution function and its inverse.
#include "stats/normal.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace qf {
namespace {

constexpr double kSqrt2Pi = 2.5066282746310005;
// Convergence test and term limit of both incomplete gamma routines.
constexpr double kGammaEps = 3e-7;
constexpr int kGammaItmax = 100;
// Beyond b = z^2/2 = 64 the distribution function is taken as exactly 0 or 1.
constexpr double kCdfFlat = 64.0;
constexpr int kNewtonItmax = 50;
constexpr double kInf = std::numeric_limits<double>::infinity();

// ln Gamma(1/2) = ln(pi)/2; every result carries exp(-x + ln(x)/2 - ln Gamma(1/2)).
double GammaPrefactor(double x) {
  return std::exp(-x + 0.5 * std::log(x) - 0.5 * std::log(std::numbers::pi));
}

// Rational approximation of the standard normal quantile, relative error about 1.15e-9 over
// (0, 1): a central rational function of (p - 1/2)^2 and tail rational functions of
// q = sqrt(-2 ln p) below 0.02425 (and of 1 - p above 0.97575).
double QuantileStart(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01, -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  constexpr double kLow = 0.02425;
  auto tail = [&](double q) {
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  };
  if (p < kLow) return tail(std::sqrt(-2.0 * std::log(p)));
  if (p > 1.0 - kLow) return -tail(std::sqrt(-2.0 * std::log1p(-p)));
  const double q = p - 0.5;
  const double r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

}  // namespace

TNormal::TNormal() {
  SetParamCount(2);
  SetParamName(0, "Mean");
  SetParamName(1, "Standard Deviation");
  SetValue(0, 0.0);
  SetValue(1, 1.0);
  SetTitle("Normal Distribution");
}

TNormal::TNormal(TReader& r) : TNormal() {
  TPDF::Load(r);
}

double TNormal::HookValue(const TVariateArray& x) {
  if (x.size() == 3) return Pdf((x[2] - x[0]) / x[1]);
  if (x.size() == 1) return Pdf((x[0] - GetValue(0)) / GetValue(1));
  throw EProbFunc("Error: the normal density takes 1 or 3 values, not " + std::to_string(x.size()));
}

bool TNormal::IsValueValid(std::int32_t i) const {
  return i >= 0 && i < FCount && FCount > 1 && GetValue(1) > 0.0;
}

double TNormal::Pdf(double z) {
  return std::exp(-z * z / 2.0) / kSqrt2Pi;
}

// P(a, x) = e^-x x^a / Gamma(a) * sum_n x^n / (a (a+1) ... (a+n)), a = 1/2.
double TNormal::GammaSeries(double x) {
  if (x < 0.0) throw EProbFunc(kGserNegative);
  if (x == 0.0) return 0.0;
  double ap = 0.5;
  double term = 2.0;
  double sum = 2.0;
  for (int n = 1; n <= kGammaItmax; ++n) {
    ap += 1.0;
    term *= x / ap;
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kGammaEps) return sum * GammaPrefactor(x);
  }
  throw EProbFunc(kGserItmax);
}

// Q(a, x) = e^-x x^a / Gamma(a) * 1/(x + (1-a)/(1 + 1/(x + (2-a)/(1 + 2/(x + ...))))), a = 1/2,
// evaluated by the forward recurrence of the convergents A_n / B_n, renormalised by A_n.
double TNormal::GammaContinuedFraction(double x) {
  double gold = 0.0;
  double a0 = 1.0;
  double a1 = x;
  double b0 = 0.0;
  double b1 = 1.0;
  double fac = 1.0;
  for (int n = 1; n <= kGammaItmax; ++n) {
    const double an = n;
    const double ana = an - 0.5;
    a0 = (a1 + a0 * ana) * fac;
    b0 = (b1 + b0 * ana) * fac;
    const double anf = an * fac;
    a1 = x * a0 + anf * a1;
    b1 = x * b0 + anf * b1;
    if (a1 != 0.0) {
      fac = 1.0 / a1;
      const double g = b1 * fac;
      if (std::fabs((g - gold) / g) < kGammaEps) return g * GammaPrefactor(x);
      gold = g;
    }
  }
  throw EProbFunc(kGcfItmax);
}

// Phi(z) = (1 + P(1/2, z^2/2)) / 2 for z >= 0, (1 - P(1/2, z^2/2)) / 2 below; in the tails P is
// taken as 1 - Q, and the lower tail as Q/2 directly, which keeps its digits.
double TNormal::Cdf(double z) {
  if (z == 0.0) return 0.5;
  const double b = z * z / 2.0;
  if (b > kCdfFlat) return z >= 0.0 ? 1.0 : 0.0;
  if (b >= 1.5) {
    const double q = GammaContinuedFraction(b);
    return z >= 0.0 ? 1.0 - q / 2.0 : q / 2.0;
  }
  const double e = GammaSeries(b);
  return z >= 0.0 ? (1.0 + e) / 2.0 : (1.0 - e) / 2.0;
}

double TNormal::InverseCdf(double p) {
  if (!(p >= 0.0 && p <= 1.0)) throw EProbFunc(kNormalInverseError);
  if (p == 0.0) return -kInf;
  if (p == 1.0) return kInf;
  double x = QuantileStart(p);
  if (x * x / 2.0 > kCdfFlat) return x;
  for (int n = 0; n < kNewtonItmax; ++n) {
    const double step = (Cdf(x) - p) / Pdf(x);
    if (!std::isfinite(step)) throw EProbFunc(kNormalInverseError);
    x -= step;
    if (std::fabs(step) < DefaultTolerance) return x;
  }
  throw EProbFunc(kNormalInverseError);
}

}  // namespace qf
