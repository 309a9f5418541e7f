// The enhancement model's reference points: the state against the unexploited biomass, the
// maximum sustainable yield over multiples of the current effort, and the recovery time along
// the projection.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "numeric/brent.h"
#include "population/enh_neg_exp.h"

namespace qf {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
// Bracket of the MSY search: multipliers grow by 1/0.723607 (two golden sections) from 0.5
// until the yield falls, and never beyond 500.
constexpr double kFirstMultiplier = 0.5;
constexpr double kBracketGrowth = 1.381966;
constexpr double kMaxMultiplier = 500.0;
// The yield is flat at its maximum: a multiplier to 1e-6 gives the yield to ~1e-12, below the
// noise of the equilibrium itself.
constexpr double kMultiplierTolerance = 1e-6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kCheckParameters = "Error in routine: Check population parameters";
}  // namespace

double TEnhNegExp::ResourceState() {
  if (!(FUnexploitedBiomass > 0.0)) return 0.0;
  SolveEquilibrium();
  return FTotalBiomass / FUnexploitedBiomass;
}

// The multiplier x of the current effort that maximises the equilibrium yield: bracketed by
// growing x while the yield rises, then Brent's maximisation inside the bracket. Both are 0
// when even x = 0.5 yields nothing.
void TEnhNegExp::SearchMSY(double& msy, double& multiplier) {
  msy = multiplier = 0.0;
  double x = kFirstMultiplier;
  double y = YieldAtEffort(x);
  if (!(y > 0.0)) return;
  double best = 0.0;
  double lower = 0.0;
  double previous = 0.0;
  while (y >= best && x < kMaxMultiplier) {
    if (y > best) lower = previous;
    best = y;
    previous = x;
    x = std::min(kBracketGrowth * x, kMaxMultiplier);
    y = YieldAtEffort(x);
  }
  if (y >= best) {
    // Still rising at the bound: the bound is the maximiser.
    msy = y;
    multiplier = x;
    return;
  }
  const int iterations = FSearchLimits.msyIterations;
  const TMaximum m = MaximiseBrent([this](double t) { return YieldAtEffort(t); }, lower, x, previous, best,
                                   {.relTolerance = kMultiplierTolerance, .iterations = iterations});
  if (!m.converged) {
    throw EPopulation(std::string(kCheckParameters) + " (the MSY effort multiplier did not settle in " +
                      std::to_string(iterations) + " iterations)");
  }
  msy = m.value;
  multiplier = m.x;
}

// A failed search is no MSY of 0: both are missing, and the statistics count them apart.
void TEnhNegExp::GuardedMSY(double& msy, double& multiplier) {
  try {
    SearchMSY(msy, multiplier);
  } catch (const Error& e) {
    SetMessage(e.what());
    msy = multiplier = kNaN;
  }
}

double TEnhNegExp::MaximumSustainableYield() {
  double msy = 0.0, x = 0.0;
  GuardedMSY(msy, x);
  return msy;
}

double TEnhNegExp::FishingMortalityAtMSY() {
  double msy = 0.0, x = 0.0;
  GuardedMSY(msy, x);
  return x;
}

double TEnhNegExp::RelativeYield(double x) {
  return FYieldNow > 0.0 ? YieldAtEffort(x) / FYieldNow : 0.0;
}

// The first step from now at which the biomass exceeds the fraction p of the unexploited
// biomass, interpolated linearly from the step before it; 0 when it is already there now. A
// stock that does not get there before the last step has not recovered: +inf, as for any
// state never reached.
double TEnhNegExp::TimeToRecovery(double p) {
  if (!FValid || !(FUnexploitedBiomass > 0.0)) return 0.0;
  double before = 0.0;
  for (std::int32_t t = FNowStep; t < FEndStep; ++t) {
    const double r = StockAt(t) / FUnexploitedBiomass;
    if (r > p) {
      if (t == FNowStep) return 0.0;
      return (t - FNowStep) - (r - p) / (r - before);
    }
    before = r;
  }
  return kInf;
}

double TEnhNegExp::DataUpperLimit(std::int32_t i, const std::vector<const TDataVector*>& columns) const {
  const auto n = static_cast<std::int64_t>(columns.size());
  if (i < 0 || i + 3 >= n || !columns[static_cast<size_t>(i)] || !columns[static_cast<size_t>(i + 3)]) {
    throw EPopulation(std::string(kPopulationIndexError) + ": DataUpperLimit: no columns " +
                      std::to_string(i) + " and " + std::to_string(i + 3) + " among " + std::to_string(n));
  }
  return 0.5 * columns[static_cast<size_t>(i + 3)]->MaxValue() / columns[static_cast<size_t>(i)]->MinValue();
}

// Reference point 3 is a multiplier x of the current effort: the current F over the F at MSY
// is 1/x and the effort at MSY is E x; the optimum F is x' times the current F for the
// optimum multiplier x'.
void TEnhNegExp::ComputeReferencePoints(const TUtilityFunction& u) {
  auto& rp = FReferencePoints;
  rp[rpCurrentStatus] = ResourceState();
  // One search gives both the MSY and its multiplier.
  GuardedMSY(rp[rpMSY], rp[rpFAtMSY]);
  rp[rpCatchToMSY] = CatchToMSY(rp[rpMSY]);
  RatiosAtMSY(FCurrentF, CurrentEffort(), rp[rpFAtMSY], rp[rpFToFAtMSY], rp[rpEffortAtMSY]);
  OptimumFromMultiplier(OptimumMultiplier(u), FCurrentF, static_cast<bool>(u), rp[rpOptimumF],
                        rp[rpFToOptimumF]);
  rp[rpTimeToUnexploited] = TimeToRecovery(0.7);
  const double state = ResourceState();
  rp[rpUnexploitedCpue] = IsZeroValue(state) ? 0.0 : 1.0 / state;
}

double TEnhNegExp::CatchToMSY(double msy) const {
  if (std::isnan(msy)) return kNaN;
  return msy > 0.0 ? FYieldNow / msy : 0.0;
}

double TEnhNegExp::CatchToMSYRatio() {
  return CatchToMSY(MaximumSustainableYield());
}

void TEnhNegExp::RatiosAtMSY(double /*F*/, double E, double fAtMSY, double& ratio, double& effort) const {
  RatiosFromMultiplier(fAtMSY, E, ratio, effort);
}

double TEnhNegExp::OptimumF(const TUtilityFunction& u) {
  double optimumF = 0.0, inverse = 0.0;
  OptimumFromMultiplier(OptimumMultiplier(u), FCurrentF, static_cast<bool>(u), optimumF, inverse);
  return optimumF;
}

}  // namespace qf
