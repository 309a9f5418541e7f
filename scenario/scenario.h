// TScenario: one management scenario - the eight management controls (current, range and
// projection values per gear or species), which one or two of them the analysis varies and in
// how many steps, the simulation and economic settings, and everything the last analysis
// produced: reference point statistics, result series, the results store and the limit and
// target control levels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "chartdata/chart_series.h"
#include "scenario/graph_series.h"
#include "scenario/scenario_errors.h"
#include "stats/pdf_vector_chart.h"
#include "stats/stat.h"
#include "stream/reader.h"
#include "stream/sequences.h"
#include "stream/writer.h"
#include "vocabulary/control_codes.h"
#include "vocabulary/reference_points.h"

namespace qf {

// The ten result series, in creation and stream order.
enum TResultSeries : std::uint8_t {
  rsUtility = 0,
  rsState,
  rsCpue,
  rsRent,
  rsYield,
  rsBiomass,
  rsAge,
  rsRelRef,
  rsFishingRef,
  rsYieldRef,
};
inline constexpr int kResultSeriesCount = 10;
inline constexpr std::int32_t kResultHelpContext = 8200;

inline constexpr ChartColour kBelowLimitColour = 10053222;
inline constexpr ChartColour kAboveLimitColour = 14934203;

class TScenario {
 public:
  // One dimension varying Effort, 100 simulations, deterministic, 0 increments, discount
  // 0.05, price-cost ratio 1, every control array of length 1 holding 0, none enabled.
  TScenario();
  TScenario(const TScenario&) = delete;
  TScenario& operator=(const TScenario&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }

  // --- Dimensions, increments and simulation settings ---
  // Only 1 and 2 are accepted, and only a change acts (it clears the results).
  void SetDimensionCount(int n);
  int DimensionCount() const { return static_cast<int>(FVariedControls.size()); }
  // d outside the dimensions raises "Index mis-match" (as do the other dimension indices).
  int GetVariedControl(int d) const;
  // A code outside 0..7 raises "Index mis-match". Retitles the result series' axes.
  void SetVariedControl(int d, int code);
  bool IsVaried(int code) const;
  // Negative counts as 0; a change clears the results.
  void SetIncrements(std::int32_t n);
  std::int32_t Increments() const { return FIncrements; }
  void SetSimulations(std::int32_t n) { FSimulations = n < 0 ? 0 : n; }
  std::int32_t Simulations() const { return FSimulations; }
  void SetProjectionTime(std::int32_t n) { FProjectionTime = n; }
  std::int32_t ProjectionTime() const { return FProjectionTime; }
  // Clamped to 0..100. In Monte Carlo mode, with the resource state densities of a
  // one-dimensional run, also sums each level's probability of falling below the limit and
  // colours the densities below and above it.
  void SetLimitState(std::int32_t percent);
  std::int32_t LimitState() const { return FLimitState; }
  std::int32_t LimitIndex() const { return FLimitIndex; }
  // Clamped to 0..100; then UpdateLimitControl.
  void SetMaxAcceptableProbability(std::int32_t percent);
  std::int32_t MaxAcceptableProbability() const { return FMaxProbability; }
  // Densities (Monte Carlo) or means for reference points 0, 6, 7 and the state chart's
  // titles and view. Only a change acts.
  void SetMonteCarlo(bool flag);
  bool MonteCarlo() const { return FMonteCarlo; }
  // Monte Carlo only, for a density statistic: the natural limits of reference point i.
  void ResetBoundaries(int i);

  // --- Economic choices ---
  double DefaultDiscount() const { return FDefaultDiscount; }
  void SetDefaultDiscount(double x) { FDefaultDiscount = x; }
  double PriceCostRatio() const { return FPriceCostRatio; }
  void SetPriceCostRatio(double x) { FPriceCostRatio = x; }
  bool UseFisherPreferences() const { return FUseFisherPreferences; }
  bool UseFisherDiscount() const { return FUseFisherDiscount; }
  bool UseFisherImportance() const { return FUseFisherImportance; }
  void SetUseFisherPreferences(bool v) { FUseFisherPreferences = v; }
  void SetUseFisherDiscount(bool v) { FUseFisherDiscount = v; }
  void SetUseFisherImportance(bool v) { FUseFisherImportance = v; }

