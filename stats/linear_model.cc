// TLinearModel: design bookkeeping, the weighted least-squares solve through the symmetric eigen
// decomposition, the normal fit, the residual bootstrap, table exchange and streaming.
#include "stats/linear_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "stats/random.h"

namespace qf {
namespace {

// Unchecked casts between the signed 32-bit counts and size_t; callers pass only nonnegative
// values within the vector limits.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
std::int32_t Len(size_t n) {
  return static_cast<std::int32_t>(n);
}

// ln sqrt(2 pi), about 0.9189, the per-observation constant of the normal log density.
const double kLnSqrt2Pi = 0.5 * std::log(2.0 * std::numbers::pi);
// Eigenvalues of X^T W X below this fraction of the largest carry no information (rounding of
// an exactly collinear design) and are left out of the solve.
constexpr double kEigenCutoff = 1e-12;

// Column c of a range, seen as a one-column range.
class RangeColumn : public CellRange {
 public:
  // Holds the range by reference, so the range must outlive this view; its only column is numbered
  // 1, and rows pass through unchanged.
  RangeColumn(const CellRange& range, int column) : range_(range), column_(column) {}
  int RowCount() const override { return range_.RowCount(); }
  int ColumnCount() const override { return 1; }
  CellValue Cell(int row, int column) const override {
    // Any column other than 1 throws instead of reaching another column of the underlying range.
    if (column != 1) throw ESpreadsheet("Error: cell outside the column");
    return range_.Cell(row, column_);
  }

