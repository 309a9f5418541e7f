// Singular value decomposition of a square matrix (Golub-Reinsch: Householder bidiagonalisation
// then implicit shifted QR on the bidiagonal form) and the least-squares solver built on it.
#include <algorithm>
#include <cmath>

#include "numeric/sq_matrix.h"

namespace qf {
namespace {

// Iterations allowed per singular value before giving up.
constexpr int kMaxSvdIterations = 75;

// Returns the magnitude of a with the sign of b, and a zero b counts as positive. For example,
// SignOf(3, -0.5) is -3 and SignOf(-3, 0) is 3.
double SignOf(double a, double b) {
  return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

}  // namespace

// Computes sqrt(a^2 + b^2) by factoring out the larger magnitude, so the square of a very large or
// very tiny input is never formed. For example, a = 3 and b = 4 give 4 * sqrt(1 + 0.5625) = 5.
// When both are zero it returns 0 instead of dividing by zero.
double Pythag(double a, double b) {
  const double absa = std::fabs(a);
  const double absb = std::fabs(b);
  if (absa > absb) return absa * std::sqrt(1.0 + (absb / absa) * (absb / absa));
  if (absb == 0.0) return 0.0;
  return absb * std::sqrt(1.0 + (absa / absb) * (absa / absb));
}

// A = U diag(w) V^T. Indices below run from 1 as in the classical statement of the algorithm.
void TSqMatrix::SingularValueDecompose(TVector& wv, TSqMatrix& Vm) {
  // On return *this no longer holds A: the lambda a() writes through At, so the matrix is
  // overwritten with U. wv and Vm are resized and zeroed first, so whatever they held before is
  // discarded. The matrix is square, so m and n are the same.
  const int n = FSize;
  wv.SetLength(n);
  wv.Clear();
  wv.SetVectorType(vtTrace);
  Vm.SetSize(n);
  Vm.Clear();
  if (n == 0) return;
  const int m = n;
  auto a = [this](int i, int j) -> double& { return At(i - 1, j - 1); };
  auto v = [&Vm](int i, int j) -> double& { return Vm.At(i - 1, j - 1); };
  auto w = [&wv](int i) -> double& { return wv[i - 1]; };
  // rv1 has n + 1 slots so that the 1-based r(i) can index it directly. Slot 0 is never read.
  std::vector<double> rv1(static_cast<size_t>(n) + 1, 0.0);
  auto r = [&rv1](int i) -> double& { return rv1[static_cast<size_t>(i)]; };

  double g = 0.0;
  double scale = 0.0;
  double anorm = 0.0;
  int l = 1;
  // Householder reduction to bidiagonal form.
  for (int i = 1; i <= n; ++i) {
    l = i + 1;
    // r(i) takes the superdiagonal element left by the previous row transform. At i = 1 scale and
    // g are still 0, so r(1) starts at zero, and the splitting test relies on that.
    r(i) = scale * g;
    g = 0.0;
    double s = 0.0;
    scale = 0.0;
    // Scaling the column by its absolute sum keeps the sum of squares from overflowing. A zero
    // column skips the reflection and leaves g at 0, so w(i) becomes 0.
    for (int k = i; k <= m; ++k) scale += std::fabs(a(k, i));
    if (scale != 0.0) {
      for (int k = i; k <= m; ++k) {
        a(k, i) /= scale;
        s += a(k, i) * a(k, i);
      }
      double f = a(i, i);
      // g takes the sign opposite to f, so f - g adds magnitudes and cannot cancel. h is then
      // nonzero because s > 0 in this branch.
      g = -SignOf(std::sqrt(s), f);
      const double h = f * g - s;
      a(i, i) = f - g;
      for (int j = l; j <= n; ++j) {
        s = 0.0;
        for (int k = i; k <= m; ++k) s += a(k, i) * a(k, j);
        f = s / h;
        for (int k = i; k <= m; ++k) a(k, j) += f * a(k, i);
      }
      for (int k = i; k <= m; ++k) a(k, i) *= scale;
    }
    w(i) = scale * g;
    g = 0.0;
    s = 0.0;
    scale = 0.0;
    // The last row has no superdiagonal, so no right-hand reflection is built for it.
    if (i != n) {
      for (int k = l; k <= n; ++k) scale += std::fabs(a(i, k));
      if (scale != 0.0) {
        for (int k = l; k <= n; ++k) {
          a(i, k) /= scale;
          s += a(i, k) * a(i, k);
        }
        const double f = a(i, l);
        g = -SignOf(std::sqrt(s), f);
        const double h = f * g - s;
        a(i, l) = f - g;
        // r(l..n) briefly holds the row reflection vector divided by h. Later iterations overwrite
        // those slots with their own superdiagonal values.
        for (int k = l; k <= n; ++k) r(k) = a(i, k) / h;
        for (int j = l; j <= m; ++j) {
          s = 0.0;
          for (int k = l; k <= n; ++k) s += a(j, k) * a(i, k);
          for (int k = l; k <= n; ++k) a(j, k) += s * r(k);
        }
        for (int k = l; k <= n; ++k) a(i, k) *= scale;
      }
    }
    // anorm is the largest |w(i)| + |r(i)| seen. The QR phase uses it as the reference magnitude
    // in its negligibility tests.
    anorm = std::max(anorm, std::fabs(w(i)) + std::fabs(r(i)));
  }
  // Accumulation of the right-hand transformations.
  for (int i = n; i >= 1; --i) {
    if (i < n) {
      if (g != 0.0) {
        for (int j = l; j <= n; ++j) v(j, i) = (a(i, j) / a(i, l)) / g;  // double division avoids underflow
        for (int j = l; j <= n; ++j) {
          double s = 0.0;
          for (int k = l; k <= n; ++k) s += a(i, k) * v(k, j);
          for (int k = l; k <= n; ++k) v(k, j) += s * v(k, i);
        }
      }
      // Clears row i and column i of V to the right of and below the diagonal, before the diagonal
      // 1 is set.
      for (int j = l; j <= n; ++j) v(i, j) = v(j, i) = 0.0;
    }
    v(i, i) = 1.0;
    g = r(i);
    l = i;
  }
  // Accumulation of the left-hand transformations.
  for (int i = n; i >= 1; --i) {
    // Builds U in place over a, from the bottom row upward, using the column reflections still
    // stored below the diagonal.
    l = i + 1;
    g = w(i);
    for (int j = l; j <= n; ++j) a(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j <= n; ++j) {
        double s = 0.0;
        for (int k = l; k <= m; ++k) s += a(k, i) * a(k, j);
        const double f = (s / a(i, i)) * g;
        for (int k = i; k <= m; ++k) a(k, j) += f * a(k, i);
      }
      for (int j = i; j <= m; ++j) a(j, i) *= g;
    } else {
      // A zero singular value gets a zero column before the diagonal 1 is added.
      for (int j = i; j <= m; ++j) a(j, i) = 0.0;
    }
    a(i, i) += 1.0;
  }
  // Diagonalisation of the bidiagonal form by implicit QR steps with the Wilkinson shift.
  // The splitting tests compare with anorm exactly: a term too small to change anorm is zero.
  for (int k = n; k >= 1; --k) {
    // Each singular value k, taken from the bottom up, gets at most kMaxSvdIterations QR steps.
    for (int its = 1; its <= kMaxSvdIterations; ++its) {
      bool flag = true;
      int nm = 0;
      // Scans l downward for a negligible superdiagonal r(l) or diagonal w(l-1). r(1) stays zero,
      // because the QR step resets r(l) at its end, so the scan breaks at l = 1 at the latest with
      // flag cleared. For that reason w(nm) is never read with nm = 0.
      for (l = k; l >= 1; --l) {
        nm = l - 1;
        if (std::fabs(r(l)) + anorm == anorm) {
          flag = false;
          break;
        }
        if (std::fabs(w(nm)) + anorm == anorm) break;
      }
      if (flag) {
        // Cancel rv1[l] when w[l-1] is negligible.
        double c = 0.0;
        double s = 1.0;
        for (int i = l; i <= k; ++i) {
          const double f = s * r(i);
          r(i) = c * r(i);
          if (std::fabs(f) + anorm == anorm) break;
          g = w(i);
          double h = Pythag(f, g);
          w(i) = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          for (int j = 1; j <= m; ++j) {
            const double y = a(j, nm);
            const double z = a(j, i);
            a(j, nm) = y * c + z * s;
            a(j, i) = z * c - y * s;
          }
        }
      }
      double z = w(k);
      // When l == k no superdiagonal remains above w(k), so it has converged. A negative value is
      // made positive, and the matching column of V is negated so that A = U diag(w) V^T still
      // holds.
      if (l == k) {
        if (z < 0.0) {
          w(k) = -z;
          for (int j = 1; j <= n; ++j) v(j, k) = -v(j, k);
        }
        break;
      }
      // Throws only after the last allowed step has been used without splitting.
      if (its == kMaxSvdIterations) throw Error(kNoSvdConvergence);
      double x = w(l);
      nm = k - 1;
      double y = w(nm);
      g = r(nm);
      double h = r(k);
      // The shift comes from the trailing 2 x 2 block, made of w(k-1), w(k), r(k-1) and r(k). f is
      // then turned into the first element of the shifted bidiagonal.
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = Pythag(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + SignOf(g, f))) - h)) / x;
      double c = 1.0;
      double s = 1.0;
      // Chases the bulge from l to k. Each j applies a right rotation, accumulated into columns j
      // and j+1 of V, and then a left rotation, accumulated into the same columns of U.
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = r(i);
        y = w(i);
        h = s * g;
        g = c * g;
        z = Pythag(f, h);
        r(j) = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 1; jj <= n; ++jj) {
          x = v(jj, j);
          z = v(jj, i);
          v(jj, j) = x * c + z * s;
          v(jj, i) = z * c - x * s;
        }
        z = Pythag(f, h);
        w(j) = z;
        // Pythag gives zero only when f and h are both zero. In that case the previous c and s are
        // kept instead of dividing by zero.
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 1; jj <= m; ++jj) {
          y = a(jj, j);
          z = a(jj, i);
          a(jj, j) = y * c + z * s;
          a(jj, i) = z * c - y * s;
        }
      }
      r(l) = 0.0;
      r(k) = f;
      w(k) = x;
    }
  }
}

