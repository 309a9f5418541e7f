// TPopulation: the base of every stock model. It holds what the models share - the state
// series over the time frame (historical steps up to "now", projected steps after it), the
// observed catch, an optional catch quota, the assessment's gears with one projected catch
// column per gear, the refuge fraction under the current and the scenario's regime, and ten
// reference points - and the virtual operations that the models override to fit, hindcast
// and project. The base itself is a constant stock: its state stays at its one parameter "N0".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "population/controls.h"
#include "population/fp_guard.h"
#include "population/gear.h"
#include "population/population_errors.h"
#include "stats/data_vector.h"
#include "stats/model.h"
#include "stats/stat.h"
#include "vocabulary/reference_points.h"

namespace qf {

// Reference point indices.
enum TReferencePoint : std::uint8_t {
  rpCurrentStatus = 0,
  rpMSY,
  rpCatchToMSY,
  rpFAtMSY,
  rpFToFAtMSY,
  rpEffortAtMSY,
  rpOptimumF,
  rpFToOptimumF,
  rpTimeToUnexploited,
  rpUnexploitedCpue,
};

// The economic model's utility of a two-element vector (relative yield, relative fishing
// mortality). An empty function means "no utility".
using TUtilityFunction = std::function<double(const TVariateArray&)>;

// Time frame: FNowStep is the number of catch observations (the observed catch holds steps
// 0..FNowStep-1); projections run from FNowStep to FEndStep. After every change of the frame
// the state series and every gear catch column have FEndStep + 1 elements and the quota series
// FEndStep. Steps run 0..22500; a frame beyond that raises EVector and leaves the population
// as it was.
//
// Linking: the populations of species 1 onward are linked to species 0 (their master), whose
// gears and catch data they use; the master must outlive them. A linked population that shares
// its catch uses the master's observed catch and gear catch columns; the document gives each
// one its own gear catch columns with SetSharesCatch(false). Each species selects its own
// catchability of every gear by its species index (the instance number).
//
// Projections never raise for numerical trouble: a projection that meets a numerical fault (a
// logarithm of a non-positive value, an overflow, a division by zero) or leaves a state or a
// catch that is not finite marks the population invalid (IsValid() false) and zeroes the states
// after the step now (see FinishProjection).
class TPopulation : public TModel {
 public:
  // One parameter "N0" ("Initial Population", lower bound 0) for species `species`; title
  // "Population"; a state series of one step; an empty observed catch; no quota; area
  // fraction 1; no gears.
  explicit TPopulation(std::int32_t species = 0);
  // Reading constructor (see Load).
  explicit TPopulation(TReader& r);
  ~TPopulation() override;

  // Display names of the reference points: "Current Status", "MSY", ...; "" outside 0..9.
  static std::string_view ReferencePointName(int index);

  // --- Virtual operations of the stock models --------------------------------------------