  // --- Controls ---
  // The four arrays of every gear (species) control get length n (n < 0 counts as 0);
  // existing values stay, new ones are 0.
  void SetGearCount(std::int32_t n);
  void SetSpeciesCount(std::int32_t n);
  std::int32_t GearCount() const;
  std::int32_t SpeciesCount() const;
  // The arrays themselves (writing into them changes the scenario). A code outside 0..7
  // raises "Index mis-match".
  TVariateArray& GetControlCurrent(int code);
  TVariateArray& GetControlMinimum(int code);
  TVariateArray& GetControlMaximum(int code);
  TVariateArray& GetControlNew(int code);
  const TVariateArray& GetControlCurrent(int code) const;
  const TVariateArray& GetControlMinimum(int code) const;
  const TVariateArray& GetControlMaximum(int code) const;
  const TVariateArray& GetControlNew(int code) const;
  TVariateArray& GetVariedMinimum(int d);
  TVariateArray& GetVariedMaximum(int d);
  // The values in force during a projection: the step values of the dimension that varies
  // the code, else the control's New array.
  const TVariateArray& GetStepValues(int code) const;
  // Grow the arrays to the species count when shorter; an index outside the species raises
  // "Index mis-match SetMinEnhSize" (" SetMaxEnhSize").
  void SetMinEnhSize(std::int32_t species, double x);
  void SetMaxEnhSize(std::int32_t species, double x);
  const TVariateArray& MinEnhSize() const { return FMinEnhSize; }
  const TVariateArray& MaxEnhSize() const { return FMaxEnhSize; }

  // Enabling a control sticks only when every element has Maximum > Minimum and passes the
  // control's own rule on its Current and New values (see scenario_controls.cc).
  void SetControlEnabled(int code, bool flag);
  bool ControlEnabled(int code) const;
  void RevalidateControls();
  // False when some element has Maximum < Minimum or none has Maximum > Minimum (an empty
  // array is not valid).
  bool IsRangeValid(int code) const;
  // The code of the k-th enabled control; 0 when there are fewer.
  int GetEnabledControl(int k) const;

  void SetComponentCount(std::int32_t n);  // new entries true
  const TBooleanArray& ComponentActive() const { return FComponentActive; }
  void SetComponentActive(std::int32_t i, bool flag);

  // Copies every setting (not results or series data) from another scenario.
  void AssignSettings(const TScenario& source);

  // --- Level grid of the analysis ---
  // Per dimension: step values := Minimum, increments := (Maximum - Minimum) / increments
  // (0 with 0 increments, so the one level is the minimum), levels := the sum over the
  // elements of each step's values; every current step 0.
  void PrepareSteps();
  // Recomputes the step values of dimensions d0 .. last from their current steps.
  void SetStepValues(int d0);
  // Each dimension's step values := its control's New values.
  void UseNewValues();
  TIntegerArray& CurrentStep() { return FCurrentStep; }
  const TIntegerArray& CurrentStep() const { return FCurrentStep; }
  const TVariateMatrix& Levels() const { return FLevels; }
  const TVariateMatrix& ProbBelowLimit() const { return FProbBelowLimit; }
  const TVariateMatrix& StepIncrements() const { return FStepIncrements; }
  // Sum over dimensions of step[d] * (increments + 1)^(D - 1 - d).
  std::int32_t CombinationKey() const;
  // The last dimension's level at its current step, 5 significant digits.
  std::string LevelText() const;

  // --- Results ---
  bool HasResults() const { return !FResults.empty(); }
  void ClearResults();
  // V, T >= 0 (else "Index mis-match"); the store gets V x (increments + 1) x T zeros.
  void SetResultShape(std::int32_t variables, std::int32_t times);
  std::int32_t ResultVariables() const { return FResultVariables; }
  std::int32_t ResultTimes() const { return FResultTimes; }
  // Indices outside 0 <= v < V, 0 <= s <= increments, 0 <= t < T raise "Index mis-match".
  double GetResult(std::int32_t v, std::int32_t s, std::int32_t t) const;
  void SetResult(std::int32_t v, std::int32_t s, std::int32_t t, double x);
  TVariateArray& StartValues() { return FStartValues; }
  TStat& ReferenceStat(int i);
  const TStat& ReferenceStat(int i) const;

  // --- Limit and target controls ---
  double TargetControl() const { return FTargetControl; }
  double LimitControl() const { return FLimitControl; }
  void SetTargetControl(double x) { FTargetControl = x; }
  void SetLimitControl(double x) { FLimitControl = x; }
  // Monte Carlo only: the main control's level at which the probability of falling below the
  // limit state equals the maximum acceptable probability (the last level for 0%, the first
  // for 100%).
  void UpdateLimitControl();
  // As UpdateLimitControl, returning the nearest step; outside Monte Carlo mode the middle
  // step, the limit control untouched.
  std::int32_t ComputeLimitControl();
  // The main control's level of the interpolated maximum of the utility curve; returns the
  // nearest step. Without a one-dimensional utility curve of one point per level the target
  // is left alone and the middle step returned.
  std::int32_t ComputeTargetControl();
  struct ControlSteps {
    std::int32_t limit = 0;
    std::int32_t target = 0;
  };
  // Both controls from the stored results, for the end of an analysis run.
  ControlSteps ComputeControls();

