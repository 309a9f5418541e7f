// The DeLury model: linear depletion with natural mortality, catches taken in the middle of
// each step (Pope's approximation).
#include <algorithm>
#include <cmath>
#include <string>

#include "population/depletion.h"

namespace qf {

namespace {
// Natural mortality the start values assume.
constexpr double kStartM = 0.3;
// Margin above the hindcast floor: 1% of it, at least one fish.
double FloorWithMargin(double floor) {
  return floor + std::max(1.0, 0.01 * floor);
}
}  // namespace

TDelury::TDelury(std::int32_t species) : TDepletion(species) {
  SetParamCount(2);
  SetChanged(false);
  SetTitle("Linear depletion with natural mortality");
  SetLowerBound(0, 0.0);
  SetLowerBound(1, 0.0);
  SetUpperBound(1, 10.0);
  SetDefaultNames();
}

TDelury::TDelury(TReader& r) : TDelury(0) {
  TDelury::Load(r);
}

void TDelury::Load(TReader& r) {
  LoadChecked(r, 2);
}

void TDelury::SetDefaultNames() {
  SetParamName(0, "N0");
  SetDescription(0, "Initial Population");
  if (ParamCount() > 1) {
    SetParamName(1, "M");
    SetDescription(1, "Natural mortality");
  }
}

double TDelury::NaturalMortality() const {
  return FValues[1];
}

double TDelury::StockNowFrom(const TVariateArray& values) {
  GetValuesFrom(values);
  return FValues[0];
}

bool TDelury::Hindcast(const TVariateArray& values) {
  GetValuesFrom(values);
  // The zero test takes an undefined M for 0: it must not pass for the Leslie model.
  if (!std::isfinite(FValues[1])) {
    FValid = false;
    return false;
  }
  return HindcastFrom(FValues[0], FValues[1]);
}

bool TDelury::FitEvaluate(const TVariateArray& values) {
  GetValuesFrom(values);
  if (!std::isfinite(FValues[1])) {
    FValid = false;
    return false;
  }
  RebuildHistory(FValues[0], FValues[1]);
  // The caller's values are read-only here: N_0 reaches it through PutValuesTo.
  FValues[0] = (*FStock)[0];
  FValid = FValues[0] > 0.0 && (*FStock)[FNowStep] > 0.0;
  return FValid;
}

double TDelury::HindcastFloor(double M) const {
  // N_now = N_0 e^(-M now) - sum_t C_t e^(-M/2) e^(-M (now - 1 - t)) > 0
  //   <=>  N_0 > sum_t C_t e^(M (t + 1/2)).
  double floor = 0.0;
  for (std::int32_t t = 0; t < FNowStep; ++t) floor += ObservedCatch(t) * std::exp(M * (t + 0.5));
  return floor;
}

TDepletionStart TDelury::DeluryRegression(double M) const {
  TDepletionStart start;
  const double floor = FloorWithMargin(HindcastFloor(M));
  start.n0 = floor;
  if (GearCount() <= 0 || FNowStep < 2) return start;
  TVector catches, effort;
  SumGearSeries(catches, effort);
  // y_t = catch / effort (a zero catch gives 0; a zero or missing effort leaves the step out)
  // against the decayed accumulated catch K_0 = C_0, K_t = K_(t-1) e^(-M) + C_t.
  TVector y, x;
  const double decay = std::exp(-M);
  double K = 0.0;
  for (std::int32_t t = 0; t < FNowStep; ++t) {
    K = t == 0 ? ObservedCatch(0) : K * decay + ObservedCatch(t);
    if (IsZeroValue(effort[t])) continue;
    y.Append(IsZeroValue(catches[t]) ? 0.0 : catches[t] / effort[t]);
    x.Append(K);
  }
  if (y.GetLength() < 2) return start;
  TVariateArray coef;
  if (!y.SimpleRegression(x, coef) || !(coef[1] < 0.0)) return start;
  const double n0 = -coef[0] / coef[1];
  if (!std::isfinite(n0)) return start;
  start.regressionUsed = true;
  start.q = -coef[1];
  start.n0 = n0 > floor ? n0 : floor;
  return start;
}

void TDelury::SetDefaultValues(TVariateArray& values) {
  FValues[1] = kStartM;
  FValues[0] = DeluryRegression(kStartM).n0;
  PutValuesTo(values);
}

void TDelury::PredictRate(TVector& rate, TVariateArray& values) {
  if (values.size() < 2)
    throw EPopulation(std::string(kPopulationIndexError) + ": PredictRate needs two values");
  if (rate.GetLength() < FNowStep || FStock->GetLength() < FNowStep) {
    throw EPopulation(std::string(kPopulationIndexError) +
                      ": PredictRate needs one rate per historical step");
  }
  const double M = FValues[1];
  const double e = std::exp(-M), halfE = std::exp(-M / 2.0);
  double h = 1.0, l = 0.0, sumH = 0.0, sumL = 0.0;
  for (std::int32_t i = 0; i < FNowStep; ++i) {
    if (i > 0) {
      h *= e;
      l = e * l + M * (ObservedCatch(i) * halfE / 2.0 - (*FStock)[i] * e);
      sumL += rate[i] * l;
    }
    sumH += rate[i] * h;
  }
  values[0] = sumH;
  values[1] = sumL;
}

void TDelury::CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) {
  if (!p) p = std::make_unique<TDelury>(species);
  TPopulation::CreateLinked(p, species);
}

}  // namespace qf
