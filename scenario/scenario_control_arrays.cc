// The eight management controls of TScenario: their value arrays, the rules that let a
// control be enabled, and the stocking-size limits.
#include <algorithm>
#include <string>

#include "numeric/vector.h"
#include "scenario/scenario.h"

namespace qf {
namespace {

// Converts a signed index or count to size_t with no range check of its own.
size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

// Never returns, so Control needs no return after calling it; it raises the general Error.
[[noreturn]] void BadControlCode(int code) {
  throw Error(WithDetail(kIndexMismatch, "control code " + std::to_string(code) + " of 0.." +
                                             std::to_string(kControlCount - 1)));
}

// For example, species 5 with a count of 3 gives "species 5 of 0..2".
std::string SpeciesOf(std::int32_t species, std::int32_t count) {
  return "species " + std::to_string(species) + " of 0.." + std::to_string(count - 1);
}

}  // namespace

// Every control accessor comes through here, so each code is range-checked before use; the four
// arrays are indexed kMinimum, kCurrent, kMaximum, kNew.
std::array<TVariateArray, 4>& TScenario::Control(int code) {
  if (code < 0 || code >= kControlCount) BadControlCode(code);
  return FControlValues[U(code)];
}

const std::array<TVariateArray, 4>& TScenario::Control(int code) const {
  if (code < 0 || code >= kControlCount) BadControlCode(code);
  return FControlValues[U(code)];
}

TVariateArray& TScenario::GetControlCurrent(int code) {
  return Control(code)[kCurrent];
}
TVariateArray& TScenario::GetControlMinimum(int code) {
  return Control(code)[kMinimum];
}
TVariateArray& TScenario::GetControlMaximum(int code) {
  return Control(code)[kMaximum];
}
TVariateArray& TScenario::GetControlNew(int code) {
  return Control(code)[kNew];
}
const TVariateArray& TScenario::GetControlCurrent(int code) const {
  return Control(code)[kCurrent];
}
const TVariateArray& TScenario::GetControlMinimum(int code) const {
  return Control(code)[kMinimum];
}
const TVariateArray& TScenario::GetControlMaximum(int code) const {
  return Control(code)[kMaximum];
}
const TVariateArray& TScenario::GetControlNew(int code) const {
  return Control(code)[kNew];
}

// The dimension is checked by GetVariedControl before the control is looked up.
TVariateArray& TScenario::GetVariedMinimum(int d) {
  return GetControlMinimum(GetVariedControl(d));
}
TVariateArray& TScenario::GetVariedMaximum(int d) {
  return GetControlMaximum(GetVariedControl(d));
}

// Shrinking drops trailing values and growing adds zeros; enabled flags are not rechecked until
// RevalidateControls runs.
void TScenario::SetGearCount(std::int32_t n) {
  for (int code : {ctEffort, ctSeasonStart, ctSeasonLength, ctLength50}) {
    for (auto& a : Control(code)) a.resize(U(std::max(n, 0)), 0.0);
  }
}

// The stocking-size limits FMinEnhSize and FMaxEnhSize are not resized here; their setters grow
// them on demand.
void TScenario::SetSpeciesCount(std::int32_t n) {
  for (int code : {ctCatchQuota, ctStockingDensity, ctStockingSize}) {
    for (auto& a : Control(code)) a.resize(U(std::max(n, 0)), 0.0);
  }
}

// The counts are read from one array only: Effort's Current for gears and Catch Quota's Current
// for species.
std::int32_t TScenario::GearCount() const {
  return static_cast<std::int32_t>(GetControlCurrent(ctEffort).size());
}

std::int32_t TScenario::SpeciesCount() const {
  return static_cast<std::int32_t>(GetControlCurrent(ctCatchQuota).size());
}

// The first dimension that varies the code wins, so when both vary the same control, dimension 0's
// step values are returned.
const TVariateArray& TScenario::GetStepValues(int code) const {
  for (size_t d = 0; d < FVariedControls.size(); ++d) {
    if (FVariedControls[d] == code) return FStepValues[d];
  }
  return GetControlNew(code);
}

void TScenario::SetMinEnhSize(std::int32_t species, double x) {
  if (species < 0 || species >= SpeciesCount()) {
    throw Error(
        WithDetail(std::string(kIndexMismatch) + " SetMinEnhSize", SpeciesOf(species, SpeciesCount())));
  }
  // The index is checked against the species count, not the array length; the array grows on
  // demand with zeros and never shrinks.
  if (FMinEnhSize.size() < U(SpeciesCount())) FMinEnhSize.resize(U(SpeciesCount()), 0.0);
  FMinEnhSize[U(species)] = x;
}

void TScenario::SetMaxEnhSize(std::int32_t species, double x) {
  if (species < 0 || species >= SpeciesCount()) {
    throw Error(
        WithDetail(std::string(kIndexMismatch) + " SetMaxEnhSize", SpeciesOf(species, SpeciesCount())));
  }
  if (FMaxEnhSize.size() < U(SpeciesCount())) FMaxEnhSize.resize(U(SpeciesCount()), 0.0);
  FMaxEnhSize[U(species)] = x;
}

// For example, minima {1, 2} with maxima {1, 3} are valid; maxima {1, 2} are not, and arrays of
// unequal length are not valid either.
bool TScenario::IsRangeValid(int code) const {
  const auto& c = Control(code);
  const TVariateArray& lo = c[kMinimum];
  const TVariateArray& hi = c[kMaximum];
  if (lo.empty() || lo.size() != hi.size()) return false;
  bool someWider = false;
  for (size_t k = 0; k < lo.size(); ++k) {
    if (hi[k] < lo[k]) return false;
    if (hi[k] > lo[k]) someWider = true;
  }
  return someWider;
}

// The rule of each control on element k (C = Current, N = New):
//   Effort: C > 0 and N >= 0; Catch Quota: C >= 0, N >= 0 and N differs from a zero C;
//   Refuge, season start and length, stocking density: C >= 0 and N >= 0;
//   Length 50% selectivity: C > 0 and N > 0;
//   Stocking size: C, N and Maximum within the species' admissible sizes (bounds included).
bool TScenario::ElementRuleHolds(int code, size_t k) const {
  // k must be within Current and New; SetControlEnabled checks the array shapes before calling
  // this.
  const auto& v = Control(code);
  const double c = v[kCurrent][k];
  const double n = v[kNew][k];
  switch (code) {
    case ctEffort:
      return c > 0.0 && n >= 0.0;
    case ctCatchQuota:
      // When C counts as zero, N must differ from it: C = 0 with N = 0 fails, C = 0 with N = 5
      // passes, and C = 3 with N = 3 passes.
      return c >= 0.0 && n >= 0.0 && (!IsZeroValue(c) || n != c);
    case ctLength50:
      return c > 0.0 && n > 0.0;
    case ctStockingSize: {
      // A species without stored size limits fails the rule.
      if (k >= FMinEnhSize.size() || k >= FMaxEnhSize.size()) return false;
      const double lo = FMinEnhSize[k];
      const double hi = FMaxEnhSize[k];
      auto within = [&](double x) { return x >= lo && x <= hi; };
      // The Minimum is not tested here; with limits 10..50, C = 20, N = 30 and Maximum = 60 fail.
      return within(c) && within(n) && within(v[kMaximum][k]);
    }
    default:
      return c >= 0.0 && n >= 0.0;
  }
}

// Disabling always sticks. Enabling also needs all four arrays of one nonzero length, and every
// element strictly wider, which is stricter than IsRangeValid.
void TScenario::SetControlEnabled(int code, bool flag) {
  const auto& v = Control(code);
  bool enabled = flag;
  if (enabled) {
    const size_t m = v[kMinimum].size();
    const bool shaped = m > 0 && v[kMaximum].size() == m && v[kCurrent].size() == m && v[kNew].size() == m;
    if (!shaped) enabled = false;
    for (size_t k = 0; enabled && k < m; ++k) {
      if (!(v[kMaximum][k] > v[kMinimum][k]) || !ElementRuleHolds(code, k)) enabled = false;
    }
  }
  FControlEnabled[U(code)] = enabled;
}

bool TScenario::ControlEnabled(int code) const {
  // Called only for its range check, so a bad code throws before FControlEnabled is indexed.
  Control(code);
  return FControlEnabled[U(code)];
}

void TScenario::RevalidateControls() {
  // Re-runs the checks for controls already flagged; disabled ones stay disabled, so call this
  // after values or counts change.
  for (int code = 0; code < kControlCount; ++code) SetControlEnabled(code, FControlEnabled[U(code)]);
}

// k counts from 0 in code order; with controls 1, 4 and 6 enabled, k = 1 gives 4, while k = 3 or a
// negative k gives 0.
int TScenario::GetEnabledControl(int k) const {
  int seen = 0;
  for (int code = 0; code < kControlCount; ++code) {
    if (!FControlEnabled[U(code)]) continue;
    if (seen == k) return code;
    ++seen;
  }
  return 0;
}

}  // namespace qf
