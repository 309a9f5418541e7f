// Assembly of the normal equations X^T W X b = X^T W y of a linear model from its design
// columns, covariates and factors alike.
#include <algorithm>
#include <cmath>

#include "numeric/sq_matrix.h"

namespace qf {

// Observation j adds w x_j x_j^T to the matrix and w x_j y_j to XtWy, where x_j holds the value
// of each covariate at its parameter and an indicator 1 at the parameter of each factor level
// (offset + level - 1; level 0 or missing adds nothing). The upper triangle is accumulated and
// mirrored at the end.
void TSqMatrix::BuildNormalEquations(TVector& XtWy, const VectorArray& columns, const TIntegerArray* offsets,
                                     const TIntegerArray* factorFlags, const TVector* weights,
                                     const TVector& y) {
  if (columns.empty()) return;
  if (factorFlags != nullptr && factorFlags->empty()) factorFlags = nullptr;  // empty is absent
  const size_t p = columns.size();
  for (const auto& column : columns) {
    if (!column) throw EMatrix(kMatrixSizes);
  }
  const int n = columns[0]->GetLength();
  for (const auto& column : columns) {
    if (column->GetLength() < n) throw EMatrix(kMatrixSizes);
  }
  if (y.GetLength() < n || (weights != nullptr && weights->GetLength() < n) || XtWy.GetLength() < FSize) {
    throw EMatrix(kMatrixSizes);
  }
  if (factorFlags != nullptr && (factorFlags->size() < p || offsets == nullptr || offsets->size() < p)) {
    throw EMatrix(kMatrixSizes);
  }
  auto is_factor = [&](size_t i) { return factorFlags != nullptr && (*factorFlags)[i] != 0; };
  auto first_target = [&](size_t i) {
    return factorFlags != nullptr ? static_cast<int>((*offsets)[i]) : static_cast<int>(i);
  };
  // Covariate targets are fixed: check them once. Factor targets are checked per level below.
  for (size_t i = 0; i < p; ++i) {
    if (!is_factor(i) && !InRange(first_target(i))) throw EMatrix(kMatrixSizes);
  }
  // Targets of one observation are checked before anything of it is added, so a bad level
  // raises before the matrix changes.
  std::vector<int> target(p);
  std::vector<double> value(p);
  for (int j = 0; j < n; ++j) {
    for (size_t i = 0; i < p; ++i) {
      const double x = (*columns[i])[j];
      if (!is_factor(i)) {
        target[i] = first_target(i);
        value[i] = x;
        continue;
      }
      const double level = std::round(x);
      if (IsMissing(x) || level == 0.0) {
        target[i] = -1;
        continue;
      }
      if (!(level > 0.0 && level <= kMaxMatrixSize)) throw EMatrix(kMatrixSizes);
      target[i] = first_target(i) + static_cast<int>(level) - 1;
      if (!InRange(target[i])) throw EMatrix(kMatrixSizes);
      value[i] = 1.0;
    }
  }
  for (int j = 0; j < n; ++j) {
    const double w = weights != nullptr ? (*weights)[j] : 1.0;
    const double yj = y[j];
    for (size_t i = 0; i < p; ++i) {
      const double x = (*columns[i])[j];
      if (is_factor(i)) {
        const double level = std::round(x);
        target[i] = IsMissing(x) || level == 0.0 ? -1 : first_target(i) + static_cast<int>(level) - 1;
        value[i] = 1.0;
      } else {
        target[i] = first_target(i);
        value[i] = x;
      }
    }
    for (size_t i = 0; i < p; ++i) {
      const int ti = target[i];
      if (ti < 0) continue;
      const double wv = w * value[i];
      XtWy[ti] += wv * yj;
      At(ti, ti) += wv * value[i];
      for (size_t k = i + 1; k < p; ++k) {
        const int tk = target[k];
        if (tk < 0) continue;
        const double term = wv * value[k];
        if (tk == ti) {
          At(ti, ti) += 2.0 * term;  // two columns on one parameter: (v_i + v_k)^2 cross term
        } else {
          At(std::min(ti, tk), std::max(ti, tk)) += term;
        }
      }
    }
  }
  for (int r = 0; r < FSize; ++r) {
    for (int c = r + 1; c < FSize; ++c) At(c, r) = At(r, c);
  }
}

}  // namespace qf
