// TVector: the double-precision vector that every model keeps its series, parameters and design
// columns in, with the elementwise, statistical, regression, likelihood and smoothing steps the
// models share. Elements are indexed from 0; a NaN element is missing.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stream/errors.h"
#include "stream/reader.h"
#include "stream/sequences.h"
#include "stream/writer.h"

namespace qf {

// The missing value: the quiet NaN with the bits FFF8000000000000. Any NaN counts as missing
// when tested.
inline constexpr double MissingValue = std::bit_cast<double>(std::uint64_t{0xFFF8000000000000});

inline bool IsMissing(double x) {
  return std::isnan(x);
}

// |x| <= 1e-12; NaN counts as zero.
inline constexpr double kZeroTolerance = 1e-12;
inline bool IsZeroValue(double x) {
  return !(std::fabs(x) > kZeroTolerance);
}

// Vector errors ("Error: Vector lengths incompatible", ...).
class EVector : public Error {
 public:
  using Error::Error;
};

// Matrix errors ("Error: Matrix singular", ...).
class EMatrix : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kVectorLengths = "Error: Vector lengths incompatible";
inline constexpr const char* kVectorIndex = "Error: Vector index out of bounds";
inline constexpr const char* kRowIndex = "Row or time index reference out of bounds";
inline constexpr const char* kFactorNotFound = "Error: factor string not found in list";
inline constexpr const char* kValueInvalid = "Value invalid (negative, zero or undefined) for operation";
inline constexpr const char* kMatrixSizes = "Error: Matrix / vector sizes incompatible";
inline constexpr const char* kMatrixMultiply = "Error: Incompatible matrices in multiply";
inline constexpr const char* kMatrixSingular = "Error: Matrix singular";
inline constexpr const char* kFactorsNotImplemented = "Factors not implemented yet";
inline constexpr const char* kNoSvdConvergence = "Error: no SVD convergence";

// A vector holds at most 22501 elements (indices 0 to 22500).
inline constexpr int kMaxVectorLength = 22501;

// Role codes of a vector.
enum TVectorType : std::uint8_t {
  vtNone = 0,
  vtRowVector,
  vtColumnVector,
  vtTrace,
  vtYVariable,
  vtOffset,
  vtBinomialTrials,
  vtVariance,
  vtTimeIndex,
  vtXCovariate,
  vtXFactor,
  vtConstant,
  vtFrequency,
};
inline constexpr int kVectorTypeCount = 13;

// Display name of a role code ("" for vtNone or an unknown code).
std::string_view VectorTypeName(int code);

// Data transforms of the data columns: 0 "None", 1 "Square root", 2 "Log", 3 "Exponent",
// 4 "Reciprocal".
enum TTransformType : std::uint8_t { ttNone = 0, ttSquareRoot, ttLog, ttExponent, ttReciprocal };
inline constexpr int kTransformTypeCount = 5;
std::string_view TransformName(int code);
// The code whose display name is `name`; 0 for a name not in the list.
int TransformByName(std::string_view name);

class TVector;
class TSqMatrix;

// Owned array of vectors; an entry may be empty.
using VectorArray = std::vector<std::unique_ptr<TVector>>;
using VectorMatrix = std::vector<VectorArray>;

void SaveVectorArray(TWriter& w, const VectorArray& a);
void LoadVectorArray(TReader& r, VectorArray& a);

// A vector of at most 22501 doubles with a role code. It is a value type: copying copies the
// elements and the role. Operations that raise leave the vector as it was.
class TVector {
 public:
  TVector() = default;
  // n zeros for 1 <= n <= 22501; empty for n <= 0. Above the limit raises EVector
  // "Error: Vector lengths incompatible".
  explicit TVector(int n);
  // The elements of `values` (role 0); more than 22501 raises as above.
  explicit TVector(const TVariateArray& values);
  TVector(std::initializer_list<double> values);
  // Reading constructor.
  explicit TVector(TReader& r);

  TVector(const TVector&) = default;
  TVector& operator=(const TVector&) = default;
  TVector(TVector&&) noexcept = default;
  TVector& operator=(TVector&&) noexcept = default;
  virtual ~TVector() = default;

  // --- Virtual operations (replaced by the data columns) ---

