// The logistic biomass model: hindcasts, start values, one- and two-area projections and the
// closed-form reference points.
#include "population/logistic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qf {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kUpperR = 2.0;
// The start-value regression needs this many steps with catch and effort.
constexpr int kRegressionRows = 6;
// Bisection of the start Binf stops when the bracket is narrower than this (in catch units),
// and the start lies this far above the valid end.
constexpr double kBinfResolution = 10.0;
// Unfished growth from a tiny fraction reaches any level below 1 in a few thousand steps even at
// r = 0.001; beyond this the level is taken as never reached.
constexpr int kMaxRecoverySteps = 100000;
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
}  // namespace

TLogistic::TLogistic(std::int32_t species) : TPopulation(species) {
  SetParamCount(3);
  SetChanged(false);
  SetTitle("Logistic biomass growth");
  ApplyOwnBounds();
  SetDefaultNames();
}

TLogistic::TLogistic(TReader& r) : TLogistic(0) {
  TLogistic::Load(r);
}

void TLogistic::Load(TReader& r) {
  TPopulation::Load(r);
  if (ParamCount() != 3) {
    throw EPopulation(
        WithDetail(kCorruptDataFile, std::to_string(ParamCount()) + " parameters, the model has 3"));
  }
}

void TLogistic::SetDefaultNames() {
  static constexpr const char* kNames[] = {"Bnow", "r", "Binf"};
  static constexpr const char* kDescriptions[] = {"Current Biomass", "Rate of increase",
                                                  "Unexploited Biomass"};
  for (std::int32_t i = 0; i < std::min<std::int32_t>(ParamCount(), 3); ++i) {
    SetParamName(i, kNames[i]);
    SetDescription(i, kDescriptions[i]);
  }
}

void TLogistic::ApplyOwnBounds() {
  SetLowerBound(0, 0.0);
  SetUpperBound(0, 1.0);
  SetLowerBound(1, 0.0);
  SetUpperBound(1, kUpperR);
  SetLowerBound(2, 0.0);
  SetUpperBound(2, kInf);
}

void TLogistic::SetInitialBounds() {
  ApplyOwnBounds();
}

void TLogistic::CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) {
  if (!p) p = std::make_unique<TLogistic>(species);
  TPopulation::CreateLinked(p, species);
}

double TLogistic::ObservedCatch(std::int32_t t) const {
  const double c = FCatch->GetValue(t);
  return IsMissing(c) ? 0.0 : c;
}

void TLogistic::ZeroStates(std::int32_t from, std::int32_t to) {
  for (std::int32_t t = std::max(from, 0); t <= to; ++t) FStock->SetValue(t, 0.0);
}

double TLogistic::StockNow() const {
  return FValues[2];
}

// ---------------------------------------------------------------------------------------------
// History

bool TLogistic::Hindcast(const TVariateArray& values) {
  GetValuesFrom(values);
  const double r = FValues[1], Binf = FValues[2];
  if (!(Binf > 0.0)) {
    FStock->Clear();
    FValid = false;
    return false;
  }
  FStock->SetValue(0, FValues[0] * Binf);
  for (std::int32_t t = 0; t < FNowStep; ++t) {
    const double B = (*FStock)[t], C = ObservedCatch(t);
    if (!(B > C)) {
      ZeroStates(t, FNowStep);
      FValid = false;
      return false;
    }
    FStock->SetValue(t + 1, B + r * B * (1.0 - B / Binf) - C);
  }
  FValid = (*FStock)[FNowStep] > 0.0;
  return FValid;
}

