// The log-sum over rank assignments and its leave-one-out sweep, at the sizes of a fish
// community fit.
#include <benchmark/benchmark.h>

#include <cmath>

#include "numeric/combinations.h"

namespace {

qf::TCombinations Filled(int n) {
  qf::TCombinations m(n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) m.SetValue(r, c, std::sin(r * 7.0 + c * 3.0));
  return m;
}

void BM_ScreenAssignments(benchmark::State& state) {
  auto m = Filled(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(m.ScreenAssignments());
}
BENCHMARK(BM_ScreenAssignments)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_Sweep(benchmark::State& state) {
  auto m = Filled(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(m.Sweep([](const qf::TVariateArray& w) { benchmark::DoNotOptimize(w.data()); }));
}
BENCHMARK(BM_Sweep)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