 private:
  const CellRange& range_;
  int column_;
};

// A row map must ascend within the vector limit.
bool ValidRowMap(const TIntegerArray& rows) {
  // For example {0,2,5} passes, while {2,2} and {3,1} fail; an empty map passes and means no map.
  for (size_t k = 0; k < rows.size(); ++k) {
    if (rows[k] < 0 || rows[k] >= kMaxVectorLength) return false;
    if (k > 0 && rows[k] <= rows[k - 1]) return false;
  }
  return true;
}

// A column read from a stream holds the values of the mapped rows only (the map is not part of
// its section). Spreading them to their rows first lets SetRowMap gather them back in place.
void AdoptRowMap(TDataVector& column, const TIntegerArray& rows) {
  // With no map the values read are already in row order.
  if (rows.empty()) return;
  if (column.GetIdentity() < 0 && column.GetLength() == 0) {
    column.SetRowMap(rows);  // an unresolved link: its owner refreshes it once linked
    return;
  }
  // A stored column must hold exactly one value per mapped row.
  if (U(column.GetLength()) != rows.size()) throw EReadError(kStreamReadError);
  const std::vector<double> values = column.Values();
  // For example rows {1,4} with values {a,b}: the column grows to 5 cells, all missing, then cells
  // 1 and 4 get a and b, and SetRowMap gathers them back to {a,b}.
  column.Resize(rows.back() + 1);
  for (int i = 0; i < column.GetLength(); ++i) column.SetValue(i, MissingValue);
  for (size_t k = 0; k < rows.size(); ++k) column.SetValue(rows[k], values[k]);
  column.SetRowMap(rows);
}

}  // namespace

TLinearModel::TLinearModel() {
  SetTitle("GLM");
}

TLinearModel::TLinearModel(TReader& r) : TLinearModel() {
  // The qualified call runs this class's Load after the delegated default constructor has set the
  // title.
  TLinearModel::Load(r);
}

TLinearModel::~TLinearModel() = default;

// ---------------------------------------------------------------------------------------------
// Design

void TLinearModel::ApplyRowMap(TDataVector& column) const {
  // Columns added after a map is set get the same map, so every column sees the same observations.
  if (!FRowMap.empty()) column.SetRowMap(FRowMap);
}

// The slot takes ownership and a null column just empties it; forceName overwrites any existing
// name instead of only filling an empty one.
void TLinearModel::SetColumn(std::unique_ptr<TDataVector>& slot, std::unique_ptr<TDataVector> column,
                             TVectorType type, const char* defaultName, bool forceName) {
  if (column) {
    column->SetDataType(type);
    ApplyRowMap(*column);
    if (forceName || column->GetName().empty()) column->SetName(defaultName);
  }
  slot = std::move(column);
}

void TLinearModel::SetResponse(std::unique_ptr<TDataVector> column) {
  SetColumn(FResponse, std::move(column), vtYVariable, "Y Var", false);
  // The response length fixes the observation count, which resizes the work vectors and the
  // constant column.
  if (FResponse) SetObservationCount(FResponse->GetLength());
}

void TLinearModel::SetOffset(std::unique_ptr<TDataVector> column) {
  SetColumn(FOffset, std::move(column), vtOffset, "Y Var", false);
}

void TLinearModel::SetTrials(std::unique_ptr<TDataVector> column) {
  SetColumn(FTrials, std::move(column), vtBinomialTrials, "Trials", false);
}

void TLinearModel::SetVariance(std::unique_ptr<TDataVector> column) {
  SetColumn(FVariance, std::move(column), vtVariance, "Variance", true);
}

std::int32_t TLinearModel::AddCovariate(std::unique_ptr<TDataVector> column) {
  if (!column) throw EModel("Error: AddCovariate: no column given");
  // The capacity check comes before any change, so a refused column leaves the model as it was.
  if (FCount >= kMaxMatrixSize) {
    throw EModel("Error: a linear model holds at most " + std::to_string(kMaxMatrixSize) + " coefficients");
  }
  // The new column's index is the current coefficient count, so it becomes the last coefficient.
  const std::int32_t k = FCount;
  column->SetDataType(vtXCovariate);
  ApplyRowMap(*column);
  if (column->GetName().empty()) column->SetName("X Var " + std::to_string(k));
  FCovariates.push_back(std::move(column));
  // FCovariates already holds k+1 columns here, so SetParamCount creates no blank column; it grows
  // the base parameter list and the per-parameter arrays.
  SetParamCount(k + 1);
  SetParamName(k, FCovariates[U(k)]->GetName());
  if (!FLevelCounts.empty()) FLevelCounts.resize(U(FCount), 0);
  return k;
}

void TLinearModel::SetCovariates(DataVectorArray columns) {
  // All covariates except the constant are dropped by shrinking to 1 or 0 coefficients, then the
  // non-null columns are appended in order.
  SetParamCount(FHasConstant ? 1 : 0);
  for (auto& column : columns) {
    if (column) AddCovariate(std::move(column));
  }
}

void TLinearModel::SetRowMap(const TIntegerArray& rows) {
  // The map is checked before any column is touched, so a bad map changes nothing.
  if (!ValidRowMap(rows)) throw EVector(kRowIndex);
  for (TDataVector* column : AllColumns()) {
    // The constant is never mapped; FillConstant sizes it to the observation count instead.
    if (FHasConstant && column == FCovariates[0].get()) continue;
    column->SetRowMap(rows);
  }
  FRowMap = rows;
  // With a map the count is the number of mapped rows, e.g. {0,3,7} gives 3; an empty map falls
  // back to the response length, or keeps the current count when there is no response.
  const std::int32_t n =
      !rows.empty() ? Len(rows.size()) : (FResponse ? FResponse->GetLength() : GetObservationCount());
  SetObservationCount(n);
}

void TLinearModel::FillConstant() {
  // Called whenever the observation count changes, so the ones column always has one cell per
  // observation.
  if (!FHasConstant || FCovariates.empty()) return;
  TDataVector& ones = *FCovariates[0];
  ones.Resize(std::max(GetObservationCount(), 0));
  ones.Fill(1.0);
  ones.NotifyChanged();
}

void TLinearModel::AddConstant() {
  // Repeat calls do nothing; the constant becomes coefficient 0, shifting every covariate index up
  // by one.
  if (FHasConstant) return;
  if (FCount >= kMaxMatrixSize) {
    throw EModel("Error: a linear model holds at most " + std::to_string(kMaxMatrixSize) + " coefficients");
  }
  auto ones = std::make_unique<TDataVector>(0);
  ones->SetDataType(vtConstant);
  // The flag makes table, sheet and copy exports skip the constant.
  ones->SetFlags(ones->GetFlags() | kExcludeFromExport);
  ones->SetName("Constant");
  FCovariates.insert(FCovariates.begin(), std::move(ones));
  // The base insert is called directly because the covariate list already got its column; this
  // class's SetParamCount is not involved.
  TModel::InsertParam(0);
  FHasConstant = true;
  SetParamName(0, "Constant");
  SetValue(0, 0.0);
  // Design columns and level counts shift in step, but only when they are being tracked at all.
  if (!FDesignColumns.empty()) FDesignColumns.insert(FDesignColumns.begin(), 0);
  if (!FLevelCounts.empty()) FLevelCounts.insert(FLevelCounts.begin(), 0);
  FillConstant();
}

void TLinearModel::RemoveConstant() {
  // DeleteParam(0) also clears FHasConstant.
  if (FHasConstant) DeleteParam(0);
}

void TLinearModel::SetConstant(bool flag) {
  if (flag) {
    AddConstant();
  } else {
    RemoveConstant();
  }
}

// index is in and out: it names the column's current role (kOffsetRole, kTrialsRole or a covariate
// index) and receives the new one; the constant cannot be moved.
void TLinearModel::ChangeVariableRole(std::int32_t& index, int type) {
  if (type != vtOffset && type != vtBinomialTrials && type != vtXCovariate) {
    throw EModel(std::string(kIncorrectVariableType) + std::string(VectorTypeName(type)));
  }
  std::unique_ptr<TDataVector> column;
  if (index == kOffsetRole) {
    column = std::move(FOffset);
  } else if (index == kTrialsRole) {
    column = std::move(FTrials);
  } else if (index >= 0 && index < FCount && !(FHasConstant && index == 0)) {
    column = std::move(FCovariates[U(index)]);
    // Removes the now empty slot together with its coefficient.
    DeleteParam(index);
  }
  // Reached without a column only for a bad index or an empty offset or trials slot, and then
  // nothing has changed.
  if (!column) throw EModel(kDataVectorNotFound);
  switch (type) {
    case vtOffset:
      SetOffset(std::move(column));
      index = kOffsetRole;
      break;
    case vtBinomialTrials:
      SetTrials(std::move(column));
      index = kTrialsRole;
      break;
    default:
      // A moved covariate is appended, so its new index is the last coefficient.
      index = AddCovariate(std::move(column));
      break;
  }
}

// Keeps a row only when every column but the constant has a value there; a row beyond a column's
// length counts as missing.
void TLinearModel::DropMissingRows() {
  const std::int32_t n = GetObservationCount();
  std::vector<TDataVector*> columns;
  for (TDataVector* column : AllColumns()) {
    if (!(FHasConstant && column == FCovariates[0].get())) columns.push_back(column);
  }
  TIntegerArray rows;
  for (std::int32_t k = 0; k < n; ++k) {
    const bool present = std::all_of(columns.begin(), columns.end(), [k](const TDataVector* c) {
      return k < c->GetLength() && !IsMissing((*c)[k]);
    });
    // With an existing map, k counts mapped rows, so the source row is stored: with map {2,5,9}, a
    // present k = 1 stores 5.
    if (present) rows.push_back(FRowMap.empty() ? k : FRowMap[U(k)]);
  }
  if (Len(rows.size()) == n) {
    // Nothing dropped: an identity map says nothing and goes; a map that already drops rows
    // stays, or the rows it dropped would come back.
    bool identity = true;
    // With no map the loop does not run and identity stays true, so no map is set.
    for (size_t k = 0; k < FRowMap.size(); ++k) identity = identity && FRowMap[k] == Len(k);
    if (identity && !FRowMap.empty()) SetRowMap(TIntegerArray());
    return;
  }
  SetRowMap(rows);
}

// Returns the first exact name match, searching response, offset, trials, variance, then
// covariates.
TDataVector* TLinearModel::FindColumn(std::string_view name) const {
  for (TDataVector* column : AllColumns()) {
    if (column->GetName() == name) return column;
  }
  return nullptr;
}

std::int32_t TLinearModel::CountColumns() const {
  return Len(AllColumns().size());
}

// This fixed order (the four role slots, then covariates including the constant) is the column
// order of export, numbering and searches.
std::vector<TDataVector*> TLinearModel::AllColumns() const {
  std::vector<TDataVector*> columns;
  for (const auto* slot : {&FResponse, &FOffset, &FTrials, &FVariance}) {
    if (*slot) columns.push_back(slot->get());
  }
  for (const auto& column : FCovariates) {
    if (column) columns.push_back(column.get());
  }
  return columns;
}

// A role column only empties its slot; a covariate is removed together with its coefficient; a
// column this model does not own throws.
void TLinearModel::RemoveColumn(const TDataVector* column) {
  if (!column) throw EModel(kDataVectorNotFound);
  for (auto* slot : {&FResponse, &FOffset, &FTrials, &FVariance}) {
    if (slot->get() == column) {
      slot->reset();
      return;
    }
  }
  for (std::int32_t i = 0; i < Len(FCovariates.size()); ++i) {
    if (FCovariates[U(i)].get() == column) {
      DeleteParam(i);
      return;
    }
  }
  throw EModel(kDataVectorNotFound);
}

TDataVector& TLinearModel::GetCovariate(std::int32_t i) const {
  if (i < 0 || i >= Len(FCovariates.size()) || !FCovariates[U(i)]) throw EModel(kCovariateIndexRange);
  return *FCovariates[U(i)];
}

// A count of zero or below detaches every column from its source and map and empties it, and
// FObservationHigh becomes -1; otherwise it is the last row index.
void TLinearModel::SetObservationCount(std::int32_t n) {
  if (n > kMaxVectorLength) throw EVector(kVectorLengths);
  if (n <= 0) {
    for (TDataVector* column : AllColumns()) {
      column->SetSource(nullptr);
      column->SetRowMap(TIntegerArray());
      column->Resize(0);
    }
    FRowMap.clear();
    FObservationHigh = -1;
    n = 0;
  } else {
    FObservationHigh = n - 1;
  }
  // The work vectors are resized here, so the fitting loops can index 0..n-1.
  for (TVector* v : {&FWeights, &FWorking, &FResiduals, &FFitted, &FResidualScale}) v->SetLength(n);
  FillConstant();
}

// ---------------------------------------------------------------------------------------------
// Model operations

void TLinearModel::SetParamCount(std::int32_t n) {
  // Negative counts clamp to 0.
  n = std::max(n, 0);
  if (n > kMaxMatrixSize) {
    throw EModel("Error: a linear model holds at most " + std::to_string(kMaxMatrixSize) +
                 " coefficients, not " + std::to_string(n));
  }
  TModel::SetParamCount(n);
  // A model with no coefficients cannot keep a constant.
  if (n == 0) FHasConstant = false;
  // Shrinking drops trailing covariates; growing appends blank covariates of the current length
  // named "X Var i".
  if (U(n) < FCovariates.size()) FCovariates.resize(U(n));
  for (std::int32_t i = Len(FCovariates.size()); i < n; ++i) {
    auto column = std::make_unique<TDataVector>(GetObservationCount());
    column->SetDataType(vtXCovariate);
    column->SetName("X Var " + std::to_string(i));
    FCovariates.push_back(std::move(column));
  }
  if (!FLevelCounts.empty()) FLevelCounts.resize(U(n), 0);
  if (!FDesignColumns.empty()) FDesignColumns.resize(U(n), 0);
}

void TLinearModel::DeleteParam(std::int32_t i) {
  // The index is checked before anything is erased; covariates, level counts and design columns
  // erase the same position so index i stays the same coefficient in each.
  CheckParamIndex(i, "DeleteParam");
  FCovariates.erase(FCovariates.begin() + i);
  if (i == 0) FHasConstant = false;
  if (U(i) < FLevelCounts.size()) FLevelCounts.erase(FLevelCounts.begin() + i);
  if (U(i) < FDesignColumns.size()) FDesignColumns.erase(FDesignColumns.begin() + i);
  TModel::DeleteParam(i);
}

void TLinearModel::ListDataVariables(TStringList& list) const {
  list.clear();
  for (const TDataVector* column : AllColumns()) list.push_back(column->GetName());
}

bool TLinearModel::HasFactors() const {
  // A positive level count marks a factor; fitting and prediction refuse models with any.
  return std::any_of(FLevelCounts.begin(), FLevelCounts.end(), [](std::int32_t c) { return c > 0; });
}

void TLinearModel::GetParamFormats(FormatArray& formats, std::int32_t offset) const {
  TModel::GetParamFormats(formats, offset);
  // Only indices present in both the level counts and the coefficients are marked.
  for (size_t i = 0; i < FLevelCounts.size() && i < U(FCount); ++i) {
    if (FLevelCounts[i] > 0) formats[U(offset) + i] = ftFactors;
  }
}

void TLinearModel::GetParamLevels(LevelListArray& levels, std::int32_t offset) const {
  if (offset < 0) throw EModel("Error: GetParamLevels: negative offset " + std::to_string(offset));
  if (levels.size() < U(offset) + U(FCount)) levels.resize(U(offset) + U(FCount));
  for (size_t i = 0; i < FLevelCounts.size() && i < FCovariates.size(); ++i) {
    if (FLevelCounts[i] > 0 && FCovariates[i]) levels[U(offset) + i] = FCovariates[i]->SharedLevels();
  }
}

void TLinearModel::ReplaceDataSource(const TDataVector* old, TDataVector* replacement) {
  // After the base model, every own column viewing `old` is pointed at the replacement; a null
  // `old` is ignored here.
  TModel::ReplaceDataSource(old, replacement);
  if (!old) return;
  for (TDataVector* column : AllColumns()) {
    if (column->GetSource() == old) column->SetSource(replacement);
  }
}

void TLinearModel::ReleaseDataFrom(TModel& other) const {
  TModel::ReleaseDataFrom(other);
  // Each own column is offered to `other` as a source to replace with null, so views in `other`
  // onto these columns detach.
  for (TDataVector* column : AllColumns()) other.ReplaceDataSource(column, nullptr);
}

void TLinearModel::NumberDataVectors(std::int32_t& next) {
  TModel::NumberDataVectors(next);
  for (TDataVector* column : AllColumns()) column->SetIdentity(next);
}

TDataVector* TLinearModel::FindDataVector(std::int32_t id) {
  if (TDataVector* found = TModel::FindDataVector(id)) return found;
  for (TDataVector* column : AllColumns()) {
    if (column->GetIdentity() == id) return column;
  }
  return nullptr;
}

TDataVector* TLinearModel::FindUnresolvedDataVector() {
  if (TDataVector* found = TModel::FindUnresolvedDataVector()) return found;
  for (TDataVector* column : AllColumns()) {
    if (column->GetIdentity() < 0) return column;
  }
  return nullptr;
}

void TLinearModel::RefreshParamData() {
  TModel::RefreshParamData();
  for (TDataVector* column : AllColumns()) column->Refresh();
  // A refresh can change the response length, so the observation count is set again from it.
  if (FResponse) SetObservationCount(FResponse->GetLength());
}

void TLinearModel::Clear() {
  // SetParamCount(0) resets the base parameters and the constant flag first;
  // SetObservationCount(0) runs last to empty the work vectors.
  SetParamCount(0);
  FCovariates.clear();
  FHasConstant = false;
  FResponse.reset();
  FOffset.reset();
  FTrials.reset();
  FVariance.reset();
  FRowMap.clear();
  FDesignColumns.clear();
  FLevelCounts.clear();
  SetObservationCount(0);
}

// ---------------------------------------------------------------------------------------------
// Fitting

void TLinearModel::CheckDesign() const {
  // Every fitting entry point runs this: it refuses factors, needs a response, a coefficient and
  // an observation, and demands exactly n values in each present column.
  if (HasFactors()) throw EModel(kFactorsNotImplemented);
  if (!FResponse) throw EModel("Error: the model has no response variable");
  if (FCount == 0) throw EModel("Error: the model has no coefficients");
  const std::int32_t n = GetObservationCount();
  if (n <= 0) throw EModel("Error: the model has no observations");
  // Checked in place: a fit runs this at every evaluation of an outer search.
  for (const auto* slot : {&FResponse, &FOffset, &FTrials, &FVariance}) {
    if (*slot && (*slot)->GetLength() != n) throw EModel(kDifferentLengths);
  }
  for (const auto& column : FCovariates) {
    if (column && column->GetLength() != n) throw EModel(kDifferentLengths);
  }
}

void TLinearModel::ObservedResponse(TVector& y) const {
  const std::int32_t n = GetObservationCount();
  y.SetLength(n);
  // When DividesByTrials holds the response is a per-trial proportion, e.g. 3 of 10 trials gives
  // 0.3.
  const bool perTrial = DividesByTrials();
  for (std::int32_t i = 0; i < n; ++i) y[i] = perTrial ? (*FResponse)[i] / (*FTrials)[i] : (*FResponse)[i];
}

void TLinearModel::LinearPredictor(TVector& eta) const {
  const std::int32_t n = GetObservationCount();
  eta.SetLength(n);
  for (std::int32_t i = 0; i < n; ++i) {
    double sum = FOffset ? (*FOffset)[i] : 0.0;
    // eta = offset + sum of beta_a x_a; the constant column holds ones, so beta_0 is added as is.
    for (std::int32_t a = 0; a < FCount; ++a) sum += FValues[U(a)] * (*FCovariates[U(a)])[i];
    eta[i] = sum;
  }
}

// Subtracting the offset makes the solve fit y minus offset, so no coefficient absorbs it.
void TLinearModel::SubtractOffset(TVector& z) const {
  if (!FOffset) return;
  for (int i = 0; i < z.GetLength(); ++i) z[i] -= (*FOffset)[i];
}

// Only the upper triangle (b >= a) of X^T W X is summed; SolveNormalEquations mirrors it.
// FDesignRow is a reused buffer.
void TLinearModel::AccumulateNormalEquations(const TVector& z, const TVector& w) {
  const std::int32_t n = GetObservationCount();
  std::vector<double>& x = FDesignRow;
  x.resize(U(FCount));
  for (std::int32_t i = 0; i < n; ++i) {
    const double wi = w[i];
    const double zi = z[i];
    // Rows with a zero or non-finite weight or response are left out of every sum.
    if (!std::isfinite(wi) || !std::isfinite(zi) || wi == 0.0) continue;
    bool finite = true;
    for (std::int32_t a = 0; a < FCount; ++a) {
      x[U(a)] = (*FCovariates[U(a)])[i];
      finite = finite && std::isfinite(x[U(a)]);
    }
    // A row with any non-finite covariate is dropped whole, so each used row adds to all sums.
    if (!finite) continue;
    for (std::int32_t a = 0; a < FCount; ++a) {
      const double wx = wi * x[U(a)];
      FXtWz[a] += wx * zi;
      double* row = FXtWX.Row(a);
      for (std::int32_t b = a; b < FCount; ++b) row[b] += wx * x[U(b)];
    }
  }
}

// b = E diag(1/l) E^T c for X^T W X = E diag(l) E^T and c = X^T W z.
void TLinearModel::SolveNormalEquations() {
  const std::int32_t p = FCount;
  for (std::int32_t a = 0; a < p; ++a) {
    // Mirrors the upper triangle into the lower one so the decomposition sees the full symmetric
    // matrix.
    for (std::int32_t b = a + 1; b < p; ++b) FXtWX.At(b, a) = FXtWX.At(a, b);
  }
  // For example x all 1, w all 1 and z = {1,2,3}: l = 3, X^T W z = 6, so b = 2.
  if (p == 1) {
    // One coefficient: b = sum w x z / sum w x^2, without a decomposition.
    const double l = FXtWX.At(0, 0);
    if (!(l > 0.0) || !std::isfinite(l)) {
      throw EModel(
          "Error: the data give no information about the coefficients (the weighted design is empty)");
    }
    FValues[0] = FXtWz[0] / l;
    return;
  }
  FXtWX.SymmetricEigen(FEigenValues, FEigenVectors);
  const double largest = p > 0 ? FEigenValues.MaxValue() : 0.0;
  if (!(largest > 0.0) || !std::isfinite(largest)) {
    throw EModel("Error: the data give no information about the coefficients (the weighted design is empty)");
  }
  std::vector<double> beta(U(p), 0.0);
  for (std::int32_t k = 0; k < p; ++k) {
    const double l = FEigenValues[k];
    // Components at or below 1e-12 times the largest eigenvalue, or NaN, are skipped: with
    // eigenvalues {4, 1e-14} the second direction gets no weight, giving the minimum-norm solution
    // on the remaining span.
    if (!(l > kEigenCutoff * largest)) continue;
    double projection = 0.0;
    // Projects c onto eigenvector k and divides by its eigenvalue.
    for (std::int32_t i = 0; i < p; ++i) projection += FEigenVectors.At(i, k) * FXtWz[i];
    projection /= l;
    for (std::int32_t j = 0; j < p; ++j) beta[U(j)] += FEigenVectors.At(j, k) * projection;
  }
  for (std::int32_t j = 0; j < p; ++j) FValues[U(j)] = beta[U(j)];
}

void TLinearModel::SolveWeighted(const TVector& z, const TVector& w) {
  // The accumulators are resized and zeroed on every call because AccumulateNormalEquations only
  // adds to them.
  FXtWX.SetSize(FCount);
  FXtWX.Clear();
  FXtWz.SetLength(FCount);
  FXtWz.Clear();
  AccumulateNormalEquations(z, w);
  SolveNormalEquations();
}

// -ln L of independent normal observations, rows with a missing response left out:
// with known variances n ln sqrt(2 pi) + sum [(y - mu)^2 / (2v) + ln(v)/2]; with one unknown
// variance estimated by its maximum-likelihood value s = sum (y - mu)^2 / n,
// n ln sqrt(2 pi) + (n/2) ln s + sum (y - mu)^2 / (2s).
double TLinearModel::NormalFitValue(const TVector& mu) {
  TVector y;
  ObservedResponse(y);
  const std::int32_t n = GetObservationCount();
  std::int32_t present = 0;
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (IsMissing(y[i])) continue;
    ++present;
    const double d = y[i] - mu[i];
    if (FVariance) {
      const double v = (*FVariance)[i];
      // One non-positive variance makes the value +infinity at once, so a search rejects the
      // point.
      if (!(v > 0.0)) return std::numeric_limits<double>::infinity();
      sum += d * d / (2.0 * v) + 0.5 * std::log(v);
    } else {
      sum += d * d;
    }
  }
  double value = 0.0;
  if (FVariance) {
    value = present * kLnSqrt2Pi + sum;
  } else {
    // FScale keeps the maximum-likelihood variance; with no rows present or a perfect fit it is 0
    // and the value stays 0.
    FScale = present > 0 ? sum / present : 0.0;
    // For example residuals {1, -1}: s = 1, value = 2(0.9189) + 0 + 2/2, about 2.838.
    if (FScale != 0.0) value = present * kLnSqrt2Pi + 0.5 * present * std::log(FScale) + sum / (2.0 * FScale);
  }
  // Any non-finite result is reported as +infinity.
  return std::isfinite(value) ? value : std::numeric_limits<double>::infinity();
}

