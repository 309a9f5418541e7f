// TDataVector: views and their sources, transforms, row maps, factor levels, streaming,
// statistics and the exchange with grids and spreadsheets.
#include "stats/data_vector.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "numeric/grid_text.h"

namespace qf {
namespace {

// Indexed by transform code; ttNone has no prefix.
constexpr std::array<std::string_view, kTransformTypeCount> kTransformPrefixes = {"", "Sqrt(", "Ln(", "Exp(",
                                                                                  "1/("};

size_t U(int i) {
  return static_cast<size_t>(i);
}
int Len(size_t n) {
  return static_cast<int>(n);
}
int Len(std::ptrdiff_t n) {
  return static_cast<int>(n);
}

// Untransformed value of a value stored under `from`.
bool Untransform(double x, int from, double& raw) {
  // Inverts the stored form: a square root s gives s*s, a log l gives e^l, an exponent x > 0 gives
  // ln x and a reciprocal x != 0 gives 1/x. It also fails when the result is not finite, as e^1000
  // is.
  switch (from) {
    case ttNone:
      raw = x;
      return true;
    case ttSquareRoot:
      raw = x * x;
      break;
    case ttLog:
      raw = std::exp(x);
      break;
    case ttExponent:
      if (!(x > 0.0)) return false;
      raw = std::log(x);
      break;
    case ttReciprocal:
      if (x == 0.0) return false;
      raw = 1.0 / x;
      break;
    default:
      return false;
  }
  return std::isfinite(raw);
}

// Value stored under `to` for the untransformed value raw.
bool Transform(double raw, int to, double& out) {
  switch (to) {
    case ttNone:
      out = raw;
      return true;
    case ttSquareRoot:
      // The !(raw > 0.0) tests also fail for NaN.
      if (raw < 0.0) return false;
      out = std::sqrt(raw);
      break;
    case ttLog:
      if (!(raw > 0.0)) return false;
      out = std::log(raw);
      break;
    case ttExponent:
      out = std::exp(raw);
      break;
    case ttReciprocal:
      if (raw == 0.0) return false;
      out = 1.0 / raw;
      break;
    default:
      return false;
  }
  return std::isfinite(out);
}

// Converts every value; raises the transform error without touching `values` on failure.
void ConvertAll(std::vector<double>& values, int from, int to) {
  // Works on a copy, so when element 5 cannot be converted the earlier ones stay as they were and
  // the exception leaves `values` untouched. Missing values pass through unchanged.
  if (from == to) return;
  std::vector<double> out(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (!ConvertTransformed(values[i], from, to, out[i])) {
      throw EVector(WithDetail(kTransformInappropriate, "value " + std::to_string(values[i]) + " from " +
                                                            std::string(TransformName(from)) + " to " +
                                                            std::string(TransformName(to))));
    }
  }
  values = std::move(out);
}

void CheckTransformCode(int t) {
  if (t < 0 || t >= kTransformTypeCount) throw EVector(kTransformNotSupported);
}

// Rows are element indices of some column, so they share the vector's limit.
void CheckRows(const TIntegerArray& rows) {
  if (rows.size() > U(kMaxVectorLength)) throw EVector(kVectorLengths);
  for (const std::int32_t row : rows) {
    if (row < 0 || row >= kMaxVectorLength) {
      throw EVector(WithDetail(
          kRowIndex, "row " + std::to_string(row) + " outside 0.." + std::to_string(kMaxVectorLength - 1)));
    }
  }
}

// Compares bytes after tolower; a shorter string sorts before a longer one that starts with it, so
// "ab" comes before "AbC".
int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Inserts `level` into the case-blind sorted list unless present; returns its position.
int InsertLevel(TStringList& levels, std::string_view level) {
  // Keeps the list sorted case-blind. A level that differs only in case is not added: adding
  // "Male" where "male" exists returns the existing position and keeps its spelling. Inserting
  // shifts the positions of every later level, which is why codes are recomputed after it.
  const auto at =
      std::lower_bound(levels.begin(), levels.end(), level,
                       [](const std::string& a, std::string_view b) { return CompareNoCase(a, b) < 0; });
  if (at != levels.end() && CompareNoCase(*at, level) == 0) return Len(at - levels.begin());
  const auto inserted = levels.insert(at, std::string(level));
  return Len(inserted - levels.begin());
}

// Every line ends in CR LF, the last one included; SplitLines drops the final terminator, so ["a",
// ""] survives the round trip through "a\r\n\r\n".
std::string JoinLines(const TStringList& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

TStringList SplitLines(const std::string& text) {
  TStringList lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

TVectorType TypeByName(std::string_view name) {
  // Exact, case-sensitive match from code 1 up; an unknown name gives vtNone.
  for (int i = 1; i < kVectorTypeCount; ++i) {
    if (VectorTypeName(i) == name) return static_cast<TVectorType>(i);
  }
  return vtNone;
}

}  // namespace

// An out-of-range code gets the empty prefix, not an error.
std::string_view TransformPrefix(int code) {
  if (code < 0 || code >= kTransformTypeCount) return kTransformPrefixes[0];
  return kTransformPrefixes[U(code)];
}

bool ConvertTransformed(double x, int from, int to, double& out) {
  // Missing values, and a conversion to the same transform, pass through unchanged.
  if (IsMissing(x) || from == to) {
    out = x;
    return true;
  }
  // Composites with a simpler closed form avoid overflow in the intermediate value.
  switch (from * kTransformTypeCount + to) {
    case ttSquareRoot* kTransformTypeCount + ttLog:  // ln(s^2) = 2 ln s
      if (!(x > 0.0)) return false;
      out = 2.0 * std::log(x);
      return std::isfinite(out);
    case ttLog* kTransformTypeCount + ttSquareRoot:  // sqrt(e^l) = e^(l/2)
      out = std::exp(0.5 * x);
      return std::isfinite(out);
    case ttSquareRoot* kTransformTypeCount + ttReciprocal:  // 1/s^2
      if (x == 0.0) return false;
      out = 1.0 / (x * x);
      return std::isfinite(out);
    case ttReciprocal* kTransformTypeCount + ttSquareRoot:  // sqrt(1/r)
      if (!(x > 0.0)) return false;
      out = 1.0 / std::sqrt(x);
      return std::isfinite(out);
    case ttLog* kTransformTypeCount + ttReciprocal:  // 1/e^l = e^-l
      out = std::exp(-x);
      return std::isfinite(out);
    case ttReciprocal* kTransformTypeCount + ttLog:  // ln(1/r) = -ln r
      if (!(x > 0.0)) return false;
      out = -std::log(x);
      return std::isfinite(out);
    default:
      break;
  }
  double raw = 0.0;
  // Every other pair goes through the untransformed value.
  return Untransform(x, from, raw) && Transform(raw, to, out);
}

void SaveDataVectorArray(TWriter& w, const DataVectorArray& a) {
  WriteOwnedArray(w, a, [](TWriter& wr, const TDataVector& v) { v.Save(wr); });
}

void LoadDataVectorArray(TReader& r, DataVectorArray& a) {
  // Each element is built from the reader by the factory; Load then reads it again through the
  // element lambda.
  ReadOwnedArray(
      r, a, [](TReader& rd, TDataVector& v) { v.Load(rd); },
      [](TReader& rd) { return std::make_unique<TDataVector>(rd); });
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TDataVector::TDataVector(int n) : TVector(n) {}

TDataVector::TDataVector(TReader& r) {
  TDataVector::Load(r);
}

// A dying source does not remove itself from each view; each view instead takes private levels and
// owns its data, keeping the values it had.
TDataVector::~TDataVector() {
  if (FSourceColumn) FSourceColumn->RemoveView(this);
  for (TDataVector* view : FViews) view->DetachFromDyingSource();
}

std::unique_ptr<TDataVector> TDataVector::CreateCopy(const TDataVector& other) {
  auto copy = std::make_unique<TDataVector>();
  copy->InitCopyOf(other);
  return copy;
}

// The copy joins the same source as `other`, so it becomes a sibling view; this is refused when
// this vector is already an ancestor of that source. Levels stay shared only when `other` shares
// them with its source; otherwise they are copied, so edits to the copy cannot change `other`'s
// list. The copy is unnumbered (FIdentity 0).
void TDataVector::InitCopyOf(const TDataVector& other) {
  if (&other == this) return;
  TDataVector* source = other.FSourceColumn;
  for (const TDataVector* s = source; s; s = s->FSourceColumn) {
    if (s == this) throw EDataVector(kSourceCycle);
  }
  std::shared_ptr<TStringList> levels;
  if (other.FLevels) {
    levels = other.SharesLevels() ? other.FLevels : std::make_shared<TStringList>(*other.FLevels);
  }
  // The copy re-registers only when the source changes, so no vector appears twice in one FViews.
  if (FSourceColumn != source) {
    if (FSourceColumn) FSourceColumn->RemoveView(this);
    FSourceColumn = source;
    if (source) source->FViews.push_back(this);
  }
  FData = other.FData;
  FVectorType = other.FVectorType;
  FOwnsData = other.FOwnsData;
  FTransform = other.FTransform;
  FName = other.FName;
  FRowMap = other.FRowMap;
  FFlags = other.FFlags;
  FLevels = std::move(levels);
  FIdentity = 0;
  NotifyViews();
}

void TDataVector::RemoveView(TDataVector* view) {
  std::erase(FViews, view);
}

// Unlike Detach, it does not call RemoveView on the source being destroyed. MakeLevelsPrivate runs
// first because SharesLevels needs FSourceColumn.
void TDataVector::DetachFromDyingSource() {
  MakeLevelsPrivate();
  FSourceColumn = nullptr;
  FOwnsData = true;
}

// The levels are made private while FSourceColumn is still set, since SharesLevels checks against
// it; afterwards the view owns the values it holds.
void TDataVector::Detach() {
  if (!FSourceColumn) return;
  MakeLevelsPrivate();
  FSourceColumn->RemoveView(this);
  FSourceColumn = nullptr;
  FOwnsData = true;
}

// ---------------------------------------------------------------------------------------------
// Values and their propagation to views

void TDataVector::SetValue(int i, double x) {
  if (i < 0 || i > GetHigh()) throw EVector(kVectorIndex);
  // A sharing view writes through to its source, so the source and every sharing sibling see the
  // value. An index past the source's end stays local.
  if (FSourceColumn && !FOwnsData && i <= FSourceColumn->GetHigh()) {
    FSourceColumn->SetValue(i, x);
  } else {
    PutShared(i, x);
  }
}

// Goes down the view tree; only views that share data and are long enough take the value.
void TDataVector::PutShared(int i, double x) {
  FData[U(i)] = x;
  for (TDataVector* view : FViews) {
    if (!view->FOwnsData && i <= view->GetHigh()) view->PutShared(i, x);
  }
}

// Used after TVector operations that change FData directly. A sharing view of equal length pushes
// its data up, and the source then notifies from the top; with a different length the view stops
// sharing and keeps its own values.
void TDataVector::NotifyChanged() {
  if (FSourceColumn && !FOwnsData) {
    if (FSourceColumn->GetLength() == GetLength()) {
      FSourceColumn->FData = FData;
      FSourceColumn->NotifyChanged();
      return;
    }
    FOwnsData = true;
  }
  NotifyViews();
}

// A view that matches its source takes the data directly; any other sharing view is rebuilt, and
// one that fails to rebuild keeps its values and owns them from then on.
void TDataVector::NotifyViews() {
  for (TDataVector* view : FViews) {
    if (view->FOwnsData) continue;
    if (view->MatchesSource()) {
      view->FData = FData;
      view->NotifyViews();
    } else {
      try {
        view->Refresh();
      } catch (const Error&) {
        // The view can no longer share; it keeps what it had and the next Refresh reports why.
        view->FOwnsData = true;
      }
    }
  }
}

// Same transform and same row map means the view's values equal the source's, so the data can be
// shared.
bool TDataVector::MatchesSource() const {
  return FSourceColumn && FSourceColumn->FTransform == FTransform && FSourceColumn->FRowMap == FRowMap;
}

// Gives the position in the source's map that holds `row`, or -1: with map {2, 5, 9}, row 5 gives
// 1.
int TDataVector::SourceIndexOfRow(const TDataVector& source, int row) {
  const auto& map = source.FRowMap;
  const auto at = std::lower_bound(map.begin(), map.end(), row);
  if (at != map.end() && *at == row) return Len(at - map.begin());
  // Maps are normally ascending; fall back to a scan for one that is not.
  const auto found = std::find(map.begin(), map.end(), row);
  return found == map.end() ? -1 : Len(found - map.begin());
}

std::vector<double> TDataVector::BuildFromSource(const TIntegerArray& rowMap) const {
  const TDataVector& source = *FSourceColumn;
  std::vector<double> values;
  // An empty map, or one equal to the source's, takes every source value. Otherwise a mapped
  // source is looked up row by row, and an unmapped one reads each row as an index: source {10,
  // 20, 30} with map {2, 0} gives {30, 10}. The result is then converted from the source's
  // transform to this one's.
  if (rowMap.empty() || rowMap == source.FRowMap) {
    values = source.FData;
  } else if (source.HasRowMap()) {
    values.reserve(rowMap.size());
    for (const std::int32_t row : rowMap) {
      const int at = SourceIndexOfRow(source, row);
      if (at < 0 || at > source.GetHigh()) throw EVector(kRowMapMismatch);
      values.push_back(source.FData[U(at)]);
    }
  } else {
    values.reserve(rowMap.size());
    for (const std::int32_t row : rowMap) {
      if (row < 0 || row > source.GetHigh()) {
        throw EVector(WithDetail(kRowIndex, "row " + std::to_string(row) + " of the source's rows 0.." +
                                                std::to_string(source.GetHigh())));
      }
      values.push_back(source.FData[U(row)]);
    }
  }
  ConvertAll(values, source.FTransform, FTransform);
  return values;
}

void TDataVector::Refresh() {
  if (!FSourceColumn) return;
  // Built before anything changes, so a failure leaves the view as it was.
  std::vector<double> values = BuildFromSource(FRowMap);
  TakeLevelsFromSource();
  FFlags = FSourceColumn->FFlags;
  FData = std::move(values);
  FOwnsData = !MatchesSource();
  NotifyViews();
}

// The same source only refreshes, and null detaches.
void TDataVector::SetSource(TDataVector* s) {
  if (s == FSourceColumn) {
    Refresh();
    return;
  }
  if (!s) {
    Detach();
    return;
  }
  for (const TDataVector* t = s; t; t = t->FSourceColumn) {
    if (t == this) throw EDataVector(kSourceCycle);
  }
  TDataVector* const old = FSourceColumn;
  FSourceColumn = s;
  // The new source is installed only while building, and restored on failure, so a refused source
  // changes nothing.
  std::vector<double> values;
  try {
    values = BuildFromSource(FRowMap);
  } catch (...) {
    FSourceColumn = old;
    throw;
  }
  FSourceColumn = old;
  if (old) old->RemoveView(this);
  FSourceColumn = s;
  s->FViews.push_back(this);
  // The view takes the source's type. A factor view shares the source's levels when it has any;
  // otherwise it keeps its own or gets an empty list.
  FVectorType = s->FVectorType;
  if (FVectorType != vtXFactor) {
    FLevels.reset();
  } else if (s->FLevels) {
    FLevels = s->FLevels;
  } else if (!FLevels) {
    FLevels = std::make_shared<TStringList>();
  }
  FFlags = s->FFlags;
  FData = std::move(values);
  FOwnsData = !MatchesSource();
  NotifyViews();
}

void TDataVector::TakeLevelsFromSource() {
  if (FSourceColumn && FSourceColumn->FLevels) FLevels = FSourceColumn->FLevels;
}

void TDataVector::MakeLevelsPrivate() {
  if (SharesLevels()) FLevels = std::make_shared<TStringList>(*FLevels);
}

// True only for the same list object as the source's, not for equal contents.
bool TDataVector::SharesLevels() const {
  return FLevels && FSourceColumn && FSourceColumn->FLevels == FLevels;
}

// ---------------------------------------------------------------------------------------------
// Replaced vector operations

void TDataVector::SetLength(int n) {
  Resize(n);
}

void TDataVector::SetVectorType(TVectorType t) {
  SetDataType(t);
}

void TDataVector::Resize(int n) {
  CheckLength(n);
  if (FSourceColumn) {
    // A mapped view over an unmapped source indexes the source by row, so the new length must lie
    // past the largest mapped row.
    if (HasRowMap() && !FSourceColumn->HasRowMap()) {
      if (*std::max_element(FRowMap.begin(), FRowMap.end()) >= n) throw EVector(kRowIndex);
    }
    // A view's length follows its source: the source is resized and the view rebuilt from it.
    FSourceColumn->Resize(n);
    Refresh();
    return;
  }
  if (n == GetLength()) return;
  // New elements are 0.0, and the map grows by rows after the last one: map {3, 7} at n = 4
  // becomes {3, 7, 8, 9}.
  FData.resize(U(n), 0.0);
  if (HasRowMap()) {
    if (U(n) < FRowMap.size()) {
      FRowMap.resize(U(n));
    } else {
      while (FRowMap.size() < U(n)) FRowMap.push_back(FRowMap.back() + 1);
    }
  }
  NotifyViews();
}

void TDataVector::Append(double x) {
  const int n = GetLength();
  // The value goes in through SetValue, so it reaches a sharing view's source.
  Resize(n + 1);
  SetValue(n, x);
}

void TDataVector::Exponentiate() {
  TVector::Exponentiate();
  NotifyChanged();
}

void TDataVector::ExpOf(const TVector& v) {
  TVector::ExpOf(v);
  NotifyChanged();
}

void TDataVector::ExpOfArray(const TVariateArray& a) {
  TVector::ExpOfArray(a);
  NotifyChanged();
}

// Refused on views; an index out of range is ignored. The map entry goes with its value, so the
// remaining values keep their rows.
void TDataVector::Delete(int i) {
  if (FSourceColumn) throw EDataVector(kMappedInsertDelete);
  if (i < 0 || i > GetHigh()) return;
  TVector::Delete(i);
  if (U(i) < FRowMap.size()) FRowMap.erase(FRowMap.begin() + i);
  NotifyViews();
}

void TDataVector::Insert(int i) {
  // Refused on views and on mapped vectors, since no row could be given to the new element.
  if (FSourceColumn || HasRowMap()) throw EDataVector(kMappedInsertDelete);
  if (i < 0 || i > GetHigh()) return;
  TVector::Insert(i);
  NotifyViews();
}

// ---------------------------------------------------------------------------------------------
// Role, levels, transform, row map

void TDataVector::SetDataType(TVectorType t) {
  // Existing levels are kept; a new factor shares its source's levels when the source is a factor
  // with levels, and otherwise starts with an empty list.
  FVectorType = t;
  if (t != vtXFactor) {
    FLevels.reset();
  } else if (!FLevels) {
    if (FSourceColumn && FSourceColumn->FVectorType == vtXFactor && FSourceColumn->FLevels) {
      FLevels = FSourceColumn->FLevels;
    } else {
      FLevels = std::make_shared<TStringList>();
    }
  }
}

// The position returned can shift the positions of later levels.
int TDataVector::AddLevel(std::string_view level) {
  if (!FLevels) FLevels = std::make_shared<TStringList>();
  return InsertLevel(*FLevels, level);
}

int TDataVector::IndexOfLevel(std::string_view level) const {
  if (!FLevels) return -1;
  for (size_t i = 0; i < FLevels->size(); ++i) {
    if (CompareNoCase((*FLevels)[i], level) == 0) return Len(i);
  }
  return -1;
}

// Values are converted on a copy, so a failure leaves data and transform unchanged.
void TDataVector::SetTransform(int t) {
  CheckTransformCode(t);
  if (t == FTransform) return;
  std::vector<double> values = FData;
  ConvertAll(values, FTransform, t);
  FData = std::move(values);
  FTransform = static_cast<std::uint8_t>(t);
  if (FSourceColumn) {
    FOwnsData = !MatchesSource();
    // A view whose transform now matches its source resumes sharing the source's values.
    if (!FOwnsData) FData = FSourceColumn->FData;
  }
  NotifyViews();
}

// Can throw, for example for an exponent-stored 0, which has no logarithm.
std::vector<double> TDataVector::UntransformedValues() const {
  std::vector<double> values = FData;
  ConvertAll(values, FTransform, ttNone);
  return values;
}

int TDataVector::GetMaxRow() const {
  if (HasRowMap()) return *std::max_element(FRowMap.begin(), FRowMap.end());
  return GetHigh();
}

// A view checks the rows against its source's last row and rebuilds from the source.
void TDataVector::SetRowMap(const TIntegerArray& rows) {
  CheckRows(rows);
  if (FSourceColumn) {
    const int maxRow = FSourceColumn->GetMaxRow();
    for (const std::int32_t row : rows) {
      if (row > maxRow) {
        throw EVector(WithDetail(kRowIndex, "row " + std::to_string(row) + " beyond the source's last row " +
                                                std::to_string(maxRow)));
      }
    }
    std::vector<double> values = BuildFromSource(rows);
    FRowMap = rows;
    FData = std::move(values);
    FOwnsData = !MatchesSource();
    NotifyViews();
    return;
  }
  // Spread the values to the rows they hold, then gather the rows of the new map.
  const size_t span = HasRowMap() ? U(GetMaxRow() + 1) : FData.size();
  std::vector<double> byRow(span, MissingValue);
  for (size_t k = 0; k < FData.size(); ++k) {
    // TVector's own operations can change the length behind the map; rows it lacks stay unread.
    if (!HasRowMap()) {
      byRow[k] = FData[k];
    } else if (k < FRowMap.size()) {
      byRow[U(FRowMap[k])] = FData[k];
    }
  }
  std::vector<double> values;
  if (rows.empty()) {
    values = std::move(byRow);
  } else {
    values.reserve(rows.size());
    // A row past the spread span reads as missing.
    for (const std::int32_t row : rows) values.push_back(U(row) < span ? byRow[U(row)] : MissingValue);
  }
  FRowMap = rows;
  FData = std::move(values);
  NotifyViews();
}

void TDataVector::SetRowMapStrict(const TIntegerArray& rows) {
  // A numbered vector (FIdentity > 0) refuses a map longer than its current length.
  if (FIdentity > 0 && U(GetLength()) < rows.size()) throw EDataVector(kRowMapMismatch);
  SetRowMap(rows);
}

// ---------------------------------------------------------------------------------------------
// Streaming

void TDataVector::Load(TReader& r) {
  // Everything is read and checked into locals before Detach, so a read error leaves the vector as
  // it was. The row map is not part of the stream and is cleared.
  const std::int32_t transform = r.ReadInteger();
  if (transform < 0 || transform >= kTransformTypeCount) throw EReadError(kInvalidPropertyValue);
  const std::int32_t levelCount = r.ReadInteger();
  std::shared_ptr<TStringList> levels;
  if (levelCount > 0) {
    levels = std::make_shared<TStringList>();
    // Levels arrive as one line-separated string and are sorted again on insertion.
    for (const std::string& level : SplitLines(r.ReadString())) InsertLevel(*levels, level);
  }
  const std::int32_t flags = r.ReadInteger();
  std::string name = r.ReadString();
  const std::int32_t identity = r.ReadInteger();
  // A negative identity is a link to a source with that number and no values follow; INT32_MIN is
  // refused because it has no positive counterpart.
  if (identity == INT32_MIN) throw EReadError(kInvalidPropertyValue);
  TVector values;
  if (identity >= 0) values.Load(r);

  Detach();
  FTransform = static_cast<std::uint8_t>(transform);
  FFlags = flags;
  FName = std::move(name);
  FIdentity = identity;
  FRowMap.clear();
  FOwnsData = true;
  if (identity >= 0) {
    FData = values.Values();
    FVectorType = values.GetVectorType();
  } else {
    FData.clear();
  }
  if (levels) {
    FLevels = std::move(levels);
  } else {
    FLevels.reset();
    // A factor without saved levels gets an empty list.
    if (FVectorType == vtXFactor) FLevels = std::make_shared<TStringList>();
  }
  NotifyViews();
}

void TDataVector::Save(TWriter& w) const {
  w.WriteInteger(FTransform);
  // Levels are written only when owned and non-empty, so levels shared with a source are not
  // stored twice.
  const bool ownLevels = FLevels && !SharesLevels() && !FLevels->empty();
  if (ownLevels) {
    w.WriteInteger(Len(FLevels->size()));
    w.WriteString(JoinLines(*FLevels));
  } else {
    w.WriteInteger(0);
  }
  w.WriteInteger(FFlags);
  w.WriteString(FName);
  // A view of a numbered source stores only the negated number, with no values.
  if (FSourceColumn && FSourceColumn->FIdentity > 0) {
    w.WriteInteger(-FSourceColumn->FIdentity);
    return;
  }
  if (!FSourceColumn && FIdentity < 0) {
    // An unresolved link stays one.
    w.WriteInteger(FIdentity);
    return;
  }
  // A view of an unnumbered source cannot be found again on reading: keep its values.
  w.WriteInteger(std::max(FIdentity, 0));
  TVector::Save(w);
}

// ---------------------------------------------------------------------------------------------
// Statistics

double TDataVector::Mean() const {
  return MeanOfFirst(GetHigh());
}

// Averages elements 0 through min(n, last index), so n = 2 covers three elements; missing values
// are skipped, and an all-missing vector gives 0.0.
double TDataVector::MeanOfFirst(int n) const {
  const int last = std::min(n, GetHigh());
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i <= last; ++i) {
    const double x = FData[U(i)];
    if (IsMissing(x)) continue;
    sum += x;
    ++count;
  }
  return count == 0 ? 0.0 : sum / count;
}

// Divides by the count of non-missing values, not count - 1; with none it gives MissingValue.
double TDataVector::VarianceAbout(double m) const {
  double sum = 0.0;
  int count = 0;
  for (const double x : FData) {
    if (IsMissing(x)) continue;
    sum += (x - m) * (x - m);
    ++count;
  }
  return count == 0 ? MissingValue : sum / count;
}

// `my` is y's mean and `mx` this vector's; pairs where either value is missing are skipped, and
// the sum is divided by the number of pairs used.
double TDataVector::CovarianceWith(const TVector& y, double my, double mx) const {
  if (y.GetLength() < GetLength()) throw EVector(kVectorLengths);
  double sum = 0.0;
  int count = 0;
  for (size_t i = 0; i < FData.size(); ++i) {
    const double xi = FData[i];
    const double yi = y.Values()[i];
    if (IsMissing(xi) || IsMissing(yi)) continue;
    sum += (xi - mx) * (yi - my);
    ++count;
  }
  return count == 0 ? MissingValue : sum / count;
}

// ---------------------------------------------------------------------------------------------
// Exchange

void TDataVector::ExportColumn(TStringList& list, int nameRow, int transformRow, int typeRow) const {
  const std::vector<double> raw = UntransformedValues();
  const bool factor = FVectorType == vtXFactor && FLevels;
  // Factor codes are checked before the list is touched, so a bad code leaves the list unchanged.
  if (factor) {
    for (const double x : raw) {
      if (IsMissing(x)) continue;
      const double code = std::round(x);
      if (!(code >= 0.0 && code < static_cast<double>(FLevels->size()))) throw EVector(kVectorIndex);
    }
  }
  const size_t base = list.size();
  // Data starts after the largest header row, and a negative row means no header: nameRow 0,
  // typeRow 1 and transformRow -1 put the values from row 2 on.
  const int firstData = std::max({nameRow, transformRow, typeRow, -1}) + 1;
  const int lastRow = firstData + (raw.empty() ? -1 : GetMaxRow());
  // The list grows to cover the largest mapped row; rows between mapped ones stay empty, and an
  // empty vector adds only the header rows.
  list.resize(base + U(std::max(lastRow, firstData - 1) + 1));
  if (nameRow >= 0) list[base + U(nameRow)] = FName;
  if (typeRow >= 0) list[base + U(typeRow)] = std::string(TypeName());
  if (transformRow >= 0) list[base + U(transformRow)] = std::string(TransformName(FTransform));
  const size_t count = HasRowMap() ? std::min(raw.size(), FRowMap.size()) : raw.size();
  for (size_t k = 0; k < count; ++k) {
    const size_t row = base + U(firstData) + (HasRowMap() ? U(FRowMap[k]) : k);
    if (IsMissing(raw[k])) {
      list[row].clear();
    } else if (factor) {
      // Codes are rounded, so 1.0000001 gives level 1.
      list[row] = (*FLevels)[static_cast<size_t>(std::round(raw[k]))];
    } else {
      list[row] = TextFromNumber(raw[k]);
    }
  }
}

void TDataVector::ImportFromSheet(const CellRange& range) {
  // Row 1 of the range is the header and rows 2 onward the values; only the first column is read,
  // so a 4-row range gives 3 values.
  const int n = range.ColumnCount() < 1 ? 0 : std::max(range.RowCount() - 1, 0);
  CheckLength(n);
  std::string name;
  if (range.RowCount() >= 1 && range.ColumnCount() >= 1) {
    const CellValue head = range.Cell(1, 1);
    // Only a text header becomes the name; anything else leaves the name empty.
    if (head.kind == CellKind::Text) name = head.text;
  }
  std::vector<double> values(U(n), MissingValue);
  for (int k = 0; k < n; ++k) {
    const CellValue cell = range.Cell(k + 2, 1);
    if (cell.kind == CellKind::Number) values[U(k)] = cell.number;
  }
  // Converted before Detach, so a value the transform cannot take leaves the vector unchanged.
  // Cells that are not numbers are missing.
  ConvertAll(values, ttNone, FTransform);
  Detach();
  FName = std::move(name);
  FData = std::move(values);
  FRowMap.clear();
  NotifyViews();
}

// The layout ImportFromSheet reads: the name in row 1, values by position from row 2, with missing
// values left unwritten and the row map not used.
void TDataVector::ExportToSheet(CellSink& sink, int column) const {
  const std::vector<double> raw = UntransformedValues();
  sink.SetText(1, column, FName);
  for (size_t k = 0; k < raw.size(); ++k) {
    if (!IsMissing(raw[k])) sink.SetNumber(Len(k) + 2, column, raw[k]);
  }
}

// What ImportFromGrid read from the grid's column, before anything of the column changes:
// the headers, the untransformed values, a time index's rows, a factor's levels and the row
// map a time index before it gives.
struct TDataVector::TGridImport {
  std::string name;
  TVectorType type = vtNone;
  int transform = ttNone;
  std::vector<double> values;
  TIntegerArray rows;
  std::shared_ptr<TStringList> levels;
  TIntegerArray map;
};

namespace {

using GridCell = std::function<std::string_view(int)>;

// The rows of a time index: whole numbers from 0 below the vector limit.
void ReadTimeIndex(const GridCell& cell, int first, const std::string& name, std::vector<double>& values,
                   TIntegerArray& rows) {
  const int n = Len(values.size());
  rows.reserve(U(n));
  for (int k = 0; k < n; ++k) {
    const std::string_view text = cell(first + k);
    const double x = NumberFromText(text);
    // Each cell must be a whole number in [0, kMaxVectorLength); the error names the 1-based grid
    // row.
    if (!(x >= 0.0 && x < kMaxVectorLength && x == std::floor(x))) {
      throw EVector(WithDetail(kRowIndex, "row " + std::to_string(first + k + 1) + ", column \"" + name +
                                              "\": \"" + std::string(text) +
                                              "\" is no whole number from 0 below " +
                                              std::to_string(kMaxVectorLength)));
    }
    rows.push_back(static_cast<std::int32_t>(x));
    values[U(k)] = x;
  }
}

// Level codes of a factor; the levels are completed first, so that every code refers to the
// final sorted list.
void ReadFactorCodes(const GridCell& cell, int first, TStringList& levels, std::vector<double>& values) {
  const int n = Len(values.size());
  // Two passes because inserting a level shifts later positions: for cells "b", "a" the first pass
  // gives {a, b} and the codes become {1, 0}, where a single pass would have given "b" code 0.
  for (int k = 0; k < n; ++k) {
    if (!cell(first + k).empty()) InsertLevel(levels, cell(first + k));
  }
  for (int k = 0; k < n; ++k) {
    const std::string_view text = cell(first + k);
    if (text.empty()) continue;
    const auto at = std::find_if(levels.begin(), levels.end(),
                                 [&](const std::string& l) { return CompareNoCase(l, text) == 0; });
    values[U(k)] = static_cast<double>(at - levels.begin());
  }
}

}  // namespace

TDataVector::TGridImport TDataVector::ReadGrid(const TStringList& column, const TGridLayout& layout,
                                               const TIntegerArray& timeIndex) const {
  const GridCell cell = [&](int row) -> std::string_view {
    // Rows outside the column read as empty, and every cell is trimmed.
    return row >= 0 && U(row) < column.size() ? TrimText(column[U(row)]) : std::string_view();
  };
  TGridImport in;
  // A missing header row keeps the vector's current name, type or transform; an unknown type name
  // gives vtNone.
  in.name = layout.nameRow >= 0 ? std::string(cell(layout.nameRow)) : FName;
  in.type = layout.typeRow >= 0 ? TypeByName(cell(layout.typeRow)) : FVectorType;
  in.transform = layout.transformRow >= 0 ? TransformByName(cell(layout.transformRow)) : FTransform;
  const int first = std::max(layout.firstDataRow, 0);
  // n counts the rows from the first data row to the end of the column.
  const int n = U(first) < column.size() ? Len(column.size() - U(first)) : 0;
  CheckLength(n);

  in.values.assign(U(n), MissingValue);
  if (in.type == vtTimeIndex) {
    ReadTimeIndex(cell, first, in.name, in.values, in.rows);
  } else if (in.type == vtXFactor) {
    // Levels start from a copy of the current ones, so reading never changes FLevels.
    in.levels = FLevels ? std::make_shared<TStringList>(*FLevels) : std::make_shared<TStringList>();
    ReadFactorCodes(cell, first, *in.levels, in.values);
  } else {
    for (int k = 0; k < n; ++k) in.values[U(k)] = NumberFromText(cell(first + k));
  }
  // A column after a time index takes it as its row map, and must have exactly as many rows.
  if (in.type != vtTimeIndex && !timeIndex.empty()) {
    if (Len(timeIndex.size()) != n) {
      throw EVector(WithDetail(kVectorLengths, "column \"" + in.name + "\" has " + std::to_string(n) +
                                                   " rows, the time index before it " +
                                                   std::to_string(timeIndex.size())));
    }
    CheckRows(timeIndex);
    in.map = timeIndex;
  }
  return in;
}

// The list stays sorted, so a new level can move old ones: the source's codes follow.
void TDataVector::MoveSourceLevelCodes(const TStringList& levels, std::vector<double>& updated) const {
  const TDataVector& source = *FSourceColumn;
  // moved[i] is the new position of old level i: old {b, c} and new {a, b, c} give {1, 2}, so a
  // stored code 0 becomes 1. Values that do not decode to a code in range are left as they are.
  std::vector<double> moved(FLevels->size());
  for (size_t i = 0; i < moved.size(); ++i) {
    const auto at = std::find_if(levels.begin(), levels.end(),
                                 [&](const std::string& l) { return CompareNoCase(l, (*FLevels)[i]) == 0; });
    moved[i] = static_cast<double>(at - levels.begin());
  }
  for (double& x : updated) {
    double code = 0.0;
    if (!ConvertTransformed(x, source.FTransform, ttNone, code) || IsMissing(code)) continue;
    const double rounded = std::round(code);
    if (!(rounded >= 0.0 && rounded < static_cast<double>(moved.size()))) continue;
    double stored = 0.0;
    if (ConvertTransformed(moved[static_cast<size_t>(rounded)], ttNone, source.FTransform, stored))
      x = stored;
  }
}

// A view writes the data into its source at the rows it shows, then rebuilds itself.
void TDataVector::WriteGridToSource(TGridImport& in) {
  TDataVector& source = *FSourceColumn;
  std::vector<double> sourceValues = in.values;
  ConvertAll(sourceValues, ttNone, source.FTransform);
  // The grid's time index, when given, replaces the view's own map.
  const TIntegerArray& viewMap = in.map.empty() ? FRowMap : in.map;
  std::vector<double> updated = source.FData;
  // Source codes are remapped only when the levels are shared and the read list has a different
  // size.
  if (in.levels && FLevels && source.FLevels == FLevels && in.levels->size() != FLevels->size())
    MoveSourceLevelCodes(*in.levels, updated);
  for (size_t k = 0; k < sourceValues.size(); ++k) {
    int at = Len(k);
    if (!viewMap.empty()) {
      // Each value lands at the source position its row maps to.
      at = source.HasRowMap() ? SourceIndexOfRow(source, viewMap[k]) : viewMap[k];
      if (at < 0) throw EVector(kRowMapMismatch);
    }
    if (at > source.GetHigh()) {
      throw EVector(WithDetail(kRowIndex, "row " + std::to_string(at) + " of the source's rows 0.." +
                                              std::to_string(source.GetHigh())));
    }
    updated[U(at)] = sourceValues[k];
  }
  const TIntegerArray oldMap = FRowMap;
  const std::uint8_t oldTransform = FTransform;
  FRowMap = viewMap;
  FTransform = static_cast<std::uint8_t>(in.transform);
  std::vector<double> rebuilt;
  try {
    // The updated data is swapped into the source; if the rebuild throws, swapping back restores
    // it, together with the old map and transform.
    source.FData.swap(updated);
    rebuilt = BuildFromSource(FRowMap);
  } catch (...) {
    source.FData.swap(updated);
    FRowMap = oldMap;
    FTransform = oldTransform;
    throw;
  }
  if (in.levels) {
    if (FLevels) {
      *FLevels = *in.levels;
    } else {
      FLevels = in.levels;
    }
  }
  FName = in.name;
  FData = std::move(rebuilt);
  FOwnsData = !MatchesSource();
  // A source that shares its own source's values passes the new ones on.
  source.NotifyChanged();
}

void TDataVector::TakeGrid(TGridImport& in) {
  // Converted before any member changes, so a failure leaves the vector as it was. The row map
  // becomes the time index's map or empty.
  ConvertAll(in.values, ttNone, in.transform);
  FName = in.name;
  FVectorType = in.type;
  FTransform = static_cast<std::uint8_t>(in.transform);
  if (in.type == vtXFactor) {
    FLevels = std::move(in.levels);
  } else {
    FLevels.reset();
  }
  FData = std::move(in.values);
  FRowMap = std::move(in.map);
}

void TDataVector::ImportFromGrid(const TStringList& column, const TGridLayout& layout,
                                 TIntegerArray& timeIndex) {
  // Everything is read before anything changes. A view writes into its source; any other vector
  // takes the grid itself.
  TGridImport in = ReadGrid(column, layout, timeIndex);
  if (FSourceColumn) {
    WriteGridToSource(in);
    // A time-index column hands its rows back for the columns after it; other columns leave
    // `timeIndex` as it was.
    if (in.type == vtTimeIndex) timeIndex = in.rows;
    return;
  }
  TakeGrid(in);
  if (in.type == vtTimeIndex) timeIndex = std::move(in.rows);
  NotifyViews();
}

}  // namespace qf
