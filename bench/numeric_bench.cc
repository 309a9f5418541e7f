// One root search and one maximisation on cheap objectives: the cost of the optimisers
// themselves, as run inside every Monte Carlo draw's reference-point searches.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "bench/allocation_counter.h"
#include "numeric/math_function.h"

namespace {

// Both counters are averages over all iterations.
void Report(benchmark::State& state, long long evaluations, long long allocations) {
  const auto calls = static_cast<double>(state.iterations());
  state.counters["evals/call"] = benchmark::Counter(static_cast<double>(evaluations) / calls);
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(allocations) / calls);
}

void BM_ZBrent(benchmark::State& state) {
  qf::TMathFunction fn(1);
  long long evaluations = 0;
  // The lambda counts every objective call through the captured reference.
  fn.SetObjective([&evaluations](const qf::TVariateArray& x) {
    ++evaluations;
    return std::cos(x[0]) - x[0];
  });
  qf::TVariateArray x{0.5};
  const long long before = g_allocations;
  for (auto _ : state) {
    // cos x - x is 1 at 0 and about -0.46 at 1, so the interval brackets the root, which lies near
    // 0.739.
    benchmark::DoNotOptimize(fn.ZBrent(0, x, 0.0, 1.0));
  }
  Report(state, evaluations, g_allocations - before);
}
BENCHMARK(BM_ZBrent);

void BM_BrentMax(benchmark::State& state) {
  qf::TMathFunction fn(1);
  long long evaluations = 0;
  fn.SetObjective([&evaluations](const qf::TVariateArray& x) {
    ++evaluations;
    return x[0] * std::exp(-x[0]);
  });
  qf::TVariateArray x{2.5};
  const long long before = g_allocations;
  for (auto _ : state) {
    // x goes back to 2.5 before each search, so every call starts from the same point. The maximum
    // of x e^-x is at x = 1, inside the interval 0 to 5.
    x[0] = 2.5;
    benchmark::DoNotOptimize(fn.BrentMax(0, x, 0.0, 5.0));
  }
  Report(state, evaluations, g_allocations - before);
}
BENCHMARK(BM_BrentMax);

}  // namespace
