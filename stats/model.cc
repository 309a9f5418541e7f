// TModel: parameter bookkeeping, names and descriptions, chains, data links, streaming and the
// Monte Carlo simulation loop.
#include "stats/model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qf {
namespace {

// Converts a signed index or count to size_t for vector access; a negative value would wrap to a
// huge number, so it is only meaningful on values already known to be non-negative.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
// Narrows a container size to the 32-bit index type the model uses for counts and indices.
std::int32_t Len(size_t n) {
  return static_cast<std::int32_t>(n);
}

// General float text with 15 significant digits.
std::string FloatText(double x) {
  // %.15g keeps 15 significant digits and drops trailing zeros, so 0.1 prints as "0.1" and 1e20 as
  // "1e+20"; the longest such text fits in 32 bytes.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", x);
  return buffer;
}

// Compares byte by byte after tolower; each char goes through unsigned char because tolower on a
// negative char value is undefined, and strings of unequal length differ at once.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

TModel::TModel() {
  // Goes through SetActive so CanActivate decides whether the new model starts active.
  SetActive(true);
}

TModel::TModel(TReader& r) : TModel() {
  // The qualified call reads only the TModel part; derived readers load their own sections after
  // this.
  TModel::Load(r);
}

TModel::~TModel() {
  // Deleting an owned successor runs its destructor, which deletes its own owned successor, so an
  // owned tail of the chain is freed link by link.
  if (FOwnsNext) delete FNext;
}

void TModel::CheckIndex(std::int32_t i, const char* operation) const {
  // Valid indices are 0..FCount-1; with no parameters every index fails and the message reads
  // "outside 0..-1".
  if (i < 0 || i >= FCount) {
    throw EModel(std::string("Error: ") + operation + ": parameter index " + std::to_string(i) +
                 " is outside 0.." + std::to_string(FCount - 1));
  }
}

std::unique_ptr<TDataVector> TModel::NewParamData(std::int32_t identity) const {
  // One element per simulation sample (FSampleHigh + 1), so a model with no samples gets empty
  // columns.
  auto column = std::make_unique<TDataVector>(FSampleHigh + 1);
  column->SetDataType(vtFrequency);
  column->SetIdentity(identity);
  return column;
}

// ---------------------------------------------------------------------------------------------
// Function base operations

void TModel::SetParamCount(std::int32_t n) {
  // Negative counts become 0, and an excess count throws before any state is touched.
  n = std::max(n, 0);
  if (n > kMaxStreamedParamCount) {
    throw EModel("Error: SetParamCount: " + std::to_string(n) + " parameters is more than " +
                 std::to_string(kMaxStreamedParamCount));
  }
  const std::int32_t old = FCount;
  FChanged = n != old;
  // Shrinking drops the trailing columns first; growing is handled after the base count changes,
  // by the loop that appends columns.
  if (n < old) FParamData.resize(U(n));
  TMathFunction::SetParamCount(n);
  // With no parameters every per-parameter array is emptied and the first index is left as it was.
  if (n < 1) {
    FValues.clear();
    FParamData.clear();
    if (FHasDescriptions) FDescriptions.clear();
    return;
  }
  FValues.resize(U(n), 0.0);
  if (FHasDescriptions) FDescriptions.resize(U(n));
  // New columns take identities that continue from the old count: growing from 2 to 4 gives
  // identities 2 and 3.
  std::int32_t identity = old;
  for (std::int32_t i = Len(FParamData.size()); i < n; ++i) FParamData.push_back(NewParamData(identity++));
  // Once parameters exist the first index is at least 0, as Load also ensures.
  FFirstIndex = std::max(FFirstIndex, 0);
}

void TModel::Load(TReader& r) {
  // Reads in exactly the order Save writes: base part, active flag, first index, last sample,
  // title, values, then the parameter columns.
  TMathFunction::Load(r);
  FActive = r.ReadBoolean();
  const std::int32_t first = r.ReadInteger();
  const std::int32_t sampleHigh = r.ReadInteger();
  // Both indices are checked before either is stored; -1 is allowed and means none.
  if (first < -1 || sampleHigh < -1 || sampleHigh >= kMaxVectorLength) {
    throw EReadError(WithDetail(kStreamReadError, "model first index " + std::to_string(first) +
                                                      ", last sample " + std::to_string(sampleHigh)));
  }
  FFirstIndex = FCount > 0 ? std::max(first, 0) : first;
  FSampleHigh = sampleHigh;
  FTitle = r.ReadString();
  TVariateArray values;
  ReadVariateArray(r, values);
  // FCount comes from the base Load, so the stream must hold exactly one value per parameter.
  if (values.size() != U(FCount)) {
    throw EReadError(WithDetail(kStreamReadError, std::to_string(values.size()) + " parameter values for " +
                                                      std::to_string(FCount) + " parameters"));
  }
  FValues = std::move(values);
  try {
    LoadDataVectorArray(r, FParamData);
  } catch (...) {
    // A partial read can leave the array short or with null entries; repairing before rethrowing
    // keeps one column per parameter so later calls do not dereference null.
    RepairParamData();
    throw;
  }
  // Even after a clean read, a count mismatch or missing column is repaired but still reported as
  // a read error.
  if (RepairParamData()) throw EReadError(kStreamReadError);
}

bool TModel::RepairParamData() {
  // Returns true when anything had to change; filled-in columns get identity 0 and the current
  // sample length.
  bool repaired = FParamData.size() != U(FCount);
  FParamData.resize(U(FCount));
  for (auto& column : FParamData) {
    if (column) continue;
    column = NewParamData(0);
    repaired = true;
  }
  return repaired;
}

void TModel::Save(TWriter& w) const {
  TMathFunction::Save(w);
  w.WriteBoolean(FActive);
  w.WriteInteger(FFirstIndex);
  w.WriteInteger(FSampleHigh);
  w.WriteString(FTitle);
  WriteVariateArray(w, FValues);
  SaveDataVectorArray(w, FParamData);
}

void TModel::Assign(const TMathFunction& source) {
  if (&source == this) return;
  TMathFunction::Assign(source);
  const auto* model = dynamic_cast<const TModel*>(&source);
  if (!model) return;
  FSeparator = model->FSeparator;
  FShowInstanceNumber = model->FShowInstanceNumber;
  FActive = model->FActive;
  FHasDescriptions = model->FHasDescriptions;
  FDescriptions = model->FDescriptions;
  FChanged = model->FChanged;
  FTitle = model->FTitle;
  FNamePrefix = model->FNamePrefix;
  FDescriptionsPrefixed = model->FDescriptionsPrefixed;
  FFirstIndex = model->FFirstIndex;
  // A copy gets the next instance number: copying model 1 gives 2, which names show when
  // FShowInstanceNumber is set.
  FInstanceNumber = model->FInstanceNumber + 1;
  FValues = model->FValues;
  for (std::int32_t i = 0; i < FCount; ++i) FParamData[U(i)]->InitCopyOf(*model->FParamData[U(i)]);
  FSampleHigh = model->FSampleHigh;
}

void TModel::DeleteParam(std::int32_t i) {
  CheckParamIndex(i, "DeleteParam");
  // The column goes to the end, where the shrinking count destroys it.
  std::rotate(FParamData.begin() + i, FParamData.begin() + i + 1, FParamData.end());
  FValues.erase(FValues.begin() + i);
  if (FHasDescriptions) FDescriptions.erase(FDescriptions.begin() + i);
  TMathFunction::DeleteParam(i);
  // RefreshParamData is virtual, so a derived model refreshes its own data columns here as well.
  RefreshParamData();
}

void TModel::InsertParam(std::int32_t i) {
  const std::int32_t old = FCount;
  TMathFunction::InsertParam(i);
  FChanged = true;
  // The inserted parameter gets value 0, an empty description and a column whose identity is the
  // old count.
  FParamData.insert(FParamData.begin() + i, NewParamData(old));
  FValues.insert(FValues.begin() + i, 0.0);
  if (FHasDescriptions) FDescriptions.insert(FDescriptions.begin() + i, std::string());
  FFirstIndex = std::max(FFirstIndex, 0);
}

void TModel::CopyParam(const TMathFunction& source, std::int32_t sourceIndex, std::int32_t destIndex) {
  // Negative indices are ignored silently, while indices past the count throw only after the base
  // copy has run.
  if (sourceIndex < 0 || destIndex < 0) return;
  TMathFunction::CopyParam(source, sourceIndex, destIndex);
  const auto* model = dynamic_cast<const TModel*>(&source);
  if (!model) return;
  model->CheckIndex(sourceIndex, "CopyParam");
  CheckIndex(destIndex, "CopyParam");
  if (model->FHasDescriptions) {
    // Descriptions are created on demand, with empty text for the parameters that had none.
    if (!FHasDescriptions) {
      FDescriptions.assign(U(FCount), std::string());
      FHasDescriptions = true;
    }
    FDescriptions[U(destIndex)] = model->FDescriptions[U(sourceIndex)];
  } else if (FHasDescriptions) {
    FDescriptions[U(destIndex)].clear();
  }
  FValues[U(destIndex)] = model->FValues[U(sourceIndex)];
  // Copying a column onto itself is skipped.
  if (model != this || sourceIndex != destIndex) {
    FParamData[U(destIndex)]->InitCopyOf(*model->FParamData[U(sourceIndex)]);
  }
}

// ---------------------------------------------------------------------------------------------
// Values, names and texts

void TModel::SetValue(std::int32_t i, double x) {
  CheckIndex(i, "SetValue");
  FValues[U(i)] = x;
}

double TModel::GetValue(std::int32_t i) const {
  CheckIndex(i, "GetValue");
  return FValues[U(i)];
}

std::string TModel::GetParamText(std::int32_t i) const {
  // For example "P0: 2.5"; the name is read from the parameter's data column.
  return GetParamName(i) + ": " + GetValueText(i);
}

std::string TModel::GetValueText(std::int32_t i) const {
  return FloatText(GetValue(i));
}

const std::string& TModel::GetParamName(std::int32_t i) const {
  return GetParamData(i).GetName();
}

TDataVector& TModel::GetParamData(std::int32_t i) {
  CheckIndex(i, "GetParamData");
  return *FParamData[U(i)];
}

const TDataVector& TModel::GetParamData(std::int32_t i) const {
  CheckIndex(i, "GetParamData");
  return *FParamData[U(i)];
}

void TModel::SetParamName(std::int32_t i, std::string_view text) {
  CheckIndex(i, "SetParamName");
  // Name is prefix + text + instance number: prefix "A.", text "P0" and instance 2 give "A.P02".
  std::string name = FNamePrefix + std::string(text);
  if (FShowInstanceNumber) name += std::to_string(FInstanceNumber);
  FParamData[U(i)]->SetName(std::move(name));
}

void TModel::SetDefaultNames() {
  // Defaults P0, P1, ... go through SetParamName, so the prefix and instance number are applied.
  for (std::int32_t i = 0; i < FCount; ++i) SetParamName(i, std::string("P").append(std::to_string(i)));
}

std::int32_t TModel::IndexOfName(std::string_view name) const {
  for (std::int32_t i = 0; i < FCount; ++i) {
    // Case-insensitive and first match wins; -1 when no parameter has the name.
    if (EqualNoCase(FParamData[U(i)]->GetName(), name)) return i;
  }
  return -1;
}

std::int32_t TModel::IndexOfDataSource(const TDataVector* source) const {
  // A null source returns -1 at once, so columns without a link are never reported as matches.
  if (!source) return -1;
  for (std::int32_t i = 0; i < FCount; ++i) {
    if (FParamData[U(i)]->GetSource() == source) return i;
  }
  return -1;
}

TDataVector* TModel::GetDataSource(std::int32_t i) const {
  return GetParamData(i).GetSource();
}

std::string TModel::GetSourceText(std::int32_t i) const {
  const TDataVector& column = GetParamData(i);
  // Unlinked columns give empty text; otherwise the transform prefix and source name, with ")"
  // appended for any transform other than ttNone.
  if (!column.GetSource()) return {};
  std::string text(TransformPrefix(column.GetTransform()));
  text += column.GetSource()->GetName();
  if (column.GetTransform() != ttNone) text += ")";
  return text;
}

std::string TModel::GetFitText() const {
  return "GoF: " + FloatText(FFitValue);
}

void TModel::SetTitle(std::string_view title) {
  // With prefixed descriptions the first occurrence of the old title in each is replaced, so
  // changing title "M1" to "M2" turns "M1 slope" into "M2 slope"; with no old title the new one
  // plus a space is prepended.
  if (FDescriptionsPrefixed && FHasDescriptions) {
    for (std::string& d : FDescriptions) {
      if (!FTitle.empty()) {
        const size_t at = d.find(FTitle);
        if (at != std::string::npos) d.replace(at, FTitle.size(), title);
      } else {
        d = std::string(title) + " " + d;
      }
    }
  }
  FTitle = std::string(title);
}

void TModel::SetNamePrefix(std::string_view prefix) {
  for (auto& column : FParamData) {
    std::string name = column->GetName();
    if (!FNamePrefix.empty()) {
      // Only the first occurrence of the old prefix is replaced; with no previous prefix the new
      // one is prepended to every name.
      const size_t at = name.find(FNamePrefix);
      if (at != std::string::npos) name.replace(at, FNamePrefix.size(), prefix);
    } else {
      name.insert(0, prefix);
    }
    column->SetName(std::move(name));
  }
  FNamePrefix = std::string(prefix);
}

void TModel::SetShowInstanceNumber(bool show) {
  // Adds or strips as many trailing characters as the instance number has digits: with instance
  // 12, "P0" becomes "P012" and back to "P0".
  if (show == FShowInstanceNumber) return;
  const std::string digits = std::to_string(FInstanceNumber);
  for (auto& column : FParamData) {
    std::string name = column->GetName();
    if (show) {
      name += digits;
    } else {
      name.resize(name.size() - std::min(name.size(), digits.size()));
    }
    column->SetName(std::move(name));
  }
  FShowInstanceNumber = show;
  FChanged = true;
}

void TModel::SetDescription(std::int32_t i, std::string_view text) {
  CheckIndex(i, "SetDescription");
  // The description array is created on first use, one empty entry per parameter.
  if (!FHasDescriptions) {
    FDescriptions.assign(U(FCount), std::string());
    FHasDescriptions = true;
  }
  FDescriptions[U(i)] = FDescriptionsPrefixed ? FTitle + " " + std::string(text) : std::string(text);
}

std::string TModel::GetDescription(std::int32_t i) const {
  CheckIndex(i, "GetDescription");
  return FHasDescriptions ? FDescriptions[U(i)] : std::string();
}

void TModel::SetDescriptionsPrefixed(bool prefixed) {
  if (prefixed == FDescriptionsPrefixed || !FHasDescriptions) return;
  for (std::string& d : FDescriptions) {
    if (prefixed) {
      d = FTitle + " " + d;
    } else {
      // Keeps the text after the title and its space: with title "M1", "M1 slope" (8 characters)
      // keeps the last 5, "slope"; a description no longer than title plus one becomes empty.
      const size_t keep = d.size() > FTitle.size() + 1 ? d.size() - FTitle.size() - 1 : 0;
      d = d.substr(d.size() - keep);
    }
  }
  FDescriptionsPrefixed = prefixed;
}

void TModel::ListParamNames(TStringList& list) const {
  for (const auto& column : FParamData) list.push_back(column->GetName());
}

void TModel::ListParamDescriptions(TStringList& list) const {
  for (std::int32_t i = 0; i < FCount; ++i) {
    // Each entry is the name, the separator and the description, which is empty when descriptions
    // were never set.
    list.push_back(GetParamName(i) + FSeparator + (FHasDescriptions ? FDescriptions[U(i)] : std::string()));
  }
}

void TModel::ListDataVariables(TStringList& list) const {
  list.clear();
}

void TModel::GetParamFormats(FormatArray& formats, std::int32_t offset) const {
  if (offset < 0) throw EModel("Error: GetParamFormats: negative offset " + std::to_string(offset));
  const size_t end = U(offset) + U(FCount);
  // The array grows to reach this model's block and that block is set to float: offset 3 with 2
  // parameters fills entries 3 and 4.
  if (formats.size() < end) formats.resize(end, ftFloat);
  std::fill(formats.begin() + offset, formats.begin() + static_cast<std::ptrdiff_t>(end), ftFloat);
}

void TModel::GetParamLevels(LevelListArray& /*levels*/, std::int32_t /*offset*/) const {}

// ---------------------------------------------------------------------------------------------
// Samples, activity, validity

void TModel::SetSampleCount(std::int32_t n) {
  if (n > kMaxVectorLength) throw EVector(kVectorLengths);
  // A count of 0 or less gives FSampleHigh -1, and with it empty columns.
  FSampleHigh = std::max(n, 0) - 1;
  const std::int32_t length = FSampleHigh + 1;
  // Only the first column's length is compared to decide whether all columns are resized.
  if (FCount > 0 && FParamData[0]->GetLength() != length) {
    for (auto& column : FParamData) column->Resize(length);
  }
}

void TModel::SetActive(bool active) {
  // Activation succeeds only when CanActivate allows it; deactivation always does.
  FActive = active ? CanActivate() : false;
}

bool TModel::IsValueValid(std::int32_t i) const {
  const double x = GetValue(i);
  // Only bounds that exist are checked; a NaN value passes both tests, because comparisons with
  // NaN are false.
  if (HasUpperBounds() && x > GetUpperBound(i)) return false;
  if (HasLowerBounds() && x < GetLowerBound(i)) return false;
  return true;
}

void TModel::StoreSample(std::int32_t k) {
  // Copies the current values into sample k of each column; LoadSample does the reverse.
  for (std::int32_t i = 0; i < FCount; ++i) FParamData[U(i)]->SetValue(k, FValues[U(i)]);
}

void TModel::LoadSample(std::int32_t k) {
  for (std::int32_t i = 0; i < FCount; ++i) FValues[U(i)] = FParamData[U(i)]->GetValue(k);
}

double TModel::Fit() {
  return 0.0;
}

double TModel::Predict(double /*x*/) {
  return 0.0;
}

double TModel::PredictAtSample(double x, std::int32_t k) {
  // Overwrites the current values with sample k before predicting.
  LoadSample(k);
  return Predict(x);
}

bool TModel::AllValuesFinite() const {
  return std::all_of(FValues.begin(), FValues.end(), [](double x) { return std::isfinite(x); });
}

TModel::SampleSnapshot TModel::TakeSampleSnapshot() const {
  // Copies the values, sample count and every column's elements so that a cancelled simulation can
  // be undone.
  SampleSnapshot snap;
  snap.values = FValues;
  snap.sampleCount = GetSampleCount();
  snap.columns.reserve(FParamData.size());
  for (const auto& column : FParamData) {
    std::vector<double> v(static_cast<size_t>(std::max(column->GetLength(), 0)));
    for (size_t k = 0; k < v.size(); ++k) v[k] = (*column)[static_cast<int>(k)];
    snap.columns.push_back(std::move(v));
  }
  return snap;
}

void TModel::RestoreSampleSnapshot(const SampleSnapshot& snapshot) {
  // Resets the sample count first, then copies each column up to the shorter of snapshot and
  // column; values come back only when the parameter count still matches.
  SetSampleCount(snapshot.sampleCount);
  for (size_t i = 0; i < FParamData.size() && i < snapshot.columns.size(); ++i) {
    const auto& v = snapshot.columns[i];
    for (size_t k = 0; k < v.size() && static_cast<int>(k) < FParamData[i]->GetLength(); ++k) {
      FParamData[i]->SetValue(static_cast<int>(k), v[k]);
    }
  }
  if (snapshot.values.size() == FValues.size()) FValues = snapshot.values;
}

bool TModel::Simulate(const ProgressCallback& progress) {
  SampleSnapshot before;
  if (progress) before = TakeSampleSnapshot();
  // The current data is fitted once before BeginSimulation, and EndSimulation runs on every exit
  // path.
  Fit();
  BeginSimulation();
  bool cancelled = false;
  try {
    // One pass per sample; with no samples the loop is skipped and only the final report runs.
    const std::int32_t n = FSampleHigh + 1;
    ProgressReporter reporter(progress, n);
    for (std::int32_t k = 0; k < n; ++k) {
      if (!reporter.Report(k)) {
        cancelled = true;
        break;
      }
      std::string failure;
      bool stored = false;
      // A failed draw would leave the previous values in place: draw again instead of storing
      // them as a sample.
      for (int attempt = 0; attempt < kSimulationAttempts && !stored; ++attempt) {
        PrepareSimulationStep();
        try {
          Fit();
        } catch (const Error& e) {
          failure = e.what();
          continue;
        }
        if (!AllValuesFinite()) {
          failure = "a parameter value is not a finite number";
          continue;
        }
        StoreSample(k);
        stored = true;
      }
      if (!stored) {
        // k is the number of samples stored so far, so failing at sample 37 of 100 reports "only
        // 37 of 100 simulations succeeded" with the last failure text.
        throw EModel("Error: only " + std::to_string(k) + " of " + std::to_string(n) +
                     " simulations succeeded (" + failure + ")");
      }
    }
    // The final report at n lets the callback cancel even after every sample was drawn.
    if (!cancelled) cancelled = !reporter.Report(n);
  } catch (...) {
    EndSimulation();
    throw;
  }
  EndSimulation();
  // A cancelled run puts back the samples and values from before the run and returns false.
  if (cancelled) RestoreSampleSnapshot(before);
  return !cancelled;
}

// ---------------------------------------------------------------------------------------------
// Combined parameter vector

void TModel::AssignOffsets(std::int32_t& next) {
  // Chained models take consecutive blocks: models of 3 and 2 parameters starting at 0 get offsets
  // 0 and 3, and next ends at 5.
  FFirstIndex = next;
  next += FCount;
  if (FNext) FNext->AssignOffsets(next);
}

void TModel::GetValuesFrom(const TVariateArray& a) {
  if (FCount == 0) return;
  // The first index must be assigned and the combined vector must reach the model's last
  // parameter; a model without parameters returns before this check.
  if (FFirstIndex < 0 || a.size() < U(FFirstIndex) + U(FCount)) {
    throw EModel("Error: GetValuesFrom: the combined vector of " + std::to_string(a.size()) +
                 " values does not reach parameters " + std::to_string(FFirstIndex) + ".." +
                 std::to_string(FFirstIndex + FCount - 1));
  }
  std::copy_n(a.begin() + FFirstIndex, FCount, FValues.begin());
}

void TModel::PutValuesTo(TVariateArray& a) const {
  if (FCount == 0) return;
  if (FFirstIndex < 0 || a.size() < U(FFirstIndex) + U(FCount)) {
    throw EModel("Error: PutValuesTo: the combined vector of " + std::to_string(a.size()) +
                 " values does not reach parameters " + std::to_string(FFirstIndex) + ".." +
                 std::to_string(FFirstIndex + FCount - 1));
  }
  std::copy(FValues.begin(), FValues.end(), a.begin() + FFirstIndex);
}

void TModel::AppendParamsTo(TModel& target) const {
  const std::int32_t k0 = target.ParamCount();
  // Names pass through the target's SetParamName, so the target's prefix and instance number are
  // added to them.
  target.SetParamCount(k0 + FCount);
  for (std::int32_t i = 0; i < FCount; ++i) {
    target.SetParamName(k0 + i, GetParamName(i));
    target.SetDescription(k0 + i, GetDescription(i));
  }
  if (FCount == 0) return;
  // The target creates its arrays when this model has bounds; absent ones write infinities.
  target.SetLowerBoundsFrom(k0, FLower);
  target.SetUpperBoundsFrom(k0, FUpper);
}

void TModel::MergeParams(const TModel& other, TIntegerArray& indices) {
  TIntegerArray collected;
  for (std::int32_t j = 0; j < other.FCount; ++j) {
    // Only parameters whose names are new (compared case-insensitively) are merged: with "a" and
    // "b" here and "B" and "c" in other, only "c" is added and index 1 is appended to indices,
    // which is not cleared.
    if (IndexOfName(other.GetParamName(j)) == -1) collected.push_back(j);
  }
  indices.insert(indices.end(), collected.begin(), collected.end());
  if (collected.empty()) return;
  const std::int32_t k0 = FCount;
  SetParamCount(k0 + Len(collected.size()));
  for (size_t m = 0; m < collected.size(); ++m) {
    const std::int32_t k = k0 + static_cast<std::int32_t>(m);
    const std::int32_t j = collected[m];
    SetParamName(k, other.GetParamName(j));
    FValues[U(k)] = other.FValues[U(j)];
    SetUpperBound(k, other.GetUpperBound(j));
    SetLowerBound(k, other.GetLowerBound(j));
  }
}

// ---------------------------------------------------------------------------------------------
// Data links

void TModel::LinkParamData(std::int32_t i, TDataVector* source) {
  GetParamData(i).SetSource(source);
}

void TModel::ReplaceDataSource(const TDataVector* old, TDataVector* replacement) {
  // A null old source returns at once; otherwise every unlinked column would be relinked to the
  // replacement.
  if (!old) return;
  for (std::int32_t i = 0; i < FCount; ++i) {
    if (FParamData[U(i)]->GetSource() == old) LinkParamData(i, replacement);
  }
}

void TModel::ReleaseDataFrom(TModel& other) const {
  // Unlinks every column of other that views one of this model's columns.
  for (const auto& column : FParamData) other.ReplaceDataSource(column.get(), nullptr);
}

void TModel::UnlinkParamData() {
  for (auto& column : FParamData) column->SetSource(nullptr);
}

void TModel::NumberDataVectors(std::int32_t& next) {
  for (auto& column : FParamData) column->SetIdentity(next);
}

TDataVector* TModel::FindDataVector(std::int32_t id) {
  for (auto& column : FParamData) {
    if (column->GetIdentity() == id) return column.get();
  }
  return nullptr;
}

TDataVector* TModel::FindUnresolvedDataVector() {
  for (auto& column : FParamData) {
    // A negative identity marks a column whose link is still unresolved; the first such column is
    // returned.
    if (column->GetIdentity() < 0) return column.get();
  }
  return nullptr;
}

void TModel::RefreshParamData() {
  for (auto& column : FParamData) column->Refresh();
}

// ---------------------------------------------------------------------------------------------
// Chain

std::int32_t TModel::GetChainLength() const {
  std::int32_t length = 1;
  // The count includes this model.
  for (const TModel* m = FNext; m; m = m->FNext) ++length;
  return length;
}

TModel* TModel::GetChainModel(std::int32_t i) const {
  // Index 0 is this model; an index past the end of the chain gives null.
  if (i < 0) return nullptr;
  const TModel* m = this;
  for (std::int32_t step = 0; m && step < i; ++step) m = m->FNext;
  return const_cast<TModel*>(m);
}

bool TModel::IsChanged() const {
  // True when any model from this one to the end of the chain has changed.
  return FChanged || (FNext && FNext->IsChanged());
}

void TModel::ClearChanged() {
  FChanged = false;
  if (FNext) FNext->ClearChanged();
}

void TModel::AddToChain(TModel* model, bool owned) {
  if (!model) return;
  // Linking a model that is already reachable would close a loop.
  for (const TModel* m = this; m; m = m->FNext) {
    if (m == model) throw EModel(kIncorrectModelList);
  }
  for (const TModel* m = model; m; m = m->FNext) {
    if (m == this) throw EModel(kIncorrectModelList);
  }
  TModel* last = this;
  while (last->FNext) last = last->FNext;
  last->FNext = model;
  // Ownership is recorded in the predecessor, which deletes its successor only when this flag is
  // set.
  last->FOwnsNext = owned;
}

void TModel::AppendToChain(std::unique_ptr<TModel> model) {
  AddToChain(model.get(), true);
  (void)model.release();
}

void TModel::LinkToChain(TModel* model) {
  AddToChain(model, false);
}

std::unique_ptr<TModel> TModel::RemoveFromChain(TModel* model) {
  if (model == this) throw EModel(kIncorrectModelList);
  for (TModel* prev = this; prev->FNext; prev = prev->FNext) {
    if (prev->FNext != model) continue;
    const bool owned = prev->FOwnsNext;
    // The removed model's successor and its ownership flag pass to its predecessor, so the rest of
    // the chain stays linked and freed as before.
    prev->FNext = model->FNext;
    prev->FOwnsNext = model->FOwnsNext;
    model->FNext = nullptr;
    model->FOwnsNext = true;
    // Returns ownership only when the chain owned the model; a borrowed or absent model gives
    // null.
    return owned ? std::unique_ptr<TModel>(model) : nullptr;
  }
  return nullptr;
}

}  // namespace qf
