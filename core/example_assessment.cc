#include "core/example_assessment.h"

#include <cmath>

#include "population/enh_neg_exp.h"
#include "stats/multi_normal.h"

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

  static_cast<TEnhNegExp&>(*doc->GetPopulation(0)).LoadNorthSeaSoleExample();
  doc->SetGearName(0, "Beam trawl");
  // A multivariate normal over Linf and K, and a log-normal density over the gear's
  // catchability: log-scale mean ln 0.3 and variance ln 1.01 (a coefficient of variation of
  // about 10%).
  TPDFManager& m = doc->Parameters();
  const std::int32_t growth = m.LinkParameters(1, {epLinf, epK});
  auto& normal = static_cast<TMultiNormal&>(*m.GetDensity(growth));
  normal.SetMean(0, 46.0);
  normal.SetMean(1, 0.3);
  normal.Covariance().At(0, 0) = 5.29;
  normal.Covariance().At(0, 1) = -0.0414;
  normal.Covariance().At(1, 0) = -0.0414;
  normal.Covariance().At(1, 1) = 0.0009;
  normal.UpdateCovariance();
  const std::int32_t catchability =
      doc->GetGear(0)->GetFirstIndex() + doc->GetGear(0)->GetCatchabilityIndex();
  auto& q = static_cast<TMultiNormal&>(*m.GetDensity(m.LinkParameters(1, {catchability})));
  q.SetLogNormal(true);
  q.SetMean(0, std::log(0.3));
  q.Covariance().At(0, 0) = std::log(1.01);
  q.UpdateCovariance();

  // Illustrative economics: they complete the economic model.
  doc->Economics().SetPrice(0, 10000.0);
  doc->Economics().SetEffortCost(0, 1e8);

  TScenario& s = doc->CurrentScenario();
  doc->RenameCurrentScenario("Effort 0 to 2");
  s.GetControlCurrent(ctEffort)[0] = 1.0;
  s.GetControlNew(ctEffort)[0] = 1.0;
  s.GetControlMinimum(ctEffort)[0] = 0.0;
  s.GetControlMaximum(ctEffort)[0] = 2.0;
  s.SetControlEnabled(ctEffort, true);
  s.SetDimensionCount(1);
  doc->SetVariedControl(0, ctEffort);
  doc->SetIncrements(10);
  doc->SetMonteCarlo(true);
  doc->SetNumberOfSimulations(100);
  const std::int32_t horizon = doc->ProjectionHorizon();
  doc->SetProjectionLength(horizon);
  s.SetProjectionTime(horizon);
  doc->UpdateModel();
  return doc;
}

}  // namespace qf
