// The enhancement model's parameters, derived pre-recruit quantities, the bundled sole example,
// the regime operations and linking.
#include "population/enh_neg_exp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace qf {

namespace {
// Upper bound for the parameters that have no ceiling.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Turns a signed age, gear or parameter index into the size_t that the std::vector members take.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

// One parameter's name, description and bounds. kParams is read by parameter index, so its rows
// must follow the order of the ep constants; for example, epWa reads row 5.
struct ParamInfo {
  const char* name;
  const char* description;
  double lower;
  double upper;
};

// Lower bound of Wa is the squared tolerance, filled in by the constructor.
constexpr ParamInfo kParams[kEnhParamCount] = {
    {"Mw", "Wild natural mortality at unit length", 0.001, kInf},
    {"Ms", "Stock natural mortality at unit length", 0.001, kInf},
    {"Linf", "Asymptotic mean length with biomass=0", 0.001, kInf},
    {"K", "Instantaneous growth rate", 0.001, kInf},
    {"g", "Density-dependent growth factor", 0.0, 1.0},
    {"Wa", "Alpha length-weight", 0.0, kInf},
    {"Wexp", "Length-Weight conversion exponent", 2.0, 4.0},
    {"a", "B&H steepness: recruits per unit of spawning stock biomass", 0.0, kInf},
    {"b", "B&H maximum average recruitment", 0.001, kInf},
    {"rp", "Reproductive performance hatchery : wild", 0.0, kInf},
    {"h2", "Heritability from hatchery to wild", 0.0, 1.0},
    {"L0", "Length at settlement", 0.001, kInf},
    {"A0", "Age at settlement", 0.0, kInf},
    {"Lr", "Length at recruitment", 0.001, kInf},
    {"Ar", "Age at recruitment", 0.001, kInf},
};

// The North Sea sole, parameters 0..14.
constexpr double kSole[kEnhParamCount] = {3, 3,   46, 0.3, 4.6e-05, 1e-08, 3, 25500, 104938271.604938,
                                          1, 0.2, 2,  0,   14,      1};

// trunc(ln 1000 / K) + 1: the age by which 99.9% of growth is done, and at least two ages, as
// the plus group needs an age before it.
double AgeCountForK(double K) {
  // Worked case for K = 0.3: ln 1000 = 6.908, divided by 0.3 is 23.03, truncated to 23, plus 1
  // gives 24 ages. For K = 10 the result is trunc(0.69) + 1 = 1, which the max raises to 2.
  return std::max(2.0, std::trunc(std::log(1000.0) / K) + 1.0);
}
}  // namespace

// The enhancement parameters take offsets 0..kEnhParamCount-1, and the maturity ogive's parameters
// are numbered from kEnhParamCount on. Wexp, rp and h2 are then written straight into FValues, so
// SetValue's side effects do not run.
TEnhNegExp::TEnhNegExp(std::int32_t species) : TPopulation(species), FMaturity(std::make_unique<TOgive>()) {
  SetTitle("Negative exponential enhancement");
  SetParamCount(kEnhParamCount);
  SetChanged(false);
  InitParameters();
  FMaturity->SetTitle("Maturity");
  FMaturity->SetNamePrefix("E");
  FMaturity->SetOgiveType(otLogistic);
  FMaturity->SetDescriptionsPrefixed(true);
  FMaturity->SetCatchability(1.0);
  std::int32_t next = kEnhParamCount;
  FMaturity->AssignOffsets(next);
  SetAgeCount(kEnhNewAgeCount);
  FValues[U(epWexp)] = 3.0;
  FValues[U(epRp)] = 1.0;
  FValues[U(epH2)] = 1.0;
}

// Builds a default model for species 0 first, then calls this class's own Load on the reader.
TEnhNegExp::TEnhNegExp(TReader& r) : TEnhNegExp(0) {
  TEnhNegExp::Load(r);
}

TEnhNegExp::~TEnhNegExp() = default;

void TEnhNegExp::InitParameters() {
  SetDefaultNames();
  for (std::int32_t i = 0; i < kEnhParamCount; ++i) {
    SetLowerBound(i, i == epWa ? FTolerance * FTolerance : kParams[i].lower);
    SetUpperBound(i, kParams[i].upper);
  }
}

