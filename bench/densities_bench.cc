// Fitting the smoothing of a kernel density, generating the parameter sets of a Monte Carlo run
// from combined kernel densities, and reading those sets back from several threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/allocation_counter.h"
#include "densities/pdf_manager.h"
#include "stats/random.h"

namespace {

using namespace qf;

// A component of `points` correlated normal points over `params` parameters mapped to `map`.
std::unique_ptr<TKernelPDF> Component(int params, int points, const std::vector<std::int32_t>& map) {
  // Each row adds one shared normal deviate to every parameter, plus independent noise with
  // standard deviation 0.5 and an offset equal to the parameter's index. Any two parameters
  // therefore correlate at 1 / (1 + 0.25) = 0.8.
  auto k = std::make_unique<TKernelPDF>(params);
  k->SetDataCount(points);
  for (int r = 0; r < points; ++r) {
    const double shared = GlobalRan().NormalDeviate();
    for (int i = 0; i < params; ++i)
      k->GetParamData(i).SetValue(r, shared + 0.5 * GlobalRan().NormalDeviate() + i);
  }
  // With an empty map this loop does nothing, and no mapped index is set.
  for (size_t i = 0; i < map.size(); ++i) k->SetMappedIndex(static_cast<std::int32_t>(i), map[i]);
  return k;
}

void BM_FitSmoothing(benchmark::State& state) {
  // Fixing the seed gives every run the same points.
  GlobalRan().Seed(1);
  auto k = Component(3, static_cast<int>(state.range(0)), {});
  for (auto _ : state) {
    k->FitSmoothing();
    benchmark::DoNotOptimize(k->Smoothing().At(0, 0));
  }
}
BENCHMARK(BM_FitSmoothing)->Arg(256)->Arg(5000)->Unit(benchmark::kMillisecond);

// 0: one component of 1,000 points; 1: two of 200 sharing 2 of 3 parameters; 2: the same with
// per-point scaling.
void BM_GenerateSamples(benchmark::State& state) {
  GlobalRan().Seed(2);
  TPDFManager m;
  m.SetParamCount(3);
  m.LinkParameters(2, {0, 1, 2});
  // The density at position 0 is used as a kernel list once the three parameters are linked.
  auto* list = dynamic_cast<TKernelPDFList*>(m.GetDensity(0));
  if (state.range(0) == 0) {
    list->AddComponent(Component(3, 1000, {0, 1, 2}));
  } else {
    list->AddComponent(Component(3, 200, {0, 1, 2}));
    // The second component covers only parameters 1 and 2, so those two are shared with the first
    // component.
    TKernelPDF* b = list->AddComponent(Component(2, 200, {1, 2}));
    if (state.range(0) == 2) {
      TVariateMatrix scaling(200, TVariateArray{1.0, 1.0});
      // Every row's {1, 1} is overwritten here. Row r gets {1 + 0.01r, 2 - 0.005r}, so row 199
      // gets {2.99, 1.005}.
      for (int r = 0; r < 200; ++r) scaling[size_t(r)] = {1.0 + 0.01 * r, 2.0 - 0.005 * r};
      b->SetPointScaling(scaling);
    }
  }
  // This runs after all components are added and before sampling.
  m.PrepareKernelLists();
  m.SetMonteCarlo(true);
  // An untimed first call sizes whatever sampling needs, so the allocation count below covers only
  // repeated calls.
  if (!m.GenerateSamples(1000)) state.SkipWithError("cancelled");
  const long long before = g_allocations.load();
  for (auto _ : state) {
    if (!m.GenerateSamples(1000)) state.SkipWithError("cancelled");
  }
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                                                     static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GenerateSamples)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

TPDFManager& HundredParameters() {
  // The manager is allocated once and never deleted. A function-local static initialises once,
  // even when eight benchmark threads arrive together.
  static TPDFManager* m = [] {
    auto* manager = new TPDFManager;
    manager->SetParamCount(100);
    TIntegerArray all;
    for (int i = 0; i < 100; ++i) all.push_back(i);
    manager->LinkParameters(1, all);
    manager->SetMonteCarlo(true);
    GlobalRan().Seed(3);
    // No benchmark state exists here to report a failure to, so a failed generation ends the
    // process.
    if (!manager->GenerateSamples(1000)) std::abort();
    return manager;
  }();
  return *m;
}

void BM_GetParameterSet(benchmark::State& state) {
  const TPDFManager& m = HundredParameters();
  TVariateArray values(100);
  // Each thread starts at its own set and steps by 7 modulo 1000. Since 7 and 1000 share no
  // factor, every thread visits all 1000 sets. For example, thread 3 reads 3, 10, 17, and so on.
  std::int32_t k = state.thread_index();
  for (auto _ : state) {
    m.GetParameterSet(k, values);
    benchmark::DoNotOptimize(values.data());
    k = (k + 7) % 1000;
  }
}
// All threads read the same const manager at once.
BENCHMARK(BM_GetParameterSet)->Threads(1)->Threads(8);

}  // namespace
