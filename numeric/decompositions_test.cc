// LU, inverse, determinant, Cholesky, singular value and symmetric eigen decompositions, the
// normal equations and least squares, on matrices whose answers are known by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "numeric/sq_matrix.h"

namespace qf {
namespace {

// Two-by-two and three-by-three problems: a few roundings of well-scaled numbers.
constexpr double kTight = 1e-14;
// Iterative decompositions (SVD, Jacobi) converge to a few ulps of the largest element.
constexpr double kIterative = 1e-12;

// Triple-loop product of two square matrices of the same size, used to reassemble factorizations
// for checking.
TSqMatrix Product(const TSqMatrix& a, const TSqMatrix& b) {
  const int n = a.GetSize();
  TSqMatrix p(n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += a.At(r, k) * b.At(k, c);
      p.At(r, c) = s;
    }
  }
  return p;
}

TSqMatrix Transpose(const TSqMatrix& a) {
  TSqMatrix t(a.GetSize());
  for (int r = 0; r < a.GetSize(); ++r) {
    for (int c = 0; c < a.GetSize(); ++c) t.At(c, r) = a.At(r, c);
  }
  return t;
}

// Compares element by element and reports the failing position; a tolerance of 0 demands exact
// equality.
void ExpectNear(const TSqMatrix& m, const TSqMatrix& expected, double tol) {
  ASSERT_EQ(m.GetSize(), expected.GetSize());
  for (int r = 0; r < m.GetSize(); ++r) {
    for (int c = 0; c < m.GetSize(); ++c) EXPECT_NEAR(m.At(r, c), expected.At(r, c), tol) << r << ", " << c;
  }
}

// Q is orthogonal when Q^T Q is the identity.
void ExpectOrthogonal(const TSqMatrix& q, double tol) {
  TSqMatrix identity(q.GetSize());
  identity.SetIdentity();
  ExpectNear(Product(Transpose(q), q), identity, tol);
}

// The row scales are 1/2 and 1/4, so the column-0 merits are 0.5 for row 0 and 0.75 for row 1. Row
// 1 becomes the pivot, and the single swap makes the parity -1.
TEST(LUDecompose, PivotsOnTheLargerScaledRow) {
  TSqMatrix m{{1, 2}, {3, 4}};
  TIntegerArray index;
  m.LUDecompose(index);
  EXPECT_EQ(index[0], 1);
  EXPECT_EQ(m.GetParity(), -1.0);
  // Factors of the permuted matrix [[3, 4], [1, 2]]: L = [[1, 0], [1/3, 1]], U = [[3, 4], [0, 2/3]].
  EXPECT_NEAR(m.At(0, 0), 3, kTight);
  EXPECT_NEAR(m.At(0, 1), 4, kTight);
  // Below the diagonal the matrix holds L's multiplier; L's unit diagonal is not stored.
  EXPECT_NEAR(m.At(1, 0), 1.0 / 3, kTight);
  EXPECT_NEAR(m.At(1, 1), 2.0 / 3, kTight);
}

TEST(LUSolve, SolvesAPlantedSystem) {
  TSqMatrix a{{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}};
  TVariateArray b{5, -2, 9};  // x = (1, 1, 2)
  TIntegerArray index;
  a.LUDecompose(index);
  // LUSolve overwrites b with the solution, applying the interchanges recorded in index.
  a.LUSolve(index, b);
  EXPECT_NEAR(b[0], 1, kTight);
  EXPECT_NEAR(b[1], 1, kTight);
  EXPECT_NEAR(b[2], 2, kTight);
}

// Row 0 has no element of normal size, so the scaling pass throws before any elimination, after
// setting the error flag.
TEST(LUDecompose, AZeroRowRaisesMatrixSingular) {
  TSqMatrix m{{0, 0}, {1, 1}};
  TIntegerArray index;
  try {
    m.LUDecompose(index);
    FAIL();
  } catch (const EMatrix& e) {
    EXPECT_STREQ(e.what(), "Error: Matrix singular");
  }
  EXPECT_TRUE(m.GetError());
}

// The missing value fails the finiteness check in the scaling pass, as a zero row fails the size
// check.
TEST(LUDecompose, ANonFiniteElementRaisesMatrixSingular) {
  TSqMatrix m{{1, MissingValue}, {1, 1}};
  TIntegerArray index;
  EXPECT_THROW(m.LUDecompose(index), EMatrix);
}

// The determinant is 4*6 - 7*2 = 10, so the inverse is [[6, -7], [-2, 4]] / 10. No rows swap, and
// the parity, multiplied by the pivots 4 and 2.5, ends at 10.
TEST(Invert, KnownInverseAndDeterminantInParity) {
  TSqMatrix m{{4, 7}, {2, 6}};
  m.Invert();
  ExpectNear(m, TSqMatrix{{0.6, -0.7}, {-0.2, 0.4}}, kTight);
  EXPECT_NEAR(m.GetParity(), 10, kTight);
}

TEST(Invert, TinyButValidCovariancesAreNotSingular) {
  TSqMatrix one{{1e-13}};
  one.Invert();
  // Scaling rejects a row only when its largest element is below the smallest normal double, so
  // 1e-13 factors normally.
  EXPECT_NEAR(one.At(0, 0), 1e13, 1e13 * kTight);
  // Variances in very different units: a parameter near 1e6 and one near 1e-4.
  TSqMatrix mixed{{1e10, 1e-2}, {1e-2, 1e-10}};
  // The determinant is 1 - 1e-4 = 0.9999.
  const double det = 1e10 * 1e-10 - 1e-4;
  mixed.Invert();
  // A two-by-two inverse is [[d, -b], [-c, a]] / det, so multiplying by det recovers the opposite
  // diagonal element, here to a relative 1e-12.
  EXPECT_NEAR(mixed.At(0, 0) * det, 1e-10, 1e-10 * 1e-12);
  EXPECT_NEAR(mixed.At(1, 1) * det, 1e10, 1e10 * 1e-12);
}

// For [[1, 2], [3, 4]] the determinant is 1*4 - 2*3 = -2, and the elements must be the original
// ones afterwards.
TEST(Determinant, KnownValuesAndElementsUnchanged) {
  TSqMatrix m{{1, 2}, {3, 4}};
  EXPECT_NEAR(m.Determinant(), -2, kTight);
  EXPECT_EQ(m.At(0, 0), 1.0);
  EXPECT_EQ(m.At(1, 0), 3.0);
  // The equal merits let the later row win, so the rows swap and the parity becomes -1. The second
  // pivot, 1 - 1*1 = 0, is replaced by 1e-20, giving -1 * 1 * 1e-20.
  TSqMatrix s{{1, 1}, {1, 1}};
  EXPECT_EQ(s.Determinant(), -1e-20);  // zero pivot replaced, rows exchanged
  EXPECT_EQ(s.At(1, 1), 1.0);
}

// The saved elements are restored even when LUDecompose throws.
TEST(Determinant, ASingularZeroRowRaisesAndRestoresTheElements) {
  TSqMatrix m{{0, 0}, {1, 1}};
  EXPECT_THROW(m.Determinant(), EMatrix);
  EXPECT_EQ(m.At(1, 0), 1.0);
  EXPECT_EQ(m.At(1, 1), 1.0);
}

// The out-of-range SetValue leaves the error flag set; Determinant then returns 0 and clears the
// flag without factoring.
TEST(Determinant, APendingErrorGivesZeroAndClearsIt) {
  TSqMatrix m{{1, 2}, {3, 4}};
  m.SetValue(9, 9, 1);
  EXPECT_EQ(m.Determinant(), 0.0);
  EXPECT_FALSE(m.GetError());
}

// For [[4, 2], [2, 3]]: u00 = sqrt 4 = 2, u01 = 2/2 = 1 and u11 = sqrt(3 - 1) = sqrt 2, with zeros
// below the diagonal.
TEST(Cholesky, UpperFactorReproducesTheMatrix) {
  const TSqMatrix a{{4, 2}, {2, 3}};
  TSqMatrix u = a;
  u.Cholesky();
  EXPECT_FALSE(u.GetError());
  ExpectNear(u, TSqMatrix{{2, 1}, {0, std::numbers::sqrt2}}, kTight);
  ExpectNear(Product(Transpose(u), u), a, kTight);
}

TEST(Cholesky, CorrelatedDrawsFromUTransposeZ) {
  TSqMatrix u{{4, 2}, {2, 3}};
  u.Cholesky();
  // x = U^T z: z = e1 gives the first row of U as a column, z = e2 the second.
  TVector x1{1, 0};
  x1.MarkAsRowVector();  // z^T U = (U^T z)^T
  x1.MultiplyByMatrix(u);
  EXPECT_NEAR(x1[0], 2, kTight);
  EXPECT_NEAR(x1[1], 1, kTight);
  TVector x2{0, 1};
  x2.MarkAsRowVector();
  x2.MultiplyByMatrix(u);
  EXPECT_NEAR(x2[0], 0, kTight);
  EXPECT_NEAR(x2[1], std::numbers::sqrt2, kTight);
  // Covariance of U^T z for independent unit z is U^T U = Sigma: sum of outer products.
  EXPECT_NEAR(x1[0] * x1[0] + x2[0] * x2[0], 4, kTight);
  EXPECT_NEAR(x1[0] * x1[1] + x2[0] * x2[1], 2, kTight);
  EXPECT_NEAR(x1[1] * x1[1] + x2[1] * x2[1], 3, kTight);
}

// [[1, 2], [2, 1]] gives a second pivot of 1 - 4 < 0, and [[1, 1], [1, 1]] gives exactly 0. The
// diagonals 0 and -1 fail the positivity test, and the missing value fails the checks too. Each
// case only sets the flag and returns.
TEST(Cholesky, NotPositiveDefiniteSetsTheFlagWithoutRaising) {
  for (const TSqMatrix& a : {TSqMatrix{{1, 2}, {2, 1}}, TSqMatrix{{1, 1}, {1, 1}}, TSqMatrix{{0}},
                             TSqMatrix{{-1}}, TSqMatrix{{MissingValue}}}) {
    TSqMatrix u = a;
    EXPECT_NO_THROW(u.Cholesky());
    EXPECT_TRUE(u.GetError()) << a.At(0, 0);
  }
  // An empty matrix returns at once and leaves the flag clear.
  TSqMatrix empty;
  empty.Cholesky();
  EXPECT_FALSE(empty.GetError());
}

TEST(SingularValueDecompose, KnownSingularValuesAndReconstruction) {
  const TSqMatrix a{{3, 0}, {4, 5}};
  TSqMatrix u = a;
  TVector w;
  TSqMatrix v;
  u.SingularValueDecompose(w, v);
  // The singular values come back as a diagonal (trace) vector.
  EXPECT_EQ(w.GetVectorType(), vtTrace);
  // A^T A = [[25, 20], [20, 25]] has eigenvalues 45 and 5.
  const double s1 = std::sqrt(45.0);
  const double s2 = std::sqrt(5.0);
  // The order of the singular values is not asserted, so the larger and the smaller are compared.
  EXPECT_NEAR(std::max(w[0], w[1]), s1, kIterative);
  EXPECT_NEAR(std::min(w[0], w[1]), s2, kIterative);
  EXPECT_NEAR(s1, 6.7082039, 1e-7);
  EXPECT_NEAR(s2, 2.2360680, 1e-7);
  // Scaling U's columns by w gives U diag(w); multiplied by V^T it must rebuild A.
  TSqMatrix us = u;
  us.MultiplyByTrace(w);
  ExpectNear(Product(us, Transpose(v)), a, kTight);
  ExpectOrthogonal(u, kTight);
  ExpectOrthogonal(v, kTight);
}

TEST(SingularValueDecompose, IdentityAndNegativeDiagonal) {
  TSqMatrix i(3);
  i.SetIdentity();
  TVector w;
  TSqMatrix v;
  i.SingularValueDecompose(w, v);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[k], 1, kTight);
  // The sign of -2 ends up in U or V, so the singular value is 2.
  TSqMatrix d{{3, 0}, {0, -2}};
  d.SingularValueDecompose(w, v);
  EXPECT_NEAR(std::max(w[0], w[1]), 3, kTight);
  EXPECT_NEAR(std::min(w[0], w[1]), 2, kTight);
}

