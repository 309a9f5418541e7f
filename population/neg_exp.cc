// The negative exponential yield-per-recruit model: weights at age, hindcasts, the projection of
// numbers per recruit, and the equilibrium reference points.
#include "population/neg_exp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace qf {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
// The MSY search runs over multipliers of the current fishing in [0, kMaxMultiplier].
constexpr double kMaxMultiplier = 500.0;
constexpr double kStartMultiplier = 0.5;
// Recovery is geometric at rate e^(-M) once the fished cohorts have left (M >= 0.001): a level
// not reached in this many steps is never reached.
constexpr int kMaxRecoverySteps = 20000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Converts a signed age, step or gear index to a vector index. A negative argument would become a
// huge size_t, so every caller passes i >= 0.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

// Indices into FValues in the order K, M, a, Winf, Wexp. The bounds, names, descriptions and
// default values all follow this order.
enum : std::int32_t { pK = 0, pM, pA, pWinf, pWexp };
}  // namespace

TNegExp::TNegExp(std::int32_t species) : TPopulation(species) {
  SetParamCount(5);
  SetChanged(false);
  SetTitle("Negative exponential");
  ApplyOwnBounds();
  SetDefaultNames();
}

// Builds the default species-0 model first, so parameters, bounds and names exist, then overwrites
// them with what the reader holds.
TNegExp::TNegExp(TReader& r) : TNegExp(0) {
  TNegExp::Load(r);
}

void TNegExp::Load(TReader& r) {
  TPopulation::Load(r);
  if (ParamCount() != 5) {
    throw EPopulation(
        WithDetail(kCorruptDataFile, std::to_string(ParamCount()) + " parameters, the model has 5"));
  }
  // The plus group is reset to the last step of the frame just read. A saved frame with now = end
  // = 3 gives A = 3.
  FLastAge = FEndStep;
  FitWeightsToFrame();
}

void TNegExp::SetDefaultNames() {
  static constexpr const char* kNames[] = {"K", "M", "a", "Winf", "Wexp"};
  static constexpr const char* kDescriptions[] = {
      "Instantaneous growth rate", "Natural mortality", "Age at first capture minus age at 0 weight",
      "Asymptotic mean weight", "Length-Weight conversion exponent"};
  // The min keeps a parameter count above 5 from indexing past the two five-entry tables.
  for (std::int32_t i = 0; i < std::min<std::int32_t>(ParamCount(), 5); ++i) {
    SetParamName(i, kNames[i]);
    SetDescription(i, kDescriptions[i]);
  }
}

void TNegExp::ApplyOwnBounds() {
  SetLowerBound(pK, 0.001);
  SetUpperBound(pK, 10.0);
  SetLowerBound(pM, 0.001);
  SetUpperBound(pM, 10.0);
  SetLowerBound(pA, 0.0);
  SetUpperBound(pA, kInf);
  SetLowerBound(pWinf, 0.0);
  SetUpperBound(pWinf, kInf);
  SetLowerBound(pWexp, 2.0);
  SetUpperBound(pWexp, 4.0);
}

void TNegExp::SetInitialBounds() {
  ApplyOwnBounds();
}

// The defaults are the worked example K = 0.3, M = 0.3, a = 3, Winf = 10, Wexp = 3.
void TNegExp::SetDefaultValues(TVariateArray& values) {
  FValues = {0.3, 0.3, 3.0, 10.0, 3.0};
  PutValuesTo(values);
}

bool TNegExp::SupportsControl(int code) const {
  return code == ctEffort || code == ctLength50;
}

// ---------------------------------------------------------------------------------------------
// Frame, weights and mortality

void TNegExp::FitWeightsToFrame() {
  // A only ever shrinks here, never grows. The resize keeps existing weights and pads with 0, so
  // the vector has FEndStep + 1 entries even when A is smaller. For example, end 10 with A = 6
  // gives 11 weights.
  FLastAge = std::min(FLastAge, FEndStep);
  FWeightAtAge.resize(U(FEndStep + 1), 0.0);
}

