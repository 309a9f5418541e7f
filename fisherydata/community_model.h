// TSpAbModel: a species abundance model fitted to the catches of a multispecies fishery. Each
// species is a TMSStock holding one population per abundance rank; which species holds which
// rank is not observed, so the likelihood of the data given the community's parameters is
// summed over every assignment of species to ranks (TCombinations). A geometric, log-series or
// broken-stick curve gives the expected abundance at each rank from one or two parameters, and
// the fit minimises minus that marginal log-likelihood.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cellrange/cell_range.h"
#include "fisherydata/ms_stock.h"
#include "numeric/combinations.h"
#include "population/gear.h"
#include "stats/model.h"

namespace qf {

class ECommunity : public Error {
 public:
  using Error::Error;
};

class ESpAbModel : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kModelUnknown = "Requested species abundance model unknown";
inline constexpr const char* kMustDefineSpecies = "Must define species first";
inline constexpr const char* kSpeciesNotFound = "Species not found in this community";
inline constexpr const char* kDuplicateSpeciesName = "Error: Trying to set two species with the same name";
inline constexpr const char* kLogNormalNotSupported = "Log normal not supported yet";
inline constexpr const char* kCouldNotBeFitted =
    " with this number of species could not be fitted to these data";
inline constexpr const char* kFitCancelled = "Fit cancelled";

enum TSpAbModelType : std::uint8_t {
  smIndependent = 0,
  smGeometric = 1,
  smLogSeries = 2,
  smLogNormal = 3,
  smBrokenStick = 4
};

// Where a community fit is when it reports.
enum class TCommunityStage { Feasibility, Bracket, Brent, Simplex, Final };

// One report of a community fit. At the start of a stage `trial` is null. In the feasibility
// stage each trial total is reported with `objective` +inf when its rank abundances fall short
// of the catches and NaN when they suffice (no likelihood is computed there). Elsewhere each
// evaluation of the objective is reported with its value (+inf: infeasible).
struct TCommunityFitStep {
  TCommunityStage stage = TCommunityStage::Feasibility;
  int run = 0;                  // simplex run, from 1; 0 in other stages
  std::int64_t evaluation = 0;  // objective evaluations of this fit so far
  const TVariateArray* trial = nullptr;
  double objective = 0.0;  // minus the log-likelihood
};
// Returns false to cancel the fit.
using CommunityFitCallback = std::function<bool(const TCommunityFitStep&)>;

class TSpAbModel : public TModel {
 public:
  // Title "Log Series", one parameter "Total population", tolerance 1e-6, no species, no gears.
  TSpAbModel();
  // Reading constructor (see Load).
  explicit TSpAbModel(TReader& r);
  ~TSpAbModel() override;

  // --- Type ---
  // 0 Independent Species, 1 Geometric, 2 Log Series, 3 Log Normal, 4 Broken Stick: sets the
  // parameters, their names and the title. Another code raises ECommunity "Requested species
  // abundance model unknown".
  void SetModelType(int type);
  int GetModelType() const { return FModelType; }
  // "Independent Species", "Geometric", "Log Series", "Log-Normal", "Broken-Stick".
  std::string GetModelName() const;
  // The index of `text` among those names; 0 when absent.
  static int ModelTypeOf(std::string_view text);