double TLinearModel::Fit() {
  CheckDesign();
  const std::int32_t n = GetObservationCount();
  ObservedResponse(FWorking);
  SubtractOffset(FWorking);
  FWeights.SetLength(n);
  // Weights are 1/variance when variances are given, else 1, which is ordinary least squares.
  for (std::int32_t i = 0; i < n; ++i) FWeights[i] = FVariance ? 1.0 / (*FVariance)[i] : 1.0;
  SolveWeighted(FWorking, FWeights);
  LinearPredictor(FFitted);
  const double value = NormalFitValue(FFitted);
  SetFitValue(value);
  return value;
}

double TLinearModel::Predict(double x) {
  return PredictAt(TVariateArray{x});
}

double TLinearModel::PredictAt(const TVariateArray& x) {
  if (HasFactors()) throw EModel(kFactorsNotImplemented);
  const std::int32_t first = FHasConstant ? 1 : 0;
  // x holds the non-constant covariates in order, then the offset: a constant, two covariates and
  // an offset need 3 values, giving b0 + b1 x0 + b2 x1 + x2.
  const size_t needed = U(FCount - first) + (FOffset ? 1 : 0);
  if (x.size() < needed) {
    throw EModel("Error: Predict needs " + std::to_string(needed) + " values, not " +
                 std::to_string(x.size()));
  }
  double sum = FHasConstant ? FValues[0] : 0.0;
  for (std::int32_t i = first; i < FCount; ++i) sum += FValues[U(i)] * x[U(i - first)];
  if (FOffset) sum += x[U(FCount - first)];
  return sum;
}

