// TEconomicModel: the economics of an assessment - prices of each species' catch, the cost of a
// unit of effort of each gear, fixed costs of the management controls in use, the cost of a
// released fish by its size, and discounting - which turns each projection of an analysis run
// into a net present value and an equilibrium economic rent, and supplies the utility with which
// the population models find the optimum fishing mortality.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/approx.h"
#include "scenario/scenario.h"
#include "stats/stat.h"
#include "stream/errors.h"
#include "stream/reader.h"
#include "stream/sequences.h"
#include "stream/writer.h"

namespace qf {

class EUtility : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kUtilityIndexError = "Error: economic model index out of range";
inline constexpr const char* kUtilityArgumentError =
    "Error: the utility needs a relative yield and a relative fishing mortality";
inline constexpr const char* kUtilityDrawShape =
    "Error: the projection handed to the economic model does not match its gears and species";
inline constexpr const char* kUtilityMissingValue =
    "Error: the projection handed to the economic model has a missing catch rate or effort";
inline constexpr const char* kUtilityNotFinite = "Error: the profit of a projection is not finite";
inline constexpr const char* kUtilityBadValue = "Error: economic value is not a number";
inline constexpr const char* kUtilityCorrupt = "Data file is corrupt or incorrect";

// Time units a draw discounts one by one before it looks for a steady state.
inline constexpr std::int32_t kUtilityExplicitUnits = 15;
// The longest projection horizon ProjectionHorizon offers.
inline constexpr std::int32_t kMaxProjectionHorizon = 500;
// Time units of profit kept per control level in the projection table.
inline constexpr std::int32_t kUtilityProjectionUnits = 5;

// Units. Every money figure is per time unit, and effort is always absolute: a price is per
// unit of catch, an effort cost per unit of absolute effort, so revenue, effort costs and
// control costs share one unit and no result depends on the unit effort is measured in.
//
// Counts are set by the document: one price per species, one effort cost per gear; the group
// count is the number of economic groups (normally the species count).
// What one draw of an analysis run earns: its net present value, its rent, the profit of the
// step now and of the first kUtilityProjectionUnits time units after it (NaN past the last).
struct TDrawEconomics {
  double npv = 0.0;
  double rent = 0.0;
  double profitNow = 0.0;
  std::array<double, kUtilityProjectionUnits> profits{};
};

class TEconomicModel {
 public:
  // Discount rate -ln 0.9 (10% per time unit), no gears, species or groups, step count 0, an
  // empty stocking cost curve on the sizes [0, 1].
  TEconomicModel();
  // Reading constructor: the section written by Save.
  explicit TEconomicModel(TReader& r);
  TEconomicModel(const TEconomicModel&) = delete;
  TEconomicModel& operator=(const TEconomicModel&) = delete;
  virtual ~TEconomicModel() = default;

  // --- Counts (n < 0 counts as 0) ---------------------------------------------------------
  // Effort costs get n entries (existing ones kept, new ones 0).
  virtual void SetGearCount(std::int32_t n);
  // Only a change acts: prices get n entries, the group count becomes n and the species
  // groups are emptied.
  virtual void SetSpeciesCount(std::int32_t n);
  // Only a change acts. Group names "A", "B", ... exist only while the group count differs
  // from the species count.
  virtual void SetGroupCount(std::int32_t n);
  // Only a change acts: the projection table becomes n rows of 5 zeros.
  virtual void SetStepCount(std::int32_t n);
  std::int32_t GearCount() const { return FGearHigh + 1; }
  std::int32_t SpeciesCount() const { return FSpeciesHigh + 1; }
  std::int32_t GroupCount() const { return FGroupHigh + 1; }
  std::int32_t StepCount() const { return FStepCount; }
  // Empty when the group count equals the species count.
  const TStringList& GroupNames() const { return FGroupNames; }
  const TIntegerArray& SpeciesGroups() const { return FSpeciesGroups; }

  // At least one gear and one species, and every effort cost and price above 0 ("Economic
  // model set").
  virtual bool IsComplete() const;

  // FPriceCostRatio * x[0] - x[1] for x = (relative yield, relative fishing mortality);
  // EUtility when x has fewer than two elements. Population models take it bound as
  //   TUtilityFunction u = [&m](const TVariateArray& x) { return m.Utility(x); };
  virtual double Utility(const TVariateArray& x) const;

