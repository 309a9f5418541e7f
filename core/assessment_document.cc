// Creation, the model type, species and gears of the assessment document.
#include "core/assessment_document.h"

#include <utility>

#include "population/enh_neg_exp.h"
#include "population/logistic.h"
#include "population/neg_exp.h"
#include "stream/check.h"

namespace qf {
namespace {

// Converts an index for vector access once it has been checked.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

// Codes 1 to 3 give the logistic, negative exponential and enhanced negative exponential classes;
// 0 and any other code raise kModelNotSupported.
std::unique_ptr<TPopulation> NewPopulation(int type) {
  switch (type) {
    case 1:
      return std::make_unique<TLogistic>(0);
    case 2:
      return std::make_unique<TNegExp>(0);
    case 3:
      return std::make_unique<TEnhNegExp>(0);
    default:
      throw EKova(kModelNotSupported);
  }
}

}  // namespace

TKovaCatchEffort::TKovaCatchEffort()
    : FGears(std::make_unique<GearArray>()),
      FDensities(std::make_unique<TParameterList>()),
      FEconomics(std::make_unique<TEconomicModel>()) {
  // The document starts with exactly one scenario, whose per-gear and per-species arrays are sized
  // from zero.
  auto scenario = std::make_unique<TScenario>();
  // The scenario's per-gear and per-species arrays follow the document's (empty) counts.
  scenario->SetGearCount(0);
  scenario->SetSpeciesCount(0);
  FScenarios.push_back(std::move(scenario));
  // The density parameters use the current scenario's Monte Carlo settings.
  FDensities->SetMonteCarlo(CurrentScenario().MonteCarlo());
  SetIncrements(15);
  SetLimitState(50);
  SetMaxAcceptableProbability(10);
}

TKovaCatchEffort::~TKovaCatchEffort() {
  // Linked populations refer to species 0, so they go first.
  while (!FPopulations.empty()) FPopulations.pop_back();
}

// ApplyModelType with code 3 creates the first species and gear and makes stocking density the
// varied control; every gear then gets the logistic ogive.
std::unique_ptr<TKovaCatchEffort> TKovaCatchEffort::NewAssessment() {
  auto doc = std::make_unique<TKovaCatchEffort>();
  doc->SetModelType(3);
  doc->SetGearCount(1);
  doc->SetGearSelectivityType(otLogistic);
  return doc;
}

void TKovaCatchEffort::SetSpeciesGroup(std::string text) {
  // With exactly one species, the species name follows the group text.
  if (SpeciesCount() == 1) SetSpeciesName(0, text);
  SetInfo(BasicInfo::SpeciesGroup, std::move(text));
}

void TKovaCatchEffort::SetNameList(TStringList list) {
  // An empty list drops the name list, so AddSpecies then keeps the group count equal to the
  // species count.
  if (list.empty()) {
    FNameList.reset();
  } else {
    FNameList = std::make_unique<TStringList>(std::move(list));
  }
}

void TKovaCatchEffort::TChangeScope::Done() {
  // Marks the structure changed at every depth, but relinks the parameters only when FChangeDepth
  // is 1.
  FDoc.FStructureChanged = true;
  if (FDoc.FChangeDepth == 1) FDoc.RelinkParameters();
}

// --- Model type ------------------------------------------------------------------------------

void TKovaCatchEffort::ApplyModelType(int code) {
  // A fixed model rejects every code, the current one included.
  if (ModelFixed()) throw EKova(kModelFixed);
  const std::string_view text = ModelTypeText(code);  // rejects an unknown code first
  // The same code changes nothing, not even the species.
  if (code == ModelType()) return;
  TChangeScope change(*this);
  // Only type 2 restores this count; types 1 and 3 get one species from EnsureSpeciesAndGear.
  const std::int32_t remembered = SpeciesCount();
  // Dropping every species first and then storing the new code makes the next SetSpeciesCount
  // create species 0 as the new type's class; code 0 leaves no species at all.
  SetSpeciesCount(0);
  StoreModelType(code);
  ResetParameters();
  TScenario& s = CurrentScenario();
  switch (code) {
    case 1:
      EnsureSpeciesAndGear();
      // The group takes species 0's title, which is "Species" when it is the only one.
      SetInfo(BasicInfo::SpeciesGroup, GetSpeciesName(0));
      break;
    case 2:
      SetSpeciesCount(remembered);
      EnsureSpeciesAndGear();
      break;
    case 3:
      EnsureSpeciesAndGear();
      SetInfo(BasicInfo::SpeciesGroup, GetSpeciesName(0));
      // The stocking enhancement type varies one control, the stocking density.
      s.SetDimensionCount(1);
      s.SetVariedControl(0, ctStockingDensity);
      break;
    default:
      break;
  }
  FDensities->SetTitle(text);
  for (int d = 0; d < s.DimensionCount(); ++d) {
    // A varied control whose range is not valid under the new type falls back to effort.
    if (!s.IsRangeValid(s.GetVariedControl(d))) s.SetVariedControl(d, ctEffort);
  }
  // The projection length is set only when species exist; with code 0 none do.
  if (SpeciesCount() > 0) SetProjectionLength(ProjectionHorizon());
  change.Done();
}

void TKovaCatchEffort::EnsureSpeciesAndGear() {
  if (SpeciesCount() == 0) AddSpecies();
  if (GearCount() == 0) AddGear();
}

// --- Species ---------------------------------------------------------------------------------

void TKovaCatchEffort::SetSpeciesCount(std::int32_t n) {
  // A negative count raises; equal counts return before any change scope opens.
  QF_CHECK(n >= 0, "species count " + std::to_string(n));
  const std::int32_t old = SpeciesCount();
  if (n == old) return;
  TChangeScope change(*this);
  if (old == 0) {
    auto first = NewPopulation(ModelType());  // raises before anything changes
    // Creating 3 species from none titles species 0 "Species 0"; creating a single one titles it
    // "Species", and that title stays when more are added later.
    first->SetTitle(n == 1 ? "Species" : "Species 0");
    first->SetGears(*FGears);
    FPopulations.push_back(std::move(first));
    // Ids come from a counter that only increases, so removed species' ids are not given out
    // again.
    FPopulationIds.push_back(FNextOwnerId++);
  }
  // Linked species refer to species 0: free from the last one down.
  while (SpeciesCount() > n) {
    FPopulations.pop_back();
    FPopulationIds.pop_back();
  }
  // Every species after the first is created linked to species 0, does not share catch, and is
  // titled with its index.
  for (std::int32_t k = SpeciesCount(); k < n; ++k) {
    std::unique_ptr<TPopulation> p;
    FPopulations[0]->CreateLinked(p, k);
    p->SetSharesCatch(false);
    p->SetTitle("Species " + std::to_string(k));
    FPopulations.push_back(std::move(p));
    FPopulationIds.push_back(FNextOwnerId++);
  }
  // Instance numbers are shown only when there is more than one species or gear.
  ShowInstanceNumbers();
  FEconomics->SetSpeciesCount(n);
  // The economic model and every scenario, not just the current one, follow the new count.
  for (auto& s : FScenarios) s->SetSpeciesCount(n);
  change.Done();
}

void TKovaCatchEffort::AddSpecies() {
  SetSpeciesCount(SpeciesCount() + 1);
  // Without a name list, the economic model's group count follows the species count.
  if (!FNameList) SetGroupCount(SpeciesCount());
}

void TKovaCatchEffort::ShowInstanceNumbers() {
  const bool several = SpeciesCount() > 1;
  for (auto& p : FPopulations) p->SetShowInstanceNumber(several);
  const bool severalGears = GearCount() > 1;
  for (auto& g : *FGears) g->SetShowInstanceNumber(severalGears);
}

std::string TKovaCatchEffort::GetSpeciesName(std::int32_t i) const {
  QF_CHECK(i >= 0 && i < SpeciesCount(), "species " + std::to_string(i));
  return FPopulations[U(i)]->GetTitle();
}

void TKovaCatchEffort::SetSpeciesName(std::int32_t i, const std::string& text) {
  QF_CHECK(i >= 0 && i < SpeciesCount(), "species " + std::to_string(i));
  if (FPopulations[U(i)]->GetTitle() != text) FPopulations[U(i)]->SetTitle(text);
}

TPopulation* TKovaCatchEffort::GetPopulation(std::int32_t i) const {
  return i >= 0 && i < SpeciesCount() ? FPopulations[U(i)].get() : nullptr;
}

const DataVectorArray& TKovaCatchEffort::GearCatches(std::int32_t i) const {
  QF_CHECK(i >= 0 && i < SpeciesCount(), "species " + std::to_string(i));
  return FPopulations[U(i)]->GearCatch();
}

const TDataVector& TKovaCatchEffort::Catches(std::int32_t i) const {
  QF_CHECK(i >= 0 && i < SpeciesCount(), "species " + std::to_string(i));
  return FPopulations[U(i)]->Catch();
}

void TKovaCatchEffort::SetGroupCount(std::int32_t n) {
  FEconomics->SetGroupCount(n);
}

// --- Gears -----------------------------------------------------------------------------------

void TKovaCatchEffort::SetGearCount(std::int32_t n) {
  QF_CHECK(n >= 0, "gear count " + std::to_string(n));
  const std::int32_t old = GearCount();
  if (n == old) return;
  TChangeScope change(*this);
  GearArray& gears = *FGears;
  // Gears are removed from the end, with their ids.
  while (GearCount() > n) {
    gears.pop_back();
    FGearIds.pop_back();
  }
  for (std::int32_t k = old; k < n; ++k) {
    auto g = std::make_unique<TGear>();
    // A first gear keeps the gear's own default, the constant ogive.
    if (!gears.empty()) {
      g->SetOgiveType(gears[0]->GetOgiveType());
      g->SetMaxLength(gears[0]->GetMaxLength());
    }
    g->SetInstanceNumber(k);
    g->SetNamePrefix("G");
    g->SetTitle("Gear  " + std::to_string(k));
    gears.push_back(std::move(g));
    FGearIds.push_back(FNextOwnerId++);
  }
  ShowInstanceNumbers();
  // The populations see the resized gear array before the economic model and scenarios are
  // resized.
  HandGearsToPopulations();
  FEconomics->SetGearCount(n);
  for (auto& s : FScenarios) s->SetGearCount(n);
  change.Done();
}

void TKovaCatchEffort::HandGearsToPopulations() {
  if (FPopulations.empty()) return;
  // Species 0 holds the gear array; the other species refresh from it as their master.
  FPopulations[0]->SetGears(*FGears);
  for (size_t i = 1; i < FPopulations.size(); ++i) FPopulations[i]->RefreshFromMaster();
}

std::string TKovaCatchEffort::GetGearName(std::int32_t i) const {
  QF_CHECK(i >= 0 && i < GearCount(), "gear " + std::to_string(i));
  return (*FGears)[U(i)]->GetTitle();
}

void TKovaCatchEffort::SetGearName(std::int32_t i, const std::string& text) {
  QF_CHECK(i >= 0 && i < GearCount(), "gear " + std::to_string(i));
  if ((*FGears)[U(i)]->GetTitle() != text) (*FGears)[U(i)]->SetTitle(text);
}

void TKovaCatchEffort::SetGearNames(const TStringList& names) {
  // Resizing first makes every index in the list valid for SetGearName.
  SetGearCount(static_cast<std::int32_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) SetGearName(static_cast<std::int32_t>(i), names[i]);
}

TGear* TKovaCatchEffort::GetGear(std::int32_t i) const {
  // Out-of-range indices give null here, while the name accessors raise.
  return i >= 0 && i < GearCount() ? (*FGears)[U(i)].get() : nullptr;
}

TDataVector* TKovaCatchEffort::GetGearEffort(std::int32_t i) const {
  TGear* g = GetGear(i);
  return g ? &g->Effort() : nullptr;
}

void TKovaCatchEffort::SetGearSelectivityType(TOgiveType t) {
  TChangeScope change(*this);
  for (auto& g : *FGears) g->SetOgiveType(t);
  change.Done();
}

void TKovaCatchEffort::SetProjectionLength(std::int32_t n) {
  for (auto& p : FPopulations) p->SetProjectionLength(n);
}

std::int32_t TKovaCatchEffort::ProjectionLength() const {
  // Reads species 0's length, which SetProjectionLength gives to every species; 0 when there are
  // none.
  return FPopulations.empty() ? 0 : FPopulations[0]->ProjectionLength();
}

// --- Swapping a freshly read document in -----------------------------------------------------

void TKovaCatchEffort::SwapContents(TKovaCatchEffort& other) noexcept {
  // Every member is exchanged, the id lists together with FNextOwnerId, so each document's counter
  // stays ahead of its own ids.
  SwapBasics(other);
  std::swap(FNameList, other.FNameList);
  std::swap(FPopulations, other.FPopulations);
  std::swap(FPopulationIds, other.FPopulationIds);
  std::swap(FGears, other.FGears);
  std::swap(FGearIds, other.FGearIds);
  std::swap(FDensities, other.FDensities);
  std::swap(FEconomics, other.FEconomics);
  std::swap(FMessages, other.FMessages);
  std::swap(FCurrentScenario, other.FCurrentScenario);
  std::swap(FScenarios, other.FScenarios);
  std::swap(FParamKeys, other.FParamKeys);
  std::swap(FNextOwnerId, other.FNextOwnerId);
  std::swap(FStructureChanged, other.FStructureChanged);
  std::swap(FLastRelink, other.FLastRelink);
}

}  // namespace qf
