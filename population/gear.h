// TGear: a fishing gear - a selectivity ogive with an effort series by time step and the two
// lengths at 50% selection that the current regime and a scenario's regime switch between.
// Population models ask each gear for fishing mortality at a step, with or without length.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "population/controls.h"
#include "population/ogive.h"
#include "stats/data_vector.h"

namespace qf {

// Twelve steps make a year in the closed-season calendar.
inline constexpr std::int32_t kStepsPerYear = 12;

// The gear's index among the assessment's gears is its instance number; it selects the gear's
// element of every per-gear control. Invariant: the effort series has FEndStep + 1 elements
// after every change of the time frame; steps run 0..22500.
class TGear : public TOgive {
 public:
  // A constant ogive, an effort series of one step, descriptions prefixed by the title.
  TGear();
  // Reading constructor (see Load).
  explicit TGear(TReader& r);
  ~TGear() override;

  // The ogive's section, the effort column's section, Float saved effort, Floats current and
  // new Lc, Integers start and end step. Steps outside 0 <= start <= end <= 22500 raise
  // EPopulation "Data file is corrupt or incorrect"; a resolved effort column of another
  // length is brought to end + 1 steps.
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

  // --- Fishing mortality (t must lie within the effort series, else EVector) ---
  // Catchability in use x effort at t.
  double GearFishingMortality(std::int32_t t) const;
  // Selects catchability k (a species index) first.
  double SpeciesFishingMortality(std::int32_t t, std::int32_t k);
  // Selectivity(L) x effort at t. Allocation-free.
  double LengthFishingMortality(std::int32_t t, double L);

  // --- Effort series ---
  TDataVector& Effort() { return *FEffort; }
  const TDataVector& Effort() const { return *FEffort; }
  double EffortAt(std::int32_t t) const { return FEffort->GetValue(t); }
  void SetEffortAt(std::int32_t t, double x) { FEffort->SetValue(t, x); }
  // Takes ownership of v (null is ignored).
  void ReplaceEffort(std::unique_ptr<TDataVector> v);
  void ScaleEffort(std::int32_t t, double x);
  // Keeps the effort at step 0 aside and multiplies it by x; RestoreFirstEffort puts it back.
  void ScaleFirstEffort(double x);
  void RestoreFirstEffort();
  void ClearEffort();

  // --- Time frame ---
  std::int32_t GetStartStep() const { return FStartStep; }
  std::int32_t GetEndStep() const { return FEndStep; }
  // Moves the frame to start at t (t < 0 counts as 0), keeping its length. A frame past step
  // 22500 raises EVector and leaves the gear as it was.
  virtual void SetStartStep(std::int32_t t);
  // End := start + n + 1 (n < 0 counts as 0). The same range fault as SetStartStep.
  virtual void SetProjectionLength(std::int32_t n);

  // --- Regimes ---
  // Fills the effort series from the controls: the start step and, under a closed season,
  // the first year follow the current values; the later steps the values in force. Closed
  // season start and length are rounded to whole steps (halves to even); a negative value
  // counts as 0 and a NaN raises EPopulation "Parameter value error".
  virtual void BuildEffortSeries(const TControlValues& s);
  // Once per run, before the projections: the effort series when no effort control is varied,
  // and the current and (when not varied) target Lc.
  virtual void ApplyCurrentControls(const TControlValues& s);
  // For each setting of the varied controls: the effort series when an effort control is
  // varied, and the new Lc when Length 50% Selectivity is varied.
  virtual void ApplyScenarioControls(const TControlValues& s);
  double GetCurrentLc() const { return FCurrentLc; }
  double GetNewLc() const { return FNewLc; }
  void UseCurrentLc() { SetLc(FCurrentLc); }
  void UseNewLc() { SetLc(FNewLc); }
  // A reference point pass evaluates the scenario's regime now: StartNewRegime uses the new
  // Lc and gives the start step the effort of the step after it, keeping the start step's
  // effort aside; StartCurrentRegime uses the current Lc and puts that effort back. Without a
  // StartNewRegime before it, StartCurrentRegime leaves the effort alone.
  void StartNewRegime();
  void StartCurrentRegime();

  // --- Data columns: the effort column takes part after the parameters' own ---
  void NumberDataVectors(std::int32_t& next) override;
  TDataVector* FindDataVector(std::int32_t id) override;
  TDataVector* FindUnresolvedDataVector() override;
  void ReplaceDataSource(const TDataVector* old, TDataVector* replacement) override;
  void ReleaseDataFrom(TModel& other) const override;

 private:
  void LoadGear(TReader& r);
  // Resizes the effort series to end + 1 steps before the frame is committed.
  void CommitFrame(std::int32_t start, std::int32_t end);

  std::unique_ptr<TDataVector> FEffort;
  double FSavedEffort = 0.0;
  double FCurrentLc = 0.0;
  double FNewLc = 0.0;
  std::int32_t FStartStep = 0;
  std::int32_t FEndStep = 0;
  // The start step's effort set aside by StartNewRegime (not streamed).
  double FRegimeSavedEffort = 0.0;
  bool FRegimeSaved = false;
};

// The assessment's gears, owned by the document; an entry may be empty only while loading.
using GearArray = std::vector<std::unique_ptr<TGear>>;
// Frees every gear and empties the array.
void FreeGears(GearArray& a);

}  // namespace qf
