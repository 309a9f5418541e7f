// The population base: creation, the constant-stock model, gears, linking and data columns.
#include "population/population.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace qf {

namespace {
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

std::string_view TPopulation::ReferencePointName(int index) {
  return qf::ReferencePointName(index);
}

TPopulation::TPopulation(std::int32_t species)
    : FStock(std::make_unique<TDataVector>(1)), FOwnCatch(std::make_unique<TDataVector>(0)) {
  SetParamCount(1);
  SetChanged(false);
  SetTitle("Population");
  FInstanceNumber = species;
  FCatch = FOwnCatch.get();
  FGearCatch = &FOwnGearCatch;
  SetLowerBound(0, 0.0);
  SetDefaultNames();
}

TPopulation::TPopulation(TReader& r) : TPopulation(0) {
  TPopulation::Load(r);
}

TPopulation::~TPopulation() = default;

void TPopulation::SetDefaultNames() {
  SetParamName(0, "N0");
  SetDescription(0, "Initial Population");
}

// ---------------------------------------------------------------------------------------------
// The constant stock

double TPopulation::StockNow() const {
  // SetAreaFraction keeps the fraction in (0, 1], so this never divides by zero and only scales
  // up. For example, a state of 500 at fraction 0.5 gives 1000.
  return FStock->GetValue(FNowStep) / FAreaFraction;
}

bool TPopulation::Hindcast(const TVariateArray& values) {
  GetValuesFrom(values);
  const double n0 = FValues[0];
  // Steps 0..FNowStep inclusive all take N0. The series holds FEndStep + 1 elements and FNowStep
  // <= FEndStep, so every index is in range.
  for (std::int32_t t = 0; t <= FNowStep; ++t) FStock->SetValue(t, n0);
  FValid = n0 > 0.0;
  return FValid;
}

bool TPopulation::FitEvaluate(const TVariateArray& values) {
  return Hindcast(values);
}

bool TPopulation::Project(const TVariateArray& values) {
  // The guard must exist before any arithmetic, because FinishProjection asks it whether a
  // floating-point fault was flagged during the projection.
  TFPGuard guard;
  GetValuesFrom(values);
  // The gears use their current Lc while the catch now and the current F are taken, then switch to
  // the new Lc before the projected steps are filled.
  for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).UseCurrentLc();
  const double n0 = FValues[0];
  FStock->SetValue(FNowStep, n0);
  // The catch of the step now: the last observation (a constant stock sees the same catch at
  // every step); 0 without one or when it is missing.
  FCurrentCatch = 0.0;
  if (FCatch->GetLength() > 0) {
    // GetHigh is the last observation's index, so this is the latest catch.
    const double c = (*FCatch)[FCatch->GetHigh()];
    if (!IsMissing(c)) FCurrentCatch = c;
  }
  // A refuge shelters its fraction of the stock from the data and the fishery:
  // N = (1 - new refuge) N0 / (1 - current refuge).
  const double N = FNewRefuge == FCurrentRefuge ? n0 : (1.0 - FNewRefuge) * n0 / (1.0 - FCurrentRefuge);
  // Survival from the catch now, e = 1 - C/N = exp(-F).
  const double e = N > 0.0 ? 1.0 - FCurrentCatch / N : 0.0;
  // With n0 1000, current refuge 0.2 and new refuge 0.5, N = 0.5 * 1000 / 0.8 = 625. A catch of
  // 100 then gives e = 0.84 and F = -ln 0.84 ≈ 0.174. A catch of at least N, or N <= 0, leaves e
  // <= 0, so F becomes +inf rather than failing.
  FCurrentF = e > 0.0 ? -std::log(e) : kInf;
  for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).UseNewLc();
  // The state now stays at n0. Only the steps after it carry the refuge-scaled N.
  for (std::int32_t t = FNowStep + 1; t <= FEndStep; ++t) FStock->SetValue(t, N);
  // An infinite F is still accepted here. Only a NaN F or a non-positive N0 fails before the
  // finiteness checks.
  return FinishProjection(guard, n0 > 0.0 && !std::isnan(FCurrentF));
}

bool TPopulation::FinishProjection(const TFPGuard& guard, bool ok) {
  // Once ok is false, short-circuiting skips the checks on the stock and the gear columns.
  ok = ok && !guard.Faulted() && AllFinite(*FStock, FNowStep, FEndStep);
  // The loop stops at the first gear column holding a non-finite catch between now and the end.
  for (std::int32_t g = 0; ok && g < GearCount(); ++g) ok = AllFinite(GearCatchColumn(g), FNowStep, FEndStep);
  FValid = ok;
  if (!ok) {
    // States 0..FNowStep are kept, including the state now.
    for (std::int32_t t = FNowStep + 1; t <= FEndStep; ++t) FStock->SetValue(t, 0.0);
  }
  return FValid;
}