// ---------------------------------------------------------------------------------------------
// Residuals and the bootstrap

void TLinearModel::ResidualScales(TVector& s) const {
  const std::int32_t n = GetObservationCount();
  s.SetLength(n);
  // The scale is the stored variance when there is one, else 1.
  for (std::int32_t i = 0; i < n; ++i) s[i] = FVariance ? (*FVariance)[i] : 1.0;
}

// Uses FFitted from the last Fit, so a fit must come first.
void TLinearModel::ComputeResiduals() {
  CheckDesign();
  TVector y;
  ObservedResponse(y);
  ResidualScales(FResidualScale);
  FResiduals.SetLength(GetObservationCount());
  for (std::int32_t i = 0; i < GetObservationCount(); ++i)
    FResiduals[i] = (y[i] - FFitted[i]) / FResidualScale[i];
}

// Start of a bootstrap: a response that is a view is detached into its own copy (its source is
// remembered), and the residuals r, their scales s and the fitted means mu are kept.
void TLinearModel::BeginSimulation() {
  if (FSimulating) EndSimulation();
  CheckDesign();
  // A view response is detached so resampled values go into its own copy, not into the source; the
  // source and map are kept for EndSimulation.
  if (FResponse->IsView()) {
    FResponseSource = FResponse->GetSource();
    FResponseRowMap = FResponse->GetRowMap();
    FResponse->SetSource(nullptr);
  }
  ComputeResiduals();
  // Resampling uses these saved copies, so refits during the simulation do not shift the base
  // means or scales.
  FSavedFitted = FFitted;
  FSavedScale = FResidualScale;
  FSimulating = true;
}

