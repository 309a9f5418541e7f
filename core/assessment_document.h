// TKovaCatchEffort: the assessment document, the one root object that owns everything the user
// builds for one fishery - the populations (one per species, species 1 onward linked to species
// 0), the gears, the combined parameter list, the economic model and the scenarios with one
// current - and keeps them consistent whenever species, gears or the model type change.
//
// Operations are split by family: assessment_document.cc (creation, model type, species and
// gears), assessment_scenarios.cc (scenarios and the current scenario's settings),
// assessment_relink.cc (the parameter list, UpdateModel) and assessment_status.cc (status lines).
// Saving and opening live in core/assessment_file.h.
//
// Errors are EKova with the system's message. Species, gear and scenario indices outside their
// ranges are programming errors (QF_CHECK), except where an operation says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/assessment_basics.h"
#include "core/parameter_list.h"
#include "population/gear.h"
#include "population/population.h"
#include "scenario/economic_model.h"
#include "scenario/scenario.h"

namespace qf {

inline constexpr const char* kModelFixed = "Model fixed";
inline constexpr const char* kModelNotSupported = "Kova model not supported";
inline constexpr const char* kKovaIndexMismatch = "Index mis-match";

// One line of a status list: its text and whether it is ticked.
struct TStatusLine {
  std::string text;
  bool ticked = false;
  bool operator==(const TStatusLine&) const = default;
};

// What a relink did to the parameter list.
struct TRelinkResult {
  bool rebuilt = false;
  // For each parameter of the list before the relink, its index after it; -1 when it is gone.
  // Parameters are matched by their owning population or gear and their name within it (the
  // instance-number suffix ignored). Empty when the list was not rebuilt.
  std::vector<std::int32_t> newIndexOf;
  // Titles of the densities deleted because they lost a parameter.
  std::vector<std::string> deletedDensities;
};

class TKovaCatchEffort : public TAssessmentBasics {
 public:
  // A new, empty assessment: version 6, name "Stock Enhancement", model type 0, no species, no
  // gears, no name list, one scenario with 15 increments, limit state 50 and maximum acceptable
  // probability 10.
  TKovaCatchEffort();
  ~TKovaCatchEffort() override;
  TKovaCatchEffort(const TKovaCatchEffort&) = delete;
  TKovaCatchEffort& operator=(const TKovaCatchEffort&) = delete;

  // The new assessment of the running program: model type 3, one species "Species", one gear
  // with a logistic selectivity, one scenario.
  static std::unique_ptr<TKovaCatchEffort> NewAssessment();

  // --- Basic information ----------------------------------------------------------------------
  // Sets the species group; with exactly one species that species takes the same name.
  void SetSpeciesGroup(std::string text);
  // The name list streamed with the document; null when it has none.
  const TStringList* NameList() const { return FNameList.get(); }
  // An empty list counts as none.
  void SetNameList(TStringList list);

  // --- Species and gears ------------------------------------------------------------------------
  std::int32_t SpeciesCount() const { return static_cast<std::int32_t>(FPopulations.size()); }
  // Creates or frees populations (the first by model type, later ones linked to it, each with
  // its own gear catch); every population shows its instance number exactly when there are two
  // or more. Raises "Kova model not supported" when a first population is needed under type 0.
  void SetSpeciesCount(std::int32_t n);
  // SetSpeciesCount(count + 1); without a name list the group count follows the species.
  void AddSpecies();
  std::int32_t GearCount() const { return static_cast<std::int32_t>(FGears->size()); }
  // New gears take gear 0's ogive type and largest length (a first gear is constant), the prefix
  // "G" and the title "Gear  k" (two blanks).
  void SetGearCount(std::int32_t n);
  void AddGear() { SetGearCount(GearCount() + 1); }
  std::string GetSpeciesName(std::int32_t i) const;
  void SetSpeciesName(std::int32_t i, const std::string& text);
  std::string GetGearName(std::int32_t i) const;
  void SetGearName(std::int32_t i, const std::string& text);
  void SetGearNames(const TStringList& names);
  // Null when i is outside 0..SpeciesCount()-1 (GetGear, GetGearEffort likewise for gears).
  TPopulation* GetPopulation(std::int32_t i) const;
  TGear* GetGear(std::int32_t i) const;
  TDataVector* GetGearEffort(std::int32_t i) const;
  // Species i's per-gear catch columns and its catch series (the population's own data).
  const DataVectorArray& GearCatches(std::int32_t i) const;
  const TDataVector& Catches(std::int32_t i) const;
  // Every gear takes ogive type t; then the list is relinked (densities that lose a shape
  // parameter are deleted).
  void SetGearSelectivityType(TOgiveType t);
  // The economic model's group count.
  std::int32_t GroupCount() const { return FEconomics->GroupCount(); }
  void SetGroupCount(std::int32_t n);