void TEnhNegExp::SetDefaultNames() {
  // Names and descriptions are applied only when the model holds all the enhancement parameters;
  // otherwise nothing is set.
  if (FCount < kEnhParamCount) return;
  for (std::int32_t i = 0; i < kEnhParamCount; ++i) SetParamName(i, kParams[i].name);
  SetDefaultDescriptions();
}

void TEnhNegExp::SetDefaultDescriptions() {
  if (FCount < kEnhParamCount) return;
  for (std::int32_t i = 0; i < kEnhParamCount; ++i) SetDescription(i, kParams[i].description);
}

// ---------------------------------------------------------------------------------------------
// Parameters

void TEnhNegExp::SetValue(std::int32_t i, double x) {
  // Indices past the enhancement parameters are ignored, so the maturity ogive's values are not
  // set through this method.
  if (i >= kEnhParamCount) return;
  switch (i) {
    case epMw:
      TModel::SetValue(i, x);
      // The pre-recruit mortality is stored as a factor of Mw. If it is not positive, including
      // NaN, it is seeded from the new Mw. Because Mw already holds x, the factor becomes x/x = 1;
      // for example, Mw = 3 gives a pre-recruit mortality of 3.
      if (!(WildPreRecruitMortality() > 0.0)) SetWildPreRecruitMortality(x);
      break;
    case epMs:
      TModel::SetValue(i, x);
      if (!(StockedPreRecruitMortality() > 0.0)) SetStockedPreRecruitMortality(x);
      break;
    case epLinf:
      TModel::SetValue(i, x);
      // A new Linf is passed to the maturity ogive and to every gear as their maximum length.
      FMaturity->SetMaxLength(x);
      for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).SetMaxLength(x);
      break;
    case epK:
      // The ages are resized before K is stored. If the age count would exceed kMaxVectorLength,
      // the throw leaves both K and the ages unchanged. A K that is not positive is stored as 0
      // and keeps the current age count.
      if (x > 0.0) {
        const double n = AgeCountForK(x);
        if (n > kMaxVectorLength) {
          throw EPopulation(std::string(kParameterValueError) + ": K = " + std::to_string(x) + " gives " +
                            std::to_string(n) + " ages, more than " + std::to_string(kMaxVectorLength));
        }
        SetAgeCount(static_cast<std::int32_t>(n));
        TModel::SetValue(i, x);
      } else {
        TModel::SetValue(i, 0.0);
      }
      break;
    default:
      TModel::SetValue(i, x);
  }
}

void TEnhNegExp::SetAgeCount(std::int32_t n) {
  // Two ages is the minimum, because the plus group needs an age before it.
  if (n < 2 || n > kMaxVectorLength) {
    throw EPopulation(std::string(kParameterValueError) + ": an age count of " + std::to_string(n) +
                      " is outside 2.." + std::to_string(kMaxVectorLength));
  }
  // FLastAge is the index of the plus group, one below the age count.
  FLastAge = n - 1;
  FLengthAtAge.resize(U(n), 0.0);
  FWeightAtAge.resize(U(n), 0.0);
  FWild.SetLength(n);
  FHatchery.SetLength(n);
  FStocked.SetLength(n);
  FCatchAtAge.SetLength(n);
  SizeScratch();
}

void TEnhNegExp::SizeScratch() {
  // The survival and fishing scratch holds one entry more than the age count (FLastAge + 2). The
  // gear scratch keeps at least one entry even when there are no gears.
  const size_t ages = U(FLastAge + 2);
  FSurvWild.resize(ages, 0.0);
  FSurvStock.resize(ages, 0.0);
  FFishing.resize(ages, 0.0);
  const size_t gears = U(std::max(GearCount(), 1));
  FGearF.resize(gears, 0.0);
  FGearCatchNow.resize(gears, 0.0);
  FSavedEffortNow.resize(gears, 0.0);
}

double TEnhNegExp::WildPreRecruitMortality() const {
  // Because the mortality is stored as a factor, changing Mw rescales the wild pre-recruit
  // mortality in proportion.
  return FWildPreRecruitFactor * FValues[U(epMw)];
}

