// TGLM and TP1GLM: the family functions, iteratively reweighted least squares, the fit against
// alternative columns, and the catch-effort and survey-index setups.
#include "stats/glm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace qf {
namespace {

// Starting value for the running maximum `best` and for each `mixture` entry in FitAgainst, so an
// alternative that is skipped adds nothing to the log-sum.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Fit raises "Fit not converging" before its 50th reweighting pass; FitAgainst raises only after
// evaluating round 51 without meeting the tolerance.
constexpr int kMaxIterations = 50;
// Alternatives whose weighted log-likelihood lies this far (ln 1e15) below the best carry no
// weight worth a pass.
constexpr double kLogSumCutoff = 34.53878;

// Used only after the caller has ruled out negative codes, so the cast never wraps.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

}  // namespace

// Codes outside 0..2 give an empty view; the literals have static storage, so the returned view
// stays valid.
std::string_view FamilyName(int family) {
  switch (family) {
    case fmNormalIdentity:
      return "Normal - Identity";
    case fmPoissonLog:
      return "Poisson - Log";
    case fmCatchEquation:
      return "Poisson - Catch Equation";
    default:
      return "";
  }
}

TGLM::TGLM(int family) {
  SetFamily(family);
}

TGLM::TGLM(TReader& r) : TGLM() {
  // Reads the linear model's section and then the family; a stored family outside 0..2 raises
  // EModel through SetFamily.
  TGLM::Load(r);
}

void TGLM::SetFamily(int family) {
  // The range is checked before the narrowing cast, so a value such as 256 raises instead of
  // wrapping to family 0.
  if (family < 0 || family > 2) throw EModel(kModelTypeMissing);
  FFamily = static_cast<std::uint8_t>(family);
}

// ---------------------------------------------------------------------------------------------
// Family functions

double TGLM::ClampProportion(double p) {
  // Every call that moves p adds one to FClamped, so the count Fit reports is of clamps since the
  // last reset in StartWorking or FitAgainst, not of distinct rows.
  if (p < kProportionMargin) {
    ++FClamped;
    return kProportionMargin;
  }
  if (p > 1.0 - kProportionMargin) {
    ++FClamped;
    return 1.0 - kProportionMargin;
  }
  return p;
}

void TGLM::ComputeMean() {
  const std::int32_t n = GetObservationCount();
  FFitted.SetLength(n);
  for (std::int32_t i = 0; i < n; ++i) {
    const double eta = FEta[i];
    switch (FFamily) {
      case fmPoissonLog:
        // With a trials column, exp(eta) is a rate per trial: eta = ln 3 with N = 2 gives mu = 6.
        FFitted[i] = std::exp(eta) * Trials(i);
        break;
      case fmCatchEquation:
        // mu = N (1 - exp(-exp(eta))), written with expm1 to keep small proportions exact.
        FFitted[i] = -std::expm1(-std::exp(eta)) * Trials(i);
        break;
      default:
        FFitted[i] = eta;
        break;
    }
  }
}

void TGLM::ComputeWeights() {
  const std::int32_t n = GetObservationCount();
  FWeights.SetLength(n);
  for (std::int32_t i = 0; i < n; ++i) {
    // Without a variance column every row has v = 1.
    const double v = FVariance ? (*FVariance)[i] : 1.0;
    switch (FFamily) {
      case fmPoissonLog:
        // Var y = mu v, so the weight (d mu / d eta)^2 / Var y = mu / v.
        FWeights[i] = FFitted[i] / v;
        break;
      case fmCatchEquation: {
        // dmu/deta = N (-ln(1-p))(1-p) and Var y = N p v, so the weight is N l^2 / (v p); clamping
        // keeps p > 0 and ln(1-p) finite.
        const double p = ClampProportion(FFitted[i] / Trials(i));
        const double l = std::log1p(-p) * (1.0 - p);
        FWeights[i] = l * l * Trials(i) / (v * p);
        break;
      }
      default:
        // Normal weights do not depend on mu, which is why a normal fit needs a single weighted
        // pass.
        FWeights[i] = 1.0 / v;
        break;
    }
  }
}