  // --- Parameters (the combined list) -----------------------------------------------------------
  TParameterList& Parameters() { return *FDensities; }
  const TParameterList& Parameters() const { return *FDensities; }
  std::int32_t ParameterCount() const { return FDensities->ParamCount(); }
  // Raise "Index mis-match" for an index outside the list.
  std::string GetParameterName(std::int32_t i) const;
  std::string GetParameterDescription(std::int32_t i) const;
  void SetParameterDescription(std::int32_t i, const std::string& text);
  // " " when parameter i has no density.
  std::string GetParameterSummary(std::int32_t i) const;
  // Empties the list and clears the fixed flag. The next relink still maps the densities from
  // the list as it was last built.
  void ResetParameters();
  // The one place the list is rebuilt: after any structural change or when a model reports a
  // change, the list becomes every population's parameters and then every gear's, densities
  // are remapped to the new indices (a density that lost a parameter is deleted, and every
  // scenario drops its component flag); then the models' values are written into it and, for
  // the enhancement model, the economic model's stocking-size range is taken from species 0.
  TRelinkResult RelinkParameters();
  // What the last relink that rebuilt the list did (structural changes relink inside).
  const TRelinkResult& LastRelink() const { return FLastRelink; }
  // RelinkParameters, the interview effort step, the bounds of the population parameters, the
  // current scenario's stocking-size ranges and economic settings.
  TRelinkResult UpdateModel();
  void NumberDataVectors(std::int32_t& next);
  // The economic model takes the current scenario's economic settings and each density takes
  // the scenario's component flag.
  void ApplyScenarioToManager();

  // --- Scenarios ----------------------------------------------------------------------------------
  std::int32_t ScenarioCount() const { return static_cast<std::int32_t>(FScenarios.size()); }
  std::int32_t CurrentScenarioIndex() const { return FCurrentScenario; }
  TScenario& CurrentScenario() const { return *FScenarios[static_cast<size_t>(FCurrentScenario)]; }
  TScenario& Scenario(std::int32_t i) const;
  // "" when i is outside the list.
  std::string GetScenarioName(std::int32_t i) const;
  std::string GetCurrentScenarioName() const { return CurrentScenario().Name(); }
  // i is clamped to the list; the old current scenario packs its charts, the new one unpacks
  // them, its component flags are sized to the densities and the Monte Carlo flag follows it.
  void SelectScenario(std::int32_t i);
  // A copy of the current scenario's settings, made current and named "New Scenario k".
  void AddScenario();
  // Nothing for i outside the list or when only one scenario is left; deleting the current
  // scenario ends as SelectScenario does.
  void DeleteScenario(std::int32_t i);
  // Names the current scenario and moves it to keep the list in ascending order of names
  // (byte order); it stays current.
  void RenameCurrentScenario(const std::string& text);

  // --- The current scenario's settings ----------------------------------------------------------
  void SetVariedControl(int dimension, int code);
  bool IsMonteCarlo() const { return FDensities->MonteCarlo(); }
  void SetMonteCarlo(bool flag);
  std::int32_t NumberOfSimulations() const { return CurrentScenario().Simulations(); }
  void SetNumberOfSimulations(std::int32_t n) { CurrentScenario().SetSimulations(n); }
  std::int32_t Increments() const { return CurrentScenario().Increments(); }
  // Also sets the economic model's step count to n + 1.
  void SetIncrements(std::int32_t n);
  double TargetControl() const { return CurrentScenario().TargetControl(); }
  double LimitControl() const { return CurrentScenario().LimitControl(); }
  std::int32_t LimitState() const { return CurrentScenario().LimitState(); }
  void SetLimitState(std::int32_t percent) { CurrentScenario().SetLimitState(percent); }
  std::int32_t MaxAcceptableProbability() const { return CurrentScenario().MaxAcceptableProbability(); }
  void SetMaxAcceptableProbability(std::int32_t p) { CurrentScenario().SetMaxAcceptableProbability(p); }
  bool UseFisherPreferences() const { return CurrentScenario().UseFisherPreferences(); }
  // The economic model's horizon for a rate of 0.
  std::int32_t ProjectionHorizon() const { return FEconomics->ProjectionHorizon(0.0); }
  void SetProjectionLength(std::int32_t n);
  // Species 0's projection length; 0 without species.
  std::int32_t ProjectionLength() const;
  // Every gear's current and new effort above 0 and some varied dimension whose every minimum
  // lies below its maximum.
  bool ControlsSet() const;