void TPopulation::SetDefaultValues(TVariateArray& values) {
  if (values.empty())
    throw EPopulation(std::string(kPopulationIndexError) + ": SetDefaultValues needs one value");
  values[0] = 1000.0;
}

void TPopulation::SetInitialBounds() {
  if (FCatch->GetLength() > 0) {
    double total = 0.0;
    // Missing catches are skipped. For example, catches 10, missing and 30 give a total of 40 and
    // bounds [41, 4000].
    for (int i = 0; i < FCatch->GetLength(); ++i) {
      if (!IsMissing((*FCatch)[i])) total += (*FCatch)[i];
    }
    double upper = 100.0 * total;
    // This is true when the total lies within 0.01 of 0, such as an all-zero catch record, which
    // would otherwise give an upper bound of 0.
    if (std::fabs(upper) <= 1.0) upper = kInf;
    SetUpperBound(0, upper);
    // The lower bound keeps N0 above the total catch ever taken.
    SetLowerBound(0, total + 1.0);
  } else {
    SetLowerBound(0, 0.0);
    SetUpperBound(0, kInf);
  }
}

void TPopulation::PredictRate(TVector& /*rate*/, TVariateArray& values) {
  if (values.empty()) throw EPopulation(std::string(kPopulationIndexError) + ": PredictRate needs one value");
  // The constant stock has no rate of change, so its one value is 0.
  values[0] = 0.0;
}

bool TPopulation::SupportsControl(int code) const {
  return code == ctEffort || code == ctCatchQuota || code == ctRefuge;
}

void TPopulation::CurrentStateValues(TVariateArray& values) {
  // The state now is written into the parameter before export, so the exported N0 reflects the
  // stock at the step now.
  FValues[0] = FStock->GetValue(FNowStep);
  PutValuesTo(values);
}

double TPopulation::TotalFishingMortality(std::int32_t t) {
  if (t < 0 || t > FEndStep) return 0.0;
  double F = 0.0;
  for (std::int32_t g = 0; g < GearCount(); ++g) F += Gear(g).SpeciesFishingMortality(t, FInstanceNumber);
  return F;
}

double TPopulation::ResourceState() {
  return 1.0;
}
double TPopulation::MaximumSustainableYield() {
  return FStock->GetValue(0);
}
double TPopulation::FishingMortalityAtMSY() {
  return kInf;
}

double TPopulation::DataUpperLimit(std::int32_t i, const std::vector<const TDataVector*>& columns) const {
  // The sign is tested before U converts the index, so a negative i never wraps to a huge size_t.
  if (i < 0 || U(i) >= columns.size() || !columns[U(i)]) {
    throw EPopulation(std::string(kPopulationIndexError) + ": data column " + std::to_string(i));
  }
  return columns[U(i)]->MaxValue();
}

double TPopulation::TimeToRecovery(double /*fraction*/) {
  return kInf;
}
double TPopulation::RelativeYield(double /*x*/) {
  return 0.0;
}

// ---------------------------------------------------------------------------------------------
// Gears and linking

void TPopulation::CheckGear(std::int32_t g, const char* operation) const {
  // The tests run in order: the range against FGearHigh, then a non-null array before it is
  // dereferenced, then the array's actual size, then a non-null entry.
  if (g < 0 || g > FGearHigh || !FGears || U(g) >= FGears->size() || !(*FGears)[U(g)]) {
    throw EPopulation(std::string(kPopulationIndexError) + ": " + operation + ": gear " + std::to_string(g) +
                      " of " + std::to_string(GearCount()));
  }
}

TGear& TPopulation::Gear(std::int32_t g) const {
  CheckGear(g, "Gear");
  return *(*FGears)[U(g)];
}

void TPopulation::ResizeOwnGearCatch() {
  // New slots start null and are created below. Slots beyond the gear count are destroyed.
  FOwnGearCatch.resize(U(GearCount()));
  for (auto& column : FOwnGearCatch) {
    if (!column) column = std::make_unique<TDataVector>(FEndStep + 1);
    // Existing columns are brought to FEndStep + 1 elements, keeping the header's frame invariant.
    if (column->GetLength() != FEndStep + 1) column->Resize(FEndStep + 1);
  }
}