  // Moves "now" to t (t < 0 counts as 0) keeping the projection length; the observed catch
  // (when owned) gets t elements and every gear follows.
  virtual void SetStartStep(std::int32_t t);
  // FEndStep := FNowStep + n + 1 (n < 0 counts as 0); every gear follows.
  virtual void SetProjectionLength(std::int32_t n);
  // The state now over the area fraction.
  virtual double StockNow() const;
  // Creates p when it is null (the base makes a TPopulation; a model makes its own class and
  // then calls the base) and links it to this population as species `species`, sharing the
  // catch; p takes the projection length, separator, stored flag and area fraction.
  virtual void CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species);
  // Takes the values, sets the states 0..now to N0; valid when N0 > 0.
  virtual bool Hindcast(const TVariateArray& values);
  virtual bool FitEvaluate(const TVariateArray& values);
  // Projects the stock from now to the end under the scenario's regime; returns IsValid().
  // Base: the state now is N0; the projected states are N0 scaled by the change of refuge,
  // (1 - new refuge) N0 / (1 - current refuge); the current F is -ln(1 - C/N) for the catch
  // now C (the last observed catch, 0 without one), +inf when C >= N.
  virtual bool Project(const TVariateArray& values);
  virtual void SetDefaultValues(TVariateArray& values);
  // Bounds of N0 from the total observed catch C: [C + 1, 100 C], the upper bound +inf when
  // 100 C is within 1 of 0; without catch data [0, +inf).
  virtual void SetInitialBounds();
  virtual void PredictRate(TVector& rate, TVariateArray& values);
  // Once per run: this population becomes species `counter` (counter advances); the quota
  // now takes the current quota and, when not varied, the projected steps the target quota;
  // the current refuge and, when not varied, the new refuge take their values.
  virtual void ApplyCurrentRegime(TControlValues& s, std::int32_t& counter);
  // For each setting of the varied controls: the varied quota and refuge take the values in
  // force.
  virtual void ApplyScenarioRegime(TControlValues& s);
  // For a reference point pass: the quota and refuge now take the values in force, and back.
  virtual void UseScenarioRegimeNow(TControlValues& s);
  virtual void UseCurrentRegimeNow(TControlValues& s);
  // Effort, Catch Quota and Refuge/Closed Area in the base.
  virtual bool SupportsControl(int code) const;
  // N0 := the state now; then the values are written to `values`.
  virtual void CurrentStateValues(TVariateArray& values);
  // Sum over gears of their fishing mortality on this species at t; 0 outside 0..FEndStep.
  virtual double TotalFishingMortality(std::int32_t t);
  // Fills the ten reference points (see population_reference.cc for the rules).
  virtual void ComputeReferencePoints(const TUtilityFunction& u);
  virtual double ResourceState();
  virtual double MaximumSustainableYield();
  // An instantaneous fishing mortality (+inf when the model has none).
  virtual double FishingMortalityAtMSY();
  // The largest element of columns[i] (EPopulation "Population index error" when i is not an
  // index of the list or the entry is null).
  virtual double DataUpperLimit(std::int32_t i, const std::vector<const TDataVector*>& columns) const;
  virtual double TimeToRecovery(double fraction);
  // Equilibrium yield at multiplier x of the current fishing mortality, relative to the
  // current yield.
  virtual double RelativeYield(double x);
  // The last step whose catches a projection writes: FEndStep - 1 (the state at FEndStep is
  // the result of the last step's catch); the enhancement model also writes FEndStep.
  virtual std::int32_t LastCatchStep() const { return FEndStep - 1; }
  // The catch of the step now (reference point 2 is taken from it).
  virtual double CurrentCatch() const { return FCurrentCatch; }
  // Reference points 2, 4, 5 and 6 computed alone, as ComputeReferencePoints computes them.
  virtual double CatchToMSYRatio();
  // Current F over F at MSY and the effort at MSY, from FishingMortalityAtMSY through
  // RatiosAtMSY (NaN for both when the MSY search failed).
  double FToFAtMSYRatio();
  double EffortAtMSY();
  virtual double OptimumF(const TUtilityFunction& u);

  // --- Reference points --------------------------------------------------------------------

  double ReferencePoint(int i) const;
  const std::array<double, kReferencePointCount>& ReferencePoints() const { return FReferencePoints; }
  // The multiplier x of the current fishing mortality that maximises u(RelativeYield(x), x),
  // returned as 1/x (+inf when x <= 0).
  double OptimumMultiplierInverse(const TUtilityFunction& u);
  // The maximising multiplier itself (1 when the search stops at once). A search that does
  // not settle within OptimumSearchIterations() gives NaN, with the reason in GetMessage().
  double OptimumMultiplier(const TUtilityFunction& u);
  int OptimumSearchIterations() const { return FOptimumIterations; }
  void SetOptimumSearchIterations(int n) { FOptimumIterations = n; }
  // Sum over gears of their fishing mortality on this species, and of their effort, now.
  double CurrentFishingMortality();
  double CurrentEffort() const;

  // --- Results of a projection -------------------------------------------------------------

  bool IsValid() const { return FValid; }
  // Catch at step t (0..FEndStep, else EPopulation "Population index error"): observed up to
  // the last observation, the sum of the gear catches from the step now on.
  double CatchAt(std::int32_t t) const;
  // g in 0..gear count - 1 and t in 0..FEndStep, else EPopulation "Population index error".
  double GearCatchAt(std::int32_t g, std::int32_t t) const;
  void SetGearCatchAt(std::int32_t g, std::int32_t t, double x);
  double GearEffortAt(std::int32_t g, std::int32_t t) const;
  void SetGearEffortAt(std::int32_t g, std::int32_t t, double x);
  // Catch per unit effort of every gear and step, kept apart from the catches: a catch of 0
  // gives 0, an effort that is 0 or missing gives a missing rate, else catch / effort.
  void ConvertCatchToRate();
  // The rate of ConvertCatchToRate (same index rules as GearCatchAt; EPopulation
  // "Population index error" before any conversion).
  double GearCatchRateAt(std::int32_t g, std::int32_t t) const;
  // Adds this draw's state trajectory relative to the state now to `target`: a TPDFVector
  // observes each ratio from now to the end; any other TStat adds the whole relative series
  // as one observation (so its means are means over draws). A draw whose state now is not
  // positive (or not finite) is skipped and counted; returns false for it.
  bool RelativeTrajectory(TStat& target);
  std::int32_t SkippedTrajectories() const { return FSkippedTrajectories; }
  void ClearSkippedTrajectories() { FSkippedTrajectories = 0; }
  // For each control, tells `s` it applies when `s` uses it and this model supports it.
  void UpdateControlUse(TControlValues& s) const;