void TEnhNegExp::SetWildPreRecruitMortality(double x) {
  const double m = FValues[U(epMw)];
  // When Mw is not positive the factor holds x itself. Otherwise, Mw = 3 and x = 6 give a factor
  // of 2, so the mortality reads back as 6.
  FWildPreRecruitFactor = m > 0.0 ? x / m : x;
}

double TEnhNegExp::StockedPreRecruitMortality() const {
  return FStockedPreRecruitFactor * FValues[U(epMs)];
}

void TEnhNegExp::SetStockedPreRecruitMortality(double x) {
  const double m = FValues[U(epMs)];
  FStockedPreRecruitFactor = m > 0.0 ? x / m : x;
}

namespace {
// Density dependence of the pre-recruits at FPreRecruitSSB is taken out of the total:
// m = max(0, total - ln(S/b + 1)).
double DensityIndependentRate(double total, double ssb, double b) {
  // Worked cases: total 3 and S = b give 3 - ln 2 = 2.31, while S = 0 leaves the whole total. A
  // zero b makes the log infinite or NaN, and the result is then 0.
  const double m = total - std::log(ssb / b + 1.0);
  return std::isfinite(m) ? std::max(0.0, m) : 0.0;
}
}  // namespace

double TEnhNegExp::WildPreRecruitRate() const {
  // Depends on FPreRecruitSSB, which must hold the intended spawning biomass before the stage
  // survivals are recomputed.
  return DensityIndependentRate(WildPreRecruitMortality(), FPreRecruitSSB, FValues[U(epB)]);
}

double TEnhNegExp::StockedPreRecruitRate() const {
  return DensityIndependentRate(StockedPreRecruitMortality(), FPreRecruitSSB, FValues[U(epB)]);
}

// The stage survivals and densities are recomputed at once, so they always match the current
// stocking size.
void TEnhNegExp::SetStockingSize(double x) {
  FStockingSize = x;
  UpdatePreRecruitSurvival();
}

// Mortality m/L while the length grows linearly at G a step gives survival (L1/L2)^(m/G)
// from L1 to L2. Stage 1 runs from settlement L0 to the stocking size Ls, stage 2 from Ls to
// recruitment Lr. The Beverton-Holt density dependence a/b is split between the stages in
// the proportion (Ls - L0)/(Lr - L0) : the rest, so that with wild fish only the two stages
// together give R = a S / (1 + a S / b).
void TEnhNegExp::UpdatePreRecruitSurvival() {
  const double a = FValues[U(epA)];
  const double b = FValues[U(epB)];
  const double L0 = FValues[U(epL0)];
  const double Lr = FValues[U(epLr)];
  const double Ls = FStockingSize;
  const double G = FPreRecruitGrowth;
  const double mw = WildPreRecruitRate();
  const double ms = StockedPreRecruitRate();
  // Worked case with the sole values L0 = 2, Lr = 14 and growth 12: a stocking size of 2 gives a
  // stage-1 survival of (2/2)^x = 1, so all the wild mortality falls in stage 2.
  FStage1Survival = std::pow(L0 / Ls, mw / G);
  FStage2Survival = std::pow(Ls / Lr, mw / G);
  FWildStage1Survival = FStage1Survival;
  FWildStage2Survival = FStage2Survival;
  FStockedStage1Survival = std::pow(L0 / Ls, ms / G);
  FStockedStage2Survival = std::pow(Ls / Lr, ms / G);
  // a divided by the survival over both stages gives the settlers per unit of spawning biomass, so
  // at low density the two survivals bring the result back to a recruits per unit.
  FSettlementFecundity = a / (FWildStage1Survival * FWildStage2Survival);
  // Worked case with Ls = 8, L0 = 2 and Lr = 14: the fraction is 6/12 = 0.5, so half of a/b goes
  // to the settlers.
  FStockingFraction = (Ls - L0) / (Lr - L0);
  FSettlerDensity = FStockingFraction * a / b;
  if (FSettlementFecundity > 0.0) {
    // The rest of a/b, (1 - fraction) a/b, is divided by fecundity times stage-1 survival, which
    // expresses it per fish entering stage 2.
    FRecruitDensity = (a / b - FSettlerDensity) / (FSettlementFecundity * FWildStage1Survival);
    const double s = a / FSettlementFecundity;
    // s equals the product of the two wild survivals, so s / max(S2, s) equals S1 whenever S1 <=
    // 1. For example, S1 = 0.5 and S2 = 0.4 give s = 0.2, max 0.4, and a result of 0.5.
    FGraphSurvival = s / std::max(FWildStage2Survival, s);
    FGraphRatio = s;
  } else {
    FRecruitDensity = 0.0;
    FGraphSurvival = 0.0;
    FGraphRatio = 0.0;
  }
  // Beverton-Holt recruits at FMaxSSB, which is 0 when FMaxSSB is 0. The settler and stage-1 graph
  // values are back-calculated from this figure.
  FGraphRecruits = a * FMaxSSB / (a * FMaxSSB / b + 1.0);
  FGraphSettlers = FGraphRecruits / (FWildStage1Survival * FWildStage2Survival);
  FGraphStage1 = FGraphSettlers * FWildStage1Survival;
}