bool TLogistic::FitEvaluate(const TVariateArray& values) {
  GetValuesFrom(values);
  const double r = FValues[1], Binf = FValues[2];
  if (!(Binf > 0.0) || !std::isfinite(r)) {
    FStock->Clear();
    FValid = false;
    return false;
  }
  FStock->SetValue(FNowStep, FValues[0] * Binf);
  // B_t solves a B^2 + s B + m = 0 with a = -r/Binf, s = 1 + r, m = -C_t - B_(t+1); the stable
  // pair of roots is m/q and q/a with q = -(s + sqrt(s^2 - 4 a m)) / 2, the smaller one wanted.
  const double a = -r / Binf, s = 1.0 + r;
  for (std::int32_t t = FNowStep - 1; t >= 0; --t) {
    const double C = ObservedCatch(t), m = -C - (*FStock)[t + 1];
    // m/q stays accurate however small a is (it tends to (C_t + B_(t+1)) / (1 + r)); only the
    // other root needs a to be non-zero.
    const double disc = s * s - 4.0 * a * m;
    if (!(disc >= 0.0)) {
      // No biomass grows into B_(t+1) after this catch.
      FStock->SetValue(0, 0.0);
      ZeroStates(0, t);
      FValid = false;
      FValues[0] = 0.0;
      return false;
    }
    const double q = -(std::sqrt(disc) + s) / 2.0;
    double B = m / q;
    if (B > Binf && a != 0.0) B = q / a;
    FStock->SetValue(t, B);
    if (!(B > C)) {
      ZeroStates(0, t);
      FValid = false;
      FValues[0] = 0.0;
      return false;
    }
  }
  FValues[0] = (*FStock)[0] / Binf;
  FValid = (*FStock)[0] > 0.0;
  return FValid;
}

void TLogistic::CurrentStateValues(TVariateArray& values) {
  const double Binf = FValues[2];
  FValues[0] = Binf > 0.0 ? FStock->GetValue(FNowStep) / Binf : 0.0;
  PutValuesTo(values);
}