TEST(SingularValueDecompose, ReconstructsALargerIllConditionedMatrix) {
  // Hilbert matrix of order 6: condition number near 1.5e7.
  const int n = 6;
  TSqMatrix a(n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) a.At(r, c) = 1.0 / (r + c + 1);
  }
  TSqMatrix u = a;
  TVector w;
  TSqMatrix v;
  u.SingularValueDecompose(w, v);
  TSqMatrix us = u;
  us.MultiplyByTrace(w);
  // The iterative tolerance covers rounding in the iterative method on this ill-conditioned
  // matrix.
  ExpectNear(Product(us, Transpose(v)), a, kIterative);
  ExpectOrthogonal(u, kIterative);
  ExpectOrthogonal(v, kIterative);
}

// [[1, 1], [1, 1]] has singular values 2 and 0. With the zero one dropped, only the direction (1,
// 1) carries the right side (2, 2).
TEST(SVDSolve, DropsZeroSingularValues) {
  TSqMatrix a{{1, 1}, {1, 1}};
  TVector w;
  TSqMatrix v;
  a.SingularValueDecompose(w, v);
  TVector x(2);
  a.SVDSolve(w, v, x, nullptr, TVector{2, 2});
  EXPECT_NEAR(x[0], 1, kIterative);  // the minimum-norm solution of x0 + x1 = 2
  EXPECT_NEAR(x[1], 1, kIterative);
}

