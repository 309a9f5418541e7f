// The depletion models' shared projection and history, and the Leslie models.
#include "population/depletion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stats/random.h"

namespace qf {

namespace {

// Reported as the current fishing mortality when the catch at the step now takes the whole stock.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Bisection steps for the fishing mortality that takes a quota: enough to reach the last bit
// of any F in (0, 500].
constexpr int kQuotaSteps = 200;

// Catch of a step with fishing mortality F and natural mortality M from a stock N:
// C = N (1 - exp(-(F + M))) F / (F + M).
double CatchAt(double N, double F, double M) {
  const double Z = F + M;
  // A zero or NaN total mortality yields no catch instead of dividing by zero.
  if (!(Z > 0.0)) return 0.0;
  // expm1 keeps 1 - exp(-Z) accurate for small Z. Example: N = 1000, F = 0.2, M = 0.1 gives Z =
  // 0.3 and a catch of 1000 x 0.2592 x 0.2 / 0.3 = 172.8.
  return N * -std::expm1(-Z) * F / Z;
}

// The fishing mortality in [0, F] whose catch from N is Q, where 0 <= Q < CatchAt(N, F, M);
// the catch rises with F, so bisection keeps the root bracketed. Without natural mortality
// the catch equation inverts in closed form: F = -ln(1 - Q/N).
double FishingMortalityForCatch(double N, double F, double M, double Q) {
  // Example: N = 1000, Q = 200 gives F = -ln(0.8) = 0.2231.
  if (IsZeroValue(M)) return -std::log1p(-Q / N);
  double lo = 0.0, hi = F;
  // Stops after 200 halvings, or once the bracket is narrower than 1e-15 of its upper end.
  for (int i = 0; i < kQuotaSteps && hi - lo > 1e-15 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    // The catch rises with F, so a catch below Q puts the root above mid.
    if (CatchAt(N, mid, M) < Q) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared parts

double TDepletion::ObservedCatch(std::int32_t t) const {
  const double c = FCatch->GetValue(t);
  // A missing catch is read as 0, so it neither adds to nor removes from the stock.
  return IsMissing(c) ? 0.0 : c;
}

void TDepletion::RebuildHistory(double nNow, double M) {
  FStock->SetValue(FNowStep, nNow);
  const bool noM = IsZeroValue(M);
  const double grow = std::exp(M), halfGrow = std::exp(M / 2.0);
  // Must run backwards: each step reads N_(t+1), which was written just before. Example at M = 0:
  // a stock now of 500 and C = 100 at the step before give 600 there.
  for (std::int32_t t = FNowStep - 1; t >= 0; --t) {
    const double next = (*FStock)[t + 1];
    FStock->SetValue(t, noM ? next + ObservedCatch(t) : next * grow + ObservedCatch(t) * halfGrow);
  }
}

bool TDepletion::HindcastFrom(double n0, double M) {
  FStock->SetValue(0, n0);
  const bool noM = IsZeroValue(M);
  const double survive = std::exp(-M), halfSurvive = std::exp(-M / 2.0);
  for (std::int32_t t = 0; t < FNowStep; ++t) {
    const double n = (*FStock)[t];
    FStock->SetValue(t + 1, noM ? n - ObservedCatch(t) : n * survive - ObservedCatch(t) * halfSurvive);
  }
  // Only the stock at the step now decides validity; earlier steps are not checked.
  FValid = (*FStock)[FNowStep] > 0.0;
  return FValid;
}

void TDepletion::SumGearSeries(TVector& catches, TVector& effort) const {
  catches.SetLength(FNowStep);
  effort.SetLength(FNowStep);
  catches.Clear();
  effort.Clear();
  for (std::int32_t g = 0; g < GearCount(); ++g) {
    const TDataVector& column = *(*FGearCatch)[static_cast<size_t>(g)];
    const std::vector<double> c = column.UntransformedValues();
    const std::vector<double> e = Gear(g).Effort().UntransformedValues();
    for (std::int32_t t = 0; t < FNowStep; ++t) {
      const auto i = static_cast<size_t>(t);
      // A gear column shorter than FNowStep contributes nothing to the later steps.
      if (i < c.size() && !IsMissing(c[i])) catches[t] += c[i];
      if (i < e.size() && !IsMissing(e[i])) effort[t] += e[i];
    }
  }
}

double TDepletion::StockNowFrom(const TVariateArray& values) {
  GetValuesFrom(values);
  // Base form: parameter 0 is the stock now as it stands.
  return FValues[0];
}

bool TDepletion::Project(const TVariateArray& values) {
  TFPGuard guard;
  bool ok = true;
  try {
    const double nNow = StockNowFrom(values);
    const double M = NaturalMortality();
    // A NaN stock from StockNowFrom fails nNow > 0, which keeps the history from being rebuilt.
    ok = nNow > 0.0 && M >= 0.0 && std::isfinite(M);
    if (ok) RebuildHistory(nNow, M);
    if (ok && FNowStep >= FEndStep) {
      // Nothing to project: the stock now stands.
      FValid = std::isfinite(nNow);
      return FValid;
    }
    // Catchability is chosen for this instance before the step loop reads GearFishingMortality.
    for (std::int32_t g = 0; ok && g < GearCount(); ++g) Gear(g).SelectCatchability(FInstanceNumber);
    // The max keeps a negative gear count from sizing the vector.
    std::vector<double> Fg(static_cast<size_t>(std::max(GearCount(), 0)));
    for (std::int32_t t = FNowStep; ok && t < FEndStep; ++t) {
      const double N = (*FStock)[t];
      double F = 0.0;
      for (std::int32_t g = 0; g < GearCount(); ++g) {
        Fg[static_cast<size_t>(g)] = Gear(g).GearFishingMortality(t);
        F += Fg[static_cast<size_t>(g)];
      }
      // The negated test also rejects a NaN total.
      if (!(F >= 0.0)) {  // a negative or undefined effort
        ok = false;
        break;
      }
      double next = 0.0, c = 0.0;
      if (IsZeroValue(F)) {
        next = N * std::exp(-M);
        for (std::int32_t g = 0; g < GearCount(); ++g) SetGearCatchAt(g, t, 0.0);
      } else {
        next = N * std::exp(-(F + M));
        // Example: N = 1000, F = 0.2, M = 0.1 gives next = 740.8 and c = 259.2 x 0.2 / 0.3 =
        // 172.8.
        c = (N - next) * F / (F + M);
        // With no quota series, or with t past its high end, the quota is MissingValue.
        const double Q = FQuota && t <= FQuota->GetHigh() ? (*FQuota)[t] : MissingValue;
        if (c > Q) {
          if (Q < 0.0) {
            ok = false;
            break;
          }
          // The quota lies below c here, so Fq < F and the factor m is below 1. The stock is
          // recomputed at Fq, and the catch is set to exactly Q.
          const double Fq = FishingMortalityForCatch(N, F, M, Q);
          const double m = Fq / F;
          for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).ScaleEffort(t, m);
          next = N * std::exp(-(Fq + M));
          c = Q;
        }
        // The shares use F before any scaling: scaling keeps them, and they add up to c.
        for (std::int32_t g = 0; g < GearCount(); ++g)
          SetGearCatchAt(g, t, Fg[static_cast<size_t>(g)] * c / F);
      }
      if (t == FNowStep) {
        // The current catch and fishing mortality are recorded only for the first projected step.
        FCurrentCatch = c;
        // The fishing mortality the catch implies: 1 - c/N = exp(-F).
        FCurrentF = c < N ? -std::log1p(-c / N) : kInf;
        // Example: a current refuge of 0.2 and a new refuge of 0.1 multiply next by 0.9 / 0.8 =
        // 1.125.
        if (FNewRefuge != FCurrentRefuge) next = (1.0 - FNewRefuge) * next / (1.0 - FCurrentRefuge);
      }
      FStock->SetValue(t + 1, next);
    }
    ok = ok && (*FStock)[FEndStep] > 0.0;
  } catch (const Error&) {
    ok = false;
  }
  return FinishProjection(guard, ok);
}

void TDepletion::LoadChecked(TReader& r, std::int32_t paramCount) {
  TPopulation::Load(r);
  // Rejects a file whose parameter count differs from the model's own, e.g. 2 read into a Leslie
  // model.
  if (ParamCount() != paramCount) {
    throw EPopulation(WithDetail(
        kCorruptDataFile,
        std::to_string(ParamCount()) + " parameters, the model has " + std::to_string(paramCount)));
  }
}

// ---------------------------------------------------------------------------------------------
// TLeslie

TLeslie::TLeslie(std::int32_t species) : TDepletion(species) {
  SetParamCount(1);
  SetChanged(false);
  SetTitle("Linear depletion");
}

TLeslie::TLeslie(TReader& r) : TLeslie(0) {
  // The qualified call loads TLeslie's own section, checking for one parameter.
  TLeslie::Load(r);
}

void TLeslie::Load(TReader& r) {
  LoadChecked(r, 1);
}

bool TLeslie::Hindcast(const TVariateArray& values) {
  GetValuesFrom(values);
  return HindcastFrom(FValues[0], 0.0);
}

bool TLeslie::FitEvaluate(const TVariateArray& values) {
  GetValuesFrom(values);
  const double nNow = FValues[0];
  RebuildHistory(nNow, 0.0);
  // The caller's values are read-only here: N_0 reaches it through PutValuesTo.
  FValues[0] = (*FStock)[0];
  FValid = nNow > 0.0;
  return FValid;
}

TDepletionStart TLeslie::LeslieRegression() const {
  TDepletionStart start;
  double total = 0.0;
  for (std::int32_t t = 0; t < FNowStep; ++t) total += ObservedCatch(t);
  // Floor: the total catch + 1. Example: catches 100, 80 and 60 give 241.
  start.n0 = total + 1.0;
  if (GearCount() <= 0 || FNowStep < 2) return start;
  TVector catches, effort;
  SumGearSeries(catches, effort);
  // Rows with both a catch and an effort; x is the catch removed before each of them.
  TVector y, x;
  double removed = 0.0;
  for (std::int32_t t = 0; t < FNowStep; ++t) {
    // A row is kept only when both its summed catch and its summed effort are nonzero, but removed
    // still grows at every step.
    if (!IsZeroValue(catches[t]) && !IsZeroValue(effort[t])) {
      y.Append(catches[t] / effort[t]);
      x.Append(removed);
    }
    removed += ObservedCatch(t);
  }
  if (y.GetLength() < 2) return start;
  TVariateArray coef;
  // A rate that does not fall with the catch removed gives no usable stock, so the floor stands.
  if (!y.SimpleRegression(x, coef) || !(coef[1] < 0.0)) return start;
  // Example: intercept 10 and slope -0.02 give N_0 = 500 and q = 0.02.
  const double n0 = -coef[0] / coef[1];
  if (!std::isfinite(n0)) return start;
  start.regressionUsed = true;
  start.q = -coef[1];
  start.n0 = std::max(n0, start.n0);
  return start;
}

void TLeslie::SetDefaultValues(TVariateArray& values) {
  FValues[0] = LeslieRegression().n0;
  PutValuesTo(values);
}

void TLeslie::PredictRate(TVector& rate, TVariateArray& values) {
  if (values.empty()) throw EPopulation(std::string(kPopulationIndexError) + ": PredictRate needs one value");
  // Only values[0] is written; the rest of the array is left as it was.
  values[0] = rate.Sum();
}

void TLeslie::CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) {
  // Creates a TLeslie only when p is empty, then links it through the base.
  if (!p) p = std::make_unique<TLeslie>(species);
  TPopulation::CreateLinked(p, species);
}

// ---------------------------------------------------------------------------------------------
// TLeslieExperiment

TLeslieExperiment::TLeslieExperiment(std::int32_t species) : TLeslie(species) {
  SetParamCount(2);
  SetChanged(false);
  SetDefaultNames();
}

TLeslieExperiment::TLeslieExperiment(TReader& r) : TLeslieExperiment(0) {
  TLeslieExperiment::Load(r);
}

void TLeslieExperiment::Load(TReader& r) {
  LoadChecked(r, 2);
}

void TLeslieExperiment::SetDefaultNames() {
  SetParamName(0, "Binf");
  SetDescription(0, "Unexploited Biomass");
  if (ParamCount() > 1) {
    SetParamName(1, "Bnow");
    SetDescription(1, "Current Biomass");
  }
}

bool TLeslieExperiment::Hindcast(const TVariateArray& values) {
  GetValuesFrom(values);
  const double fraction = FValues[1];
  // The negated test also rejects a NaN fraction.
  if (!(fraction > 0.0 && fraction <= 1.0)) {
    FValid = false;
    return false;
  }
  FAreaFraction = fraction;
  return HindcastFrom(FValues[0] * fraction, 0.0);
}

// Only reports the validity left by the last Hindcast; the values are not read.
bool TLeslieExperiment::FitEvaluate(const TVariateArray& /*values*/) {
  return FValid;
}

void TLeslieExperiment::SetDefaultValues(TVariateArray& values) {
  const double covered = LeslieRegression().n0;
  // Example: a deviate of 0.5 gives a fraction of 0.505, so a covered N_0 of 500 sets parameter 0
  // to 990.1.
  SetAreaFraction(0.01 + 0.99 * GlobalRan().UniformDeviate());
  FValues[0] = covered / FAreaFraction;
  FValues[1] = FAreaFraction;
  PutValuesTo(values);
}

void TLeslieExperiment::PredictRate(TVector& rate, TVariateArray& values) {
  if (values.size() < 2)
    throw EPopulation(std::string(kPopulationIndexError) + ": PredictRate needs two values");
  values[0] = rate.Sum();
  values[1] = 0.0;
}

void TLeslieExperiment::CurrentStateValues(TVariateArray& values) {
  // Scales the covered stock now back up to the whole stock.
  FValues[0] = FStock->GetLength() == 0 ? 0.0 : (*FStock)[FNowStep] / FAreaFraction;
  PutValuesTo(values);
}

double TLeslieExperiment::StockNowFrom(const TVariateArray& values) {
  GetValuesFrom(values);
  const double fraction = FValues[1];
  // A bad fraction returns MissingValue and leaves FAreaFraction unchanged.
  if (!(fraction > 0.0 && fraction <= 1.0)) return MissingValue;
  FAreaFraction = fraction;
  return FValues[0] * fraction;
}

void TLeslieExperiment::CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) {
  // Creates a TLeslieExperiment only when p is empty, then links it through the base.
  if (!p) p = std::make_unique<TLeslieExperiment>(species);
  TPopulation::CreateLinked(p, species);
}

}  // namespace qf
