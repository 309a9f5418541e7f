/*
 * Exercises TEconomicModel through its public interface with gtest: settings and counts, the
 * price-cost ratio and utility, the net present value and rent of single draws, control costs
 * taken from a scenario, chart and projection-table output, the stocking cost curve and the stream
 * format. Small helpers build the inputs. Model sets prices and effort costs from two arrays.
 * Profits turns a profit series into one gear of effort 1 and one species whose catch rate equals
 * the profit. ControlledScenario and SetStockingCurve give a known scenario and a log-linear cost
 * curve. Each test builds its own model, so no state passes between tests.
 */
#include "scenario/economic_model.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <sstream>

#include "stream/message_test_support.h"

namespace qf {
namespace {

// Sums of at most a few hundred discounted terms; closed forms agree to rounding.
constexpr double kSum = 1e-9;
// Values that pass through exp(log(x)) once.
constexpr double kLogRoundTrip = 1e-12;

// The default rate, about 0.10536: each time unit keeps 0.9 of a value, so every ten-percent
// expectation compares against this rate.
const double kTenPercent = -std::log(0.9);

// A model with one price per species and one effort cost per gear.
struct Model : TEconomicModel {
  Model(const TVariateArray& prices, const TVariateArray& costs) {
    // Counts come before values, because SetPrice and SetEffortCost raise EUtility for an index at
    // or beyond the count.
    SetSpeciesCount(static_cast<std::int32_t>(prices.size()));
    SetGearCount(static_cast<std::int32_t>(costs.size()));
    for (size_t s = 0; s < prices.size(); ++s) SetPrice(static_cast<std::int32_t>(s), prices[s]);
    for (size_t g = 0; g < costs.size(); ++g) SetEffortCost(static_cast<std::int32_t>(g), costs[g]);
  }
};

// One gear of effort 1 and one species of price 1 at no effort cost: the profit of each time
// unit is the catch rate given for it.
struct ProfitSeries {
  // One row per gear, indexed [g][t].
  TVariateMatrix effort;
  // One matrix per species, indexed [s][g][t].
  std::vector<TVariateMatrix> rates;
};
// Effort is 1 in every unit, so with price 1 and effort cost 0, as the callers use, P(t) = 1 *
// rate * 1 = profits[t]; for example {7, 10} gives profit now 7 and a profit of 10 at t = 1.
ProfitSeries Profits(const TVariateArray& profits) {
  return {TVariateMatrix{TVariateArray(profits.size(), 1.0)}, {TVariateMatrix{profits}}};
}
TVariateArray Constant(size_t units, double x) {
  return TVariateArray(units, x);
}

// --- Settings -------------------------------------------------------------------------------

TEST(EconomicModel, NewModelDiscountsTenPercentOverSixtySixUnitsAndIsNotComplete) {
  TEconomicModel m;
  // GetDiscountPercent is (1 - e^(-r)) * 100 = (1 - 0.9) * 100 = 10.
  EXPECT_NEAR(m.GetDiscountPercent(), 10.0, 1e-12);
  EXPECT_DOUBLE_EQ(m.DiscountRate(), kTenPercent);
  EXPECT_EQ(m.ProjectionHorizon(0.0), 66);  // ln 1000 / -ln 0.9 = 65.56
  EXPECT_FALSE(m.IsComplete());
  EXPECT_EQ(m.GearCount(), 0);
  EXPECT_EQ(m.SpeciesCount(), 0);
  EXPECT_EQ(m.GroupCount(), 0);
  EXPECT_EQ(m.StepCount(), 0);
  EXPECT_EQ(m.PriceCostRatio(), 0.0);
  EXPECT_EQ(m.StockingPointCount(), 0);
}

TEST(EconomicModel, DiscountPercentIsCappedSoTheRateStaysFinite) {
  struct Case {
    double percent;
    double rate;
  };
  // 150 is capped at 99.9999, which leaves 1e-6 and so r = -ln 1e-6, about 13.8. A percent of -5
  // counts as 5 because its absolute value is used, and 0 gives r = 0.
  for (const Case& c : {Case{150.0, -std::log(1e-6)}, Case{5.0, -std::log(0.95)}, Case{-5.0, -std::log(0.95)},
                        Case{0.0, 0.0}, Case{99.9999, -std::log(1e-6)}}) {
    TEconomicModel m;
    m.SetDiscountPercent(c.percent);
    EXPECT_NEAR(m.DiscountRate(), c.rate, 1e-9) << c.percent;
  }
  TEconomicModel m;
  // A NaN percent raises before the rate changes, so the default rate survives.
  EXPECT_THROW(m.SetDiscountPercent(NAN), EUtility);
  EXPECT_DOUBLE_EQ(m.DiscountRate(), kTenPercent);
}

TEST(EconomicModel, ProjectionHorizonRoundsAndNeverExceedsFiveHundred) {
  TEconomicModel m;
  struct Case {
    double x;
    std::int32_t horizon;
  };
  // ln 1000 = 6.9078: over 1.10536 it is 6.249, over 0.01 + 0.10536 it is 59.88.
  for (const Case& c : {Case{1.0, 6}, Case{0.01, 60}, Case{-kTenPercent, 500}, Case{-1.0, 500},
                        Case{1e-6 - kTenPercent, 500}, Case{NAN, 500}, Case{1e9, 0}}) {
    // -kTenPercent makes x + r = 0 and gives 500. With 1e-6 - kTenPercent, x + r = 1e-6 and 6.9 /
    // 1e-6 is capped at 500. NaN also gives 500, and 1e9 rounds to 0.
    EXPECT_EQ(m.ProjectionHorizon(c.x), c.horizon) << c.x;
  }
}

TEST(EconomicModel, GroupNamesExistOnlyWhileGroupsDifferFromSpecies) {
  TEconomicModel m;
  // Setting the species count also sets the group count to 2, so the counts agree and there are no
  // names.
  m.SetSpeciesCount(2);
  EXPECT_EQ(m.GroupCount(), 2);
  EXPECT_TRUE(m.GroupNames().empty());
  // Three groups for two species differ, so names appear.
  m.SetGroupCount(3);
  EXPECT_EQ(m.GroupNames(), (TStringList{"A", "B", "C"}));
  // Now three species match three groups, and the names are cleared.
  m.SetSpeciesCount(3);
  EXPECT_TRUE(m.GroupNames().empty());
  // Past 26 groups the names take two letters.
  m.SetGroupCount(28);
  ASSERT_EQ(m.GroupNames().size(), 28u);
  EXPECT_EQ(m.GroupNames()[25], "Z");
  EXPECT_EQ(m.GroupNames()[27], "AB");
}

TEST(EconomicModel, CountsResizeTheirArraysKeepingValues) {
  // Growing keeps the first price 3 and effort cost 2 and fills the new entries with 0.
  Model m({3.0}, {2.0});
  m.SetSpeciesCount(2);
  m.SetGearCount(3);
  EXPECT_EQ(m.Prices(), (TVariateArray{3.0, 0.0}));
  EXPECT_EQ(m.EffortCosts(), (TVariateArray{2.0, 0.0, 0.0}));
  // A negative count counts as 0, so gear 0 no longer exists and reading its cost raises.
  m.SetGearCount(-1);
  EXPECT_EQ(m.GearCount(), 0);
  EXPECT_THROW(m.SetPrice(2, 1.0), EUtility);
  EXPECT_THROW(m.GetEffortCost(0), EUtility);
  // Control codes are range-checked: 8 lies beyond them and -1 before them.
  EXPECT_THROW(m.SetControlCost(8, 1.0), EUtility);
  EXPECT_THROW(m.GetControlCost(-1), EUtility);
  // Each row has kUtilityProjectionUnits (5) entries.
  m.SetStepCount(3);
  EXPECT_EQ(m.Projection(), TVariateMatrix(3, TVariateArray(5, 0.0)));
}

TEST(EconomicModel, CompleteOnlyWhenEveryPriceAndEffortCostIsPositive) {
  struct Case {
    TVariateArray prices;
    TVariateArray costs;
    bool complete;
  };
  // A zero price, a negative cost, a NaN price (NaN is not above 0), no species or no gears each
  // make the model incomplete.
  for (const Case& c : {Case{{1.0}, {1.0}, true}, Case{{1.0, 2.0}, {1.0, 0.5}, true},
                        Case{{1.0, 0.0}, {1.0}, false}, Case{{1.0}, {2.0, -1.0}, false},
                        Case{{NAN}, {1.0}, false}, Case{{}, {1.0}, false}, Case{{1.0}, {}, false}}) {
    EXPECT_EQ(Model(c.prices, c.costs).IsComplete(), c.complete);
  }
}

// --- Price-cost ratio and utility -------------------------------------------------------------

TEST(EconomicModel, PriceCostRatioIsRevenueNowOverEffortCostNow) {
  struct Case {
    TVariateArray catchNow;
    TVariateArray effortNow;
    double ratio;
  };
  // Prices 2 and 3, costs 1 and 4: revenue 2*10 + 3*20 = 80 against cost 1*5 + 4*2 = 13.
  for (const Case& c :
       {Case{{10.0, 20.0}, {5.0, 2.0}, 80.0 / 13.0}, Case{{10.0, 20.0}, {0.0, 0.0}, 0.0},
        Case{{10.0}, {5.0, 2.0}, 0.0}, Case{{10.0, 20.0}, {5.0}, 0.0}, Case{{NAN, 20.0}, {5.0, 2.0}, 0.0}}) {
    Model m({2.0, 3.0}, {1.0, 4.0});
    // Setting 7 first shows that a rejected estimate sets the ratio to 0 rather than keeping the
    // old value.
    m.SetPriceCostRatio(7.0);
    m.EstimatePriceCostRatio(c.catchNow, c.effortNow);
    // Rejected cases: zero effort cost now, one catch for two species, one effort for two gears,
    // and a NaN catch that makes the ratio not finite.
    EXPECT_NEAR(m.PriceCostRatio(), c.ratio, 1e-12);
  }
}

TEST(EconomicModel, UtilityWeighsRelativeYieldByThePriceCostRatio) {
  Model m({2.0, 3.0}, {1.0, 4.0});
  // This gives a ratio of 80 / 13, about 6.154.
  m.EstimatePriceCostRatio({10.0, 20.0}, {5.0, 2.0});
  // Bound as the population models take it.
  const std::function<double(const TVariateArray&)> u = [&m](const TVariateArray& x) { return m.Utility(x); };
  // x[0], the relative yield, is weighted by the ratio, and x[1], the relative fishing mortality,
  // is subtracted.
  EXPECT_NEAR(u({0.5, 0.25}), 80.0 / 13.0 * 0.5 - 0.25, 1e-12);
  // Zero yield leaves only -1 * 1, whatever the ratio.
  EXPECT_EQ(u({0.0, 1.0}), -1.0);
  EXPECT_THROW(u({1.0}), EUtility);
  EXPECT_THROW(u({}), EUtility);
}

// --- Net present value and rent -----------------------------------------------------------------

TEST(EconomicModel, SteadyProfitOfHundredAtTenPercentHasNpvNineHundredAndRentHundred) {
  // sum over t >= 1 of 100 * 0.9^t = 900 whether the series becomes steady or runs out.
  for (size_t units : {1u, 2u, 6u, 16u, 17u, 21u, 60u}) {
    // With one unit, T = 0, so nothing is summed term by term and the perpetuity from t0 = 1 gives
    // 100 * 0.9 / 0.1 = 900. With 60 units, units 1..15 are summed, unit 16 equals unit 15 and
    // starts the perpetuity, and 900(1 - 0.9^15) + 900 * 0.9^15 is again 900.
    Model m({1.0}, {0.0});
    const ProfitSeries p = Profits(Constant(units, 100.0));
    m.AddDraw(p.effort, p.rates);
    EXPECT_NEAR(m.NpvStat().GetMean(), 900.0, 900.0 * kSum) << units;
    EXPECT_NEAR(m.RentStat().GetMean(), 100.0, 1e-12) << units;
    EXPECT_EQ(m.ProfitNow(), 100.0);
  }
}

TEST(EconomicModel, ShortProjectionCarriesItsLastProfitForever) {
  Model m({1.0}, {0.0});
  // T = 3, so units 1..3 are counted, P_last = 30 becomes the rent, and the perpetuity starts at
  // t0 = 4.
  const ProfitSeries p = Profits({7.0, 10.0, 20.0, 30.0});
  m.AddDraw(p.effort, p.rates);
  // 10*0.9 + 20*0.81 + 30*0.729 + 30*0.9^4/0.1
  EXPECT_NEAR(m.NpvStat().GetMean(), 9.0 + 16.2 + 21.87 + 196.83, kSum);
  EXPECT_EQ(m.RentStat().GetMean(), 30.0);
  EXPECT_EQ(m.ProfitNow(), 7.0);
}

TEST(EconomicModel, DiscountingStopsAtTheFirstSteadyUnitAfterTheFifteenth) {
  const double q15 = std::pow(0.9, 15);
  const double q16 = std::pow(0.9, 16);
  struct Case {
    const char* name;
    std::function<double(size_t)> profit;
    double npv;
    double rent;
  };
  // In the first case unit 16 (200) differs from unit 15 and is counted, unit 17 is steady and
  // starts the perpetuity 200 * 0.9^17 / 0.1, and together they make 2000 * 0.9^16. In the second
  // case unit 16 is already steady, so the 500 from unit 20 on is never read.
  const Case cases[] = {
      // Changes within the first fifteen units are counted; 16 differs from 15, 17 repeats 16.
      {"rises at 16", [](size_t t) { return t == 0   ? 0.0
                                            : t < 16 ? 100.0
                                                     : 200.0; },
       900.0 * (1.0 - q15) + 2000.0 * q16, 200.0},
      // Steady at 16: what happens later is never seen.
      {"changes after steady", [](size_t t) { return t < 20 ? 100.0 : 500.0; }, 900.0, 100.0},
  };
  for (const Case& c : cases) {
    TVariateArray profits(30);
    for (size_t t = 0; t < profits.size(); ++t) profits[t] = c.profit(t);
    Model m({1.0}, {0.0});
    const ProfitSeries p = Profits(profits);
    m.AddDraw(p.effort, p.rates);
    EXPECT_NEAR(m.NpvStat().GetMean(), c.npv, kSum * c.npv) << c.name;
    EXPECT_EQ(m.RentStat().GetMean(), c.rent) << c.name;
  }
}

TEST(EconomicModel, WithoutDiscountingNoPerpetuityIsAdded) {
  Model m({1.0}, {0.0});
  // With r = 0 the perpetuity would divide by 1 - e^0 = 0, so it is left out and NPV is the plain
  // sum of counted units: 15 * 100 and 3 * 100.
  m.SetDiscountPercent(0.0);
  const ProfitSeries steady = Profits(Constant(21, 100.0));
  m.AddDraw(steady.effort, steady.rates);  // units 1..15 counted, 16 is steady
  const ProfitSeries shortRun = Profits(Constant(4, 100.0));
  m.AddDraw(shortRun.effort, shortRun.rates);  // units 1..3
  EXPECT_EQ(m.NpvStat().GetObservations(), 2);
  EXPECT_NEAR(m.NpvStat().GetMean(), (1500.0 + 300.0) / 2.0, kSum);
}

TEST(EconomicModel, EffortCostIsChargedOncePerGearAndRevenueSumsOverSpecies) {
  // Prices 2 and 5, costs 3 and 4 per unit effort, efforts 10 and 20:
  // species 0 catches 1*10 + 0.5*20 = 20 (revenue 40), species 1 catches 0.2*10 + 0.1*20 = 4
  // (revenue 20); effort costs 3*10 + 4*20 = 110; profit 60 - 110 = -50.
  Model m({2.0, 5.0}, {3.0, 4.0});
  const TVariateMatrix effort{Constant(3, 10.0), Constant(3, 20.0)};
  const std::vector<TVariateMatrix> rates{{Constant(3, 1.0), Constant(3, 0.5)},
                                          {Constant(3, 0.2), Constant(3, 0.1)}};
  // Three equal units: units 1 and 2 are counted and the perpetuity runs from 3, so -50 * (0.9 +
  // 0.81 + 0.729 / 0.1) = -450.
  m.AddDraw(effort, rates);
  EXPECT_NEAR(m.ProfitNow(), -50.0, 1e-12);
  EXPECT_NEAR(m.RentStat().GetMean(), -50.0, 1e-12);
  EXPECT_NEAR(m.NpvStat().GetMean(), -450.0, 450.0 * kSum);
}

// One gear and two species; Effort, Stocking Density and Stocking Size enabled.
struct ControlledScenario : TScenario {
  // Three controls are enabled, each with current, new, minimum and maximum values. Species 0
  // releases 100 fish of size 15 and species 1 releases 50 of size 20, and both sizes lie on the
  // curve that SetStockingCurve draws.
  ControlledScenario() {
    TScenario& s = *this;
    s.SetGearCount(1);
    s.SetSpeciesCount(2);
    s.GetControlCurrent(ctEffort) = {10.0};
    s.GetControlNew(ctEffort) = {10.0};
    s.GetControlMinimum(ctEffort) = {5.0};
    s.GetControlMaximum(ctEffort) = {20.0};
    s.SetControlEnabled(ctEffort, true);
    s.GetControlCurrent(ctStockingDensity) = {100.0, 50.0};
    s.GetControlNew(ctStockingDensity) = {100.0, 50.0};
    s.GetControlMinimum(ctStockingDensity) = {0.0, 0.0};
    s.GetControlMaximum(ctStockingDensity) = {200.0, 100.0};
    s.SetControlEnabled(ctStockingDensity, true);
    s.SetMinEnhSize(0, 10.0);
    s.SetMinEnhSize(1, 10.0);
    s.SetMaxEnhSize(0, 20.0);
    s.SetMaxEnhSize(1, 20.0);
    s.GetControlCurrent(ctStockingSize) = {15.0, 20.0};
    s.GetControlNew(ctStockingSize) = {15.0, 20.0};
    s.GetControlMinimum(ctStockingSize) = {10.0, 10.0};
    s.GetControlMaximum(ctStockingSize) = {20.0, 20.0};
    s.SetControlEnabled(ctStockingSize, true);
    EXPECT_TRUE(s.ControlEnabled(ctEffort));
    EXPECT_TRUE(s.ControlEnabled(ctStockingDensity));
    EXPECT_TRUE(s.ControlEnabled(ctStockingSize));
  }
};

// A fish costs 2 at size 10 and 8 at size 20, log-linear between: 4 at size 15.
void SetStockingCurve(TEconomicModel& m) {
  m.SetMinStockingSize(10.0);
  m.SetMaxStockingSize(20.0);
  // On an empty curve index 0, and then index 1, each lie beyond the last point, so each call
  // appends a point.
  m.SetStockingSize(0, 10.0);
  // Stored as ln 2 and ln 8. At 15, halfway, the log is (ln 2 + ln 8) / 2 = ln 4, so the cost is
  // 4.
  m.SetStockingPointCost(0, 2.0);
  m.SetStockingSize(1, 20.0);
  m.SetStockingPointCost(1, 8.0);
}

TEST(EconomicModel, ControlCostsAddEveryEnabledControlAndEverySpeciesStocking) {
  struct Case {
    const char* name;
    bool varyDensity;
    double total;
  };
  // Fixed costs: Effort 7, Stocking Density 5, Stocking Size 1000 (never charged), Refuge 3
  // (not enabled). Releases at sizes 15 and 20 cost 4 and 8 a fish.
  for (const Case& c : {Case{"new values", false, 100.0 * 4.0 + 50.0 * 8.0 + 5.0 + 7.0},
                        Case{"varied to the maximum", true, 200.0 * 4.0 + 100.0 * 8.0 + 5.0 + 7.0}}) {
    ControlledScenario s;
    if (c.varyDensity) {
      // Stocking density is varied on dimension 0 with 2 increments, and level 2 takes its
      // maximum, 200 and 100.
      s.SetVariedControl(0, ctStockingDensity);
      s.SetIncrements(2);
      s.PrepareSteps();
      s.CurrentStep()[0] = 2;
      s.SetStepValues(0);
    }
    Model m({1.0, 1.0}, {1.0});
    SetStockingCurve(m);
    m.SetControlCost(ctEffort, 7.0);
    m.SetControlCost(ctStockingDensity, 5.0);
    m.SetControlCost(ctStockingSize, 1000.0);
    m.SetControlCost(ctRefuge, 3.0);
    // Stocking Size's 1000 is never charged and Refuge is not enabled, so only 7 and 5 join the
    // release costs.
    m.AddControlCosts(s);
    EXPECT_NEAR(m.TotalControlCost(), c.total, 1e-9) << c.name;
    // The profit of a draw without catch or effort is minus the control costs.
    const TVariateMatrix effort{Constant(2, 0.0)};
    const std::vector<TVariateMatrix> rates(2, TVariateMatrix{Constant(2, 0.0)});
    m.AddDraw(effort, rates);
    EXPECT_NEAR(m.ProfitNow(), -c.total, 1e-9) << c.name;
  }
}

// A release the cost curve cannot price is costed at 0, and the run is told so once.
TEST(EconomicModel, ReleaseOutsideTheStockingCostCurveIsCostedAtZeroWithAWarning) {
  ControlledScenario s;
  // Size 25 is outside [10, 20], so species 1's 50 fish are priced at 0.
  s.GetControlNew(ctStockingSize) = {15.0, 25.0};
  Model m({1.0, 1.0}, {1.0});
  SetStockingCurve(m);
  m.AddControlCosts(s);
  // Only species 0's 100 fish at 4 each remain; no fixed control cost was set.
  EXPECT_NEAR(m.TotalControlCost(), 100.0 * 4.0, 1e-9);
  ASSERT_EQ(m.Warnings().size(), 1u);
  EXPECT_TRUE(
      test::StartsWith(m.Warnings()[0], "Stocking size 25 is outside the stocking cost curve: costed at 0"))
      << m.Warnings()[0];
  // The same release again meets the same warning text, which is kept once.
  m.AddControlCosts(s);
  EXPECT_EQ(m.Warnings().size(), 1u);
  // Sizes inside the curve warn of nothing.
  ControlledScenario inside;
  m.ClearWarnings();
  m.AddControlCosts(inside);
  EXPECT_TRUE(m.Warnings().empty());
}

TEST(EconomicModel, StockingSizesFewerThanDensitiesAreAnError) {
  ControlledScenario s;
  // One size for two densities.
  s.GetControlNew(ctStockingSize) = {15.0};
  Model m({1.0, 1.0}, {1.0});
  EXPECT_THROW(m.AddControlCosts(s), EUtility);
}

// Measuring effort in a unit k times smaller multiplies every effort by k and divides the catch
// per unit effort and the cost per unit effort by k. Nothing economic may change.
TEST(EconomicModel, TheUnitOfEffortChangesNothing) {
  ControlledScenario s;
  const size_t units = 40;
  TVariateMatrix effort{TVariateArray(units), TVariateArray(units)};
  std::vector<TVariateMatrix> rates(2, TVariateMatrix(2, TVariateArray(units)));
  for (size_t t = 0; t < units; ++t) {
    const double decay = std::pow(0.5, static_cast<double>(t));
    // Effort changes between unit 0 and unit 1, so the profit now differs from the later profits.
    effort[0][t] = t == 0 ? 10.0 : 12.0;
    effort[1][t] = 30.0;
    // Rates settle geometrically: their steps fall below 1e-8 of the catch only late.
    rates[0][0][t] = 0.8 + 0.3 * decay;
    rates[0][1][t] = 0.05 + 2e-6 * decay;
    rates[1][0][t] = 0.2 - 0.1 * decay;
    rates[1][1][t] = 0.0;
  }
  const auto run = [&](double k) {
    // Costs per unit effort shrink by k as effort grows by k, so each gear's cost stays the same.
    Model m({6.0, 9.0}, {1.5 / k, 0.25 / k});
    SetStockingCurve(m);
    m.SetControlCost(ctEffort, 7.0);
    m.SetControlCost(ctStockingDensity, 5.0);
    m.AddControlCosts(s);
    TVariateMatrix e = effort;
    std::vector<TVariateMatrix> c = rates;
    for (auto& series : e) {
      for (double& x : series) x *= k;
    }
    for (auto& species : c) {
      for (auto& series : species) {
        for (double& x : series) x /= k;
      }
    }
    m.AddDraw(e, c);
    // Catch now is effort times rate and does not depend on k. Effort now grows by k while cost
    // per effort falls by k, so the ratio must not move.
    m.EstimatePriceCostRatio({e[0][0] * c[0][0][0] + e[1][0] * c[0][1][0], e[0][0] * c[1][0][0]},
                             {e[0][0], e[1][0]});
    return std::array<double, 4>{m.NpvStat().GetMean(), m.RentStat().GetMean(), m.ProfitNow(),
                                 m.PriceCostRatio()};
  };
  const std::array<double, 4> base = run(1.0);
  // A nonzero NPV makes the relative tolerance below meaningful.
  EXPECT_NE(base[0], 0.0);
  // The powers of two scale exactly in floating point; 3.7 and 1e-3 also bring rounding into the
  // scaling itself.
  for (double k : {2.0, 0.5, 1024.0, 3.7, 1e-3}) {
    const std::array<double, 4> scaled = run(k);
    for (size_t i = 0; i < base.size(); ++i) {
      EXPECT_NEAR(scaled[i], base[i], 1e-12 * std::fabs(base[i])) << "unit " << k << " value " << i;
    }
  }
}

TEST(EconomicModel, OnlyTheUnitsTheEffortSeriesCoversAreRead) {
  // The caller ends the effort series at the last step the projection wrote; a catch rate
  // series that runs one step further (an unwritten 0) must not become the rent.
  Model m({1.0}, {2.0});
  // 22 rate units but 21 effort units, so T = 20 and the trailing 0 is never read. The profit is
  // 11 * 10 - 2 * 10 = 90 and the NPV is 90 * 0.9 / 0.1 = 810.
  TVariateArray rates = Constant(21, 11.0);
  rates.push_back(0.0);
  m.AddDraw({Constant(21, 10.0)}, {{rates}});
  EXPECT_NEAR(m.RentStat().GetMean(), 110.0 - 20.0, 1e-12);
  EXPECT_NEAR(m.NpvStat().GetMean(), 810.0, 810.0 * kSum);
}

TEST(EconomicModel, DrawsThatDoNotMatchTheModelAreRejected) {
  struct Case {
    const char* name;
    TVariateMatrix effort;
    std::vector<TVariateMatrix> rates;
    const char* message;
  };
  const TVariateArray five = Constant(5, 1.0);
  const TVariateArray four = Constant(4, 1.0);
  TVariateArray missing = five;
  missing[3] = NAN;
  TVariateArray noEffort = five;
  noEffort[3] = 0.0;
  // The model has one species and two gears, and T = 4. A missing value counts only where its gear
  // fished, and an infinite rate gives an infinite profit.
  const Case cases[] = {
      {"no gears", {}, {{five, five}}, kUtilityDrawShape},
      {"one gear short", {five}, {{five, five}}, kUtilityDrawShape},
      {"empty effort", {{}, five}, {{five, five}}, kUtilityDrawShape},
      {"short effort", {five, four}, {{five, five}}, kUtilityDrawShape},
      {"no species", {five, five}, {}, kUtilityDrawShape},
      {"short rate", {five, five}, {{five, four}}, kUtilityDrawShape},
      {"missing rate", {five, five}, {{five, missing}}, kUtilityMissingValue},
      {"missing effort", {five, missing}, {{five, five}}, kUtilityMissingValue},
      {"infinite rate", {five, five}, {{five, Constant(5, INFINITY)}}, kUtilityNotFinite},
  };
  for (const Case& c : cases) {
    // A fresh model for each case, so an observation left by one case cannot hide another.
    Model m({1.0}, {1.0, 1.0});
    try {
      m.AddDraw(c.effort, c.rates);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const EUtility& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
    // A rejected draw observes nothing.
    EXPECT_EQ(m.NpvStat().GetObservations(), 0) << c.name;
    EXPECT_EQ(m.RentStat().GetObservations(), 0) << c.name;
  }
  // A missing rate where the gear did not fish is no catch at all.
  Model m({1.0}, {1.0, 1.0});
  // At unit 3 gear 1 has effort 0, so its NaN rate there is no catch and the draw is accepted.
  m.AddDraw({five, noEffort}, {{five, missing}});
  EXPECT_EQ(m.NpvStat().GetObservations(), 1);
  EXPECT_TRUE(std::isfinite(m.NpvStat().GetMean()));
}

TEST(EconomicModel, StatisticsAverageTheDrawsOfACombination) {
  Model m({1.0}, {0.0});
  for (double profit : {100.0, 300.0}) {
    const ProfitSeries p = Profits(Constant(20, profit));
    m.AddDraw(p.effort, p.rates);
  }
  // NPVs of 900 and 2700 average to 1800, and rents of 100 and 300 average to 200.
  EXPECT_NEAR(m.NpvStat().GetMean(), 1800.0, 1800.0 * kSum);
  EXPECT_NEAR(m.RentStat().GetMean(), 200.0, 1e-12);
  m.ClearUtilityStats();
  EXPECT_EQ(m.NpvStat().GetObservations(), 0);
  // An emptied statistic reads a mean of 0.
  EXPECT_EQ(m.RentStat().GetMean(), 0.0);
}

// --- Charts and the projection table ---------------------------------------------------------

TEST(EconomicModel, MeansArePlottedAtTheLevelOfTheCombination) {
  TScenario s;
  s.SetIncrements(2);
  s.GetControlMaximum(ctEffort) = {20.0};
  s.PrepareSteps();
  // Level 1 of 2 increments up to 20 puts effort at 10, which becomes the plotted X.
  s.CurrentStep()[0] = 1;
  s.SetStepValues(0);
  Model m({1.0}, {0.0});
  const ProfitSeries p = Profits(Constant(20, 100.0));
  m.AddDraw(p.effort, p.rates);
  m.PlotUtility(s);
  const auto& npv = s.Series(rsUtility).Series(0).Points();
  const auto& rent = s.Series(rsRent).Series(0).Points();
  ASSERT_EQ(npv.size(), 1u);
  ASSERT_EQ(rent.size(), 1u);
  EXPECT_EQ(npv[0].x, 10.0);
  EXPECT_NEAR(npv[0].y, 900.0, 900.0 * kSum);
  EXPECT_EQ(rent[0].x, 10.0);
  EXPECT_EQ(rent[0].y, 100.0);
  // Both series are filed under key 0.
  EXPECT_EQ(s.Series(rsUtility).Keys(), TIntegerArray{0});
}

TEST(EconomicModel, TwoDimensionsPlotSurfacePoints) {
  TScenario s;
  s.SetDimensionCount(2);
  // Dimension 1 varies Refuge. With two dimensions X comes from dimension 1 and Z from dimension
  // 0.
  s.SetVariedControl(1, ctRefuge);
  s.SetIncrements(1);
  s.GetControlMaximum(ctEffort) = {8.0};
  s.GetControlMaximum(ctRefuge) = {0.5};
  s.PrepareSteps();
  // Effort is at level 1 of 1 increment, its maximum 8, and refuge is at level 0.
  s.CurrentStep() = {1, 0};
  s.SetStepValues(0);
  Model m({1.0}, {0.0});
  const ProfitSeries p = Profits(Constant(20, 100.0));
  m.AddDraw(p.effort, p.rates);
  m.PlotUtility(s);
  const auto& point = s.Series(rsRent).Series(0).Points().at(0);
  EXPECT_EQ(point.x, 0.0);  // refuge at step 0
  EXPECT_EQ(point.y, 100.0);
  EXPECT_EQ(point.z, 8.0);  // effort at step 1
}

TEST(EconomicModel, StoredProjectionHoldsTheTableAndTheProfitNow) {
  TScenario s;
  s.SetIncrements(2);
  Model m({1.0}, {0.0});
  m.SetStepCount(3);
  // The profit now is 42; the later units play no part in the table.
  const ProfitSeries p = Profits({42.0, 1.0, 1.0});
  m.AddDraw(p.effort, p.rates);
  // The table is zeroed after the draw, yet ProfitNow keeps 42, which becomes the start value.
  m.ClearProjection();
  // Zeros divided by 4 stay zeros.
  m.FinishRun(4);
  m.StoreProjection(s);
  EXPECT_EQ(s.ResultVariables(), 1);
  EXPECT_EQ(s.ResultTimes(), 5);
  EXPECT_EQ(s.StartValues(), TVariateArray{42.0});
  for (std::int32_t i = 0; i < 3; ++i) {
    for (std::int32_t t = 0; t < 5; ++t) EXPECT_EQ(s.GetResult(0, i, t), 0.0);
  }
  // No valid draw cannot divide the table.
  EXPECT_THROW(m.FinishRun(0), EUtility);
  // More steps than the scenario has levels is a mismatch the scenario reports.
  m.SetStepCount(4);
  EXPECT_THROW(m.StoreProjection(s), Error);
}

TEST(EconomicModel, TakesTheScenarioDiscount) {
  TScenario s;
  // The default discount is taken as the rate itself, not as a percent.
  s.SetDefaultDiscount(0.2);
  TEconomicModel m;
  m.TakeScenarioSettings(s);
  EXPECT_EQ(m.DiscountRate(), 0.2);
}

// --- Stocking cost curve -----------------------------------------------------------------------

TEST(EconomicModel, StockingCostFollowsTheLogCurveInsideItsSizes) {
  TEconomicModel m;
  // A curve without points prices every size at 0.
  EXPECT_EQ(m.GetStockingCost(0.5), 0.0);  // no cost recorded
  SetStockingCurve(m);
  struct Case {
    double size;
    double cost;
  };
  // At 12.5 the log is a quarter of the way from ln 2 to ln 8, ln 2 + ln 4 / 4, giving 2 * sqrt 2.
  // Sizes 9 and 21 lie outside the range and NaN cannot be evaluated, so all three give 0.
  for (const Case& c : {Case{10.0, 2.0}, Case{15.0, 4.0}, Case{20.0, 8.0}, Case{12.5, 2.0 * std::sqrt(2.0)},
                        Case{9.0, 0.0}, Case{21.0, 0.0}, Case{NAN, 0.0}}) {
    // For the zero cases the tolerance is 0, so those must match exactly.
    EXPECT_NEAR(m.GetStockingCost(c.size), c.cost, c.cost * kLogRoundTrip) << c.size;
  }
  EXPECT_EQ(m.GetMinStockingSize(), 10.0);
  EXPECT_EQ(m.GetMaxStockingSize(), 20.0);
  EXPECT_NEAR(m.GetStockingPointCost(1), 8.0, 8.0 * kLogRoundTrip);
  // Costs of 0 and below have no logarithm and are not stored, so point 1 keeps 8.
  m.SetStockingPointCost(1, 0.0);
  m.SetStockingPointCost(1, -3.0);
  EXPECT_NEAR(m.GetStockingPointCost(1), 8.0, 8.0 * kLogRoundTrip);
  EXPECT_EQ(m.GetStockingSize(1), 20.0);
}

TEST(EconomicModel, StockingPointsGrowShrinkAndClear) {
  TEconomicModel m;
  SetStockingCurve(m);
  // New points get size 0 and cost 1, stored as ln 1 = 0.
  m.SetStockingPointCount(4);
  EXPECT_EQ(m.StockingPointCount(), 4);
  EXPECT_EQ(m.GetStockingSize(3), 0.0);
  EXPECT_EQ(m.GetStockingPointCost(3), 1.0);
  EXPECT_EQ(m.GetStockingSize(1), 20.0);
  // Shrinking drops points from the end, so point 0 at size 10 stays.
  m.SetStockingPointCount(1);
  EXPECT_EQ(m.StockingPointCount(), 1);
  EXPECT_EQ(m.GetStockingSize(0), 10.0);
  m.SetStockingSize(2, 30.0);  // beyond the last point appends
  EXPECT_EQ(m.StockingPointCount(), 3);
  // Deleting point 0 shifts size 30 down to index 1.
  m.DeleteStockingPoint(0);
  EXPECT_EQ(m.GetStockingSize(1), 30.0);
  // Clearing drops the points but keeps the sizes range.
  m.ClearStockingCost();
  EXPECT_EQ(m.StockingPointCount(), 0);
  EXPECT_EQ(m.GetMinStockingSize(), 10.0);
  EXPECT_EQ(m.GetStockingCost(15.0), 0.0);
}

// --- Stream -----------------------------------------------------------------------------------

std::string Saved(TEconomicModel& m) {
  std::stringstream buffer;
  TWriter w(buffer);
  m.Save(w);
  // Flushes the writer so every written byte reaches the buffer before it is read.
  w.Flush();
  return buffer.str();
}

TEST(EconomicModel, SavedModelReadsBackInPlace) {
  Model m({2.5, 4.0}, {1.5, 0.5, 3.0});
  m.SetLabel(1, "one");
  m.SetLabel(3, "three");
  m.SetDiscountPercent(7.0);
  // Three groups for two species, so the saved model has names A, B and C.
  m.SetGroupCount(3);
  for (int code = 0; code < kControlCount; ++code) m.SetControlCost(code, 10.0 + code);
  // The ratio is (2.5 * 1 + 4 * 2) / (1.5 + 0.5 + 3) = 10.5 / 5 = 2.1.
  m.EstimatePriceCostRatio({1.0, 2.0}, {1.0, 1.0, 1.0});
  SetStockingCurve(m);
  m.SetStepCount(2);
  // Revenue (2.5 + 4) * 3 gears' catch of 1, effort costs 1.5 + 0.5 + 3.
  m.AddDraw(TVariateMatrix(3, Constant(2, 1.0)),
            std::vector<TVariateMatrix>(2, TVariateMatrix(3, Constant(2, 1.0))));
  // 6.5 * 3 - 5 = 14.5.
  EXPECT_NEAR(m.ProfitNow(), 14.5, 1e-12);
  const std::string bytes = Saved(m);
  EXPECT_EQ(m.StepCount(), 0);  // writing resets it

  const auto expectSame = [&m](const TEconomicModel& r) {
    EXPECT_EQ(r.Label(1), "one");
    EXPECT_EQ(r.Label(2), "");
    EXPECT_EQ(r.Label(3), "three");
    EXPECT_DOUBLE_EQ(r.DiscountRate(), m.DiscountRate());
    EXPECT_EQ(r.GearCount(), 3);
    EXPECT_EQ(r.SpeciesCount(), 2);
    EXPECT_EQ(r.GroupCount(), 3);
    EXPECT_EQ(r.GroupNames(), (TStringList{"A", "B", "C"}));
    EXPECT_EQ(r.Prices(), m.Prices());
    EXPECT_EQ(r.EffortCosts(), m.EffortCosts());
    for (int code = 0; code < kControlCount; ++code) EXPECT_EQ(r.GetControlCost(code), 10.0 + code);
    EXPECT_DOUBLE_EQ(r.PriceCostRatio(), m.PriceCostRatio());
    EXPECT_EQ(r.ProfitNow(), m.ProfitNow());
    EXPECT_EQ(r.StepCount(), 0);
    EXPECT_EQ(r.Projection(), TVariateMatrix(2, TVariateArray(5, 0.0)));
    EXPECT_EQ(r.StockingPointCount(), 2);
    EXPECT_EQ(r.GetMinStockingSize(), 10.0);
    EXPECT_NEAR(r.GetStockingCost(15.0), 4.0, 4.0 * kLogRoundTrip);
  };
  std::stringstream in(bytes);
  TReader reader(in);
  // The reading constructor and Load on an existing model must give the same state.
  const TEconomicModel fresh(reader);
  expectSame(fresh);

  // Reloading an existing model with other counts and more stocking points.
  Model existing({9.0, 9.0, 9.0, 9.0}, {9.0});
  existing.SetStockingSize(4, 50.0);
  std::stringstream again(bytes);
  TReader reader2(again);
  existing.Load(reader2);
  expectSame(existing);
}

TEST(EconomicModel, TruncatedSectionRaisesReadErrors) {
  Model m({2.5, 4.0}, {1.5});
  SetStockingCurve(m);
  const std::string bytes = Saved(m);
  // Every prefix, from empty to one byte short, must raise.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::stringstream in(bytes.substr(0, n));
    TReader r(in);
    TEconomicModel target;
    EXPECT_THROW(target.Load(r), Error) << n;
  }
}

// A section written value by value, with counts that can be spoiled.
struct Section {
  // Writes the fields in the order Load reads them, with each count and array length set on its
  // own so they can be made to disagree.
  double discount = 0.1;
  std::int32_t gears = 1;
  std::int32_t species = 1;
  std::int32_t groups = 1;
  size_t prices = 1;
  size_t costs = 1;