TEST(SVDSolve, ChecksSizesAndMapEntries) {
  TSqMatrix a{{2, 0}, {0, 1}};
  TVector w;
  TSqMatrix v;
  a.SingularValueDecompose(w, v);
  TVector x(2);
  // A right side shorter than the matrix raises, and so does a map entry outside 0..1.
  EXPECT_THROW(a.SVDSolve(w, v, x, nullptr, TVector{1}), EMatrix);
  TIntegerArray badMap{0, 2};
  EXPECT_THROW(a.SVDSolve(w, v, x, &badMap, TVector{1, 1}), EMatrix);
  TIntegerArray map{1, 0};
  a.SVDSolve(w, v, x, &map, TVector{4, 3});  // y = (2, 3) read through the map
  EXPECT_NEAR(x[0], 3, kTight);
  EXPECT_NEAR(x[1], 2, kTight);
  TVector longer(3);
  // A solution vector longer than the matrix also raises.
  EXPECT_THROW(a.SVDSolve(w, v, longer, nullptr, TVector{1, 1}), EMatrix);
}

// With the empty map, diag(2, 1) and right side (4, 3) give (2, 3), the same as with no map.
TEST(SVDSolve, AnEmptyMapIsNoMap) {
  TSqMatrix a{{2, 0}, {0, 1}};
  TVector w;
  TSqMatrix v;
  a.SingularValueDecompose(w, v);
  TVector x(2);
  const TIntegerArray none;
  a.SVDSolve(w, v, x, &none, TVector{4, 3});
  EXPECT_NEAR(x[0], 2, kTight);
  EXPECT_NEAR(x[1], 3, kTight);
}