  // --- Time frame, series and settings -----------------------------------------------------

  std::int32_t GetNowStep() const { return FNowStep; }
  std::int32_t GetEndStep() const { return FEndStep; }
  // FEndStep - FNowStep - 1.
  std::int32_t ProjectionLength() const { return FEndStep - FNowStep - 1; }
  const TDataVector& Stock() const { return *FStock; }
  double StockAt(std::int32_t t) const { return FStock->GetValue(t); }
  const TDataVector& Catch() const { return *FCatch; }
  // Null when the population has no quota series.
  const TDataVector* Quota() const { return FQuota.get(); }
  // The gear catch columns in use (the master's or an external array when shared).
  const DataVectorArray& GearCatch() const { return *FGearCatch; }
  // Copies the column into the observed catch (created when absent) and moves now to its
  // length.
  void SetCatchData(const TDataVector& column);
  // Copies the column into the quota series, created when absent.
  void SetQuotaData(const TDataVector& column);
  // Refreshes the observed catch, quota and own gear catch columns from their sources and
  // moves now to the catch's length.
  void RefreshData();
  double GetAreaFraction() const { return FAreaFraction; }
  // EPopulation "Parameter value error" unless 0 < x <= 1.
  void SetAreaFraction(double x);
  double GetCurrentCatch() const { return FCurrentCatch; }
  double GetCurrentF() const { return FCurrentF; }
  double GetCurrentRefuge() const { return FCurrentRefuge; }
  double GetNewRefuge() const { return FNewRefuge; }
  // Refuge fractions must lie in [0, 1): the projections divide by 1 - refuge. Otherwise
  // EPopulation "Parameter value error" naming the value.
  void SetCurrentRefuge(double x);
  void SetNewRefuge(double x);
  bool GetStoredFlag() const { return FStoredFlag; }
  void SetStoredFlag(bool flag) { FStoredFlag = flag; }
  std::uint8_t GetStoredCode1() const { return FStoredCode1; }
  std::uint8_t GetStoredCode2() const { return FStoredCode2; }
  void SetStoredCodes(std::uint8_t c1, std::uint8_t c2) {
    FStoredCode1 = c1;
    FStoredCode2 = c2;
  }
  const std::string& GetValueSeparator() const { return FValueSeparator; }
  void SetValueSeparator(std::string s) { FValueSeparator = std::move(s); }

  // --- Gears and linking -------------------------------------------------------------------

  std::int32_t GearCount() const { return FGearHigh + 1; }
  // Gear g (0..GearCount()-1, else EPopulation "Population index error").
  TGear& Gear(std::int32_t g) const;
  // Only for a population without master (else EPopulation "General error"). Non-sharing
  // populations get one gear catch column per gear. The array must outlive the population or
  // be replaced before it dies. The gears are brought to this population's time frame.
  void SetGears(GearArray& a);
  // Only for a population without master and an array of one column per gear (else
  // EPopulation "General error"): the population shares `array` from then on.
  void SetGearCatch(DataVectorArray& array);
  TPopulation* GetMaster() const { return FMaster; }
  void SetMaster(TPopulation* m);
  bool SharesCatch() const { return FSharesCatch; }
  void SetSharesCatch(bool flag);
  // Takes the master's gears and (shared or copied) catch data and moves now to the catch's
  // length. Nothing without a master.
  void RefreshFromMaster();

  // --- Model base extensions ---------------------------------------------------------------

  // The model's section; the observed catch; Integer 1 and the quota, or 0; Boolean shares;
  // the own gear catch columns when not sharing; Integers now and end; Booleans valid and
  // stored flag; String separator; Integers stored codes; Floats area fraction, current catch,
  // current F, current and new refuge; Integer 9 and the ten reference points. Reading clears
  // the gears first; a model section without parameters, a time frame outside
  // 0 <= now <= end <= 22500, an observed catch not of
  // now elements, a gear catch column not of end + 1 elements (end elements, written before
  // the columns were pinned, are grown), a reference point count above 10, or an area or
  // refuge fraction out of range raise EPopulation "Data file is corrupt or incorrect".
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;
  void SetDefaultNames() override;
  // The observed catch, quota and own gear catch columns take part after the parameters';
  // a population without master also numbers its gears' columns.
  void NumberDataVectors(std::int32_t& next) override;
  TDataVector* FindDataVector(std::int32_t id) override;
  TDataVector* FindUnresolvedDataVector() override;
  void ReplaceDataSource(const TDataVector* old, TDataVector* replacement) override;
  void ReleaseDataFrom(TModel& other) const override;