  // --- Species ---
  std::int32_t GetSpeciesCount() const { return static_cast<std::int32_t>(FSpecies.size()); }
  // Frees species n.. or adds new ones (of the shared population type, with the community's
  // gears); every species then holds n populations (one per rank) and T := max(T, n).
  void SetSpeciesCount(std::int32_t n);
  TMSStock& AddSpecies();
  // Null outside 0..S-1.
  TMSStock* GetSpecies(std::int32_t i) const;
  // Takes the species out (the later ones move down) and hands it to the caller; its views of
  // the community's columns are detached, but it still refers to the community's gears, so it
  // must not be fitted once the community is gone. ECommunity "Species not found in this
  // community" when it is not held.
  std::unique_ptr<TMSStock> RemoveSpecies(const TMSStock* species);
  std::string GetSpeciesName(std::int32_t i) const;
  // Nothing outside 0..S-1; ECommunity "Error: Trying to set two species with the same name".
  void SetSpeciesName(std::int32_t i, std::string_view name);
  const TIntegerArray& SpeciesMarks() const { return FSpeciesMarks; }
  void SetSpeciesMark(std::int32_t i, std::int32_t mark);
  // T: the species in the community, observed or not; never below S.
  std::int32_t GetTotalSpecies() const { return FTotalSpecies; }
  std::int32_t GetUnobservedCount() const { return FTotalSpecies - GetSpeciesCount(); }
  // u >= 0: T := S + u; a negative u changes nothing.
  void SetUnobservedCount(std::int32_t u);
  // Shared by all species (species 0's); ESpAbModel "Must define species first" without species.
  void SetPopulationType(std::int32_t code);
  std::int32_t GetPopulationType() const;

  // --- Gears, time and data ---
  std::int32_t GetGearCount() const { return static_cast<std::int32_t>(FGears.size()); }
  std::string GetGearName(std::int32_t i) const;
  TGear& Gear(std::int32_t i) const;
  std::int32_t GetStepCount() const { return FStepHigh + 1; }
  void SetStepCount(std::int32_t n);
  // Columns of a table whose row 1 holds headings: with effort and catch, G effort columns
  // then, per species, an optional total catch column each (all totals first) and G catch
  // columns: G + S(G + 1) or G + S G columns; catch alone S(G + 1) or S G; effort alone G.
  // Without gears they are created from the count (catch alone then needs gears). Another count
  // raises ECommunity "Index mis-match (...)"; a negative value names its row and column;
  // text and empty cells are missing. Nothing changes on error.
  void LoadFromSheet(const CellRange& range, bool withEffort, bool withCatch);
  // responses[s G + g]: species s's response column for gear g (null when skipped).
  void AddCatchEffortModels(std::vector<TDataVector*>& responses);
  // Every species gets a survey-index model of a new empty column held by the community.
  void AddSurveyIndexModels();
  // S columns (ECommunity "Index mis-match" otherwise), column i + 1 an index of species i.
  void LoadSurveyIndices(const CellRange& range);
  // One list per gear: `headerLines` empty lines, then the gear's effort. A budget leaving
  // fewer than three lines after the header raises EModel "String list format error".
  void ExportEffortLists(std::vector<TStringList>& lists, int headerLines, int lineBudget) const;

  // --- Rank abundances and likelihood ---
  // Expected abundance at ranks 0..S-1 for the current values. False, with NaN entries, when
  // the values describe no community (a log series with N <= T, or whose equation has no
  // solution in (0, 1); a log normal with a scale that is not positive).
  bool ComputeRankAbundances();
  const TVariateArray& RankAbundance() const { return FRankAbundance; }
  // The log-series parameter x in (0, 1) with T/N = -(1 - x) ln(1 - x) / x, by Newton's method
  // on ln(1 - x); NaN when N <= T or it does not settle inside (0, 1) within 100 steps.
  static double SolveLogSeries(std::int32_t T, double N);
  // Total catch of each species, in descending order (after RefreshParamData).
  const TVariateArray& MinimumSizes() const { return FMinimumSizes; }
  // Minus the marginal log-likelihood at the community's values x (+inf when a rank abundance
  // falls below that rank's minimum size or no assignment is possible). Also in FitValue().
  double CommunityObjective(const TVariateArray& x);
  // Minus the log-likelihood for the hindcasts in place; see community_likelihood.cc.
  double CommunityLogLikelihood();
  // Entry (s, r): the share of the marginal likelihood carried by the assignments that give
  // species s rank r; each row sums to 1. Filled after each fit of types 1-4.
  const TVariateMatrix& RankWeights() const { return FRankWeights; }
  // Start values and steps of the geometric simplex (after RefreshParamData); ECommunity
  // "Geometric" + kCouldNotBeFitted when none can be found.
  void GeometricStart(TVariateArray& start, TVariateArray& steps);