void TLogistic::SetDefaultValues(TVariateArray& values) {
  // Per-step catch and effort summed over the gears (untransformed, missing left out); steps
  // where either is missing or zero are dropped.
  std::vector<double> C, E;
  for (std::int32_t t = 0; t < FNowStep; ++t) {
    double c = 0.0, e = 0.0;
    for (std::int32_t g = 0; g < GearCount(); ++g) {
      const TDataVector& column = *(*FGearCatch)[U(g)];
      const double cg = t <= column.GetHigh() ? column[t] : MissingValue;
      const double eg = t <= Gear(g).Effort().GetHigh() ? Gear(g).EffortAt(t) : MissingValue;
      double x = 0.0;
      if (!IsMissing(cg) && ConvertTransformed(cg, column.GetTransform(), 0, x)) c += x;
      if (!IsMissing(eg) && ConvertTransformed(eg, Gear(g).Effort().GetTransform(), 0, x)) e += x;
    }
    if (!IsZeroValue(c) && !IsZeroValue(e)) {
      C.push_back(c);
      E.push_back(e);
    }
  }
  // The last row is held back: it only closes the last ratio u_(n)/u_(n-1).
  if (C.size() > U(kRegressionRows)) {
    const double uLast = C.back() / E.back();
    C.pop_back();
    E.pop_back();
    const int n = static_cast<int>(C.size());
    TVector y(n), u(n), ones(n), effort(n);
    for (int i = 0; i < n; ++i) {
      u[i] = C[U(i)] / E[U(i)];
      effort[i] = E[U(i)];
      ones[i] = 1.0;
    }
    // u_(i+1)/u_i - 1 = r - (r / (q Binf)) u_i - q E_i: beta0 = r, beta1 = -r/(q Binf),
    // beta2 = -q, so Binf = beta0 / (beta1 beta2) and the first fraction is u / (q Binf).
    for (int i = 0; i + 1 < n; ++i) y[i] = u[i + 1] / u[i] - 1.0;
    y[n - 1] = uLast / u[n - 1] - 1.0;
    VectorArray columns;
    columns.push_back(std::make_unique<TVector>(ones));
    columns.push_back(std::make_unique<TVector>(u));
    columns.push_back(std::make_unique<TVector>(effort));
    try {
      TVector beta;
      y.LeastSquares(columns, beta);
      const double r = beta[0], Binf = beta[0] / (beta[1] * beta[2]);
      const double bnow = -(u[0] + u[1]) / (2.0 * beta[2] * Binf);
      const TVariateArray start = {bnow, r, Binf};
      if (InBounds(start)) {
        FValues = start;
        PutValuesTo(values);
        if (Hindcast(values)) return;
      }
    } catch (const Error&) {
      // A degenerate regression: fall back to the bisection below.
    }
  }
  // Bnow = 1, r = 0.5 and the smallest Binf whose hindcast stays valid.
  double total = 0.0;
  for (std::int32_t t = 0; t < FNowStep; ++t) total += ObservedCatch(t);
  double lo = 0.0, hi = total;
  FValues[0] = 1.0;
  FValues[1] = 0.5;
  while (hi - lo >= kBinfResolution) {
    const double mid = 0.5 * (lo + hi);
    FValues[2] = mid;
    PutValuesTo(values);
    if (Hindcast(values)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  FValues[0] = 1.0;
  FValues[1] = 0.5;
  FValues[2] = hi + kBinfResolution;
  PutValuesTo(values);
}

// ---------------------------------------------------------------------------------------------
// Projection

void TLogistic::FishingMortalities(std::int32_t t, double& F) {
  FGearF.resize(U(std::max(GearCount(), 0)));
  F = 0.0;
  for (std::int32_t g = 0; g < GearCount(); ++g) {
    FGearF[U(g)] = Gear(g).GearFishingMortality(t);
    F += FGearF[U(g)];
  }
}

void TLogistic::ShareCatch(std::int32_t t, double F, double c) {
  for (std::int32_t g = 0; g < GearCount(); ++g)
    SetGearCatchAt(g, t, IsZeroValue(F) ? 0.0 : FGearF[U(g)] * c / F);
}

bool TLogistic::StepCatch(std::int32_t t, double B, double F, double& c) {
  // Harvest fraction 1 - e^(-F) of the biomass.
  c = -std::expm1(-F) * B;
  const double Q = FQuota && t <= FQuota->GetHigh() ? (*FQuota)[t] : MissingValue;
  if (c > Q) {
    if (Q < 0.0) return false;
    // The fishing that takes exactly Q: 1 - e^(-mF) = Q/B.
    const double m = -std::log1p(-Q / B) / F;
    for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).ScaleEffort(t, m);
    c = Q;
  }
  return true;
}

bool TLogistic::ProjectSingleArea(double r, double Binf) {
  for (std::int32_t t = FNowStep; t < FEndStep; ++t) {
    const double B = (*FStock)[t];
    if (t > FNowStep && !(B > 0.0)) return false;
    double F = 0.0;
    FishingMortalities(t, F);
    if (!(F >= 0.0)) return false;
    if (t == FNowStep) {
      FCurrentF = F;
      FCurrentCatch = 0.0;
    }
    double c = 0.0;
    if (!IsZeroValue(F)) {
      if (!StepCatch(t, B, F, c)) return false;
      if (t == FNowStep) FCurrentCatch = c;
    }
    ShareCatch(t, F, c);
    FStock->SetValue(t + 1, B + r * B * (1.0 - B / Binf) - c);
  }
  // The last state is never the start of a step, so it is checked here.
  return (*FStock)[FEndStep] > 0.0;
}

bool TLogistic::ProjectTwoAreas(double r, double Binf) {
  // Protected part P and fished part Q of the biomass, each growing towards its share of Binf
  // at its share of r, driven by the whole biomass B:
  //   P' = P + B rP (1 - P kP),  Q' = Q + B rQ (1 - Q kQ) - c,
  // with rP = rho r, rQ = (1 - rho) r, kP = 1 / (rho Binf), kQ = 1 / ((1 - rho) Binf).
  double rho = FCurrentRefuge;
  double rP = 0, rQ = 0, kP = 0, kQ = 0;
  auto shares = [&]() {
    kP = rho > 0.0 ? 1.0 / (rho * Binf) : 0.0;
    kQ = 1.0 / ((1.0 - rho) * Binf);
    rP = rho * r;
    rQ = (1.0 - rho) * r;
  };
  shares();
  const double Bnow = (*FStock)[FNowStep];
  double P = rho * Bnow, Q = (1.0 - rho) * Bnow;
  for (std::int32_t t = FNowStep; t < FEndStep; ++t) {
    if (!(Q > 0.0)) return false;
    const double B = (*FStock)[t];
    double F = 0.0;
    FishingMortalities(t, F);
    if (!(F >= 0.0)) return false;
    double c = 0.0;
    if (!IsZeroValue(F) && !StepCatch(t, Q, F, c)) return false;
    if (t == FNowStep) {
      FCurrentF = F;
      FCurrentCatch = c;
    }
    ShareCatch(t, F, c);
    P = P + B * rP * (1.0 - P * kP);
    Q = Q + B * rQ * (1.0 - Q * kQ) - c;
    if (t == FNowStep) {
      // The new refuge takes over: the change of area moves biomass between the parts.
      const double rhoNew = FNewRefuge;
      if (rhoNew > rho) {
        const double x = (rhoNew - rho) * Q / (1.0 - rho);
        Q -= x;
        P += x;
      } else {
        const double x = (rho - rhoNew) * P / rho;
        P -= x;
        Q += x;
      }
      rho = rhoNew;
      shares();
    }
    FStock->SetValue(t + 1, P + Q);
  }
  return Q > 0.0 && (*FStock)[FEndStep] > 0.0;
}

bool TLogistic::Project(const TVariateArray& values) {
  if (FEndStep < 1) return FValid;
  TFPGuard guard;
  bool ok = false;
  try {
    GetValuesFrom(values);
    const double r = FValues[1], Binf = FValues[2];
    // The state now always comes from the values, with or without a catch history.
    FStock->SetValue(FNowStep, FValues[0] * Binf);
    for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).SelectCatchability(FInstanceNumber);
    if (Binf > 0.0 && (*FStock)[FNowStep] > 0.0 && std::isfinite(r)) {
      ok = FNewRefuge == FCurrentRefuge ? ProjectSingleArea(r, Binf) : ProjectTwoAreas(r, Binf);
    }
  } catch (const Error&) {
    ok = false;
  }
  return FinishProjection(guard, ok);
}