  // --- Economics --------------------------------------------------------------------------------
  TEconomicModel& Economics() { return *FEconomics; }
  const TEconomicModel& Economics() const { return *FEconomics; }

  // --- Messages of the last run (one per line) ---------------------------------------------
  const std::string& Messages() const { return FMessages; }
  void SetMessages(std::string text) { FMessages = std::move(text); }

  // --- Status lists ---------------------------------------------------------------------------
  // "All parameters covered" (every parameter valid and the list active).
  std::vector<TStatusLine> ListParameterStatus() const;
  std::vector<TStatusLine> ListEconomicsStatus() const;
  // "Controls set", then each control the first population supports, ticked when enabled.
  std::vector<TStatusLine> ListControlsStatus() const;

  // --- File (core/assessment_file.cc) -----------------------------------------------------------
  // Writes the document as version 6. The scenarios pack their charts to write them; the
  // current one unpacks them again whatever happens.
  void Save(TWriter& w);
  // Reads a document of version 2 to 6 into a fresh document and, when all of it was read,
  // exchanges contents with this one; on any error this document is untouched and the error is
  // raised as EOpenError (core/assessment_file.h). Returns the version the stream held and the
  // titles of densities the open had to delete.
  struct TLoadResult {
    int version = 0;
    std::vector<std::string> deletedDensities;
  };
  TLoadResult Load(TReader& r);

 protected:
  // SetModelType: "Model fixed" while fixed, "Kova unknown type" for a code outside 0..3 (both
  // before anything changes); the same type does nothing. Otherwise every population is freed
  // and the type's populations made (types 1 and 3 name the species group after the species).
  void ApplyModelType(int code) override;

 private:
  friend class TAssessmentReading;

  // Structural operations call one another (a type change frees and makes species and gears);
  // only the outermost one relinks, so the densities are remapped once from the list as it was
  // before the whole change.
  class TChangeScope {
   public:
    explicit TChangeScope(TKovaCatchEffort& d) : FDoc(d) { ++FDoc.FChangeDepth; }
    ~TChangeScope() { --FDoc.FChangeDepth; }
    TChangeScope(const TChangeScope&) = delete;
    TChangeScope& operator=(const TChangeScope&) = delete;
    // Marks the structure changed and relinks when this is the outermost change.
    void Done();

   private:
    TKovaCatchEffort& FDoc;
  };

  struct TParamKey {
    std::uint64_t owner;
    std::string name;
    bool operator==(const TParamKey&) const = default;
  };

  void EnsureSpeciesAndGear();
  void HandGearsToPopulations();
  void ShowInstanceNumbers();
  void SwapContents(TKovaCatchEffort& other) noexcept;
  // Appends the keys of the model's parameters (its own, with the instance number taken off
  // while it shows it, then any it carries along, such as a maturity ogive's).
  void AppendKeysOf(const TModel& model, std::uint64_t owner);

  std::unique_ptr<TStringList> FNameList;
  PopulationArray FPopulations;
  std::vector<std::uint64_t> FPopulationIds;
  // Held by pointer: the populations keep its address, which must survive a swap.
  std::unique_ptr<GearArray> FGears;
  std::vector<std::uint64_t> FGearIds;
  std::unique_ptr<TParameterList> FDensities;
  std::unique_ptr<TEconomicModel> FEconomics;
  std::string FMessages;
  std::int32_t FCurrentScenario = 0;
  std::vector<std::unique_ptr<TScenario>> FScenarios;
  // Owner and name of each entry of the parameter list, for remapping densities.
  std::vector<TParamKey> FParamKeys;
  std::uint64_t FNextOwnerId = 1;
  TRelinkResult FLastRelink;
  int FChangeDepth = 0;
  // A species, gear or type change since the last rebuild of the parameter list.
  bool FStructureChanged = true;
};

}  // namespace qf
