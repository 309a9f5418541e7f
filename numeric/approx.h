// TApprox: a tabulated function (points x, y) evaluated anywhere on its domain by polynomial
// or rational interpolation, a natural cubic spline or a Chebyshev series, inverted and
// searched for its maximum. Ogives, densities, result series and the economic model keep one.
#pragma once

#include <cstdint>

#include "numeric/math_function.h"
#include "stream/errors.h"
#include "stream/sequences.h"

namespace qf {

class EApprox : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kApproxOutOfRange = "Error: Parameter in approximating function out of range";
inline constexpr const char* kApproxIdenticalInputs =
    "Error in interpolation. Two input values in array identical";
inline constexpr const char* kChebyshevNotFit = "Error : Chebyshev not fit";

// Evaluation methods (the stream's codes).
using TApproxMethod = std::int32_t;
inline constexpr TApproxMethod kApproxPolynomial = 0;
inline constexpr TApproxMethod kApproxRational = 1;
inline constexpr TApproxMethod kApproxSpline = 2;
inline constexpr TApproxMethod kApproxChebyshev = 3;

// One parameter, the abscissa, whose bounds are the domain (initially [0, 1]). Changing the
// points does not refit the spline: call PrepareSpline after setting them. Operations that
// need points raise EApprox "Error: the approximating function has no points" when empty;
// point indices are checked (EApprox).
class TApprox : public TMathFunction {
 public:
  TApprox();

  // The function base's section, then method, three Chebyshev numbers, x, y, y'' and the
  // coefficients. Load raises EReadError when x and y differ in length.
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

  // --- Points -------------------------------------------------------------------------------
  // Takes the abscissae; y follows their count (new entries 0). The domain becomes
  // [a[0], a[last]] when a is not empty.
  void SetX(TVariateArray a);
  // Takes the ordinates; x follows their count. The domain is not changed.
  void SetY(TVariateArray a);
  // i >= 0 (EApprox otherwise); beyond the last point both arrays grow with zeros.
  void SetXAt(std::int32_t i, double v);
  void SetYAt(std::int32_t i, double v);
  double GetX(std::int32_t i) const;
  double GetY(std::int32_t i) const;
  const TVariateArray& X() const { return FX; }
  const TVariateArray& Y() const { return FY; }
  const TVariateArray& Y2() const { return FY2; }
  const TVariateArray& Coefficients() const { return FCoef; }
  std::int32_t HighPoint() const { return FHighPoint; }
  std::int32_t PointCount() const { return FHighPoint + 1; }
  // Outside 0..HighPoint: nothing.
  void DeletePoint(std::int32_t i);
  // Drops the first point and appends (x, y); the count is unchanged (EApprox when empty).
  void ShiftIn(double y, double x);

  void SetLowerLimit(double v) { SetLowerBound(0, v); }
  void SetUpperLimit(double v) { SetUpperBound(0, v); }
  double GetLowerLimit() const { return GetLowerBound(0); }
  double GetUpperLimit() const { return GetUpperBound(0); }

  TApproxMethod Method() const { return FMethod; }
  void SetMethod(TApproxMethod m) { FMethod = m; }
  // Installs a Chebyshev series c0..c(m-1) in y = (x - centre)*scale and selects it.
  void SetChebyshev(TVariateArray coefficients, double centre, double scale);
  double ChebyshevCentre() const { return FChebCentre; }
  double ChebyshevScale() const { return FChebScale; }

  // --- Evaluation -----------------------------------------------------------------------
  // By method; an unknown method gives 0.
  double Evaluate(double x) const;
  // Evaluate(a[0]): the objective form handed to optimisers.
  double EvaluateArray(const TVariateArray& a) const;
  // Neville's scheme through all points; 0 without points. EApprox outside the domain
  // (beyond a relative Tolerance()^2, 9e-16 by default) or on two equal abscissae.
  double PolynomialValue(double x) const;
  // Diagonal rational interpolation; an abscissa within 1e-25 returns its ordinate.
  // EApprox on two equal abscissae or a pole.
  double RationalValue(double x) const;
  // The natural cubic spline, extrapolating the end cubics outside the points. EApprox when
  // PrepareSpline has not been run on the current number of points.
  double SplineValue(double x) const;
  // Clenshaw's recurrence; EApprox unless the method is Chebyshev and x is in the domain.
  double ChebyshevValue(double x) const;

  // Selects the spline and solves its second derivatives after sorting the points by x.
  // A repeated abscissa splits the points into runs of distinct x, each fitted as its own
  // natural spline (the zero-width segment between runs takes its left ordinate). EApprox
  // when empty or an abscissa is NaN.
  void PrepareSpline();
  // Abscissa of the largest ordinate; between interior neighbours refined by BrentMax on the
  // current method, with the maximum stored in FFitValue.
  double FindMaximum();
  // An abscissa where the function takes y: the abscissa of the largest (smallest) ordinate
  // beyond the range, the tabulated x on an exact hit, else bisection to 5e-4 on the
  // enclosing segment whose nearer end ordinate is closest to y. EApprox for a NaN y.
  double InverseValue(double y) const;
  // Index of the point nearest to x (ties to the lower index); -1 without points or for NaN.
  std::int32_t NearestIndex(double x) const;

 private:
  void CheckPointIndex(std::int32_t i, const char* operation) const;
  void CheckNotEmpty(const char* operation) const;
  void SyncHighPoint();

  TVariateArray FX;
  TVariateArray FY;
  TVariateArray FY2;
  TVariateArray FCoef;
  double FChebExtra = 0.0;
  double FChebScale = 0.0;
  double FChebCentre = 0.0;
  std::int32_t FHighPoint = -1;
  std::int32_t FHighCoef = -1;
  TApproxMethod FMethod = kApproxPolynomial;

  // Working rows of the interpolation tableaux, kept so evaluation does not allocate.
  mutable TVariateArray scratchC_;
  mutable TVariateArray scratchD_;
};

}  // namespace qf
