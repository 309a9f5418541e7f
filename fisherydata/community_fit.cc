// TSpAbModel: the fit by type - the bracket and Brent search of a one-parameter curve, the
// simplex over the geometric curve with its start from the species' own fits - the progress
// reports with their cancel, and the bootstrap hooks.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "fisherydata/community_model.h"
#include "numeric/array_utils.h"
#include "numeric/grid_text.h"

namespace qf {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Growth factor of the bracketing steps (the golden section's 1.618 was thought too coarse).
constexpr double kGrow = 1.278804;
constexpr int kMaxBracketSteps = 20;
constexpr int kMaxFeasibilityCycles = 20;
constexpr int kMaxSimplexRuns = 51;
constexpr int kLoopsPerCheck = 50;
constexpr int kMaxEvaluationsPerRun = 1000;

size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

double CatchSum(const TMSStock& species) {
  double total = 0.0;
  const TDataVector& c = species.TotalCatch();
  for (std::int32_t t = 0; t < c.GetLength(); ++t) {
    if (!IsMissing(c[t])) total += c[t];
  }
  return total;
}

// Least-squares line y = b0 + b1 x with weights w.
bool FitLine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& w,
             double& b0, double& b1) {
  double sw = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (size_t j = 0; j < x.size(); ++j) {
    sw += w[j];
    sx += w[j] * x[j];
    sy += w[j] * y[j];
    sxx += w[j] * x[j] * x[j];
    sxy += w[j] * x[j] * y[j];
  }
  const double det = sw * sxx - sx * sx;
  if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return false;
  b1 = (sw * sxy - sx * sy) / det;
  b0 = (sy - b1 * sx) / sw;
  return std::isfinite(b0) && std::isfinite(b1);
}

}  // namespace

// Everything a cancel puts back.
struct TSpAbModel::Snapshot {
  TVariateArray combined;
  TVariateArray values;
  double fitValue = 0.0;
  std::int32_t totalSpecies = 0;
  TVariateArray rankAbundance;
  TVariateMatrix rankWeights;
  std::vector<double> speciesFitValues;
  std::vector<std::int32_t> currentPopulations;
};

[[noreturn]] void TSpAbModel::FailFit(const std::string& why) const {
  std::string message = GetModelName() + kCouldNotBeFitted;
  if (!why.empty()) message += " (" + why + ")";
  throw ECommunity(message);
}