  // One draw of a combination of control levels. Time unit t = 0 is the step now and the last
  // time unit T is the last step the projection wrote; the analysis run passes, from each
  // population p (species s) after ConvertCatchToRate, with N its step now and L the last
  // step its projection writes (FEndStep for the enhancement model):
  //   effort[g][t]       = gear g's absolute effort at step N + t        (t = 0 .. L - N)
  //   catchRates[s][g][t] = p.GearCatchRateAt(g, N + t), catch per unit of that effort.
  // T is the high index of effort[0]; every other series must reach T (longer ones are read
  // only to T). Profit per time unit, with one effort cost per gear:
  //   P(t) = sum_s price_s sum_g C[s][g](t) E[g](t) - sum_g cost_g E[g](t) - total control cost
  // where a catch term with zero effort is 0 whatever its rate. P(0) becomes ProfitNow. NPV
  // sums P(t) e^(-r t) for t = 1 .. min(15, T), then for later t until the projection is
  // steady (every catch and effort within 1e-8 relative of the previous unit); the last profit
  // computed, P_last, is the rent, and when r > 0 it is received in every later time unit:
  //   NPV += P_last e^(-r t0) / (1 - e^(-r)),  t0 the first time unit not yet counted.
  // NPV and rent are observed by the draw statistics. EUtility when the series do not match
  // the gear and species counts (kUtilityDrawShape), a rate or effort that takes part is
  // missing (kUtilityMissingValue), or a profit is not finite (kUtilityNotFinite); nothing is
  // observed then.
  virtual void AddDraw(const TVariateMatrix& effort, const std::vector<TVariateMatrix>& catchRates);
  // AddDraw's arithmetic without observing anything, with the total control cost given: what
  // a worker of a parallel run computes on its own copy. Raises as AddDraw.
  TDrawEconomics EvaluateDraw(const TVariateMatrix& effort, const std::vector<TVariateMatrix>& catchRates,
                              double controlCost) const;
  // Observes a draw's NPV and rent, and adds its profits of time units 1..5 to row `row` of the
  // projection table (its main-control step) and its profit now to the run's sum, each counted.
  // A row outside the table raises EUtility kUtilityIndexError.
  void AddDrawResult(const TDrawEconomics& draw, std::int32_t row);
  // The results store gets 1 variable x 5 time units; result (0, i, t) := the projection
  // table's row i (for i below the step count), the start value of variable 0 := ProfitNow.
  virtual void StoreProjection(TScenario& s) const;
  // Mean NPV to the scenario's utility series and mean rent to its rent series under key 0, at
  // the current combination's level (a 3-D point with two dimensions: X the level of dimension
  // 1, Z that of dimension 0).
  virtual void PlotUtility(TScenario& s) const;
  // round(ln(1000) / (x + r)) time units (halves to even), at most 500; 500 when x + r <= 0.
  // With x = 0: the time after which discounting leaves a thousandth of a value.
  virtual std::int32_t ProjectionHorizon(double x) const;
  // Every value of the projection table := 0, with its draw counts and the profit-now sum.
  virtual void ClearProjection();
  // Every value of the projection table divided by validDraws (EUtility unless >= 1).
  virtual void FinishRun(std::int32_t validDraws);
  // The end of a run that added draws with AddDrawResult: each row divided by its own count
  // (missing when it has none) and ProfitNow the mean profit now. False when no draw counted.
  bool FinishRun();
  // What an analysis run changes in the model, kept so that a cancelled run can put it back.
  struct TRunState {
    TVariateMatrix projection;
    std::vector<std::int32_t> projectionDraws;
    double profitNowSum = 0.0;
    std::int32_t profitNowDraws = 0;
    double totalControlCost = 0.0;
    double priceCostRatio = 0.0;
    double discountRate = 0.0;
    double profitNow = 0.0;
    std::int32_t stepCount = 0;
    TStat npv, rent;
  };
  TRunState GetRunState() const;
  void RestoreRunState(const TRunState& state);
  // Drops every point of the stocking cost curve (its sizes range stays).
  virtual void ClearStockingCost();

  // Reloads in place; counts, lengths and the curve are checked against the stream (EUtility
  // "Data file is corrupt or incorrect", or the reader's errors).
  virtual void Load(TReader& r);
  // Writes the section; sets the step count to 0 (the table keeps its rows until the next
  // SetStepCount).
  virtual void Save(TWriter& w);

  // --- Run operations ---------------------------------------------------------------------
  // Total control cost of the combination in force: the cost of every control enabled in s;
  // Stocking Density adds, for every species k, the cost of a fish of the stocking size in
  // force times the stocking density in force (both from GetStepValues); Stocking Size adds
  // nothing itself. EUtility when the size values are fewer than the densities. A release of
  // a size the cost curve cannot price adds a warning (see Warnings).
  void AddControlCosts(const TScenario& s);
  void ClearUtilityStats();
  // The price-cost ratio at the step now, for Utility:
  //   ratio = sum_s price_s catchNow[s] / sum_g cost_g effortNow[g]
  // catchNow[s] is population s's catch of the step now (its CurrentCatch()), one entry per
  // population; effortNow[g] is gear g's effort at the first population's step now
  // (GearEffortAt(g, GetNowStep())), one entry per gear of the first population. The ratio is
  // 0 unless the populations match the species count and the gears the gear count, the cost
  // is not 0 and the ratio is finite.
  void EstimatePriceCostRatio(const TVariateArray& catchNow, const TVariateArray& effortNow);
  // Discount rate := the scenario's default discount.
  void TakeScenarioSettings(const TScenario& s);