// ---------------------------------------------------------------------------------------------
// Reference points

double TLogistic::ResourceState() {
  const double Binf = FValues[2];
  return Binf > 0.0 ? FStock->GetValue(FNowStep) / Binf : 0.0;
}

double TLogistic::MaximumSustainableYield() {
  return FValues[1] * FValues[2] / 4.0;
}

double TLogistic::FishingMortalityAtMSY() {
  const double r = FValues[1];
  return r < kUpperR ? -std::log1p(-r / 2.0) : kInf;
}

double TLogistic::RelativeYield(double x) {
  const double r = FValues[1];
  const double F = CurrentFishingMortality();
  const double g = -std::expm1(-F), h = -std::expm1(-x * F);
  const double now = g * (r - g);
  if (IsZeroValue(now)) return 0.0;
  return h * (r - h) / now;
}

double TLogistic::TimeToRecovery(double fraction) {
  const double r = FValues[1];
  double d = ResourceState();
  if (std::isnan(d) || std::isnan(fraction)) return std::numeric_limits<double>::quiet_NaN();
  if (!(d < fraction)) return 0.0;
  if (!(d > 0.0) || !(r > 0.0)) return kInf;
  double previous = d;
  for (int n = 1; n <= kMaxRecoverySteps; ++n) {
    previous = d;
    d = d * ((1.0 - d) * r + 1.0);
    if (!(d < fraction)) return n - (d - fraction) / (d - previous);
    if (!(d > 0.0)) return kInf;
  }
  return kInf;
}

double TLogistic::DataUpperLimit(std::int32_t i, const std::vector<const TDataVector*>& columns) const {
  const std::int32_t k = i + 2;
  if (i < 0 || U(k) >= columns.size() || !columns[U(k)]) {
    throw EPopulation(std::string(kPopulationIndexError) + ": data column " + std::to_string(k));
  }
  return 0.5 * columns[U(k)]->MaxValue();
}

}  // namespace qf
