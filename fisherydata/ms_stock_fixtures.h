// Catch-effort data simulated from known parameters with the fit's own equations, for the tests
// and benchmarks of TMSStock: each step catches C_t = N_t (1 - exp(-q E_t)) of the state at its
// start, and the hindcast removes exactly that catch.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "cellrange/cell_table.h"
#include "fisherydata/ms_stock.h"

namespace qf::testing {

struct CatchEffortData {
  std::vector<double> effort;
  std::vector<double> catches;
  std::vector<double> index;   // empty without a survey
  std::vector<double> states;  // N_0 .. N_n
};

// Leslie: N0 = 10^4, q = 0.002, effort 30, 80, 30, ... over 12 steps, N_(t+1) = N_t - C_t.
inline CatchEffortData LeslieFixture() {
  CatchEffortData d;
  double N = 1e4;
  d.states.push_back(N);
  for (int t = 0; t < 12; ++t) {
    const double E = t % 2 == 0 ? 30.0 : 80.0;
    const double C = N * -std::expm1(-0.002 * E);
    d.effort.push_back(E);
    d.catches.push_back(C);
    N -= C;
    d.states.push_back(N);
  }
  return d;
}

// DeLury: N0 = 10^5, M = 0.2, q = 0.002, effort 10 (4 steps), 100 (4), 10 (4),
// N_(t+1) = N_t e^(-M) - C_t e^(-M/2).
inline CatchEffortData DeluryFixture() {
  CatchEffortData d;
  const double M = 0.2;
  double N = 1e5;
  d.states.push_back(N);
  for (int t = 0; t < 12; ++t) {
    const double E = t >= 4 && t < 8 ? 100.0 : 10.0;
    const double C = N * -std::expm1(-0.002 * E);
    d.effort.push_back(E);
    d.catches.push_back(C);
    N = N * std::exp(-M) - C * std::exp(-M / 2.0);
    d.states.push_back(N);
  }
  return d;
}

// Logistic: B_0 = 8000, r = 0.4, Binf = 10^4, q = 10^-4, E_t = 500 + 250 min(t, 29 - t) over 30
// steps, B_(t+1) = B_t + r B_t (1 - B_t / Binf) - C_t, index I_t = 0.01 B_t.
inline CatchEffortData LogisticFixture() {
  CatchEffortData d;
  const double r = 0.4;
  const double Binf = 1e4;
  double B = 8000.0;
  d.states.push_back(B);
  for (int t = 0; t < 30; ++t) {
    const double E = 500.0 + 250.0 * std::min(t, 29 - t);
    const double C = B * -std::expm1(-1e-4 * E);
    d.effort.push_back(E);
    d.catches.push_back(C);
    d.index.push_back(0.01 * B);
    B = B + r * B * (1.0 - B / Binf) - C;
    d.states.push_back(B);
  }
  return d;
}

// A sheet of one gear: headings, then effort and catch per step.
inline CellTable EffortCatchTable(const CatchEffortData& d) {
  CellTable table(static_cast<int>(d.effort.size()) + 1, 2);
  table.SetText(1, 1, "Effort");
  table.SetText(1, 2, "Catch");
  for (size_t t = 0; t < d.effort.size(); ++t) {
    table.SetNumber(static_cast<int>(t) + 2, 1, d.effort[t]);
    table.SetNumber(static_cast<int>(t) + 2, 2, d.catches[t]);
  }
  return table;
}

// A model of the given population type fitted to `d`: one catch-effort model, and a survey-index
// model of `index` when it is given (the column must outlive the model).
inline std::unique_ptr<TMSStock> MakeStock(const CatchEffortData& d, int type, TDataVector* index = nullptr) {
  auto stock = std::make_unique<TMSStock>(0);
  stock->SetPopulationType(type);
  stock->LoadFromSheet(EffortCatchTable(d), true, true);
  std::vector<TDataVector*> responses;
  stock->AddCatchEffortModels(responses);
  if (index) stock->AddSurveyIndexModel(*index);
  return stock;
}

inline std::unique_ptr<TDataVector> Column(const std::vector<double>& values) {
  auto c = std::make_unique<TDataVector>(static_cast<int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) c->SetValue(static_cast<int>(i), values[i]);
  return c;
}

}  // namespace qf::testing
