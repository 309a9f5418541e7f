// TMSStock: the objective, the simplex fit, the log-likelihood of a population, the rank-weighted
// fit of the community model and the bootstrap hooks.
#include <cmath>
#include <limits>
#include <string>

#include "numeric/grid_text.h"
#include "fisherydata/ms_stock.h"

namespace qf {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kMaxRuns = 21;
constexpr int kLoopsPerCheck = 50;
constexpr int kMaxEvaluationsPerRun = 1000;

size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

void RefuseNegative(const TDataVector& column, std::int32_t n, const std::string& what) {
  for (std::int32_t t = 0; t < std::min(n, column.GetLength()); ++t) {
    const double x = column[t];
    if (!IsMissing(x) && x < 0.0) {
      throw EMSStock("Error: negative " + what + " (step " + std::to_string(t + 1) + ", value " +
                     TextFromNumber(x) + "; catches, efforts and indices cannot be negative)");
    }
  }
}

}  // namespace

double TMSStock::FitModels() {
  double total = 0.0;
  for (auto& m : FModels) total += m->Fit();
  return total;
}

double TMSStock::Objective(const TVariateArray& x) {
  ++FEvaluations;
  TPopulation& p0 = *FPopulations[0];
  double total = kInf;
  try {
    if (!p0.Hindcast(x) || !p0.IsValid()) return kInf;
    if (!CopyStates(p0)) return kInf;
    total = FitModels();
  } catch (const EModel&) {
    return kInf;
  } catch (const EVector&) {
    return kInf;
  }
  if (!std::isfinite(total)) return kInf;
  if (total < FBestValue && FBestPoint.size() == x.size()) {
    FBestValue = total;
    std::copy(x.begin(), x.end(), FBestPoint.begin());
  }
  return total;
}

void TMSStock::CheckFitData(bool needData) const {
  const std::int32_t n = FTotalCatch->GetLength() > 0 ? FTotalCatch->GetLength() : kMaxVectorLength;
  if (needData && FTotalCatch->GetLength() == 0)
    throw EMSStock("Error: no catch data to fit (load the catch and effort series first)");
  if (needData && FModels.empty())
    throw EMSStock("Error: no observation model to fit (add a catch-effort or survey-index model first)");
  RefuseNegative(*FTotalCatch, n, "total catch");
  for (std::int32_t g = 0; g < GetGearCount(); ++g) {
    RefuseNegative(*FGearCatch[U(g)], n, "catch of gear " + std::to_string(g + 1));
    RefuseNegative(Gear(g).Effort(), n, "effort of gear " + std::to_string(g + 1));
  }
  for (const auto& m : FModels) {
    const TDataVector* response = m->GetResponse();
    if (response && response->IsView())
      RefuseNegative(*response->GetSource(), n, "value of " + m->GetTitle());
  }
}

double TMSStock::Fit() {
  CheckFitData(false);
  RefreshParamData();
  CheckFitData(true);
  TPopulation& p0 = *FPopulations[0];
  TMathFunction work(FCount);
  work.SetObjective([this](const TVariateArray& x) { return Objective(x); });
  work.SetLowerBounds(p0.LowerBounds());
  work.SetUpperBounds(p0.UpperBounds());
  work.SetTolerance(FTolerance);

  TVariateArray x(U(FCount), 0.0);
  if (FUseDefaults) {
    p0.SetDefaultValues(x);
    FUseDefaults = false;
  } else {
    x = FValues;
    // The values describe the stock now; the fit starts from the history behind them.
    p0.FitEvaluate(x);
    p0.PutValuesTo(x);
    if (!p0.IsValid()) p0.SetDefaultValues(x);
  }
  TVariateArray step(x.size());
  for (size_t i = 0; i < x.size(); ++i) step[i] = 0.1 * x[i];
  if (FPopulationType == ptLeslieExperiment && step.size() > 1) step[1] = 0.0;

  FBestPoint = x;
  FBestValue = kInf;
  FEvaluations = 0;
  FRuns = 0;
  const double tolerance = FTolerance;
  FTolerance = 10.0 * tolerance;
  work.SetFitValue(kInf);
  double minimum = kInf;
  try {
    for (int run = 0; run < kMaxRuns; ++run) {
      FFitValue = work.FitValue();
      (void)work.Minim(x, step, nullptr, kLoopsPerCheck, kLoopsPerCheck, kMaxEvaluationsPerRun);
      ++FRuns;
      if (std::fabs(work.FitValue() - FFitValue) <= FTolerance) break;
    }
    FTolerance = tolerance;
    // The simplex reports a centroid whose hindcast failed as a finite value: evaluate the
    // centroid again, and fall back on the best valid trial, so that the states and every
    // Ln(q) belong to the values reported.
    minimum = Objective(x);
    if (!std::isfinite(minimum)) {
      if (!std::isfinite(FBestValue))
        throw EMSStock(std::string(kNoValidEvaluations) + " (no trial gave a valid population)");
      x = FBestPoint;
      minimum = Objective(x);
      if (!std::isfinite(minimum))
        throw EMSStock(std::string(kNoValidEvaluations) + " (the best trial could not be evaluated again)");
    }
  } catch (...) {
    FTolerance = tolerance;
    FFitValue = -work.FitValue();
    throw;
  }
  FFitPoint = x;
  FValues = x;
  p0.CurrentStateValues(FValues);
  FFitValue = -minimum;
  return minimum;
}