  // --- Result series and recording ---
  TGraphSeries& Series(TResultSeries which) { return FSeries[which]; }
  const TGraphSeries& Series(TResultSeries which) const { return FSeries[which]; }
  void PrepareCatchSeries(bool densities);
  void PlotState(const TStat& statistic);
  void PlotCatch(std::int32_t key, const TStat& statistic);
  void PlotBiomass(std::int32_t key, const TStat& statistic);
  void PlotAgeStructure(const TStat& statistic);
  void PlotReferencePoints();
  // A missing point at the current combination's level under `key`, for a level whose
  // combination had no valid draw.
  void PlotMissing(TResultSeries which, std::int32_t key);
  void TitleReferenceSeries();
  void ResetSeriesStyle();
  // 101 points of the interpolated probability of falling below the limit across the main
  // control's levels, coloured from the first reaching the maximum acceptable probability.
  void PlotProbabilityCurve(ChartSeries& area);
  void ColourByProbability(ChartSeries& series);

  // --- Packing and the stream ---
  bool Packed() const { return FPacked; }
  void Pack();
  void Unpack();
  // Packs, then writes the version-5 section.
  void Save(TWriter& w);
  // Reads the version-5 section, validating every count and index (EScenario "Data file is
  // corrupt or incorrect"); keeps the packed state it had.
  void Load(TReader& r);
  // The shorter section of files of versions 2 and 3.
  void LoadVersion3(TReader& r);

  // --- Text (results summary) ---
  void GetSettingsText(TStringList& lines, const TStringList& gearNames,
                       const TStringList& speciesNames) const;
  void GetResultsText(TStringList& lines) const;

 private:
  enum { kMinimum = 0, kCurrent = 1, kMaximum = 2, kNew = 3 };  // stream order
  std::array<TVariateArray, 4>& Control(int code);
  const std::array<TVariateArray, 4>& Control(int code) const;
  void CheckDimension(int d) const;
  // Index mis-match naming the variable, level and time when one is outside the results store.
  void CheckResultIndex(std::int32_t v, std::int32_t s, std::int32_t t) const;
  void ResizeDimensions(int n);
  void ResizeLevels();
  void RebuildVariedSet();
  void SetSeriesTypes();
  void RetitleForControl(int d);
  bool ElementRuleHolds(int code, size_t k) const;
  double LevelAt(int d) const;  // level of dimension d at its current step
  std::int32_t LimitEndIndex() const;
  void PlotMean(TGraphSeries& series, std::int32_t key, double mean);
  void PlotDensityOrMean(TGraphSeries& series, std::int32_t key, const TStat& statistic);
  void SetGroupLabelFor(TGraphSeries& series);
  bool StateHoldsDensities() const;
  void ReadControlsChecked(TReader& r, int firstCode, int lastCode);
  void LoadSection(TReader& r);

  std::string FName;
  std::array<std::unique_ptr<TStat>, kReferencePointCount> FReferenceStats;
  TVariateArray FMinEnhSize;
  TVariateArray FMaxEnhSize;
  TVariateMatrix FLevels;
  TVariateMatrix FStepValues;
  TVariateMatrix FStepIncrements;
  TVariateMatrix FProbBelowLimit;
  TVariateArray FStartValues;
  std::array<bool, kControlCount> FControlEnabled{};
  std::array<std::array<TVariateArray, 4>, kControlCount> FControlValues;
  TBooleanArray FComponentActive;
  double FDefaultDiscount = 0.05;
  double FPriceCostRatio = 1.0;
  double FTargetControl = 0.0;
  double FLimitControl = 0.0;
  TIntegerArray FCurrentStep;
  std::int32_t FIncrements = 0;
  std::int32_t FLimitIndex = 0;
  std::int32_t FSimulations = 100;
  std::int32_t FProjectionTime = 0;
  std::int32_t FLimitState = 0;
  std::int32_t FMaxProbability = 0;
  bool FPacked = false;
  bool FUseFisherPreferences = false;
  bool FUseFisherDiscount = false;
  bool FUseFisherImportance = false;
  std::vector<std::uint8_t> FVariedControls;
  bool FMonteCarlo = false;
  std::uint8_t FVariedSet = 0;  // bit c set when control c is varied
  std::int32_t FResultVariables = 0;
  std::int32_t FResultTimes = 0;
  TVariateArray FResults;
  std::array<TGraphSeries, kResultSeriesCount> FSeries;
};

}  // namespace qf
