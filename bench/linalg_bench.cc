// The vector and matrix operations in the inner loops of Monte Carlo runs: elementwise
// arithmetic, matrix-vector products and the Cholesky factor of a covariance matrix.
#include <benchmark/benchmark.h>

#include "numeric/sq_matrix.h"
#include "numeric/vector.h"

namespace {

qf::TVector Values(int n, double offset) {
  qf::TVector v(n);
  // For example, offset 1 at i = 10 gives 1 + 3.7 - 0.1 = 4.6.
  for (int i = 0; i < n; ++i) v[i] = offset + 0.37 * i - 0.001 * i * i;
  return v;
}

// A symmetric positive definite matrix: diagonally dominant with decaying correlations.
qf::TSqMatrix Covariance(int n) {
  qf::TSqMatrix m(n);
  for (int r = 0; r < n; ++r) {
    // The diagonal is n + 1, and the off-diagonal entries are 1 / (1 + |r - c|). A row's
    // off-diagonal sum stays near 2 ln n. For n = 20 that is about 5.2, well below 21, so the
    // matrix is positive definite.
    for (int c = 0; c < n; ++c) m.At(r, c) = r == c ? n + 1.0 : 1.0 / (1 + (r > c ? r - c : c - r));
  }
  return m;
}

void BM_AddScaled(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qf::TVector a = Values(n, 1.0);
  const qf::TVector b = Values(n, 2.0);
  for (auto _ : state) {
    // The tiny scale keeps a close to its starting values over millions of iterations.
    a.AddScaled(b, 1e-9);
    benchmark::DoNotOptimize(a.Data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddScaled)->Arg(150)->Arg(22501);

void BM_MultiplyDivide(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qf::TVector a = Values(n, 1.0);
  const qf::TVector b = Values(n, 2.0);
  for (auto _ : state) {
    // Dividing by the same b restores a up to rounding, so the values don't drift over iterations.
    a.Multiply(b);
    a.Divide(b);
    benchmark::DoNotOptimize(a.Data());
  }
  state.SetItemsProcessed(state.iterations() * n * 2);
}
BENCHMARK(BM_MultiplyDivide)->Arg(150)->Arg(22501);

void BM_Append(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Each iteration builds a new vector, so all of its growth from empty is timed.
    qf::TVector v;
    for (int i = 0; i < n; ++i) v.Append(i);
    benchmark::DoNotOptimize(v.Data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Append)->Arg(1000);

void BM_MultiplyByMatrix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const qf::TSqMatrix m = Covariance(n);
  qf::TVector v = Values(n, 1.0);
  // Starting small and rescaling after each product keeps the values from overflowing.
  v.Scale(1e-3);
  for (auto _ : state) {
    v.MultiplyByMatrix(m);
    v.Scale(1.0 / (n + 3.0));  // keep the values bounded
    benchmark::DoNotOptimize(v.Data());
  }
  // An n x n product takes n squared multiply-adds.
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_MultiplyByMatrix)->Arg(20)->Arg(150);

void BM_Cholesky(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const qf::TSqMatrix a = Covariance(n);
  qf::TSqMatrix u(n);
  for (auto _ : state) {
    // u is refilled from a before each factorisation, so every one starts from the same matrix.
    // The copy is timed too.
    u = a;
    u.Cholesky();
    benchmark::DoNotOptimize(u.Row(0));
  }
}
BENCHMARK(BM_Cholesky)->Arg(20);

}  // namespace