 protected:
  // Ends a projection: valid when `ok`, no floating-point fault was flagged and every state
  // and gear catch from now to the end is finite. Otherwise the states after now become 0 and
  // the population is invalid. Returns IsValid().
  bool FinishProjection(const TFPGuard& guard, bool ok);
  // Reference points 4 and 5 from an F at MSY (an instantaneous rate): F / Fmsy and
  // E Fmsy / F; +inf for both when Fmsy is infinite, +inf for the ratio when Fmsy is 0 and F
  // is not (0 when both are), +inf for the effort when F <= 0.
  static void RatiosFromFAtMSY(double F, double E, double fMsy, double& ratio, double& effort);
  // The same from a multiplier x of the current fishing (F at MSY = x F): 1/x and E x; +inf
  // for both when x is infinite, 0 for both when x <= 0 (no MSY found), NaN for both when x is
  // NaN (the search failed).
  static void RatiosFromMultiplier(double x, double E, double& ratio, double& effort);
  // Reference points 4 and 5 from F at MSY as this model gives it, with the current F and
  // effort E: the base takes an instantaneous rate (RatiosFromFAtMSY), models whose F at MSY
  // is a multiplier of the current fishing override it with RatiosFromMultiplier.
  virtual void RatiosAtMSY(double F, double E, double fAtMSY, double& ratio, double& effort) const;
  // Reference points 6 and 7 from the optimum multiplier x of the current F: x F and 1/x; 0
  // for both without a utility, 0 and +inf when x <= 0, NaN for both when x is NaN.
  static void OptimumFromMultiplier(double x, double F, bool haveUtility, double& optimumF, double& inverse);
  // The quota series, created (FEndStep elements) when absent.
  TDataVector& QuotaSeries();
  // Writes the quota at the step now; EPopulation "Population index error" when the series
  // does not reach it.
  void SetQuotaNow(double x);
  TDataVector& StockSeries() { return *FStock; }
  TDataVector& GearCatchColumn(std::int32_t g);
  void CheckStep(std::int32_t t, const char* operation) const;
  void CheckGear(std::int32_t g, const char* operation) const;

  TPopulation* FMaster = nullptr;
  std::unique_ptr<TDataVector> FStock;
  bool FValid = false;
  bool FStoredFlag = false;
  bool FSharesCatch = false;
  std::string FValueSeparator = "=";
  std::uint8_t FStoredCode1 = 0;
  std::uint8_t FStoredCode2 = 0;
  TDataVector* FCatch = nullptr;  // FOwnCatch, or the master's when shared
  std::unique_ptr<TDataVector> FQuota;
  DataVectorArray* FGearCatch = nullptr;  // &FOwnGearCatch, the master's, or an external array
  double FAreaFraction = 1.0;
  double FCurrentCatch = 0.0;
  double FCurrentF = 0.0;
  double FCurrentRefuge = 0.0;
  double FNewRefuge = 0.0;
  std::int32_t FGearHigh = -1;
  std::int32_t FNowStep = 0;
  std::int32_t FEndStep = 0;
  std::array<double, kReferencePointCount> FReferencePoints{};
  GearArray* FGears = nullptr;

 private:
  void LoadPopulation(TReader& r);
  // Own gear catch columns: one per gear, FEndStep + 1 elements each.
  void ResizeOwnGearCatch();
  void UseOwnGearCatch();
  void SetGearTimeFrames();
  // Resizes every series to the frame (now, end); raises before changing anything when the
  // frame exceeds the series' capacity.
  void CommitFrame(std::int32_t now, std::int32_t end, bool resizeCatch);
  double CheckedRefuge(double x) const;

  std::unique_ptr<TDataVector> FOwnCatch;
  DataVectorArray FOwnGearCatch;
  std::vector<TVector> FGearCatchRate;
  bool FHasRates = false;
  TVector FTrajectory;  // scratch for RelativeTrajectory
  std::int32_t FSkippedTrajectories = 0;
  int FOptimumIterations = 150;
};

// The populations of an assessment, one per species, owned by the document.
using PopulationArray = std::vector<std::unique_ptr<TPopulation>>;

}  // namespace qf