void TPopulation::UseOwnGearCatch() {
  // FGearCatch is pointed back at the own columns before they are sized, replacing any shared
  // array.
  FGearCatch = &FOwnGearCatch;
  ResizeOwnGearCatch();
}

void TPopulation::SetGearTimeFrames() {
  for (std::int32_t g = 0; g < GearCount(); ++g) {
    TGear& gear = Gear(g);
    gear.SetStartStep(FNowStep);
    // This is skipped while end equals now, where ProjectionLength() would be -1.
    if (FEndStep > FNowStep) gear.SetProjectionLength(ProjectionLength());
  }
}

void TPopulation::SetGears(GearArray& a) {
  if (FMaster) throw EPopulation(kPopulationGeneralError);
  FGears = &a;
  // An empty array gives FGearHigh -1, so GearCount() is 0.
  FGearHigh = static_cast<std::int32_t>(a.size()) - 1;
  if (!FSharesCatch) UseOwnGearCatch();
  SetGearTimeFrames();
}

void TPopulation::SetGearCatch(DataVectorArray& array) {
  // Both checks happen before any state changes, so a failed call leaves the population as it was.
  if (FMaster || static_cast<std::int32_t>(array.size()) != GearCount())
    throw EPopulation(kPopulationGeneralError);
  // Own columns are released only when they were in use. The shared array must outlive the
  // population.
  if (!FSharesCatch) FOwnGearCatch.clear();
  FSharesCatch = true;
  FGearCatch = &array;
}

void TPopulation::SetMaster(TPopulation* m) {
  // Relinking to the same master, or unlinking a population already without one, does nothing.
  if (m == FMaster) return;
  if (m) {
    if (m == this) throw EPopulation(kPopulationGeneralError);
    // Linking forces shared gear catch, so RefreshFromMaster takes the shared branch and adopts
    // the master's columns and observed catch.
    if (!FSharesCatch) {
      FOwnGearCatch.clear();
      FSharesCatch = true;
    }
    FMaster = m;
    FOwnCatch.reset();
    FCatch = m->FCatch;
    RefreshFromMaster();
  } else {
    // Standing alone again: own copies of the catch data it used.
    auto own = std::make_unique<TDataVector>(0);
    // The copy is taken while FCatch still points at the master's series. The gear pointers from
    // the master are kept.
    own->InitCopyOf(*FCatch);
    FOwnCatch = std::move(own);
    FCatch = FOwnCatch.get();
    if (FSharesCatch) {
      FSharesCatch = false;
      UseOwnGearCatch();
    }
    FMaster = nullptr;
  }
}

void TPopulation::SetSharesCatch(bool flag) {
  if (flag == FSharesCatch) return;
  // Without a master only the flag changes. Turning sharing off rebuilds own columns sized to this
  // frame, while turning it on leaves FGearCatch as it is.
  if (!FMaster) {
    FSharesCatch = flag;
    if (!flag) UseOwnGearCatch();
    return;
  }
  // With a master, RefreshFromMaster re-derives everything from the new flag: shared columns when
  // true, fresh own copies when false.
  if (!FSharesCatch) FOwnGearCatch.clear();
  FSharesCatch = flag;
  RefreshFromMaster();
}

void TPopulation::RefreshFromMaster() {
  if (!FMaster) return;
  FGears = FMaster->FGears;
  FGearHigh = FMaster->FGearHigh;
  if (FSharesCatch) {
    FGearCatch = FMaster->FGearCatch;
    FOwnCatch.reset();
    FCatch = FMaster->FCatch;
  } else {
    // Own catch: a copy of the master's that follows the master's source, if any.
    if (!FOwnCatch) FOwnCatch = std::make_unique<TDataVector>(0);
    // The copy starts from the master's catch, and Refresh then pulls from that copy's source.
    FOwnCatch->InitCopyOf(*FMaster->FCatch);
    FCatch = FOwnCatch.get();
    UseOwnGearCatch();
    FCatch->Refresh();
    for (auto& column : FOwnGearCatch) column->Refresh();
  }
  // Now moves to the number of catch observations, and the N0 bounds are recomputed from that
  // catch.
  SetStartStep(FCatch->GetLength());
  SetInitialBounds();
}