  // --- Values -----------------------------------------------------------------------------
  // Indices are checked (EUtility kUtilityIndexError).
  double GetPrice(std::int32_t species) const;
  void SetPrice(std::int32_t species, double x);
  double GetEffortCost(std::int32_t gear) const;
  void SetEffortCost(std::int32_t gear, double x);
  const TVariateArray& Prices() const { return FPrices; }
  const TVariateArray& EffortCosts() const { return FEffortCosts; }
  double GetControlCost(int code) const;
  void SetControlCost(int code, double x);
  double TotalControlCost() const { return FTotalControlCost; }
  double PriceCostRatio() const { return FPriceCostRatio; }
  void SetPriceCostRatio(double x) { FPriceCostRatio = x; }
  double DiscountRate() const { return FDiscountRate; }
  void SetDiscountRate(double r) { FDiscountRate = r; }
  // (1 - e^(-r)) * 100.
  double GetDiscountPercent() const;
  // r := -ln(1 - min(|p|, 99.9999) / 100); EUtility for a NaN p.
  void SetDiscountPercent(double p);
  double ProfitNow() const { return FProfitNow; }
  const TStat& NpvStat() const { return FNpvStat; }
  const TStat& RentStat() const { return FRentStat; }
  const TVariateMatrix& Projection() const { return FProjection; }
  const std::string& Label(int i) const;  // i in 1..3
  void SetLabel(int i, std::string text);
  double Reserved() const { return FReserved; }

  // --- Stocking cost curve: ln(cost of one released fish) over its size --------------------
  // e^(curve(size)); 0 when the curve has no points or cannot be evaluated at the size (for
  // example outside the sizes range). AddControlCosts records a warning for a release costed
  // at 0 that way.
  double GetStockingCost(double size) const;
  // True when the curve has points and cannot price a fish of this size.
  bool OutsideStockingCostCurve(double size) const;

  // --- Warnings for the analysis run to show -------------------------------------------------
  // Each distinct warning once, in the order met: "Stocking size ... is outside the stocking
  // cost curve: costed at 0 (...)".
  const TStringList& Warnings() const { return FWarnings; }
  void ClearWarnings() { FWarnings.clear(); }
  void SetMinStockingSize(double x) { FStockingCost.SetLowerLimit(x); }
  void SetMaxStockingSize(double x) { FStockingCost.SetUpperLimit(x); }
  double GetMinStockingSize() const { return FStockingCost.GetLowerLimit(); }
  double GetMaxStockingSize() const { return FStockingCost.GetUpperLimit(); }
  std::int32_t StockingPointCount() const { return FStockingCost.PointCount(); }
  // Drops points from the end or appends points (size 0, cost 1).
  void SetStockingPointCount(std::int32_t n);
  // Point indices as TApprox checks them (EApprox); an index beyond the last appends a point.
  double GetStockingSize(std::int32_t i) const { return FStockingCost.GetX(i); }
  void SetStockingSize(std::int32_t i, double x) { FStockingCost.SetXAt(i, x); }
  double GetStockingPointCost(std::int32_t i) const;
  // Only a cost above 0 is stored (as its logarithm).
  void SetStockingPointCost(std::int32_t i, double c);
  void DeleteStockingPoint(std::int32_t i) { FStockingCost.DeletePoint(i); }
  const TApprox& StockingCostCurve() const { return FStockingCost; }

 private:
  void RefreshGroupNames();
  void CheckDrawShape(const TVariateMatrix& effort, const std::vector<TVariateMatrix>& catchRates) const;
  void AddWarning(std::string text);
  double ProfitAt(const TVariateMatrix& effort, const std::vector<TVariateMatrix>& catchRates, size_t t,
                  double controlCost) const;
  bool SteadyAt(const TVariateMatrix& effort, const std::vector<TVariateMatrix>& catchRates, size_t t) const;

  std::string FLabel1;
  std::string FLabel2;
  std::string FLabel3;
  TVariateArray FPrices;
  TVariateArray FEffortCosts;
  std::array<double, kControlCount> FControlCosts{};
  double FTotalControlCost = 0.0;
  double FReserved = 0.0;
  double FPriceCostRatio = 0.0;
  double FDiscountRate;
  double FProfitNow = 0.0;
  std::int32_t FStepCount = 0;
  TIntegerArray FSpeciesGroups;
  TStringList FGroupNames;
  std::int32_t FGearHigh = -1;
  std::int32_t FSpeciesHigh = -1;
  std::int32_t FGroupHigh = -1;
  TStat FNpvStat;
  TStat FRentStat;
  TVariateMatrix FProjection;
  // Draws added to each row of the projection table, and the sum of their profits now (not
  // streamed: they live for one run).
  std::vector<std::int32_t> FProjectionDraws;
  double FProfitNowSum = 0.0;
  std::int32_t FProfitNowDraws = 0;
  TApprox FStockingCost;
  TStringList FWarnings;
};

}  // namespace qf
