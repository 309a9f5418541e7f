// The analysis run: the current scenario's varied controls stepped through every combination of
// their levels, every species projected with every parameter set of the run, and the
// projections turned into the scenario's results (catch, biomass, state and age statistics,
// reference points, NPV and rent, the utility projection table, the limit and target controls).
//
// The projections run on a pool of worker threads, each with its own detached copies of the
// gears, the populations and the economic model; the caller's objects are never projected. The
// parameter sets are all read before the workers start, and the calling thread combines the
// draws' records in order (combination key, then draw), so every result is bit-identical
// whatever the thread count. A draw whose projection is invalid or whose evaluation raises one
// of our errors (qf::Error) is counted invalid and left out; any other exception stops the run
// and reaches the caller. A cancel (the progress callback answering Cancel) or such an exception
// leaves the scenario and the economic model as they were before the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "population/gear.h"
#include "population/population.h"
#include "scenario/economic_model.h"
#include "scenario/scenario.h"
#include "stream/progress.h"

namespace qf {

class TKovaCatchEffort;

inline constexpr const char* kAnalysisCannotRun = "Analysis cannot run: ";
inline constexpr const char* kAnalysisRunning = "Analysis already running";
inline constexpr const char* kNoValidProjection = "No valid projection";
inline constexpr const char* kInvalidProjection = "Invalid projection";
inline constexpr const char* kAnalysisCopyFailed =
    "Analysis cannot run: (a data column of the populations could not be copied for the workers)";

// Advances the steps like an odometer whose last dimension turns fastest, each step running
// 0..increments. `changed` receives the lowest dimension whose step changed. True when every
// combination has been done (the steps are then all 0 again). With no dimension there is one
// combination, so the first call reports done.
bool NextCombination(TIntegerArray& steps, std::int32_t increments, int& changed);

// The parameter sets of a run, read-only once the run starts: set k of 0..Count()-1 into values.
class TParameterSets {
 public:
  virtual ~TParameterSets() = default;
  virtual std::int32_t Count() const = 0;
  virtual void Get(std::int32_t k, TVariateArray& values) const = 0;
  // The expected values (the status quo's parameters); set 0 unless overridden.
  virtual void Expected(TVariateArray& values) const { Get(0, values); }
};

// Sets held in memory.
class TParameterTable : public TParameterSets {
 public:
  explicit TParameterTable(std::vector<TVariateArray> rows) : FRows(std::move(rows)) {}
  std::int32_t Count() const override { return static_cast<std::int32_t>(FRows.size()); }
  void Get(std::int32_t k, TVariateArray& values) const override;

 private:
  std::vector<TVariateArray> FRows;
};

struct TAnalysisOptions {
  // Worker threads; 0 means the hardware's count.
  int threads = 0;
  // Called on the calling thread only, about 100 times, with the projections done and their
  // total (the run's and the post-run ones).
  ProgressCallback progress;
};

enum class TRunOutcome { Done, Cancelled, NoValidDraw };

struct TAnalysisResult {
  TRunOutcome outcome = TRunOutcome::Done;
  std::int64_t validDraws = 0;
  std::int64_t invalidDraws = 0;
  int threads = 1;
  // The run's messages, one per line: the invalid draw count and one line per cause, then the
  // smoothing failures.
  std::string messages;
};

// What a run reads and where it stores its results. The populations are species 0 onward
// (species 1 onward linked to species 0, which holds the gears); they, the gears and the sets
// are only read. `makeFirst` makes an empty object of species 0's class for the workers'
// copies; by default the class is one of the document's model types.
struct TAnalysisModels {
  TScenario* scenario = nullptr;
  std::vector<TPopulation*> populations;
  std::vector<TGear*> gears;
  TEconomicModel* economics = nullptr;
  const TParameterSets* sets = nullptr;
  bool monteCarlo = false;
  std::function<std::unique_ptr<TPopulation>()> makeFirst;
};

// The run itself (see the file comment). Refuses before changing anything with EKova
// "Analysis cannot run: " and the reason.
TAnalysisResult RunAnalysisOn(TAnalysisModels& models, const TAnalysisOptions& options = {});

// The document's run of its current scenario: refuses (EKova "Analysis cannot run: " then the
// status that is not met: "All parameters covered", "Economic model set", "Controls set") before
// changing anything; applies the scenario to the economic model, clears the scenario's results
// and runs. The document's messages become the run's.
TAnalysisResult RunAnalysis(TKovaCatchEffort& doc, const TAnalysisOptions& options = {});

}  // namespace qf
