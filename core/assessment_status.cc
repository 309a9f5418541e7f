// The status lines the main window shows in its check lists, and the test that the controls
// are set.
#include "core/assessment_document.h"
#include "vocabulary/control_codes.h"

namespace qf {

bool TKovaCatchEffort::ControlsSet() const {
  try {
    const TScenario& s = CurrentScenario();
    for (double x : s.GetControlCurrent(ctEffort)) {
      if (!(x > 0.0)) return false;
    }
    for (double x : s.GetControlNew(ctEffort)) {
      if (!(x > 0.0)) return false;
    }
    for (int d = 0; d < s.DimensionCount(); ++d) {
      const int code = s.GetVariedControl(d);
      const TVariateArray& lo = s.GetControlMinimum(code);
      const TVariateArray& hi = s.GetControlMaximum(code);
      if (lo.empty() || lo.size() != hi.size()) continue;
      bool all = true;
      for (size_t k = 0; k < lo.size(); ++k) all = all && lo[k] < hi[k];
      if (all) return true;
    }
    return false;
  } catch (const Error&) {
    return false;
  }
}

std::vector<TStatusLine> TKovaCatchEffort::ListParameterStatus() const {
  const TParameterList& list = *FDensities;
  bool covered = list.GetActive();
  for (std::int32_t i = 0; covered && i < list.ParamCount(); ++i) covered = list.IsValueValid(i);
  // Monte Carlo would also need the run count to equal the simulations; it needs densities,
  // and there is one line per density component after this one once there are any.
  return {{"All parameters covered", covered}};
}

std::vector<TStatusLine> TKovaCatchEffort::ListEconomicsStatus() const {
  return {{"Economic model set", FEconomics->IsComplete()}};
}

std::vector<TStatusLine> TKovaCatchEffort::ListControlsStatus() const {
  std::vector<TStatusLine> lines = {{"Controls set", ControlsSet()}};
  if (FPopulations.empty()) return lines;
  const TScenario& s = CurrentScenario();
  for (int code = 0; code < kControlCount; ++code) {
    if (FPopulations[0]->SupportsControl(code))
      lines.push_back({std::string(ControlName(code)), s.ControlEnabled(code)});
  }
  return lines;
}

}  // namespace qf
