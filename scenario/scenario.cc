// Creation, dimensions, settings, results clearing and packing of TScenario.
#include "scenario/scenario.h"

#include <algorithm>
#include <limits>

namespace qf {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Converts a signed index or count to size_t for subscripts and resizes; it does no range check
// itself, so a negative value would become a very large size.
size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

}  // namespace

TScenario::TScenario() {
  struct Titles {
    const char* title;
    const char* x;
    const char* y;
  };
  // Row i titles FSeries[i], so the rows must stay in TResultSeries order; each row gives the
  // chart title, then the x and y axis titles.
  static constexpr Titles kTitles[kResultSeriesCount] = {
      {"Net Present Value", "", "Utility"},
      {"Resource State", "Time", "Resource State"},
      {"CPUE Projection", "CPUE", "Probability Density"},
      {"Equilibrium Economic Rent", "", "Profit"},
      {"Equilibrium Yield", "", ""},
      {"Equilibrium Biomass", "", ""},
      {"Equilibrium Age Structure", "Age", "Numbers"},
      {"Relative Reference Points", "", "Relative Reference Point"},
      {"Fishing Mortality Reference Points", "", "Fishing Mortality"},
      {"Yield Reference Points", "", "Catch"},
  };
  for (int i = 0; i < kResultSeriesCount; ++i) {
    TGraphSeries& s = FSeries[U(i)];
    s.SetTitle(kTitles[i].title);
    s.SetXTitle(kTitles[i].x);
    s.SetYTitle(kTitles[i].y);
    s.SetHelpContext(kResultHelpContext);
  }
  FSeries[rsCpue].SetSeriesType(stArea);
  for (TResultSeries r : {rsRelRef, rsFishingRef, rsYieldRef}) FSeries[r].SetShowLegend(true);
  // FMonteCarlo starts false, so every reference point begins with a plain mean statistic;
  // SetMonteCarlo later swaps density statistics in.
  for (auto& stat : FReferenceStats) stat = std::make_unique<TStat>();

  // FVariedControls starts empty, so DimensionCount() is 0 here and 1 counts as a change: the
  // per-dimension arrays get sized and the series types set.
  SetDimensionCount(1);
  // ResizeDimensions has already filled the new dimension with ctEffort; this call adds the axis
  // titles through RetitleForControl.
  SetVariedControl(0, ctEffort);
  // ClearResults inside SetDimensionCount emptied FStartValues; with FResultTimes still 0 this
  // puts back a single zero.
  FStartValues.assign(U(FResultTimes + 1), 0.0);
  // Refuge is covered by neither SetGearCount nor SetSpeciesCount, so its four arrays get length 1
  // here.
  for (auto& a : Control(ctRefuge)) a.assign(1, 0.0);
  SetSpeciesCount(1);
  SetGearCount(1);
}

// Valid dimensions are 0 .. DimensionCount() - 1; a bad index raises the general Error, not
// EScenario.
void TScenario::CheckDimension(int d) const {
  if (d < 0 || d >= DimensionCount()) {
    throw Error(WithDetail(
        kIndexMismatch, "dimension " + std::to_string(d) + " of 0.." + std::to_string(DimensionCount() - 1)));
  }
}

// Bit c is set for each varied control code c; for example, varied controls {0, 3} give 1 + 8 = 9,
// and the same code varied twice sets one bit.
void TScenario::RebuildVariedSet() {
  FVariedSet = 0;
  for (std::uint8_t c : FVariedControls) FVariedSet = static_cast<std::uint8_t>(FVariedSet | (1u << c));
}

// The range test comes before the shift, so a negative or too large code gives false instead of a
// shift past the mask.
bool TScenario::IsVaried(int code) const {
  return code >= 0 && code < kControlCount && (FVariedSet & (1u << code)) != 0;
}

// There is one row per dimension with increments + 1 entries, one per step 0..increments; 4
// increments give 5 entries. Existing values stay and new ones are 0.
void TScenario::ResizeLevels() {
  const size_t n = FVariedControls.size();
  FLevels.resize(n);
  FProbBelowLimit.resize(n);
  for (auto& row : FLevels) row.resize(U(FIncrements + 1), 0.0);
  for (auto& row : FProbBelowLimit) row.resize(U(FIncrements + 1), 0.0);
}