double TMSStock::PopulationLogLikelihood() {
  TPopulation& p = *FPopulations[U(FCurrentPopulation)];
  if (!p.IsValid()) return -kInf;
  if (!CopyStates(p)) return -kInf;
  double total = kInf;
  try {
    total = FitModels();
  } catch (const EModel&) {
    return -kInf;
  }
  return std::isfinite(total) ? -total : -kInf;
}

void TMSStock::RankFit(const TVariateArray& weights, TVariateArray& row) {
  const std::int32_t n = GetPopulationCount();
  if (static_cast<std::int32_t>(weights.size()) != n) {
    throw EMSStock(std::string(kRanksMismatch) + " (" + std::to_string(weights.size()) + " weights for " +
                   std::to_string(n) + " populations)");
  }
  row.assign(U(n), -kInf);
  for (std::int32_t p = 0; p < n; ++p) {
    TPopulation& pop = *FPopulations[U(p)];
    const bool valid = pop.IsValid();
    FRankWeights[U(p)] = valid ? weights[U(p)] : -kInf;
    row[U(p)] = valid && std::isfinite(weights[U(p)]) ? 0.0 : -kInf;
    FAlternatives[U(p)] = &pop.StockColumn();
  }
  // The expectation-maximisation steps start from the coefficients held; a model never fitted
  // (fit value 0) or left undefined starts from a plain fit against the most likely population,
  // as the catch equation's steps from an arbitrary start can leave its domain.
  std::int32_t likely = -1;
  for (std::int32_t p = 0; p < n; ++p) {
    if (std::isfinite(FRankWeights[U(p)]) && (likely < 0 || FRankWeights[U(p)] > FRankWeights[U(likely)]))
      likely = p;
  }
  try {
    for (std::int32_t i = 0; i < GetModelCount(); ++i) {
      TGLM& m = *FModels[U(i)];
      if (likely >= 0 && (m.FitValue() == 0.0 || !std::isfinite(m.FitValue()))) {
        CopyStates(*FPopulations[U(likely)]);
        (void)m.Fit();
      }
      FSpeciesValues.assign(U(n), -kInf);
      FModels[U(i)]->FitAgainst(FAlternatives, FVariableCodes[U(i)], FRankWeights, FSpeciesValues);
      for (std::int32_t p = 0; p < n; ++p) {
        if (std::isfinite(row[U(p)])) row[U(p)] += FSpeciesValues[U(p)];
      }
    }
  } catch (...) {
    UsePopulation(FCurrentPopulation);
    throw;
  }
  // The fit leaves each state column a view of some population: back to the current one.
  UsePopulation(FCurrentPopulation);
}

// ---------------------------------------------------------------------------------------------
// Bootstrap

void TMSStock::BeginSimulation() {
  FDraws = 0;
  FSavedPoint = FFitPoint;
  FSavedValues = FValues;
  FSavedFitValue = FFitValue;
  FSavedCoefficients.clear();
  for (const auto& m : FModels) FSavedCoefficients.push_back(m->Values());
  for (auto& m : FModels) m->BeginSimulation();
  FSimulating = true;
}

void TMSStock::EndSimulation() {
  for (auto& m : FModels) m->EndSimulation();
  const bool wasSimulating = FSimulating;
  FSimulating = false;
  if (!wasSimulating) return;
  // Each draw refitted the model: put the fit Simulate made first back, states included.
  if (FSavedPoint.size() == U(FCount)) (void)Objective(FSavedPoint);
  FValues = FSavedValues;
  FFitValue = FSavedFitValue;
  for (size_t i = 0; i < FModels.size() && i < FSavedCoefficients.size(); ++i) {
    for (std::int32_t k = 0; k < FModels[i]->ParamCount() && U(k) < FSavedCoefficients[i].size(); ++k)
      FModels[i]->SetValue(k, FSavedCoefficients[i][U(k)]);
  }
}

}  // namespace qf
