// What ties a population to a whole TScenario, kept above both: the scenario as the control
// values that gears and populations read (the analysis run wraps its current scenario in a
// TScenarioControls and hands that to every regime operation), and an enhanced species'
// stocking size limits.
#pragma once

#include "population/controls.h"
#include "population/enh_neg_exp.h"
#include "scenario/scenario.h"

namespace qf {

// Current: the scenario's Current array; Target: its New array; InForce: its step values
// (the running combination's values when the control is varied, else New); Enabled: the
// control is in use; Varied: some dimension varies it. SetApplicable(c, flag) enables c
// again only when the scenario uses it and flag holds (the scenario's own enabling rules
// apply). Elements outside an array raise EPopulation "Population index error". The scenario
// must outlive the wrapper.
class TScenarioControls : public TControlValues {
 public:
  explicit TScenarioControls(TScenario& scenario) : FScenario(scenario) {}

  bool Enabled(int code) const override;
  bool Varied(int code) const override;
  double Current(int code, std::int32_t k) const override;
  double Target(int code, std::int32_t k) const override;
  double InForce(int code, std::int32_t k) const override;
  void SetApplicable(int code, bool applicable) override;

 private:
  TScenario& FScenario;
};

// The scenario's stocking size limits for the species are its [L0, Lr], and Stocking Size is
// enabled.
void SetStockingLimits(const TEnhNegExp& species, TScenario& s);

}  // namespace qf
