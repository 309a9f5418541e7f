// Reference points, the optimum fishing level, catch rates and relative trajectories.
#include <cmath>
#include <limits>
#include <string>

#include "numeric/brent.h"
#include "population/population.h"
#include "stats/pdf_vector.h"

namespace qf {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kGoldenRatio = 1.618034;
// A utility that keeps growing with the multiplier would expand the bracket for ever; 100
// expansions reach a multiplier of about 1e21.
constexpr int kMaxExpansions = 100;
// The optimum multiplier to 0.1%.
constexpr double kOptimumTolerance = 0.001;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
}  // namespace

double TPopulation::ReferencePoint(int i) const {
  if (i < 0 || i >= kReferencePointCount) {
    throw EPopulation(std::string(kPopulationIndexError) + ": reference point " + std::to_string(i));
  }
  return FReferencePoints[static_cast<size_t>(i)];
}

double TPopulation::CurrentFishingMortality() {
  double F = 0.0;
  for (std::int32_t g = 0; g < GearCount(); ++g)
    F += Gear(g).SpeciesFishingMortality(FNowStep, FInstanceNumber);
  return F;
}

double TPopulation::CurrentEffort() const {
  double E = 0.0;
  for (std::int32_t g = 0; g < GearCount(); ++g) E += GearEffortAt(g, FNowStep);
  return E;
}

// With F at MSY an instantaneous rate: current F / F at MSY, and the effort that gives F at
// MSY when F is proportional to effort, E Fmsy / F.
void TPopulation::RatiosFromFAtMSY(double F, double E, double fMsy, double& ratio, double& effort) {
  if (std::isinf(fMsy)) {
    ratio = effort = kInf;
    return;
  }
  // An MSY at no fishing makes any fishing infinitely above it; 0/0 (no fishing either) is 0.
  ratio = fMsy != 0.0 ? F / fMsy : (F > 0.0 ? kInf : 0.0);
  effort = F > 0.0 ? E * fMsy / F : kInf;
}

// With F at MSY = x F: F / (x F) = 1/x, and the effort at MSY is x E.
void TPopulation::RatiosFromMultiplier(double x, double E, double& ratio, double& effort) {
  if (std::isnan(x)) {
    ratio = effort = kNaN;
  } else if (std::isinf(x)) {
    ratio = effort = kInf;
  } else if (x > 0.0) {
    ratio = 1.0 / x;
    effort = E * x;
  } else {
    ratio = effort = 0.0;
  }
}

// The optimum F is x F; the ratio of the current F to it is 1/x.
void TPopulation::OptimumFromMultiplier(double x, double F, bool haveUtility, double& optimumF,
                                        double& inverse) {
  if (!haveUtility) {
    optimumF = inverse = 0.0;
  } else if (std::isnan(x)) {
    optimumF = inverse = kNaN;
  } else if (x > 0.0) {
    optimumF = x * F;
    inverse = 1.0 / x;
  } else {
    optimumF = 0.0;
    inverse = kInf;
  }
}

double TPopulation::OptimumMultiplier(const TUtilityFunction& u) {
  if (!u) return 0.0;
  TVariateArray point(2);
  auto g = [&](double x) {
    point[0] = RelativeYield(x);
    point[1] = x;
    return u(point);
  };
  const double g1 = g(1.0);
  double c = kGoldenRatio;
  double gc = g(c);
  for (int n = 0; g1 < gc && n < kMaxExpansions; ++n) {
    c *= kGoldenRatio;
    gc = g(c);
  }
  if (g1 == gc || g(0.0) == g1) return 1.0;
  const TMaximum m = MaximiseBrent(g, 0.0, c, 1.0, g1,
                                   {.relTolerance = kOptimumTolerance, .iterations = FOptimumIterations});
  if (!m.converged) {
    SetMessage("Optimum search failed (the multiplier did not settle in " +
               std::to_string(FOptimumIterations) + " iterations)");
    return kNaN;
  }
  return m.x;
}

double TPopulation::OptimumMultiplierInverse(const TUtilityFunction& u) {
  const double x = OptimumMultiplier(u);
  return x > 0.0 ? 1.0 / x : kInf;
}

double TPopulation::CatchToMSYRatio() {
  const double msy = MaximumSustainableYield();
  if (std::isnan(msy)) return kNaN;  // a failed search
  return msy > 0.0 ? CurrentCatch() / msy : 0.0;
}

