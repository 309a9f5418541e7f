// Gears: fishing mortality, the effort series and its time frame, data columns, streaming.
#include "population/gear.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "population/population_errors.h"

namespace qf {

// The effort series starts with one element, which matches the frame 0..0 that the start and end
// steps default to.
TGear::TGear() : FEffort(std::make_unique<TDataVector>(1)) {
  SetDescriptionsPrefixed(true);
}

TGear::TGear(TReader& r) : TGear() {
  TGear::Load(r);
}

TGear::~TGear() = default;

void FreeGears(GearArray& a) {
  a.clear();
}

double TGear::GearFishingMortality(std::int32_t t) const {
  return GetCatchability() * FEffort->GetValue(t);
}

double TGear::SpeciesFishingMortality(std::int32_t t, std::int32_t k) {
  SelectCatchability(k);
  return GetCatchability() * FEffort->GetValue(t);
}

// Selectivity here carries the catchability: with q 0.3, effort 4 and half selection at Lc, the
// tests get 0.6 rather than 1.2.
double TGear::LengthFishingMortality(std::int32_t t, double L) {
  return Selectivity(L) * FEffort->GetValue(t);
}

void TGear::ReplaceEffort(std::unique_ptr<TDataVector> v) {
  if (v) FEffort = std::move(v);
}

void TGear::ScaleEffort(std::int32_t t, double x) {
  FEffort->SetValue(t, FEffort->GetValue(t) * x);
}

void TGear::ScaleFirstEffort(double x) {
  FSavedEffort = FEffort->GetValue(0);
  FEffort->SetValue(0, FSavedEffort * x);
}

void TGear::RestoreFirstEffort() {
  FEffort->SetValue(0, FSavedEffort);
}

void TGear::ClearEffort() {
  FEffort->Clear();
  FEffort->NotifyChanged();
}

// The size check comes before any change, so a frame past the longest series throws EVector and
// leaves the effort, start and end untouched.
void TGear::CommitFrame(std::int32_t start, std::int32_t end) {
  if (end + 1 > kMaxVectorLength) throw EVector(kVectorLengths);
  if (FEffort->GetLength() != end + 1) FEffort->Resize(end + 1);
  FStartStep = start;
  FEndStep = end;
}

void TGear::SetStartStep(std::int32_t t) {
  if (t == FStartStep) return;
  t = std::max(t, 0);
  CommitFrame(t, t + (FEndStep - FStartStep));
}

void TGear::SetProjectionLength(std::int32_t n) {
  if (FEndStep - FStartStep == n + 1) return;
  n = std::max(n, 0);
  const std::int32_t start = std::max(FStartStep, 0);
  CommitFrame(start, start + n + 1);
}

// ---------------------------------------------------------------------------------------------
// Regimes

namespace {

// A closed-season value as whole steps: rounded to nearest, halves to even (the default
// rounding mode), negative as 0, capped at the longest series.
std::int32_t SeasonSteps(double x) {
  // NaN is checked first because clamp and nearbyint would pass it through, and casting NaN to an
  // integer is undefined.
  if (std::isnan(x))
    throw EPopulation(std::string(kParameterValueError) + ": closed season value is undefined");
  // Clamping to 0 and the longest series keeps the cast in range; nearbyint follows the current
  // rounding mode, so under the default 2.5 becomes 2 and 1.5 becomes 2.
  const double r = std::nearbyint(std::clamp(x, 0.0, static_cast<double>(kMaxVectorLength)));
  return static_cast<std::int32_t>(r);
}

}  // namespace

void TGear::BuildEffortSeries(const TControlValues& s) {
  const std::int32_t g = FInstanceNumber;
  // Without a closed season, the start step takes the current effort and every later step takes
  // the effort in force; steps before the start step are left as they are.
  if (!s.Enabled(ctSeasonStart)) {
    FEffort->SetValue(FStartStep, s.Current(ctEffort, g));
    const double e = s.InForce(ctEffort, g);
    for (std::int32_t t = FStartStep + 1; t <= FEndStep; ++t) FEffort->SetValue(t, e);
    return;
  }
  // Fills `count` steps from t with x, cut at `last`; returns the step after the block.
  auto fill = [this](std::int32_t t, std::int32_t count, std::int32_t last, double x) {
    // A count of 0 or less makes stop fall below t, so the block is empty and t comes back
    // unchanged.
    const std::int32_t stop = std::min(last, t + count - 1);
    for (; t <= stop; ++t) FEffort->SetValue(t, x);
    return t;
  };
  // First year: the current regime. Open until the season starts, closed for its length.
  const std::int32_t yearEnd = std::min(FStartStep + kStepsPerYear - 1, FEndStep);
  const double e = s.Current(ctEffort, g);
  std::int32_t t = fill(FStartStep, SeasonSteps(s.Current(ctSeasonStart, g)), yearEnd, e);
  t = fill(t, SeasonSteps(s.Current(ctSeasonLength, g)), yearEnd, 0.0);
  t = fill(t, yearEnd - t + 1, yearEnd, e);
  // Later years: the regime in force, from the season start of the second year on.
  const double e2 = s.InForce(ctEffort, g);
  const std::int32_t closed = SeasonSteps(s.InForce(ctSeasonLength, g));
  const std::int32_t open = std::max(kStepsPerYear - closed, 0);
  // From the second year on, the season start in force gives the open steps first. Example: start
  // 5, length 2 and effort 9 give steps 12-16 at 9, 17-18 closed and 19-28 open.
  t = fill(t, SeasonSteps(s.InForce(ctSeasonStart, g)), FEndStep, e2);
  while (t <= FEndStep) {  // closed + open >= 12, so every turn moves on
    t = fill(t, closed, FEndStep, 0.0);
    t = fill(t, open, FEndStep, e2);
  }
}

void TGear::ApplyCurrentControls(const TControlValues& s) {
  // When any effort control is varied, the series is left for ApplyScenarioControls to build for
  // each setting; otherwise it is built once here.
  const bool effortVaried =
      s.Varied(ctEffort) || s.Varied(ctCatchQuota) || s.Varied(ctSeasonStart) || s.Varied(ctSeasonLength);
  if (!effortVaried) BuildEffortSeries(s);
  if (s.Enabled(ctLength50)) {
    FCurrentLc = s.Current(ctLength50, FInstanceNumber);
    if (!s.Varied(ctLength50)) FNewLc = s.Target(ctLength50, FInstanceNumber);
  } else {
    FCurrentLc = GetLc();
    FNewLc = FCurrentLc;
  }
}

void TGear::ApplyScenarioControls(const TControlValues& s) {
  const bool effortVaried =
      s.Varied(ctEffort) || s.Varied(ctCatchQuota) || s.Varied(ctSeasonStart) || s.Varied(ctSeasonLength);
  if (effortVaried) BuildEffortSeries(s);
  if (s.Varied(ctLength50)) FNewLc = s.InForce(ctLength50, FInstanceNumber);
}

void TGear::StartNewRegime() {
  UseNewLc();
  // Nothing is set aside unless a step follows the start step within both the frame and the
  // series; in that case StartCurrentRegime has nothing to put back.
  if (FStartStep + 1 <= FEndStep && FStartStep + 1 <= FEffort->GetHigh()) {
    FRegimeSavedEffort = FEffort->GetValue(FStartStep);
    FRegimeSaved = true;
    // The start step holds the current effort, so copying the next step's value gives it the
    // effort in force.
    FEffort->SetValue(FStartStep, FEffort->GetValue(FStartStep + 1));
  }
}

void TGear::StartCurrentRegime() {
  UseCurrentLc();
  // The flag makes each StartNewRegime restored once only, so repeated passes return the series to
  // exactly its earlier values.
  if (FRegimeSaved) {
    FEffort->SetValue(FStartStep, FRegimeSavedEffort);
    FRegimeSaved = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Data columns

void TGear::NumberDataVectors(std::int32_t& next) {
  TOgive::NumberDataVectors(next);
  // The effort column takes the number left in next after the ogive's own columns; in the tests,
  // starting at 1 gives the effort column 2 and leaves next at 3.
  FEffort->SetIdentity(next);
}

TDataVector* TGear::FindDataVector(std::int32_t id) {
  if (TDataVector* v = TOgive::FindDataVector(id)) return v;
  return FEffort->GetIdentity() == id ? FEffort.get() : nullptr;
}

TDataVector* TGear::FindUnresolvedDataVector() {
  if (TDataVector* v = TOgive::FindUnresolvedDataVector()) return v;
  return FEffort->GetIdentity() < 0 ? FEffort.get() : nullptr;
}

void TGear::ReplaceDataSource(const TDataVector* old, TDataVector* replacement) {
  TOgive::ReplaceDataSource(old, replacement);
  if (old && FEffort->GetSource() == old) FEffort->SetSource(replacement);
}

void TGear::ReleaseDataFrom(TModel& other) const {
  TOgive::ReleaseDataFrom(other);
  // Passing null as the replacement cuts every link in the other model that points at this gear's
  // effort column.
  other.ReplaceDataSource(FEffort.get(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Stream

void TGear::Load(TReader& r) {
  TOgive::Load(r);
  LoadGear(r);
}

void TGear::LoadGear(TReader& r) {
  if (FEffort) {
    FEffort->Load(r);
  } else {
    FEffort = std::make_unique<TDataVector>(r);
  }
  FSavedEffort = r.ReadFloat();
  FCurrentLc = r.ReadFloat();
  FNewLc = r.ReadFloat();
  const std::int32_t start = r.ReadInteger();
  const std::int32_t end = r.ReadInteger();
  // The frame is checked before the series is resized or the frame is stored, but after the saved
  // effort and both Lc have been assigned.
  if (start < 0 || end < start || end >= kMaxVectorLength) {
    throw EPopulation(WithDetail(
        kCorruptDataFile, "gear time frame " + std::to_string(start) + ".." + std::to_string(end) +
                              " outside 0 <= start <= end <= " + std::to_string(kMaxVectorLength - 1)));
  }
  // A loaded gear has no regime pass in progress, so a StartCurrentRegime right after loading
  // changes no effort.
  FRegimeSaved = false;
  // An unresolved link gets its values when the document resolves it.
  if (FEffort->GetIdentity() >= 0 && FEffort->GetLength() != end + 1) FEffort->Resize(end + 1);
  FStartStep = start;
  FEndStep = end;
}

void TGear::Save(TWriter& w) const {
  TOgive::Save(w);
  FEffort->Save(w);
  w.WriteFloat(FSavedEffort);
  w.WriteFloat(FCurrentLc);
  w.WriteFloat(FNewLc);
  w.WriteInteger(FStartStep);
  w.WriteInteger(FEndStep);
}

}  // namespace qf