void TEnhNegExp::UpdateDerived() {
  const double L0 = FValues[U(epL0)];
  const double Lr = FValues[U(epLr)];
  const double A0 = FValues[U(epA0)];
  const double Ar = FValues[U(epAr)];
  // Growth is per step; the sole's (14 - 2)/(1 - 0) gives 12. The value is 0 when Ar does not
  // exceed A0.
  FPreRecruitGrowth = Ar > A0 ? (Lr - L0) / (Ar - A0) : 0.0;
  // Both stocking sizes are clamped into [L0, Lr], so the stage exponents' length ratios stay at
  // or below 1.
  FStockingSize = std::min(std::max(FStockingSize, L0), Lr);
  FNewStockingSize = std::min(std::max(FNewStockingSize, L0), Lr);
  // b is forced to 1 whenever a is not positive, including NaN.
  if (!(FValues[U(epA)] > 0.0)) FValues[U(epB)] = 1.0;
  // Without a usable pre-recruit growth, the ages, survivals, unexploited state and the bound on g
  // keep their old values.
  if (!(FPreRecruitGrowth > 0.0 && L0 > 0.0 && Lr > L0)) return;
  const double K = FValues[U(epK)];
  if (K > 0.0) {
    const double n = AgeCountForK(K);
    if (n > kMaxVectorLength) {
      throw EPopulation(std::string(kParameterValueError) + ": K = " + std::to_string(K) + " gives " +
                        std::to_string(n) + " ages, more than " + std::to_string(kMaxVectorLength));
    }
    if (static_cast<std::int32_t>(n) != AgeCount()) SetAgeCount(static_cast<std::int32_t>(n));
  }
  UpdatePreRecruitSurvival();
  // SolveUnexploited may overwrite FMaxSSB. The earlier positive value is put back only when the
  // unexploited stock is positive.
  const double keptMaxSSB = FMaxSSB;
  SolveUnexploited();
  const double Linf = FValues[U(epLinf)];
  if (!(FTotalBiomass > 0.0)) {
    SetUpperBound(epG, 1.0);
  } else {
    // Caps g at Linf over the biomass, so Linf - g B cannot fall below zero at that biomass. For
    // example, Linf 46 and a biomass of 460000 give an upper bound of 1e-4.
    SetUpperBound(epG, Linf / FTotalBiomass);
    if (keptMaxSSB > 0.0) FMaxSSB = keptMaxSSB;
  }
  FMaturity->SetMaxLength(Linf);
  for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).SetMaxLength(Linf);
}

