// LengthFishingMortality is called for every age, gear and step of every projection: one call
// per gear and length, over the 24 lengths at age of a sole-like stock.
#include <benchmark/benchmark.h>

#include <cmath>

#include "population/gear.h"

namespace {

void Setup(qf::TGear& gear, qf::TOgiveType type) {
  gear.SetOgiveType(type);
  gear.SetMaxLength(46.0);
  gear.SetLc(26.0);
  gear.SetSteepness(-1.0);
  if (type == qf::otDomedLogistic) gear.SetValue(2, -0.05);
  gear.SetCatchability(0.3);
  gear.SetProjectionLength(48);
  for (int t = 0; t <= gear.GetEndStep(); ++t) gear.SetEffortAt(t, 1.0 + 0.01 * t);
}

void LengthFishingMortality(benchmark::State& state) {
  qf::TGear gear;
  Setup(gear, static_cast<qf::TOgiveType>(state.range(0)));
  double lengths[24];
  for (int i = 0; i < 24; ++i) lengths[i] = 46.0 - (46.0 - 14.0) * std::exp(-0.3 * i);
  int t = 0;
  for (auto _ : state) {
    double F = 0.0;
    for (double L : lengths) F += gear.LengthFishingMortality(t, L);
    benchmark::DoNotOptimize(F);
    t = t == gear.GetEndStep() ? 0 : t + 1;
  }
  state.SetItemsProcessed(state.iterations() * 24);
}
BENCHMARK(LengthFishingMortality)->Arg(qf::otConstant)->Arg(qf::otLogistic)->Arg(qf::otDomedLogistic);

}  // namespace