// x = V diag(1/w) U^T b, with 1/w taken as 0 for a zero singular value.
void TSqMatrix::SVDSolve(const TVector& w, const TSqMatrix& V, TVector& x, const TIntegerArray* map,
                         const TVector& b) const {
  const int n = FSize;
  // b may be longer than n, and only its first n entries are read.
  if (w.GetLength() != n || V.GetSize() != n || b.GetLength() < n) throw EMatrix(kMatrixSizes);
  const int len = x.GetLength();
  // An empty map is treated as absent.
  if (map != nullptr && map->empty()) map = nullptr;  // an empty map is an absent one
  if (map != nullptr) {
    // When a map is given, x's length sets how many map entries are used, and each one must pass
    // InRange. Without a map, x can have at most n entries.
    if (map->size() < static_cast<size_t>(len)) throw EMatrix(kMatrixSizes);
    for (int i = 0; i < len; ++i) {
      if (!InRange((*map)[static_cast<size_t>(i)])) throw EMatrix(kMatrixSizes);
    }
  } else if (len > n) {
    throw EMatrix(kMatrixSizes);
  }
  // t = diag(1/w) U^T b. The columns of *this are read as U, so the call expects the matrix as
  // SingularValueDecompose leaves it, with w and V from the same call.
  std::vector<double> t(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    // A singular value for which IsZeroValue holds contributes nothing, because its t entry stays
    // 0. That gives the minimum-norm least-squares solution.
    if (IsZeroValue(w[j])) continue;
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += At(i, j) * b[i];
    t[static_cast<size_t>(j)] = s / w[j];
  }
  // Each x[i] is row map[i] of V (or row i) dotted with t, so a map picks which solution
  // components are returned.
  for (int i = 0; i < len; ++i) {
    const int row = map != nullptr ? (*map)[static_cast<size_t>(i)] : i;
    const double* vrow = V.Row(row);
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += vrow[j] * t[static_cast<size_t>(j)];
    x[i] = s;
  }
}

}  // namespace qf