// y_i := mu_i + r_j s_i (times N_i where the response was divided by the trials).
void TLinearModel::ResampleFrom(const TIntegerArray& rows) {
  if (!FSimulating) throw EModel("Error: residuals can only be resampled during a simulation");
  const std::int32_t n = GetObservationCount();
  // At least n rows are needed and extras are ignored; every index is checked before any write, so
  // a bad one leaves the response unchanged.
  if (Len(rows.size()) < n)
    throw EModel("Error: " + std::to_string(rows.size()) + " resampled rows for " + std::to_string(n) +
                 " observations");
  for (std::int32_t i = 0; i < n; ++i) {
    if (rows[U(i)] < 0 || rows[U(i)] >= n) throw EVector(kRowIndex);
  }
  const bool perTrial = DividesByTrials();
  for (std::int32_t i = 0; i < n; ++i) {
    // For example mu = 5, residual 0.5 at row j and scale 2 give y = 6; per trial with N = 10 it
    // becomes 60.
    double y = FSavedFitted[i] + FResiduals[rows[U(i)]] * FSavedScale[i];
    if (perTrial) y *= (*FTrials)[i];
    FResponse->SetValue(i, y);
  }
}

void TLinearModel::PrepareSimulationStep() {
  const std::int32_t n = GetObservationCount();
  TIntegerArray rows(U(n));
  TRan& ran = GlobalRan();
  for (auto& j : rows) j = ran.IntegerDeviate(n);
  ResampleFrom(rows);
}

