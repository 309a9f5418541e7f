// Reading the control values of a scenario; an enhanced species' stocking limits.
#include "core/scenario_adapters.h"

#include <string>

#include "population/population_errors.h"

namespace qf {

namespace {

// Bounds-checked read shared by the three value accessors. A negative or too-large k raises, and
// the message names the index, the control and the array's size.
double Element(const TVariateArray& a, std::int32_t k, int code) {
  if (k < 0 || static_cast<size_t>(k) >= a.size()) {
    throw EPopulation(std::string(kPopulationIndexError) + ": element " + std::to_string(k) + " of the " +
                      std::string(ControlName(code)) + " control, which has " + std::to_string(a.size()));
  }
  return a[static_cast<size_t>(k)];
}

}  // namespace

bool TScenarioControls::Enabled(int code) const {
  return FScenario.ControlEnabled(code);
}
bool TScenarioControls::Varied(int code) const {
  return FScenario.IsVaried(code);
}

double TScenarioControls::Current(int code, std::int32_t k) const {
  // The cast selects the const overload of GetControlCurrent, so a read never goes through the
  // mutable accessor.
  return Element(static_cast<const TScenario&>(FScenario).GetControlCurrent(code), k, code);
}

double TScenarioControls::Target(int code, std::int32_t k) const {
  return Element(static_cast<const TScenario&>(FScenario).GetControlNew(code), k, code);
}

double TScenarioControls::InForce(int code, std::int32_t k) const {
  return Element(FScenario.GetStepValues(code), k, code);
}

void TScenarioControls::SetApplicable(int code, bool applicable) {
  // This can only switch a control off. A control the scenario has disabled stays disabled even
  // when applicable is true.
  FScenario.SetControlEnabled(code, FScenario.ControlEnabled(code) && applicable);
}

void SetStockingLimits(const TEnhNegExp& species, TScenario& s) {
  // The instance number picks the slot, so each enhanced species writes its own pair of size
  // limits.
  const std::int32_t k = species.GetInstanceNumber();
  s.SetMinEnhSize(k, species.Values()[static_cast<size_t>(epL0)]);
  s.SetMaxEnhSize(k, species.Values()[static_cast<size_t>(epLr)]);
  s.SetControlEnabled(ctStockingSize, true);
}

}  // namespace qf