// Each column gets its own heap-allocated vector, the form that the normal equations and least
// squares take.
VectorArray Columns(std::initializer_list<TVector> columns) {
  VectorArray a;
  for (const TVector& c : columns) a.push_back(std::make_unique<TVector>(c));
  return a;
}

// The columns are 1 and (1, 2, 3): X^T X = [[3, 6], [6, 14]], and X^T y with y = (2, 4, 6) is (12,
// 28).
TEST(NormalEquations, CovariateColumns) {
  const VectorArray x = Columns({TVector{1, 1, 1}, TVector{1, 2, 3}});
  TSqMatrix xtx(2);
  TVector xty(2);
  xtx.BuildNormalEquations(xty, x, nullptr, nullptr, nullptr, TVector{2, 4, 6});
  ExpectNear(xtx, TSqMatrix{{3, 6}, {6, 14}}, 0.0);
  EXPECT_EQ(xty[0], 12.0);
  EXPECT_EQ(xty[1], 28.0);
}

TEST(NormalEquations, AFactorColumnAddsIndicatorsForItsNonzeroLevels) {
  // Intercept at parameter 0, factor levels 1 and 2 at parameters 1 and 2; level 0 adds nothing.
  const VectorArray x = Columns({TVector{1, 1, 1}, TVector{1, 2, 0}});
  const TIntegerArray offsets{0, 1};
  const TIntegerArray factors{0, 1};
  TSqMatrix xtx(3);
  TVector xty(3);
  // Levels 1, 2 and 0 send observation 0 to parameter 1, observation 1 to parameter 2, and
  // observation 2 to the intercept only. So X^T y = (5 + 7 + 11, 5, 7).
  xtx.BuildNormalEquations(xty, x, &offsets, &factors, nullptr, TVector{5, 7, 11});
  ExpectNear(xtx, TSqMatrix{{3, 1, 1}, {1, 1, 0}, {1, 0, 1}}, 0.0);
  EXPECT_EQ(xty[0], 23.0);
  EXPECT_EQ(xty[1], 5.0);
  EXPECT_EQ(xty[2], 7.0);
}