void TLinearModel::ResampleWith(const TIntegerArray& rows) {
  ResampleFrom(rows);
  // The next model in the chain gets the same rows, so linked models resample the same
  // observations.
  if (TModel* next = GetNext()) next->ResampleWith(rows);
}

void TLinearModel::EndSimulation() {
  if (!FSimulating) return;
  FSimulating = false;
  // Refits during the simulation overwrote FFitted; the base means come back.
  FFitted = FSavedFitted;
  // Reattaching the source and map of a view response restores its values from the source.
  if (FResponseSource) {
    TDataVector* source = FResponseSource;
    FResponseSource = nullptr;
    FResponse->SetRowMap(FResponseRowMap);
    FResponse->SetSource(source);
    return;
  }
  // An own response is rebuilt with r_i taken from its own row: mu_i + ((y_i - mu_i)/s_i) s_i
  // gives back the observed y_i.
  TIntegerArray identity(U(GetObservationCount()));
  for (size_t i = 0; i < identity.size(); ++i) identity[i] = Len(i);
  // ResampleFrom refuses outside a simulation, so the flag is set just for this call.
  FSimulating = true;
  ResampleFrom(identity);
  FSimulating = false;
}

// ---------------------------------------------------------------------------------------------
// Table exchange

void TLinearModel::GetTableColumns(std::vector<TStringList>& columns, const TGridLayout& layout) const {
  // The three header rows must be distinct and lie above the first data row.
  const int rows[] = {layout.nameRow, layout.typeRow, layout.transformRow};
  for (int row : rows) {
    if (row < 0 || row >= layout.firstDataRow) throw EModel(kStringListFormat);
  }
  if (layout.nameRow == layout.typeRow || layout.nameRow == layout.transformRow ||
      layout.typeRow == layout.transformRow) {
    throw EModel(kStringListFormat);
  }
  // The first column labels the header rows; its other cells stay empty.
  TStringList labels(U(layout.firstDataRow));
  labels[U(layout.nameRow)] = "Name";
  labels[U(layout.typeRow)] = "Type";
  labels[U(layout.transformRow)] = "Transform";
  columns.push_back(std::move(labels));
  for (const TDataVector* column : AllColumns()) {
    // Excluded columns, such as the constant, are left out.
    if (column->ExcludedFromExport()) continue;
    TStringList list;
    column->ExportColumn(list, layout.nameRow, layout.transformRow, layout.typeRow);
    columns.push_back(std::move(list));
  }
}

