// The whole analysis run on the bundled North Sea sole example: Effort 0 to 2 in 10 increments
// (11 levels), 1000 Monte Carlo draws over Linf, K and the gear's catchability, projection
// length 50, reference points on every draw; on 1 and 2 worker threads. The per-draw counter is
// the run's time over its projections (every level times every draw).
#include <benchmark/benchmark.h>

#include <memory>

#include "core/analysis_run.h"
#include "core/example_assessment.h"
#include "core/manager_sets.h"
#include "stats/multi_normal.h"
#include "stats/random.h"

namespace {

using namespace qf;

// Each analysis run projects every effort level over all of these parameter sets; they are
// generated once, in SoleRun's constructor.
constexpr std::int32_t kDraws = 1000;
constexpr std::int32_t kLength = 50;
// Each density parameter varies by this coefficient of variation.
constexpr double kVariation = 0.05;

// All setup happens in the constructor, outside the timed loop. Run can then be called repeatedly
// on the same document and draws.
struct SoleRun {
  // The document is declared first, so it exists before the constructor body fills the manager and
  // the expected values from it.
  std::unique_ptr<TKovaCatchEffort> doc = MakeNorthSeaSoleExample();
  TPDFManager manager;
  TVariateArray expected;

  // The order matters: the projection length is set before the values are collected, and the
  // density is built before GenerateSamples draws from it.
  SoleRun() {
    doc->SetProjectionLength(kLength);
    doc->CurrentScenario().SetProjectionTime(kLength);
    const std::int32_t n = doc->ParameterCount();
    // The array holds one slot per document parameter. Each population and gear then writes its
    // current values into it through PutValuesTo.
    expected.assign(static_cast<size_t>(n), 0.0);
    for (std::int32_t i = 0; i < doc->SpeciesCount(); ++i) doc->GetPopulation(i)->PutValuesTo(expected);
    for (std::int32_t g = 0; g < doc->GearCount(); ++g) doc->GetGear(g)->PutValuesTo(expected);
    manager.SetParamCount(n);
    for (std::int32_t i = 0; i < n; ++i) manager.SetValue(i, expected[static_cast<size_t>(i)]);
    const TPopulation& sole = *doc->GetPopulation(0);
    const TGear& gear = *doc->GetGear(0);
    // Indices are global: a model's first index plus the parameter's offset within that model. For
    // example, if the sole's first index were 0, Linf would be 2 and K would be 3.
    const std::int32_t linf = sole.GetFirstIndex() + 2;
    const std::int32_t k = sole.GetFirstIndex() + 3;
    const std::int32_t q = gear.GetFirstIndex() + gear.GetCatchabilityIndex();
    manager.LinkParameters(1, {linf, k, q});
    TMultiNormal normal(3);
    const std::int32_t mapped[3] = {linf, k, q};
    for (int i = 0; i < 3; ++i) {
      const double mean = expected[static_cast<size_t>(mapped[i])];
      normal.SetMean(i, mean);
      // Only the diagonal is set, so the three parameters vary independently. For example, a mean
      // of 50 gives a standard deviation of 0.05 x 50 = 2.5 and a variance of 6.25.
      normal.Covariance().At(i, i) = (kVariation * mean) * (kVariation * mean);
      normal.SetMappedIndex(i, mapped[i]);
    }
    // This is called once, after every diagonal entry has been written directly through
    // Covariance().
    normal.UpdateCovariance();
    manager.ReplaceDensity(0, normal);
    manager.SetMonteCarlo(true);
    // Seeding the global generator makes the 1000 draws identical on every run of the benchmark.
    GlobalRan().Seed(1);
    // A false result means no samples were drawn. Throwing stops the benchmark instead of timing a
    // run over no draws.
    if (!manager.GenerateSamples(kDraws)) throw Error("no samples");
  }

  TAnalysisResult Run(int threads) {
    // The sets object lives only until Run returns, while the models hold a pointer to it. They
    // must not be used after RunAnalysisOn.
    TManagerSets sets(manager, expected);
    TAnalysisModels models;
    models.scenario = &doc->CurrentScenario();
    for (std::int32_t i = 0; i < doc->SpeciesCount(); ++i)
      models.populations.push_back(doc->GetPopulation(i));
    for (std::int32_t g = 0; g < doc->GearCount(); ++g) models.gears.push_back(doc->GetGear(g));
    models.economics = &doc->Economics();
    models.sets = &sets;
    models.monteCarlo = true;
    // Each iteration starts from an empty scenario result.
    doc->CurrentScenario().ClearResults();
    TAnalysisOptions options;
    options.threads = threads;
    return RunAnalysisOn(models, options);
  }
};

void BM_SoleAnalysis(benchmark::State& state) {
  SoleRun run;
  const int threads = static_cast<int>(state.range(0));
  std::int64_t projections = 0;
  for (auto _ : state) {
    const TAnalysisResult result = run.Run(threads);
    // Valid and invalid draws together make up every projection the run performed.
    projections += result.validDraws + result.invalidDraws;
    benchmark::DoNotOptimize(result.validDraws);
  }
  // kIsRate divides by the elapsed time, and kInvert flips the result, giving seconds per million
  // projections, which is microseconds per projection. For example, 11,000 projections in 2.2 s
  // give 0.011 / 2.2 = 0.005, and inverted, 200 microseconds.
  state.counters["per_draw_us"] = benchmark::Counter(
      static_cast<double>(projections) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// One iteration per thread count, timed by the wall clock, because the worker threads' CPU time
// would otherwise be summed.
BENCHMARK(BM_SoleAnalysis)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