// Takes eta straight from the link of the data, then derives mu and weights from it, so the first
// solve in Fit starts near the observations.
void TGLM::StartWorking() {
  const std::int32_t n = GetObservationCount();
  FClamped = 0;
  FWorking.SetLength(n);
  FEta.SetLength(n);
  for (std::int32_t i = 0; i < n; ++i) {
    const double y = (*FResponse)[i];
    const double trials = Trials(i);
    switch (FFamily) {
      case fmPoissonLog: {
        // A zero count would give ln 0; it starts at 0.5 instead, so counts (0, 0, 3) start at (ln
        // 0.5, ln 0.5, ln 3).
        double p = y > 0.0 ? y : 0.5;
        if (FTrials) p /= trials;
        FWorking[i] = std::log(p);
        break;
      }
      case fmCatchEquation: {
        // A positive catch starts at y/N; a zero catch starts at half a catch, 0.5/N, when N > 1,
        // and at p = 0.5 when N is 1 or less.
        double p = 0.5;
        if (y > 0.0) {
          p = y / trials;
        } else if (trials > 1.0) {
          p = 0.5 / trials;
        }
        if (IsMissing(y))
          p = MissingValue;
        else
          p = ClampProportion(p);
        // Complementary log-log link: p = 0.2 gives ln(-ln 0.8) = -1.49994.
        FWorking[i] = std::log(-std::log1p(-p));
        break;
      }
      default:
        FWorking[i] = DividesByTrials() ? y / trials : y;
        break;
    }
    // eta takes the working value before the offset is subtracted, so ComputeMean sees the full
    // linear predictor.
    FEta[i] = FWorking[i];
  }
  ComputeMean();
  ComputeWeights();
  // Runs only after eta, mu and the weights have been set from the unadjusted working values.
  SubtractOffset(FWorking);
}

void TGLM::UpdateWorking() {
  const std::int32_t n = GetObservationCount();
  FWorking.SetLength(n);
  for (std::int32_t i = 0; i < n; ++i) {
    const double y = (*FResponse)[i];
    const double eta = FEta[i];
    const double mu = FFitted[i];
    switch (FFamily) {
      case fmPoissonLog:
        // z = eta + (y - mu) deta/dmu with deta/dmu = 1/mu for the log link.
        FWorking[i] = eta + (y - mu) / mu;
        break;
      case fmCatchEquation: {
        const double trials = Trials(i);
        const double p = ClampProportion(mu / trials);
        // Here dp/deta = -ln(1-p)(1-p), so the division by its negative gives z = eta + (y/N - p)
        // / (dp/deta).
        FWorking[i] = eta - (y / trials - p) / (std::log1p(-p) * (1.0 - p));
        break;
      }
      default:
        FWorking[i] = DividesByTrials() ? y / Trials(i) : y;
        break;
    }
  }
  SubtractOffset(FWorking);
}

double TGLM::FamilyFitValue() {
  // Both Poisson families share the Poisson negative log-likelihood, because the catch equation
  // treats the catch as a Poisson count with mean mu.
  if (FFamily == fmNormalIdentity) return NormalFitValue(FFitted);
  return FFitted.PoissonNegLogLik(*FResponse);
}

