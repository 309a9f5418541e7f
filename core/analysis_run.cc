// The run's set-up, its worker pool and the in-order combination of the draws' records into the
// scenario's results.
#include "core/analysis_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stop_token>
#include <thread>

#include "core/analysis_worker.h"
#include "core/assessment_document.h"
#include "population/enh_neg_exp.h"
#include "stats/pdf_vector.h"
#include "stream/check.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {
namespace {

// Narrows a signed index for use with std::vector and std::array.
size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

// Caps the pool whatever the options or the hardware report.
constexpr int kMaxThreads = 256;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Reference points observed on every valid draw; 0, 6 and 7 describe the current regime.
constexpr int kSampledPoints[] = {1, 2, 3, 4, 5, 8, 9};
// These three are filled in Finish from the status-quo projections; the sampled points come from
// the combinations' draw records.
constexpr int kStatusQuoPoints[] = {0, 6, 7};

// Runs in progress, by economic model (one per document).
std::mutex gRunningMutex;
// Keyed by the economic model's address and guarded by gRunningMutex.
std::set<const void*> gRunning;

// RAII guard: the constructor throws kAnalysisRunning when a run on the same economics is already
// in progress, so a second run fails before it changes anything. The destructor frees the key on
// every exit from Execute, including a throw. When the constructor throws, nothing was inserted
// and no destructor runs.
class TRunningMark {
 public:
  explicit TRunningMark(const void* key) : FKey(key) {
    std::lock_guard lock(gRunningMutex);
    if (!gRunning.insert(key).second) throw EKova(kAnalysisRunning);
  }
  ~TRunningMark() {
    std::lock_guard lock(gRunningMutex);
    gRunning.erase(FKey);
  }
  TRunningMark(const TRunningMark&) = delete;
  TRunningMark& operator=(const TRunningMark&) = delete;

 private:
  const void* FKey;
};

// Prefixes kAnalysisCannotRun to the reason and throws it as EKova.
[[noreturn]] void CannotRun(const std::string& what) {
  throw EKova(std::string(kAnalysisCannotRun) + what);
}

// QF_CHECK guards the wiring of the models, and CannotRun reports conditions the user can fix. The
// checks are: every varied control is enabled, a Monte Carlo run has at least one simulation, the
// first population projects at least one step, at least one parameter set exists, and the
// economics has as many gears and species as the models passed in.
void CheckRunnable(const TAnalysisModels& m) {
  QF_CHECK(m.scenario && m.economics && m.sets, "analysis models");
  QF_CHECK(!m.populations.empty(), "analysis populations");
  const TScenario& s = *m.scenario;
  for (int d = 0; d < s.DimensionCount(); ++d) {
    const int code = s.GetVariedControl(d);
    if (!s.ControlEnabled(code)) CannotRun(std::string(ControlName(code)) + " (varied but not enabled)");
  }
  if (m.monteCarlo && s.Simulations() < 1) CannotRun("Number of simulations (0)");
  if (m.populations[0]->ProjectionLength() < 1) {
    CannotRun("Population projection time (" + std::to_string(m.populations[0]->ProjectionLength()) + ")");
  }
  if (m.sets->Count() < 1) CannotRun("All parameters covered (no parameter set)");
  if (m.economics->GearCount() != static_cast<std::int32_t>(m.gears.size()) ||
      m.economics->SpeciesCount() != static_cast<std::int32_t>(m.populations.size())) {
    CannotRun("Economic model set (its gears and species differ from the assessment's)");
  }
}

// The statistics of one combination.
struct TCombinationStats {
  // True for a Monte Carlo run with one dimension: every statistic is then a TPDFVector whose
  // density is smoothed. Otherwise each is a plain TStat.
  bool densities = false;
  std::unique_ptr<TStat> state, totalCatch, totalBiomass;
  std::array<std::unique_ptr<TStat>, 6> components;
  TStat age;