void TPopulation::CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) {
  if (!p) p = std::make_unique<TPopulation>(species);
  // Only a caller-supplied p can be this population, because a freshly made one never is.
  if (p.get() == this) throw EPopulation(kPopulationGeneralError);
  p->FInstanceNumber = species;
  p->SetProjectionLength(ProjectionLength());
  // p has no master yet, so this only sets the flag, and SetMaster then takes the shared branch.
  p->SetSharesCatch(true);
  p->SetMaster(this);
  p->FValueSeparator = FValueSeparator;
  p->FStoredFlag = FStoredFlag;
  p->SetAreaFraction(FAreaFraction);
  // A population that is itself linked re-reads its own master's gears and catch.
  if (FMaster) RefreshFromMaster();
}

// ---------------------------------------------------------------------------------------------
// Data

void TPopulation::SetCatchData(const TDataVector& column) {
  // Copying a column onto itself is skipped, and so is the move of now.
  if (&column == FCatch) return;
  FCatch->InitCopyOf(column);
  SetStartStep(FCatch->GetLength());
}

void TPopulation::SetQuotaData(const TDataVector& column) {
  if (&column == FQuota.get()) return;
  if (!FQuota) FQuota = std::make_unique<TDataVector>(0);
  FQuota->InitCopyOf(column);
}

void TPopulation::RefreshData() {
  FCatch->Refresh();
  SetStartStep(FCatch->GetLength());
  if (FQuota) FQuota->Refresh();
  // Shared columns belong to the master or an external array and are not refreshed here.
  if (!FSharesCatch) {
    for (auto& column : FOwnGearCatch) column->Refresh();
  }
}

void TPopulation::SetAreaFraction(double x) {
  // The negated test also rejects NaN, since every comparison with NaN is false.
  if (!(x > 0.0 && x <= 1.0)) {
    throw EPopulation(
        WithDetail(kParameterValueError, "area fraction " + std::to_string(x) + " outside (0, 1]"));
  }
  FAreaFraction = x;
}

// ---------------------------------------------------------------------------------------------
// Data columns

void TPopulation::NumberDataVectors(std::int32_t& next) {
  TModel::NumberDataVectors(next);
  if (FOwnCatch) FOwnCatch->SetIdentity(next);
  if (FQuota) FQuota->SetIdentity(next);
  if (!FSharesCatch) {
    for (auto& column : FOwnGearCatch) column->SetIdentity(next);
  }
  // Linked populations use the master's gears, so only the population without a master numbers the
  // gears' columns.
  if (!FMaster) {
    for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).NumberDataVectors(next);
  }
}

TDataVector* TPopulation::FindDataVector(std::int32_t id) {
  // The base's columns are searched first, then the owned ones. Shared gear columns are never
  // matched here.
  if (TDataVector* v = TModel::FindDataVector(id)) return v;
  if (FOwnCatch && FOwnCatch->GetIdentity() == id) return FOwnCatch.get();
  if (FQuota && FQuota->GetIdentity() == id) return FQuota.get();
  if (!FSharesCatch) {
    for (auto& column : FOwnGearCatch) {
      if (column->GetIdentity() == id) return column.get();
    }
  }
  return nullptr;
}

TDataVector* TPopulation::FindUnresolvedDataVector() {
  if (TDataVector* v = TModel::FindUnresolvedDataVector()) return v;
  // A negative identity marks a column not yet numbered.
  if (FOwnCatch && FOwnCatch->GetIdentity() < 0) return FOwnCatch.get();
  if (FQuota && FQuota->GetIdentity() < 0) return FQuota.get();
  if (!FSharesCatch) {
    for (auto& column : FOwnGearCatch) {
      if (column->GetIdentity() < 0) return column.get();
    }
  }
  return nullptr;
}

void TPopulation::ReplaceDataSource(const TDataVector* old, TDataVector* replacement) {
  TModel::ReplaceDataSource(old, replacement);
  // A null old returns early, so columns whose source is null are never rewritten.
  if (!old) return;
  if (FOwnCatch && FOwnCatch->GetSource() == old) FOwnCatch->SetSource(replacement);
  if (FQuota && FQuota->GetSource() == old) FQuota->SetSource(replacement);
  if (!FSharesCatch) {
    for (auto& column : FOwnGearCatch) {
      if (column->GetSource() == old) column->SetSource(replacement);
    }
  }
}

void TPopulation::ReleaseDataFrom(TModel& other) const {
  TModel::ReleaseDataFrom(other);
  // Any column of other whose source is one of this population's columns loses that source.
  if (FOwnCatch) other.ReplaceDataSource(FOwnCatch.get(), nullptr);
  if (FQuota) other.ReplaceDataSource(FQuota.get(), nullptr);
  if (!FSharesCatch) {
    for (const auto& column : FOwnGearCatch) other.ReplaceDataSource(column.get(), nullptr);
  }
}

}  // namespace qf