void TLinearModel::CollectDataColumns(DataVectorArray& columns) const {
  for (const TDataVector* column : AllColumns()) {
    if (!column->ExcludedFromExport()) columns.push_back(TDataVector::CreateCopy(*column));
  }
}

void TLinearModel::ImportDesign(DataVectorArray columns, const std::vector<int>& types) {
  // Every column and type is checked before Clear, so bad input leaves the model unchanged; extra
  // types are ignored.
  if (types.size() < columns.size()) throw EModel(kTooManyVariables);
  int length = -1;
  for (size_t c = 0; c < columns.size(); ++c) {
    if (!columns[c]) throw EModel(kDataVectorNotFound);
    const int t = types[c];
    if (t != vtYVariable && t != vtOffset && t != vtBinomialTrials && t != vtVariance && t != vtXCovariate) {
      throw EModel(std::string(kIncorrectVariableType) + std::string(VectorTypeName(t)));
    }
    if (length >= 0 && columns[c]->GetLength() != length) throw EModel(kDifferentLengths);
    length = columns[c]->GetLength();
  }
  // Clear drops the constant flag, so it is kept to restore the constant afterwards.
  const bool constant = FHasConstant;
  Clear();
  for (size_t c = 0; c < columns.size(); ++c) {
    // The response goes in first so its length fixes the observation count; without one, the
    // shared column length is used.
    if (types[c] == vtYVariable) SetResponse(std::move(columns[c]));
  }
  if (!FResponse) SetObservationCount(std::max(length, 0));
  // The constant is added before the covariates so it stays coefficient 0.
  if (constant) AddConstant();
  for (size_t c = 0; c < columns.size(); ++c) {
    switch (types[c]) {
      case vtOffset:
        SetOffset(std::move(columns[c]));
        break;
      case vtBinomialTrials:
        SetTrials(std::move(columns[c]));
        break;
      case vtVariance:
        SetVariance(std::move(columns[c]));
        break;
      case vtXCovariate:
        AddCovariate(std::move(columns[c]));
        break;
      // Response columns were already taken in the first pass.
      default:
        break;
    }
  }
}

void TLinearModel::LoadFromGrid(const std::vector<TStringList>& columns, const TGridLayout& layout) {
  DataVectorArray read;
  std::vector<int> types;
  TIntegerArray timeIndex;
  for (const TStringList& list : columns) {
    auto column = std::make_unique<TDataVector>(0);
    column->ImportFromGrid(list, layout, timeIndex);
    if (column->GetVectorType() == vtTimeIndex) continue;  // it numbers the rows of the rest
    types.push_back(column->GetVectorType());
    read.push_back(std::move(column));
  }
  ImportDesign(std::move(read), types);
}

void TLinearModel::ImportFromSheet(const CellRange& range, const std::vector<int>& types) {
  const int count = range.ColumnCount();
  // Extra types are allowed; only the first `count` are used.
  if (count > Len(types.size())) throw EModel(kTooManyVariables);
  DataVectorArray read;
  // Sheet columns are numbered from 1.
  for (int c = 1; c <= count; ++c) {
    auto column = std::make_unique<TDataVector>(0);
    column->ImportFromSheet(RangeColumn(range, c));
    read.push_back(std::move(column));
  }
  ImportDesign(std::move(read), std::vector<int>(types.begin(), types.begin() + count));
}