  explicit TCombinationStats(bool d) : densities(d) {
    auto make = [d]() -> std::unique_ptr<TStat> {
      if (d) return std::make_unique<TPDFVector>();
      return std::make_unique<TStat>();
    };
    state = make();
    totalCatch = make();
    totalBiomass = make();
    for (auto& c : components) c = make();
    if (d) {
      // The state may exceed 1 with stocking: only its lower limit is natural.
      static_cast<TPDFVector&>(*state).SetBoundaries(kInf, 0.0);
      // The catches and biomasses get the same boundaries as the state.
      for (TStat* x : Quantities()) static_cast<TPDFVector&>(*x).SetBoundaries(kInf, 0.0);
    }
  }
  // Total catch, then total biomass, then the six components in kComponentNames order: eight
  // pointers.
  std::vector<TStat*> Quantities() {
    std::vector<TStat*> v{totalCatch.get(), totalBiomass.get()};
    for (auto& c : components) v.push_back(c.get());
    return v;
  }
  // Runs before each combination, because one instance is reused for all of them; the densities
  // get their grids set again instead of being cleared.
  void Reset() {
    if (densities) {
      static_cast<TPDFVector&>(*state).SetGrid(1.14, -0.14);
      for (TStat* x : Quantities()) static_cast<TPDFVector&>(*x).SetGrid(1.0, 0.0);
    } else {
      state->Clear();
      for (TStat* x : Quantities()) x->Clear();
    }
    age.Clear();
  }
};

// Indices 0-2 are the catches and 3-5 the biomasses; Combine plots key k from components k and k +
// 3.
const char* const kComponentNames[6] = {"Wild Catch",   "Hatchery Catch",   "Stocked Catch",
                                        "Wild Biomass", "Hatchery Biomass", "Stocked Biomass"};

// Lives for one Execute. It checks, marks the run, saves a restore point, then runs SetUp,
// StatusQuo, RunPool and Finish in that order. Every exit other than success restores the scenario
// and the economics state.
class TRun {
 public:
  TRun(TAnalysisModels& m, const TAnalysisOptions& o)
      : FM(m), FOptions(o), FS(*m.scenario), FE(*m.economics) {}
  TAnalysisResult Execute();

 private:
  void SetUp();
  void MakeSnapshots();
  bool StatusQuo();
  void RunPool();
  void WorkerLoop(std::stop_token stop);
  bool WaitFor(std::size_t combination, ProgressReporter& reporter);
  void Combine(std::size_t combination);
  bool Finish();
  bool ProjectCpue();
  void CountInvalid(const std::string& cause);
  void Restore();
  std::string Messages() const;

  TAnalysisModels& FM;
  const TAnalysisOptions& FOptions;
  TScenario& FS;
  TEconomicModel& FE;
  TAnalysisResult FResult;

  // Restore point.
  std::string FScenarioBytes;
  bool FScenarioPacked = false;
  TEconomicModel::TRunState FEconomicState;

  TModelSections FSections;
  std::vector<TVariateArray> FSets;
  std::vector<TCombinationSnapshot> FSnapshots;
  bool FMonteCarlo1D = false;
  bool FHasComponents = false;
  double FPriceCostRatio = 0.0;
  // One entry per set projected under the current regime, as returned by the worker's
  // StatusQuoPoints; Finish pools every array in every entry.
  std::vector<std::vector<std::array<double, kReferencePointCount>>> FStatusQuoPoints;

  // The pool.
  std::vector<std::vector<TDrawRecord>> FRecords;
  // Per-combination count of finished draws; the worker that brings it to the draw count wakes the
  // main thread.
  std::unique_ptr<std::atomic<std::int32_t>[]> FCompleted;
  // Hands out flat task indices c × draws + k in increasing order, so combinations tend to
  // complete in order and the main thread can combine one while later ones run.
  std::atomic<std::int64_t> FNext{0};
  std::atomic<std::int64_t> FDone{0};
  // Touched only by the main thread.
  std::int64_t FCombined = 0;  // draws of the combinations combined so far
  std::int64_t FTotalWork = 0;
  std::int64_t FStatusQuoWork = 0;
  std::mutex FMutex;
  std::condition_variable FCombinationDone;
  // The first exception thrown by any worker, set under FMutex and rethrown after the pool is
  // joined.
  std::exception_ptr FFatal;