void TEnhNegExp::LoadNorthSeaSoleExample() {
  // The values are copied straight into FValues, so K does not resize the ages here; UpdateDerived
  // does that later.
  SetAgeCount(kEnhNewAgeCount);
  for (std::int32_t i = 0; i < kEnhParamCount; ++i) FValues[U(i)] = kSole[i];
  FWildStage1Survival = FWildStage2Survival = 1.0;
  FStockedStage1Survival = FStockedStage2Survival = 1.0;
  // These survivals and densities are replaced by UpdatePreRecruitSurvival inside UpdateDerived,
  // because the sole's pre-recruit growth is valid.
  FSettlerDensity = 4.35e-09;
  FRecruitDensity = 5.22e-09;
  const double Linf = FValues[U(epLinf)];
  // Only the first gear is shaped, with the same logistic, Lc 26 and steepness -1 as the maturity
  // ogive.
  if (GearCount() > 0) {
    TGear& gear = Gear(0);
    gear.SetOgiveType(otLogistic);
    gear.SetMaxLength(Linf);
    gear.SetCatchability(0.3);
    gear.SetLc(26.0);
    gear.SetSteepness(-1.0);
  }
  FMaturity->SetOgiveType(otLogistic);
  FMaturity->SetMaxLength(Linf);
  FMaturity->SetCatchability(1.0);
  FMaturity->SetLc(26.0);
  FMaturity->SetSteepness(-1.0);
  SizeScratch();
  UpdateDerived();
}

// ---------------------------------------------------------------------------------------------
// Population base overrides

void TEnhNegExp::CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) {
  // A missing linked model is created. An existing one must be an enhancement model, otherwise
  // this throws.
  if (!p) p = std::make_unique<TEnhNegExp>(species);
  auto* linked = dynamic_cast<TEnhNegExp*>(p.get());
  if (!linked) {
    throw EPopulation(std::string(kPopulationGeneralError) +
                      ": CreateLinked: the linked population of an enhancement model must be one too");
  }
  // The linked model receives this model's ages, numbers, lengths and weights before the base
  // linking runs. Its scratch is sized last, from its own age and gear counts.
  linked->SetAgeCount(AgeCount());
  linked->FWild = FWild;
  linked->FHatchery = FHatchery;
  linked->FStocked = FStocked;
  linked->FLengthAtAge = FLengthAtAge;
  linked->FWeightAtAge = FWeightAtAge;
  TPopulation::CreateLinked(p, species);
  linked->SizeScratch();
}

bool TEnhNegExp::Hindcast(const TVariateArray& values) {
  // Parameter values are read only when there is catch history (now is past step 0); otherwise the
  // current validity is returned unchanged.
  if (FNowStep > 0) {
    GetValuesFrom(values);
    FValid = true;
  }
  return FValid;
}

double TEnhNegExp::StockNow() const {
  // The current stock is reported as the unexploited biomass.
  return FUnexploitedBiomass;
}

bool TEnhNegExp::SupportsControl(int code) const {
  return code == ctEffort || code == ctLength50 || code == ctStockingDensity || code == ctStockingSize;
}

void TEnhNegExp::SetInitialBounds() {}

void TEnhNegExp::ApplyCurrentRegime(TControlValues& s, std::int32_t& counter) {
  TPopulation::ApplyCurrentRegime(s, counter);
  const std::int32_t k = FInstanceNumber;
  // An enabled control takes its current value. Its target is copied now only when the control is
  // not varied, because ApplyScenarioRegime supplies the new value of varied controls. A disabled
  // control sets new equal to current, so nothing changes.
  if (s.Enabled(ctStockingDensity)) {
    FCurrentStockingDensity = s.Current(ctStockingDensity, k);
    if (!s.Varied(ctStockingDensity)) FNewStockingDensity = s.Target(ctStockingDensity, k);
  } else {
    FNewStockingDensity = FCurrentStockingDensity;
  }
  if (s.Enabled(ctStockingSize)) {
    FCurrentStockingSize = s.Current(ctStockingSize, k);
    if (!s.Varied(ctStockingSize)) FNewStockingSize = s.Target(ctStockingSize, k);
  } else {
    FNewStockingSize = FCurrentStockingSize;
  }
}

void TEnhNegExp::ApplyScenarioRegime(TControlValues& s) {
  TPopulation::ApplyScenarioRegime(s);
  const std::int32_t k = FInstanceNumber;
  // Only varied controls take the value in force from the scenario.
  if (s.Varied(ctStockingDensity)) FNewStockingDensity = s.InForce(ctStockingDensity, k);
  if (s.Varied(ctStockingSize)) FNewStockingSize = s.InForce(ctStockingSize, k);
}

