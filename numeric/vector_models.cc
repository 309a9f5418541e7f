// The TVector steps that the models call: matrix-vector products and least squares, the working
// vectors of the generalised linear models, the likelihoods and the bootstrap draws.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "numeric/random_source.h"
#include "numeric/sq_matrix.h"
#include "numeric/vector.h"

namespace qf {
namespace {

size_t U(int i) {
  return static_cast<size_t>(i);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// ln sqrt(2 pi), the constant of every normal log-density.
const double kLnSqrt2Pi = 0.5 * std::log(2.0 * std::numbers::pi);

// Raises the lengths error unless v holds at least n elements.
void Need(const TVector& v, int n) {
  if (v.GetLength() < n) throw EVector(kVectorLengths);
}
void Need(const TVector* v, int n) {
  if (v != nullptr) Need(*v, n);
}

double FiniteOrInfinity(double x) {
  return std::isfinite(x) ? x : kInfinity;
}

// Product buffer reused across calls, so a product allocates only when it first meets a size.
std::vector<double>& Scratch(size_t n) {
  thread_local std::vector<double> buffer;
  if (buffer.size() < n) buffer.resize(n);
  return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Matrix-vector operations

void TVector::MultiplyByMatrix(const TSqMatrix& M) {
  const int n = GetLength();
  if (n != M.GetSize()) throw EVector(kVectorLengths);
  std::vector<double>& out = Scratch(U(n));
  const double* v = FData.data();
  if (FVectorType == vtRowVector) {
    // (v^T M)_i = sum_j v_j M_ji, accumulated row by row to walk M contiguously.
    std::fill_n(out.begin(), n, 0.0);
    for (int j = 0; j < n; ++j) {
      const double* row = M.Row(j);
      const double vj = v[j];
      for (int i = 0; i < n; ++i) out[U(i)] += vj * row[i];
    }
  } else {
    // (M v)_i = sum_j M_ij v_j
    for (int i = 0; i < n; ++i) {
      const double* row = M.Row(i);
      double sum = 0.0;
      for (int j = 0; j < n; ++j) sum += row[j] * v[j];
      out[U(i)] = sum;
    }
  }
  std::copy_n(out.begin(), n, FData.begin());
}

double TVector::QuadraticForm(const TSqMatrix& M) const {
  const int n = GetLength();
  if (M.GetSize() < n) throw EVector(kVectorLengths);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double* row = M.Row(i);
    double inner = 0.0;
    for (int j = 0; j < n; ++j) inner += row[j] * FData[U(j)];
    sum += FData[U(i)] * inner;
  }
  return sum;
}

void TVector::SetMatrixTimesArray(const TSqMatrix& M, const TVariateArray& a) {
  const int n = GetLength();
  if (M.GetSize() != n || a.size() != U(n)) throw EVector(std::string(kVectorLengths) + " Multiplied");
  Clear();
  for (int i = 0; i < n; ++i) {
    if (IsMissing(a[U(i)])) continue;
    for (int j = 0; j < n; ++j) FData[U(j)] += M.At(j, i) * a[U(i)];
  }
}

void TVector::AccumulateCrossProduct(const VectorArray& columns, const TVector& z, const TIntegerArray* map,
                                     const TIntegerArray* factors, const TVector* weights) {
  if (factors != nullptr && !factors->empty()) throw EMatrix(kFactorsNotImplemented);
  if (map != nullptr && map->empty()) map = nullptr;  // an empty map is an absent one
  if (columns.empty()) return;
  if (!columns[0]) throw EVector(kVectorLengths);
  const int n = columns[0]->GetLength();
  Need(z, n);
  Need(weights, n);
  if (map != nullptr && map->size() < columns.size()) throw EVector(kVectorLengths);
  for (size_t a = 0; a < columns.size(); ++a) {
    if (!columns[a]) throw EVector(kVectorLengths);
    Need(*columns[a], n);
    const int target = map != nullptr ? (*map)[a] : static_cast<int>(a);
    if (target > GetHigh()) throw EVector(kVectorIndex);
  }
  for (int i = 0; i < n; ++i) {
    const double wz = (weights != nullptr ? (*weights)[i] : 1.0) * z[i];
    for (size_t a = 0; a < columns.size(); ++a) {
      const int target = map != nullptr ? (*map)[a] : static_cast<int>(a);
      if (target < 0) continue;
      FData[U(target)] += (*columns[a])[i] * wz;
    }
  }
}

void TVector::LeastSquares(const VectorArray& columns, TVector& coef) const {
  WeightedLeastSquaresImpl(columns, nullptr, coef, nullptr);
}

void TVector::WeightedLeastSquares(const VectorArray& columns, TSqMatrix& V, TVector& coef,
                                   const TVector* weights) const {
  WeightedLeastSquaresImpl(columns, &V, coef, weights);
}

// Solves X^T W X b = X^T W y through the SVD of X^T W X = U diag(w) V^T. With V requested it
// ends as V diag(1/w) V^T, the (generalised) inverse of the normal matrix and so the coefficient
// covariance: w are the singular values of X^T W X itself, not of X, so they enter once, not
// squared; V diag(1/sqrt w) times its own transpose gives that product.
void TVector::WeightedLeastSquaresImpl(const VectorArray& columns, TSqMatrix* covariance, TVector& coef,
                                       const TVector* weights) const {
  const int p = static_cast<int>(columns.size());
  TSqMatrix normal(p);
  TVector xtwy(p);
  normal.BuildNormalEquations(xtwy, columns, nullptr, nullptr, weights, *this);
  TVector w;
  TSqMatrix V;
  normal.SingularValueDecompose(w, V);
  coef.SetLength(p);
  normal.SVDSolve(w, V, coef, nullptr, xtwy);
  if (covariance != nullptr) {
    w.SafeReciprocal();
    w.SquareRoot();  // singular values are >= 0, so every element qualifies
    V.MultiplyByTrace(w);
    V.Multiply(V);
    *covariance = std::move(V);
  }
}

// ---------------------------------------------------------------------------------------------
// Generalised linear model working steps

void TVector::UnitWeightsOrCopy(const TVector* v) {
  if (v == nullptr) {
    Fill(1.0);
  } else {
    Assign(*v);
  }
}

void TVector::ProductOrCopy(const TVector* a, const TVector& b) {
  const int n = GetLength();
  Need(a, n);
  Need(b, n);
  for (int i = 0; i < n; ++i) FData[U(i)] = a != nullptr ? (*a)[i] * b[i] : b[i];
}

void TVector::StartIdentity(TVector& eta, const TVector& y, const TVector* n) {
  const int len = GetLength();
  Need(eta, len);
  Need(y, len);
  Need(n, len);
  for (int i = 0; i < len; ++i) {
    FData[U(i)] = n != nullptr ? y[i] / (*n)[i] : y[i];
    eta[i] = FData[U(i)];
  }
}

void TVector::StartLog(TVector& eta, const TVector& y, const TVector* n) {
  const int len = GetLength();
  Need(eta, len);
  Need(y, len);
  Need(n, len);
  for (int i = 0; i < len; ++i) {
    double s = y[i] > 0.0 ? y[i] : 0.5;
    if (n != nullptr) s /= (*n)[i];
    FData[U(i)] = s;
    eta[i] = std::log(s);
  }
}

// Working response of the log link: z = eta + (y - mu)/mu, s holding eta on entry.
void TVector::WorkingLog(const TVector& y, const TVector& mu) {
  const int len = GetLength();
  Need(y, len);
  Need(mu, len);
  for (int i = 0; i < len; ++i) FData[U(i)] += (y[i] - mu[i]) / mu[i];
}

void TVector::QuotientOrCopy(const TVector* a, const TVector& b) {
  const int len = GetLength();
  Need(a, len);
  Need(b, len);
  for (int i = 0; i < len; ++i) FData[U(i)] = a != nullptr ? b[i] / (*a)[i] : b[i];
}

void TVector::InverseLog(const TVector& eta) {
  const int len = GetLength();
  Need(eta, len);
  for (int i = 0; i < len; ++i) FData[U(i)] = std::exp(eta[i]);
}

// Working response of the complementary log-log link, p = mu/n:
//   z = eta - (y/n - p) / (ln(1 - p) (1 - p)).
void TVector::WorkingCLogLog(const TVector& y, TVector& mu, const TVector& n) {
  const int len = GetLength();
  Need(y, len);
  Need(mu, len);
  Need(n, len);
  for (int i = 0; i < len; ++i) {
    mu[i] /= n[i];
    const double p = mu[i];
    FData[U(i)] -= (y[i] / n[i] - p) / (std::log(1.0 - p) * (1.0 - p));
  }
}

// Iterative weights of the complementary log-log link: L^2 n / (a p), L = ln(1 - p)(1 - p).
void TVector::WeightsCLogLog(const TVector* a, const TVector& p, const TVector& n) {
  const int len = GetLength();
  Need(a, len);
  Need(p, len);
  Need(n, len);
  for (int i = 0; i < len; ++i) {
    const double l = std::log(1.0 - p[i]) * (1.0 - p[i]);
    const double denominator = a != nullptr ? (*a)[i] * p[i] : p[i];
    FData[U(i)] = l * l * n[i] / denominator;
  }
}

// mu = 1 - exp(-exp(eta))
void TVector::InverseCLogLog(const TVector& eta) {
  const int len = GetLength();
  Need(eta, len);
  for (int i = 0; i < len; ++i) FData[U(i)] = 1.0 - std::exp(-std::exp(eta[i]));
}

void TVector::StartCLogLog(TVector& eta, const TVector& y, const TVector& n) {
  const int len = GetLength();
  Need(eta, len);
  Need(y, len);
  Need(n, len);
  for (int i = 0; i < len; ++i) {
    double s = 0.5;
    if (y[i] > 0.0) {
      s = y[i] / n[i];
    } else if (n[i] > 1.0) {
      s = 0.5 / n[i];
    }
    FData[U(i)] = s;
    eta[i] = std::log(-std::log(1.0 - s));
  }
}

void TVector::Residual(const TVector& a, const TVector& b, const TVector* c) {
  const int len = GetLength();
  Need(a, len);
  Need(b, len);
  Need(c, len);
  for (int i = 0; i < len; ++i) FData[U(i)] = c != nullptr ? (a[i] - b[i]) / (*c)[i] : a[i] - b[i];
}

// ---------------------------------------------------------------------------------------------
// Likelihoods

// Poisson: -ln L = sum (mu - y ln mu) over present y, dropping the ln y! constant.
double TVector::PoissonNegLogLik(const TVector& y) const {
  if (y.GetLength() != GetLength()) throw EVector(kVectorLengths);
  double sum = 0.0;
  for (size_t i = 0; i < FData.size(); ++i) {
    const double yi = y[static_cast<int>(i)];
    if (IsMissing(yi)) continue;
    const double mu = FData[i];
    sum += IsZeroValue(yi) ? mu : mu - yi * std::log(mu);
  }
  return FiniteOrInfinity(sum);
}

// Normal: -ln L = n ln sqrt(2 pi) + sum [(y - mu)^2 / (2 v) + 1/2 ln v], or with unit variance
// n ln sqrt(2 pi) + sum (y - mu)^2 / 2.
double TVector::NormalNegLogLik(const TVector& y, const TVector* v) const {
  const int n = GetLength();
  Need(y, n);
  Need(v, n);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = y[i] - FData[U(i)];
    if (v != nullptr) {
      const double vi = (*v)[i];
      if (!(vi > 0.0)) return kInfinity;
      sum += d * d / (2.0 * vi) + 0.5 * std::log(vi);
    } else {
      sum += d * d * 0.5;
    }
  }
  return FiniteOrInfinity(sum + n * kLnSqrt2Pi);
}

// Normal with one variance c: -ln L = n ln sqrt(2 pi) + (n/2) ln c + sum (y - mu)^2 / (2c).
double TVector::NormalNegLogLikScale(const TVector& y, double c) const {
  const int n = GetLength();
  Need(y, n);
  if (!(c > 0.0)) return kInfinity;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = y[i] - FData[U(i)];
    sum += d * d;
  }
  return FiniteOrInfinity(n * kLnSqrt2Pi + 0.5 * n * std::log(c) + sum / (2.0 * c));
}

void TVector::OneMinusRatio(const TVector& x, const TVector& y) {
  const int n = GetLength();
  Need(x, n);
  Need(y, n);
  for (int i = 0; i < n; ++i) {
    if (!IsMissing(y[i])) FData[U(i)] = 1.0 - y[i] / x[i];
  }
}

// ---------------------------------------------------------------------------------------------
// Bootstrap

void TVector::MapResiduals(const TVector& fitted, const TVector& residuals, const TIntegerArray& map,
                           const TVector* scale) {
  const int n = GetLength();
  Need(fitted, n);
  Need(scale, n);
  if (map.size() < U(n)) throw EVector(kVectorLengths);
  for (int i = 0; i < n; ++i) {
    if (map[U(i)] < 0 || map[U(i)] > residuals.GetHigh()) throw EVector(kRowIndex);
  }
  for (int i = 0; i < n; ++i) {
    const double r = residuals[map[U(i)]];
    FData[U(i)] = fitted[i] + (scale != nullptr ? r * (*scale)[i] : r);
  }
}

void TVector::FillRandom() {
  RandomSource& source = GlobalRandomSource();
  for (double& s : FData) s = source.NormalDeviate();
}

void TVector::ResampleResiduals(const TVector& fitted, const TVector& residuals, const TVector* scale) {
  const int n = GetLength();
  if (n == 0) return;
  Need(fitted, n);
  Need(residuals, n);
  Need(scale, n);
  RandomSource& source = GlobalRandomSource();
  for (int i = 0; i < n; ++i) {
    const std::int32_t k = source.IntegerDeviate(n);
    if (k < 0 || k >= n) throw Error("Error: random integer outside its range");
    const double r = residuals[k];
    FData[U(i)] = fitted[i] + (scale != nullptr ? r * (*scale)[i] : r);
  }
}

}  // namespace qf