  // Combining.
  std::unique_ptr<TCombinationStats> FStats;
  std::vector<std::string> FCauseOrder;
  std::map<std::string, std::int64_t> FCauses;
  std::vector<std::string> FSmoothingMessages;
  bool FAnyValid = false;
  std::vector<bool> FCombinationValid;
  std::vector<std::array<double, kReferencePointCount>> FPointMeans;
};

TAnalysisResult TRun::Execute() {
  // The check comes before the mark, so an invalid set-up never occupies the economics key.
  CheckRunnable(FM);
  TRunningMark running(FM.economics);

  // The scenario is saved at the current format version while still in its packed state, which is
  // also recorded so Restore can unpack it again.
  FScenarioPacked = FS.Packed();
  std::ostringstream scenario;
  {
    TWriter w(scenario, TAssessmentBasics::kCurrentVersion);
    FS.Save(w);
  }
  FScenarioBytes = scenario.str();
  if (!FScenarioPacked) FS.Unpack();
  FEconomicState = FE.GetRunState();
  // Each early return restores first, so a cancelled run or a run with no valid draw leaves the
  // scenario and the economics as they were; only a successful Finish keeps the new results.
  try {
    SetUp();
    if (!StatusQuo()) {
      Restore();
      FResult.outcome = TRunOutcome::Cancelled;
      return FResult;
    }
    RunPool();
    if (FResult.outcome == TRunOutcome::Cancelled) {
      Restore();
      return FResult;
    }
    if (!FAnyValid) {
      Restore();
      FResult.outcome = TRunOutcome::NoValidDraw;
      FResult.messages = std::string(kNoValidProjection) + "\n" + Messages();
      return FResult;
    }
    if (!Finish()) {
      Restore();
      FResult.outcome = TRunOutcome::Cancelled;
      // A cancel during Finish drops the messages collected so far.
      FResult.messages.clear();
      return FResult;
    }
  } catch (...) {
    Restore();
    throw;
  }
  return FResult;
}

void TRun::Restore() {
  std::istringstream in(FScenarioBytes);
  TReader r(in);
  // Reads with the same version the restore point was written with.
  r.SetFormatVersion(TAssessmentBasics::kCurrentVersion);
  FS.Load(r);
  if (!FScenarioPacked) FS.Unpack();
  FE.RestoreRunState(FEconomicState);
}

void TRun::SetUp() {
  // A deterministic run uses only set 0. Every set is copied up front, so the workers only ever
  // read FSets.
  const std::int32_t draws = FM.monteCarlo ? FM.sets->Count() : 1;
  // Every parameter set is read before any projection, in order.
  FSets.resize(U(draws));
  for (std::int32_t k = 0; k < draws; ++k) FM.sets->Get(k, FSets[U(k)]);

  FSections = SaveModelSections(FM.populations, FM.gears, FE, FM.makeFirst);
  // Components and age structure are combined only when at least one population is a TEnhNegExp.
  for (TPopulation* p : FM.populations) FHasComponents = FHasComponents || dynamic_cast<TEnhNegExp*>(p);

  // The utility projection table gets a row per level of the main control.
  FE.SetStepCount(FS.Increments() + 1);
  FE.ClearProjection();
  FE.ClearUtilityStats();
  FMonteCarlo1D = FM.monteCarlo && FS.DimensionCount() == 1;
  FS.PrepareCatchSeries(FMonteCarlo1D);
  FS.PrepareSteps();
  MakeSnapshots();
  FStats = std::make_unique<TCombinationStats>(FMonteCarlo1D);
  FStatusQuoWork = FM.monteCarlo ? draws : 1;
  // The CPUE projections at the target control come after the combinations.
  const std::int64_t cpueWork = FMonteCarlo1D ? draws : 0;
  // For example, 5 combinations × 200 draws + 200 status-quo projections + 200 CPUE projections =
  // 1400 units of progress.
  FTotalWork = static_cast<std::int64_t>(FSnapshots.size()) * draws + FStatusQuoWork + cpueWork;
}

// Enumerates every combination in NextCombination order, last dimension fastest, recording each
// one's controls, control cost, steps and key. `changed` tells SetStepValues which dimension
// moved. When the loop ends, NextCombination has reset every step to 0.
void TRun::MakeSnapshots() {
  TIntegerArray& steps = FS.CurrentStep();
  int changed = 0;
  bool done = false;
  while (!done) {
    FS.SetStepValues(changed);
    FE.AddControlCosts(FS);
    TCombinationSnapshot snapshot;
    snapshot.controls = ControlsOf(FS, false);
    snapshot.controlCost = FE.TotalControlCost();
    snapshot.steps = steps;
    snapshot.key = FS.CombinationKey();
    FSnapshots.push_back(std::move(snapshot));
    done = NextCombination(steps, FS.Increments(), changed);
  }
}

// The price-cost ratio (when 0) and reference points 0, 6 and 7 come from the current regime:
// the expected values in a deterministic run, every set in a Monte Carlo run.
bool TRun::StatusQuo() {
  const TControlTable statusQuo = ControlsOf(FS, true);
  TRunWorker worker(FSections, statusQuo, FE.PriceCostRatio());
  TVariateArray expected, catchNow, effortNow;
  // The expected values are projected first. A false return or an Error both leave `projected`
  // false, and the ratio then stays as the economics holds it.
  FM.sets->Expected(expected);
  FPriceCostRatio = FE.PriceCostRatio();
  bool projected = false;
  try {
    projected = worker.ProjectStatusQuo(expected, catchNow, effortNow);
  } catch (const Error&) {
    projected = false;
  }
  // A ratio of 0 is estimated from the catch and effort now of that projection, and the worker
  // then uses the result.
  if (FPriceCostRatio == 0.0 && projected) {
    FE.EstimatePriceCostRatio(catchNow, effortNow);
    FPriceCostRatio = FE.PriceCostRatio();
  }
  worker.SetPriceCostRatio(FPriceCostRatio);
  FS.SetPriceCostRatio(FPriceCostRatio);

  ProgressReporter reporter(FOptions.progress, FTotalWork);
  const auto observe = [&](const TVariateArray& values, bool alreadyProjected) {
    try {
      // Only the expected values of a deterministic run arrive already projected. A set that fails
      // to project contributes no points.
      if (!alreadyProjected && !worker.ProjectStatusQuo(values, catchNow, effortNow)) return;
      FStatusQuoPoints.push_back(worker.StatusQuoPoints());
    } catch (const Error&) {
      // A set without reference points under the current regime adds nothing to them.
    }
  };
  if (!FM.monteCarlo) {
    // A deterministic run counts as one unit of progress and reuses the projection above.
    if (projected) observe(expected, true);
    ++FDone;
    return reporter.Report(FDone);
  }
  for (const TVariateArray& values : FSets) {
    observe(values, false);
    ++FDone;
    // A false report means a cancel, which Execute handles by restoring.
    if (!reporter.Report(FDone)) return false;
  }
  return true;
}

void TRun::RunPool() {
  const std::int64_t draws = static_cast<std::int64_t>(FSets.size());
  const std::int64_t tasks = static_cast<std::int64_t>(FSnapshots.size()) * draws;
  FRecords.assign(FSnapshots.size(), {});
  for (auto& r : FRecords) r.resize(U(draws));
  FCompleted = std::make_unique<std::atomic<std::int32_t>[]>(FSnapshots.size());
  FCombinationValid.assign(FSnapshots.size(), false);
  FPointMeans.assign(FSnapshots.size(), {});

  // Uses the requested count, or the hardware count when none is given; the clamp turns a reported
  // 0 into 1. It never exceeds the number of tasks: 0 options on 8 cores with 3 tasks gives 3
  // threads.
  int threads =
      FOptions.threads > 0 ? FOptions.threads : static_cast<int>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, kMaxThreads);
  threads = static_cast<int>(std::min<std::int64_t>(threads, std::max<std::int64_t>(tasks, 1)));
  FResult.threads = threads;

