/*
 * Builds each thread's own copies of a run's models and evaluates draws on them. SaveModelSections
 * clears the data columns' identities and writes the gears, populations and economic model into
 * byte sections. Each TRunWorker loads its own copies from those sections, with species 0 made by
 * makeFirst and the other species linked to it. A draw goes EnterCombination, then StartDraw, then
 * projection, then Fill and ReferencePoints, giving one TDrawRecord. An Error resets the cached
 * combination key, so the next draw applies the regime again.
 */
#include "core/analysis_worker.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <typeinfo>

#include "core/analysis_run.h"
#include "core/assessment_basics.h"
#include "population/enh_neg_exp.h"
#include "population/logistic.h"
#include "population/neg_exp.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {
namespace {

// Shorthand for the signed-to-size_t casts of indices and sizes below.
size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

constexpr const char* kStateNowNotPositive = "State now not positive";

// Pairs StartNewRegime/UseScenarioRegimeNow with UseCurrentRegimeNow/StartCurrentRegime, so a
// reference point search that raises leaves no regime half-applied.
class TScenarioRegimeNow {
 public:
  // FApplied counts only the populations switched to the scenario regime; the destructor switches
  // back exactly those.
  TScenarioRegimeNow(GearArray& gears, PopulationArray& populations, TControlTable& controls)
      : FGears(gears), FPopulations(populations), FControls(controls) {
    for (auto& g : FGears) g->StartNewRegime();
    for (auto& p : FPopulations) {
      p->UseScenarioRegimeNow(FControls);
      ++FApplied;
    }
  }
  // Populations go back to the current regime first, then the gears, the reverse of construction
  // order.
  ~TScenarioRegimeNow() {
    for (size_t i = 0; i < FApplied; ++i) {
      try {
        FPopulations[i]->UseCurrentRegimeNow(FControls);
      } catch (const Error&) {
        // The current regime was applied to this population before; it cannot fail now.
      }
    }
    for (auto& g : FGears) g->StartCurrentRegime();
  }
  TScenarioRegimeNow(const TScenarioRegimeNow&) = delete;
  TScenarioRegimeNow& operator=(const TScenarioRegimeNow&) = delete;

 private:
  GearArray& FGears;
  PopulationArray& FPopulations;
  TControlTable& FControls;
  size_t FApplied = 0;
};

// Writes with the current format version, the same version the worker constructor sets on its
// readers. The writer is destroyed before the bytes are taken.
template <class F>
std::string Section(F&& write) {
  std::ostringstream out;
  {
    TWriter w(out, TAssessmentBasics::kCurrentVersion);
    write(w);
  }
  return out.str();
}

// typeid matches the exact dynamic type, so a class derived from one of these falls through to the
// refusal. Each maker returns an object built with 0, which Load fills later.
std::function<std::unique_ptr<TPopulation>()> DefaultMaker(const TPopulation& first) {
  const std::type_info& type = typeid(first);
  if (type == typeid(TEnhNegExp)) return [] { return std::make_unique<TEnhNegExp>(0); };
  if (type == typeid(TLogistic)) return [] { return std::make_unique<TLogistic>(0); };
  if (type == typeid(TNegExp)) return [] { return std::make_unique<TNegExp>(0); };
  if (type == typeid(TPopulation)) return [] { return std::make_unique<TPopulation>(0); };
  throw EKova(std::string(kAnalysisCannotRun) + "(the population model cannot be copied for the workers)");
}

// NumberDataVectors gives consecutive numbers from 1, populations before gears. For each number,
// only the first vector found, searching populations before gears, has its identity cleared.
void ForgetColumnNumbers(const std::vector<TPopulation*>& populations, const std::vector<TGear*>& gears) {
  std::int32_t next = 1;
  for (TPopulation* p : populations) p->NumberDataVectors(next);
  for (TGear* g : gears) g->NumberDataVectors(next);
  for (std::int32_t id = 1; id < next; ++id) {
    TDataVector* v = nullptr;
    for (TPopulation* p : populations) {
      if (!v) v = p->FindDataVector(id);
    }
    for (TGear* g : gears) {
      if (!v) v = g->FindDataVector(id);
    }
    if (v) v->ClearIdentity();
  }
}

}  // namespace

