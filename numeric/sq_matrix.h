// TSqMatrix: the square double matrix (at most 150 x 150, stored by rows) that holds covariance,
// normal-equation and smoothing matrices, with its LU, Cholesky, singular value and symmetric
// eigen decompositions.
#pragma once

#include <cstdint>
#include <memory>

#include "numeric/vector.h"
#include "stream/reader.h"
#include "stream/sequences.h"
#include "stream/writer.h"

namespace qf {

class CellRange;
class CellSink;

inline constexpr int kMaxMatrixSize = 150;

// Silent failures (an out-of-range SetValue or SetRow, Add of a larger matrix, a failed
// Cholesky) only set the error flag; callers test GetError() afterwards. Everything else that
// fails raises EMatrix (EVector for the vector arguments it checks).
class TSqMatrix {
 public:
  TSqMatrix() = default;
  // n x n zeros; n <= 0 gives an empty matrix, n > 150 raises EMatrix
  // "Error: Matrix / vector sizes incompatible".
  explicit TSqMatrix(int n);
  // Rows of equal length (for tests and constants); a ragged list raises as above.
  TSqMatrix(std::initializer_list<std::initializer_list<double>> rows);
  explicit TSqMatrix(TReader& r);  // reading constructor

  TSqMatrix(const TSqMatrix&) = default;
  TSqMatrix& operator=(const TSqMatrix&) = default;
  TSqMatrix(TSqMatrix&&) noexcept = default;
  TSqMatrix& operator=(TSqMatrix&&) noexcept = default;
  virtual ~TSqMatrix() = default;

  // Same size: nothing. n <= 0: empty. n > 150 raises EMatrix "Error: Matrix / vector sizes
  // incompatible" and leaves the matrix as it was. Otherwise the common top-left block keeps
  // its values, the rest is 0.
  virtual void SetSize(int n);
  // Reads size, error flag, parity, kind and the n*n elements. A stored size above 150 raises
  // EMatrix (the values could not be held), a negative one EReadError.
  virtual void Load(TReader& r);
  virtual void Save(TWriter& w) const;

  int GetSize() const { return FSize; }
  int GetHigh() const { return FSize - 1; }
  bool GetError() const { return FError; }
  void SetError(bool e) { FError = e; }
  double GetParity() const { return FParity; }
  std::int32_t GetKind() const { return FKind; }
  void SetKind(std::int32_t k) { FKind = k; }

  // 0 outside 0..High (no error).
  double GetValue(int r, int c) const;
  // Outside 0..High: sets the error flag and stores nothing.
  void SetValue(int r, int c, double x);
  // Unchecked access for inner loops; the caller guarantees the indices.
  double At(int r, int c) const { return FData[Index(r, c)]; }
  double& At(int r, int c) { return FData[Index(r, c)]; }
  const double* Row(int r) const {
    return FData.data() + static_cast<size_t>(r) * static_cast<size_t>(FSize);
  }
  double* Row(int r) { return FData.data() + static_cast<size_t>(r) * static_cast<size_t>(FSize); }

  void Clear();  // all 0, error flag cleared
  void SetIdentity();
  // a's length must equal the size and r lie in 0..High, else the error flag is set.
  void SetRow(const TVariateArray& a, int r);
  void Assign(const TSqMatrix& source);  // size, flags and elements
  // Copies into dest's top-left block (dest at least as large, else EMatrix sizes error).
  void CopyInto(TSqMatrix& dest) const;
  void DeleteRowColumn(int k);  // outside 0..High: nothing
  // Outside 0..High: nothing. A 150 x 150 matrix raises EMatrix sizes error.
  void InsertRowColumn(int k);
  // Becomes m x m with (i, k) := old (index[i], index[k]); every index in 0..High, else
  // EMatrix sizes error. An empty index does nothing.
  void SelectSubmatrix(const TIntegerArray& index);
  // Becomes N x N, N = max(n, last index + 1), zero but (index[i], index[k]) := old (i, k).
  // An empty index does nothing; otherwise index must be at least as long as the matrix (only
  // its first n entries are used), those entries >= 0 and N <= 150, else EMatrix.
  void ExpandSubmatrix(const TIntegerArray& index, int n);

