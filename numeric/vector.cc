// TVector storage, copying, elementwise arithmetic, reductions, row selection, text exchange and
// streaming. The model steps, the matrix products and the kernel steps have their own files.
#include "numeric/vector.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

#include "numeric/grid_text.h"

namespace qf {
namespace {

// Indexed by the vector type code. Entry 0 is also the fallback name for codes out of range.
constexpr std::array<std::string_view, kVectorTypeCount> kTypeNames = {
    "",         "Row Vector", "Column Vector", "Trace",    "Y Variable", "Offset",   "Binomial Trials",
    "Variance", "Time Index", "X Covariate",   "X Factor", "Constant",   "Frequency"};

// Indexed by transform code. TransformName and TransformByName map in each direction and fall back
// to entry 0.
constexpr std::array<std::string_view, kTransformTypeCount> kTransformNames = {"None", "Square root", "Log",
                                                                               "Exponent", "Reciprocal"};

// Converts an int index to size_t. A negative value would wrap, so callers check ranges first.
size_t U(int i) {
  return static_cast<size_t>(i);
}

[[noreturn]] void RowOutOfBounds(std::int64_t row, std::int64_t high) {
  throw EVector(WithDetail(kRowIndex, "row " + std::to_string(row) + " of rows 0.." + std::to_string(high)));
}

[[noreturn]] void LengthOutOfRange(std::int64_t n) {
  throw EVector(WithDetail(kVectorLengths,
                           "length " + std::to_string(n) + ", at most " + std::to_string(kMaxVectorLength)));
}

// A list too short for the values read from or written to it.
[[noreturn]] void ListTooShort(int start, size_t values, size_t listSize) {
  throw EVector(WithDetail(kVectorIndex, std::to_string(values) + " values from entry " +
                                             std::to_string(start) + " of a list of " +
                                             std::to_string(listSize)));
}
// Narrows a size to int with no range check.
int Len(size_t n) {
  return static_cast<int>(n);
}

}  // namespace

std::string_view VectorTypeName(int code) {
  if (code < 0 || code >= kVectorTypeCount) return kTypeNames[0];
  return kTypeNames[U(code)];
}

std::string_view TransformName(int code) {
  if (code < 0 || code >= kTransformTypeCount) return kTransformNames[0];
  return kTransformNames[U(code)];
}

int TransformByName(std::string_view name) {
  // Exact, case-sensitive match. A name that matches nothing returns 0, the same code as the first
  // name.
  for (int i = 0; i < kTransformTypeCount; ++i) {
    if (kTransformNames[U(i)] == name) return i;
  }
  return 0;
}

void SaveVectorArray(TWriter& w, const VectorArray& a) {
  WriteOwnedArray(w, a, [](TWriter& wr, const TVector& v) { v.Save(wr); });
}

void LoadVectorArray(TReader& r, VectorArray& a) {
  // The first callback loads into an existing vector, and the second builds a new vector from the
  // reader.
  ReadOwnedArray(
      r, a, [](TReader& rd, TVector& v) { v.Load(rd); },
      [](TReader& rd) { return std::make_unique<TVector>(rd); });
}

// ---------------------------------------------------------------------------------------------
// Construction, size and access

void TVector::CheckLength(int n) const {
  // A length of 0 is allowed.
  if (n < 0 || n > kMaxVectorLength) LengthOutOfRange(n);
}

TVector::TVector(int n) {
  // A zero or negative n gives an empty vector without throwing. SetLength, by contrast, rejects a
  // negative n.
  if (n <= 0) return;
  CheckLength(n);
  FData.assign(U(n), 0.0);
}

TVector::TVector(const TVariateArray& values) {
  if (values.size() > U(kMaxVectorLength)) throw EVector(kVectorLengths);
  FData = values;
}

TVector::TVector(std::initializer_list<double> values) {
  if (values.size() > U(kMaxVectorLength)) throw EVector(kVectorLengths);
  FData.assign(values);
}

TVector::TVector(TReader& r) {
  Load(r);
}

void TVector::SetLength(int n) {
  CheckLength(n);
  // Resizing keeps the existing prefix and zero-fills any growth. Shrinking to zero also gives the
  // memory back.
  if (n == GetLength()) return;
  FData.resize(U(n), 0.0);
  if (n == 0) FData.shrink_to_fit();
}

void TVector::SetTypeByName(std::string_view name) {
  // A name that matches nothing leaves vtNone. The loop does not stop at a match, so the last
  // equal name would win.
  FVectorType = vtNone;
  for (int i = 0; i < kVectorTypeCount; ++i) {
    if (kTypeNames[U(i)] == name) FVectorType = static_cast<TVectorType>(i);
  }
}

double TVector::GetValue(int i) const {
  if (i < 0 || i > GetHigh()) throw EVector(kVectorIndex);
  return FData[U(i)];
}

void TVector::SetValue(int i, double x) {
  if (i < 0 || i > GetHigh()) throw EVector(kVectorIndex);
  FData[U(i)] = x;
}

void TVector::Exponentiate() {
  for (double& x : FData) x = std::exp(x);
}

void TVector::ExpOf(const TVector& v) {
  // v may be longer than this vector, and only this vector's length is filled.
  if (v.GetLength() < GetLength()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < FData.size(); ++i) FData[i] = std::exp(v.FData[i]);
}

void TVector::ExpOfArray(const TVariateArray& a) {
  if (a.size() < FData.size()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < FData.size(); ++i) FData[i] = std::exp(a[i]);
}

void TVector::Delete(int i) {
  // An index out of range is ignored silently.
  if (i < 0 || i > GetHigh()) return;
  FData.erase(FData.begin() + i);
}

void TVector::Insert(int i) {
  // Inserts a zero before element i. Because i must be an existing index, nothing can be inserted
  // at the end this way, which needs Append.
  if (i < 0 || i > GetHigh()) return;
  if (GetLength() >= kMaxVectorLength) throw EVector(kVectorLengths);
  FData.insert(FData.begin() + i, 0.0);
}

void TVector::Load(TReader& r) {
  FData.clear();
  FVectorType = vtNone;
  // The stream holds an int32 count, that many floats, then an int32 type code, the same layout
  // that Save writes.
  const std::int32_t n = r.ReadInteger();
  if (n < 0 || n > kMaxVectorLength) LengthOutOfRange(n);
  // CheckCount runs before any allocation, so the values can be read into a buffer of the stated
  // count.
  if (n > 0) r.CheckCount(n, kMinFloatBytes);
  std::vector<double> values(n > 0 ? U(n) : 0);
  for (double& x : values) x = r.ReadFloat();
  const std::int32_t role = r.ReadInteger();
  // The values are staged, so if a read throws, the vector stays as cleared above: empty, with
  // vtNone.
  FData = std::move(values);
  // Only the low 8 bits of the stored code are kept as the type.
  FVectorType = static_cast<TVectorType>(static_cast<std::uint8_t>(role));
}

void TVector::Save(TWriter& w) const {
  w.WriteInteger(GetLength());
  for (double x : FData) w.WriteFloat(x);
  w.WriteInteger(FVectorType);
}

void TVector::Clear() {
  std::fill(FData.begin(), FData.end(), 0.0);
}
void TVector::Fill(double x) {
  std::fill(FData.begin(), FData.end(), x);
}

// Each element adds step to the one before it. For example, start 1 and step 0.5 over 3 elements
// give 1, 1.5, 2. Rounding error builds up along the vector.
void TVector::FillSequence(double start, double step) {
  if (FData.empty()) return;
  FData[0] = start;
  for (size_t i = 1; i < FData.size(); ++i) FData[i] = FData[i - 1] + step;
}

void TVector::Append(double x) {
  if (GetLength() >= kMaxVectorLength) throw EVector(kVectorLengths);
  FData.push_back(x);
}

void TVector::MoveTo(TVector& dest) {
  // The data moves to dest and this vector is left empty. Its own type is left unchanged.
  dest.FData = std::move(FData);
  dest.FVectorType = FVectorType;
  FData = {};
}

// ---------------------------------------------------------------------------------------------
// Copying

void TVector::Assign(const TVector& source) {
  // Copies only this vector's current length and never resizes. source may be longer, and the type
  // is copied too.
  if (source.GetLength() < GetLength()) throw EVector(kVectorLengths);
  std::copy_n(source.FData.begin(), FData.size(), FData.begin());
  FVectorType = source.FVectorType;
}

void TVector::AssignTo(TVector& dest) const {
  // dest may be longer than this vector. Its elements past this length are kept.
  if (dest.GetLength() < GetLength()) throw EVector(kVectorLengths);
  std::copy(FData.begin(), FData.end(), dest.FData.begin());
  dest.FVectorType = FVectorType;
}

void TVector::CopyTo(TVector& dest) const {
  // Unlike AssignTo, this resizes dest to match exactly.
  dest.SetLength(GetLength());
  std::copy(FData.begin(), FData.end(), dest.FData.begin());
  dest.FVectorType = FVectorType;
}

void TVector::CopyTo(std::unique_ptr<TVector>& dest) const {
  // A null pointer gets a new vector first.
  if (!dest) dest = std::make_unique<TVector>();
  CopyTo(*dest);
}

void TVector::CopyFrom(const TVector& v) {
  if (v.GetLength() < GetLength()) throw EVector(kVectorLengths);
  // Copies values only and leaves this vector's type as it is.
  std::copy_n(v.FData.begin(), FData.size(), FData.begin());
}

void TVector::AssignArray(const TVariateArray& a) {
  if (a.size() < FData.size()) throw EVector(kVectorLengths);
  std::copy_n(a.begin(), FData.size(), FData.begin());
}

void TVector::AssignIntegerArray(const TIntegerArray& a) {
  if (a.size() < FData.size()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < FData.size(); ++i) FData[i] = static_cast<double>(a[i]);
}

void TVector::ToArray(TVariateArray& a) const {
  if (a.size() < FData.size()) throw EVector(kVectorLengths);
  std::copy(FData.begin(), FData.end(), a.begin());
}

// ---------------------------------------------------------------------------------------------
// Elementwise arithmetic

void TVector::Add(const TVector& v) {
  if (v.GetLength() != GetLength()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < FData.size(); ++i) FData[i] += v.FData[i];
}

void TVector::AddToArray(TVariateArray& a) const {
  // The lengths must match exactly.
  if (a.size() != FData.size()) throw EVector(std::string(kVectorLengths) + " AddTo2");
  for (size_t i = 0; i < FData.size(); ++i) a[i] += FData[i];
}

void TVector::AddOver(const TVector& v) {
  // v may be shorter. Only the leading v.GetLength() elements change.
  if (v.GetLength() > GetLength()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < v.FData.size(); ++i) FData[i] += v.FData[i];
}

void TVector::AddPresent(const TVector& v) {
  if (v.GetLength() < GetLength()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < FData.size(); ++i) {
    // Missing entries of v are skipped, so the element they would add to keeps its value.
    if (!IsMissing(v.FData[i])) FData[i] += v.FData[i];
  }
}

void TVector::AddScaled(const TVector& v, double x) {
  if (v.GetLength() != GetLength()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < FData.size(); ++i) FData[i] += x * v.FData[i];
}

void TVector::Subtract(const TVector& v) {
  if (v.GetLength() != GetLength()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < FData.size(); ++i) FData[i] -= v.FData[i];
}

void TVector::Multiply(const TVector& v) {
  if (v.GetLength() < GetLength()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < FData.size(); ++i) FData[i] *= v.FData[i];
}

void TVector::Divide(const TVector& v) {
  if (v.GetLength() < GetLength()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < FData.size(); ++i) FData[i] /= v.FData[i];
}

void TVector::DividePresent(const TVector& v) {
  if (v.GetLength() < GetLength()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < FData.size(); ++i) {
    double& s = FData[i];
    // An element for which IsZeroValue holds is left as it is, since it cannot become missing
    // through a zero divisor.
    if (IsZeroValue(s)) continue;
    if (IsZeroValue(v.FData[i])) {
      s = MissingValue;  // IsZeroValue is also true for a missing divisor
    } else {
      s /= v.FData[i];
    }
  }
}

void TVector::AddScalar(double x) {
  for (double& s : FData) s += x;
}

void TVector::Scale(double x) {
  for (double& s : FData) s *= x;
}

void TVector::DivideScalar(double x) {
  // An x of zero scales every element by infinity and does not throw.
  Scale(1.0 / x);
}

void TVector::Negate() {
  for (double& s : FData) s = -s;
}

void TVector::Square() {
  for (double& s : FData) s *= s;
}

void TVector::SquareRoot() {
  // Every element is checked before any is changed, so a negative value or NaN throws with the
  // vector untouched.
  for (double s : FData) {
    if (!(s >= 0.0)) throw EVector(kValueInvalid);
  }
  for (double& s : FData) s = std::sqrt(s);
}

void TVector::Reciprocal() {
  for (double& s : FData) s = 1.0 / s;
}

void TVector::SafeReciprocal() {
  // Elements for which IsZeroValue holds become 0 instead of infinity.
  for (double& s : FData) s = IsZeroValue(s) ? 0.0 : 1.0 / s;
}

void TVector::ReciprocalOf(const TVector& v) {
  if (v.GetLength() < GetLength()) throw EVector(kVectorLengths);
  for (size_t i = 0; i < FData.size(); ++i) FData[i] = 1.0 / v.FData[i];
}

void TVector::Ln() {
  for (double& s : FData) s = std::log(s);
}

void TVector::LnPresent() {
  // Values that are not positive, NaN included, become MissingValue instead of a NaN or an
  // infinity.
  for (double& s : FData) s = s > 0.0 ? std::log(s) : MissingValue;
}

void TVector::CumulativeSum(const TVector& v) {
  if (v.GetLength() < GetLength()) throw EVector(kVectorLengths);
  double running = 0.0;
  for (size_t i = 0; i < FData.size(); ++i) {
    running = i == 0 ? v.FData[0] : running + v.FData[i];
    FData[i] = running;
  }
}

// This is the inverse of Rescale with the same a and b: (s - b) / a undoes s * a + b. Missing
// values are kept in both.
void TVector::Standardise(double a, double b) {
  const double inv = 1.0 / a;
  for (double& s : FData) {
    if (!IsMissing(s)) s = (s - b) * inv;
  }
}

void TVector::Rescale(double a, double b) {
  for (double& s : FData) {
    if (!IsMissing(s)) s = s * a + b;
  }
}

// Unlike Standardise, missing values are not skipped here.
void TVector::StandardisedSquare(double a, double b) {
  const double inv = 1.0 / a;
  for (double& s : FData) {
    const double z = (s - b) * inv;
    s = z * z;
  }
}

// Takes upper first. Returns true only when no element was changed. An infinite bound makes the
// clamp one-sided, and with both bounds infinite nothing is done.
bool TVector::ClampToRange(double upper, double lower) {
  bool unchanged = true;
  auto set = [&unchanged](double& s, double to) {
    s = to;
    unchanged = false;
  };
  if (std::isinf(lower)) {
    if (std::isinf(upper)) return true;
    for (double& s : FData) {
      if (s > upper) set(s, upper);
    }
  } else if (std::isinf(upper)) {
    for (double& s : FData) {
      // !(s >= lower) also catches NaN, which is set to lower.
      if (!(s >= lower)) set(s, lower);
    }
  } else {
    // With both bounds finite, an element outside the range is pulled just inside it by 1e-8 of
    // the width. For example, with lower 0 and upper 1, -3 becomes 1e-8 and 2 becomes 1 - 1e-8.
    // NaN is left as it is.
    const double h = (upper - lower) * 1e-8;
    for (double& s : FData) {
      if (s < lower) {
        set(s, lower + h);
      } else if (s > upper) {
        set(s, upper - h);
      }
    }
  }
  return unchanged;
}

void TVector::NormaliseToFirst() {
  if (FData.empty()) return;
  const double first = FData[0];
  // A missing or near-zero first element clears the whole vector instead of dividing by it.
  if (IsMissing(first) || std::fabs(first) <= 1e-323) {
    Clear();
    return;
  }
  Scale(1.0 / first);
  // The first element is set to exactly 1.0, which avoids any rounding left by the division.
  FData[0] = 1.0;
}

void TVector::DivideByFirst() {
  if (FData.empty()) return;
  // Unlike NormaliseToFirst, a zero or missing first element throws here.
  if (IsZeroValue(FData[0])) throw EVector(kValueInvalid);
  const double inv = 1.0 / FData[0];
  Scale(inv);
}

// ---------------------------------------------------------------------------------------------
// Reductions

double TVector::Sum() const {
  return std::accumulate(FData.begin(), FData.end(), 0.0);
}

double TVector::MaxValue() const {
  // An empty vector gives MissingValue.
  if (FData.empty()) return MissingValue;
  double m = FData[0];
  for (double s : FData) {
    if (s > m) m = s;
  }
  return m;
}

double TVector::MinValue() const {
  if (FData.empty()) return MissingValue;
  double m = FData[0];
  for (double s : FData) {
    if (s < m) m = s;
  }
  return m;
}

void TVector::MinMax(double& lo, double& hi) const {
  lo = MissingValue;
  hi = MissingValue;
  if (FData.empty()) return;
  lo = hi = FData[0];
  for (double s : FData) {
    if (s > hi) {
      hi = s;
    } else if (s < lo) {
      lo = s;
    }
  }
}

int TVector::IndexOfMax() const {
  // Returns -1 when empty. With ties, the earliest index wins.
  if (FData.empty()) return -1;
  int best = 0;
  for (size_t i = 1; i < FData.size(); ++i) {
    if (FData[i] > FData[U(best)]) best = Len(i);
  }
  return best;
}

int TVector::CountPresent() const {
  return Len(
      static_cast<size_t>(std::count_if(FData.begin(), FData.end(), [](double s) { return !IsMissing(s); })));
}

int TVector::CountBelow(double x) const {
  // Counts NaN elements as below x.
  return Len(
      static_cast<size_t>(std::count_if(FData.begin(), FData.end(), [x](double s) { return !(s >= x); })));
}

int TVector::CountAbove(double x) const {
  return Len(static_cast<size_t>(std::count_if(FData.begin(), FData.end(), [x](double s) { return s > x; })));
}

double TVector::SumSquaredDeviation(double x) const {
  double sum = 0.0;
  for (double s : FData) sum += (s - x) * (s - x);
  return sum;
}

double TVector::MeanSquaredDifference(const TVector& v) const {
  if (v.GetLength() != GetLength()) throw EVector(kVectorLengths);
  double sum = 0.0;
  for (size_t i = 0; i < FData.size(); ++i) sum += (v.FData[i] - FData[i]) * (v.FData[i] - FData[i]);
  // An empty vector divides 0 by 0.
  return sum / static_cast<double>(FData.size());
}

double TVector::SumGaussian(double a, double b) const {
  const double inv = 1.0 / a;
  double sum = 0.0;
  for (double x : FData) {
    const double z = (x - b) * inv;
    sum += std::exp(-z * z);
  }
  return sum;
}

double TVector::SumGaussianShifted(const TVector& w, double a, double b) const {
  if (w.GetLength() < GetLength()) throw EVector(kVectorLengths);
  const double inv = 1.0 / a;
  double sum = 0.0;
  for (size_t i = 0; i < FData.size(); ++i) {
    const double z = (FData[i] - b) * inv;
    sum += std::exp(-w.FData[i] - z * z);
  }
  return sum;
}

double TVector::SumGaussianTilted(const TVector& w, const TVector& t, double a, double b) const {
  if (w.GetLength() < GetLength() || t.GetLength() < GetLength()) throw EVector(kVectorLengths);
  const double inv = 1.0 / a;
  double sum = 0.0;
  for (size_t i = 0; i < FData.size(); ++i) {
    const double d = FData[i] - b;
    const double z = d * inv;
    sum += std::exp(-w.FData[i] - t.FData[i] * d - z * z);
  }
  return sum;
}

void TVector::IndexSort(TIntegerArray& index) const {
  index.resize(FData.size());
  std::iota(index.begin(), index.end(), 0);
  // Missing elements compare as neither less nor greater; order them last so the sort's
  // ordering stays strict and weak.
  auto key_less = [this](std::int32_t a, std::int32_t b) {
    const double x = FData[static_cast<size_t>(a)];
    const double y = FData[static_cast<size_t>(b)];
    if (IsMissing(x)) return false;
    if (IsMissing(y)) return true;
    return x < y;
  };
  // Heap sort is not stable, so equal values may come out in any order. Missing values go last.
  std::make_heap(index.begin(), index.end(), key_less);
  std::sort_heap(index.begin(), index.end(), key_less);
}

// Least squares line from centred sums, which keep their digits when x sits far from 0:
//   slope = sum (x - xbar)(y - ybar) / sum (x - xbar)^2,  intercept = ybar - slope xbar.
bool TVector::SimpleRegression(const TVector& x, TVariateArray& coef) const {
  // Both vectors must be the same, nonzero, length.
  if (x.GetLength() != GetLength() || FData.empty()) throw EVector(kVectorLengths);
  const double n = static_cast<double>(FData.size());
  double xbar = 0.0;
  double ybar = 0.0;
  for (size_t i = 0; i < FData.size(); ++i) {
    xbar += x.FData[i];
    ybar += FData[i];
  }
  xbar /= n;
  ybar /= n;
  double sxx = 0.0;
  double sxy = 0.0;
  for (size_t i = 0; i < FData.size(); ++i) {
    const double dx = x.FData[i] - xbar;
    sxx += dx * dx;
    sxy += dx * (FData[i] - ybar);
  }
  coef.resize(2);
  // When every x is equal, sxx is 0, and the result is a flat line at ybar with false returned.
  // For example, x {2, 2} and y {1, 3} give coef {2, 0}.
  if (!(sxx > 0.0)) {
    coef[0] = ybar;
    coef[1] = 0.0;
    return false;
  }
  coef[1] = sxy / sxx;
  // For example, x {0, 1, 2} and y {1, 3, 5} give xbar 1, ybar 3, sxx 2 and sxy 4, so the slope is
  // 2 and the intercept 1.
  coef[0] = ybar - coef[1] * xbar;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Row-index operations

void TVector::RemoveMissingRows(TIntegerArray& rows) const {
  TIntegerArray kept;
  kept.reserve(rows.size());
  for (std::int32_t row : rows) {
    // Only rows this vector has an element for are tested; the others are not its to remove.
    if (row < 0 || row > GetHigh() || !IsZeroValue(FData[U(row)])) kept.push_back(row);
  }
  rows = std::move(kept);
}

// Lists the indices of elements for which IsZeroValue is false, so zero elements are left out as
// well as missing ones.
TIntegerArray TVector::PresentRows() const {
  TIntegerArray rows;
  rows.reserve(FData.size());
  for (size_t i = 0; i < FData.size(); ++i) {
    if (!IsZeroValue(FData[i])) rows.push_back(Len(i));
  }
  return rows;
}

// Every row is validated before anything changes. Duplicates are allowed, and the new length
// equals rows.size().
void TVector::KeepRows(const TIntegerArray& rows) {
  for (std::int32_t row : rows) {
    if (row < 0 || row > GetHigh()) RowOutOfBounds(row, GetHigh());
  }
  std::vector<double> kept(rows.size());
  for (size_t k = 0; k < rows.size(); ++k) kept[k] = FData[U(rows[k])];
  FData = std::move(kept);
}

// Element k goes to row rows[k]. The length is the larger of n and the last entry plus one, and
// unplaced rows become MissingValue. For example, data {7, 8}, rows {1, 3} and n 2 give {M, 7, M,
// 8}.
void TVector::ExpandRows(const TIntegerArray& rows, int n) {
  for (std::int32_t row : rows) {
    if (row < 0) RowOutOfBounds(row, kMaxVectorLength - 1);
  }
  const int last = rows.empty() ? -1 : rows.back();
  const int length = std::max(n, last + 1);
  CheckLength(length);
  // Only as many pairs as both lists have are placed, and only those rows are checked against the
  // length.
  const size_t count = std::min(rows.size(), FData.size());
  for (size_t k = 0; k < count; ++k) {
    if (rows[k] >= length) RowOutOfBounds(rows[k], length - 1);
  }
  std::vector<double> expanded(U(length), MissingValue);
  for (size_t k = 0; k < count; ++k) expanded[U(rows[k])] = FData[k];
  FData = std::move(expanded);
}

void TVector::ScatterAdd(const TVector& v, const TIntegerArray& rows) {
  if (v.GetLength() > GetLength() || rows.size() < v.FData.size()) throw EVector(kVectorLengths);
  for (size_t k = 0; k < v.FData.size(); ++k) {
    if (rows[k] < 0 || rows[k] > GetHigh()) RowOutOfBounds(rows[k], GetHigh());
  }
  // Duplicate rows add up into the same element.
  for (size_t k = 0; k < v.FData.size(); ++k) FData[U(rows[k])] += v.FData[k];
}

void TVector::GatherRows(const TVector& source, const TIntegerArray& rows) {
  // Gathers source[rows[k]] into element k. Every row is checked against source before anything is
  // written.
  if (rows.size() != FData.size()) throw EVector(kVectorLengths);
  for (std::int32_t row : rows) {
    if (row < 0 || row > source.GetHigh()) RowOutOfBounds(row, source.GetHigh());
  }
  for (size_t k = 0; k < rows.size(); ++k) FData[k] = source.FData[U(rows[k])];
}

void TVector::ScatterRows(const TVector& source, const TIntegerArray& rows) {
  if (rows.size() != source.FData.size()) throw EVector(kVectorLengths);
  for (std::int32_t row : rows) {
    if (row < 0 || row > GetHigh()) RowOutOfBounds(row, GetHigh());
  }
  for (size_t k = 0; k < rows.size(); ++k) FData[U(rows[k])] = source.FData[k];
}

// ---------------------------------------------------------------------------------------------
// Text exchange

void TVector::LoadFromStrings(const TStringList& list, int start) {
  // start plus this vector's length must fit within the list, and the vector is not resized.
  if (start < 0 || U(start) + FData.size() > list.size()) ListTooShort(start, FData.size(), list.size());
  for (size_t i = 0; i < FData.size(); ++i) FData[i] = NumberFromText(list[U(start) + i]);
}

void TVector::LoadFactorCodes(const TStringList& list, const TStringList& levels, int start) {
  if (start < 0 || U(start) + FData.size() > list.size()) ListTooShort(start, FData.size(), list.size());
  // The codes are staged, so an unknown level throws before any element changes.
  std::vector<double> codes(FData.size());
  for (size_t i = 0; i < FData.size(); ++i) {
    const std::string_view text = TrimText(list[U(start) + i]);
    const auto found = std::find(levels.begin(), levels.end(), text);
    if (found == levels.end()) {
      throw EVector(WithDetail(kFactorNotFound, "\"" + std::string(text) + "\" in entry " +
                                                    std::to_string(U(start) + i) + " is none of the " +
                                                    std::to_string(levels.size()) + " levels"));
    }
    // The code is the zero-based position in levels. With duplicate levels, the first match is
    // used.
    codes[i] = static_cast<double>(found - levels.begin());
  }
  std::copy(codes.begin(), codes.end(), FData.begin());
}

void TVector::SaveToStrings(TStringList& list) const {
  // Appends to whatever the list already holds.
  list.reserve(list.size() + FData.size());
  for (double s : FData) list.push_back(TextFromNumber(s));
}

void TVector::SaveFactorLabels(const TStringList& labels, TStringList& list) const {
  // Every code is checked before anything is appended, so a bad code leaves the list unchanged.
  for (double s : FData) {
    if (IsMissing(s)) continue;
    const double code = std::round(s);
    if (!(code >= 0.0 && code < static_cast<double>(labels.size()))) {
      throw EVector(WithDetail(kVectorIndex, "factor code " + std::to_string(code) + " of " +
                                                 std::to_string(labels.size()) + " labels"));
    }
  }
  for (double s : FData) {
    // A missing value becomes an empty entry. Other codes are rounded, so 1.6 picks labels[2].
    list.push_back(IsMissing(s) ? std::string() : labels[static_cast<size_t>(std::round(s))]);
  }
}

}  // namespace qf