TModelSections SaveModelSections(const std::vector<TPopulation*>& populations,
                                 const std::vector<TGear*>& gears, TEconomicModel& economics,
                                 std::function<std::unique_ptr<TPopulation>()> makeFirst) {
  // The identities are cleared before anything is written, so the sections are saved without them.
  ForgetColumnNumbers(populations, gears);
  TModelSections sections;
  sections.gearCount = static_cast<std::int32_t>(gears.size());
  sections.speciesCount = static_cast<std::int32_t>(populations.size());
  sections.gears = Section([&](TWriter& w) {
    for (TGear* g : gears) g->Save(w);
  });
  sections.populations = Section([&](TWriter& w) {
    for (TPopulation* p : populations) p->Save(w);
  });
  sections.economics = Section([&](TWriter& w) { economics.Save(w); });
  // Without a maker, species 0's exact type picks one; at(0) throws std::out_of_range when there
  // are no populations.
  sections.makeFirst = makeFirst ? std::move(makeFirst) : DefaultMaker(*populations.at(0));
  return sections;
}

// For the status quo every target and in-force value is the current one and nothing is varied.
// Otherwise the target is the new value, in force holds the combination's step values, and varied
// follows the scenario. Enabled is copied in both cases.
TControlTable ControlsOf(const TScenario& s, bool statusQuo) {
  TControlTable t;
  for (int code = 0; code < kControlCount; ++code) {
    const TVariateArray& current = s.GetControlCurrent(code);
    t.SetCurrent(code, current);
    t.SetTarget(code, statusQuo ? current : s.GetControlNew(code));
    t.SetInForce(code, statusQuo ? current : s.GetStepValues(code));
    t.SetEnabled(code, s.ControlEnabled(code));
    t.SetVaried(code, !statusQuo && s.IsVaried(code));
  }
  return t;
}

// Sections are read in the order they were saved. Species 0 is loaded first because each later
// species is created linked to it.
TRunWorker::TRunWorker(const TModelSections& sections, const TControlTable& first, double priceCostRatio,
                       std::int32_t projectionLength)
    : FControls(first) {
  std::istringstream gearBytes(sections.gears);
  TReader gr(gearBytes);
  gr.SetFormatVersion(TAssessmentBasics::kCurrentVersion);
  for (std::int32_t g = 0; g < sections.gearCount; ++g) FGears.push_back(std::make_unique<TGear>(gr));

  std::istringstream populationBytes(sections.populations);
  TReader pr(populationBytes);
  pr.SetFormatVersion(TAssessmentBasics::kCurrentVersion);
  for (std::int32_t k = 0; k < sections.speciesCount; ++k) {
    std::unique_ptr<TPopulation> p;
    if (k == 0) {
      p = sections.makeFirst();
    } else {
      FPopulations[0]->CreateLinked(p, k);
    }
    p->Load(pr);
    FPopulations.push_back(std::move(p));
  }
  // Only species 0 receives the gears; the linked species refresh from it once all are loaded.
  if (!FPopulations.empty()) {
    FPopulations[0]->SetGears(FGears);
    for (size_t k = 1; k < FPopulations.size(); ++k) FPopulations[k]->RefreshFromMaster();
  }
  for (auto& p : FPopulations) {
    // A data column that could not be resolved after loading refuses the run with
    // kAnalysisCopyFailed.
    if (p->FindUnresolvedDataVector()) throw EKova(std::string(kAnalysisCopyFailed));
  }

  std::istringstream economicBytes(sections.economics);
  TReader er(economicBytes);
  er.SetFormatVersion(TAssessmentBasics::kCurrentVersion);
  FEconomics = std::make_unique<TEconomicModel>(er);
  // The ratio passed in replaces whatever the loaded model held.
  FEconomics->SetPriceCostRatio(priceCostRatio);

  // A length below 1 keeps the loaded projection lengths.
  if (projectionLength >= 1) {
    for (auto& p : FPopulations) p->SetProjectionLength(projectionLength);
  }
  std::int32_t counter = 0;
  for (auto& p : FPopulations) p->ApplyCurrentRegime(FControls, counter);
  for (auto& g : FGears) g->ApplyCurrentControls(FControls);
}

