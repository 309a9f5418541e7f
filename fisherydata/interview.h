// TStockAssessmentInterview: what fishers say about their fishery - CPUE last year and now, the
// range of the unexploited CPUE, how long an unfished stock needs to recover - turned into one
// sample of the logistic model's parameters (Bnow, r, Binf) and each gear's catchability per
// interview. The samples live in the model base's parameter columns; a kernel density whose
// source is this model smooths them into a parameter density.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cellrange/cell_range.h"
#include "stats/model.h"

namespace qf {

class EStockAssessmentInterview : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kNoInterviewData = "You must load data into interview model";
inline constexpr const char* kDefineTotalEffort = "You must define the total effort in the fishery for gear ";
inline constexpr const char* kDefineCPUE = "You must define at least one CPUE for gear ";
inline constexpr const char* kDataInvalid = "Data invalid: please check ";
inline constexpr const char* kIncorrectColumns = "Error: incorrect number of columns";
inline constexpr const char* kNoInterviewSelected = "Error: no interview selected";
inline constexpr const char* kNoInterviewsInSelection = "Error: the selection holds no interviews";
inline constexpr const char* kInterviewCorrupt = "Data file is corrupt or incorrect";

// One interview. GearCPUE holds the fisher's CPUE now with each gear of the set (entry 0 the
// set's own gear); a missing entry is NaN.
struct FisherRec {
  std::string FisherName;
  double TimeFishing = 0.0;
  double LastYearCPUE = 0.0;
  double VirginCPUELow = 0.0;
  double VirginCPUEHigh = 0.0;
  double RecoveryPeriod = 0.0;
  TVariateArray GearCPUE;
};

// Parameters: "Bnow", "r", "Binf" (the logistic model's), then one catchability per gear
// (parameter 3 is named "q", or the gear's name, while gear names are attached). The cursor
// FCurrentFisher always names a record, or is -1 when there is none.
class TStockAssessmentInterview : public TModel {
 public:
  // Title "Interviews", no gears, no interviews, 3 parameters.
  TStockAssessmentInterview();
  // Reading constructor (see Load).
  explicit TStockAssessmentInterview(TReader& r);

  // --- The record at the cursor (without one: EStockAssessmentInterview "Error: no interview
  // selected") ---
  void SetFisherName(std::string name);
  void SetTimeFishing(double x);
  void SetLastYearCPUE(double x);
  void SetVirginCPUELow(double x);
  void SetVirginCPUEHigh(double x);
  void SetRecoveryPeriod(double x);
  // The record's CPUE entries, one per gear; writing them changes the record.
  TVariateArray& GetFisherCPUE();
  const FisherRec& Fisher(std::int32_t i) const;
  // Cursor := i clamped to the records (-1 without records).
  void SelectFisher(std::int32_t i);
  // Advances the cursor unless it is on the last record; returns it.
  std::int32_t NextFisher();
  std::int32_t GetCurrentFisher() const { return FCurrentFisher; }

  // --- Sizes ---
  std::int32_t GetGearCount() const { return FGearHigh + 1; }
  std::int32_t GetFisherCount() const { return FFisherHigh + 1; }
  // The editor's table: a number column and G + 6 data columns.
  std::int32_t GetColumnCount() const { return GetGearCount() + 7; }
  // n < 0 counts as 0. New records are zero-filled with G CPUE entries of 0; the cursor is
  // clamped to the records.
  void SetFisherCount(std::int32_t n);
  // G < 0 counts as 0. Parameters 3 + G; the total effort and every record's CPUE follow (new
  // entries 0).
  void SetGearCount(std::int32_t G);
  // The assessment's gear names (not owned; null detaches), then one gear.
  void SetEffortNames(const TStringList* names);
  std::int32_t GetGearIndex() const { return FGearIndex; }
  void SetGearIndex(std::int32_t i);
  // Total effort of gear g in the fishery (g outside the gears raises).
  void SetTotalEffort(std::int32_t g, double x);
  const TVariateArray& TotalEffort() const { return FTotalEffort; }
  bool GetEquilibrium() const { return FEquilibrium; }
  void SetEquilibrium(bool b) { FEquilibrium = b; }
  double GetStandardisedEffort() const { return FStandardisedEffort; }

  // --- Exchange with the document ---
  // Adds the present CPUE of the set's own gear of every record to sum and 1 per such record to
  // count; returns the gear index.
  std::int32_t GetCPUETotals(double& sum, double& count) const;
  // Entry 0 of the total effort, 0 without gears.
  double GetTotalEffort() const;
  // With a gear index: the standardised effort := array[gear index] (an index beyond the
  // array raises).
  void SetStandardisedEffort(const TVariateArray& efforts);

  // --- Table exchange with the editor ---
  void AddHeaderRow(TStringList& list) const;
  // The current record (without one raises "Error: no interview selected").
  void AddFisherRow(TStringList& list) const;
  void AddTotalEffortRow(TStringList& list) const;

  // --- Analysis ---
  // One sample per interview (see interview.cc). Raises EStockAssessmentInterview naming the
  // gear or the fisher; on failure the samples are as before.
  void Analyse();
  // The logistic rate r that takes the unfished stock from `start` to `target` (fractions of
  // the unexploited level) in `period` steps, by bisection on [0, 2) to within the tolerance;
  // 0 for a target not in (0, 1].
  double SolveGrowthRate(double target, double period, double start) const;
  // Reads interviews from a range of G + 6 or G + 7 columns: row 1 the headings; then per
  // row the name (text), time fishing, last year CPUE, low and high unexploited CPUE and the
  // recovery period (numbers), and one CPUE per gear (a cell without a number is missing).
  // On any failure the interviews held before are kept.
  void LoadFromSheet(const CellRange& range);

  // --- Model base ---
  // Entry offset ftString, the next G + 6 ftFloat.
  void GetParamFormats(FormatArray& formats, std::int32_t offset) const override;
  void GetParamLevels(LevelListArray& levels, std::int32_t offset) const override;
  // Analyse when interviews are held; a failure leaves no samples and its message in
  // GetMessage(). Then the base's refresh.
  void RefreshParamData() override;
  // The samples come from Analyse, not from refits: runs it. True.
  [[nodiscard]] bool Simulate(const ProgressCallback& progress = {}) override;
  // The model's section; Integers G, interview count and gear index; the total effort; Float 0
  // (reserved); Boolean equilibrium; per interview String name, five Floats and G Floats of
  // CPUE. Negative or inconsistent counts raise "Data file is corrupt or incorrect".
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

 private:
  FisherRec& Current();
  const FisherRec& Current() const;
  void ClampCursor();
  void NameFirstGear();

  std::int32_t FGearHigh = -1;
  std::int32_t FFisherHigh = -1;
  std::int32_t FCurrentFisher = -1;
  std::vector<FisherRec> FFishers;
  const TStringList* FEffortNames = nullptr;
  std::int32_t FGearIndex = -1;
  TVariateArray FTotalEffort;
  double FStandardisedEffort = 0.0;
  bool FEquilibrium = false;
};

}  // namespace qf