TEST(NormalEquations, EmptyFactorFlagsMeanCovariatesOnly) {
  const VectorArray x = Columns({TVector{1, 1, 1}, TVector{1, 2, 3}});
  const TIntegerArray none;
  TSqMatrix xtx(2);
  TVector xty(2);
  // Empty offset and factor lists give the same result as null ones.
  xtx.BuildNormalEquations(xty, x, &none, &none, nullptr, TVector{2, 4, 6});
  ExpectNear(xtx, TSqMatrix{{3, 6}, {6, 14}}, 0.0);
  EXPECT_EQ(xty[0], 12.0);
  EXPECT_EQ(xty[1], 28.0);
}

TEST(NormalEquations, AFactorLevelBeyondTheMatrixRaisesBeforeAnythingIsAdded) {
  const VectorArray x = Columns({TVector{1, 1}, TVector{1, 3}});
  const TIntegerArray offsets{0, 1};
  const TIntegerArray factors{0, 1};
  TSqMatrix xtx(3);
  TVector xty(3);
  // Level 3 has no parameter in a three-by-three system; the throw must leave xtx and xty
  // untouched.
  EXPECT_THROW(xtx.BuildNormalEquations(xty, x, &offsets, &factors, nullptr, TVector{1, 1}), EMatrix);
  EXPECT_EQ(xtx.At(0, 0), 0.0);
  EXPECT_EQ(xty[0], 0.0);
  TSqMatrix small(1);
  TVector one(1);
  // Two columns do not fit a one-by-one matrix, which also raises.
  EXPECT_THROW(small.BuildNormalEquations(one, Columns({TVector{1}, TVector{2}}), nullptr, nullptr, nullptr,
                                          TVector{1}),
               EMatrix);
}

TEST(LeastSquares, RecoversAnExactLine) {
  const VectorArray x = Columns({TVector{1, 1, 1}, TVector{1, 2, 3}});
  TVector coef;
  // The data lie exactly on y = 2x, so the fit is intercept 0 and slope 2.
  TVector{2, 4, 6}.LeastSquares(x, coef);
  ASSERT_EQ(coef.GetLength(), 2);
  EXPECT_NEAR(coef[0], 0, kIterative);
  EXPECT_NEAR(coef[1], 2, kIterative);
}