void TLinearModel::UpdateFromSheet(const CellRange& range) {
  std::vector<TDataVector*> targets;
  DataVectorArray read;
  for (int c = 1; c <= range.ColumnCount(); ++c) {
    // Row 1 names the target; a numeric header is turned into text with std::to_string, so 5
    // becomes "5.000000".
    const CellValue head = range.RowCount() >= 1 ? range.Cell(1, c) : CellValue::Empty();
    const std::string name = head.kind == CellKind::Number ? std::to_string(head.number) : head.text;
    TDataVector* target = FindColumn(name);
    // All columns are matched and read before any target changes, so a missing or view target
    // leaves every column as it was.
    if (!target || target->ExcludedFromExport()) throw EModel(name + " not found");
    if (target->IsView()) throw EModel("Data variable " + name + " cannot be edited or changed");
    auto column = std::make_unique<TDataVector>(0);
    column->SetTransform(target->GetTransform());
    column->ImportFromSheet(RangeColumn(range, c));
    targets.push_back(target);
    read.push_back(std::move(column));
  }
  for (size_t k = 0; k < targets.size(); ++k) {
    TDataVector& target = *targets[k];
    // The map is cleared so the read values land on raw rows, then reapplied, the same way a map
    // narrows a freshly set column.
    target.SetRowMap(TIntegerArray());
    target.Resize(read[k]->GetLength());
    for (int i = 0; i < read[k]->GetLength(); ++i) target.SetValue(i, (*read[k])[i]);
    ApplyRowMap(target);
  }
  // An edit may change the response length, so the count is set again.
  if (FResponse) SetObservationCount(FResponse->GetLength());
}

void TLinearModel::ExportToSheet(CellSink& sink) const {
  int c = 1;
  for (const TDataVector* column : AllColumns()) {
    // Sheet columns are numbered from 1 upward over the exported columns, in AllColumns order.
    if (!column->ExcludedFromExport()) column->ExportToSheet(sink, c++);
  }
}

// ---------------------------------------------------------------------------------------------
// Streaming

void TLinearModel::Load(TReader& r) {
  if (FSimulating) EndSimulation();
  TModel::Load(r);
  const std::int32_t high = r.ReadInteger();
  // high is the last observation index, -1 for none.
  if (high < -1 || high >= kMaxVectorLength) throw EReadError(kStreamReadError);
  const double scale = r.ReadFloat();
  TIntegerArray levels;
  TIntegerArray rows;
  ReadIntegerArray(r, levels);
  ReadIntegerArray(r, rows);
  // Level counts are either absent or one per coefficient; FCount comes from the base Load just
  // run.
  if ((!levels.empty() && levels.size() != U(FCount)) || !ValidRowMap(rows))
    throw EReadError(kStreamReadError);
  // A map must list exactly one row per observation.
  if (!rows.empty() && Len(rows.size()) != high + 1) throw EReadError(kStreamReadError);
  const bool constant = r.ReadBoolean();
  // A constant flag needs at least one coefficient to hold it.
  if (constant && FCount == 0) throw EReadError(kStreamReadError);
  // Four optional columns in the order response, offset, trials, variance, each preceded by 1 or
  // 0.
  std::unique_ptr<TDataVector> slots[4];
  for (auto& slot : slots) {
    const std::int32_t present = r.ReadInteger();
    if (present == 1) {
      slot = std::make_unique<TDataVector>(r);
    } else if (present != 0) {
      throw EReadError(kStreamReadError);
    }
  }
  DataVectorArray covariates;
  // One covariate is read per coefficient, constant included.
  for (std::int32_t i = 0; i < FCount; ++i) covariates.push_back(std::make_unique<TDataVector>(r));
  for (auto& slot : slots) {
    if (slot) AdoptRowMap(*slot, rows);
  }
  // The constant is not mapped; SetObservationCount refills it.
  for (std::int32_t i = constant ? 1 : 0; i < FCount; ++i) AdoptRowMap(*covariates[U(i)], rows);
  // This class's columns and settings are replaced only after the whole section has been read and
  // checked.
  FResponse = std::move(slots[0]);
  FOffset = std::move(slots[1]);
  FTrials = std::move(slots[2]);
  FVariance = std::move(slots[3]);
  FCovariates = std::move(covariates);
  FScale = scale;
  FLevelCounts = std::move(levels);
  FRowMap = std::move(rows);
  FHasConstant = constant;
  FDesignColumns.clear();
  // Runs last so the work vectors and the constant column match the loaded count.
  SetObservationCount(high + 1);
}

// Writes fields in exactly the order Load reads them; the row map is written once here, not inside
// each column.
void TLinearModel::Save(TWriter& w) const {
  TModel::Save(w);
  w.WriteInteger(FObservationHigh);
  w.WriteFloat(FScale);
  WriteIntegerArray(w, FLevelCounts);
  WriteIntegerArray(w, FRowMap);
  w.WriteBoolean(FHasConstant);
  for (const auto* slot : {&FResponse, &FOffset, &FTrials, &FVariance}) {
    w.WriteInteger(*slot ? 1 : 0);
    if (*slot) (*slot)->Save(w);
  }
  // Covariates carry no presence flag because Load reads exactly one per coefficient.
  for (const auto& column : FCovariates) column->Save(w);
}

}  // namespace qf
