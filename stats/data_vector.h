// TDataVector: a named data column (a series, a covariate, a factor, or the stored samples of a
// model parameter) with a role, a transform of its stored values, factor levels, an optional row
// map, and an optional source column of which it is a view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cellrange/cell_range.h"
#include "numeric/vector.h"
#include "stream/errors.h"
#include "stream/reader.h"
#include "stream/sequences.h"
#include "stream/writer.h"

namespace qf {

// Errors of the data columns that are not plain vector errors.
class EDataVector : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kTransformNotSupported = "Requested transform not supported";
inline constexpr const char* kTransformInappropriate = "Transform requested inappropriate for these data";
inline constexpr const char* kRowMapMismatch = "Row map between vector and its source mismatched";
inline constexpr const char* kSourceCycle = "Error: a data column cannot be a view of itself";
inline constexpr const char* kMappedInsertDelete =
    "Error: elements cannot be inserted into or deleted from a linked or row-mapped data column";

// Column flag: leave the column out of table exports.
inline constexpr std::int32_t kExcludeFromExport = 1;

// Text put before a transformed name: "", "Sqrt(", "Ln(", "Exp(", "1/(" for codes 0..4 ("" for
// any other code).
std::string_view TransformPrefix(int code);

// Converts one stored value from transform `from` to transform `to` through the untransformed
// scale (square root <-> square, log <-> exp, exponent <-> log, reciprocal <-> reciprocal; a
// composite with a simpler form uses it, e.g. square root to log is 2 ln s). A missing value
// stays missing. False when the conversion leaves its domain (log or reciprocal of 0, log of a
// negative, root of a negative) or overflows; `out` is then unspecified. Codes must be 0..4.
[[nodiscard]] bool ConvertTransformed(double x, int from, int to, double& out);

class TDataVector;

// Owned array of data columns; an entry may be empty.
using DataVectorArray = std::vector<std::unique_ptr<TDataVector>>;
// Owned-object array form: count, then per entry 1 and the column's section, or 0.
void SaveDataVectorArray(TWriter& w, const DataVectorArray& a);
// Reloads present entries in place, frees entries beyond the stored count and empty ones.
void LoadDataVectorArray(TReader& r, DataVectorArray& a);

// The grid rows ImportFromGrid reads (0-based indices into the column's text list); a negative
// header row is not read. Data rows run from firstDataRow to the end of the list.
struct TGridLayout {
  int nameRow = 0;
  int typeRow = 1;
  int transformRow = 2;
  int firstDataRow = 3;
};

// A data column. The stored values are the data under the column's transform. A view (a column
// with a source) rebuilds its values from the source: element j is the source element of row j
// (through the row maps), converted from the source's transform to the view's own.
//
// A view whose transform and row map equal its source's shares the source's values: a value
// written to either through SetValue, or announced with NotifyChanged, is seen by both at once,
// and a source that changes length carries such views with it. Other views hold their own copy
// until Refresh. A view refers to its source object; when the source is destroyed, the view
// becomes a free column holding the values it had.
//
// Values edited through TVector's own operations (Data(), Fill, Scale, ...) reach the views only
// after NotifyChanged. Operations that raise leave the column as it was, unless said otherwise.
class TDataVector : public TVector {
 public:
  // A free column of n zeros (n <= 0: empty) that owns its values.
  explicit TDataVector(int n = 0);
  // Reading constructor (see Load).
  explicit TDataVector(TReader& r);
  ~TDataVector() override;
  TDataVector(const TDataVector&) = delete;
  TDataVector& operator=(const TDataVector&) = delete;

  // A column equal to other: a view of other's source when other is a view, else a free column
  // with a copy of other's values. Transform, name, data type, flags, levels and row map are
  // copied; the identity is 0.
  static std::unique_ptr<TDataVector> CreateCopy(const TDataVector& other);
  // Re-initialises this column in place as CreateCopy(other) would make it (its own views keep
  // following it). other must not be this column.
  void InitCopyOf(const TDataVector& other);

  // --- Replaced vector operations ---