  ProgressReporter reporter(FOptions.progress, FTotalWork);
  reporter.Report(FDone);
  std::stop_source stop;
  {
    // The pool is joined when this block ends. The stop is requested after the loop, so workers
    // that are still pulling tasks exit.
    std::vector<std::jthread> pool;
    pool.reserve(U(threads));
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([this, token = stop.get_token()] { WorkerLoop(token); });
    }
    // The main thread combines strictly in combination order, and each combination's records in
    // set order, so results do not depend on the thread count or on which worker finishes first.
    for (size_t c = 0; c < FSnapshots.size(); ++c) {
      if (!WaitFor(c, reporter)) {
        stop.request_stop();
        break;
      }
      Combine(c);
      FCombined += draws;
    }
    stop.request_stop();
  }  // joins
  // Rethrown only after the join, so no worker still touches the run's state.
  if (FFatal) std::rethrow_exception(FFatal);
  if (reporter.Cancelled()) FResult.outcome = TRunOutcome::Cancelled;
}

void TRun::WorkerLoop(std::stop_token stop) {
  try {
    // Each worker owns a TRunWorker built from the shared sections; Evaluate is given each task's
    // snapshot in turn.
    TRunWorker worker(FSections, FSnapshots.front().controls, FPriceCostRatio);
    const std::int64_t draws = static_cast<std::int64_t>(FSets.size());
    const std::int64_t tasks = static_cast<std::int64_t>(FSnapshots.size()) * draws;
    while (!stop.stop_requested()) {
      const std::int64_t i = FNext.fetch_add(1);
      if (i >= tasks) return;
      // With 200 draws, task 437 is combination 2, set 37.
      const size_t c = U(i / draws);
      const size_t k = U(i % draws);
      FRecords[c][k] = worker.Evaluate(FSnapshots[c], FSets[k]);
      ++FDone;
      if (FCompleted[c].fetch_add(1) + 1 == draws) {
        // Notifying under FMutex pairs with WaitFor's locked check; the 20 ms timeout there also
        // bounds any wait.
        std::lock_guard lock(FMutex);
        FCombinationDone.notify_all();
      }
    }
  } catch (...) {
    // Keeps only the first exception and wakes the main thread, so WaitFor sees FFatal and stops.
    std::lock_guard lock(FMutex);
    if (!FFatal) FFatal = std::current_exception();
    FCombinationDone.notify_all();
  }
}