  // B larger: error flag, nothing else. Else B is added into the top-left block.
  void Add(const TSqMatrix& B);
  // (map[r], map[c]) += B[r][c]; map as long as B, B not larger, entries in 0..High, else
  // error flag and EMatrix sizes error. An empty map means Add(B).
  void AddAt(const TSqMatrix& B, const TIntegerArray* map);
  // self := self B^T (self B for a symmetric B); B may be this matrix. Unequal sizes set the
  // error flag and raise EMatrix "Error: Incompatible matrices in multiply".
  void Multiply(const TSqMatrix& B);
  // self := self diag(v); v as long as the matrix and of role vtTrace, else error flag and the
  // multiply error.
  void MultiplyByTrace(const TVector& v);
  void ScaleRows(const TVector& a);            // (r, c) *= a[r]; a as long, else lengths error
  void ScaleByOuterProduct(const TVector& a);  // (r, c) *= a[r] a[c]

  // --- Decompositions and solvers ---

  // In place LU factors (Crout, implicit scaled partial pivoting) of the row-permuted matrix;
  // index records the pivot rows, parity := +-1. A row with no element of normal size (an
  // all-zero row) or any non-finite element sets the error flag and raises "Error: Matrix
  // singular". Rows are scaled implicitly, so tiny but nonzero rows (a variance of 1e-13) pass;
  // a singular matrix without a zero row factors with a 1e-20 pivot.
  void LUDecompose(TIntegerArray& index);
  // b := solution of A x = b from the factors.
  void LUSolve(const TIntegerArray& index, TVariateArray& b) const;
  // In place inverse; afterwards GetParity() is the determinant of the matrix before.
  void Invert();
  // Determinant from the factors of a working copy; elements unchanged in every case. With the
  // error flag already set: 0, flag cleared.
  double Determinant();
  // In place upper U with U^T U = A (only the upper triangle of A is read). A pivot that is not
  // positive relative to its diagonal element sets the error flag (nothing raised).
  void Cholesky();
  // A = U diag(w) V^T: U replaces the matrix; w gets the role vtTrace. Non-convergence raises
  // qf::Error "Error: no SVD convergence". Singular values are not sorted.
  void SingularValueDecompose(TVector& w, TSqMatrix& V);
  // Least-squares x of A x = b from the decomposition, zero singular values left out; x keeps
  // its length and is filled through map (x[i] := y[map[i]]) when map is given and not empty. Sizes of w, V,
  // b and the map entries are checked (EMatrix sizes error).
  void SVDSolve(const TVector& w, const TSqMatrix& V, TVector& x, const TIntegerArray* map,
                const TVector& b) const;
  // Adds X^T W X into this matrix and X^T W y into XtWy (both sized and cleared by the
  // caller). offsets and factorFlags may be null or empty (column i is parameter i); weights
  // may be null. A target outside the matrix raises EMatrix sizes error.
  void BuildNormalEquations(TVector& XtWy, const VectorArray& columns, const TIntegerArray* offsets,
                            const TIntegerArray* factorFlags, const TVector* weights, const TVector& y);
  // Symmetric eigen decomposition by cyclic Jacobi rotations (the matrix is unchanged):
  // values sorted descending (role vtTrace), vectors the matching columns of E.
  void SymmetricEigen(TVector& values, TSqMatrix& E) const;

  // --- Text and spreadsheet exchange ---

  // (r, c) := number in trimmed lists[r][start + c]; empty or unreadable gives MissingValue.
  // Fewer lists than rows or strings than columns raise EMatrix sizes error.
  void LoadFromStrings(const std::vector<TStringList>& lists, int start);
  // Appends row r to lists[r] (lists grown to the size).
  void SaveToStrings(std::vector<TStringList>& lists) const;
  // (r, c) := range cell (r + 1, c + 1) read as text; empty or unreadable gives MissingValue.
  // A range smaller than the matrix raises ESpreadsheet; the matrix is then unchanged.
  void LoadFromSheet(const CellRange& range);
  // (r, c) written to cell (c + 2, r + 2), leaving a row and column for labels.
  void SaveToSheet(CellSink& sink) const;

 private:
  size_t Index(int r, int c) const {
    return static_cast<size_t>(r) * static_cast<size_t>(FSize) + static_cast<size_t>(c);
  }
  bool InRange(int i) const { return i >= 0 && i < FSize; }

  std::vector<double> FData;
  bool FError = false;
  std::int32_t FSize = 0;
  double FParity = 1.0;
  std::int32_t FKind = 0;
};

// sqrt(a^2 + b^2) without destructive overflow or underflow.
double Pythag(double a, double b);

}  // namespace qf