  // n - 1 outside -1..22500 raises EVector "Error: Vector lengths incompatible". The first
  // min(old, n) elements keep their values, new ones are 0.
  virtual void SetLength(int n);
  virtual int GetLength() const { return static_cast<int>(FData.size()); }
  virtual void SetVectorType(TVectorType t) { FVectorType = t; }
  virtual void Exponentiate();
  // Element i := exp(v[i]) over this vector's length; v shorter raises the lengths error.
  virtual void ExpOf(const TVector& v);
  virtual void ExpOfArray(const TVariateArray& a);
  // Outside 0..High: nothing. Else removes element i.
  virtual void Delete(int i);
  // Outside 0..High: nothing (nothing can be inserted after the last). Else a 0 at i.
  virtual void Insert(int i);
  // Empties the vector, then reads length, elements and role. A stored length that is negative
  // or above 22501 raises "Error: Vector lengths incompatible".
  virtual void Load(TReader& r);
  virtual void Save(TWriter& w) const;

  // --- Size, role and element access ---

  int GetHigh() const { return GetLength() - 1; }  // -1 when empty
  bool Empty() const { return FData.empty(); }
  TVectorType GetVectorType() const { return FVectorType; }
  std::string_view TypeName() const { return VectorTypeName(FVectorType); }
  void SetTypeByName(std::string_view name);
  void MarkAsRowVector() { FVectorType = vtRowVector; }

  // Raise EVector "Error: Vector index out of bounds" for i outside 0..High.
  double GetValue(int i) const;
  void SetValue(int i, double x);
  // Unchecked access for inner loops; the caller guarantees 0 <= i <= High.
  double operator[](int i) const { return FData[static_cast<size_t>(i)]; }
  double& operator[](int i) { return FData[static_cast<size_t>(i)]; }
  const double* Data() const { return FData.data(); }
  double* Data() { return FData.data(); }
  const std::vector<double>& Values() const { return FData; }

  void Clear();  // every element 0
  void Fill(double x);
  void FillSequence(double start, double step);  // element i := element i-1 + step
  // Grows by one (amortised: capacity grows geometrically); past 22501 raises the lengths error.
  void Append(double x);
  // dest takes this vector's storage and role; this vector is left empty.
  void MoveTo(TVector& dest);

  // --- Copying ---

  void Assign(const TVector& source);                 // source at least as long; values and role
  void AssignTo(TVector& dest) const;                 // dest at least as long
  void CopyTo(TVector& dest) const;                   // exact copy, dest resized
  void CopyTo(std::unique_ptr<TVector>& dest) const;  // created when absent
  void CopyFrom(const TVector& v);                    // values over this length; v at least as long
  void AssignArray(const TVariateArray& a);           // a at least as long
  void AssignIntegerArray(const TIntegerArray& a);
  void ToArray(TVariateArray& a) const;  // a at least as long

  // --- Elementwise arithmetic (self = this vector) ---
  // Length errors raise EVector "Error: Vector lengths incompatible".

  void Add(const TVector& v);                  // equal lengths
  void AddToArray(TVariateArray& a) const;     // a[i] += self[i]; equal lengths (" AddTo2")
  void AddOver(const TVector& v);              // over v's length; v not longer than self
  void AddPresent(const TVector& v);           // where v is present; v at least as long
  void AddScaled(const TVector& v, double x);  // self += x*v; equal lengths
  void Subtract(const TVector& v);             // equal lengths
  void Multiply(const TVector& v);             // v at least as long
  void Divide(const TVector& v);               // v at least as long, no zero check
  // self zero: unchanged; v missing or zero: missing; else self /= v. v at least as long.
  void DividePresent(const TVector& v);
  void AddScalar(double x);
  void Scale(double x);
  void DivideScalar(double x);  // self * (1/x)
  void Negate();
  void Square();
  // Raises EVector "Value invalid (negative, zero or undefined) for operation" when an
  // element is not >= 0 (missing included); the vector is then unchanged.
  void SquareRoot();
  void Reciprocal();
  void SafeReciprocal();                // zero elements become 0
  void ReciprocalOf(const TVector& v);  // self := 1/v over this length
  void Ln();
  void LnPresent();                             // present and > 0: ln; otherwise missing
  void CumulativeSum(const TVector& v);         // self[i] := self[i-1] + v[i] over this length
  void Standardise(double a, double b);         // present: (self - b) * (1/a)
  void Rescale(double a, double b);             // present: self * a + b
  void StandardisedSquare(double a, double b);  // ((self - b) * (1/a))^2
  // Forces every element into [lower, upper] (strictly inside by (upper-lower)*1e-8 when both
  // are finite); true when nothing had to change.
  bool ClampToRange(double upper, double lower);
  // Element 0 missing or |element 0| <= 1e-323: cleared to 0; else divided by element 0.
  void NormaliseToFirst();
  // The same division, raising "Value invalid ..." when element 0 is zero or missing.
  void DivideByFirst();

