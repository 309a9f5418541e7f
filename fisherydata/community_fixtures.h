// Multispecies catch data simulated from known rank abundances, for the tests, benchmarks and
// example data of the community model: one gear fishing with effort 10 at each of 10 steps and
// catchability 0.02; the species at rank r starts at N_0 = a[r] and each step catches
// C_t ~ Poisson(N_t (1 - exp(-q E))) of the state at its start, N_(t+1) = N_t - C_t.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cellrange/cell_table.h"
#include "fisherydata/community_model.h"
#include "stats/random.h"

namespace qf::testing {

inline constexpr double kCommunityEffort = 10.0;
inline constexpr double kCommunityQ = 0.02;
inline constexpr int kCommunitySteps = 10;

struct CommunityData {
  std::vector<double> effort;
  std::vector<std::vector<double>> catches;  // per column
  std::vector<int> rankOf;                   // the rank of column j's species
};

// A Poisson draw by inversion of its distribution function, summed from the mode outwards in
// logs so that large means do not underflow e^-lambda.
inline double PoissonDraw(double lambda) {
  if (!(lambda > 0.0)) return 0.0;
  const double u = GlobalRan().UniformDeviate();
  const double spread = 12.0 * std::sqrt(lambda) + 12.0;
  const long lo = std::max(0L, static_cast<long>(std::floor(lambda - spread)));
  const long hi = static_cast<long>(std::ceil(lambda + spread));
  const auto logPmf = [lambda](long k) {
    const double n = static_cast<double>(k);
    return n * std::log(lambda) - lambda - std::lgamma(n + 1.0);
  };
  double total = 0.0;
  for (long k = lo; k <= hi; ++k) total += std::exp(logPmf(k));
  double F = 0.0;
  for (long k = lo; k <= hi; ++k) {
    F += std::exp(logPmf(k)) / total;
    if (u <= F) return static_cast<double>(k);
  }
  return static_cast<double>(hi);
}

// Columns in an order drawn from the generator when `shuffled`; expected catches when not `noisy`.
inline CommunityData SimulateCommunity(const std::vector<double>& abundances, bool noisy, bool shuffled) {
  CommunityData d;
  const int S = static_cast<int>(abundances.size());
  d.effort.assign(kCommunitySteps, kCommunityEffort);
  d.rankOf.resize(static_cast<size_t>(S));
  for (int j = 0; j < S; ++j) d.rankOf[static_cast<size_t>(j)] = j;
  if (shuffled) {
    for (int j = S - 1; j > 0; --j)
      std::swap(d.rankOf[static_cast<size_t>(j)],
                d.rankOf[static_cast<size_t>(GlobalRan().IntegerDeviate(j + 1))]);
  }
  const double p = -std::expm1(-kCommunityQ * kCommunityEffort);
  for (int j = 0; j < S; ++j) {
    double N = abundances[static_cast<size_t>(d.rankOf[static_cast<size_t>(j)])];
    std::vector<double> c;
    for (int t = 0; t < kCommunitySteps; ++t) {
      const double C = noisy ? std::min(N, PoissonDraw(N * p)) : N * p;
      c.push_back(C);
      N -= C;
    }
    d.catches.push_back(c);
  }
  return d;
}

// The table the community reads: effort, then one catch column per species ("Species 1", ...).
inline CellTable CommunityTable(const CommunityData& d) {
  const int S = static_cast<int>(d.catches.size());
  CellTable table(static_cast<int>(d.effort.size()) + 1, S + 1);
  table.SetText(1, 1, "Effort");
  for (int j = 0; j < S; ++j) table.SetText(1, j + 2, std::string("Species ").append(std::to_string(j + 1)));
  for (size_t t = 0; t < d.effort.size(); ++t) {
    table.SetNumber(static_cast<int>(t) + 2, 1, d.effort[t]);
    for (int j = 0; j < S; ++j)
      table.SetNumber(static_cast<int>(t) + 2, j + 2, d.catches[static_cast<size_t>(j)][t]);
  }
  return table;
}

// A community of Leslie species (unless `populationType` says otherwise) with one catch-effort
// model each, T = S + unobserved.
inline std::unique_ptr<TSpAbModel> MakeCommunity(const CommunityData& d, int type, int unobserved = 0,
                                                 int populationType = ptLeslie) {
  auto m = std::make_unique<TSpAbModel>();
  m->SetModelType(type);
  m->SetSpeciesCount(static_cast<std::int32_t>(d.catches.size()));
  m->SetPopulationType(populationType);
  m->SetUnobservedCount(unobserved);
  m->LoadFromSheet(CommunityTable(d), true, true);
  std::vector<TDataVector*> responses;
  m->AddCatchEffortModels(responses);
  return m;
}

// Broken stick over T = S species: a[r] = (N/T) sum_{j > r} 1/j.
inline std::vector<double> BrokenStickAbundances(int S, double N) {
  std::vector<double> a(static_cast<size_t>(S));
  for (int r = 0; r < S; ++r) {
    double sum = 0.0;
    for (int j = S; j > r; --j) sum += 1.0 / j;
    a[static_cast<size_t>(r)] = N / S * sum;
  }
  return a;
}

}  // namespace qf::testing
