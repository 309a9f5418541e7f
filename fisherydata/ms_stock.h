// TMSStock: a stock assessment model that fits a population model to fishery data. It couples
// one population model (DeLury by default; Leslie, Leslie experiment or logistic), the gears
// with their effort and catch series, and observation models - one-coefficient GLMs that explain
// a gear's catch from its effort ("Catch Effort Model") or a survey index ("Survey Index
// Model") given the population's state, each with its log catchability "Ln(q)". The fit
// searches the population parameters with the simplex and refits every observation model at
// each trial; the sum of their criteria is the objective. The community model uses the same
// class as a species with one population per abundance rank.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cellrange/cell_range.h"
#include "population/gear.h"
#include "population/population.h"
#include "stats/glm.h"
#include "stats/model.h"

namespace qf {

class EMSStock : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kVariableTypeNotSupported = "Population variable type not supported";
inline constexpr const char* kGLMNotFound = "Generalised linear model not found";
inline constexpr const char* kIndexMismatch = "Index mis-match";
inline constexpr const char* kRanksMismatch = "Number of ranks mismatch";
inline constexpr const char* kMSStockCorrupt = "Data file is corrupt or incorrect";

// Population type codes.
enum TMSPopulationType : std::uint8_t { ptLeslie = 0, ptLeslieExperiment = 1, ptDelury = 2, ptLogistic = 3 };

// Where the population state enters an observation model: kinds (role codes) and the variable
// codes they give.
inline constexpr int kStateAsOffset = 5;     // code -3, Log transform: mu = q N
inline constexpr int kStateAsTrials = 6;     // code -1: the catch equation's exposure
inline constexpr int kStateAsCovariate = 9;  // code = the covariate's index

// Observation t pairs the data of historical step t (0..n-1) with N_t, the state at the start
// of step t. A row whose effort is missing or not positive, or whose response is missing, is left
// out of that model (its catch still counts in the hindcast). Parameter 0 means the stock at
// step 0 only inside a fit; the values after a fit, and every sample, hold the stock now.
class TMSStock : public TModel {
 public:
  // Title "Species <species>", one DeLury population, no gears, no observation models.
  explicit TMSStock(std::int32_t species = 0);
  // Reading constructor (see Load).
  explicit TMSStock(TReader& r);
  ~TMSStock() override;

  // --- Populations ---
  std::int32_t GetPopulationType() const { return FPopulationType; }
  // Rebuilds population 0 as the new type when the code changes (1 Leslie experiment, 2 DeLury,
  // 3 logistic, anything else Leslie), keeping the population count, the data and the
  // observation models, which then read the new population 0.
  void SetPopulationType(std::int32_t code);
  std::int32_t GetPopulationCount() const { return static_cast<std::int32_t>(FPopulations.size()); }
  // n <= 0 counts as 1. New populations are linked to population 0 as their master.
  void SetPopulationCount(std::int32_t n);
  // Population i (EMSStock kPopulationIndexError outside the populations).
  TPopulation& Population(std::int32_t i) const;
  std::int32_t GetCurrentPopulation() const { return FCurrentPopulation; }
  // The current population := i; its values become the model's values and every observation
  // model's state column reads its states.
  void UsePopulation(std::int32_t i);
  // Population 0 takes the current values and hindcasts; the state columns are refreshed; true
  // when population 0 is valid (a readiness test before fitting a GLM under this model).
  bool PrepareObservationModels();

  // --- Gears and data ---
  std::int32_t GetGearCount() const { return FGearHigh + 1; }
  bool OwnsGears() const { return FOwnsGears; }
  // The document's gears (not owned; they must outlive this model or be replaced).
  void SetGears(GearArray& gears);
  TGear& Gear(std::int32_t g) const;
  TDataVector& TotalCatch() { return *FTotalCatch; }
  const TDataVector& TotalCatch() const { return *FTotalCatch; }
  TDataVector& GearCatch(std::int32_t g) const;
  // FTotalCatch := the sum of the gear catch columns (their lengths must agree).
  void SumGearCatches();
  // A quota series handed to the populations (copied; not streamed).
  void SetQuotaData(const TDataVector& quota);
  // Effort of gear g: the columns are replaced by copies of these values. Used by tests and
  // the command line; the sheet loader writes the same columns.
  void SetGearData(std::int32_t g, const std::vector<double>& effort, const std::vector<double>& catches);
  void SetTotalCatchData(const std::vector<double>& total);