TRunWorker::~TRunWorker() {
  // Linked populations refer to species 0, so they go first.
  while (!FPopulations.empty()) FPopulations.pop_back();
}

// The key caches the applied combination. It is set to -1 before applying, so a throw partway
// through leaves -1 and the next call applies the combination again.
void TRunWorker::EnterCombination(const TCombinationSnapshot& combination) {
  if (combination.key == FCombinationKey) return;
  FCombinationKey = -1;
  FControls = combination.controls;
  // Every population, whichever control is varied: a varied stocking density must reach
  // species 1 onward too.
  for (auto& p : FPopulations) p->ApplyScenarioRegime(FControls);
  for (auto& g : FGears) g->ApplyScenarioControls(FControls);
  FCombinationKey = combination.key;
}

// Everything a draw may have changed in the copies is set again from the combination and the
// values: the gears' parameters, Lc and effort series (a quota scales the effort it cannot
// meet), and the enhancement model's warm start.
void TRunWorker::StartDraw(const TControlTable& controls, const TVariateArray& values) {
  for (auto& g : FGears) {
    g->GetValuesFrom(values);
    g->ApplyCurrentControls(controls);
    g->ApplyScenarioControls(controls);
    if (controls.Enabled(ctCatchQuota)) g->BuildEffortSeries(controls);
    g->UseCurrentLc();
  }
  for (auto& p : FPopulations) {
    if (auto* enh = dynamic_cast<TEnhNegExp*>(p.get())) enh->ForgetEquilibrium();
  }
}

// A draw is valid only when every population projects and Fill finds every stock now positive;
// reference points are computed only then. On Error the record is reset, dropping partial sums,
// and keeps the message as its cause.
TDrawRecord TRunWorker::Evaluate(const TCombinationSnapshot& combination, const TVariateArray& values) {
  TDrawRecord record;
  try {
    EnterCombination(combination);
    StartDraw(FControls, values);
    for (auto& p : FPopulations) {
      if (!p->Project(values)) {
        record.cause = kInvalidProjection;
        return record;
      }
    }
    Fill(record, combination);
    if (!record.cause.empty()) return record;
    ReferencePoints(record, FControls);
    record.valid = true;
  } catch (const Error& e) {
    record = TDrawRecord{};
    record.cause = e.what();
    // The regime of the combination may be half-applied: apply it afresh for the next draw.
    FCombinationKey = -1;
  }
  return record;
}

// Enters and starts the draw like Evaluate, but only projects and converts catch to rates. It
// returns false on an invalid projection or an Error and keeps no cause.
bool TRunWorker::ProjectRates(const TCombinationSnapshot& combination, const TVariateArray& values) {
  try {
    EnterCombination(combination);
    StartDraw(FControls, values);
    for (auto& p : FPopulations) {
      if (!p->Project(values)) return false;
    }
    for (auto& p : FPopulations) p->ConvertCatchToRate();
    return true;
  } catch (const Error&) {
    FCombinationKey = -1;
    return false;
  }
}