void TNegExp::SetStartStep(std::int32_t t) {
  TPopulation::SetStartStep(t);
  FitWeightsToFrame();
}

void TNegExp::SetProjectionLength(std::int32_t n) {
  TPopulation::SetProjectionLength(n);
  FLastAge = FEndStep;
  FitWeightsToFrame();
}

// expm1 keeps precision when K (i + a) is small. A base of 0 or less, as at i = 0 with a = 0,
// gives weight 0 instead of the log of a non-positive number. Worked: K = 0.3, a = 3, i = 0 gives
// base 1 - e^-0.9 = 0.59343, cubed 0.20898, times 10 = 2.08982.
double TNegExp::WeightAt(std::int32_t i) const {
  // w = Winf (1 - e^(-K (i + a)))^Wexp.
  const double base = -std::expm1(-FValues[pK] * (i + FValues[pA]));
  return base > 0.0 ? FValues[pWinf] * std::exp(FValues[pWexp] * std::log(base)) : 0.0;
}

void TNegExp::ComputeWeights() {
  FitWeightsToFrame();
  // Only ages 0..A are refreshed; entries above A keep their old values.
  for (std::int32_t i = 0; i <= FLastAge; ++i) FWeightAtAge[U(i)] = WeightAt(i);
}

void TNegExp::SelectSpecies() {
  for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).SelectCatchability(FInstanceNumber);
}

bool TNegExp::AgeMortalities(std::int32_t t) {
  const std::int32_t A = FLastAge, G = GearCount();
  FAgeF.assign(U(A + 1), 0.0);
  // The gear-major table puts gear g, age i at g (A + 1) + i. The max guards the size against a
  // negative gear count.
  FGearAgeF.assign(U(std::max(G, 0) * (A + 1)), 0.0);
  bool fished = false;
  for (std::int32_t g = 0; g < G; ++g) {
    TGear& gear = Gear(g);
    for (std::int32_t i = 0; i <= A; ++i) {
      const double f = gear.LengthFishingMortality(t, i);
      FGearAgeF[U(g * (A + 1) + i)] = f;
      FAgeF[U(i)] += f;
    }
  }
  // A missing effort must not pass for no fishing (the zero test takes NaN for 0).
  FFishingDefined = true;
  for (double f : FAgeF) {
    // The test fails for NaN, for negative values and for +inf, so any of these marks the fishing
    // as undefined. Callers check FFishingDefined before trusting the returned flag.
    FFishingDefined = FFishingDefined && f >= 0.0 && f < kInf;
    fished = fished || !IsZeroValue(f);
  }
  return fished;
}

// Numbers decay by e^(-Z) per age, and each age's catch is the Baranov share F/Z of its deaths
// times its weight. Worked with F = 0.2, M = 0.3: Z = 0.5, so n_1 = 0.60653 and the pre-plus-group
// n_2 = e^-1 = 0.36788.
double TNegExp::Equilibrium(double x, std::vector<double>& n, double& biomass) const {
  const std::int32_t A = FLastAge;
  const double M = FValues[pM];
  n.assign(U(A + 1), 0.0);
  n[0] = 1.0;
  double yield = 0.0;
  biomass = 0.0;
  for (std::int32_t i = 0; i < A; ++i) {
    const double F = x * FAgeF[U(i)], Z = F + M, w = FWeightAtAge[U(i)];
    n[U(i + 1)] = n[U(i)] * std::exp(-Z);
    yield += F * (n[U(i)] - n[U(i + 1)]) * w / Z;
    biomass += n[U(i)] * w;
  }
  // Age A - 1 survives at its own rate into the plus group, which then dies at Z_A.
  const double F = x * FAgeF[U(A)], Z = F + M, w = FWeightAtAge[U(A)];
  const double die = -std::expm1(-Z);
  // Dividing by 1 - e^(-Z_A) sums the geometric series of survivors that pile up in the plus
  // group. In the example, 0.36788 / 0.39347 = 0.93496.
  n[U(A)] /= die;
  yield += F * die * n[U(A)] * w / Z;
  biomass += n[U(A)] * w;
  return yield;
}

