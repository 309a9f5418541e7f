// TSqMatrix storage, element access, submatrices, arithmetic, text exchange and streaming. The
// decompositions have their own files.
#include "numeric/sq_matrix.h"

#include <algorithm>

#include "numeric/grid_text.h"

namespace qf {
namespace {

// Converts an int index or size to size_t, so products such as U(n) * U(n) are computed in size_t
// rather than int.
size_t U(int i) {
  return static_cast<size_t>(i);
}

// A per-thread buffer reused by every Multiply call on that thread. It only grows, so it can be
// longer than n, and callers use just its first n entries. The returned reference stays valid
// until the next call on the same thread.
std::vector<double>& Scratch(size_t n) {
  thread_local std::vector<double> buffer;
  if (buffer.size() < n) buffer.resize(n);
  return buffer;
}

}  // namespace

TSqMatrix::TSqMatrix(int n) {
  SetSize(n);
}

// Every row must hold exactly as many entries as there are rows. For example, {{1, 2}, {3}} raises
// on the second row.
TSqMatrix::TSqMatrix(std::initializer_list<std::initializer_list<double>> rows) {
  const int n = static_cast<int>(rows.size());
  SetSize(n);
  int r = 0;
  for (const auto& row : rows) {
    if (static_cast<int>(row.size()) != n) throw EMatrix(kMatrixSizes);
    std::copy(row.begin(), row.end(), Row(r));
    ++r;
  }
}

TSqMatrix::TSqMatrix(TReader& r) {
  Load(r);
}

// The limit check comes before any change, so a size above 150 leaves the matrix as it was. For
// example, growing {{1, 2}, {3, 4}} to 3 copies row 0 to offset 0 and row 1 to offset 3 of a
// zeroed 9-element block.
void TSqMatrix::SetSize(int n) {
  if (n > kMaxMatrixSize) throw EMatrix(kMatrixSizes);
  if (n < 0) n = 0;
  if (n == FSize) return;
  std::vector<double> block(U(n) * U(n), 0.0);
  const int common = std::min(n, FSize);
  // Row(r) still uses the old FSize stride here, which is why FSize is updated only after the
  // copy.
  for (int r = 0; r < common; ++r) std::copy_n(Row(r), common, block.data() + U(r) * U(n));
  FData = std::move(block);
  FSize = n;
}

// Every field is read into a local and the members are assigned only at the end, so a throw part
// way through leaves the matrix unchanged. The count check runs before the n*n vector is
// allocated.
void TSqMatrix::Load(TReader& r) {
  const std::int32_t n = r.ReadInteger();
  if (n < 0) throw EReadError(kStreamReadError);
  if (n > kMaxMatrixSize) throw EMatrix(kMatrixSizes);
  const bool error = r.ReadBoolean();
  const double parity = r.ReadFloat();
  const std::int32_t kind = r.ReadInteger();
  r.CheckCount(static_cast<std::int64_t>(n) * n, kMinFloatBytes);
  std::vector<double> values(U(n) * U(n));
  for (double& x : values) x = r.ReadFloat();
  FData = std::move(values);
  FSize = n;
  FError = error;
  FParity = parity;
  FKind = kind;
}

// Writes the fields in the order Load reads them (size, error flag, parity, kind), then the
// elements by rows.
void TSqMatrix::Save(TWriter& w) const {
  w.WriteInteger(FSize);
  w.WriteBoolean(FError);
  w.WriteFloat(FParity);
  w.WriteInteger(FKind);
  for (double x : FData) w.WriteFloat(x);
}

double TSqMatrix::GetValue(int r, int c) const {
  if (!InRange(r) || !InRange(c)) return 0.0;
  return At(r, c);
}

void TSqMatrix::SetValue(int r, int c, double x) {
  if (!InRange(r) || !InRange(c)) {
    FError = true;
    return;
  }
  At(r, c) = x;
}

void TSqMatrix::Clear() {
  std::fill(FData.begin(), FData.end(), 0.0);
  FError = false;
}

void TSqMatrix::SetIdentity() {
  Clear();
  for (int i = 0; i < FSize; ++i) At(i, i) = 1.0;
}

void TSqMatrix::SetRow(const TVariateArray& a, int r) {
  if (a.size() != U(FSize) || !InRange(r)) {
    FError = true;
    return;
  }
  std::copy(a.begin(), a.end(), Row(r));
}

// SetSize sets FSize to the source's size, and the following FData copy then replaces the whole
// block.
void TSqMatrix::Assign(const TSqMatrix& source) {
  if (this == &source) return;
  SetSize(source.FSize);
  FError = source.FError;
  FParity = source.FParity;
  FKind = source.FKind;
  FData = source.FData;
}

// Each row is copied with dest's own stride, so the elements land in dest's top-left block. dest's
// parity and kind are left as they were.
void TSqMatrix::CopyInto(TSqMatrix& dest) const {
  if (dest.FSize < FSize) throw EMatrix(kMatrixSizes);
  dest.FError = FError;
  for (int r = 0; r < FSize; ++r) std::copy_n(Row(r), FSize, dest.Row(r));
}

// The rr and cc counters advance only for kept rows and columns. For example, deleting 1 from
// {{1,2,3},{4,5,6},{7,8,9}} gives {{1,3},{7,9}}. Deleting from a 1 x 1 matrix leaves it empty.
void TSqMatrix::DeleteRowColumn(int k) {
  if (!InRange(k)) return;
  const int n = FSize - 1;
  std::vector<double> block(U(n) * U(n));
  for (int r = 0, rr = 0; r < FSize; ++r) {
    if (r == k) continue;
    for (int c = 0, cc = 0; c < FSize; ++c) {
      if (c == k) continue;
      block[U(rr) * U(n) + U(cc)] = At(r, c);
      ++cc;
    }
    ++rr;
  }
  FData = std::move(block);
  FSize = n;
}

// Old rows and columns at or after k shift up by one, and the new row and column k stay zero.
// Because k must lie in 0..High, this cannot append after the last row.
void TSqMatrix::InsertRowColumn(int k) {
  if (!InRange(k)) return;
  if (FSize >= kMaxMatrixSize) throw EMatrix(kMatrixSizes);
  const int n = FSize + 1;
  std::vector<double> block(U(n) * U(n), 0.0);
  for (int r = 0; r < FSize; ++r) {
    const int rr = r < k ? r : r + 1;
    for (int c = 0; c < FSize; ++c) {
      const int cc = c < k ? c : c + 1;
      block[U(rr) * U(n) + U(cc)] = At(r, c);
    }
  }
  FData = std::move(block);
  FSize = n;
}

// Every index is checked before anything is built, so one bad entry leaves the matrix unchanged.
// Repeated indices are allowed and repeat the same old row and column.
void TSqMatrix::SelectSubmatrix(const TIntegerArray& index) {
  if (index.empty()) return;  // an empty index is an absent one
  for (std::int32_t i : index) {
    if (!InRange(i)) throw EMatrix(kMatrixSizes);
  }
  const int m = static_cast<int>(index.size());
  std::vector<double> block(U(m) * U(m));
  for (int i = 0; i < m; ++i) {
    for (int k = 0; k < m; ++k) block[U(i) * U(m) + U(k)] = At(index[U(i)], index[U(k)]);
  }
  FData = std::move(block);
  FSize = m;
}

// Only the first FSize entries of index are read. If two entries are equal, the later old row or
// column overwrites the earlier one in the new block.
void TSqMatrix::ExpandSubmatrix(const TIntegerArray& index, int n) {
  if (index.empty()) return;  // an empty index is an absent one
  if (index.size() < U(FSize)) throw EMatrix(kMatrixSizes);
  // For example, a 2 x 2 matrix with index {1, 2, 7} and n = 0 gives size max(0, 2, 3) = 3, and
  // the 7 is never read.
  int size = std::max(n, 0);
  for (int k = 0; k < FSize; ++k) {
    const std::int32_t i = index[U(k)];
    if (i < 0) throw EMatrix(kMatrixSizes);
    size = std::max(size, i + 1);
  }
  if (size > kMaxMatrixSize) throw EMatrix(kMatrixSizes);
  std::vector<double> block(U(size) * U(size), 0.0);
  for (int i = 0; i < FSize; ++i) {
    for (int k = 0; k < FSize; ++k) block[U(index[U(i)]) * U(size) + U(index[U(k)])] = At(i, k);
  }
  FData = std::move(block);
  FSize = size;
}

void TSqMatrix::Add(const TSqMatrix& B) {
  if (B.FSize > FSize) {
    FError = true;
    return;
  }
  for (int r = 0; r < B.FSize; ++r) {
    const double* b = B.Row(r);
    double* a = Row(r);
    for (int c = 0; c < B.FSize; ++c) a[c] += b[c];
  }
}

// Every condition is checked before the first addition, so on a throw only the error flag has
// changed. Duplicate map entries add several elements of B into the same target.
void TSqMatrix::AddAt(const TSqMatrix& B, const TIntegerArray* map) {
  if (map == nullptr || map->empty()) {
    Add(B);
    return;
  }
  bool valid = map->size() == U(B.FSize) && B.FSize <= FSize;
  for (size_t i = 0; valid && i < map->size(); ++i) valid = InRange((*map)[i]);
  if (!valid) {
    FError = true;
    throw EMatrix(kMatrixSizes);
  }
  for (int r = 0; r < B.FSize; ++r) {
    for (int c = 0; c < B.FSize; ++c) At((*map)[U(r)], (*map)[U(c)]) += B.At(r, c);
  }
}

// self := self B^T, element (r, c) = sum_k self[r][k] B[c][k]. The product goes to a full
// temporary first, because B may be this matrix.
void TSqMatrix::Multiply(const TSqMatrix& B) {
  if (B.FSize != FSize) {
    FError = true;
    throw EMatrix(kMatrixMultiply);
  }
  const int n = FSize;
  // The products go to the scratch buffer rather than straight into FData, because B's rows may be
  // this matrix's rows and must not change while they are still being read.
  std::vector<double>& out = Scratch(U(n) * U(n));
  for (int r = 0; r < n; ++r) {
    const double* a = Row(r);
    for (int c = 0; c < n; ++c) {
      const double* b = B.Row(c);
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += a[k] * b[k];
      out[U(r) * U(n) + U(c)] = sum;
    }
  }
  // Copies exactly n*n values back, since the scratch buffer may be longer than that.
  std::copy_n(out.begin(), U(n) * U(n), FData.begin());
}

void TSqMatrix::MultiplyByTrace(const TVector& v) {
  if (v.GetLength() != FSize || v.GetVectorType() != vtTrace) {
    FError = true;
    throw EMatrix(kMatrixMultiply);
  }
  for (int r = 0; r < FSize; ++r) {
    double* a = Row(r);
    // v[c] scales column c, which is the product with diag(v) on the right.
    for (int c = 0; c < FSize; ++c) a[c] *= v[c];
  }
}

// The check only requires a to be at least as long as the matrix; any extra entries are ignored.
void TSqMatrix::ScaleRows(const TVector& a) {
  if (a.GetLength() < FSize) throw EVector(kVectorLengths);
  for (int r = 0; r < FSize; ++r) {
    double* row = Row(r);
    for (int c = 0; c < FSize; ++c) row[c] *= a[r];
  }
}

void TSqMatrix::ScaleByOuterProduct(const TVector& a) {
  if (a.GetLength() < FSize) throw EVector(kVectorLengths);
  for (int r = 0; r < FSize; ++r) {
    double* row = Row(r);
    for (int c = 0; c < FSize; ++c) row[c] *= a[r] * a[c];
  }
}

// All lists are checked before any element is written, so short input leaves the matrix unchanged.
void TSqMatrix::LoadFromStrings(const std::vector<TStringList>& lists, int start) {
  if (start < 0 || lists.size() < U(FSize)) throw EMatrix(kMatrixSizes);
  for (int r = 0; r < FSize; ++r) {
    if (lists[U(r)].size() < U(start) + U(FSize)) throw EMatrix(kMatrixSizes);
  }
  for (int r = 0; r < FSize; ++r) {
    for (int c = 0; c < FSize; ++c) At(r, c) = NumberFromText(lists[U(r)][U(start) + U(c)]);
  }
}

// Appends to whatever each list already holds, so calling this twice on the same lists makes each
// of them twice as long.
void TSqMatrix::SaveToStrings(std::vector<TStringList>& lists) const {
  if (lists.size() < U(FSize)) lists.resize(U(FSize));
  for (int r = 0; r < FSize; ++r) {
    for (int c = 0; c < FSize; ++c) lists[U(r)].push_back(TextFromNumber(At(r, c)));
  }
}

}  // namespace qf