// Sums catch at the last catch step and end biomass over all species, along with the six
// enhancement components in a fixed order. Numbers at age are widened to the longest age count.
// Each trajectory is stock relative to stock now, so 250 against a stock now of 500 gives 0.5.
void TRunWorker::Fill(TDrawRecord& record, const TCombinationSnapshot& combination) {
  for (auto& p : FPopulations) {
    record.totalCatch += p->CatchAt(p->LastCatchStep());
    record.totalBiomass += p->StockAt(p->GetEndStep());
    if (const auto* enh = dynamic_cast<const TEnhNegExp*>(p.get())) {
      record.hasComponents = true;
      const double values[6] = {enh->WildCatch(),   enh->HatcheryCatch(),   enh->StockedCatch(),
                                enh->WildBiomass(), enh->HatcheryBiomass(), enh->StockedBiomass()};
      for (size_t i = 0; i < 6; ++i) record.components[i] += values[i];
      const int ages = enh->Wild().GetLength();
      if (record.numbersAtAge.size() < U(ages)) record.numbersAtAge.resize(U(ages), 0.0);
      for (int a = 0; a < ages; ++a) {
        record.numbersAtAge[U(a)] += enh->Wild()[a] + enh->Hatchery()[a] + enh->Stocked()[a];
      }
    }
    // Runs after this species' totals are read and before the catch rates are read below.
    p->ConvertCatchToRate();
    const double now = p->StockNow();
    // The negated comparison also rejects NaN, which fails every comparison.
    if (!(now > 0.0) || !std::isfinite(now)) {
      record.cause = kStateNowNotPositive;
      return;
    }
    TVariateArray relative(U(p->GetEndStep()) + 1);
    for (std::int32_t t = 0; t <= p->GetEndStep(); ++t) relative[U(t)] = p->StockAt(t) / now;
    record.trajectories.push_back(std::move(relative));
    record.nowSteps.push_back(p->GetNowStep());
  }

  // Absolute effort and catch rates from the step now to the last step the projection writes.
  const TPopulation& first = *FPopulations[0];
  const std::int32_t now = first.GetNowStep();
  const std::int32_t last = first.LastCatchStep();
  // Counts the steps from now to the last catch step, at least 1. For now 20 and last 199 that is
  // 180 steps, indexed from now.
  const size_t units = U(std::max(last - now + 1, 1));
  TVariateMatrix effort(FGears.size(), TVariateArray(units, 0.0));
  for (size_t g = 0; g < FGears.size(); ++g) {
    for (size_t t = 0; t < units; ++t) effort[g][t] = FGears[g]->EffortAt(now + static_cast<std::int32_t>(t));
  }
  std::vector<TVariateMatrix> rates(FPopulations.size(), TVariateMatrix(FGears.size(), TVariateArray(units)));
  for (size_t s = 0; s < FPopulations.size(); ++s) {
    for (size_t g = 0; g < FGears.size(); ++g) {
      for (size_t t = 0; t < units; ++t) {
        rates[s][g][t] = FPopulations[s]->GearCatchRateAt(static_cast<std::int32_t>(g),
                                                          now + static_cast<std::int32_t>(t));
      }
    }
  }
  // Effort is per gear and step, rates are per species, gear and step, and the combination's
  // control cost is passed along.
  record.economics = FEconomics->EvaluateDraw(effort, rates, combination.controlCost);
}

// The regime guard keeps the scenario regime applied during the searches and restores the current
// regime when it goes out of scope, even if a search raises. Utility comes from this worker's own
// economic model.
void TRunWorker::ReferencePoints(TDrawRecord& record, TControlTable& controls) {
  const TEconomicModel& economics = *FEconomics;
  const TUtilityFunction u = [&economics](const TVariateArray& x) { return economics.Utility(x); };
  TScenarioRegimeNow regime(FGears, FPopulations, controls);
  for (auto& p : FPopulations) {
    p->ComputeReferencePoints(u);
    record.referencePoints.push_back(p->ReferencePoints());
  }
}

// Uses the worker's present controls rather than a combination. On an invalid projection it
// returns false, with catchNow and effortNow left all zero. Effort is read at species 0's now
// step.
bool TRunWorker::ProjectStatusQuo(const TVariateArray& values, TVariateArray& catchNow,
                                  TVariateArray& effortNow) {
  StartDraw(FControls, values);
  catchNow.assign(FPopulations.size(), 0.0);
  effortNow.assign(FGears.size(), 0.0);
  for (auto& p : FPopulations) {
    if (!p->Project(values)) return false;
  }
  for (size_t s = 0; s < FPopulations.size(); ++s) catchNow[s] = FPopulations[s]->CurrentCatch();
  const std::int32_t now = FPopulations.empty() ? 0 : FPopulations[0]->GetNowStep();
  for (size_t g = 0; g < FGears.size(); ++g) effortNow[g] = FGears[g]->EffortAt(now);
  return true;
}

// Unlike ReferencePoints this does not switch regime, so the points are computed under whatever
// regime is applied at the time.
std::vector<std::array<double, kReferencePointCount>> TRunWorker::StatusQuoPoints() {
  std::vector<std::array<double, kReferencePointCount>> points;
  const TEconomicModel& economics = *FEconomics;
  const TUtilityFunction u = [&economics](const TVariateArray& x) { return economics.Utility(x); };
  for (auto& p : FPopulations) {
    p->ComputeReferencePoints(u);
    points.push_back(p->ReferencePoints());
  }
  return points;
}

}  // namespace qf