  // Reads a table: row 1 holds the headings, rows 2.. one step each. With effort and catch,
  // 2G or 2G + 1 columns (effort per gear, the total catch when odd, catch per gear); catch
  // alone G + 1 (total first) or G; effort alone G. Without gears the model creates its own
  // ("Gear 1", ...). Another count raises EMSStock "Index mis-match (...)"; a negative catch or
  // effort raises naming column and row; text cells are missing. Nothing changes on error.
  // Finally RefreshParamData.
  void LoadFromSheet(const CellRange& range, bool withEffort, bool withCatch);

  // --- Observation models ---
  std::int32_t GetModelCount() const { return static_cast<std::int32_t>(FModels.size()); }
  // One catch-effort model (catch equation, offset ln effort, state as trials) per gear;
  // responses[g] is the response column of gear g's model (null when the gear has no usable
  // row and was skipped).
  void AddCatchEffortModels(std::vector<TDataVector*>& responses);
  // A survey-index model (Poisson log, state as trials) of `index` (one value per historical
  // step, missing where not surveyed). The column is a view: it must outlive the model. Returns
  // the model's index.
  std::int32_t AddSurveyIndexModel(TDataVector& index);
  // Takes the model, chains it, and gives it a column of population 0's states in the role of
  // `kind` (5 offset, 6 trials, 9 covariate); another kind, or kind 9 on a TP1GLM, raises
  // EMSStock "Population variable type not supported". Returns its index.
  std::int32_t AddObservationModel(std::unique_ptr<TGLM> model, int kind);
  // EMSStock "Generalised linear model not found" when the model is not held.
  void RemoveObservationModel(const TGLM* model);
  // The index checks of these raise EMSStock "Generalised linear model not found".
  int ObservationKind(std::int32_t i) const;
  std::int32_t VariableCode(std::int32_t i) const;
  TGLM& ObservationModel(std::int32_t i) const;
  void SetObservationKind(std::int32_t i, int kind);

  // --- Fitting ---
  // The objective at trial x (parameter 0 the stock at step 0): population 0 hindcasts; +inf
  // when it is not valid; otherwise the sum of the observation models' criteria after each was
  // refitted to population 0's states. EModel, an arithmetic fault or a value that is not
  // finite give +inf. 0 without observation models.
  double Objective(const TVariateArray& x);
  // Fits and returns the minimum criterion (FitValue() is its negative). The values hold the
  // population's state-describing values (parameter 0 the stock now) and every observation
  // model the coefficients of that minimum. Raises EMSStock without catch data, without an
  // observation model, for a negative catch, effort or index (naming the step), and when no
  // valid point was found; the simplex's "Error: No valid function evaluations found" passes.
  double Fit() override;
  // -inf when the current population is not valid; else minus the sum of the observation
  // models' criteria, each refitted against the current population.
  double PopulationLogLikelihood();
  // The rank-weighted fit: weights hold one log weight per population (else EMSStock "Number
  // of ranks mismatch"); row receives per population the summed log-likelihood of every
  // observation model fitted against all populations at once (-inf for a population that is
  // not valid or whose weight is -inf).
  void RankFit(const TVariateArray& weights, TVariateArray& row);
  bool GetUseDefaults() const { return FUseDefaults; }
  void SetUseDefaults(bool b) { FUseDefaults = b; }
  // Evaluations and simplex runs of the last Fit.
  long long LastEvaluations() const { return FEvaluations; }
  int LastRuns() const { return FRuns; }
  // Draws made by the last simulation (each sample one, a failed draw one more).
  long long SimulationDraws() const { return FDraws; }

