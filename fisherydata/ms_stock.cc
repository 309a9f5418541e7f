// TMSStock: construction, the populations, the gears and their data, the observation models and
// the model-base operations that pass work on to the parts.
#include "fisherydata/ms_stock.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "numeric/grid_text.h"
#include "population/depletion.h"
#include "population/logistic.h"

namespace qf {
namespace {

size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
std::int32_t Len(size_t n) {
  return static_cast<std::int32_t>(n);
}

}  // namespace

// FTotalCatch is built in the initializer list because BuildPopulation reads its length, through
// HandDataToPopulations and SetPopulationCount, before the constructor body ends.
TMSStock::TMSStock(std::int32_t species) : FSpecies(species), FTotalCatch(std::make_unique<TDataVector>(0)) {
  FTotalCatch->SetName("Total Catch");
  SetTitle("Species " + std::to_string(species));
  BuildPopulation(ptDelury);
  FUseDefaults = true;
}

// Starts from the species-0 stock so that every member exists before Load overwrites it; the
// qualified call names this class's Load explicitly.
TMSStock::TMSStock(TReader& r) : TMSStock(0) {
  TMSStock::Load(r);
}

TMSStock::~TMSStock() {
  // The chain does not own the observation models; unhook them before they go.
  for (auto& m : FModels) (void)RemoveFromChain(m.get());
}

// ---------------------------------------------------------------------------------------------
// Populations

std::unique_ptr<TPopulation> TMSStock::NewPopulation(std::int32_t code, std::int32_t species) const {
  // Any code other than the three named here, including an unknown one, falls back to a TLeslie.
  switch (code) {
    case ptLeslieExperiment:
      return std::make_unique<TLeslieExperiment>(species);
    case ptDelury:
      return std::make_unique<TDelury>(species);
    case ptLogistic:
      return std::make_unique<TLogistic>(species);
    default:
      return std::make_unique<TLeslie>(species);
  }
}

// Replaces every population with one of the new type but keeps the old count, the old population
// 0's instance number and its two stored codes. Population 0 receives the data before
// SetPopulationCount creates the others and ties them to it as master.
void TMSStock::BuildPopulation(std::int32_t code) {
  // At least one, so switching three Leslie populations to Logistic yields three Logistic ones.
  const std::int32_t count = std::max(GetPopulationCount(), 1);
  const std::int32_t instance = FPopulations.empty() ? FSpecies : FPopulations[0]->GetInstanceNumber();
  const auto c1 = FPopulations.empty() ? std::uint8_t{0} : FPopulations[0]->GetStoredCode1();
  const auto c2 = FPopulations.empty() ? std::uint8_t{0} : FPopulations[0]->GetStoredCode2();
  FPopulations.clear();
  // Stored clamped to a byte, while NewPopulation below still receives the unclamped code.
  FPopulationType = static_cast<std::uint8_t>(std::clamp(code, 0, 255));
  auto p = NewPopulation(code, instance);
  p->SetStoredCodes(c1, c2);
  FPopulations.push_back(std::move(p));
  // This model's parameter count, names and descriptions follow population 0.
  SetParamCount(FPopulations[0]->ParamCount());
  for (std::int32_t i = 0; i < FCount; ++i) {
    SetParamName(i, FPopulations[0]->GetParamName(i));
    SetDescription(i, FPopulations[0]->GetDescription(i));
  }
  HandDataToPopulations();
  SetPopulationCount(count);
  RenumberOffsets();
  FCurrentPopulation = 0;
  // Each model is rebound because its rows and state column depend on the data just handed over.
  for (std::int32_t i = 0; i < GetModelCount(); ++i) BindModel(i);
}

void TMSStock::SetPopulationType(std::int32_t code) {
  // An unchanged type returns early; a rebuild would discard the populations and reset the current
  // one to 0.
  if (code == FPopulationType) return;
  BuildPopulation(code);
}

void TMSStock::SetPopulationCount(std::int32_t n) {
  // At least one population is kept. Trimming removes the last ones; each new one is numbered by
  // its position, mastered to population 0 and projected over the total-catch length.
  n = std::max(n, 1);
  const std::int32_t steps = FTotalCatch->GetLength();
  while (GetPopulationCount() > n) FPopulations.pop_back();
  while (GetPopulationCount() < n) {
    auto p = NewPopulation(FPopulationType, GetPopulationCount());
    p->SetMaster(FPopulations[0].get());
    p->SetProjectionLength(steps);
    FPopulations.push_back(std::move(p));
  }
  // If the current population was removed, selection falls back to population 0.
  if (FCurrentPopulation >= n) FCurrentPopulation = 0;
  // The per-population arrays are reset to zero or null on every call, even when the count is
  // unchanged.
  FSpeciesValues.assign(U(n), 0.0);
  FRankWeights.assign(U(n), 0.0);
  FAlternatives.assign(U(n), nullptr);
}

TPopulation& TMSStock::Population(std::int32_t i) const {
  // Throws EMSStock naming the index and the count instead of indexing out of range.
  if (i < 0 || i >= GetPopulationCount()) {
    throw EMSStock(std::string(kPopulationIndexError) + " (population " + std::to_string(i) + " of " +
                   std::to_string(GetPopulationCount()) + ")");
  }
  return *FPopulations[U(i)];
}

void TMSStock::UsePopulation(std::int32_t i) {
  // Looked up first, so a bad index throws before FCurrentPopulation changes.
  TPopulation& p = Population(i);
  FCurrentPopulation = i;
  p.PutValuesTo(FValues);
  for (std::int32_t k = 0; k < GetModelCount(); ++k) {
    // State columns are detached from any source so that CopyStates writes the population's own
    // states into them.
    TDataVector* state = StateColumn(k);
    if (state) state->SetSource(nullptr);
  }
  CopyStates(p);
}

bool TMSStock::PrepareObservationModels() {
  // Always uses population 0, whatever the current population is. This model's values are fitted
  // into it, read back, and then hindcast.
  TPopulation& p = *FPopulations[0];
  TVariateArray x(U(FCount));
  TModel::PutValuesTo(x);
  p.FitEvaluate(x);
  p.PutValuesTo(x);
  // The && short-circuits, so the state columns are filled only when the hindcast succeeds;
  // CopyStates fails when any state is not finite.
  const bool valid = p.Hindcast(x) && CopyStates(p);
  return valid && p.IsValid();
}

// Population 0 holds the data: a copy of the total catch, the shared gear catch columns and the
// gears; every population takes the time frame (n historical steps and as many projected).
void TMSStock::HandDataToPopulations() {
  // With no population there is nowhere to hand the data.
  if (FPopulations.empty()) return;
  TPopulation& p0 = *FPopulations[0];
  const std::int32_t n = FTotalCatch->GetLength();
  // One catch column per gear; a missing slot gets a column of n steps.
  if (Len(FGearCatch.size()) != GetGearCount()) FGearCatch.resize(U(GetGearCount()));
  for (auto& c : FGearCatch) {
    if (!c) c = std::make_unique<TDataVector>(n);
  }
  // The time frame first: gears brought to a shorter frame would lose their effort.
  p0.SetCatchData(*FTotalCatch);
  if (FQuotaData) p0.SetQuotaData(*FQuotaData);
  p0.SetProjectionLength(n);
  p0.SetGears(*FGears);
  if (!FGears->empty()) p0.SetGearCatch(FGearCatch);
  // Owned gear catch columns are extended to the population's end step plus one; views are not
  // resized here.
  const std::int32_t length = p0.GetEndStep() + 1;
  for (auto& c : FGearCatch) {
    if (c->GetLength() < length && !c->IsView()) c->Resize(length);
  }
  // Each owned effort column is brought to exactly its gear's end step plus one, so it may be
  // lengthened or shortened.
  for (std::int32_t g = 0; g < GetGearCount(); ++g) {
    TGear& gear = Gear(g);
    if (gear.Effort().GetLength() != gear.GetEndStep() + 1 && !gear.Effort().IsView())
      gear.Effort().Resize(gear.GetEndStep() + 1);
  }
  // The other populations refresh from their master and share its projection length.
  for (size_t i = 1; i < FPopulations.size(); ++i) {
    FPopulations[i]->RefreshFromMaster();
    FPopulations[i]->SetProjectionLength(n);
  }
}

// ---------------------------------------------------------------------------------------------
// Gears and data

void TMSStock::SetGears(GearArray& gears) {
  // The gears are borrowed, and any owned ones are dropped. With an empty array FGearHigh becomes
  // -1, and Gear then rejects every index.
  FGears = &gears;
  FOwnsGears = false;
  FOwnGears.clear();
  FGearHigh = Len(gears.size()) - 1;
  HandDataToPopulations();
  for (std::int32_t i = 0; i < GetModelCount(); ++i) BindModel(i);
}

// With own set, the stock switches to its own gear array, clearing it if gears were borrowed, and
// trims or grows it. With own clear, the gear array is left alone and only the catch columns
// follow its size.
void TMSStock::SetGearCount(std::int32_t n, bool own) {
  if (own) {
    if (!FOwnsGears) {
      FOwnGears.clear();
      FGears = &FOwnGears;
      FOwnsGears = true;
    }
    while (Len(FOwnGears.size()) > n) FOwnGears.pop_back();
    while (Len(FOwnGears.size()) < n) {
      auto gear = std::make_unique<TGear>();
      // Instance numbers start at 0 and titles at 1, so the third gear gets instance 2 and the
      // title "Gear 3".
      gear->SetInstanceNumber(Len(FOwnGears.size()));
      gear->SetTitle("Gear " + std::to_string(FOwnGears.size() + 1));
      gear->Effort().SetName("Effort " + std::to_string(FOwnGears.size() + 1));
      FOwnGears.push_back(std::move(gear));
    }
  }
  FGearHigh = Len(FGears->size()) - 1;
  // Shrinking drops the trailing catch columns; new ones start empty and are named from 1.
  FGearCatch.resize(U(GetGearCount()));
  for (size_t g = 0; g < FGearCatch.size(); ++g) {
    if (!FGearCatch[g]) {
      FGearCatch[g] = std::make_unique<TDataVector>(0);
      FGearCatch[g]->SetName("Catch " + std::to_string(g + 1));
    }
  }
}

TGear& TMSStock::Gear(std::int32_t g) const {
  // Checks FGearHigh, the array's actual size and a null entry before dereferencing.
  if (g < 0 || g > FGearHigh || U(g) >= FGears->size() || !(*FGears)[U(g)]) {
    throw EMSStock(std::string(kPopulationIndexError) + " (gear " + std::to_string(g) + " of " +
                   std::to_string(GetGearCount()) + ")");
  }
  return *(*FGears)[U(g)];
}

TDataVector& TMSStock::GearCatch(std::int32_t g) const {
  // Checks the index and a null slot before dereferencing.
  if (g < 0 || U(g) >= FGearCatch.size() || !FGearCatch[U(g)]) {
    throw EMSStock(std::string(kPopulationIndexError) + " (gear catch " + std::to_string(g) + " of " +
                   std::to_string(FGearCatch.size()) + ")");
  }
  return *FGearCatch[U(g)];
}

void TMSStock::SumGearCatches() {
  if (FGearCatch.empty()) return;
  // Uses the total-catch length when it is nonzero, otherwise the first gear column's length.
  const std::int32_t n = FTotalCatch->GetLength() > 0 ? FTotalCatch->GetLength() : FGearCatch[0]->GetLength();
  TVector sum(n);
  for (std::int32_t t = 0; t < n; ++t) {
    double total = 0.0;
    for (const auto& c : FGearCatch) {
      // Summing goes into a temporary first, so a short column throws EVector before FTotalCatch
      // is touched.
      if (t >= c->GetLength()) throw EVector(kVectorLengths);
      const double x = (*c)[t];
      // Missing gear values are skipped, so gear catches of 5, missing and 3 give 8, and a step
      // where every gear is missing gives 0 rather than missing.
      if (!IsMissing(x)) total += x;
    }
    sum[t] = total;
  }
  // Detached so that the total holds these sums as its own values.
  FTotalCatch->SetSource(nullptr);
  FTotalCatch->Resize(n);
  for (std::int32_t t = 0; t < n; ++t) FTotalCatch->SetValue(t, sum[t]);
  FTotalCatch->SetName("Total Catch");
}

void TMSStock::SetQuotaData(const TDataVector& quota) {
  // The quota is copied and detached, and only the populations without a master receive it.
  if (!FQuotaData) FQuotaData = std::make_unique<TDataVector>(0);
  FQuotaData->InitCopyOf(quota);
  FQuotaData->SetSource(nullptr);
  for (auto& p : FPopulations) {
    if (!p->GetMaster()) p->SetQuotaData(*FQuotaData);
  }
}

namespace {

void WriteColumn(TDataVector& column, const std::vector<double>& values) {
  // Detached first so that the column holds the written values instead of viewing another vector.
  column.SetSource(nullptr);
  column.Resize(Len(values.size()));
  for (size_t t = 0; t < values.size(); ++t) column.SetValue(Len(t), values[t]);
}

}  // namespace

void TMSStock::SetGearData(std::int32_t g, const std::vector<double>& effort,
                           const std::vector<double>& catches) {
  if (g < 0) throw EMSStock(std::string(kPopulationIndexError) + " (gear " + std::to_string(g) + ")");
  // Grows the gear count while keeping the current ownership. With borrowed gears no gear is
  // added, so Gear(g) then throws for an index past them.
  if (g >= GetGearCount()) SetGearCount(g + 1, FOwnsGears || FGears == &FOwnGears);
  WriteColumn(Gear(g).Effort(), effort);
  WriteColumn(GearCatch(g), catches);
}

void TMSStock::SetTotalCatchData(const std::vector<double>& total) {
  // The populations are refreshed so that their time frame follows the new total.
  WriteColumn(*FTotalCatch, total);
  HandDataToPopulations();
}

// ---------------------------------------------------------------------------------------------
// Observation models

void TMSStock::CheckModelIndex(std::int32_t i) const {
  if (i < 0 || i >= GetModelCount()) {
    throw EMSStock(std::string(kGLMNotFound) + " (model " + std::to_string(i) + " of " +
                   std::to_string(GetModelCount()) + ")");
  }
}

TGLM& TMSStock::ObservationModel(std::int32_t i) const {
  CheckModelIndex(i);
  return *FModels[U(i)];
}

std::int32_t TMSStock::VariableCode(std::int32_t i) const {
  CheckModelIndex(i);
  return FVariableCodes[U(i)];
}

// Offset role means offset, a negative code means trials, and any other code is a covariate index.
int TMSStock::ObservationKind(std::int32_t i) const {
  const std::int32_t code = VariableCode(i);
  if (code == kOffsetRole) return kStateAsOffset;
  if (code < 0) return kStateAsTrials;
  return kStateAsCovariate;
}

// Does no bounds check. Returns null for a covariate code at or past the model's parameter count.
TDataVector* TMSStock::StateColumn(std::int32_t i) const {
  const TGLM& m = *FModels[U(i)];
  const std::int32_t code = FVariableCodes[U(i)];
  if (code == kOffsetRole) return m.GetOffset();
  if (code < 0) return m.GetTrials();
  if (code < m.ParamCount()) return &m.GetCovariate(code);
  return nullptr;
}

std::int32_t TMSStock::AddObservationModel(std::unique_ptr<TGLM> model, int kind) {
  if (!model) throw EMSStock(kGLMNotFound);
  // A single-parameter model has only its constant, so it cannot take the state as a covariate.
  const bool single = dynamic_cast<TP1GLM*>(model.get()) != nullptr;
  if (kind != kStateAsOffset && kind != kStateAsTrials && kind != kStateAsCovariate)
    throw EMSStock(std::string(kVariableTypeNotSupported) + " (kind " + std::to_string(kind) + ")");
  if (kind == kStateAsCovariate && single)
    throw EMSStock(std::string(kVariableTypeNotSupported) +
                   " (kind 9: a single-parameter model has no covariate but its constant)");
  TPopulation& p0 = *FPopulations[0];
  auto state = std::make_unique<TDataVector>(0);
  // The state column is named after population 0. As an offset it enters as ln stock; as a
  // covariate its code is the index AddCovariate returns.
  state->SetName(p0.GetTitle());
  std::int32_t code = kTrialsRole;
  if (kind == kStateAsOffset) {
    state->SetTransform(ttLog);
    model->SetOffset(std::move(state));
    code = kOffsetRole;
  } else if (kind == kStateAsTrials) {
    model->SetTrials(std::move(state));
  } else {
    code = model->AddCovariate(std::move(state));
  }
  // The model takes this stock's tolerance and sample count before it joins the chain.
  model->SetTolerance(FTolerance);
  model->SetSampleCount(GetSampleCount());
  LinkToChain(model.get());
  FModels.push_back(std::move(model));
  FVariableCodes.push_back(code);
  // Offsets are renumbered before binding. BindModel can still throw after the model is stored,
  // and AddCatchEffortModels relies on that when it removes the last model on error.
  RenumberOffsets();
  const std::int32_t index = GetModelCount() - 1;
  BindModel(index);
  return index;
}

void TMSStock::AddCatchEffortModels(std::vector<TDataVector*>& responses) {
  // One slot per gear; a gear with no usable step, or whose model fails, keeps a null response.
  responses.assign(U(GetGearCount()), nullptr);
  for (std::int32_t g = 0; g < GetGearCount(); ++g) {
    auto m = std::make_unique<TP1GLM>();
    m->SetFamily(fmCatchEquation);
    auto response = std::make_unique<TDataVector>(0);
    response->SetSource(&GearCatch(g));
    // ln effort is undefined where there is none: the offset sees the usable steps only.
    TIntegerArray rows;
    const TDataVector& effort = Gear(g).Effort();
    const TDataVector& catches = GearCatch(g);
    // Only steps inside the total, effort and catch columns count. Effort {2,0,3} with catch
    // {1,4,missing} gives rows {0}.
    for (std::int32_t t = 0;
         t < std::min({FTotalCatch->GetLength(), effort.GetLength(), catches.GetLength()}); ++t) {
      if (effort[t] > 0.0 && !IsMissing(catches[t])) rows.push_back(t);
    }
    if (rows.empty()) continue;
    auto offset = std::make_unique<TDataVector>(0);
    offset->SetName(effort.GetName());
    offset->SetTransform(ttLog);
    offset->SetRowMap(rows);
    offset->SetSource(&Gear(g).Effort());
    // Response is a view of the gear catch, the offset is ln effort on the usable rows, and the
    // single constant is Ln(q); the state enters as trials.
    m->SetResponse(std::move(response));
    m->SetOffset(std::move(offset));
    m->AddConstant();
    m->GetCovariate(0).SetName("Catchability");
    m->SetParamName(0, "Ln(q)");
    m->SetTitle("Catch Effort Model");
    TGLM* raw = m.get();
    try {
      const std::int32_t i = AddObservationModel(std::move(m), kStateAsTrials);
      (void)i;
      responses[U(g)] = raw->GetResponse();
    } catch (const Error&) {
      if (!FModels.empty() && FModels.back().get() == raw) RemoveObservationModel(raw);
    }
  }
}

std::int32_t TMSStock::AddSurveyIndexModel(TDataVector& index) {
  // Poisson log model on a view of the index, with the state as trials. Unlike the catch-effort
  // case, a model stored before BindModel throws stays in place.
  auto m = std::make_unique<TP1GLM>();
  m->SetFamily(fmPoissonLog);
  auto response = std::make_unique<TDataVector>(0);
  response->SetSource(&index);
  m->SetResponse(std::move(response));
  m->AddConstant();
  m->SetParamName(0, "Ln(q)");
  m->SetTitle("Survey Index Model");
  return AddObservationModel(std::move(m), kStateAsTrials);
}

void TMSStock::RemoveObservationModel(const TGLM* model) {
  // Models are found by pointer. The model is unlinked, made to release this stock's data, and its
  // variable code is erased at the same position.
  const auto it =
      std::find_if(FModels.begin(), FModels.end(), [model](const auto& m) { return m.get() == model; });
  if (it == FModels.end()) throw EMSStock(kGLMNotFound);
  const auto i = it - FModels.begin();
  (void)RemoveFromChain(it->get());
  (*it)->ReleaseDataFrom(*this);
  FModels.erase(it);
  FVariableCodes.erase(FVariableCodes.begin() + i);
  RenumberOffsets();
}

// The observation models' coefficients follow this model's parameters in the combined vector.
void TMSStock::RenumberOffsets() {
  // A negative first index is treated as 0.
  std::int32_t next = std::max(FFirstIndex, 0);
  AssignOffsets(next);
}

void TMSStock::SetObservationKind(std::int32_t i, int kind) {
  CheckModelIndex(i);
  if (kind != kStateAsOffset && kind != kStateAsTrials && kind != kStateAsCovariate)
    throw EMSStock(std::string(kVariableTypeNotSupported) + " (kind " + std::to_string(kind) + ")");
  TGLM& m = *FModels[U(i)];
  if (kind == kStateAsCovariate && dynamic_cast<TP1GLM*>(&m))
    throw EMSStock(std::string(kVariableTypeNotSupported) + " (kind 9 on a single-parameter model)");
  // The same kind is a no-op. Otherwise the old state column is detached, the role changed, the
  // possibly new code stored back and the column's transform set.
  if (kind == ObservationKind(i)) return;
  std::int32_t code = FVariableCodes[U(i)];
  if (StateColumn(i)) StateColumn(i)->SetSource(nullptr);
  m.ChangeVariableRole(code, kind);
  FVariableCodes[U(i)] = code;
  TDataVector* state = StateColumn(i);
  if (state) state->SetTransform(kind == kStateAsOffset ? ttLog : ttNone);
  BindModel(i);
}

// The rows of model i: historical steps where every column that is a view of the data (not the
// state, not the constant) is present, and positive where the column takes its log.
void TMSStock::BindModel(std::int32_t i) {
  TGLM& m = *FModels[U(i)];
  // The state column is detached and its identity cleared, because it is filled from the
  // population rather than from data.
  TDataVector* state = StateColumn(i);
  if (state) {
    state->SetSource(nullptr);
    state->ClearIdentity();
  }
  const std::int32_t n = FTotalCatch->GetLength();
  std::vector<TDataVector*> data;
  // Data columns are every present column except the state and the constant, which hold no data of
  // their own.
  for (TDataVector* c : {m.GetResponse(), m.GetOffset(), m.GetTrials(), m.GetVariance()}) {
    if (c && c != state) data.push_back(c);
  }
  for (std::int32_t k = m.HasConstant() ? 1 : 0; k < m.ParamCount(); ++k) {
    if (&m.GetCovariate(k) != state) data.push_back(&m.GetCovariate(k));
  }
  const bool linked = std::any_of(data.begin(), data.end(), [](const TDataVector* c) { return c->IsView(); });
  // Rows are recomputed only when some column views data and no simulation is running.
  if (linked && !FSimulating) {
    TIntegerArray rows;
    for (std::int32_t t = 0; t < n; ++t) {
      bool ok = true;
      for (const TDataVector* c : data) {
        if (!c->IsView()) continue;
        const TDataVector& s = *c->GetSource();
        if (t >= s.GetLength()) {
          ok = false;
          break;
        }
        const double x = s[t];
        // A step fails when it lies past the source, its value is missing, or the column takes a
        // log of a value that is not positive. Effort {0,2,5} under a log offset gives rows {1,2}.
        if (IsMissing(x) || (c->GetTransform() == ttLog && !(x > 0.0))) ok = false;
      }
      if (ok) rows.push_back(t);
    }
    if (rows.empty()) {
      throw EMSStock("Error: " + m.GetTitle() +
                     " has no usable step (every step lacks its data, or its effort" +
                     " is missing or not positive)");
    }
    // The state is emptied of its map and sized to the row count before its map is set, so it has
    // one element per row.
    if (state) {
      state->SetRowMap(TIntegerArray());
      state->Resize(Len(rows.size()));
    }
    // Views whose transform could not take the unmapped data are linked under the new rows.
    for (TDataVector* c : data) {
      if (!c->IsView()) continue;
      TDataVector* source = c->GetSource();
      c->SetSource(nullptr);
      c->SetRowMap(TIntegerArray());
      c->Resize(0);
      c->SetRowMap(rows);
      c->SetSource(source);
    }
    if (state) state->SetRowMap(rows);
    m.SetRowMap(rows);
  } else if (!linked && state && state->GetLength() != m.GetObservationCount()) {
    // Without data views, the state is only kept as long as the model's observation count.
    state->Resize(m.GetObservationCount());
  }
  // The state is filled from the current population, not from population 0.
  CopyStates(*FPopulations[U(FCurrentPopulation)]);
}

// In place, so that an evaluation allocates nothing: element k of a state column is the state at
// its row (row map[k]), under the column's transform.
bool TMSStock::CopyStates(const TPopulation& p) {
  const TDataVector& stock = p.Stock();
  bool ok = true;
  for (std::int32_t i = 0; i < GetModelCount(); ++i) {
    TDataVector* state = StateColumn(i);
    if (!state) continue;
    const TIntegerArray& rows = state->GetRowMap();
    const std::int32_t count = state->GetLength();
    double* out = state->Data();
    const int transform = state->GetTransform();
    for (std::int32_t k = 0; k < count; ++k) {
      const std::int32_t row = rows.empty() ? k : rows[U(k)];
      // Rows past the stock give missing. A stock of 100 under ttLog gives about 4.605, and a
      // stock of 0 gives missing.
      const double x = row < stock.GetLength() ? stock[row] : MissingValue;
      double y = x;
      if (transform == ttLog) {
        y = x > 0.0 ? std::log(x) : MissingValue;
      } else if (transform != ttNone && !ConvertTransformed(x, ttNone, transform, y)) {
        y = MissingValue;
      }
      // Any value that is not finite makes the result false, but every element is still written.
      if (!std::isfinite(y)) ok = false;
      out[k] = y;
    }
  }
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Model base

void TMSStock::SetSampleCount(std::int32_t n) {
  // Each of these passes the call to the base model and then to every observation model. Each
  // model reads or writes its own coefficients at the offsets set by RenumberOffsets.
  TModel::SetSampleCount(n);
  for (auto& m : FModels) m->SetSampleCount(n);
}

void TMSStock::GetValuesFrom(const TVariateArray& a) {
  TModel::GetValuesFrom(a);
  for (auto& m : FModels) m->GetValuesFrom(a);
}

void TMSStock::PutValuesTo(TVariateArray& a) const {
  TModel::PutValuesTo(a);
  for (const auto& m : FModels) m->PutValuesTo(a);
}

void TMSStock::StoreSample(std::int32_t k) {
  TModel::StoreSample(k);
  for (auto& m : FModels) m->StoreSample(k);
}

void TMSStock::PrepareSimulationStep() {
  // Does not call the base class; it resets the defaults flag and counts the draw.
  FUseDefaults = true;
  ++FDraws;
  for (auto& m : FModels) m->PrepareSimulationStep();
}

void TMSStock::ReplaceDataSource(const TDataVector* old, TDataVector* replacement) {
  TModel::ReplaceDataSource(old, replacement);
  for (TDataVector* c : {FTotalCatch.get()}) {
    // A null old leaves this stock's own columns untouched, though the call still reaches
    // populations and models.
    if (old && c->GetSource() == old) c->SetSource(replacement);
  }
  for (auto& c : FGearCatch) {
    if (old && c && c->GetSource() == old) c->SetSource(replacement);
  }
  for (auto& p : FPopulations) p->ReplaceDataSource(old, replacement);
  for (auto& m : FModels) m->ReplaceDataSource(old, replacement);
}

void TMSStock::ReleaseDataFrom(TModel& other) const {
  TModel::ReleaseDataFrom(other);
  // Makes the other model drop its links to this stock's total and gear catch columns.
  other.ReplaceDataSource(FTotalCatch.get(), nullptr);
  for (const auto& c : FGearCatch) other.ReplaceDataSource(c.get(), nullptr);
  for (const auto& p : FPopulations) p->ReleaseDataFrom(other);
  for (const auto& m : FModels) {
    // A model is not asked to release itself.
    if (m.get() != &other) m->ReleaseDataFrom(other);
  }
}

void TMSStock::NumberDataVectors(std::int32_t& next) {
  // Numbering order is base, total, gear catches, owned gears, populations, models; borrowed gears
  // are numbered by their owner. FindDataVector searches in the same order.
  TModel::NumberDataVectors(next);
  FTotalCatch->SetIdentity(next);
  for (auto& c : FGearCatch) c->SetIdentity(next);
  if (FOwnsGears) {
    for (auto& g : FOwnGears) g->NumberDataVectors(next);
  }
  for (auto& p : FPopulations) p->NumberDataVectors(next);
  for (auto& m : FModels) m->NumberDataVectors(next);
}

TDataVector* TMSStock::FindDataVector(std::int32_t id) {
  if (TDataVector* v = TModel::FindDataVector(id)) return v;
  if (FTotalCatch->GetIdentity() == id) return FTotalCatch.get();
  for (auto& c : FGearCatch) {
    if (c->GetIdentity() == id) return c.get();
  }
  if (FOwnsGears) {
    for (auto& g : FOwnGears) {
      if (TDataVector* v = g->FindDataVector(id)) return v;
    }
  }
  for (auto& p : FPopulations) {
    if (TDataVector* v = p->FindDataVector(id)) return v;
  }
  for (auto& m : FModels) {
    if (TDataVector* v = m->FindDataVector(id)) return v;
  }
  return nullptr;
}

TDataVector* TMSStock::FindUnresolvedDataVector() {
  if (TDataVector* v = TModel::FindUnresolvedDataVector()) return v;
  // A negative identity marks a column that has not been resolved; the first one in numbering
  // order is returned.
  if (FTotalCatch->GetIdentity() < 0) return FTotalCatch.get();
  for (auto& c : FGearCatch) {
    if (c->GetIdentity() < 0) return c.get();
  }
  if (FOwnsGears) {
    for (auto& g : FOwnGears) {
      if (TDataVector* v = g->FindUnresolvedDataVector()) return v;
    }
  }
  for (auto& p : FPopulations) {
    if (TDataVector* v = p->FindUnresolvedDataVector()) return v;
  }
  for (auto& m : FModels) {
    if (TDataVector* v = m->FindUnresolvedDataVector()) return v;
  }
  return nullptr;
}

void TMSStock::ListDataVariables(TStringList& list) const {
  // Effort names are listed only for owned gears, followed by the total and then each gear catch.
  TModel::ListDataVariables(list);
  if (FOwnsGears) {
    for (const auto& g : FOwnGears) list.push_back(g->Effort().GetName());
  }
  list.push_back(FTotalCatch->GetName());
  for (const auto& c : FGearCatch) list.push_back(c->GetName());
}

void TMSStock::GetParamFormats(FormatArray& formats, std::int32_t offset) const {
  const std::int32_t G = GetGearCount();
  // 2G+2 entries with owned gears and G+2 otherwise, so three owned gears give 8. The array only
  // grows, and every entry is set to float.
  const std::int32_t count = FOwnsGears ? 2 * G + 2 : G + 2;
  if (Len(formats.size()) < offset + count) formats.resize(U(offset + count), ftFloat);
  for (std::int32_t i = 0; i < count; ++i) formats[U(offset + i)] = ftFloat;
}

void TMSStock::ResizeSeries(std::int32_t n) {
  FTotalCatch->Resize(n);
  for (auto& c : FGearCatch) c->Resize(n);
  // Effort is resized for every gear, borrowed ones included.
  for (std::int32_t g = 0; g < GetGearCount(); ++g) Gear(g).Effort().Resize(n);
}

void TMSStock::RefreshParamData() {
  // The parameter count follows population 0.
  const std::int32_t count = FPopulations[0]->ParamCount();
  if (count != FCount) SetParamCount(count);
  TModel::RefreshParamData();
  FTotalCatch->Refresh();
  for (auto& c : FGearCatch) c->Refresh();
  if (FTotalCatch->GetLength() == 0 && GetGearCount() > 0) {
    // The total from the gears' historical catches: the longest column gives the steps.
    std::int32_t n = 0;
    for (const auto& c : FGearCatch) n = std::max(n, c->GetLength());
    // ResizeSeries brings every gear catch column to n steps first, so the sums below can index
    // each one; missing values count as 0.
    ResizeSeries(n);
    for (std::int32_t t = 0; t < n; ++t) {
      double total = 0.0;
      for (const auto& c : FGearCatch) {
        const double x = (*c)[t];
        if (!IsMissing(x)) total += x;
      }
      FTotalCatch->SetValue(t, total);
    }
  }
  HandDataToPopulations();
  // The rows first: a model refreshed under old rows could take the log of a new zero effort.
  for (std::int32_t i = 0; i < GetModelCount(); ++i) BindModel(i);
  // Models take the stock's tolerance but are not refreshed while simulating.
  for (auto& m : FModels) {
    m->SetTolerance(FTolerance);
    if (!FSimulating) m->RefreshParamData();
  }
  CopyStates(*FPopulations[U(FCurrentPopulation)]);
}

void TMSStock::ExportDataLists(std::vector<TStringList>& lists, TIntegerArray& codes, bool withEffort,
                               int lineBudget, int headerLines) const {
  // At least three lines must remain after the headers.
  if (lineBudget - headerLines < 3) throw EModel(kStringListFormat);
  std::vector<const TDataVector*> columns;
  // Column order is efforts (if requested), then total, then gear catches. Each list gets blank
  // header lines and then at most n values, with missing values as empty strings, and codes holds
  // each column's identity.
  if (withEffort) {
    for (std::int32_t g = 0; g < GetGearCount(); ++g) columns.push_back(&Gear(g).Effort());
  }
  columns.push_back(FTotalCatch.get());
  for (const auto& c : FGearCatch) columns.push_back(c.get());
  lists.assign(columns.size(), TStringList());
  codes.clear();
  const std::int32_t n = FTotalCatch->GetLength();
  for (size_t j = 0; j < columns.size(); ++j) {
    for (int h = 0; h < headerLines; ++h) lists[j].push_back("");
    for (std::int32_t t = 0; t < std::min(n, columns[j]->GetLength()); ++t) {
      const double x = (*columns[j])[t];
      lists[j].push_back(IsMissing(x) ? std::string() : TextFromNumber(x));
    }
    codes.push_back(columns[j]->GetIdentity());
  }
}

void TMSStock::ListDataColumns(std::vector<TDataVector*>& columns) const {
  // Total first, then the gear catches; effort columns are not included.
  columns.clear();
  columns.push_back(FTotalCatch.get());
  for (const auto& c : FGearCatch) columns.push_back(c.get());
}

}  // namespace qf