  // The same as Resize.
  void SetLength(int n) override;
  // The same as SetDataType.
  void SetVectorType(TVectorType t) override;
  void Exponentiate() override;
  void ExpOf(const TVector& v) override;
  void ExpOfArray(const TVariateArray& a) override;
  // Delete also removes the element's row-map entry. Both raise EDataVector on a view, and
  // Insert on a column with a row map.
  void Delete(int i) override;
  void Insert(int i) override;
  // Stream section: Integer transform; Integer count of own levels (0 when none or shared with
  // the source) and, when not 0, one String of the levels as lines; Integer flags; String
  // name; Integer identity: minus the source's identity for a view of a numbered source (and
  // nothing follows), else the own identity followed by the vector section. A view whose source
  // is not numbered is saved as a free column holding its values.
  // Reading a non-negative identity detaches the column from its source and reads the values;
  // a negative identity leaves an empty, unresolved link (GetIdentity() < 0) for the owner to
  // resolve with SetSource and ClearIdentity. The row map is not streamed.
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

  // --- Values ---

  // Writes element i (0..High, else EVector "Error: Vector index out of bounds"). On a view
  // that shares its source's values the write goes to the source and all its sharing views.
  void SetValue(int i, double x);
  // Read-only element access: writes go through SetValue so that views stay in step.
  double operator[](int i) const { return TVector::operator[](i); }
  // Grows by one element holding x (through Resize, so a view grows its source).
  void Append(double x);
  // Announces values edited through TVector's own operations: sharing views take them; a
  // sharing view passes them to its source.
  void NotifyChanged();

  // n elements. A view resizes its source and is refreshed (its row map must stay within the
  // source's new rows, else EVector "Row or time index reference out of bounds"). A free
  // column keeps its first min(old, n) values, new ones 0; its row map is cut to n or
  // continued with the rows after its last.
  void Resize(int n);

  // --- Name, role, flags, levels ---

  const std::string& GetName() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  // Type 10 ("X Factor") gets a level list (the source's when the source is a factor with
  // one, else a new empty one); every other type drops an own list.
  void SetDataType(TVectorType t);
  std::int32_t GetFlags() const { return FFlags; }
  void SetFlags(std::int32_t flags) { FFlags = flags; }
  bool ExcludedFromExport() const { return (FFlags & kExcludeFromExport) != 0; }

  // Factor levels, sorted without regard to letter case; null when the column has none.
  const TStringList* GetLevels() const { return FLevels.get(); }
  std::shared_ptr<const TStringList> SharedLevels() const { return FLevels; }
  // True when the level list is the source's.
  bool SharesLevels() const;
  // Adds a level (creating the list when absent) unless one equal without regard to case is
  // there; returns its position.
  int AddLevel(std::string_view level);
  // Position of the level equal to `level` without regard to case, -1 if none.
  int IndexOfLevel(std::string_view level) const;

  // --- Transform ---

  int GetTransform() const { return FTransform; }
  // Converts the stored values to transform t (see ConvertTransformed). t outside 0..4 raises
  // EVector "Requested transform not supported"; a value that cannot be converted raises
  // EVector "Transform requested inappropriate for these data" and nothing changes.
  void SetTransform(int t);
  // The values on the untransformed scale (EVector as SetTransform when one cannot be).
  std::vector<double> UntransformedValues() const;

  // --- Source and row map ---

  TDataVector* GetSource() const { return FSourceColumn; }
  bool IsView() const { return FSourceColumn != nullptr; }
  // False while the column shares its source's values.
  bool OwnsData() const { return FOwnsData; }
  // Makes this column a view of s (takes s's data type, flags and factor levels, then its
  // values as Refresh does); s equal to the current source only refreshes. s null detaches the
  // column, which keeps its values. A source chain that would lead back to this column raises
  // EDataVector. A failing refresh leaves the column as it was.
  void SetSource(TDataVector* s);
  // Rebuilds a view from its source (nothing for a free column). A row of the view's map that
  // the source's map lacks raises EVector "Row map between vector and its source mismatched";
  // a row beyond the source raises EVector "Row or time index reference out of bounds"; a
  // value its transform cannot take raises the transform error.
  void Refresh();

