// TNormal: the univariate normal density with its standard distribution function (through the
// incomplete gamma function of order 1/2) and the inverse of that function.
#pragma once

#include <cstdint>

#include "stats/prob_density.h"

namespace qf {

inline constexpr const char* kNormalInverseError = "Normal inverse error";
inline constexpr const char* kGserNegative = "pause in GSER - x less than 0";
inline constexpr const char* kGserItmax = "pause in GSER - a too large, itmax too small";
inline constexpr const char* kGcfItmax = "NormGCF - \"a\" parameter too large, \"itmax\" too small";

// Two parameters: 0 the mean (0 at creation), 1 the standard deviation (1). Title "Normal
// Distribution". Its objective hook is the density itself, not its logarithm: with three values
// (m, s, x) it returns Pdf((x - m) / s), with one value x it uses the object's own mean and
// standard deviation; it is not divided by s.
class TNormal : public TPDF {
 public:
  TNormal();
  explicit TNormal(TReader& r);

  // Any other number of values raises EProbFunc.
  double HookValue(const TVariateArray& x) override;
  // Parameter i exists and the standard deviation is > 0.
  bool IsValueValid(std::int32_t i) const override;

  // exp(-z^2/2) / sqrt(2 pi).
  static double Pdf(double z);
  // The standard normal distribution function, accurate to about 3e-7 relative (the
  // convergence test of the gamma routines). 0.5 at 0; exactly 1 and 0 beyond |z| = sqrt(128).
  static double Cdf(double z);
  // The z with Cdf(z) = p: -infinity at 0, +infinity at 1; p outside [0, 1] (or NaN) raises
  // EProbFunc "Normal inverse error". Starts from a rational approximation good to about 1e-9
  // over the whole range and polishes it with Newton steps on Cdf (at most 50; a search that
  // does not settle raises the same error). Beyond |z| = sqrt(128), where Cdf is flat, the
  // start value is returned.
  static double InverseCdf(double p);
  // Lower regularised incomplete gamma P(1/2, x) by its series: x < 0 raises EProbFunc "pause in
  // GSER - x less than 0", more than 100 terms "pause in GSER - a too large, itmax too small".
  static double GammaSeries(double x);
  // Upper regularised incomplete gamma Q(1/2, x) by its continued fraction; more than 100 steps
  // raise EProbFunc with the text NormGCF - "a" parameter too large, "itmax" too small.
  static double GammaContinuedFraction(double x);
};

}  // namespace qf