  std::string Write() const {
    std::stringstream buffer;
    TWriter w(buffer);
    // Three empty labels.
    for (int i = 0; i < 3; ++i) w.WriteString("");
    w.WriteFloat(discount);
    w.WriteInteger(gears);
    w.WriteInteger(species);
    w.WriteInteger(groups);
    WriteIntegerArray(w, {});
    WriteVariateArray(w, TVariateArray(prices, 1.0));
    WriteVariateArray(w, TVariateArray(costs, 1.0));
    for (int i = 0; i < 12; ++i) w.WriteFloat(0.0);
    WriteVariateMatrix(w, {});
    // An empty stocking cost curve.
    TApprox().Save(w);
    w.Flush();
    return buffer.str();
  }
};

TEST(EconomicModel, CorruptCountsAreRejected) {
  struct Case {
    const char* name;
    std::function<void(Section&)> spoil;
  };
  const Case cases[] = {
      {"negative gears", [](Section& s) { s.gears = -1; }},
      {"negative groups", [](Section& s) { s.groups = -2; }},
      {"huge species", [](Section& s) { s.species = 2000000000; }},
      {"huge groups", [](Section& s) { s.groups = 2000000000; }},
      {"prices short of species", [](Section& s) { s.species = 2; }},
      {"costs beyond gears", [](Section& s) { s.costs = 2; }},
      {"infinite discount", [](Section& s) { s.discount = INFINITY; }},
  };
  {
    // The unspoiled section loads, so each failure below comes from its spoiled value alone.
    std::stringstream good(Section{}.Write());
    TReader r(good);
    TEconomicModel m;
    m.Load(r);
    EXPECT_EQ(m.GearCount(), 1);
  }
  for (const Case& c : cases) {
    Section section;
    c.spoil(section);
    std::stringstream in(section.Write());
    TReader r(in);
    TEconomicModel m;
    // Error catches both EUtility and the reader's own errors.
    EXPECT_THROW(m.Load(r), Error) << c.name;
  }
}

}  // namespace
}  // namespace qf
