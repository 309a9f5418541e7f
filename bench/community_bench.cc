// The fish community model on the broken-stick design (one gear, effort 10 over 10 steps,
// q = 0.02, T = S species of 1000 fish on average, Poisson catches): one evaluation of the
// objective at the true total, one whole fit, and the log-series rank abundances at their most
// expensive (T = 24, N/T = 10^6: one abundance class per step of the slot loop).
#include <benchmark/benchmark.h>

#include <memory>

#include "fisherydata/community_fixtures.h"
#include "fisherydata/community_model.h"
#include "stats/random.h"

namespace {

using qf::testing::BrokenStickAbundances;

std::unique_ptr<qf::TSpAbModel> Design(int S) {
  qf::GlobalRan().Seed(static_cast<std::uint32_t>(1000 + S));
  auto m = qf::testing::MakeCommunity(
      qf::testing::SimulateCommunity(BrokenStickAbundances(S, 1000.0 * S), true, true), qf::smBrokenStick);
  m->RefreshParamData();
  return m;
}

void BM_CommunityObjective(benchmark::State& state) {
  const int S = static_cast<int>(state.range(0));
  auto m = Design(S);
  const qf::TVariateArray x = {1000.0 * S};
  benchmark::DoNotOptimize(m->CommunityObjective(x));
  for (auto _ : state) benchmark::DoNotOptimize(m->CommunityObjective(x));
  state.counters["sweeps"] = m->LastSweeps();
}
BENCHMARK(BM_CommunityObjective)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_CommunityFit(benchmark::State& state) {
  const int S = static_cast<int>(state.range(0));
  auto m = Design(S);
  std::int64_t evaluations = 0;
  for (auto _ : state) {
    // A fit may add unobserved species; each iteration starts from the design.
    m->SetUnobservedCount(0);
    benchmark::DoNotOptimize(m->Fit());
    evaluations = m->LastEvaluations();
  }
  state.counters["evaluations"] = static_cast<double>(evaluations);
}
BENCHMARK(BM_CommunityFit)->Arg(8)->Arg(12)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LogSeriesRanks(benchmark::State& state) {
  qf::TSpAbModel m;
  m.SetSpeciesCount(24);
  m.SetValue(0, 24e6);
  for (auto _ : state) benchmark::DoNotOptimize(m.ComputeRankAbundances());
}
BENCHMARK(BM_LogSeriesRanks)->Unit(benchmark::kMillisecond);

}  // namespace