// l is survivorship e^(-M i). Worked: 2.08982 + 3.41248 e^-0.3 + 4.68862 e^-0.6 / (1 - e^-0.3) =
// 14.5459.
double TNegExp::UnfishedBiomass() const {
  const std::int32_t A = FLastAge;
  const double M = FValues[pM];
  double B = 0.0, l = 1.0;
  for (std::int32_t i = 0; i < A; ++i) {
    B += WeightAt(i) * l;
    l *= std::exp(-M);
  }
  return B + WeightAt(A) * l / -std::expm1(-M);
}

// Returns the unfished biomass per recruit, not the stored state at now.
double TNegExp::StockNow() const {
  return UnfishedBiomass();
}

double TNegExp::ObservedCatch(std::int32_t t) const {
  const double c = FCatch->GetValue(t);
  // A missing catch counts as no catch, so it never breaks the recursion.
  return IsMissing(c) ? 0.0 : c;
}

void TNegExp::CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) {
  if (!p) p = std::make_unique<TNegExp>(species);
  // Weights are copied only when the linked population is also a TNegExp; the base class then
  // finishes the link.
  if (auto* other = dynamic_cast<TNegExp*>(p.get())) {
    other->FWeightAtAge = FWeightAtAge;
  }
  TPopulation::CreateLinked(p, species);
}

// ---------------------------------------------------------------------------------------------
// History

bool TNegExp::Hindcast(const TVariateArray& values) {
  GetValuesFrom(values);
  SelectSpecies();
  FitWeightsToFrame();
  const double M = FValues[pM];
  FStock->SetValue(0, 1.0);
  for (std::int32_t i = 0; i <= FNowStep; ++i) {
    // Written as !(x > 0) so that a NaN state fails too. Example: catch 2 at step 0 gives S_1 =
    // 0.7408 - 2 × 0.8607 < 0, so the states from step 1 onwards are zeroed.
    if (!((*FStock)[i] > 0.0)) {
      for (std::int32_t t = i; t <= FNowStep; ++t) FStock->SetValue(t, 0.0);
      FValid = false;
      return false;
    }
    // The state at now is checked before the break, so a catch that empties the stock exactly at
    // now still invalidates. No weight or state past now is written.
    if (i == FNowStep) break;
    FWeightAtAge[U(i)] = WeightAt(i);
    FStock->SetValue(i + 1, (*FStock)[i] * std::exp(-M) - ObservedCatch(i) * std::exp(-M / 2.0));
  }
  FValid = true;
  return true;
}

bool TNegExp::FitEvaluate(const TVariateArray& values) {
  GetValuesFrom(values);
  SelectSpecies();
  FitWeightsToFrame();
  const double M = FValues[pM];
  FStock->SetValue(FNowStep, 1.0);
  for (std::int32_t i = FNowStep - 1; i >= 0; --i) {
    FWeightAtAge[U(i)] = WeightAt(i);
    // Running backwards, the mid-step catch is discounted by e^(M/2) instead of e^(-M/2), which
    // undoes the Hindcast step.
    FStock->SetValue(i, (*FStock)[i + 1] * std::exp(M) + ObservedCatch(i) * std::exp(M / 2.0));
    if (!((*FStock)[i] > 0.0)) {
      for (std::int32_t t = i; t <= FNowStep; ++t) FStock->SetValue(t, 0.0);
      FValid = false;
      return false;
    }
  }
  FValid = true;
  return true;
}

