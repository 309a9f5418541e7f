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
void TEnhNegExp::RecruitsFrom(const double S[3], double D, double recruits[3]) const {
  const double rp = FValues[U(epRp)];
  const double h2 = FValues[U(epH2)];
  const double Sw = S[0];
  const double Sh = S[1] + S[2];
  const double d = FSettlementFecundity / (1.0 + FSettlerDensity * (Sw + rp * Sh));
  const double Nw = FWildStage1Survival * d * (Sw + rp * h2 * Sh);
  const double Nh = FStockedStage1Survival * d * rp * (1.0 - h2) * Sh;
  const double z = 1.0 / (1.0 + FRecruitDensity * (Nw + Nh + D));
  recruits[0] = Nw * FWildStage2Survival * z;
  recruits[1] = Nh * FStockedStage2Survival * z;
  recruits[2] = D * FStockedStage2Survival * z;
}

void TEnhNegExp::Recruit(double D) {
  const double S[3] = {FWildSSB, FHatcherySSB, FStockedSSB};
  double R[3];
  RecruitsFrom(S, D, R);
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

// One step a year; every age moves up by one:
//   l = max(Linf - g B_(t-1), f Linf); L_i' = l - (l - L_(i-1)) e^-K;
//   N_i' = N_(i-1) exp(-Z_(i-1)), Z = F(L) - k ln(L / (l (e^K - 1) + L)) for the length L the
//   fish start the step with (k = Mw/(Linf K) wild, Ms/(Linf K) otherwise);
//   plus group N_A' = N_A exp(-Z(L_A)) + N_(A-1) exp(-Z(L_(A-1)));
//   catch (F/Z)(N - N') weighed at the end of the step, each gear taking F_j/F of it.
// Recruitment follows from the spawners aged 1 and over; the recruits then join the stock.
bool TEnhNegExp::Project(const TVariateArray& values) {
  if (FNowStep >= FEndStep) return FValid;
  TFPGuard guard;
  FStockingSize = FCurrentStockingSize;
  // The unexploited state that GetValuesFrom solves works on the numbers and lengths at age:
  // stored ones that start the projection are kept aside.
  const std::int32_t storedAges = AgeCount();
  if (!FStartFromEquilibrium) {
    FKeptNumbers.resize(U(3 * storedAges + 1));
    FKeptLengths = FLengthAtAge;
    for (std::int32_t i = 0; i < storedAges; ++i) {
      FKeptNumbers[U(3 * i)] = FWild[i];
      FKeptNumbers[U(3 * i + 1)] = FHatchery[i];
      FKeptNumbers[U(3 * i + 2)] = FStocked[i];
    }
  }
  GetValuesFrom(values);
  EnsureScratch();
  if (!FStartFromEquilibrium) {
    const std::int32_t ages = AgeCount();
    // A growth rate that changes the age count leaves the stored numbers without ages to go
    // to: they are put back as they were rather than replaced by some other start.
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
  const std::int32_t A = FLastAge;
  const std::int32_t gears = GearCount();
  const double Linf = FValues[U(epLinf)];
  const double K = FValues[U(epK)];
  const double g = FValues[U(epG)];
  const double Lmin = FMinLinfFraction * Linf;
  const double e1 = std::exp(-K);
  const double e2 = std::exp(K) - 1.0;
  const double kw = FValues[U(epMw)] / (Linf * K);
  const double ks = FValues[U(epMs)] / (Linf * K);

  for (std::int32_t j = 0; j < gears; ++j) {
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

  if (FStartFromEquilibrium) {
    SolveEquilibrium();
  } else {
    SumStoredNumbers();
  }
  CatchNow();
  AddToGearCatches(FNowStep);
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

  for (std::int32_t j = 0; j < gears; ++j) Gear(j).UseNewLc();
  SetStockingSize(FNewStockingSize);
  const double D = FNewStockingDensity;

  double* L = FLengthAtAge.data();
  double* W = FWeightAtAge.data();
  double* gearF = FGearF.data();
  double* gearC = FGearCatchNow.data();
  for (std::int32_t t = FNowStep + 1; t <= FEndStep; ++t) {
    const double l = std::max(Linf - g * FTotalBiomass, Lmin);
    for (std::int32_t j = 0; j < gears; ++j) gearC[j] = 0.0;

    // Plus group: its own fish start the step at L_A, the entrants at L_(A-1).
    {
      const double LA = L[A];
      const double Lp = L[A - 1];
      L[A] = l - (l - Lp) * e1;
      W[A] = WeightAt(L[A]);
      const double own[3] = {FWild[A], FHatchery[A], FStocked[A]};
      const double entering[3] = {FWild[A - 1], FHatchery[A - 1], FStocked[A - 1]};
      double survivors[3] = {0.0, 0.0, 0.0};
      double catches[3] = {0.0, 0.0, 0.0};
      const double lengths[2] = {LA, Lp};
      const double* groups[2] = {own, entering};
      double total = 0.0;
      for (int k = 0; k < 2; ++k) {
        const double Lk = lengths[k];
        const double F = FishingAt(t, Lk, true);
        const double lny = std::log(Lk / (l * e2 + Lk));
        const double Zw = F - kw * lny;
        const double Zs = F - ks * lny;
        const double Sw = std::exp(-Zw);
        const double Ss = std::exp(-Zs);
        const double* n = groups[k];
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
          for (std::int32_t j = 0; j < gears; ++j) gearC[j] += W[A] / F * c * gearF[j];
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

    for (std::int32_t i = A - 1; i >= 1; --i) {
      const double Lp = L[i - 1];
      L[i] = l - (l - Lp) * e1;
      W[i] = WeightAt(L[i]);
      const double X = FishingAt(t, Lp, true);
      const double lny = std::log(Lp / (l * e2 + Lp));
      const double Zw = X - kw * lny;
      const double Zs = X - ks * lny;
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
        for (std::int32_t j = 0; j < gears; ++j) gearC[j] += W[i] / X * FCatchAtAge[i] * gearF[j];
      }
      const double m = Maturity(L[i]) * W[i];
      FWildSSB += m * FWild[i];
      FHatcherySSB += m * FHatchery[i];
      FStockedSSB += m * FStocked[i];
      FTotalBiomass += (FWild[i] + FHatchery[i] + FStocked[i]) * W[i];
    }

    Recruit(D);
    FCatchAtAge[0] = 0.0;
    const double m0 = Maturity(L[0]) * W[0];
    FWildSSB += m0 * FWild[0];
    FHatcherySSB += m0 * FHatchery[0];
    FStockedSSB += m0 * FStocked[0];
    FTotalBiomass += (FWild[0] + FHatchery[0] + FStocked[0]) * W[0];
    StockSeries().SetValue(t, FTotalBiomass);
    AddToGearCatches(t);
  }

  FWildBiomass = FHatcheryBiomass = FStockedBiomass = 0.0;
  for (std::int32_t i = 0; i <= A; ++i) {
    FWildBiomass += FWild[i] * W[i];
    FHatcheryBiomass += FHatchery[i] * W[i];
    FStockedBiomass += FStocked[i] * W[i];
  }
  const bool finite =
      std::isfinite(FTotalBiomass) && std::isfinite(FWildBiomass) && std::isfinite(FHatcheryBiomass) &&
      std::isfinite(FStockedBiomass) && std::isfinite(FWildCatch) && std::isfinite(FHatcheryCatch) &&
      std::isfinite(FStockedCatch) && AllFinite(FWild) && AllFinite(FHatchery) && AllFinite(FStocked);
  // An infinite F now (a catch as large as the stock) is a result, not a fault.
  return FinishProjection(guard, finite && !std::isnan(FCurrentF));
}

}  // namespace qf