void TSpAbModel::CheckFittable() const {
  const std::int32_t S = GetSpeciesCount();
  if (S == 0) throw ESpAbModel(kMustDefineSpecies);
  if (FModelType == smIndependent || S == 1) return;
  if (FModelType == smLogNormal) throw ECommunity(kLogNormalNotSupported);
  if (S > TCombinations::kMaxRanks) {
    throw ECommunity("Error: a species abundance model can rank at most " +
                     std::to_string(TCombinations::kMaxRanks) + " species, not " + std::to_string(S) +
                     " (fit them as Independent Species or in smaller groups)");
  }
  for (const auto& s : FSpecies) {
    if (s->GetPopulationType() == ptLogistic) {
      throw ECommunity("Error: species " + s->GetTitle() +
                       " uses the logistic model, whose first parameter is not an abundance");
    }
    for (std::int32_t i = 0; i < s->GetModelCount(); ++i) {
      const std::int32_t code = s->VariableCode(i);
      const TGLM& m = s->ObservationModel(i);
      const bool replaceable = code == kOffsetRole ? m.GetOffset() != nullptr
                               : code < 0          ? m.GetTrials() != nullptr
                                                   : code < m.ParamCount() && !(code == 0 && m.HasConstant());
      if (!replaceable) {
        throw ECommunity("Error: species " + s->GetTitle() + ", observation model " + std::to_string(i + 1) +
                         " (" + m.GetTitle() +
                         "): its population state cannot be replaced by each rank's states");
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Progress

void TSpAbModel::Report(TCommunityStage stage, const TVariateArray* trial, double objective) {
  if (!FCallback) return;
  TCommunityFitStep step;
  step.stage = stage;
  step.run = FRun;
  step.evaluation = FEvaluations;
  step.trial = trial;
  step.objective = objective;
  if (!FCallback(step)) throw Cancelled{};
}

void TSpAbModel::Stage(TCommunityStage stage, int run) {
  FStage = stage;
  FRun = run;
  Report(stage, nullptr, kNaN);
}

double TSpAbModel::Evaluate(const TVariateArray& x) {
  ++FEvaluations;
  const double value = CommunityObjective(x);
  Report(FStage, &x, value);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Fit

double TSpAbModel::Fit() {
  RefreshParamData();
  CheckFittable();
  FEvaluations = 0;
  const std::int32_t S = GetSpeciesCount();
  Snapshot saved;
  saved.combined.assign(U(FCombinedCount), 0.0);
  PutValuesTo(saved.combined);
  saved.values = FValues;
  saved.fitValue = FFitValue;
  saved.totalSpecies = FTotalSpecies;
  saved.rankAbundance = FRankAbundance;
  saved.rankWeights = FRankWeights;
  for (const auto& s : FSpecies) {
    saved.speciesFitValues.push_back(s->FitValue());
    saved.currentPopulations.push_back(s->GetCurrentPopulation());
  }
  try {
    if (S == 1) {
      // One species is fitted on its own: there is no ranking to marginalise.
      FFitValue = FSpecies[0]->Fit();
      FillRankWeights();
      return FFitValue;
    }
    switch (FModelType) {
      case smIndependent: {
        double total = 0.0;
        for (auto& s : FSpecies) total += s->Fit();
        FFitValue = total;
        break;
      }
      case smGeometric:
        GeometricFit();
        break;
      case smLogSeries:
      case smBrokenStick:
        OneParameterFit();
        break;
      default:
        throw ECommunity(kModelUnknown);
    }
  } catch (const Cancelled&) {
    for (size_t i = 0; i < FSpecies.size(); ++i) FSpecies[i]->UsePopulation(saved.currentPopulations[i]);
    GetValuesFrom(saved.combined);
    for (size_t i = 0; i < FSpecies.size(); ++i) FSpecies[i]->SetFitValue(saved.speciesFitValues[i]);
    FValues = saved.values;
    FFitValue = saved.fitValue;
    FTotalSpecies = saved.totalSpecies;
    FRankAbundance = saved.rankAbundance;
    FRankWeights = saved.rankWeights;
    throw ECommunity(kFitCancelled);
  }
  return FFitValue;
}

void TSpAbModel::OneParameterFit() {
  double lower = 0.0;
  double upper = 0.0;
  BracketTotal(lower, upper);
  TVariateArray x = FValues;
  if (std::isfinite(FFitValue)) {
    Stage(TCommunityStage::Brent);
    (void)Brent(0, x, lower, upper);
  }
  FinishFit(x);
}

bool TSpAbModel::FeasibleAt(double N) {
  FValues[0] = N;
  const bool ok = ComputeRankAbundances() && AllAtLeast(FRankAbundance, FMinimumSizes);
  Report(TCommunityStage::Feasibility, &FValues, ok ? kNaN : kInf);
  return ok;
}

// Finds a feasible total (adding unobserved species when none below 40 (A + 1) is), then
// three points a < m < u with f(m) no larger than f(a) and f(u); Brent searches [a, u].
void TSpAbModel::BracketTotal(double& lower, double& upper) {
  const double A = SumArray(FMinimumSizes);
  const double limit = 40.0 * (A + 1.0);
  Stage(TCommunityStage::Feasibility);
  double lo = A + 1.0;
  double r = lo;
  bool found = false;
  for (int cycle = 0; cycle < kMaxFeasibilityCycles && !found; ++cycle) {
    r = lo;
    while (!found) {
      r *= 2.0;
      if (r > limit) break;
      found = FeasibleAt(r);
    }
    // No total below the limit reaches every catch: one more unobserved species spreads it.
    if (!found) ++FTotalSpecies;
  }
  if (!found) FailFit("no total up to " + TextFromNumber(limit) + " reaches every species' catch");
  lo = r / 2.0;
  while (r - lo >= 1.0) {
    const double mid = (lo + r) / 2.0;
    if (FeasibleAt(mid))
      r = mid;
    else
      lo = mid;
  }
  const double q = r;

  Stage(TCommunityStage::Bracket);
  TVariateArray x = FValues;
  auto f = [&](double N) {
    x[0] = N;
    return Evaluate(x);
  };
  double a = q;
  double e = f(a);
  double z = a;
  bool widened = false;
  for (int k = 0; e == kInf; ++k) {
    if (k == kMaxBracketSteps) FailFit("no feasible total with a likelihood above " + TextFromNumber(q));
    z = a;
    a *= kGrow;
    e = f(a);
    widened = true;
  }
  double m = kGrow * a;
  double g = f(m);
  if (g == kInf) FailFit();
  double u = 0.0;
  double h = 0.0;
  if (g <= e) {
    bool bracketed = false;
    for (int k = 0; k < kMaxBracketSteps && !bracketed; ++k) {
      u = kGrow * m;
      if (u > limit) FailFit("the likelihood still rises at the limit " + TextFromNumber(limit));
      h = f(u);
      if (h == kInf) FailFit();
      if (g <= h) {
        bracketed = true;
      } else {
        a = m;
        e = g;
        m = u;
        g = h;
      }
    }
    if (!bracketed) FailFit();
  } else if (!widened) {
    // The objective rises from the smallest feasible total and nothing below it is feasible:
    // the minimum lies between q and the next point, and the search starts at q.
    FValues[0] = q;
    FFitValue = e;
    lower = q;
    upper = kGrow * q;
    return;
  } else {
    // The middle point moves down towards the infeasible limit z.
    u = m;
    h = g;
    m = a;
    g = e;
    for (int steps = 1;; ++steps) {
      if (steps > kMaxBracketSteps) FailFit();
      const double trial = (z + m) / 2.0;
      const double v = f(trial);
      if (v == kInf) {
        z = trial;
        continue;
      }
      a = trial;
      e = v;
      if (g < e) break;
      u = m;
      h = g;
      m = a;
      g = e;
    }
  }
  if (!(h >= g && g <= e)) FailFit();
  FValues[0] = m;
  FFitValue = g;
  lower = a;
  upper = u;
}

void TSpAbModel::GeometricStart(TVariateArray& start, TVariateArray& steps) {
  const std::int32_t S = GetSpeciesCount();
  if (S == 0) throw ESpAbModel(kMustDefineSpecies);
  start.assign(2, 0.0);
  steps.assign(2, 0.0);
  // Species fitted on their own, in order, while their stock at the first step is plausible.
  std::vector<double> y;
  std::vector<double> w;
  for (std::int32_t j = 0; j < S; ++j) {
    TMSStock& species = *FSpecies[U(j)];
    const double own = CatchSum(species);
    try {
      species.SetUseDefaults(true);
      (void)species.Fit();
    } catch (const Error&) {
      break;
    }
    const double first = species.Population(0).StockAt(0);
    if (!(first <= 100.0 * own)) break;
    y.push_back(std::log(first));
    w.push_back(-species.FitValue());
  }
  const size_t k = y.size();
  if (k >= 3) {
    double lo = *std::min_element(w.begin(), w.end());
    double hi = *std::max_element(w.begin(), w.end());
    if (lo < 0.0) {
      double s = 1.0 - lo;
      hi += s;
      if (std::fabs(hi) <= 1e-12) {
        s += 1.0;
        hi += 1.0;
      }
      for (double& v : w) v += s + 1.0;
    }
    for (double& v : w) v = hi > 0.0 ? v / hi : 1.0;
    // ln N_1 falls by ln k per rank: regress on each species' rank by its own fitted stock.
    std::vector<double> rank(k, 0.0);
    for (size_t j = 0; j < k; ++j) {
      for (size_t i = 0; i < k; ++i) {
        if (y[i] > y[j] || (y[i] == y[j] && i < j)) rank[j] += 1.0;
      }
    }
    double b0 = 0.0;
    double b1 = 0.0;
    if (FitLine(rank, y, w, b0, b1) && b0 > 0.0 && b1 < 0.0) {
      start = {std::exp(b0), std::exp(b1)};
      steps = {0.1 * start[0], 0.1 * start[1]};
      return;
    }
  }
  // The catches alone: the line through ln(total catch) by rank, species without catch left out.
  std::vector<double> x;
  std::vector<double> lnCatch;
  for (std::int32_t j = 0; j < S; ++j) {
    if (FMinimumSizes[U(j)] > 0.0) {
      x.push_back(j);
      lnCatch.push_back(std::log(FMinimumSizes[U(j)]));
    }
  }
  double b0 = 0.0;
  double b1 = 0.0;
  if (!FitLine(x, lnCatch, std::vector<double>(x.size(), 1.0), b0, b1) || !(b0 > 0.0) || !(b1 <= 0.0))
    FailFit("the catches do not fall with rank");
  double N1 = kNaN;
  for (const auto& s : FSpecies) {
    if (std::fabs(CatchSum(*s) - FMinimumSizes[0]) <= 1.0) {
      try {
        s->SetUseDefaults(true);
        (void)s->Fit();
        N1 = s->Population(0).StockAt(0);
      } catch (const Error&) {
        N1 = kNaN;
      }
      break;
    }
  }
  start = {N1, std::exp(b1)};
  FValues[0] = start[0];
  FValues[1] = start[1];
  bool feasible = false;
  try {
    feasible = std::isfinite(N1) && ComputeRankAbundances() && AllAtLeast(FRankAbundance, FMinimumSizes);
  } catch (const Error&) {
    feasible = false;
  }
  if (!feasible) {
    start[0] = FMinimumSizes[0] + 1.0;
    bool finite = false;
    for (int k2 = 0; k2 < kMaxBracketSteps && !finite; ++k2) {
      start[0] *= kGrow;
      finite = std::isfinite(Evaluate(start));
    }
    if (!finite) FailFit("no feasible start");
  }
  steps = {0.05 * start[0], 0.05 * start[1]};
}

void TSpAbModel::GeometricFit() {
  TVariateArray x;
  TVariateArray steps;
  Stage(TCommunityStage::Bracket);
  GeometricStart(x, steps);
  // The species' own fits set their other parameters (DeLury's M): the trials keep them.
  for (size_t s = 0; s < FSpecies.size(); ++s) FTrialValues[s] = FSpecies[s]->Values();
  TMathFunction work(2);
  work.SetObjective([this](const TVariateArray& p) { return Evaluate(p); });
  work.SetLowerBounds(TVariateArray{MaxArray(FMinimumSizes) + 1.0, 0.0});
  work.SetUpperBounds(TVariateArray{100.0 * SumArray(FMinimumSizes), 1.0});
  work.SetTolerance(FTolerance);
  work.SetFitValue(kInf);
  const double tolerance = FTolerance;
  FTolerance = 10.0 * tolerance;
  try {
    for (int run = 1; run <= kMaxSimplexRuns; ++run) {
      const double previous = work.FitValue();
      Stage(TCommunityStage::Simplex, run);
      (void)work.Minim(x, steps, nullptr, kLoopsPerCheck, kLoopsPerCheck, kMaxEvaluationsPerRun);
      if (std::fabs(work.FitValue() - previous) <= FTolerance) break;
    }
  } catch (...) {
    FTolerance = tolerance;
    throw;
  }
  FTolerance = tolerance;
  FinishFit(x);
}

// The objective once more at the fitted values, so that the species, the matrix and the fit
// value describe them (a search ends wherever its last trial was); then the rank weights, and
// each species takes its most likely rank: that population's values with the stock now, and
// its observation models fitted against that population's states.
void TSpAbModel::FinishFit(const TVariateArray& x) {
  FRun = 0;
  Stage(TCommunityStage::Final);
  const double value = Evaluate(x);
  // The simplex reports an infeasible centroid with a finite stand-in value.
  if (!std::isfinite(value)) FailFit("the fitted values are infeasible");
  FillRankWeights();
  for (size_t s = 0; s < FSpecies.size(); ++s) {
    TMSStock& species = *FSpecies[s];
    const TVariateArray& w = FRankWeights[s];
    const auto r = static_cast<std::int32_t>(std::max_element(w.begin(), w.end()) - w.begin());
    species.UsePopulation(r);
    (void)species.PopulationLogLikelihood();
    TVariateArray v = species.Values();
    species.Population(r).CurrentStateValues(v);
    for (std::int32_t i = 0; i < species.ParamCount() && U(i) < v.size(); ++i) species.SetValue(i, v[U(i)]);
  }
  std::copy_n(x.begin(), FCount, FValues.begin());
  (void)ComputeRankAbundances();
  FFitValue = value;
}

// ---------------------------------------------------------------------------------------------
// Bootstrap

void TSpAbModel::BeginSimulation() {
  TModel::BeginSimulation();
  for (auto& s : FSpecies) s->BeginSimulation();
  FSavedValues = FValues;
  FSimulating = true;
}

void TSpAbModel::EndSimulation() {
  TModel::EndSimulation();
  for (auto& s : FSpecies) s->EndSimulation();
  if (!FSimulating) return;
  FSimulating = false;
  // Each draw refitted the community: the fit Simulate made first is put back, its states and
  // observation models included.
  if (GetSpeciesCount() >= 2 && FModelType != smIndependent && FSavedValues.size() == U(FCount)) {
    // Nothing to report: this is the fit already made.
    CommunityFitCallback callback = std::move(FCallback);
    FCallback = nullptr;
    try {
      RefreshParamData();
      FinishFit(FSavedValues);
    } catch (...) {
      FCallback = std::move(callback);
      throw;
    }
    FCallback = std::move(callback);
  } else {
    FValues = FSavedValues;
  }
}

}  // namespace qf
