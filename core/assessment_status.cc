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
  const TPDFManager& m = *FDensities;
  const bool covered = m.GetActive() && (!m.GetMonteCarlo() || m.GetRunCount() == NumberOfSimulations());
  std::vector<TStatusLine> lines = {{"All parameters covered", covered}};
  for (std::int32_t d = 0; d < m.GetDensityCount(); ++d) {
    const TPDF& density = *m.GetDensity(d);
    const auto* list = dynamic_cast<const TKernelPDFList*>(&density);
    lines.push_back({density.GetTitle(), !list || list->IsComplete()});
  }
  return lines;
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