// A control the scenario does not use has no values: its current and new values were made
// equal by ApplyCurrentRegime and stay as they are.
void TEnhNegExp::UseScenarioRegimeNow(TControlValues& s) {
  TPopulation::UseScenarioRegimeNow(s);
  const std::int32_t k = FInstanceNumber;
  if (s.Enabled(ctStockingDensity)) FCurrentStockingDensity = s.InForce(ctStockingDensity, k);
  if (s.Enabled(ctStockingSize)) FCurrentStockingSize = s.InForce(ctStockingSize, k);
}

void TEnhNegExp::UseCurrentRegimeNow(TControlValues& s) {
  TPopulation::UseCurrentRegimeNow(s);
  const std::int32_t k = FInstanceNumber;
  if (s.Enabled(ctStockingDensity)) FCurrentStockingDensity = s.Current(ctStockingDensity, k);
  if (s.Enabled(ctStockingSize)) FCurrentStockingSize = s.Current(ctStockingSize, k);
}

// ---------------------------------------------------------------------------------------------
// State access

void TEnhNegExp::SetSpawningBiomass(double wild, double hatchery, double stocked) {
  FWildSSB = wild;
  FHatcherySSB = hatchery;
  FStockedSSB = stocked;
}

void TEnhNegExp::SetNumbersAt(std::int32_t age, double wild, double hatchery, double stocked) {
  // Ages outside 0..FLastAge throw before any of the three arrays is written.
  if (age < 0 || age > FLastAge) {
    throw EPopulation(std::string(kPopulationIndexError) + ": SetNumbersAt: age " + std::to_string(age));
  }
  FWild[age] = wild;
  FHatchery[age] = hatchery;
  FStocked[age] = stocked;
}

void TEnhNegExp::SetLengthAt(std::int32_t age, double L) {
  if (age < 0 || age > FLastAge) {
    throw EPopulation(std::string(kPopulationIndexError) + ": SetLengthAt: age " + std::to_string(age));
  }
  FLengthAtAge[U(age)] = L;
  // The weight is recomputed with each length, so the two arrays stay in step.
  FWeightAtAge[U(age)] = WeightAt(L);
}

// W = Wa L^Wexp; the common cube is multiplied out, as pow dominates the projections' time.
double TEnhNegExp::WeightAt(double L) const {
  const double e = FValues[U(epWexp)];
  // The exact comparison with 3.0 routes only an exponent of exactly 3 to the multiplied cube.
  return FValues[U(epWa)] * (e == 3.0 ? L * L * L : std::pow(L, e));
}

// ---------------------------------------------------------------------------------------------
// Model base extensions

void TEnhNegExp::AssignOffsets(std::int32_t& next) {
  // The enhancement parameters take FFirstIndex onward, then the maturity ogive, then the next
  // model in the chain. GetValuesFrom and PutValuesTo read and write in this same order.
  FFirstIndex = next;
  next += FCount;
  FMaturity->AssignOffsets(next);
  if (GetNext()) GetNext()->AssignOffsets(next);
}

void TEnhNegExp::GetValuesFrom(const TVariateArray& a) {
  TPopulation::GetValuesFrom(a);
  FMaturity->GetValuesFrom(a);
  // Derived quantities are rebuilt from the new values, and this can throw when K implies too many
  // ages.
  UpdateDerived();
}

void TEnhNegExp::PutValuesTo(TVariateArray& a) const {
  TPopulation::PutValuesTo(a);
  FMaturity->PutValuesTo(a);
}

void TEnhNegExp::AppendParamsTo(TModel& target) const {
  TPopulation::AppendParamsTo(target);
  FMaturity->AppendParamsTo(target);
}

void TEnhNegExp::ListParamNames(TStringList& list) const {
  TPopulation::ListParamNames(list);
  FMaturity->ListParamNames(list);
}

void TEnhNegExp::ListParamDescriptions(TStringList& list) const {
  TPopulation::ListParamDescriptions(list);
  FMaturity->ListParamDescriptions(list);
}

bool TEnhNegExp::IsChanged() const {
  // The model counts as changed if either it or its maturity ogive has changed.
  return TPopulation::IsChanged() || FMaturity->IsChanged();
}

void TEnhNegExp::ClearChanged() {
  TPopulation::ClearChanged();
  FMaturity->ClearChanged();
}

}  // namespace qf