// New dimensions default to Effort and shrinking drops the last ones; ResizeLevels must follow the
// resize because it reads FVariedControls.size(), and the mask is rebuilt to match.
void TScenario::ResizeDimensions(int n) {
  FVariedControls.resize(U(n), ctEffort);
  FStepValues.resize(U(n));
  FStepIncrements.resize(U(n));
  FCurrentStep.resize(U(n), 0);
  ResizeLevels();
  RebuildVariedSet();
}

// Level-based series become surfaces over two dimensions and lines over one; the state series is
// always a line and CPUE keeps its area type.
void TScenario::SetSeriesTypes() {
  const std::uint8_t type = DimensionCount() > 1 ? stSurface : stLine;
  FSeries[rsState].SetSeriesType(stLine);
  for (TResultSeries r : {rsUtility, rsRent, rsYield, rsBiomass, rsAge, rsRelRef, rsFishingRef, rsYieldRef}) {
    FSeries[r].SetSeriesType(type);
  }
}

void TScenario::SetDimensionCount(int n) {
  if (n != 1 && n != 2) return;
  if (n == DimensionCount()) return;
  ClearResults();
  ResizeDimensions(n);
  SetSeriesTypes();
}

int TScenario::GetVariedControl(int d) const {
  CheckDimension(d);
  return FVariedControls[U(d)];
}

// Dimension 0 names the x axis and dimension 1 the z axis, except that rent's z title is cleared;
// the state, CPUE and age series are not retitled.
void TScenario::RetitleForControl(int d) {
  const std::string name(ControlName(FVariedControls[U(d)]));
  for (TResultSeries r : {rsUtility, rsRent, rsYield, rsBiomass, rsRelRef, rsFishingRef, rsYieldRef}) {
    if (d == 0) {
      FSeries[r].SetXTitle(name);
    } else {
      FSeries[r].SetZTitle(r == rsRent ? std::string() : name);
    }
  }
}

void TScenario::SetVariedControl(int d, int code) {
  CheckDimension(d);
  if (code < 0 || code >= kControlCount) {
    throw Error(WithDetail(kIndexMismatch, "control code " + std::to_string(code) + " of 0.." +
                                               std::to_string(kControlCount - 1)));
  }
  FVariedControls[U(d)] = static_cast<std::uint8_t>(code);
  RebuildVariedSet();
  RetitleForControl(d);
}

// Negative counts become 0; for example 4 increments give every series groups of 5 points, and an
// unchanged count leaves results untouched.
void TScenario::SetIncrements(std::int32_t n) {
  n = std::max(n, 0);
  if (n == FIncrements) return;
  ClearResults();
  for (auto& s : FSeries) s.SetGroupSize(n + 1);
  FIncrements = n;
  ResizeLevels();
}

void TScenario::SetMaxAcceptableProbability(std::int32_t percent) {
  // For example 150 becomes 100; the limit control is then recomputed, which happens only in Monte
  // Carlo mode with levels present.
  FMaxProbability = std::clamp(percent, 0, 100);
  UpdateLimitControl();
}

void TScenario::ResetBoundaries(int i) {
  if (!FMonteCarlo || i < 0 || i >= kReferencePointCount) return;
  // Only density statistics are reset; mean statistics and indices out of range are left alone.
  // Reference point 0 alone gets a finite first bound.
  auto* density = dynamic_cast<TGraphPDFVector*>(FReferenceStats[U(i)].get());
  if (!density) return;
  if (density->GetLogScale()) {
    density->SetBoundaries(i == 0 ? 0.0 : kInfinity, -kInfinity);
  } else {
    density->SetBoundaries(i == 0 ? 1.0 : kInfinity, 0.0);
  }
}

void TScenario::SetMonteCarlo(bool flag) {
  if (flag == FMonteCarlo) return;
  FMonteCarlo = flag;
  for (int i = 0; i < kReferencePointCount; ++i) {
    if (!IsDensityReferencePoint(i)) continue;
    // Replacing the statistic objects discards anything accumulated for these reference points.
    if (flag) {
      FReferenceStats[U(i)] = std::make_unique<TGraphPDFVector>();
      ResetBoundaries(i);
    } else {
      FReferenceStats[U(i)] = std::make_unique<TStat>();
    }
  }
  TGraphSeries& state = FSeries[rsState];
  state.SetXTitle(flag ? "Resource State" : "Time");
  state.SetYTitle(flag ? "Probability Density" : "Resource State");
  state.SetView3D(flag);
  state.SetShowLegend(!flag);
  // A packed state series is left as it is; the marks of its sub-series are set only while it is
  // unpacked.
  if (!state.Packed()) {
    for (std::int32_t j = 0; j < state.SeriesCount(); ++j) state.Series(j).SetMarksVisible(flag);
  }
  // Re-applying dimension 0's control rebuilds the varied set and restores the x titles of the
  // level-based series.
  SetVariedControl(0, FVariedControls[0]);
}

