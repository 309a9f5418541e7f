// The catch-effort fit on the test fixtures: one objective evaluation (a hindcast, the state
// columns refreshed and every observation model refitted), whole fits, and a bootstrap. Heap
// allocations are counted to show that an evaluation allocates nothing once the model is set up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/allocation_counter.h"
#include "fisherydata/ms_stock_fixtures.h"
#include "stats/random.h"

namespace {

using qf::testing::CatchEffortData;

// Setup owns the fixture data, the optional index column, the stock and the parameter vector that
// objective evaluations are made at.
struct Setup {
  CatchEffortData data;
  std::unique_ptr<qf::TDataVector> index;
  std::unique_ptr<qf::TMSStock> stock;
  qf::TVariateArray truth;
};

Setup Make(CatchEffortData d, int type, bool withIndex, qf::TVariateArray truth) {
  // The stock is given a raw pointer to the index, so both live in the same Setup. Moving the
  // Setup moves only the owning pointers, so the index stays where the stock points.
  Setup s{std::move(d), nullptr, nullptr, std::move(truth)};
  // Without an index, the pointer stays null and MakeStock receives nullptr.
  if (withIndex) s.index = qf::testing::Column(s.data.index);
  s.stock = qf::testing::MakeStock(s.data, type, s.index.get());
  return s;
}

void Objective(benchmark::State& state, Setup s) {
  benchmark::DoNotOptimize(s.stock->Objective(s.truth));  // the first sizes the work vectors
  // The count starts after the warm-up call, so it covers only the timed evaluations.
  const long long before = g_allocations;
  for (auto _ : state) benchmark::DoNotOptimize(s.stock->Objective(s.truth));
  state.counters["allocs/eval"] = benchmark::Counter(static_cast<double>(g_allocations - before) /
                                                     static_cast<double>(state.iterations()));
}

void BM_ObjectiveLeslie(benchmark::State& state) {
  // The Leslie fit has a single parameter, while the logistic fits below take three.
  Objective(state, Make(qf::testing::LeslieFixture(), qf::ptLeslie, false, {1e4}));
}
void BM_ObjectiveLogisticWithIndex(benchmark::State& state) {
  Objective(state, Make(qf::testing::LogisticFixture(), qf::ptLogistic, true, {0.8, 0.4, 1e4}));
}

void Fit(benchmark::State& state, Setup s) {
  long long evaluations = 0;
  long long runs = 0;
  long long allocations = 0;
  for (auto _ : state) {
    // The flag is set again before each fit, so every iteration starts from the same setting.
    s.stock->SetUseDefaults(true);
    // Unlike the objective benchmark, this count includes everything a whole fit allocates.
    const long long before = g_allocations;
    benchmark::DoNotOptimize(s.stock->Fit());
    allocations += g_allocations - before;
    evaluations += s.stock->LastEvaluations();
    runs += s.stock->LastRuns();
  }
  // Evaluations, runs and allocations are summed over the iterations and reported as averages per
  // fit.
  const auto n = static_cast<double>(state.iterations());
  state.counters["evals/fit"] = benchmark::Counter(static_cast<double>(evaluations) / n);
  state.counters["runs/fit"] = benchmark::Counter(static_cast<double>(runs) / n);
  state.counters["allocs/fit"] = benchmark::Counter(static_cast<double>(allocations) / n);
}

void BM_FitLeslie(benchmark::State& state) {
  Fit(state, Make(qf::testing::LeslieFixture(), qf::ptLeslie, false, {1e4}));
}
void BM_FitDelury(benchmark::State& state) {
  Fit(state, Make(qf::testing::DeluryFixture(), qf::ptDelury, false, {1e5, 0.2}));
}
void BM_FitLogistic(benchmark::State& state) {
  Fit(state, Make(qf::testing::LogisticFixture(), qf::ptLogistic, false, {0.8, 0.4, 1e4}));
}
void BM_FitLogisticWithIndex(benchmark::State& state) {
  Fit(state, Make(qf::testing::LogisticFixture(), qf::ptLogistic, true, {0.8, 0.4, 1e4}));
}

void BM_SimulateLeslie1000(benchmark::State& state) {
  Setup s = Make(qf::testing::LeslieFixture(), qf::ptLeslie, false, {1e4});
  // The generator is reseeded in every iteration, so each simulation of 1000 samples makes the
  // same draws.
  s.stock->SetSampleCount(1000);
  for (auto _ : state) {
    qf::GlobalRan().Seed(1);
    benchmark::DoNotOptimize(s.stock->Simulate());
  }
}

}  // namespace

BENCHMARK(BM_ObjectiveLeslie);
BENCHMARK(BM_ObjectiveLogisticWithIndex);
BENCHMARK(BM_FitLeslie)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitDelury)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitLogistic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitLogisticWithIndex)->Unit(benchmark::kMillisecond);
// Two iterations are fixed because a single simulation is long.
BENCHMARK(BM_SimulateLeslie1000)->Unit(benchmark::kMillisecond)->Iterations(2);