TEST(WeightedLeastSquares, CoefficientsAndInverseOfTheNormalMatrix) {
  const VectorArray x = Columns({TVector{1, 1, 1}, TVector{1, 2, 3}});
  TVector coef;
  TSqMatrix cov;
  // A null weight vector means every observation counts equally.
  TVector{2, 4, 6}.WeightedLeastSquares(x, cov, coef, nullptr);
  EXPECT_NEAR(coef[0], 0, kIterative);
  EXPECT_NEAR(coef[1], 2, kIterative);
  // (X^T X)^-1 of [[3, 6], [6, 14]], determinant 6.
  ExpectNear(cov, TSqMatrix{{7.0 / 3, -1}, {-1, 0.5}}, kIterative);
}

TEST(WeightedLeastSquares, WeightsEnterTheNormalEquations) {
  // Weight 0 on an outlier removes it: the line through the other points is y = 1 + x.
  const VectorArray x = Columns({TVector{1, 1, 1, 1}, TVector{0, 1, 2, 3}});
  TVector coef;
  TSqMatrix cov;
  TVector{1, 2, 3, 100}.WeightedLeastSquares(x, cov, coef,
                                             std::make_unique<TVector>(TVector{1, 1, 1, 0}).get());
  EXPECT_NEAR(coef[0], 1, kIterative);
  EXPECT_NEAR(coef[1], 1, kIterative);
}

// The block [[2, 1], [1, 2]] has eigenvalues 3 and 1, with vectors (1, 1)/sqrt 2 and (1, -1)/sqrt
// 2; the isolated 5 has e3. Eigenvector signs are free, so only absolute values and relative signs
// are checked.
TEST(SymmetricEigen, KnownValuesSortedDescendingWithUnitVectors) {
  const TSqMatrix a{{2, 1, 0}, {1, 2, 0}, {0, 0, 5}};
  TVector values;
  TSqMatrix e;
  a.SymmetricEigen(values, e);
  EXPECT_EQ(values.GetVectorType(), vtTrace);
  EXPECT_NEAR(values[0], 5, kIterative);
  EXPECT_NEAR(values[1], 3, kIterative);
  EXPECT_NEAR(values[2], 1, kIterative);
  EXPECT_NEAR(std::fabs(e.At(2, 0)), 1, kIterative);
  EXPECT_NEAR(std::fabs(e.At(0, 1)), std::numbers::sqrt2 / 2, kIterative);
  EXPECT_NEAR(e.At(0, 1), e.At(1, 1), kIterative);
  EXPECT_NEAR(e.At(0, 2), -e.At(1, 2), kIterative);
  ExpectOrthogonal(e, kIterative);
}

TEST(SymmetricEigen, ReconstructsTheMatrixFromItsDecomposition) {
  const int n = 5;
  TSqMatrix a(n);
  for (int r = 0; r < n; ++r) {
    // The elements depend only on |r - c| plus a diagonal shift, so the matrix is symmetric.
    for (int c = 0; c < n; ++c) a.At(r, c) = 1.0 / (1 + std::abs(r - c)) + (r == c ? r : 0);
  }
  TVector values;
  TSqMatrix e;
  a.SymmetricEigen(values, e);
  // Eigenvalues must come out in descending order.
  for (int k = 1; k < n; ++k) EXPECT_GE(values[k - 1], values[k]);
  TSqMatrix el = e;
  el.MultiplyByTrace(values);
  // E diag(values) E^T must reassemble A.
  ExpectNear(Product(el, Transpose(e)), a, kIterative);
  // The trace is the sum of the eigenvalues.
  EXPECT_NEAR(values.Sum(), 5 + 0 + 1 + 2 + 3 + 4, kIterative);
}

}  // namespace
}  // namespace qf