  // --- Reductions and statistics ---

  double Sum() const;
  double MaxValue() const;  // MissingValue when empty
  double MinValue() const;
  void MinMax(double& lo, double& hi) const;
  int IndexOfMax() const;  // first largest; -1 when empty
  int CountPresent() const;
  int CountBelow(double x) const;  // not >= x (missing counts)
  int CountAbove(double x) const;  // > x
  double SumSquaredDeviation(double x) const;
  double MeanSquaredDifference(const TVector& v) const;  // equal lengths
  double SumGaussian(double a, double b) const;
  double SumGaussianShifted(const TVector& w, double a, double b) const;
  double SumGaussianTilted(const TVector& w, const TVector& t, double a, double b) const;
  // index := 0..High ordered so that the elements it points to ascend.
  void IndexSort(TIntegerArray& index) const;
  // Least-squares line of self (y) on x from centred sums: coef[0] intercept, coef[1] slope
  // (coef is resized to 2). When x has no spread (one row, or all equal) the line is flat:
  // slope 0, intercept the mean of y, and the result is false; callers that need a slope must
  // test it. Lengths must be equal and nonzero, else the lengths error.
  [[nodiscard]] bool SimpleRegression(const TVector& x, TVariateArray& coef) const;

  // --- Matrix-vector operations ---

  // Length must equal M's size. vtRowVector: self := self^T M; else self := M self.
  void MultiplyByMatrix(const TSqMatrix& M);
  double QuadraticForm(const TSqMatrix& M) const;  // self^T M self
  // self := M a over the present entries of a (element j := sum_i M[j][i] a[i], missing a[i]
  // left out); sizes must agree, else the lengths error with " Multiplied".
  void SetMatrixTimesArray(const TSqMatrix& M, const TVariateArray& a);
  // self[map[a]] += sum_i w[i] column_a[i] z[i] (X^T W z). Factor flags that are present (not
  // null, not empty) raise EMatrix "Factors not implemented yet". map (null or empty for none)
  // and weights may be null.
  void AccumulateCrossProduct(const VectorArray& columns, const TVector& z, const TIntegerArray* map,
                              const TIntegerArray* factors, const TVector* weights);
  // Least-squares coefficients of self on the columns, through the normal equations and SVD.
  void LeastSquares(const VectorArray& columns, TVector& coef) const;
  // The same with weights (may be null); V ends as V diag(1/w) V^T from the decomposition
  // U diag(w) V^T of X^T W X: its (generalised) inverse, zero singular values left out.
  void WeightedLeastSquares(const VectorArray& columns, TSqMatrix& V, TVector& coef,
                            const TVector* weights) const;

  // --- Row-index operations (rows ascending) ---

  // Removes from rows every row number whose element is missing or zero; row numbers outside
  // 0..High have no element here and are kept.
  void RemoveMissingRows(TIntegerArray& rows) const;
  // The rows 0..High less those whose element is missing or zero (rows absent).
  TIntegerArray PresentRows() const;
  // Every row must be in 0..High, else EVector "Row or time index reference out of bounds".
  void KeepRows(const TIntegerArray& rows);
  void ExpandRows(const TIntegerArray& rows, int n);
  // element rows[k] += v[k]; self at least as long as v, rows as long as v, rows in range.
  void ScatterAdd(const TVector& v, const TIntegerArray& rows);
  // element k := source[rows[k]]; rows as long as self, each row within source.
  void GatherRows(const TVector& source, const TIntegerArray& rows);
  // element rows[k] := source[k]; rows as long as source, each row within self.
  void ScatterRows(const TVector& source, const TIntegerArray& rows);

  // --- Text exchange ---

