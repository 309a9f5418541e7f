// Eigen decomposition of a symmetric matrix by cyclic Jacobi rotations: each rotation zeroes one
// off-diagonal element a_pq with t = tan(phi) the smaller root of t^2 + 2 theta t - 1 = 0,
// theta = (a_qq - a_pp) / (2 a_pq), until the off-diagonal sum vanishes.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "numeric/sq_matrix.h"

namespace qf {
namespace {

// Sweeps allowed; Jacobi converges quadratically, so a handful suffice in practice.
constexpr int kMaxJacobiSweeps = 100;
inline constexpr const char* kNoEigenConvergence = "Error: no eigen decomposition convergence";

}  // namespace

void TSqMatrix::SymmetricEigen(TVector& values, TSqMatrix& E) const {
  const int n = FSize;
  for (double x : FData) {
    if (!std::isfinite(x)) throw EMatrix(kValueInvalid);
  }
  // Work on the upper triangle, mirrored, so a slightly asymmetric input is read consistently.
  TSqMatrix a(n);
  for (int r = 0; r < n; ++r) {
    for (int c = r; c < n; ++c) a.At(r, c) = a.At(c, r) = At(r, c);
  }
  TSqMatrix v(n);
  v.SetIdentity();
  std::vector<double> d(static_cast<size_t>(n));
  std::vector<double> b(static_cast<size_t>(n));
  std::vector<double> z(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) d[static_cast<size_t>(i)] = b[static_cast<size_t>(i)] = a.At(i, i);
  auto D = [&d](int i) -> double& { return d[static_cast<size_t>(i)]; };
  auto rotate = [](double& x, double& y, double s, double tau) {
    const double g = x;
    const double h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
  };
  bool converged = n <= 1;
  for (int sweep = 1; sweep <= kMaxJacobiSweeps && !converged; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) off += std::fabs(a.At(p, q));
    }
    if (off == 0.0) {
      converged = true;
      break;
    }
    // Early sweeps rotate only the larger elements.
    const double threshold = sweep < 4 ? 0.2 * off / (n * n) : 0.0;
    for (int p = 0; p < n - 1; ++p) {
      for (int q = p + 1; q < n; ++q) {
        const double apq = a.At(p, q);
        const double g = 100.0 * std::fabs(apq);
        if (sweep > 4 && std::fabs(D(p)) + g == std::fabs(D(p)) && std::fabs(D(q)) + g == std::fabs(D(q))) {
          a.At(p, q) = 0.0;  // below the diagonals' precision
          continue;
        }
        if (!(std::fabs(apq) > threshold)) continue;
        double h = D(q) - D(p);
        double t;
        if (std::fabs(h) + g == std::fabs(h)) {
          t = apq / h;
        } else {
          const double theta = 0.5 * h / apq;
          t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
          if (theta < 0.0) t = -t;
        }
        const double c = 1.0 / std::sqrt(1.0 + t * t);
        const double s = t * c;
        const double tau = s / (1.0 + c);
        h = t * apq;
        z[static_cast<size_t>(p)] -= h;
        z[static_cast<size_t>(q)] += h;
        D(p) -= h;
        D(q) += h;
        a.At(p, q) = 0.0;
        for (int j = 0; j < p; ++j) rotate(a.At(j, p), a.At(j, q), s, tau);
        for (int j = p + 1; j < q; ++j) rotate(a.At(p, j), a.At(j, q), s, tau);
        for (int j = q + 1; j < n; ++j) rotate(a.At(p, j), a.At(q, j), s, tau);
        for (int j = 0; j < n; ++j) rotate(v.At(j, p), v.At(j, q), s, tau);
      }
    }
    for (int i = 0; i < n; ++i) {
      b[static_cast<size_t>(i)] += z[static_cast<size_t>(i)];
      D(i) = b[static_cast<size_t>(i)];
      z[static_cast<size_t>(i)] = 0.0;
    }
  }
  if (!converged) throw EMatrix(kNoEigenConvergence);
  std::vector<int> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return D(x) > D(y); });
  values.SetLength(n);
  values.SetVectorType(vtTrace);
  E.SetSize(n);
  E.SetError(false);
  for (int k = 0; k < n; ++k) {
    const int from = order[static_cast<size_t>(k)];
    values[k] = D(from);
    for (int r = 0; r < n; ++r) E.At(r, k) = v.At(r, from);
  }
}

}  // namespace qf
