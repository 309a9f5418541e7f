// TPDFManager: parameter kinds and density links, linking and replacing densities, the stored
// parameter sets, link resolution after loading, and streaming.
#include "densities/pdf_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "stats/random.h"
#include "stream/check.h"

namespace qf {
namespace {

// Prefix of every error raised for a parameter or density index outside the current range, in
// LinkParameters, ReplaceDensity and ExportSample.
constexpr const char* kIndexMismatch = "AddModel Index mis-match";
// Kinds are stored as std::uint8_t, so Load rejects stored kinds outside 0..255 and LinkParameters
// accepts only 1..255, because 0 means "no density".
constexpr std::int32_t kMaxKind = 255;

// A negative argument wraps to a huge value, so a size comparison such as U(m) < size rejects it
// as well as indices that are too large.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

// Null when the density is not a kernel list; the result is used everywhere to choose between list
// and normal handling.
TKernelPDFList* AsList(TPDF* d) {
  return dynamic_cast<TKernelPDFList*>(d);
}
const TKernelPDFList* AsList(const TPDF* d) {
  return dynamic_cast<const TKernelPDFList*>(d);
}

// Local index of manager index g in density d; -1 when d does not hold it.
std::int32_t LocalIndex(const TPDF& d, std::int32_t g) {
  // Linear scan; the first local slot mapped to g wins.
  for (std::int32_t j = 0; j < d.ParamCount(); ++j)
    if (d.GetMappedIndex(j) == g) return j;
  return -1;
}

}  // namespace

TPDFManager::TPDFManager() {
  SetTitle("Parameter Densities");
}

// Runs the default constructor first for the title, then reads the base model and the densities
// from the stream.
TPDFManager::TPDFManager(TReader& r) : TPDFManager() {
  TPDFManager::Load(r);
}

TPDFManager::~TPDFManager() = default;

// ---------------------------------------------------------------------------------------------
// Parameters

void TPDFManager::SetParamCount(std::int32_t n) {
  // A negative count is treated as zero.
  n = std::max(n, 0);
  // Before the base arrays shrink, each removed parameter is detached from its density. A list
  // keeps the slot but unmaps it, and any other density deletes it, so no density maps past the
  // new count.
  for (std::int32_t i = FCount - 1; i >= n; --i) {
    // A parameter without an FDensityOf entry counts as unlinked.
    const std::int32_t d = U(i) < FDensityOf.size() ? FDensityOf[U(i)] : -1;
    if (d < 0) continue;
    TPDF& density = *FDensities[U(d)];
    const std::int32_t j = LocalIndex(density, i);
    if (j < 0) continue;
    if (auto* list = AsList(&density)) {
      list->SetUnmapped(j);
    } else {
      density.DeleteParam(j);
    }
  }
  // New entries start with kind 0 and no density (-1).
  TModel::SetParamCount(n);
  FParamKinds.resize(U(n), 0);
  FDensityOf.resize(U(n), -1);
}

// Kind 0 means the parameter has no density. Load enforces that kind 1 belongs to a normal density
// and any other nonzero kind to a kernel list.
std::int32_t TPDFManager::GetParamKind(std::int32_t i) const {
  CheckIndex(i, "GetParamKind");
  return FParamKinds[U(i)];
}

std::int32_t TPDFManager::GetDensityOf(std::int32_t i) const {
  CheckIndex(i, "GetDensityOf");
  return FDensityOf[U(i)];
}

// Unlike the other getters, an out-of-range index gives null instead of an index check.
TPDF* TPDFManager::GetDensity(std::int32_t i) const {
  if (i < 0 || U(i) >= FDensities.size()) return nullptr;
  return FDensities[U(i)].get();
}

// True as soon as one parameter has a nonzero kind; an empty manager gives false.
bool TPDFManager::HasDensities() const {
  return std::any_of(FParamKinds.begin(), FParamKinds.end(), [](std::uint8_t k) { return k != 0; });
}

// A normal density takes part in sampling when it is active. A kernel list must also be complete.
bool TPDFManager::TakesPart(const TPDF& density) {
  if (!density.GetActive()) return false;
  const auto* list = AsList(&density);
  return !list || list->IsComplete();
}

// The base model judges the value when the parameter is unlinked or its density is inactive.
// Otherwise the density judges it, given the manager index i.
bool TPDFManager::IsValueValid(std::int32_t i) const {
  CheckIndex(i, "IsValueValid");
  const std::int32_t d = FDensityOf[U(i)];
  if (FParamKinds[U(i)] == 0 || d < 0 || !FDensities[U(d)]->GetActive()) return TModel::IsValueValid(i);
  return FDensities[U(d)]->IsValueValid(i);
}

// Every parameter must be valid. With no parameters, the base flag alone decides.
bool TPDFManager::GetActive() const {
  if (!TModel::GetActive()) return false;
  for (std::int32_t i = 0; i < FCount; ++i)
    if (!IsValueValid(i)) return false;
  return true;
}

void TPDFManager::Clear() {
  for (auto& d : FDensities) d->Clear();
}

// The base numbers its vectors first, then each density in order, so identities run on from one
// another through next.
void TPDFManager::NumberDataVectors(std::int32_t& next) {
  TModel::NumberDataVectors(next);
  for (auto& d : FDensities) d->NumberDataVectors(next);
}

// Search order is the base model, then each density in order; the first match is returned.
TDataVector* TPDFManager::FindDataVector(std::int32_t id) {
  if (TDataVector* v = TModel::FindDataVector(id)) return v;
  for (auto& d : FDensities)
    if (TDataVector* v = d->FindDataVector(id)) return v;
  return nullptr;
}

// Same search order as FindDataVector; ResolveDataLinks calls it until nothing is left.
TDataVector* TPDFManager::FindUnresolvedDataVector() {
  if (TDataVector* v = TModel::FindUnresolvedDataVector()) return v;
  for (auto& d : FDensities)
    if (TDataVector* v = d->FindUnresolvedDataVector()) return v;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Sets

void TPDFManager::ExpectedRow(TVariateArray& row) {
  // Starts from the current values, and each density overwrites its own entries with expected
  // values. Unlinked parameters keep their current value.
  row = FValues;
  for (auto& d : FDensities) d->GetExpectedValues(row);
}

void TPDFManager::SetExpectedValues() {
  ExpectedRow(FExpectedRow);
  // Afterwards the current values equal the expected set.
  FValues = FExpectedRow;
}

void TPDFManager::SetMonteCarlo(bool flag) {
  // Monte Carlo mode needs at least one linked parameter. For example, a true flag with every kind
  // 0 leaves the mode off and resets the values to expected.
  FMonteCarlo = flag && HasDensities();
  if (!FMonteCarlo) SetExpectedValues();
}

std::int32_t TPDFManager::GetRunCount() const {
  // Without Monte Carlo there is exactly one run: the expected set.
  return FMonteCarlo ? GetSampleCount() : 1;
}

std::int32_t TPDFManager::GetLastSample() const {
  // Never negative: it is 0 when no sample is stored.
  return std::max(GetRunCount() - 1, 0);
}

void TPDFManager::GetParameterSet(std::int32_t k, TVariateArray& values) const {
  const std::int32_t runs = GetRunCount();
  // Without Monte Carlo, set 0 exists only once the expected row has FCount entries. Load clears
  // it, so set 0 fails until SetExpectedValues or GenerateSamples runs. The message reports the
  // number of stored sets.
  if (k < 0 || k >= runs || (!FMonteCarlo && FExpectedRow.size() != U(FCount))) {
    throw EModel(
        "Error: parameter set " + std::to_string(k) + " does not exist (" +
        std::to_string(FMonteCarlo ? runs : static_cast<std::int32_t>(FExpectedRow.empty() ? 0 : 1)) +
        " stored)");
  }
  values.resize(U(FCount));
  if (!FMonteCarlo) {
    std::copy(FExpectedRow.begin(), FExpectedRow.end(), values.begin());
    return;
  }
  // Set k is column k across every parameter's data vector.
  for (std::int32_t i = 0; i < FCount; ++i) values[U(i)] = GetParamData(i)[k];
}

bool TPDFManager::GenerateSamples(std::int32_t n, const ProgressCallback& progress) {
  // Old samples are dropped and the expected row is recomputed, so non-Monte Carlo mode returns
  // true with only that row.
  SetSampleCount(0);
  SetExpectedValues();
  if (!FMonteCarlo) return true;
  n = std::max(n, 0);
  std::vector<TPDF*> drawn;
  // The taking-part densities are fixed once, before any sample is drawn.
  for (auto& d : FDensities)
    if (TakesPart(*d)) drawn.push_back(d.get());
  ProgressReporter reporter(progress, n);
  try {
    // A false report means cancellation; returning here leaves zero samples.
    if (!reporter.Report(0)) return false;
    SetSampleCount(n);
    for (std::int32_t k = 0; k < n; ++k) {
      // Each sample starts from the expected row, so parameters of densities that do not take part
      // keep their expected value. Each drawn density overwrites only its own entries.
      FRow = FExpectedRow;
      for (TPDF* d : drawn) d->DrawRandom(FRow);
      for (std::int32_t i = 0; i < FCount; ++i) FParamData[U(i)]->SetValue(k, FRow[U(i)]);
      // A cancel at any step discards every sample drawn so far instead of keeping a partial set.
      if (!reporter.Report(k + 1)) {
        SetSampleCount(0);
        return false;
      }
    }
  } catch (...) {
    // An exception from a draw also leaves zero samples before it is rethrown.
    SetSampleCount(0);
    throw;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Densities

TIntegerArray TPDFManager::Relist(const TModel* newList, const TIntegerArray& newIndexOf) {
  const std::int32_t oldCount = FCount;
  // newIndexOf maps an old index to a new one, with -1 for dropped. For example, {2,-1,0} moves 0
  // to 2, drops 1, moves 2 to 0, and drops 3 because it is out of the array.
  auto target = [&](std::int32_t m) { return U(m) < newIndexOf.size() ? newIndexOf[U(m)] : -1; };
  TIntegerArray deleted;
  for (size_t d = 0; d < FDensities.size(); ++d) {
    const TPDF& density = *FDensities[d];
    bool keep = true;
    // One parameter that is invalid, owned elsewhere or dropped deletes its whole density; the
    // loop stops at the first such parameter.
    for (std::int32_t j = 0; keep && j < density.ParamCount(); ++j) {
      const std::int32_t m = density.GetMappedIndex(j);
      if (m == -1 && AsList(FDensities[d].get())) continue;  // a list's unmapped parameter
      keep = m >= 0 && m < oldCount && FDensityOf[U(m)] == static_cast<std::int32_t>(d) && target(m) >= 0;
    }
    if (!keep) deleted.push_back(static_cast<std::int32_t>(d));
  }
  // With no new list the count stays the same and only the indices are renumbered.
  const std::int32_t newCount = newList ? newList->ParamCount() : oldCount;
  std::vector<std::uint8_t> kinds(U(newCount), 0);
  TIntegerArray densityOf(U(newCount), -1);
  std::vector<std::unique_ptr<TPDF>> kept;
  for (size_t d = 0; d < FDensities.size(); ++d) {
    // Deleted densities are skipped here and destroyed when FDensities is replaced below.
    if (std::find(deleted.begin(), deleted.end(), static_cast<std::int32_t>(d)) != deleted.end()) continue;
    TPDF& density = *FDensities[d];
    for (std::int32_t j = 0; j < density.ParamCount(); ++j) {
      const std::int32_t m = density.GetMappedIndex(j);
      if (m < 0) continue;
      const std::int32_t n = target(m);
      QF_CHECK(n >= 0 && n < newCount, "relisted parameter " + std::to_string(m));
      kinds[U(n)] = FParamKinds[U(m)];
      // Densities are numbered by their position among the kept ones, taken before the push.
      densityOf[U(n)] = static_cast<std::int32_t>(kept.size());
      // The density's own map is rewritten in place to the new index.
      density.SetMappedIndex(j, n);
    }
    kept.push_back(std::move(FDensities[d]));
  }
  FDensities = std::move(kept);
  // The stored sets hold the old layout.
  if (newList || !deleted.empty()) SetSampleCount(0);
  if (newList) {
    // Names, descriptions and bounds come from newList, index by index.
    TModel::SetParamCount(newCount);
    for (std::int32_t i = 0; i < newCount; ++i) {
      SetParamName(i, newList->GetParamName(i));
      SetDescription(i, newList->GetDescription(i));
    }
    SetLowerBoundsFrom(0, newList->LowerBounds());
    SetUpperBoundsFrom(0, newList->UpperBounds());
  }
  FParamKinds = std::move(kinds);
  FDensityOf = std::move(densityOf);
  return deleted;
}

void TPDFManager::Compact() {
  // Null slots are left by LinkParameters and Load. For example, [A,null,B] becomes [A,B] with
  // renumber {0,-1,1}, so a parameter pointing at 2 now points at 1.
  std::vector<std::int32_t> renumber(FDensities.size(), -1);
  std::vector<std::unique_ptr<TPDF>> kept;
  for (size_t d = 0; d < FDensities.size(); ++d) {
    if (!FDensities[d]) continue;
    renumber[d] = static_cast<std::int32_t>(kept.size());
    kept.push_back(std::move(FDensities[d]));
  }
  FDensities = std::move(kept);
  for (auto& d : FDensityOf)
    if (d >= 0) d = renumber[U(d)];
}

std::int32_t TPDFManager::LinkParameters(std::int32_t kind, const TIntegerArray& indices) {
  if (kind <= 0 || kind > kMaxKind) {
    throw EModel("Error: LinkParameters needs a density kind in 1.." + std::to_string(kMaxKind) + " (" +
                 std::to_string(kind) + ")");
  }
  TIntegerArray listed;
  for (std::int32_t g : indices) {
    // Every index is checked before anything changes; duplicates are dropped, keeping first order.
    if (g < 0 || g >= FCount) throw EModel(std::string(kIndexMismatch) + " (" + std::to_string(g) + ")");
    if (std::find(listed.begin(), listed.end(), g) == listed.end()) listed.push_back(g);
  }
  std::vector<std::int32_t> collected;
  std::int32_t working = kind;
  for (std::int32_t g : listed) {
    const std::int32_t d = FDensityOf[U(g)];
    if (d < 0) continue;
    // The working kind is the largest of the requested kind and the kinds the listed parameters
    // already hold. Requesting 1 while one parameter holds 4 gives 4, so the result is a list.
    working = std::max<std::int32_t>(working, FParamKinds[U(g)]);
    if (std::find(collected.begin(), collected.end(), d) == collected.end()) collected.push_back(d);
  }
  const bool normalKind = working == 1;
  std::int32_t target = -1;
  // The first collected density of the matching type becomes the target, and every other collected
  // density is merged into it.
  for (std::int32_t d : collected) {
    if ((AsList(FDensities[U(d)].get()) == nullptr) == normalKind) {
      target = d;
      break;
    }
  }
  // A refused merge must change nothing: two list-level sources are checked first.
  if (!normalKind) {
    int sources = 0;
    for (std::int32_t d : collected)
      if (auto* list = AsList(FDensities[U(d)].get()); list && list->GetSource()) ++sources;
    if (sources > 1)
      throw EModel("Error: LinkParameters cannot merge two probability models that both have a source");
  }
  // When no collected density has the right type, an empty one is appended and becomes the target.
  if (target < 0) {
    if (normalKind) {
      FDensities.push_back(std::make_unique<TMultiNormal>(0));
    } else {
      FDensities.push_back(std::make_unique<TKernelPDFList>());
    }
    target = static_cast<std::int32_t>(FDensities.size()) - 1;
  }
  TPDF& t = *FDensities[U(target)];
  for (std::int32_t d : collected) {
    if (d == target) continue;
    TPDF& other = *FDensities[U(d)];
    // A list target absorbs lists and normals. With working kind 1 every collected density is
    // normal, so a normal target merges only normals.
    if (auto* list = AsList(&t)) {
      if (auto* otherList = AsList(&other)) {
        list->MergeList(*otherList);
      } else {
        list->MergeNormal(dynamic_cast<const TMultiNormal&>(other));
      }
    } else {
      TIntegerArray merged;
      t.MergeParams(other, merged);
    }
    // Links move to the target before the slot is nulled. Slots are compacted only at the end, so
    // positions stay valid during the loop.
    for (auto& of : FDensityOf)
      if (of == d) of = target;
    FDensities[U(d)].reset();
  }
  for (std::int32_t g : listed) {
    // Parameters linked by the merges above are skipped; only parameters without a density are
    // appended.
    if (FDensityOf[U(g)] >= 0) continue;
    const double v = FValues[U(g)];
    if (auto* list = AsList(&t)) {
      list->AppendParam(GetParamName(g), g, GetLowerBound(g), GetUpperBound(g), v);
    } else {
      auto& normal = dynamic_cast<TMultiNormal&>(t);
      const std::int32_t k = normal.ParamCount();
      normal.SetParamCount(k + 1);
      normal.SetParamName(k, GetParamName(g));
      normal.SetMappedIndex(k, g);
      normal.SetLowerBound(k, GetLowerBound(g));
      normal.SetUpperBound(k, GetUpperBound(g));
      normal.SetMean(k, v);
      normal.SetValue(k, v);
      // The diagonal starts at sqrt(|v|), or 1 when v is 0. For example, v = -4 gives 2.
      normal.Covariance().At(k, k) = v == 0.0 ? 1.0 : std::sqrt(std::fabs(v));
    }
    FDensityOf[U(g)] = target;
  }
  if (!AsList(&t)) dynamic_cast<TMultiNormal&>(t).UpdateCovariance();
  // Every mapped parameter of the target, including those brought in by merges, takes the working
  // kind.
  for (std::int32_t j = 0; j < t.ParamCount(); ++j) {
    const std::int32_t g = t.GetMappedIndex(j);
    if (g < 0) continue;
    FParamKinds[U(g)] = static_cast<std::uint8_t>(working);
    FDensityOf[U(g)] = target;
  }
  // The pointer is kept because Compact shifts positions; the target's new position is returned.
  TPDF* kept = &t;
  Compact();
  for (size_t d = 0; d < FDensities.size(); ++d)
    if (FDensities[d].get() == kept) return static_cast<std::int32_t>(d);
  return -1;
}

void TPDFManager::ReplaceDensity(std::int32_t i, const TMultiNormal& normal) {
  // All checks come before any change, so a refused replacement leaves the manager as it was.
  if (i < 0 || U(i) >= FDensities.size())
    throw EModel(std::string(kIndexMismatch) + " (density " + std::to_string(i) + ")");
  if (AsList(FDensities[U(i)].get())) {
    throw EModel("Error: density " + std::to_string(i) +
                 " is a probability model and cannot be replaced by a normal");
  }
  for (std::int32_t j = 0; j < normal.ParamCount(); ++j) {
    const std::int32_t g = normal.GetMappedIndex(j);
    if (g < 0 || g >= FCount) throw EModel(std::string(kIndexMismatch) + " (" + std::to_string(g) + ")");
    // Each parameter mapped by the new normal must be free or already belong to density i.
    if (FDensityOf[U(g)] >= 0 && FDensityOf[U(g)] != i) {
      throw EModel("Error: parameter " + GetParamName(g) + " already belongs to density " +
                   std::to_string(FDensityOf[U(g)]));
    }
  }
  TPDF& d = *FDensities[U(i)];
  // Old parameters are released first, so any the new normal does not cover end unlinked with kind
  // 0.
  for (std::int32_t j = 0; j < d.ParamCount(); ++j) {
    const std::int32_t g = d.GetMappedIndex(j);
    if (g < 0 || g >= FCount) continue;
    FDensityOf[U(g)] = -1;
    FParamKinds[U(g)] = 0;
  }
  d.Assign(normal);
  // After Assign, the parameters it maps are linked to i with kind 1, the kind that marks a normal
  // density.
  for (std::int32_t j = 0; j < d.ParamCount(); ++j) {
    const std::int32_t g = d.GetMappedIndex(j);
    FDensityOf[U(g)] = i;
    FParamKinds[U(g)] = 1;
  }
}

void TPDFManager::ResolveDataLinks(const std::vector<TModel*>& models, TStringList& messages) {
  while (TDataVector* v = FindUnresolvedDataVector()) {
    // An unresolved vector holds the negated identity of its source.
    const std::int32_t id = -v->GetIdentity();
    TDataVector* found = nullptr;
    // Other models are searched first, then this manager. A match on the vector itself counts as
    // unresolved.
    for (TModel* m : models) {
      if (m && (found = m->FindDataVector(id)) != nullptr) break;
    }
    if (!found) found = FindDataVector(id);
    // The identity is cleared whether or not a source is found.
    v->ClearIdentity();
    if (found && found != v) {
      v->SetSource(found);
    } else {
      messages.push_back("Data link " + std::to_string(id) + " of " + v->GetName() +
                         " could not be resolved; the column keeps no data");
    }
  }
  // All vectors are renumbered from 1 once the links are set.
  std::int32_t next = 1;
  NumberDataVectors(next);
}

void TPDFManager::PrepareKernelLists() {
  for (auto& d : FDensities) {
    auto* list = AsList(d.get());
    if (!list) continue;
    // Every list prepares its components, but only lists that take part are fitted and recombined.
    list->PrepareComponents();
    if (TakesPart(*list)) {
      list->FitComponents();
      list->Recombine();
    }
  }
  // Stored samples are dropped after the lists are refit.
  SetSampleCount(0);
}

void TPDFManager::ResetKernelScaling() {
  for (auto& d : FDensities)
    if (auto* list = AsList(d.get())) list->ResetScaling();
}

// Writes one column per mapped parameter: a bold name in row 1 and sample k in row k+2. Unmapped
// slots get no column. Spreadsheet errors surface as EKernel.
void TPDFManager::ExportSample(std::int32_t d, CellSink& sink) const {
  const TPDF* density = GetDensity(d);
  if (!density) throw EModel(std::string(kIndexMismatch) + " (density " + std::to_string(d) + ")");
  try {
    int column = 1;
    for (std::int32_t j = 0; j < density->ParamCount(); ++j) {
      const std::int32_t g = density->GetMappedIndex(j);
      if (g < 0 || g >= FCount) continue;
      sink.SetText(1, column, density->GetParamName(j));
      sink.SetBold(1, column, true);
      const TDataVector& samples = GetParamData(g);
      for (std::int32_t k = 0; k < GetSampleCount(); ++k) sink.SetNumber(k + 2, column, samples[k]);
      ++column;
    }
  } catch (const ESpreadsheet& e) {
    throw EKernel(std::string(kExportFailed) + " (" + e.what() + ")");
  }
}

void TPDFManager::StoreActiveFlags(TBooleanArray& flags) const {
  // Flags follow FDensities order; RestoreActiveFlags pairs them up to the shorter of the two
  // lengths.
  flags.resize(FDensities.size());
  for (size_t d = 0; d < FDensities.size(); ++d) flags[d] = FDensities[d]->GetActive();
}

void TPDFManager::RestoreActiveFlags(const TBooleanArray& flags) {
  bool changed = false;
  for (size_t d = 0; d < flags.size() && d < FDensities.size(); ++d) {
    if (FDensities[d]->GetActive() == flags[d]) continue;
    FDensities[d]->SetActive(flags[d]);
    changed = true;
  }
  // Lists are refit only when at least one flag actually changed.
  if (changed) PrepareKernelLists();
}

// ---------------------------------------------------------------------------------------------
// Stream

void TPDFManager::Load(TReader& r) {
  // Stream order is the base model, one kind per parameter, the highest density index, tagged
  // densities, the owner array, then the Monte Carlo flag.
  TModel::Load(r);
  std::vector<std::uint8_t> kinds(U(FCount));
  for (auto& k : kinds) {
    const std::int32_t v = r.ReadInteger();
    if (v < 0 || v > kMaxKind) throw EModel(kReadingManager);
    k = static_cast<std::uint8_t>(v);
  }
  const std::int32_t high = r.ReadInteger();
  // -1 means no densities. Each density takes at least one byte, so a count above the remaining
  // bytes is rejected before any allocation.
  if (high < -1 || U(high + 1) > r.BytesRemaining()) throw EModel(kReadingManager);
  std::vector<std::unique_ptr<TPDF>> densities;
  for (std::int32_t d = 0; d <= high; ++d) {
    const std::int32_t kind = r.ReadInteger();
    // Stream tags differ from kinds: tag 0 is a normal density and tag 1 a list.
    if (kind == 0) {
      densities.push_back(std::make_unique<TMultiNormal>(r));
    } else if (kind == 1) {
      densities.push_back(std::make_unique<TKernelPDFList>(r));
    } else {
      throw EModel(kReadingManager);
    }
  }
  TIntegerArray of;
  ReadIntegerArray(r, of);
  const bool monteCarlo = r.ReadBoolean();
  if (of.size() != U(FCount)) throw EModel(kReadingManager);
  for (std::int32_t i = 0; i < FCount; ++i) {
    const std::int32_t d = of[U(i)];
    // A parameter has a density exactly when its kind is nonzero.
    if (d < -1 || d > high || (kinds[U(i)] != 0) != (d >= 0)) throw EModel(kReadingManager);
    if (d < 0) continue;
    const bool list = AsList(densities[U(d)].get()) != nullptr;
    // Kind 1 must name a normal density and any other nonzero kind a list.
    if (list == (kinds[U(i)] == 1)) throw EModel(kReadingManager);
  }
  // A density whose map points past the list, or at a parameter that is not its own, was left
  // behind by a structural change (files saved after a gear was removed hold such maps): it is
  // deleted here, and its position kept for the owner to report.
  std::vector<bool> isStale(U(high + 1), false);
  for (std::int32_t i = 0; i < FCount; ++i) {
    const std::int32_t d = of[U(i)];
    // A density is stale when a parameter claims it but the density does not map that parameter.
    if (d >= 0 && LocalIndex(*densities[U(d)], i) < 0) isStale[U(d)] = true;
  }
  for (std::int32_t d = 0; d <= high; ++d) {
    const TPDF& density = *densities[U(d)];
    const bool list = AsList(&density) != nullptr;
    for (std::int32_t j = 0; j < density.ParamCount(); ++j) {
      const std::int32_t g = density.GetMappedIndex(j);
      // Only a list may hold -1, and anything below -1 is corrupt rather than stale.
      if (g == -1 && list) continue;
      if (g < -1 || (g == -1 && !list)) throw EModel(kReadingManager);
      if (g >= FCount || of[U(g)] != d) isStale[U(d)] = true;
    }
  }
  TIntegerArray stale;
  for (std::int32_t d = 0; d <= high; ++d) {
    if (isStale[U(d)]) stale.push_back(d);
  }
  // Each stale density is removed, and its parameters become unlinked with kind 0.
  for (std::int32_t d : stale) {
    densities[U(d)].reset();
    for (std::int32_t i = 0; i < FCount; ++i) {
      if (of[U(i)] == d) {
        of[U(i)] = -1;
        kinds[U(i)] = 0;
      }
    }
  }
  FParamKinds = std::move(kinds);
  FDensities = std::move(densities);
  FDensityOf = std::move(of);
  if (!stale.empty()) Compact();
  // Positions are in the file's numbering, from before Compact.
  FDeletedOnLoad = std::move(stale);
  FMonteCarlo = monteCarlo;
  // The expected row is cleared, so GetParameterSet fails outside Monte Carlo mode until
  // SetExpectedValues runs.
  FExpectedRow.clear();
}

void TPDFManager::Save(TWriter& w) const {
  // Every density is checked before anything is written, so a refused save writes nothing. Only a
  // TMultiNormal or a kernel list passes, and any other TKernelPDF is refused.
  for (const auto& d : FDensities)
    if (!dynamic_cast<const TMultiNormal*>(d.get()) ||
        (dynamic_cast<const TKernelPDF*>(d.get()) && !AsList(d.get())))
      throw EModel(kWritingManager);
  TModel::Save(w);
  for (std::uint8_t k : FParamKinds) w.WriteInteger(k);
  // Written as the highest index, -1 when empty, matching what Load reads.
  w.WriteInteger(static_cast<std::int32_t>(FDensities.size()) - 1);
  for (const auto& d : FDensities) {
    w.WriteInteger(AsList(d.get()) ? 1 : 0);
    d->Save(w);
  }
  WriteIntegerArray(w, FDensityOf);
  w.WriteBoolean(FMonteCarlo);
}

}  // namespace qf
