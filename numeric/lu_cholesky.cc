// LU decomposition (Crout with implicitly scaled partial pivoting), its solver, the inverse and
// determinant built on it, and the Cholesky factor.
#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/sq_matrix.h"

namespace qf {
namespace {

size_t U(int i) {
  return static_cast<size_t>(i);
}

// A pivot that is exactly zero is replaced by this, so a singular matrix without a zero row
// still factors (its determinant comes out tiny instead of raising).
constexpr double kTinyPivot = 1e-20;

// A Cholesky pivot d_i = a_ii - sum_k u_ki^2 counts as positive only above this fraction of
// a_ii: the sum cancels to a relative rounding error of a few n*epsilon, so anything smaller is
// indistinguishable from a singular matrix.
constexpr double kCholeskyRelativePivot = 1e-14;

}  // namespace

void TSqMatrix::LUDecompose(TIntegerArray& index) {
  const int n = FSize;
  index.assign(U(n), 0);
  FParity = 1.0;
  // Implicit row scaling makes pivoting independent of each row's units, so a row is zero only
  // when it has no element of normal size; a row of tiny values (a variance of 1e-13, or a
  // parameter measured in small units) is as good as any other.
  std::vector<double> scale(U(n));
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    bool finite = true;
    for (int c = 0; c < n; ++c) {
      const double x = At(i, c);
      finite = finite && std::isfinite(x);
      big = std::max(big, std::fabs(x));
    }
    if (!finite || !(big >= std::numeric_limits<double>::min())) {
      FError = true;
      throw EMatrix(kMatrixSingular);
    }
    scale[U(i)] = 1.0 / big;
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = At(i, j);
      for (int k = 0; k < i; ++k) sum -= At(i, k) * At(k, j);
      At(i, j) = sum;
    }
    double big = 0.0;
    int imax = j;
    for (int i = j; i < n; ++i) {
      double sum = At(i, j);
      for (int k = 0; k < j; ++k) sum -= At(i, k) * At(k, j);
      At(i, j) = sum;
      const double merit = scale[U(i)] * std::fabs(sum);
      if (merit >= big) {
        big = merit;
        imax = i;
      }
    }
    if (imax != j) {
      std::swap_ranges(Row(imax), Row(imax) + n, Row(j));
      FParity = -FParity;
      scale[U(imax)] = scale[U(j)];
    }
    index[U(j)] = imax;
    if (At(j, j) == 0.0 || std::isnan(At(j, j))) At(j, j) = kTinyPivot;
    if (j < n - 1) {
      const double inv = 1.0 / At(j, j);
      for (int i = j + 1; i < n; ++i) At(i, j) *= inv;
    }
  }
}

// Forward substitution L y = P b (skipping the leading zeros of b), then back substitution
// U x = y.
void TSqMatrix::LUSolve(const TIntegerArray& index, TVariateArray& b) const {
  const int n = FSize;
  if (index.size() != U(n) || b.size() < U(n)) throw EMatrix(kMatrixSizes);
  for (std::int32_t p : index) {
    if (!InRange(p)) throw EMatrix(kMatrixSizes);
  }
  int first = -1;
  for (int i = 0; i < n; ++i) {
    const size_t p = U(index[U(i)]);
    double sum = b[p];
    b[p] = b[U(i)];
    if (first >= 0) {
      for (int j = first; j < i; ++j) sum -= At(i, j) * b[U(j)];
    } else if (sum != 0.0) {
      first = i;
    }
    b[U(i)] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = b[U(i)];
    for (int j = i + 1; j < n; ++j) sum -= At(i, j) * b[U(j)];
    b[U(i)] = sum / At(i, i);
  }
}

void TSqMatrix::Invert() {
  const int n = FSize;
  TIntegerArray index;
  LUDecompose(index);
  std::vector<double> inverse(U(n) * U(n));
  TVariateArray column(U(n));
  for (int j = 0; j < n; ++j) {
    FParity *= At(j, j);
    std::fill(column.begin(), column.end(), 0.0);
    column[U(j)] = 1.0;
    LUSolve(index, column);
    for (int i = 0; i < n; ++i) inverse[Index(i, j)] = column[U(i)];
  }
  FData = std::move(inverse);
}

double TSqMatrix::Determinant() {
  if (FError) {
    FError = false;
    return 0.0;
  }
  const std::vector<double> saved = FData;
  TIntegerArray index;
  try {
    LUDecompose(index);
  } catch (...) {
    FData = saved;
    throw;
  }
  for (int j = 0; j < FSize; ++j) FParity *= At(j, j);
  FData = saved;
  return FParity;
}

// Upper U with U^T U = A, row by row:
//   u_ii = sqrt(a_ii - sum_{k<i} u_ki^2),  u_ic = (a_ic - sum_{k<i} u_ki u_kc) / u_ii.
void TSqMatrix::Cholesky() {
  const int n = FSize;
  if (n == 0) return;
  // The copy of A lives in a buffer reused across calls: Cholesky runs once per parameter
  // draw in Monte Carlo sampling.
  thread_local std::vector<double> t;
  t.assign(FData.begin(), FData.end());
  std::fill(FData.begin(), FData.end(), 0.0);
  for (int i = 0; i < n; ++i) {
    const double diagonal = t[Index(i, i)];
    double d = diagonal;
    for (int k = 0; k < i; ++k) d -= At(k, i) * At(k, i);
    if (!std::isfinite(d) || !(diagonal > 0.0) || !(d > kCholeskyRelativePivot * diagonal)) {
      FError = true;
      return;
    }
    const double uii = std::sqrt(d);
    At(i, i) = uii;
    for (int c = i + 1; c < n; ++c) {
      double s = t[Index(i, c)];
      for (int k = 0; k < i; ++k) s -= At(k, i) * At(k, c);
      At(i, c) = s / uii;
      if (!std::isfinite(At(i, c))) {
        FError = true;
        return;
      }
    }
  }
}

}  // namespace qf