void TNegExp::PredictRate(TVector& rate, TVariateArray& values) {
  if (values.size() < 2)
    throw EPopulation(std::string(kPopulationIndexError) + ": PredictRate needs two values");
  if (rate.GetLength() < FNowStep) {
    throw EPopulation(std::string(kPopulationIndexError) +
                      ": PredictRate needs one rate per historical step");
  }
  // a_i accumulates the ratios h, so a_i = S_i / S_0. Worked with S = 1, e^-0.3 and rate {1, 2}:
  // sumA = 1 + 2h, and s_1 = h × 0 - 1 = -1, so sumS = -2.
  double a = 1.0, s = 0.0, sumA = 0.0, sumS = 0.0;
  for (std::int32_t i = 0; i < FNowStep; ++i) {
    if (i > 0) {
      const double h = (*FStock)[i] / (*FStock)[i - 1];
      a *= h;
      s = h * s - (*FStock)[i - 1];
      sumS += rate[i] * s;
    }
    sumA += rate[i] * a;
  }
  values[0] = sumA;
  values[1] = sumS;
}

// ---------------------------------------------------------------------------------------------
// Projection

bool TNegExp::Project(const TVariateArray& values) {
  // A frame without any step past 0 leaves the states alone and reports the last validity.
  if (FEndStep < 1) return FValid;
  TFPGuard guard;
  bool ok = true;
  try {
    GetValuesFrom(values);
    FitWeightsToFrame();
    const std::int32_t A = FLastAge, G = GearCount(), now = FNowStep;
    const double M = FValues[pM];
    // This also rejects NaN M. A must be at least 1 because the steps read age A - 1. M > 0 keeps
    // 1 - e^(-Z_A) away from 0 when no age is fished.
    if (A < 1 || !(M > 0.0)) throw EPopulation(kParameterValueError);
    for (std::int32_t g = 0; g < G; ++g) {
      Gear(g).SelectCatchability(FInstanceNumber);
      // The catch at now is cleared before it is re-accumulated. The current Lc drives the
      // mortalities at now; the new Lc, switched in below, drives the projected steps.
      SetGearCatchAt(g, now, 0.0);
      Gear(g).UseCurrentLc();
    }
    ComputeWeights();
    const auto gearF = [&](std::int32_t g, std::int32_t i) { return FGearAgeF[U(g * (A + 1) + i)]; };

    // Equilibrium now under the current fishing.
    AgeMortalities(now);
    if (!FFishingDefined) throw EPopulation(kParameterValueError);
    double biomass = 0.0;
    // FNumbers receives the equilibrium now and then serves, through n, as the evolving state of
    // every projected step.
    Equilibrium(1.0, FNumbers, biomass);
    std::vector<double>& n = FNumbers;
    double total = 0.0;
    for (std::int32_t g = 0; g < G; ++g) {
      double c = 0.0;
      for (std::int32_t i = 0; i <= A; ++i) {
        const double Z = FAgeF[U(i)] + M;
        // Each gear takes its share F_g / Z of every age's deaths; the plus group dies at 1 -
        // e^(-Z_A) of its own numbers.
        const double dead = i < A ? n[U(i)] - n[U(i)] * std::exp(-Z) : n[U(A)] * -std::expm1(-Z);
        c += gearF(g, i) * dead * FWeightAtAge[U(i)] / Z;
      }
      SetGearCatchAt(g, now, c);
      total += c;
    }
    FCurrentCatch = total;
    FStock->SetValue(now, biomass);
    // Survival from the catch: 1 - C/B = exp(-F).
    FCurrentF = total < biomass ? -std::log1p(-total / biomass) : kInf;

    for (std::int32_t g = 0; g < G; ++g) Gear(g).UseNewLc();
    const std::vector<double>& w = FWeightAtAge;
    // Stops before FEndStep; the final state is copied after the loop.
    for (std::int32_t t = now + 1; t < FEndStep; ++t) {
      double stock = 0.0;
      const bool fished = AgeMortalities(t);
      if (!FFishingDefined) throw EPopulation(kParameterValueError);
      if (!fished) {
        // No fishing at any age: ageing under M alone.
        for (std::int32_t g = 0; g < G; ++g) SetGearCatchAt(g, t, 0.0);
        // The plus group absorbs age A - 1 before that slot is overwritten. The loop below then
        // shifts from the top down, so each n[i] is read before it changes.
        n[U(A)] = (n[U(A)] + n[U(A - 1)]) * std::exp(-M);
        stock = n[U(A)] * w[U(A)];
        for (std::int32_t i = A - 2; i >= 0; --i) {
          n[U(i + 1)] = n[U(i)] * std::exp(-M);
          stock += n[U(i + 1)] * w[U(i + 1)];
        }
      } else {
        // Plus group at Z_A, joined by age A - 1 surviving at its own Z_(A-1).
        const double ZA = FAgeF[U(A)] + M, ZB = FAgeF[U(A - 1)] + M;
        const double dieA = -std::expm1(-ZA);
        // The catches of the plus group and of age A - 1 use the numbers from before the step;
        // n[A] is updated only afterwards.
        const double d = n[U(A - 1)] * std::exp(-ZB);
        const double plusDead = dieA * n[U(A)] * w[U(A)] / ZA;
        const double belowDead = (n[U(A - 1)] - d) * w[U(A - 1)] / ZB;
        for (std::int32_t g = 0; g < G; ++g)
          SetGearCatchAt(g, t, gearF(g, A) * plusDead + gearF(g, A - 1) * belowDead);
        n[U(A)] = n[U(A)] * std::exp(-ZA) + d;
        stock = n[U(A)] * w[U(A)];
        for (std::int32_t i = A - 2; i >= 0; --i) {
          const double Z = FAgeF[U(i)] + M;
          const double di = n[U(i)] * std::exp(-Z);
          const double c = (n[U(i)] - di) * w[U(i)] / Z;
          for (std::int32_t g = 0; g < G; ++g) SetGearCatchAt(g, t, GearCatchAt(g, t) + gearF(g, i) * c);
          n[U(i + 1)] = di;
          stock += di * w[U(i + 1)];
        }
      }
      // This step's recruit.
      n[0] = 1.0;
      stock += w[0];
      FStock->SetValue(t, stock);
    }
    // The last state of the frame repeats the one before it (when that one was projected: a
    // frame that ends now keeps the equilibrium).
    if (FEndStep > now) FStock->SetValue(FEndStep, (*FStock)[FEndStep - 1]);
  } catch (const Error&) {
    ok = false;
  }
  return FinishProjection(guard, ok);
}