// Waits for every draw of the combination, reporting progress meanwhile; false on a cancel or
// a fatal error.
bool TRun::WaitFor(std::size_t combination, ProgressReporter& reporter) {
  const std::int32_t draws = static_cast<std::int32_t>(FSets.size());
  // FFatal is checked first under the lock. The lock is released around the report, so a progress
  // callback never holds FMutex while workers need it.
  std::unique_lock lock(FMutex);
  while (true) {
    if (FFatal) return false;
    const std::int32_t completed = FCompleted[combination].load();
    // Progress counts the draws combined and those of the combination awaited, so it never
    // decreases whatever order the workers finish in.
    lock.unlock();
    // For example, 200 status-quo units + 400 draws combined + 50 finished draws of the awaited
    // combination reports 650.
    const bool go = reporter.Report(FStatusQuoWork + FCombined + completed);
    lock.lock();
    if (!go) return false;
    if (completed == draws) return true;
    FCombinationDone.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void TRun::CountInvalid(const std::string& cause) {
  ++FResult.invalidDraws;
  // The map holds the counts, and FCauseOrder keeps the order in which causes first appeared,
  // which is the order Messages lists them in.
  if (FCauses[cause]++ == 0) FCauseOrder.push_back(cause);
}

void TRun::Combine(std::size_t c) {
  const TCombinationSnapshot& snapshot = FSnapshots[c];
  // The combination's steps are put back into the scenario, so the plots below land on that level.
  FS.CurrentStep() = snapshot.steps;
  FS.SetStepValues(0);
  TCombinationStats& st = *FStats;
  st.Reset();
  FE.ClearUtilityStats();
  std::vector<TDrawRecord>& records = FRecords[c];

  // The longest age vector among the valid records sets the length of every draw's age vector.
  size_t ages = 0;
  for (const TDrawRecord& r : records) {
    if (r.valid) ages = std::max(ages, r.numbersAtAge.size());
  }
  std::array<TStat, kReferencePointCount> points;
  std::int64_t valid = 0;
  TVector age;
  TVector trajectory;
  for (const TDrawRecord& r : records) {
    if (!r.valid) {
      CountInvalid(r.cause);
      continue;
    }
    ++valid;
    st.totalCatch->AddObservation(r.totalCatch);
    st.totalBiomass->AddObservation(r.totalBiomass);
    if (r.hasComponents) {
      for (size_t i = 0; i < 6; ++i) st.components[i]->AddObservation(r.components[i]);
      // Draws may differ in their age count: missing ages count 0.
      age.SetLength(static_cast<int>(ages));
      for (size_t a = 0; a < ages; ++a) {
        age[static_cast<int>(a)] = a < r.numbersAtAge.size() ? r.numbersAtAge[a] : 0.0;
      }
      st.age.AddVector(age);
    }
    for (size_t s = 0; s < r.trajectories.size(); ++s) {
      const TVariateArray& t = r.trajectories[s];
      if (st.densities) {
        // Densities take only the steps from each trajectory's now step onward; means average the
        // whole trajectory.
        for (size_t i = U(r.nowSteps[s]); i < t.size(); ++i) st.state->AddObservation(t[i]);
      } else {
        trajectory.SetLength(static_cast<int>(t.size()));
        for (size_t i = 0; i < t.size(); ++i) trajectory[static_cast<int>(i)] = t[i];
        st.state->AddVector(trajectory);
      }
    }
    for (const auto& rp : r.referencePoints) {
      // Each sampled point feeds both the scenario's statistic and this combination's mean, which
      // Finish may use for the target.
      for (int i : kSampledPoints) {
        FS.ReferenceStat(i).AddObservation(rp[U(i)]);
        points[U(i)].AddObservation(rp[U(i)]);
      }
    }
    FE.AddDrawResult(r.economics, snapshot.steps[0]);
  }
  FResult.validDraws += valid;
  // Frees the row's memory once its records are combined.
  records.clear();
  records.shrink_to_fit();

  if (valid >= 1) {
    FAnyValid = true;
    FCombinationValid[c] = true;
    for (int i : kSampledPoints) FPointMeans[c][U(i)] = points[U(i)].GetMean();
    if (st.densities) {
      std::vector<std::pair<TStat*, std::string>> smoothed{{st.state.get(), "Resource State"},
                                                           {st.totalCatch.get(), "Total Catch"},
                                                           {st.totalBiomass.get(), "Total Biomass"}};
      if (FHasComponents) {
        for (size_t i = 0; i < 6; ++i) smoothed.push_back({st.components[i].get(), kComponentNames[i]});
      }
      for (auto& [stat, name] : smoothed) {
        auto& d = static_cast<TPDFVector&>(*stat);
        d.NormaliseHistogram();
        d.ChooseBandwidth();
        d.ComputeDensity();
        // The failure line names the quantity and lists the combination's steps.
        if (d.SmoothingFailed()) {
          std::string line = name + " Resource state smoothing failed for ";
          for (std::int32_t step : snapshot.steps) {
            line += ' ';
            line += std::to_string(step);
          }
          FSmoothingMessages.push_back(line);
        }
        d.CalculateStatistics();
      }
      auto& state = static_cast<TPDFVector&>(*st.state);
      // Probabilities in percent per grid point.
      state.ScalePlotValues(100.0 * state.GetPlotStep());
    }
    FE.PlotUtility(FS);
    // Key 3 is the total series; keys 0-2 are the wild, hatchery and stocked components.
    FS.PlotCatch(3, *st.totalCatch);
    FS.PlotBiomass(3, *st.totalBiomass);
    if (FHasComponents) {
      for (std::int32_t key = 0; key < 3; ++key) {
        FS.PlotCatch(key, *st.components[U(key)]);
        FS.PlotBiomass(key, *st.components[U(key + 3)]);
      }
      FS.PlotAgeStructure(st.age);
    }
    FS.PlotState(*st.state);
  } else {
    // The level stays in every per-level series, marked missing.
    FS.PlotMissing(rsUtility, 0);
    FS.PlotMissing(rsRent, 0);
    if (!st.densities) {
      FS.PlotMissing(rsYield, 3);
      FS.PlotMissing(rsBiomass, 3);
      if (FHasComponents) {
        for (std::int32_t key = 0; key < 3; ++key) {
          FS.PlotMissing(rsYield, key);
          FS.PlotMissing(rsBiomass, key);
        }
      }
    }
    // FCombinationValid stays false here, so Finish never uses these means.
    for (int i : kSampledPoints) FPointMeans[c][U(i)] = MissingValue;
  }
  FS.PlotReferencePoints();
}

bool TRun::Finish() {
  FS.SetLimitState(FS.LimitState());
  // The CPUE projection uses the target control that ComputeControls sets.
  const TScenario::ControlSteps steps = FS.ComputeControls();
  if (!ProjectCpue()) return false;

  // Reference points 0, 6 and 7: the current regime's.
  for (int i : kStatusQuoPoints) {
    TStat& stat = FS.ReferenceStat(i);
    auto* density = dynamic_cast<TPDFVector*>(&stat);
    // A scenario set to Monte Carlo keeps densities here even when the run used the expected
    // values alone: they then hold a point mass.
    if (density) {
      const bool log = density->GetLogScale();
      if (i == 7) {
        density->SetGrid(log ? 0.25 : 2.25, log ? -1.25 : -0.25);
      } else {
        density->SetGrid(log ? 0.25 : 1.25, log ? -1.25 : -0.25);
      }
      FS.ResetBoundaries(i);
    } else {
      stat.Clear();
    }
    // Observations pooled from every entry collected by StatusQuo.
    for (const auto& species : FStatusQuoPoints) {
      for (const auto& rp : species) stat.AddObservation(rp[U(i)]);
    }
    if (density) {
      density->NormaliseHistogram();
      density->ChooseBandwidth();
      density->ComputeDensity();
      if (density->SmoothingFailed()) {
        FSmoothingMessages.push_back("Resource state smoothing failed for " +
                                     std::string(ReferencePointName(i)));
      }
    }
    stat.CalculateStatistics();
  }

  // Reference points 1-5, 8 and 9: the means of the target combination (the middle one where
  // there is no target).
  const std::int32_t n = FS.Increments();
  // The target step is clamped to 0..n. With more than one dimension, the key selects the second
  // dimension's middle step: n = 2 and target 1 give 1 × 3 + 1 = 4, matching the order in which
  // MakeSnapshots enumerates combinations.
  std::int32_t key = std::clamp(steps.target, 0, n);
  if (FS.DimensionCount() > 1) key = key * (n + 1) + n / 2;
  if (U(key) < FSnapshots.size()) {
    for (int i : kSampledPoints) {
      TStat& stat = FS.ReferenceStat(i);
      stat.Clear();
      // An invalid target combination leaves the statistic empty.
      if (FCombinationValid[U(key)]) stat.AddObservation(FPointMeans[U(key)][U(i)]);
      stat.CalculateStatistics();
    }
  }

  FS.TitleReferenceSeries();
  // The projection is stored only when FinishRun reports success.
  if (FE.FinishRun()) FE.StoreProjection(FS);
  for (TResultSeries which : {rsYield, rsBiomass}) {
    TGraphSeries& series = FS.Series(which);
    series.SortByKey();
    // The four groups are keys 0-3 as Combine plots them: the three components, then the total.
    if (series.GroupCount() == 4) {
      const char* labels[4] = {"Wild", "Hatchery", "Stocked", "Total"};
      for (std::int32_t g = 0; g < 4; ++g) series.SetGroupLabel(g, labels[g]);
    }
  }
  FS.ResetSeriesStyle();

  FResult.messages = Messages();
  return true;
}

// The CPUE one to five time units ahead, relative to the CPUE now, of every set projected at the
// target control: the main control at its values at the target level (interpolated between the
// enclosing steps), every other control at its New values.
bool TRun::ProjectCpue() {
  const std::int64_t work = static_cast<std::int64_t>(FSets.size());
  ProgressReporter reporter(FOptions.progress, FTotalWork);
  // Progress continues from where the pool stopped: the last `work` units belong to this
  // projection.
  const std::int64_t before = FTotalWork - work;
  const double target = FS.TargetControl();
  // Only a one-dimensional Monte Carlo run with a positive target gets this projection; otherwise
  // progress is completed and the run goes on.
  if (!FMonteCarlo1D || !(target > 0.0)) {
    reporter.Report(FTotalWork);
    return true;
  }

  const int main = FS.GetVariedControl(0);
  const TVariateArray& lo = FS.GetControlMinimum(main);
  const TVariateArray& increments = FS.StepIncrements()[0];
  const TVariateArray& levels = FS.Levels()[0];
  const double span = levels.back() - levels.front();
  // The fractional number of increments from the first level. Levels 5 to 35 with 6 increments and
  // a target of 20 give (15 / 30) × 6 = 3, so each element is its minimum plus 3 of its
  // increments.
  const double steps = span != 0.0 ? (target - levels.front()) / span * FS.Increments() : 0.0;
  TVariateArray atTarget(lo.size());
  for (size_t k = 0; k < lo.size(); ++k)
    atTarget[k] = lo[k] + steps * (k < increments.size() ? increments[k] : 0.0);
  TCombinationSnapshot snapshot;
  snapshot.controls = ControlsOf(FS, false);
  for (int code = 0; code < kControlCount; ++code) {
    // Every control is put in force: the main control at its target values, every other control at
    // its New values.
    snapshot.controls.SetInForce(code, code == main ? atTarget : FS.GetControlNew(code));
  }
  snapshot.key = -2;

  TRunWorker worker(FSections, snapshot.controls, FPriceCostRatio, kUtilityProjectionUnits);
  std::array<TPDFVector, kUtilityProjectionUnits> densities;
  for (TPDFVector& d : densities) d.SetGrid(2.5, -0.5);
  for (size_t k = 0; k < FSets.size(); ++k) {
    if (!reporter.Report(before + static_cast<std::int64_t>(k))) return false;
    // A set that fails to project adds nothing.
    if (!worker.ProjectRates(snapshot, FSets[k])) continue;
    for (std::int32_t s = 0; s < worker.SpeciesCount(); ++s) {
      const TPopulation& p = worker.Population(s);
      const std::int32_t now = p.GetNowStep();
      for (std::int32_t g = 0; g < worker.GearCount(); ++g) {
        const double rateNow = p.GearCatchRateAt(g, now);
        // Horizon t collects, for every species and gear, the catch rate at now + t divided by the
        // rate now, while now + t is within the projection.
        for (std::int32_t t = 1; t <= kUtilityProjectionUnits && now + t <= p.GetEndStep(); ++t) {
          densities[U(t - 1)].AddObservation(p.GearCatchRateAt(g, now + t) / rateNow);
        }
      }
    }
  }
  // A common range over all horizons, so every series is resampled onto the same x grid.
  double lower = kInf, upper = -kInf;
  for (TPDFVector& d : densities) {
    d.NormaliseHistogram();
    d.ChooseBandwidth();
    d.ComputeDensity();
    d.CalculateStatistics();
    lower = std::min(lower, d.GetPlotStart());
    upper = std::max(upper, d.GetPlotStart() + kPdfPoints * d.GetPlotStep());
  }
  TGraphSeries& cpue = FS.Series(rsCpue);
  cpue.Clear();
  // An empty or non-finite range leaves the CPUE series cleared.
  if (!(upper > lower) || !std::isfinite(lower) || !std::isfinite(upper)) {
    reporter.Report(FTotalWork);
    return true;
  }
  const double step = (upper - lower) / kPdfPoints;
  // The grid index nearest a ratio of 1. With a range of 0.5 to 1.5 over 256 points, the step is
  // 1/256 and the index is 128; points up to it take the below-limit colour.
  const double one = std::nearbyint((1.0 - lower) / step);
  for (std::int32_t t = 1; t <= kUtilityProjectionUnits; ++t) {
    TPDFVector& d = densities[U(t - 1)];
    d.ResampleDensity(upper, lower);
    const std::int32_t index = cpue.IndexOfKey(t);
    cpue.SetSeriesTitle(t, std::to_string(t));
    ChartSeries& series = cpue.Series(index);
    for (int k = 0; k < kPdfPoints; ++k) {
      const ChartColour colour = k <= one ? kBelowLimitColour : kAboveLimitColour;
      series.Add(ChartPoint{lower + k * step, d.GetPlotValue(k), 0.0, colour, {}});
    }
  }
  reporter.Report(FTotalWork);
  return true;
}

std::string TRun::Messages() const {
  // The summary line counts invalid draws out of all draws combined, then lists each cause with
  // its count in first-seen order, then any smoothing failures.
  std::string text = "Invalid draws : " + std::to_string(FResult.invalidDraws) + " of " +
                     std::to_string(FResult.invalidDraws + FResult.validDraws);
  for (const std::string& cause : FCauseOrder)
    text += "\n" + cause + " : " + std::to_string(FCauses.at(cause));
  for (const std::string& line : FSmoothingMessages) text += "\n" + line;
  return text;
}

}  // namespace

// Advances the steps like an odometer, last dimension fastest, and reports in `changed` the
// dimension that was incremented. It returns true once it has wrapped past the last combination,
// leaving every step at 0. With increments of 2, {0, 2} becomes {1, 0} with changed = 0. Empty
// steps return true at once.
bool NextCombination(TIntegerArray& steps, std::int32_t increments, int& changed) {
  for (int d = static_cast<int>(steps.size()) - 1; d >= 0; --d) {
    if (++steps[U(d)] <= increments) {
      changed = d;
      return false;
    }
    steps[U(d)] = 0;
  }
  changed = 0;
  return true;
}

void TParameterTable::Get(std::int32_t k, TVariateArray& values) const {
  QF_CHECK(k >= 0 && k < Count(), "parameter set " + std::to_string(k));
  values = FRows[U(k)];
}

TAnalysisResult RunAnalysisOn(TAnalysisModels& models, const TAnalysisOptions& options) {
  TRun run(models, options);
  return run.Execute();
}

}  // namespace qf