  bool HasRowMap() const { return !FRowMap.empty(); }
  // Element k holds row GetRowMap()[k]; empty when the column has no map.
  const TIntegerArray& GetRowMap() const { return FRowMap; }
  // The largest row of the map, or High without one.
  int GetMaxRow() const;
  // An empty array removes the map. For a view every row must lie in 0..GetMaxRow() of the
  // source (else EVector "Row or time index reference out of bounds") and the view is
  // refreshed. A free column spreads its values to their rows under the old map and gathers
  // them under the new one (rows it does not hold become missing; a negative row raises the
  // row error).
  void SetRowMap(const TIntegerArray& rows);
  // As SetRowMap, but a numbered column (identity > 0) shorter than the map raises EDataVector
  // "Row map between vector and its source mismatched".
  void SetRowMapStrict(const TIntegerArray& rows);

  // --- Identity for cross references in files ---

  std::int32_t GetIdentity() const { return FIdentity; }
  // Identity := next; next := next + 1.
  void SetIdentity(std::int32_t& next) { FIdentity = next++; }
  void ClearIdentity() { FIdentity = 0; }

  // --- Statistics: missing values skipped, c the count of values present ---

  // sum x / c; 0 when c = 0.
  double Mean() const;
  // The mean of elements 0..n (clamped to High).
  double MeanOfFirst(int n) const;
  // sum (x - m)^2 / c; MissingValue when c = 0.
  double VarianceAbout(double m) const;
  // sum (x - mx)(y - my) / c over elements where both are present; y must be as long as this
  // column (else the lengths error); MissingValue when no pair is present.
  double CovarianceWith(const TVector& y, double my, double mx) const;

  // --- Exchange ---

  // Appends to `list`, at the given rows counted from its end on entry (a negative row is not
  // written), the name, the data type name and the transform name, then from the row after
  // the last header row the values on the untransformed scale at their rows (element k at row
  // map[k] when there is a map): level names for a factor, empty text for a missing value.
  void ExportColumn(TStringList& list, int nameRow, int transformRow, int typeRow) const;
  // Length := rows - 1 (0 for an empty range); cell (1, 1) gives the name when it is text,
  // cells (k + 2, 1) the data on the untransformed scale, of which a non-number cell is
  // missing; the column's transform is then applied. A view becomes a free column.
  void ImportFromSheet(const CellRange& range);
  // Cell (1, column) := name; cells (k + 2, column) := the untransformed values, a missing
  // value leaving its cell untouched.
  void ExportToSheet(CellSink& sink, int column) const;
  // Reads the name, data type (by name) and transform (by name) from their header rows, then
  // the data rows as untransformed values (level names for a factor, added to the levels) and
  // applies the transform. A "Time Index" column stores its rows as numbers and returns them
  // in `timeIndex` for the columns that follow; any other column takes a non-empty
  // `timeIndex` of its length as its row map. A view writes the values into its source
  // (through the row maps) and is refreshed.
  void ImportFromGrid(const TStringList& column, const TGridLayout& layout, TIntegerArray& timeIndex);

 private:
  void RemoveView(TDataVector* view);
  void DetachFromDyingSource();
  // Sets element i here and in every sharing view, and their sharing views.
  void PutShared(int i, double x);
  // Sharing views take this column's values and length; a view whose refresh now fails keeps
  // its values and holds them as its own until the next Refresh.
  void NotifyViews();
  bool MatchesSource() const;
  // The values a view would hold now, with its new row map; raises as Refresh.
  std::vector<double> BuildFromSource(const TIntegerArray& rowMap) const;
  // ImportFromGrid in steps: the grid's column read (nothing changes yet), then either written
  // into the source through the row maps (a view) or taken as this column's own.
  struct TGridImport;
  TGridImport ReadGrid(const TStringList& column, const TGridLayout& layout,
                       const TIntegerArray& timeIndex) const;
  void MoveSourceLevelCodes(const TStringList& levels, std::vector<double>& updated) const;
  void WriteGridToSource(TGridImport& in);
  void TakeGrid(TGridImport& in);
  // Index of the source element holding `row`, or -1.
  static int SourceIndexOfRow(const TDataVector& source, int row);
  void TakeLevelsFromSource();
  void MakeLevelsPrivate();
  void Detach();

  std::string FName;
  std::int32_t FIdentity = 0;
  TIntegerArray FRowMap;
  std::uint8_t FTransform = ttNone;
  bool FOwnsData = true;
  TDataVector* FSourceColumn = nullptr;
  std::shared_ptr<TStringList> FLevels;
  std::int32_t FFlags = 0;
  std::vector<TDataVector*> FViews;  // columns whose source this is; not owned
};

}  // namespace qf