// ---------------------------------------------------------------------------------------------
// Reference points

double TNegExp::ResourceState() {
  FitWeightsToFrame();
  if (FLastAge < 1) return 1.0;
  SelectSpecies();
  ComputeWeights();
  const bool fished = AgeMortalities(FNowStep);
  if (!FFishingDefined) return kNaN;
  if (!fished) return 1.0;
  std::vector<double> n;
  double biomass = 0.0;
  Equilibrium(1.0, n, biomass);
  // Also stores the fished equilibrium as the state at now. Worked: 8.54328 / 14.5459 = 0.587.
  FStock->SetValue(FNowStep, biomass);
  return biomass / UnfishedBiomass();
}

double TNegExp::TimeToRecovery(double fraction) {
  FitWeightsToFrame();
  const std::int32_t A = FLastAge;
  if (A < 1) return 0.0;
  SelectSpecies();
  ComputeWeights();
  const double M = FValues[pM];
  std::vector<double> n;
  double biomass = 0.0;
  AgeMortalities(FNowStep);
  if (!FFishingDefined) return kNaN;
  Equilibrium(1.0, n, biomass);
  FStock->SetValue(FNowStep, biomass);
  const double unfished = UnfishedBiomass();
  double r = biomass / unfished;
  // Checked first because !(r < fraction) is true for NaN and would otherwise return 0.
  if (std::isnan(r) || std::isnan(fraction)) return kNaN;
  if (!(r < fraction)) return 0.0;
  const double survive = std::exp(-M);
  const std::vector<double>& w = FWeightAtAge;
  for (int k = 1; k <= kMaxRecoverySteps; ++k) {
    const double previous = r;
    // One step without fishing: every cohort ages under M and a recruit enters.
    n[U(A)] = (n[U(A)] + n[U(A - 1)]) * survive;
    for (std::int32_t i = A - 1; i >= 1; --i) n[U(i)] = n[U(i - 1)] * survive;
    n[0] = 1.0;
    double B = 0.0;
    for (std::int32_t j = 0; j <= A; ++j) B += w[U(j)] * n[U(j)];
    r = B / unfished;
    // Linear interpolation within step k. Worked: r goes 0.685560 then 0.767055 with fraction 0.7,
    // giving 2 - 0.067055 / 0.081495 = 1.17717.
    if (!(r < fraction)) return k - (r - fraction) / (r - previous);
    // Once a step no longer raises r, the level is taken as out of reach.
    if (!(r > previous)) return kInf;  // no longer growing: the level is out of reach
  }
  return kInf;
}