  // --- Fitting ---
  // Fits by type and returns FitValue(), minus the log-likelihood (for Independent Species the
  // sum of the species' minima). Before any evaluation: no species raises ESpAbModel "Must
  // define species first"; for types 1-4, more than 24 species, a logistic species or an
  // observation model whose state link cannot be replaced raise ECommunity. A cancel through
  // the callback raises ECommunity "Fit cancelled" with every value as before the fit.
  double Fit() override;
  void SetFitCallback(CommunityFitCallback callback) { FCallback = std::move(callback); }
  std::int64_t LastEvaluations() const { return FEvaluations; }
  // Sweeps of the last likelihood: the rank start and the refits (0 when it stopped earlier).
  int LastSweeps() const { return FSweeps; }
  std::int32_t CombinedCount() const { return FCombinedCount; }

  // --- Model base ---
  void SetSampleCount(std::int32_t n) override;
  void GetValuesFrom(const TVariateArray& a) override;
  void PutValuesTo(TVariateArray& a) const override;
  void StoreSample(std::int32_t k) override;
  void BeginSimulation() override;
  void EndSimulation() override;
  void PrepareSimulationStep() override;
  void ReplaceDataSource(const TDataVector* old, TDataVector* replacement) override;
  void ReleaseDataFrom(TModel& other) const override;
  void NumberDataVectors(std::int32_t& next) override;
  TDataVector* FindDataVector(std::int32_t id) override;
  TDataVector* FindUnresolvedDataVector() override;
  void ListDataVariables(TStringList& list) const override;
  void GetParamFormats(FormatArray& formats, std::int32_t offset) const override;
  // Offsets of the combined vector (the community's parameters, then each species'), the
  // minimum sizes, each species refreshed with the community's tolerance.
  void RefreshParamData() override;

  // The model's section; Integer type; the marks; Integer T; Integer S; from format version 6
  // Integer G and G gear sections; each species' section. Reading a negative or absurd count
  // raises ECommunity "Data file is corrupt or incorrect"; T below S becomes S. Links between
  // the community's own columns are resolved after reading.
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

 private:
  struct Cancelled {};
  struct Snapshot;

  void ResizeSpeciesArrays();
  void ApplyTypeParameters();
  [[noreturn]] void FailFit(const std::string& why = {}) const;
  void CheckFittable() const;
  // Counts, reports and evaluates; a cancel throws Cancelled.
  double Evaluate(const TVariateArray& x);
  void Report(TCommunityStage stage, const TVariateArray* trial, double objective);
  void Stage(TCommunityStage stage, int run = 0);
  bool FeasibleAt(double N);
  void BracketTotal(double& lower, double& upper);
  void GeometricFit();
  void OneParameterFit();
  void FinishFit(const TVariateArray& x);
  void FillRankWeights();
  void ChooseRankStart(const TVariateArray& weights);
  void RefitSpecies(const TVariateArray& weights);
  void ResolveOwnLinks();

  TVariateArray FRankAbundance;
  std::uint8_t FModelType = smLogSeries;
  std::vector<std::unique_ptr<TMSStock>> FSpecies;
  TIntegerArray FSpeciesMarks;
  std::int32_t FTotalSpecies = 0;
  std::int32_t FStepHigh = -1;
  std::int32_t FCombinedCount = 0;
  std::unique_ptr<TCombinations> FCombinations;
  GearArray FGears;
  TVariateArray FRowBuffer;
  TVariateArray FMinimumSizes;
  TVariateMatrix FRankValues;
  TVariateMatrix FRankWeights;
  // Per species, its values with parameter 0 replaced by each rank's abundance in a trial: the
  // other parameters (DeLury's M, the experiment's fraction) as the species held them.
  TVariateMatrix FTrialValues;
  std::vector<std::unique_ptr<TDataVector>> FIndexColumns;
  CommunityFitCallback FCallback;
  TCommunityStage FStage = TCommunityStage::Feasibility;
  int FRun = 0;
  std::int64_t FEvaluations = 0;
  int FSweeps = 0;
  // The fit that Simulate made first, put back by EndSimulation.
  bool FSimulating = false;
  TVariateArray FSavedValues;
};

}  // namespace qf
