// Writing and reading floats, the bulk of every saved assessment (vectors, samples, results).
#include <benchmark/benchmark.h>

#include <sstream>

#include "stream/reader.h"
#include "stream/sequences.h"
#include "stream/writer.h"

namespace {

// Fills n doubles stepping by 0.37 from -11.0 (index 0 gives -11.0, index 1 gives -10.63), so the
// values mix signs and need many digits.
qf::TVariateArray Values(size_t n) {
  qf::TVariateArray v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i) * 0.37 - 11.0;
  return v;
}

// A fresh stream and writer each iteration make the timed work one complete write of the array.
// Flush sits inside the loop so its cost is counted, and tellp goes to DoNotOptimize so the output
// is not discarded.
void BM_WriteVariateArray(benchmark::State& state) {
  const auto values = Values(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::ostringstream out;
    qf::TWriter w(out);
    qf::WriteVariateArray(w, values);
    w.Flush();
    benchmark::DoNotOptimize(out.tellp());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteVariateArray)->Arg(22501);

void BM_ReadVariateArray(benchmark::State& state) {
  std::ostringstream out;
  {
    qf::TWriter w(out);
    qf::WriteVariateArray(w, Values(static_cast<size_t>(state.range(0))));
  }
  const std::string bytes = out.str();
  qf::TVariateArray target;
  for (auto _ : state) {
    std::istringstream in(bytes);
    qf::TReader r(in);
    qf::ReadVariateArray(r, target);
    benchmark::DoNotOptimize(target.data());
  }
  // Items are the values in the array, so the report gives values per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadVariateArray)->Arg(22501);

}  // namespace