void TScenario::SetComponentCount(std::int32_t n) {
  // A negative count empties the flags; existing flags stay and new ones are true.
  FComponentActive.resize(U(std::max(n, 0)), true);
}

void TScenario::SetComponentActive(std::int32_t i, bool flag) {
  if (i < 0 || U(i) >= FComponentActive.size()) {
    throw Error(WithDetail(
        kIndexMismatch, "component " + std::to_string(i) + " of " + std::to_string(FComponentActive.size())));
  }
  FComponentActive[U(i)] = flag;
}

// A null statistic raises the same error as an index out of range, so callers always get a
// reference they can use.
TStat& TScenario::ReferenceStat(int i) {
  if (i < 0 || i >= kReferencePointCount || !FReferenceStats[U(i)]) {
    throw Error(WithDetail(kIndexMismatch, "reference point " + std::to_string(i) + " has no statistic"));
  }
  return *FReferenceStats[U(i)];
}

const TStat& TScenario::ReferenceStat(int i) const {
  if (i < 0 || i >= kReferencePointCount || !FReferenceStats[U(i)]) {
    throw Error(WithDetail(kIndexMismatch, "reference point " + std::to_string(i) + " has no statistic"));
  }
  return *FReferenceStats[U(i)];
}

void TScenario::AssignSettings(const TScenario& source) {
  if (&source == this) return;
  // Setters run first so their side effects happen: results are cleared, arrays resized and
  // statistics swapped. The direct copies below then overwrite what those resizes produced.
  SetIncrements(source.FIncrements);
  SetSpeciesCount(source.SpeciesCount());
  SetGearCount(source.GearCount());
  SetSimulations(source.FSimulations);
  SetMonteCarlo(source.FMonteCarlo);
  FComponentActive = source.FComponentActive;
  FProbBelowLimit = source.FProbBelowLimit;
  FLevels = source.FLevels;
  FControlEnabled = source.FControlEnabled;
  FControlValues = source.FControlValues;
  FMinEnhSize = source.FMinEnhSize;
  FMaxEnhSize = source.FMaxEnhSize;
  FDefaultDiscount = source.FDefaultDiscount;
  FPriceCostRatio = source.FPriceCostRatio;
  FTargetControl = source.FTargetControl;
  FLimitControl = source.FLimitControl;
  FProjectionTime = source.FProjectionTime;
  // Goes through the setter so the state densities, if present, are recoloured and row 0 of the
  // probabilities recomputed, overwriting the copied row.
  SetLimitState(source.FLimitState);
  FMaxProbability = source.FMaxProbability;
  FUseFisherPreferences = source.FUseFisherPreferences;
  FUseFisherDiscount = source.FUseFisherDiscount;
  FUseFisherImportance = source.FUseFisherImportance;
  // Copied after FLevels, so a change of dimension count clears results and resizes the copied
  // rows; each varied control is then set, which retitles the axes.
  SetDimensionCount(source.DimensionCount());
  for (int d = 0; d < source.DimensionCount(); ++d) SetVariedControl(d, source.FVariedControls[U(d)]);
  // Brings the copied level and probability matrices to this scenario's dimensions and increments.
  ResizeLevels();
}

void TScenario::ClearResults() {
  // The statistic objects are cleared, not replaced, so a density stays a density; FLevels is
  // kept.
  for (auto& stat : FReferenceStats) {
    if (stat) stat->Clear();
  }
  // A density keeps the natural limits of its reference point across runs.
  for (int i = 0; i < kReferencePointCount; ++i) ResetBoundaries(i);
  FStartValues.clear();
  FTargetControl = 0.0;
  FLimitControl = 0.0;
  FLimitIndex = 0;
  FResults.clear();
  for (auto& s : FSeries) s.Clear();
}

void TScenario::Pack() {
  if (FPacked) return;
  for (auto& s : FSeries) s.Pack();
  FPacked = true;
}

void TScenario::Unpack() {
  if (!FPacked) return;
  for (auto& s : FSeries) s.Unpack();
  // The series style is restored after the series are unpacked.
  ResetSeriesStyle();
  FPacked = false;
}

}  // namespace qf
