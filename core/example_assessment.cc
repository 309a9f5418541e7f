/*
 * Builds the example assessment the program ships, ready to analyse: it fills in the names and
 * units, loads the sole parameter set into the first population, names the gear and sets prices
 * and costs. It then sets the current scenario to vary effort with Monte Carlo runs over the
 * projection horizon, and finishes with UpdateModel.
 */
#include "core/example_assessment.h"

#include "population/enh_neg_exp.h"

namespace qf {

std::unique_ptr<TKovaCatchEffort> MakeNorthSeaSoleExample() {
  auto doc = TKovaCatchEffort::NewAssessment();
  doc->SetName("North Sea sole enhancement");
  doc->SetInfo(BasicInfo::FisheryName, "North Sea sole");
  doc->SetInfo(BasicInfo::FisheryArea, "Southern North Sea");
  doc->SetSpeciesGroup("Sole");
  doc->SetInfo(BasicInfo::CatchUnit, "t");
  doc->SetInfo(BasicInfo::EffortUnit, "relative effort");
  doc->SetInfo(BasicInfo::LengthUnit, "cm");
  doc->SetInfo(BasicInfo::TimeUnit, "years");

  // The cast requires the new assessment's first population to be a TEnhNegExp.
  static_cast<TEnhNegExp&>(*doc->GetPopulation(0)).LoadNorthSeaSoleExample();
  doc->SetGearName(0, "Beam trawl");
  // The densities over Linf and K and over the gear's catchability join them once the density
  // manager holds densities.

  // Illustrative economics: they complete the economic model.
  doc->Economics().SetPrice(0, 10000.0);
  doc->Economics().SetEffortCost(0, 1e8);

  // The reference stays valid across the rename, because RenameCurrentScenario moves only the
  // owning pointer and not the scenario itself.
  TScenario& s = doc->CurrentScenario();
  doc->RenameCurrentScenario("Effort 0 to 2");
  s.GetControlCurrent(ctEffort)[0] = 1.0;
  s.GetControlNew(ctEffort)[0] = 1.0;
  s.GetControlMinimum(ctEffort)[0] = 0.0;
  s.GetControlMaximum(ctEffort)[0] = 2.0;
  s.SetControlEnabled(ctEffort, true);
  s.SetDimensionCount(1);
  doc->SetVariedControl(0, ctEffort);
  // Ten increments also set the economics' step count to 11.
  doc->SetIncrements(10);
  doc->SetMonteCarlo(true);
  doc->SetNumberOfSimulations(100);
  const std::int32_t horizon = doc->ProjectionHorizon();
  doc->SetProjectionLength(horizon);
  s.SetProjectionTime(horizon);
  // Called last, so that the parameter list, the bounds and the scenario settings reflect
  // everything set above.
  doc->UpdateModel();
  return doc;
}

}  // namespace qf