  // element i := number in trimmed list[start + i]; empty or unreadable gives MissingValue.
  // A list too short raises "Error: Vector index out of bounds".
  void LoadFromStrings(const TStringList& list, int start);
  // element i := position of trimmed list[start + i] in the sorted `levels`; not found raises
  // "Error: factor string not found in list".
  void LoadFactorCodes(const TStringList& list, const TStringList& levels, int start);
  // Appends one line per element: empty for missing, else a round-tripping number.
  void SaveToStrings(TStringList& list) const;
  // Appends labels[round(element)] per element (empty when missing); a code outside the labels
  // raises "Error: Vector index out of bounds".
  void SaveFactorLabels(const TStringList& labels, TStringList& list) const;

  // --- Generalised linear model working steps (s = self) ---

  void UnitWeightsOrCopy(const TVector* v);
  void ProductOrCopy(const TVector* a, const TVector& b);
  void StartIdentity(TVector& eta, const TVector& y, const TVector* n);
  void StartLog(TVector& eta, const TVector& y, const TVector* n);
  void WorkingLog(const TVector& y, const TVector& mu);
  void QuotientOrCopy(const TVector* a, const TVector& b);
  void InverseLog(const TVector& eta);
  void WorkingCLogLog(const TVector& y, TVector& mu, const TVector& n);
  void WeightsCLogLog(const TVector* a, const TVector& p, const TVector& n);
  void InverseCLogLog(const TVector& eta);
  void StartCLogLog(TVector& eta, const TVector& y, const TVector& n);
  void Residual(const TVector& a, const TVector& b, const TVector* c);

  // --- Likelihoods (self holds fitted means); +infinity when the sum is not finite ---

  // sum over present y of (s - y ln s), or s where y is zero. Equal lengths.
  double PoissonNegLogLik(const TVector& y) const;
  // sum (y-s)^2/(2v) + 1/2 ln v (v known), or sum (y-s)^2/2, plus n ln sqrt(2 pi).
  double NormalNegLogLik(const TVector& y, const TVector* v) const;
  // n ln sqrt(2 pi) + (n/2) ln c + sum (y-s)^2/(2c), c the variance.
  double NormalNegLogLikScale(const TVector& y, double c) const;
  // s[i] := 1 - y[i]/x[i] where y is present.
  void OneMinusRatio(const TVector& x, const TVector& y);

  // --- Bootstrap ---

  // s[i] := fitted[i] + residuals[map[i]] * scale[i] (scale may be null).
  void MapResiduals(const TVector& fitted, const TVector& residuals, const TIntegerArray& map,
                    const TVector* scale);
  // Every element, in index order, := a standard normal deviate of the global generator.
  void FillRandom();
  // s[i] := fitted[i] + residuals[k] * scale[i], k := IntegerDeviate(n) drawn per element.
  void ResampleResiduals(const TVector& fitted, const TVector& residuals, const TVector* scale);

  // --- Kernel density steps (grid lengths a power of two for the transforms) ---

  // Linear binning of data[0..min(m, data.High)] on the grid origin + width*j, j = 0..High;
  // each point x splits weight 1/(width n') between its two neighbours, the nearer getting
  // the larger share.
  void LinearBinning(const TVector& data, int m, double width, double origin);
  // In-place FFT of High/2+1 complex (re, im) pairs; sign +1 forward, -1 inverse (unscaled).
  void ComplexFFT(int sign);
  // FFT of a real sequence; sign 1 forward, else inverse (the caller scales by 2/n).
  void RealFFT(int sign);
  // RealFFT result to squared magnitudes of frequencies 0..n/2; later elements 0.
  void PowerSpectrum();
  void GaussianSmoothTransform(double period, double bandwidth);
  // Least-squares cross-validation score of a Gaussian kernel of bandwidth h[0].
  double CrossValidationScore(const TVariateArray& h) const;
  // The same from a binned power spectrum; params = (h, period, correction).
  double BinnedCrossValidationScore(const TVariateArray& params) const;

 protected:
  void CheckLength(int n) const;  // raises the lengths error for n outside 0..22501

 private:
  void WeightedLeastSquaresImpl(const VectorArray& columns, TSqMatrix* covariance, TVector& coef,
                                const TVector* weights) const;

 protected:
  std::vector<double> FData;
  TVectorType FVectorType = vtNone;
};

}  // namespace qf
