// The combined parameter list: rebuilding it after structural changes with the densities
// following their parameters, the parameter accessors and UpdateModel.
#include <map>
#include <utility>

#include "core/assessment_document.h"
#include "core/scenario_adapters.h"
#include "population/enh_neg_exp.h"

namespace qf {
namespace {

// Throws EKova with the index-mismatch message followed by the index and the count, such as "
// (parameter 5 of 3)", so the accessors below never pass an out-of-range index on to FDensities.
void CheckParameterIndex(const TParameterList& list, std::int32_t i) {
  if (i < 0 || i >= list.ParamCount()) {
    throw EKova(std::string(kKovaIndexMismatch) + " (parameter " + std::to_string(i) + " of " +
                std::to_string(list.ParamCount()) + ")");
  }
}

}  // namespace

std::string TKovaCatchEffort::GetParameterName(std::int32_t i) const {
  CheckParameterIndex(*FDensities, i);
  return FDensities->GetParamName(i);
}

std::string TKovaCatchEffort::GetParameterDescription(std::int32_t i) const {
  CheckParameterIndex(*FDensities, i);
  return FDensities->GetDescription(i);
}

void TKovaCatchEffort::SetParameterDescription(std::int32_t i, const std::string& text) {
  CheckParameterIndex(*FDensities, i);
  FDensities->SetDescription(i, text);
}

std::string TKovaCatchEffort::GetParameterSummary(std::int32_t i) const {
  CheckParameterIndex(*FDensities, i);
  return " ";  // no parameter has a density yet
}

void TKovaCatchEffort::ResetParameters() {
  // A count of 0 empties the list; FStructureChanged then makes the next RelinkParameters rebuild
  // it even if no population or gear reports a change, and the model stops being fixed.
  FDensities->SetParamCount(0);
  FStructureChanged = true;
  SetModelFixed(false);
}

TRelinkResult TKovaCatchEffort::RelinkParameters() {
  TRelinkResult result;
  // A rebuild happens only when the structure flag is set or some population or gear reports a
  // change; otherwise only the values are refreshed further down.
  bool changed = FStructureChanged;
  for (const auto& p : FPopulations) changed = changed || p->IsChanged();
  for (const auto& g : *FGears) changed = changed || g->IsChanged();
  if (changed) {
    // The old keys are moved out before the rebuild so that they survive long enough to map old
    // indices to new ones; clear() leaves FParamKeys empty for AppendKeysOf to refill.
    const std::vector<TParamKey> oldKeys = std::move(FParamKeys);
    FParamKeys.clear();
    ResetParameters();
    std::int32_t offset = 0;
    // Populations are appended before gears, and this order is the layout of the combined list;
    // one offset counter is handed to each owner as its parameters are appended.
    for (size_t i = 0; i < FPopulations.size(); ++i) {
      TPopulation& p = *FPopulations[i];
      p.AppendParamsTo(*FDensities);
      p.AssignOffsets(offset);
      p.ClearChanged();
      AppendKeysOf(p, FPopulationIds[i]);
    }
    for (size_t i = 0; i < FGears->size(); ++i) {
      TGear& g = *(*FGears)[i];
      g.AppendParamsTo(*FDensities);
      g.AssignOffsets(offset);
      g.ClearChanged();
      AppendKeysOf(g, FGearIds[i]);
    }
    // Maps each (owner id, parameter name) key to its new index; if a key repeats, emplace keeps
    // its first index.
    std::map<std::pair<std::uint64_t, std::string>, std::int32_t> where;
    for (size_t i = 0; i < FParamKeys.size(); ++i) {
      where.emplace(std::make_pair(FParamKeys[i].owner, FParamKeys[i].name), static_cast<std::int32_t>(i));
    }
    result.newIndexOf.reserve(oldKeys.size());
    // Each old parameter gets its new index, or -1 when its key is gone: old keys [(A, Linf), (B,
    // q)] and new keys [(B, q)] give newIndexOf = [-1, 0].
    for (const auto& key : oldKeys) {
      const auto found = where.find({key.owner, key.name});
      result.newIndexOf.push_back(found == where.end() ? -1 : found->second);
    }
    result.deletedDensities = FDensities->RemapParameters(result.newIndexOf);
    result.rebuilt = true;
    FStructureChanged = false;
    // Only a rebuilding call stores its result here; a later call with no changes returns a
    // freshly built result instead.
    FLastRelink = result;
  }
  // Values are refreshed on every call, rebuilt or not. Each owner writes its own values into an
  // array sized to the list, and a slot that no owner writes stays 0.
  TVariateArray values(static_cast<size_t>(FDensities->ParamCount()), 0.0);
  for (const auto& p : FPopulations) p->PutValuesTo(values);
  for (const auto& g : *FGears) g->PutValuesTo(values);
  for (std::int32_t i = 0; i < FDensities->ParamCount(); ++i)
    FDensities->SetValue(i, values[static_cast<size_t>(i)]);
  // The economics' stocking size limits come from the epL0 and epLr values only when the first
  // population is a TEnhNegExp.
  if (const auto* enh =
          dynamic_cast<const TEnhNegExp*>(FPopulations.empty() ? nullptr : FPopulations[0].get())) {
    FEconomics->SetMinStockingSize(enh->GetValue(epL0));
    FEconomics->SetMaxStockingSize(enh->GetValue(epLr));
  }
  return result;
}

TRelinkResult TKovaCatchEffort::UpdateModel() {
  // The relink comes first, so the bounds below use the offsets and the list size it has just set.
  TRelinkResult result = RelinkParameters();
  // Interview effort needs the interview models among the densities' sources: none yet.
  // The bounds of every population parameter, at the population's own place in the list (its
  // offset, so that a model's extra parameters, such as a maturity ogive's, are skipped).
  for (const auto& p : FPopulations) {
    for (std::int32_t i = 0; i < p->ParamCount(); ++i) {
      FDensities->SetLowerBound(p->GetFirstIndex() + i, p->GetLowerBound(i));
      FDensities->SetUpperBound(p->GetFirstIndex() + i, p->GetUpperBound(i));
    }
  }
  TScenario& s = CurrentScenario();
  s.SetComponentCount(FDensities->DensityCount());
  // Stocking limits are set in the scenario for every population, but only when the first
  // population is a TEnhNegExp.
  if (!FPopulations.empty() && dynamic_cast<const TEnhNegExp*>(FPopulations[0].get())) {
    for (const auto& p : FPopulations) SetStockingLimits(static_cast<const TEnhNegExp&>(*p), s);
  }
  // Fisher discounting is on, while preferences and importance are off; the default discount is
  // the economics' discount rate.
  s.SetUseFisherPreferences(false);
  s.SetUseFisherDiscount(true);
  s.SetUseFisherImportance(false);
  s.SetDefaultDiscount(FEconomics->DiscountRate());
  return result;
}

void TKovaCatchEffort::NumberDataVectors(std::int32_t& next) {
  // The counter is shared: populations number their data vectors first and the list continues from
  // where they stop.
  for (auto& p : FPopulations) p->NumberDataVectors(next);
  FDensities->NumberDataVectors(next);
}

}  // namespace qf