double TGLM::EvaluateFit() {
  // Order matters: eta from the current coefficients, then mu from eta, then the value from mu.
  LinearPredictor(FEta);
  ComputeMean();
  const double value = FamilyFitValue();
  SetFitValue(value);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Fitting

double TGLM::Fit() {
  // Raises for factor covariates before any working values are built.
  CheckDesign();
  StartWorking();
  SolveWeighted(FWorking, FWeights);
  double fit = EvaluateFit();
  // Normal identity weights never change, so the first weighted solve is already the answer.
  if (FFamily != fmNormalIdentity) {
    for (int iteration = 1;; ++iteration) {
      if (iteration >= kMaxIterations) throw EModel(kFitNotConverging);
      const double previous = fit;
      UpdateWorking();
      ComputeWeights();
      SolveWeighted(FWorking, FWeights);
      fit = EvaluateFit();
      // Convergence is judged on the change in fit value; a negative tolerance can never be met,
      // so the loop runs until it raises.
      if (std::fabs(fit - previous) < FTolerance) break;
    }
  }
  // The message is rewritten on every fit, so a note from an earlier fit does not linger.
  if (FClamped > 0) {
    SetMessage("Note: " + std::to_string(FClamped) + " catch proportions of 0 or 1 were moved " +
               "inside (0, 1) by 1e-10 so that the complementary log-log link stays finite");
  } else {
    SetMessage("");
  }
  return fit;
}

double TGLM::PredictAt(const TVariateArray& x) {
  const double eta = TLinearModel::PredictAt(x);
  switch (FFamily) {
    case fmPoissonLog:
      // No trials factor: the prediction is per trial, a rate for family 1 and a proportion for
      // family 2.
      return std::exp(eta);
    case fmCatchEquation:
      return -std::expm1(-std::exp(eta));
    default:
      return eta;
  }
}

void TGLM::ResidualScales(TVector& s) const {
  if (FFamily == fmNormalIdentity) {
    TLinearModel::ResidualScales(s);
    return;
  }
  const std::int32_t n = GetObservationCount();
  s.SetLength(n);
  // The Poisson-type scale is mu, times v when known variances are given.
  for (std::int32_t i = 0; i < n; ++i) s[i] = FFitted[i] * (FVariance ? (*FVariance)[i] : 1.0);
}

double TGLM::LikelihoodAt(const TVariateArray& combined) {
  CheckDesign();
  // Only reads coefficients from the combined vector; nothing is refitted before the evaluation.
  GetValuesFrom(combined);
  // The fit value is a negative log-likelihood, so L = exp(-fit value).
  return std::exp(-EvaluateFit());
}

void TGLM::FitAgainst(const std::vector<TDataVector*>& alternatives, std::int32_t code,
                      const TVariateArray& w, TVariateArray& logLik) {
  if (alternatives.size() != w.size()) {
    throw EModel("Error: FitAgainst: " + std::to_string(alternatives.size()) + " alternatives for " +
                 std::to_string(w.size()) + " weights");
  }
  if (code >= FCount) throw EModel(kCovariateIndexRange);
  if (code == kOffsetRole && !FOffset) throw EModel(kDataVectorNotFound);
  // Any negative code other than kOffsetRole stands for the trials column, which must exist.
  if (code < 0 && code != kOffsetRole && !FTrials) throw EModel(kDataVectorNotFound);
  // The constant's column of ones is never an alternative.
  if (code == 0 && FHasConstant)
    throw EModel(std::string(kDataVectorNotFound) + " (the constant cannot be replaced)");
  // Only a non-negative code reaches U, so the covariate index is never negative here.
  TDataVector& target = code == kOffsetRole ? *FOffset : code < 0 ? *FTrials : *FCovariates[U(code)];
  // The trials do not enter eta; the offset and a covariate do.
  const bool movesEta = code >= 0 || code == kOffsetRole;
  const size_t m = alternatives.size();
  // Entries for alternatives skipped for a non-finite weight keep whatever they held before the
  // call.
  if (logLik.size() < m) logLik.resize(m, MissingValue);
  if (FXtWX.GetSize() != FCount) FXtWX.SetSize(FCount);
  if (FXtWz.GetLength() != FCount) FXtWz.SetLength(FCount);
  FClamped = 0;
  std::vector<double> mixture(m, -kInf);
  for (int k = 1;; ++k) {
    // In the first round this is the fit value held before the call, which is what ConvergedAtOnce
    // compares against.
    const double previous = FitValue();
    target.SetSource(nullptr);
    // When only the trials change, eta is the same for every alternative and is computed once per
    // round.
    if (!movesEta) LinearPredictor(FEta);
    double best = -kInf;
    for (size_t i = 0; i < m; ++i) {
      mixture[i] = -kInf;
      // A weight of -infinity excludes an alternative: it is neither evaluated nor given an entry
      // in logLik.
      if (!std::isfinite(w[i])) continue;
      if (!alternatives[i]) throw EModel(kDataVectorNotFound);
      target.SetSource(alternatives[i]);
      CheckDesign();
      if (movesEta) LinearPredictor(FEta);
      ComputeMean();
      logLik[i] = -FamilyFitValue();
      // Log prior weight plus log-likelihood, e.g. w = -60 and L = -5 give m = -65.
      mixture[i] = w[i] + logLik[i];
      best = std::max(best, mixture[i]);
    }
    if (best == -kInf) {
      // Nothing is left to fit against: every alternative is excluded or impossible.
      SetFitValue(kInf);
      FConvergedAtOnce = k == 1;
      return;
    }
    // -ln sum_i exp(m_i) = -(M + ln sum_i exp(m_i - M)), near alternatives only.
    double sum = 0.0;
    for (size_t i = 0; i < m; ++i) {
      if (std::isfinite(mixture[i]) && best - mixture[i] < kLogSumCutoff) sum += std::exp(mixture[i] - best);
    }
    // With m = (-65, -5): M = -5, the first term is 60 below the cutoff distance and is left out,
    // sum = 1, fit = 5.
    const double fit = -(best + std::log(sum));
    SetFitValue(fit);
    if (std::fabs(previous - fit) < FTolerance) {
      FConvergedAtOnce = k == 1;
      return;
    }
    if (k > kMaxIterations) throw EModel(kFitNotConverging);
    // M-step: normal equations are summed over the near alternatives, each row weighted by its
    // share exp(m_i - M), which is 1 for the best alternative.
    FXtWX.Clear();
    FXtWz.Clear();
    for (size_t i = 0; i < m; ++i) {
      if (!std::isfinite(mixture[i]) || !(best - mixture[i] < kLogSumCutoff)) continue;
      const double share = std::exp(mixture[i] - best);
      target.SetSource(alternatives[i]);
      // eta is recomputed for each alternative, since the offset or a covariate moves it and the
      // trials change mu.
      LinearPredictor(FEta);
      ComputeMean();
      UpdateWorking();
      ComputeWeights();
      FWeights.Scale(share);
      AccumulateNormalEquations(FWorking, FWeights);
    }
    // The new coefficients are evaluated at the top of the next round.
    SolveNormalEquations();
  }
}

// ---------------------------------------------------------------------------------------------
// Streaming

void TGLM::Load(TReader& r) {
  TLinearModel::Load(r);
  SetFamily(r.ReadInteger());
}

void TGLM::Save(TWriter& w) const {
  TLinearModel::Save(w);
  // The family follows the linear model's section; Load reads in the same order.
  w.WriteInteger(FFamily);
}

// ---------------------------------------------------------------------------------------------
// TP1GLM

TP1GLM::TP1GLM() : TGLM(fmPoissonLog) {
  SetTitle("Single Parameter GLM");
}

TP1GLM::TP1GLM(TReader& r) : TP1GLM() {
  TGLM::Load(r);
}

namespace {

// Without a link, the result is a detached copy carrying the transform; with a link, it is an
// empty vector that holds a pointer to `column`, which must then outlive the model.
std::unique_ptr<TDataVector> ViewOrCopy(TDataVector& column, bool link, int transform) {
  if (!link) {
    auto copy = TDataVector::CreateCopy(column);
    copy->SetSource(nullptr);
    copy->SetTransform(transform);
    return copy;
  }
  auto view = std::make_unique<TDataVector>(0);
  view->SetTransform(transform);
  view->SetSource(&column);
  return view;
}

}  // namespace

void TP1GLM::SetupCatchEffort(TDataVector& catchColumn, TDataVector& effort, bool link) {
  // Both columns are built before Clear drops the model's current columns.
  auto offset = ViewOrCopy(effort, link, ttLog);
  auto response = ViewOrCopy(catchColumn, link, ttNone);
  Clear();
  SetFamily(fmCatchEquation);
  SetResponse(std::move(response));
  SetOffset(std::move(offset));
  AddConstant();
  GetCovariate(0).SetName("Catchability");
  SetParamName(0, "Ln(q)");
  SetTitle("Catch Effort Model");
  // The count comes from the catch column; DropMissingRows then removes rows with a missing value
  // in any column. No trials column is set, so N is 1 unless one is added later.
  SetObservationCount(catchColumn.GetLength());
  DropMissingRows();
}

void TP1GLM::SetupSurveyIndex(TDataVector& index, bool link) {
  auto response = ViewOrCopy(index, link, ttNone);
  Clear();
  SetFamily(fmPoissonLog);
  SetResponse(std::move(response));
  // With only a constant, exp(b) is the fitted mean index: (4, 6, 8) gives b = ln 6.
  AddConstant();
  SetParamName(0, "Ln(q)");
  SetTitle("Survey Index Model");
  SetObservationCount(index.GetLength());
  DropMissingRows();
}

}  // namespace qf