namespace qf {
namespace {

// The models' own values: the one parameter set of a deterministic run.
TVariateArray ExpectedValues(const TKovaCatchEffort& doc) {
  // A negative parameter count yields an empty array.
  TVariateArray values(U(std::max(doc.ParameterCount(), 0)), 0.0);
  for (std::int32_t i = 0; i < doc.SpeciesCount(); ++i) doc.GetPopulation(i)->PutValuesTo(values);
  for (std::int32_t g = 0; g < doc.GearCount(); ++g) doc.GetGear(g)->PutValuesTo(values);
  return values;
}

}  // namespace

TAnalysisResult RunAnalysis(TKovaCatchEffort& doc, const TAnalysisOptions& options) {
  const std::vector<TStatusLine> parameters = doc.ListParameterStatus();
  // The user-level checks run first, in this order, so the reason reported is the first one unmet.
  if (parameters.empty() || !parameters[0].ticked) CannotRun("All parameters covered");
  if (!doc.Economics().IsComplete()) CannotRun("Economic model set");
  if (!doc.ControlsSet()) CannotRun("Controls set");
  if (doc.SpeciesCount() < 1) CannotRun("All parameters covered (no species)");

  // The parameter sets are a single row of the models' own values.
  TParameterTable sets({ExpectedValues(doc)});
  TAnalysisModels models;
  models.scenario = &doc.CurrentScenario();
  for (std::int32_t i = 0; i < doc.SpeciesCount(); ++i) models.populations.push_back(doc.GetPopulation(i));
  for (std::int32_t g = 0; g < doc.GearCount(); ++g) models.gears.push_back(doc.GetGear(g));
  models.economics = &doc.Economics();
  models.sets = &sets;
  models.monteCarlo = doc.IsMonteCarlo();
  // Checked before the document is touched, so a failing check leaves its results and messages as
  // they were.
  CheckRunnable(models);

  doc.ApplyScenarioToManager();
  doc.CurrentScenario().ClearResults();
  // Old messages are cleared before the run and replaced with the run's own afterwards.
  doc.SetMessages("");
  TAnalysisResult result = RunAnalysisOn(models, options);
  doc.SetMessages(result.messages);
  return result;
}

}  // namespace qf
