// One worker of an analysis run: its own detached copies of the gears, the populations and the
// economic model, made from their stream sections, and the evaluation of one draw (one
// combination of control levels with one parameter set) into a record. A record depends only
// on the combination and the parameter set: what a draw changes in the copies is reset at the
// start of the next draw or undone at its end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "population/controls.h"
#include "population/gear.h"
#include "population/population.h"
#include "scenario/economic_model.h"
#include "scenario/scenario.h"

namespace qf {

// What a worker reads about one combination: the control values in force and the total
// control cost, made on the calling thread.
struct TCombinationSnapshot {
  TControlTable controls;
  double controlCost = 0.0;
  TIntegerArray steps;
  std::int32_t key = 0;
};

// The result of one draw. Only a valid record carries values.
struct TDrawRecord {
  bool valid = false;
  std::string cause;  // why not valid
  double totalCatch = 0.0;
  double totalBiomass = 0.0;
  bool hasComponents = false;
  // Wild, hatchery and stocked catch; wild, hatchery and stocked biomass.
  std::array<double, 6> components{};
  TVariateArray numbersAtAge;
  // Per species: the state relative to the state now at steps 0..end, and the step now.
  std::vector<TVariateArray> trajectories;
  std::vector<std::int32_t> nowSteps;
  // Per species, the ten reference points under the scenario's regime now.
  std::vector<std::array<double, kReferencePointCount>> referencePoints;
  TDrawEconomics economics;
};

// The stream sections the workers copy from, written once on the calling thread.
struct TModelSections {
  std::string gears;
  std::string populations;
  std::string economics;
  std::int32_t gearCount = 0;
  std::int32_t speciesCount = 0;
  std::function<std::unique_ptr<TPopulation>()> makeFirst;
};

// The sections of the caller's gears, populations and economic model. Views of numbered columns
// would be written as links a copy could not resolve, so the column numbers are cleared first
// (saving numbers them again). `makeFirst` may be empty: species 0's own class is then made,
// when it is one of the document's model types (else EKova "Analysis cannot run: ...").
TModelSections SaveModelSections(const std::vector<TPopulation*>& populations,
                                 const std::vector<TGear*>& gears, TEconomicModel& economics,
                                 std::function<std::unique_ptr<TPopulation>()> makeFirst);

// The controls of the scenario's combination in force; with `statusQuo`, every control at its
// current values and none varied.
TControlTable ControlsOf(const TScenario& s, bool statusQuo);

class TRunWorker {
 public:
  // Reads its copies from the sections, gives them the projection length when it is 1 or more,
  // and applies the current regime of `first`.
  TRunWorker(const TModelSections& sections, const TControlTable& first, double priceCostRatio,
             std::int32_t projectionLength = 0);
  TRunWorker(const TRunWorker&) = delete;
  TRunWorker& operator=(const TRunWorker&) = delete;
  ~TRunWorker();

  // The draw of parameter set `values` at the combination. Our errors make it invalid; any
  // other exception passes.
  TDrawRecord Evaluate(const TCombinationSnapshot& combination, const TVariateArray& values);

  // For a worker made with a status-quo table (nothing varied, every value its current one):
  // projects the values under that regime; `catchNow` gets each species' catch now and
  // `effortNow` each gear's effort now. False when a projection is invalid.
  bool ProjectStatusQuo(const TVariateArray& values, TVariateArray& catchNow, TVariateArray& effortNow);
  // After ProjectStatusQuo: each species' reference points under that regime (our errors pass).
  std::vector<std::array<double, kReferencePointCount>> StatusQuoPoints();
  void SetPriceCostRatio(double x) { FEconomics->SetPriceCostRatio(x); }
  // Projects the values at the combination and converts the catches to rates; false when a
  // projection is invalid or raises one of our errors.
  bool ProjectRates(const TCombinationSnapshot& combination, const TVariateArray& values);
  const TPopulation& Population(std::int32_t i) const { return *FPopulations[static_cast<size_t>(i)]; }
  std::int32_t SpeciesCount() const { return static_cast<std::int32_t>(FPopulations.size()); }
  std::int32_t GearCount() const { return static_cast<std::int32_t>(FGears.size()); }

 private:
  void EnterCombination(const TCombinationSnapshot& combination);
  void StartDraw(const TControlTable& controls, const TVariateArray& values);
  void Fill(TDrawRecord& record, const TCombinationSnapshot& combination);
  void ReferencePoints(TDrawRecord& record, TControlTable& controls);

  GearArray FGears;
  PopulationArray FPopulations;
  std::unique_ptr<TEconomicModel> FEconomics;
  TControlTable FControls;
  std::int32_t FCombinationKey = -1;
};

}  // namespace qf
