// The enhancement model on the North Sea sole example: one projection over 50 steps, one
// equilibrium and one full set of reference points, with and without stocking.
#include <benchmark/benchmark.h>

#include "population/enh_test_support.h"

namespace {

using qf::test::SoleExample;

// Stocking density of the stocked variant: about a tenth of the wild recruitment, released at
// 8 cm.
constexpr double kDensity = 1e7;
constexpr double kSize = 8.0;

double Density(const benchmark::State& state) {
  return state.range(0) != 0 ? kDensity : 0.0;
}

void BM_Project50(benchmark::State& state) {
  SoleExample ex(1.0, Density(state), kSize, 50);
  for (auto _ : state) benchmark::DoNotOptimize(ex.Project());
}
BENCHMARK(BM_Project50)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SolveEquilibrium(benchmark::State& state) {
  SoleExample ex(1.0, Density(state), kSize, 50);
  ex.Project();
  ex.model.ClearBalanceEvaluations();
  // Arg 2: a search from scratch; otherwise from the last equilibrium at a slightly different
  // effort, as in the searches of the reference points.
  const bool cold = state.range(1) != 0;
  double x = 1.0;
  for (auto _ : state) {
    if (cold) ex.model.ForgetEquilibrium();
    x = x == 1.0 ? 1.01 : 1.0;
    ex.model.Gear(0).SetEffortAt(0, x);
    ex.model.SolveEquilibrium();
    benchmark::DoNotOptimize(ex.model.TotalBiomass());
  }
  ex.model.Gear(0).SetEffortAt(0, 1.0);
  state.counters["balances"] = benchmark::Counter(static_cast<double>(ex.model.BalanceEvaluations()),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SolveEquilibrium)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond);

// Arg 2: with a utility (relative yield less a fifth of the relative effort), which adds the
// search of the optimum multiplier.
void BM_ComputeReferencePoints(benchmark::State& state) {
  SoleExample ex(1.0, Density(state), kSize, 50);
  ex.Project();
  ex.model.ClearBalanceEvaluations();
  qf::TUtilityFunction u;
  if (state.range(1) != 0) u = [](const qf::TVariateArray& v) { return v[0] - 0.2 * v[1]; };
  for (auto _ : state) {
    ex.model.ComputeReferencePoints(u);
    benchmark::DoNotOptimize(ex.model.ReferencePoint(1));
  }
  state.counters["balances"] = benchmark::Counter(static_cast<double>(ex.model.BalanceEvaluations()),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ComputeReferencePoints)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