void TPopulation::RatiosAtMSY(double F, double E, double fAtMSY, double& ratio, double& effort) const {
  RatiosFromFAtMSY(F, E, fAtMSY, ratio, effort);
}

double TPopulation::FToFAtMSYRatio() {
  const double fAtMSY = FishingMortalityAtMSY();
  double ratio = 0.0, effort = 0.0;
  RatiosAtMSY(CurrentFishingMortality(), CurrentEffort(), fAtMSY, ratio, effort);
  return ratio;
}

double TPopulation::EffortAtMSY() {
  const double fAtMSY = FishingMortalityAtMSY();
  double ratio = 0.0, effort = 0.0;
  RatiosAtMSY(CurrentFishingMortality(), CurrentEffort(), fAtMSY, ratio, effort);
  return effort;
}

double TPopulation::OptimumF(const TUtilityFunction& u) {
  double optimumF = 0.0, inverse = 0.0;
  OptimumFromMultiplier(OptimumMultiplier(u), CurrentFishingMortality(), static_cast<bool>(u), optimumF,
                        inverse);
  return optimumF;
}

void TPopulation::ComputeReferencePoints(const TUtilityFunction& u) {
  auto& rp = FReferencePoints;
  const double F = CurrentFishingMortality();
  const double E = CurrentEffort();
  rp[rpCurrentStatus] = ResourceState();
  rp[rpMSY] = MaximumSustainableYield();
  // Taken from the catch now, never from the gear columns, which may hold rates.
  rp[rpCatchToMSY] = std::isnan(rp[rpMSY]) ? kNaN : rp[rpMSY] > 0.0 ? CurrentCatch() / rp[rpMSY] : 0.0;
  rp[rpFAtMSY] = FishingMortalityAtMSY();
  RatiosAtMSY(F, E, rp[rpFAtMSY], rp[rpFToFAtMSY], rp[rpEffortAtMSY]);
  OptimumFromMultiplier(OptimumMultiplier(u), F, static_cast<bool>(u), rp[rpOptimumF], rp[rpFToOptimumF]);
  rp[rpTimeToUnexploited] = TimeToRecovery(0.7);
  rp[rpUnexploitedCpue] = IsZeroValue(rp[rpCurrentStatus]) ? 0.0 : 1.0 / rp[rpCurrentStatus];
}

// ---------------------------------------------------------------------------------------------
// Catch rates and trajectories

void TPopulation::ConvertCatchToRate() {
  FGearCatchRate.resize(U(GearCount()));
  for (std::int32_t g = 0; g < GearCount(); ++g) {
    const TDataVector& catches = GearCatchColumn(g);
    const TDataVector& effort = Gear(g).Effort();
    TVector& rate = FGearCatchRate[U(g)];
    rate.SetLength(catches.GetLength());
    for (int t = 0; t <= catches.GetHigh(); ++t) {
      const double c = catches[t];
      const double e = t <= effort.GetHigh() ? effort[t] : MissingValue;
      if (!IsMissing(c) && std::fabs(c) <= kZeroTolerance) {
        rate[t] = 0.0;
      } else if (IsMissing(e) || std::fabs(e) <= kZeroTolerance) {
        rate[t] = MissingValue;
      } else {
        rate[t] = c / e;
      }
    }
  }
  FHasRates = true;
}

double TPopulation::GearCatchRateAt(std::int32_t g, std::int32_t t) const {
  CheckStep(t, "GearCatchRateAt");
  if (!FHasRates || g < 0 || U(g) >= FGearCatchRate.size() || t > FGearCatchRate[U(g)].GetHigh()) {
    throw EPopulation(std::string(kPopulationIndexError) + ": GearCatchRateAt: no rate for gear " +
                      std::to_string(g) + " at step " + std::to_string(t));
  }
  return FGearCatchRate[U(g)][t];
}

bool TPopulation::RelativeTrajectory(TStat& target) {
  const double s = StockNow();
  if (!(s > 0.0) || !std::isfinite(s)) {
    ++FSkippedTrajectories;
    return false;
  }
  if (auto* density = dynamic_cast<TPDFVector*>(&target)) {
    for (std::int32_t t = FNowStep; t <= FEndStep; ++t) density->AddObservation((*FStock)[t] / s);
    return true;
  }
  FTrajectory.SetLength(FStock->GetLength());
  for (int t = 0; t <= FStock->GetHigh(); ++t) FTrajectory[t] = (*FStock)[t] / s;
  target.AddVector(FTrajectory);
  return true;
}

}  // namespace qf