double TNegExp::YieldAtEffort(double x) {
  FitWeightsToFrame();
  if (FLastAge < 1) return 0.0;
  SelectSpecies();
  ComputeWeights();
  AgeMortalities(FNowStep);
  if (!FFishingDefined) return kNaN;
  std::vector<double> n;
  double biomass = 0.0;
  // Scales the mortalities at now by x and stores no state.
  return Equilibrium(x, n, biomass);
}

double TNegExp::SearchMSY(double& multiplier) {
  FitWeightsToFrame();
  // Stays +inf when there is no age structure or no fishing now; becomes NaN with the yield when
  // the fishing is undefined.
  multiplier = kInf;
  if (FLastAge < 1) return 0.0;
  SelectSpecies();
  ComputeWeights();
  const bool fished = AgeMortalities(FNowStep);
  if (!FFishingDefined) {
    multiplier = kNaN;
    return kNaN;
  }
  if (!fished) return 0.0;
  TMathFunction search(1);
  std::vector<double> n;
  // The objective is the equilibrium yield at x[0]. It reuses one scratch vector n, captured by
  // reference, across evaluations.
  search.SetObjective([this, &n](const TVariateArray& x) {
    double biomass = 0.0;
    return Equilibrium(x[0], n, biomass);
  });
  search.SetLowerBound(0, 0.0);
  search.SetUpperBound(0, kMaxMultiplier);
  TVariateArray x = {kStartMultiplier};
  // The search runs over [0, 500] from 0.5. The maximising multiplier is read back from x.
  const double best = search.BrentMax(0, x, kMaxMultiplier, 0.0);
  multiplier = x[0];
  return best;
}

// This and FishingMortalityAtMSY each run a full search and keep a different output.
double TNegExp::MaximumSustainableYield() {
  double x = 0.0;
  return SearchMSY(x);
}

double TNegExp::FishingMortalityAtMSY() {
  double x = 0.0;
  SearchMSY(x);
  return x;
}

void TNegExp::RatiosAtMSY(double /*F*/, double E, double fAtMSY, double& ratio, double& effort) const {
  // The MSY figure passed in is the multiplier x, and F is ignored. With current effort 2, the
  // effort at MSY comes out as 2x and the F ratio as 1/x.
  RatiosFromMultiplier(fAtMSY, E, ratio, effort);
}

double TNegExp::DataUpperLimit(std::int32_t i, const std::vector<const TDataVector*>& columns) const {
  const std::int32_t k = i + 3;
  // Both indices are checked before any dereference. With four columns, i = 1 gives k = 4 and
  // throws. Worked for i = 0: 0.5 × max{3, 8} / min{2, 4} = 2.
  if (i < 0 || U(k) >= columns.size() || !columns[U(k)] || !columns[U(i)]) {
    throw EPopulation(std::string(kPopulationIndexError) + ": data column " + std::to_string(k));
  }
  return 0.5 * columns[U(k)]->MaxValue() / columns[U(i)]->MinValue();
}

}  // namespace qf