  // --- Model base ---
  void SetSampleCount(std::int32_t n) override;
  void GetValuesFrom(const TVariateArray& a) override;
  void PutValuesTo(TVariateArray& a) const override;
  void StoreSample(std::int32_t k) override;
  // Keeps the fit Simulate made first; EndSimulation restores its values and coefficients.
  void BeginSimulation() override;
  void EndSimulation() override;
  void PrepareSimulationStep() override;
  void ReplaceDataSource(const TDataVector* old, TDataVector* replacement) override;
  void ReleaseDataFrom(TModel& other) const override;
  void NumberDataVectors(std::int32_t& next) override;
  TDataVector* FindDataVector(std::int32_t id) override;
  TDataVector* FindUnresolvedDataVector() override;
  // Own gears' effort names, the total catch's name, the gear catch names.
  void ListDataVariables(TStringList& list) const override;
  // 2G + 2 entries (own gears) or G + 2 from `offset`, all ftFloat.
  void GetParamFormats(FormatArray& formats, std::int32_t offset) const override;
  // Parameter count from population 0; the total catch from the gear catches when it is empty;
  // population 0 takes the data again and every population the time frame; every observation
  // model takes the tolerance and its rows.
  void RefreshParamData() override;

  // One list per column (gear efforts when withEffort, the total catch, the gear catches), each
  // with `headerLines` empty lines and then the values; codes receive each column's identity.
  // A budget that leaves fewer than three lines after the header raises EModel "String list
  // format error".
  virtual void ExportDataLists(std::vector<TStringList>& lists, TIntegerArray& codes, bool withEffort,
                               int lineBudget, int headerLines) const;
  // The total catch followed by the gear catch columns.
  virtual void ListDataColumns(std::vector<TDataVector*>& columns) const;

  // The model's section; Integer species; the total catch; Integer gear count; Boolean own
  // gears and each own gear's section; each gear catch column; Integer population type;
  // Integer model high; per model Integer variable code, Integer class flag (1 TP1GLM, 0 TGLM)
  // and its section. Counts out of range, a flag other than 0 and 1, or a code naming no
  // column raise EMSStock "Data file is corrupt or incorrect".
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

 private:
  void BuildPopulation(std::int32_t code);
  std::unique_ptr<TPopulation> NewPopulation(std::int32_t code, std::int32_t species) const;
  void HandDataToPopulations();
  void ResizeSeries(std::int32_t n);
  void SetGearCount(std::int32_t n, bool own);
  void CheckModelIndex(std::int32_t i) const;
  void RenumberOffsets();
  TDataVector* StateColumn(std::int32_t i) const;
  // Row map, views and state link of model i.
  void BindModel(std::int32_t i);
  // Writes population p's states into every state column in place (no allocation).
  bool CopyStates(const TPopulation& p);
  // Negative data always raise; without data or models only when `needData`.
  void CheckFitData(bool needData) const;
  double FitModels();

  std::int32_t FSpecies = 0;
  std::int32_t FGearHigh = -1;
  std::int32_t FCurrentPopulation = 0;
  bool FOwnsGears = false;
  bool FUseDefaults = true;
  std::uint8_t FPopulationType = ptDelury;
  std::unique_ptr<TDataVector> FTotalCatch;
  std::unique_ptr<TDataVector> FQuotaData;
  GearArray FOwnGears;
  GearArray* FGears = &FOwnGears;
  DataVectorArray FGearCatch;
  TIntegerArray FVariableCodes;
  std::vector<std::unique_ptr<TGLM>> FModels;
  PopulationArray FPopulations;
  TVariateArray FSpeciesValues;
  // Work arrays of the fit and the rank fit, kept sized so that an evaluation allocates nothing.
  TVariateArray FBestPoint;
  double FBestValue = 0.0;
  TVariateArray FRankWeights;
  std::vector<TDataVector*> FAlternatives;
  long long FEvaluations = 0;
  long long FDraws = 0;
  int FRuns = 0;
  // The trial point of the last fit.
  TVariateArray FFitPoint;
  // The fit Simulate made first: its trial point, values and every model's coefficients.
  bool FSimulating = false;
  TVariateArray FSavedPoint;
  TVariateArray FSavedValues;
  double FSavedFitValue = 0.0;
  std::vector<TVariateArray> FSavedCoefficients;
};

}  // namespace qf
