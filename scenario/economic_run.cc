// The economic model's part in an analysis run: control costs of a combination, the net present
// value and rent of each draw, their means on the scenario's charts, the projection table and
// the price-cost ratio of the utility.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "scenario/economic_model.h"

namespace qf {
namespace {

// Turns simulated draws into economic results. AddControlCosts sums the costs of the enabled
// controls into FTotalControlCost, which AddDraw passes to EvaluateDraw, whose per-unit profits
// give a discounted net present value and a final rent that feed the two running statistics.
// AddDrawResult instead adds each draw's profits into one projection row with a per-row draw
// count, and FinishRun turns those sums into means; PlotUtility puts the statistics' means on the
// utility and rent series. ClearUtilityStats and ClearProjection reset the accumulators, and
// GetRunState and RestoreRunState copy them, with the run settings, out and back in.
size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

// Two successive time units whose catches and efforts agree to this relative difference are a
// steady state. Relative, so that the unit of effort (and with it the size of catch rates)
// cannot decide when the projection counts as steady.
constexpr double kSteadyTolerance = 1e-8;
// A cost within this of 0 gives no price-cost ratio.
constexpr double kZeroCost = 1e-12;

std::string General(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// Compares against the larger magnitude: 100 and 100.0000001 differ by 1e-7, within 1e-8 x
// 100.0000001, so they count as steady; two zeros give 0 <= 0 and count too.
bool Steady(double now, double before) {
  return std::fabs(now - before) <= kSteadyTolerance * std::max(std::fabs(now), std::fabs(before));
}

// Catch of one species by one gear in a time unit: rate x effort, nothing without effort.
double CatchOf(double rate, double effort) {
  // Zero effort gives zero catch even when the rate is NaN, so a missing rate matters only where a
  // gear fished.
  if (effort == 0.0) return 0.0;
  if (std::isnan(rate) || std::isnan(effort)) throw EUtility(kUtilityMissingValue);
  return rate * effort;
}

}  // namespace

// Sums, over enabled controls, each control's fixed cost plus, for stocking density, the cost per
// fish at each species' size times its density. Example: sizes {10, 20}, densities {0, 5}, a curve
// cost of 2 at size 20 and a fixed density cost of 3 give 0 + 2 x 5 + 3 = 13.
void TEconomicModel::AddControlCosts(const TScenario& s) {
  double total = 0.0;
  for (int code = 0; code < kControlCount; ++code) {
    if (!s.ControlEnabled(code)) continue;
    if (code == ctStockingSize) continue;  // its cost lies in the stocking cost curve
    if (code == ctStockingDensity) {
      const TVariateArray& density = s.GetStepValues(ctStockingDensity);
      const TVariateArray& size = s.GetStepValues(ctStockingSize);
      // Sizes are read at each density index, so the size list must be at least as long.
      if (size.size() < density.size()) throw EUtility(kUtilityIndexError);
      // Cost per time unit of the releases of every species: cost per fish x fish released.
      for (size_t k = 0; k < density.size(); ++k) {
        // Only species that are actually released get the warning.
        if (density[k] != 0.0 && OutsideStockingCostCurve(size[k])) {
          AddWarning("Stocking size " + General(size[k]) +
                     " is outside the stocking cost curve: costed at 0 (species " + std::to_string(k + 1) +
                     ", curve sizes " + General(GetMinStockingSize()) + " to " +
                     General(GetMaxStockingSize()) + ")");
        }
        total += GetStockingCost(size[k]) * density[k];
      }
    }
    total += FControlCosts[U(code)];
  }
  FTotalControlCost = total;
}

void TEconomicModel::ClearUtilityStats() {
  FNpvStat.Clear();
  FRentStat.Clear();
}

// Requires one effort row per gear with at least one time unit, one catch-rate matrix per species
// with one row per gear, and prices and effort costs matching those counts. The first effort row's
// length sets the units read, and longer rows are allowed. Any mismatch throws here, since
// ProfitAt and SteadyAt index without checks.
void TEconomicModel::CheckDrawShape(const TVariateMatrix& effort,
                                    const std::vector<TVariateMatrix>& catchRates) const {
  const size_t gears = U(GearCount());
  if (gears == 0 || effort.size() != gears || effort[0].empty()) throw EUtility(kUtilityDrawShape);
  if (catchRates.size() != U(SpeciesCount())) throw EUtility(kUtilityDrawShape);
  if (FPrices.size() != catchRates.size() || FEffortCosts.size() != gears) throw EUtility(kUtilityDrawShape);
  const size_t units = effort[0].size();
  for (const TVariateArray& e : effort) {
    if (e.size() < units) throw EUtility(kUtilityDrawShape);
  }
  for (const TVariateMatrix& species : catchRates) {
    if (species.size() != gears) throw EUtility(kUtilityDrawShape);
    for (const TVariateArray& rate : species) {
      if (rate.size() < units) throw EUtility(kUtilityDrawShape);
    }
  }
}

// P(t) = sum_s price_s sum_g C[s][g](t) E[g](t) - sum_g cost_g E[g](t) - control costs.
double TEconomicModel::ProfitAt(const TVariateMatrix& effort, const std::vector<TVariateMatrix>& catchRates,
                                size_t t, double controlCost) const {
  double revenue = 0.0;
  for (size_t s = 0; s < catchRates.size(); ++s) {
    double caught = 0.0;
    for (size_t g = 0; g < effort.size(); ++g) caught += CatchOf(catchRates[s][g][t], effort[g][t]);
    revenue += FPrices[s] * caught;
  }
  double effortCost = 0.0;
  for (size_t g = 0; g < effort.size(); ++g) {
    // With no species CatchOf never runs, so a NaN effort is caught here.
    if (std::isnan(effort[g][t])) throw EUtility(kUtilityMissingValue);
    effortCost += FEffortCosts[g] * effort[g][t];
  }
  const double profit = revenue - effortCost - controlCost;
  // An overflowing or NaN profit throws rather than entering the statistics.
  if (!std::isfinite(profit)) throw EUtility(kUtilityNotFinite);
  return profit;
}

// Needs t >= 1. Returns true only when every gear's effort and every species-gear catch at t match
// those at t - 1 within the relative tolerance.
bool TEconomicModel::SteadyAt(const TVariateMatrix& effort, const std::vector<TVariateMatrix>& catchRates,
                              size_t t) const {
  for (size_t g = 0; g < effort.size(); ++g) {
    if (!Steady(effort[g][t], effort[g][t - 1])) return false;
  }
  for (const TVariateMatrix& species : catchRates) {
    for (size_t g = 0; g < effort.size(); ++g) {
      if (!Steady(CatchOf(species[g][t], effort[g][t]), CatchOf(species[g][t - 1], effort[g][t - 1]))) {
        return false;
      }
    }
  }
  return true;
}

TDrawEconomics TEconomicModel::EvaluateDraw(const TVariateMatrix& effort,
                                            const std::vector<TVariateMatrix>& catchRates,
                                            double controlCost) const {
  CheckDrawShape(effort, catchRates);
  // Index of the final time unit; a one-unit draw has last 0, so the loop below never runs.
  const size_t last = effort[0].size() - 1;
  const double r = FDiscountRate;
  const auto profitAt = [&](size_t t) { return ProfitAt(effort, catchRates, t, controlCost); };
  TDrawEconomics draw;
  draw.profitNow = profitAt(0);
  for (size_t t = 1; t <= draw.profits.size(); ++t) {
    // Units past the draw's last are stored as MissingValue.
    draw.profits[t - 1] = t <= last ? profitAt(t) : MissingValue;
  }

  // NPV = sum_t P(t) e^(-r t), explicitly for the first units and then until steady.
  double npv = 0.0;
  // Starting from unit 0's profit gives a one-unit draw a rent. Unit 0 itself never enters the
  // NPV.
  double rent = draw.profitNow;
  const size_t explicitUnits = std::min(U(kUtilityExplicitUnits), last);
  size_t next = 1;  // the first time unit not yet counted
  for (size_t t = 1; t <= last; ++t) {
    rent = profitAt(t);
    // After the explicit units, the first steady unit ends the sum: its profit becomes the rent,
    // and it and all later units are valued by the tail. Example with 2 explicit units: if unit 5
    // matches unit 4, units 1 to 4 are summed, next is 5 and rent is P(5).
    if (t > explicitUnits && SteadyAt(effort, catchRates, t)) break;
    npv += rent * std::exp(-r * static_cast<double>(t));
    next = t + 1;
  }
  // The rent received in every time unit from `next` on: sum_{k>=next} e^(-r k).
  if (r > 0.0) npv += rent * std::exp(-r * static_cast<double>(next)) / -std::expm1(-r);
  if (!std::isfinite(npv)) throw EUtility(kUtilityNotFinite);
  draw.npv = npv;
  draw.rent = rent;
  return draw;
}

// Uses FTotalControlCost, so AddControlCosts must run first for the combination. FProfitNow keeps
// only the latest draw's unit-0 profit.
void TEconomicModel::AddDraw(const TVariateMatrix& effort, const std::vector<TVariateMatrix>& catchRates) {
  const TDrawEconomics draw = EvaluateDraw(effort, catchRates, FTotalControlCost);
  FProfitNow = draw.profitNow;
  FNpvStat.AddObservation(draw.npv);
  FRentStat.AddObservation(draw.rent);
}

void TEconomicModel::AddDrawResult(const TDrawEconomics& draw, std::int32_t row) {
  // The row is checked before any statistic changes, so a bad row leaves every accumulator as it
  // was.
  if (row < 0 || U(row) >= FProjection.size()) throw EUtility(kUtilityIndexError);
  TVariateArray& values = FProjection[U(row)];
  if (values.size() < draw.profits.size()) throw EUtility(kUtilityIndexError);
  // Keeps one draw count per projection row, which FinishRun divides by.
  FProjectionDraws.resize(FProjection.size(), 0);
  FNpvStat.AddObservation(draw.npv);
  FRentStat.AddObservation(draw.rent);
  for (size_t t = 0; t < draw.profits.size(); ++t) values[t] += draw.profits[t];
  ++FProjectionDraws[U(row)];
  FProfitNowSum += draw.profitNow;
  ++FProfitNowDraws;
}

// Plots under key 0 with the current level of dimension 0 as x. With more than one dimension,
// dimension 1's level becomes the 3-D x and dimension 0's level the depth.
void TEconomicModel::PlotUtility(TScenario& s) const {
  const auto level = [&s](int d) {
    const TIntegerArray& steps = s.CurrentStep();
    const TVariateMatrix& levels = s.Levels();
    if (U(d) >= steps.size() || U(d) >= levels.size()) throw EUtility(kUtilityIndexError);
    const std::int32_t step = steps[U(d)];
    if (step < 0 || U(step) >= levels[U(d)].size()) throw EUtility(kUtilityIndexError);
    return levels[U(d)][U(step)];
  };
  const double npv = FNpvStat.GetMean();
  const double rent = FRentStat.GetMean();
  if (s.DimensionCount() > 1) {
    s.Series(rsUtility).AddPoint3D(0, level(1), npv, level(0));
    s.Series(rsRent).AddPoint3D(0, level(1), rent, level(0));
  } else {
    s.Series(rsUtility).AddPoint(0, npv, level(0));
    s.Series(rsRent).AddPoint(0, rent, level(0));
  }
}

// Writes the first FStepCount rows, kUtilityProjectionUnits values each, into result slot 0. Start
// value 0 is FProfitNow, which FinishRun() sets to the mean unit-0 profit.
void TEconomicModel::StoreProjection(TScenario& s) const {
  if (FProjection.size() < U(FStepCount)) throw EUtility(kUtilityIndexError);
  s.SetResultShape(1, kUtilityProjectionUnits);
  for (std::int32_t i = 0; i < FStepCount; ++i) {
    const TVariateArray& row = FProjection[U(i)];
    if (row.size() < U(kUtilityProjectionUnits)) throw EUtility(kUtilityIndexError);
    for (std::int32_t t = 0; t < kUtilityProjectionUnits; ++t) s.SetResult(0, i, t, row[U(t)]);
  }
  s.StartValues()[0] = FProfitNow;
}

void TEconomicModel::ClearProjection() {
  for (TVariateArray& row : FProjection) std::fill(row.begin(), row.end(), 0.0);
  FProjectionDraws.assign(FProjection.size(), 0);
  FProfitNowSum = 0.0;
  FProfitNowDraws = 0;
}

TEconomicModel::TRunState TEconomicModel::GetRunState() const {
  return TRunState{FProjection,       FProjectionDraws, FProfitNowSum, FProfitNowDraws,
                   FTotalControlCost, FPriceCostRatio,  FDiscountRate, FProfitNow,
                   FStepCount,        FNpvStat,         FRentStat};
}

void TEconomicModel::RestoreRunState(const TRunState& state) {
  FProjection = state.projection;
  FProjectionDraws = state.projectionDraws;
  FProfitNowSum = state.profitNowSum;
  FProfitNowDraws = state.profitNowDraws;
  FTotalControlCost = state.totalControlCost;
  FPriceCostRatio = state.priceCostRatio;
  FDiscountRate = state.discountRate;
  FProfitNow = state.profitNow;
  FStepCount = state.stepCount;
  FNpvStat = state.npv;
  FRentStat = state.rent;
}

bool TEconomicModel::FinishRun() {
  // Divides each row by its own draw count, so a row sum of 30 after 3 draws becomes 10; rows
  // without draws become MissingValue. Returns false, leaving FProfitNow unchanged, when no draw
  // reached AddDrawResult.
  FProjectionDraws.resize(FProjection.size(), 0);
  for (size_t i = 0; i < FProjection.size(); ++i) {
    const std::int32_t n = FProjectionDraws[i];
    for (double& x : FProjection[i]) x = n > 0 ? x / n : MissingValue;
  }
  if (FProfitNowDraws == 0) return false;
  FProfitNow = FProfitNowSum / FProfitNowDraws;
  return true;
}

// Scales every row by one shared count, so 30 with 3 valid draws becomes 10. FProfitNow and the
// per-row counts are left as they are.
void TEconomicModel::FinishRun(std::int32_t validDraws) {
  if (validDraws < 1) throw EUtility(kUtilityIndexError);
  const double scale = 1.0 / validDraws;
  for (TVariateArray& row : FProjection) {
    for (double& x : row) x *= scale;
  }
}

// Revenue over effort cost for one time unit. Example: price 2, catch 50, cost 1 per unit of
// effort and effort 20 give 100 / 20 = 5.
void TEconomicModel::EstimatePriceCostRatio(const TVariateArray& catchNow, const TVariateArray& effortNow) {
  FPriceCostRatio = 0.0;
  if (catchNow.size() != U(SpeciesCount()) || effortNow.size() != U(GearCount())) return;
  double cost = 0.0;
  for (size_t g = 0; g < effortNow.size(); ++g) cost += FEffortCosts[g] * effortNow[g];
  // The negated comparison also rejects a NaN cost. In that case, and on a size mismatch or a
  // non-finite ratio, the ratio stays 0.
  if (!(std::fabs(cost) > kZeroCost)) return;
  double revenue = 0.0;
  for (size_t s = 0; s < catchNow.size(); ++s) revenue += FPrices[s] * catchNow[s];
  const double ratio = revenue / cost;
  if (std::isfinite(ratio)) FPriceCostRatio = ratio;
}

void TEconomicModel::TakeScenarioSettings(const TScenario& s) {
  FDiscountRate = s.DefaultDiscount();
}

}  // namespace qf
