// The enhancement model's recruitment and its projection from the state now through the
// scenario's regime.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "population/enh_neg_exp.h"

namespace qf {

namespace {
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kZero = 1e-12;
}  // namespace

// Two-stage Beverton-Holt recruitment split at the stocking size, from wild spawners Sw and
// hatchery-origin spawners Sh (spawning biomass, weight; hatchery-origin counted with their
// reproductive performance rp, hatchery : wild, dimensionless):
//   settlers per unit spawning biomass d = f / (1 + c1 (Sw + rp Sh))   (numbers per weight),
//   stage-1 survivors Nw = s1w d (Sw + rp h2 Sh) (wild-type) and Nh = s1s d rp (1 - h2) Sh
//   (numbers; h2 the heritability, s1 the survivals to the stocking size, dimensionless),
//   stage-2 factor z = 1 / (1 + c2 (Nw + Nh + D)), the D released fish (numbers) competing in
//   stage 2, recruits (numbers at age 0, length Lr) Nw s2w z, Nh s2s z and D s2s z.
void TEnhNegExp::RecruitsFrom(const double S[3], double D, const double factor[3], double out[3]) const {
  const double rp = FValues[U(epRp)];
  const double h2 = FValues[U(epH2)];
  const double Sw = S[0];
  const double Sh = S[1] + S[2];
  const double d = FSettlementFecundity / (1.0 + FSettlerDensity * (Sw + rp * Sh));
  const double Nw = FWildStage1Survival * d * (Sw + rp * h2 * Sh);
  const double Nh = FStockedStage1Survival * d * rp * (1.0 - h2) * Sh;
  const double z = 1.0 / (1.0 + FRecruitDensity * (Nw + Nh + D));
  out[0] = factor[0] * Nw * FWildStage2Survival * z;
  out[1] = factor[1] * Nh * FStockedStage2Survival * z;
  out[2] = factor[2] * D * FStockedStage2Survival * z;
}

void TEnhNegExp::Recruit(double D) {
  const double S[3] = {FWildSSB, FHatcherySSB, FStockedSSB};
  constexpr double kOne[3] = {1.0, 1.0, 1.0};
  double R[3];
  RecruitsFrom(S, D, kOne, R);
  FWild[0] = R[0];
  FHatchery[0] = R[1];
  FStocked[0] = R[2];
}

void TEnhNegExp::SumStoredNumbers() {
  FWildSSB = FHatcherySSB = FStockedSSB = 0.0;
  FWildBiomass = FHatcheryBiomass = FStockedBiomass = 0.0;
  for (std::int32_t i = 0; i <= FLastAge; ++i) {
    const double W = FWeightAtAge[U(i)];
    const double m = Maturity(FLengthAtAge[U(i)]) * W;
    FWildSSB += m * FWild[i];
    FHatcherySSB += m * FHatchery[i];
    FStockedSSB += m * FStocked[i];
    FWildBiomass += W * FWild[i];
    FHatcheryBiomass += W * FHatchery[i];
    FStockedBiomass += W * FStocked[i];
  }
  FTotalBiomass = FWildBiomass + FHatcheryBiomass + FStockedBiomass;
}

void TEnhNegExp::AddToGearCatches(std::int32_t t) {
  for (std::int32_t g = 0; g < GearCount(); ++g) GearCatchColumn(g).SetValue(t, FGearCatchNow[U(g)]);
}

// What every step of a projection shares: growth (Linf length, K per year, g length per unit
// biomass, the floor f Linf of the asymptote), natural mortality per unit length over Linf K
// (kw wild, ks stocked and hatchery-type, per year) and the shape of the stock.
struct TEnhNegExp::TStepRates {
  std::int32_t A;      // the plus group's age
  std::int32_t gears;  // gear count
  double Linf, g, Lmin;
  double e1;  // e^-K
  double e2;  // e^K - 1
  double kw, ks;
};

// Stored numbers at age that start the projection, kept aside while GetValuesFrom solves the
// unexploited state over them.
void TEnhNegExp::KeepStoredNumbers(std::int32_t storedAges) {
  FKeptNumbers.resize(U(3 * storedAges + 1));
  FKeptLengths = FLengthAtAge;
  for (std::int32_t i = 0; i < storedAges; ++i) {
    FKeptNumbers[U(3 * i)] = FWild[i];
    FKeptNumbers[U(3 * i + 1)] = FHatchery[i];
    FKeptNumbers[U(3 * i + 2)] = FStocked[i];
  }
}

// A growth rate that changes the age count leaves the stored numbers without ages to go to:
// they are put back as they were rather than replaced by some other start.
void TEnhNegExp::RestoreStoredNumbers(std::int32_t storedAges) {
  const std::int32_t ages = AgeCount();
  if (ages != storedAges) SetAgeCount(storedAges);
  for (std::int32_t i = 0; i < storedAges; ++i) {
    FWild[i] = FKeptNumbers[U(3 * i)];
    FHatchery[i] = FKeptNumbers[U(3 * i + 1)];
    FStocked[i] = FKeptNumbers[U(3 * i + 2)];
    FLengthAtAge[U(i)] = FKeptLengths[U(i)];
    FWeightAtAge[U(i)] = WeightAt(FKeptLengths[U(i)]);
  }
  if (ages != storedAges) {
    FValid = false;
    throw EPopulation(std::string(kPopulationIndexError) + ": the stored numbers at age are for " +
                      std::to_string(storedAges) + " ages, the growth rate gives " + std::to_string(ages));
  }
}

// The state now (the equilibrium of the current regime or the stored numbers), its catch by
// gear, the yield now (weight per year), the catch now and the F now, -ln(1 - C/B) per year.
void TEnhNegExp::StartFromNow() {
  if (FStartFromEquilibrium) {
    SolveEquilibrium();
  } else {
    SumStoredNumbers();
  }
  CatchNow();
  AddToGearCatches(FNowStep);
  const std::int32_t gears = GearCount();
  FYieldNow = 0.0;
  for (std::int32_t j = 0; j < gears; ++j) FYieldNow += FGearCatchNow[U(j)];
  // The economic model reads the catch now from here.
  FCurrentCatch = FYieldNow;
  if (FTotalBiomass > 0.0) {
    const double e = 1.0 - FYieldNow / FTotalBiomass;
    FCurrentF = e > 0.0 ? -std::log(e) : kInf;
  } else {
    FCurrentF = 0.0;
  }
  StockSeries().SetValue(FNowStep, FTotalBiomass);
}

// The plus group through step t: its own fish start at L_A, the entrants from age A - 1 at
// L_(A-1); N_A' = N_A e^-Z(L_A) + N_(A-1) e^-Z(L_(A-1)), the catch (F/Z) N (1 - e^-Z) weighed
// at the new L_A. Starts the step's catch, spawning biomass and total biomass sums.
void TEnhNegExp::StepPlusGroup(std::int32_t t, double l, const TStepRates& k) {
  const std::int32_t A = k.A;
  double* L = FLengthAtAge.data();
  double* W = FWeightAtAge.data();
  double* gearF = FGearF.data();
  double* gearC = FGearCatchNow.data();
  const double LA = L[A];
  const double Lp = L[A - 1];
  L[A] = l - (l - Lp) * k.e1;
  W[A] = WeightAt(L[A]);
  const double own[3] = {FWild[A], FHatchery[A], FStocked[A]};
  const double entering[3] = {FWild[A - 1], FHatchery[A - 1], FStocked[A - 1]};
  double survivors[3] = {0.0, 0.0, 0.0};
  double catches[3] = {0.0, 0.0, 0.0};
  const double lengths[2] = {LA, Lp};
  const double* groups[2] = {own, entering};
  double total = 0.0;
  for (int m = 0; m < 2; ++m) {
    const double Lk = lengths[m];
    const double F = FishingAt(t, Lk, true);
    const double lny = std::log(Lk / (l * k.e2 + Lk));
    const double Zw = F - k.kw * lny;
    const double Zs = F - k.ks * lny;
    const double Sw = std::exp(-Zw);
    const double Ss = std::exp(-Zs);
    const double* n = groups[m];
    survivors[0] += n[0] * Sw;
    survivors[1] += n[1] * Ss;
    survivors[2] += n[2] * Ss;
    if (std::fabs(F) > kZero) {
      const double cw = n[0] * F * (1.0 - Sw) / Zw;
      const double ch = n[1] * F * (1.0 - Ss) / Zs;
      const double cs = n[2] * F * (1.0 - Ss) / Zs;
      catches[0] += cw;
      catches[1] += ch;
      catches[2] += cs;
      const double c = cw + ch + cs;
      total += c;
      for (std::int32_t j = 0; j < k.gears; ++j) gearC[j] += W[A] / F * c * gearF[j];
    }
  }
  FWild[A] = survivors[0];
  FHatchery[A] = survivors[1];
  FStocked[A] = survivors[2];
  FCatchAtAge[A] = total;
  FWildCatch = catches[0] * W[A];
  FHatcheryCatch = catches[1] * W[A];
  FStockedCatch = catches[2] * W[A];
  const double m = Maturity(L[A]) * W[A];
  FWildSSB = m * FWild[A];
  FHatcherySSB = m * FHatchery[A];
  FStockedSSB = m * FStocked[A];
  FTotalBiomass = (FWild[A] + FHatchery[A] + FStocked[A]) * W[A];
}

// Ages A - 1 down to 1 through step t: N_i' = N_(i-1) e^-Z(L_(i-1)), L_i' = l - (l - L_(i-1)) e^-K,
// the catch (F/Z)(N - N') weighed at L_i'; adds to the step's sums.
void TEnhNegExp::StepCohorts(std::int32_t t, double l, const TStepRates& k) {
  double* L = FLengthAtAge.data();
  double* W = FWeightAtAge.data();
  double* gearF = FGearF.data();
  double* gearC = FGearCatchNow.data();
  for (std::int32_t i = k.A - 1; i >= 1; --i) {
    const double Lp = L[i - 1];
    L[i] = l - (l - Lp) * k.e1;
    W[i] = WeightAt(L[i]);
    const double X = FishingAt(t, Lp, true);
    const double lny = std::log(Lp / (l * k.e2 + Lp));
    const double Zw = X - k.kw * lny;
    const double Zs = X - k.ks * lny;
    const double oldW = FWild[i - 1], oldH = FHatchery[i - 1], oldS = FStocked[i - 1];
    FWild[i] = std::exp(-Zw) * oldW;
    FHatchery[i] = std::exp(-Zs) * oldH;
    FStocked[i] = std::exp(-Zs) * oldS;
    if (std::fabs(X) <= kZero) {
      FCatchAtAge[i] = 0.0;
    } else {
      const double cs = X / Zs * (oldS - FStocked[i]);
      const double ch = X / Zs * (oldH - FHatchery[i]);
      const double cw = X / Zw * (oldW - FWild[i]);
      FCatchAtAge[i] = cs + ch + cw;
      FStockedCatch += cs * W[i];
      FHatcheryCatch += ch * W[i];
      FWildCatch += cw * W[i];
      for (std::int32_t j = 0; j < k.gears; ++j) gearC[j] += W[i] / X * FCatchAtAge[i] * gearF[j];
    }
    const double m = Maturity(L[i]) * W[i];
    FWildSSB += m * FWild[i];
    FHatcherySSB += m * FHatchery[i];
    FStockedSSB += m * FStocked[i];
    FTotalBiomass += (FWild[i] + FHatchery[i] + FStocked[i]) * W[i];
  }
}

// The recruits of the spawners aged 1 and over and D fish released (numbers per year) join
// the stock at age 0.
void TEnhNegExp::StepRecruits(double D) {
  const double* L = FLengthAtAge.data();
  const double* W = FWeightAtAge.data();
  Recruit(D);
  FCatchAtAge[0] = 0.0;
  const double m0 = Maturity(L[0]) * W[0];
  FWildSSB += m0 * FWild[0];
  FHatcherySSB += m0 * FHatchery[0];
  FStockedSSB += m0 * FStocked[0];
  FTotalBiomass += (FWild[0] + FHatchery[0] + FStocked[0]) * W[0];
}

// Component biomasses of the last step; true when the state and catches are all finite.
bool TEnhNegExp::FinishComponents() {
  const double* W = FWeightAtAge.data();
  FWildBiomass = FHatcheryBiomass = FStockedBiomass = 0.0;
  for (std::int32_t i = 0; i <= FLastAge; ++i) {
    FWildBiomass += FWild[i] * W[i];
    FHatcheryBiomass += FHatchery[i] * W[i];
    FStockedBiomass += FStocked[i] * W[i];
  }
  return std::isfinite(FTotalBiomass) && std::isfinite(FWildBiomass) && std::isfinite(FHatcheryBiomass) &&
         std::isfinite(FStockedBiomass) && std::isfinite(FWildCatch) && std::isfinite(FHatcheryCatch) &&
         std::isfinite(FStockedCatch) && AllFinite(FWild) && AllFinite(FHatchery) && AllFinite(FStocked);
}

// One step a year; every age moves up by one:
//   l = max(Linf - g B_(t-1), f Linf) (length; B total biomass, weight);
//   L_i' = l - (l - L_(i-1)) e^-K (K per year);
//   N_i' = N_(i-1) exp(-Z_(i-1)), Z = F(L) - k ln(L / (l (e^K - 1) + L)) per year for the
//   length L the fish start the step with (k = Mw/(Linf K) wild, Ms/(Linf K) otherwise; M
//   per year at unit length);
//   plus group N_A' = N_A exp(-Z(L_A)) + N_(A-1) exp(-Z(L_(A-1)));
//   catch (F/Z)(N - N') in numbers, weighed at the end of the step, each gear taking F_j/F.
// Recruitment follows from the spawners aged 1 and over; the recruits then join the stock.
bool TEnhNegExp::Project(const TVariateArray& values) {
  if (FNowStep >= FEndStep) return FValid;
  TFPGuard guard;
  FStockingSize = FCurrentStockingSize;
  const std::int32_t storedAges = AgeCount();
  if (!FStartFromEquilibrium) KeepStoredNumbers(storedAges);
  GetValuesFrom(values);
  EnsureScratch();
  if (!FStartFromEquilibrium) RestoreStoredNumbers(storedAges);
  const double Linf = FValues[U(epLinf)];
  const double K = FValues[U(epK)];
  const TStepRates k{FLastAge,
                     GearCount(),
                     Linf,
                     FValues[U(epG)],
                     FMinLinfFraction * Linf,
                     std::exp(-K),
                     std::exp(K) - 1.0,
                     FValues[U(epMw)] / (Linf * K),
                     FValues[U(epMs)] / (Linf * K)};

  for (std::int32_t j = 0; j < k.gears; ++j) {
    TGear& gear = Gear(j);
    gear.SelectCatchability(FInstanceNumber);
    gear.UseCurrentLc();
    TDataVector& column = GearCatchColumn(j);
    for (std::int32_t t = FNowStep; t <= FEndStep; ++t) column.SetValue(t, 0.0);
  }
  // Without growth from settlement to recruitment (UpdateDerived stopped early) the pre-recruit
  // survivals are those of earlier parameters, or undefined: nothing sound can be projected.
  const double L0 = FValues[U(epL0)];
  const double Lr = FValues[U(epLr)];
  if (!(FPreRecruitGrowth > 0.0 && L0 > 0.0 && Lr > L0)) return FinishProjection(guard, false);

  StartFromNow();

  for (std::int32_t j = 0; j < k.gears; ++j) Gear(j).UseNewLc();
  SetStockingSize(FNewStockingSize);
  const double D = FNewStockingDensity;
  for (std::int32_t t = FNowStep + 1; t <= FEndStep; ++t) {
    const double l = std::max(k.Linf - k.g * FTotalBiomass, k.Lmin);
    for (std::int32_t j = 0; j < k.gears; ++j) FGearCatchNow[U(j)] = 0.0;
    StepPlusGroup(t, l, k);
    StepCohorts(t, l, k);
    StepRecruits(D);
    StockSeries().SetValue(t, FTotalBiomass);
    AddToGearCatches(t);
  }
  const bool finite = FinishComponents();
  // An infinite F now (a catch as large as the stock) is a result, not a fault.
  return FinishProjection(guard, finite && !std::isnan(FCurrentF));
}

}  // namespace qf
