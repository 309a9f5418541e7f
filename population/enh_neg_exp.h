// TEnhNegExp: the population model of a fishery enhanced by hatchery releases. An age-structured
// stock with one step a year, von Bertalanffy growth in length whose asymptote falls with total
// biomass, natural mortality inversely proportional to length, length-based fishing by the
// gears, two-stage Beverton-Holt recruitment split at the stocking size, and three components:
// wild-type, hatchery-type (wild-spawned of hatchery parents) and stocked fish.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "numeric/vector.h"
#include "population/ogive.h"
#include "population/population.h"

namespace qf {

// Parameter indices of the model's own 15 parameters; the maturity ogive's three ("ELc",
// "Ep", "Eq") follow them in the combined vector.
enum TEnhParam : std::int32_t {
  epMw = 0,  // wild natural mortality at unit length
  epMs,      // stock natural mortality at unit length
  epLinf,    // asymptotic length at biomass 0
  epK,       // growth rate
  epG,       // density-dependent growth factor
  epWa,      // length-weight alpha
  epWexp,    // length-weight exponent
  epA,       // Beverton-Holt recruits per unit spawning biomass
  epB,       // Beverton-Holt maximum recruitment
  epRp,      // reproductive performance hatchery : wild
  epH2,      // heritability from hatchery to wild
  epL0,      // length at settlement
  epA0,      // age at settlement
  epLr,      // length at recruitment
  epAr,      // age at recruitment
};
inline constexpr std::int32_t kEnhParamCount = 15;
inline constexpr std::int32_t kEnhNewAgeCount = 23;

// Ages run from 0 (recruitment, at length Lr) to the plus group A = LastAge(); a step is a year.
// Growth in a step: L' = l - (l - L) e^-K (lengths L, K per year) with
// l = max(Linf - g B, FMinLinfFraction Linf) for total biomass B (weight; g length per weight);
// survival from length L through a step: exp(-(F(L) - (M/(Linf K)) ln(L / (l (e^K - 1) + L))))
// with F per year and M the mortality at unit length (length per year). Weights are
// W(L) = Wa L^Wexp. docs/glossary.md lists every symbol with its unit.
//
// The projection starts from the equilibrium of the current regime (SolveEquilibrium) and is
// built so that, under an unchanged regime, the equilibrium is its fixed point: every state
// and every catch of the projection then repeats the equilibrium's to about 1e-10.
//
// Errors: SolveEquilibrium and SolveUnexploited raise EPopulation "Error in routine: Check
// population parameters" (with a reason) when no equilibrium can be found - also when the
// recruitment fixed point meets a value that is not finite or does not settle within
// SearchLimits().recruitmentRepetitions, which leaves the model invalid; Project never
// raises for arithmetic trouble (it marks the projection invalid and zeroes the states after
// now) but lets those errors through.
class TEnhNegExp : public TPopulation {
 public:
  // Title "Negative exponential enhancement"; 23 ages; Wexp = 3, rp = h2 = 1, all other
  // parameters 0; a logistic maturity ogive; start from equilibrium.
  explicit TEnhNegExp(std::int32_t species = 0);
  // Reading constructor (see Load).
  explicit TEnhNegExp(TReader& r);
  ~TEnhNegExp() override;

  // --- Parameters and derived quantities ---------------------------------------------------

  // 0 (Mw) and 1 (Ms) also set the pre-recruit total when it is not positive; 2 (Linf) sets
  // the largest length of the maturity and of every gear; 3 (K) with x > 0 sets the age count
  // to trunc(ln 1000 / K) + 1, x <= 0 gives K = 0 and keeps it. Indices above 14 are ignored.
  void SetValue(std::int32_t i, double x) override;
  // n ages (the last a plus group). n outside 2..22501 raises EPopulation "Parameter value
  // error" naming n.
  void SetAgeCount(std::int32_t n);
  std::int32_t AgeCount() const { return FLastAge + 1; }
  std::int32_t LastAge() const { return FLastAge; }

  double WildPreRecruitMortality() const;
  void SetWildPreRecruitMortality(double x);
  double StockedPreRecruitMortality() const;
  void SetStockedPreRecruitMortality(double x);
  // Density-independent pre-recruit mortalities: the total less ln(FPreRecruitSSB/b + 1),
  // not below 0 (0 when that cannot be computed).
  double WildPreRecruitRate() const;
  double StockedPreRecruitRate() const;
  double GetPreRecruitSSB() const { return FPreRecruitSSB; }
  void SetPreRecruitSSB(double x) { FPreRecruitSSB = x; }
  double GetMinLinfFraction() const { return FMinLinfFraction; }
  void SetMinLinfFraction(double x) { FMinLinfFraction = x; }

  // Stocking size in use; SetStockingSize recomputes the pre-recruit survivals.
  double GetStockingSize() const { return FStockingSize; }
  void SetStockingSize(double x);
  double GetCurrentStockingSize() const { return FCurrentStockingSize; }
  double GetNewStockingSize() const { return FNewStockingSize; }
  double GetCurrentStockingDensity() const { return FCurrentStockingDensity; }
  double GetNewStockingDensity() const { return FNewStockingDensity; }
  void SetCurrentStockingSize(double x) { FCurrentStockingSize = x; }
  void SetNewStockingSize(double x) { FNewStockingSize = x; }
  void SetCurrentStockingDensity(double x) { FCurrentStockingDensity = x; }
  void SetNewStockingDensity(double x) { FNewStockingDensity = x; }

  // Survival through the two pre-recruit stages (size-dependent mortality m/L with linear
  // growth G gives (L1/L2)^(m/G)), the density-dependence coefficients and the graph values.
  void UpdatePreRecruitSurvival();
  // Pre-recruit growth, stocking sizes kept within [L0, Lr], b := 1 when a <= 0; then, when
  // growth, L0 and Lr allow it, the age count from K, the pre-recruit survivals, the
  // unexploited state (SolveUnexploited) with the upper bound of g, and the largest lengths.
  void UpdateDerived();
  // A complete North Sea sole parameter set (24 ages after UpdateDerived); the first gear, when
  // there is one, becomes logistic (q 0.3, Lc 26, p -1, largest length Linf). The gear's
  // current and new Lc are the regime's: a caller that projects without a scenario gives them
  // through the gear's ApplyCurrentControls.
  void LoadNorthSeaSoleExample();

  // Recruitment of one step from the spawning biomasses and D fish released: writes the
  // recruits at age 0 of the three components. With wild fish only it is a S / (1 + a S / b).
  void Recruit(double D);
  // The recruits (numbers) of the three components - wild-type, hatchery-type, stocked - from
  // the spawning biomasses S[3] (wild, hatchery-type, stocked; weight) and D fish released,
  // each multiplied by its factor: 1 gives the recruits, the spawning biomass per recruit
  // gives the spawners they become. The one recruitment equation: the projection and the
  // equilibrium both call it.
  void RecruitsFrom(const double S[3], double D, const double factor[3], double out[3]) const;

  // --- Overrides of the population base -----------------------------------------------------

  void CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) override;
  // No historical phase: takes the values when now > 0.
  bool Hindcast(const TVariateArray& values) override;
  // The unexploited biomass.
  double StockNow() const override;
  // Effort, Length 50% Selectivity, Stocking Density and Stocking Size.
  bool SupportsControl(int code) const override;
  // The base's bounds are those of a stock-size parameter 0; here parameter 0 is Mw, whose
  // bounds are the model's own: nothing to do.
  void SetInitialBounds() override;
  void ApplyCurrentRegime(TControlValues& s, std::int32_t& counter) override;
  void ApplyScenarioRegime(TControlValues& s) override;
  void UseScenarioRegimeNow(TControlValues& s) override;
  void UseCurrentRegimeNow(TControlValues& s) override;
  // From the equilibrium of the current regime (or the stored numbers at age) through the
  // steps after now under the scenario's regime. Sets the yield now, the current catch and F,
  // the state series, the gear catches of every step from now to the end and the component
  // catches of the last step (FEndStep). Without pre-recruit growth (Lr > L0 > 0 and Ar > A0)
  // the projection is invalid. A start from stored numbers at age whose age count the values
  // change raises EPopulation "Population index error" and keeps the stored numbers.
  bool Project(const TVariateArray& values) override;
  std::int32_t LastCatchStep() const override { return FEndStep; }

  // --- Equilibria (enh_equilibrium.cc) ------------------------------------------------------

  // (B' - x[0]) / B' for the equilibrium B' built with the growth of biomass x[0] (0 when B'
  // is not positive); leaves that equilibrium in the model.
  double EquilibriumBalance(const TVariateArray& x);
  double EquilibriumBalance(double x);
  // The equilibrium under the current regime (effort and selectivity at now, the current
  // stocking density, the survivals of the stocking size in use).
  void SolveEquilibrium();
  // The unexploited state with recruitment b, wild mortality and no fishing: the biomass B
  // whose growth, asymptote max(Linf - g B, f Linf), rebuilds B. Sets the unexploited biomass,
  // FMaxSSB (its spawning biomass), the wild numbers, lengths and weights at age. A
  // floating-point fault marks it failed (unexploited biomass -1, invalid, no exception); a
  // search that has not settled after kUnexploitedRepetitions iterations raises EPopulation.
  void SolveUnexploited();
  // The catch of the step now from the numbers at age, by the projection's catch equation.
  void CatchNow();
  // Equilibrium yield with every gear's effort now multiplied by x[0] (0 for x <= 0).
  double YieldAtEffort(const TVariateArray& x);
  double YieldAtEffort(double x);
  // Balance evaluations since the counter was last cleared (for profiling the searches).
  std::int64_t BalanceEvaluations() const { return FBalanceEvaluations; }
  // The next equilibrium search starts afresh rather than from the last equilibrium found.
  void ForgetEquilibrium() { FLastEquilibrium = 0.0; }
  void ClearBalanceEvaluations() { FBalanceEvaluations = 0; }

  // --- Reference points (enh_reference_points.cc) ------------------------------------------

  double ResourceState() override;
  // A search that fails (an equilibrium that cannot be found, a maximisation that does not
  // settle) gives NaN for both the MSY and its multiplier, with the reason in GetMessage().
  double MaximumSustainableYield() override;
  // The effort multiplier that gives the MSY (not an instantaneous rate).
  double FishingMortalityAtMSY() override;
  // Steps from now until the biomass first exceeds `fraction` of the unexploited biomass,
  // interpolated between steps: 0 when it is already above now, +inf when it does not get
  // there within the projection, 0 without a valid projection.
  double TimeToRecovery(double fraction) override;
  double RelativeYield(double x) override;
  void ComputeReferencePoints(const TUtilityFunction& u) override;
  // 0.5 max(columns[i + 3]) / min(columns[i]); EPopulation "Population index error" when
  // either column is missing.
  double DataUpperLimit(std::int32_t i, const std::vector<const TDataVector*>& columns) const override;
  double CatchToMSYRatio() override;
  double OptimumF(const TUtilityFunction& u) override;

  // --- Model base extensions: the maturity parameters travel with the model's own ----------

  void AssignOffsets(std::int32_t& next) override;
  // Then UpdateDerived.
  void GetValuesFrom(const TVariateArray& a) override;
  void PutValuesTo(TVariateArray& a) const override;
  void AppendParamsTo(TModel& target) const override;
  void ListParamNames(TStringList& list) const override;
  void ListParamDescriptions(TStringList& list) const override;
  bool IsChanged() const override;
  void ClearChanged() override;
  void SetDefaultNames() override;
  // The population's section; Floats stocking size (in use, current, new), stocking density
  // (current, new), yield now, Myers steepness, pre-recruit factors (wild, stocked) and
  // pre-recruit SSB; Integer age count; lengths and weights at age; the maturity's section;
  // Boolean start from equilibrium. An age count outside 2..22501 or arrays not of that
  // length raise EPopulation "Data file is corrupt or incorrect".
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

  // --- State --------------------------------------------------------------------------------

  TOgive& Maturity() { return *FMaturity; }
  const TOgive& Maturity() const { return *FMaturity; }
  bool GetStartFromEquilibrium() const { return FStartFromEquilibrium; }
  void SetStartFromEquilibrium(bool b) { FStartFromEquilibrium = b; }
  double GetMyersSteepness() const { return FMyersSteepness; }
  void SetMyersSteepness(double x) { FMyersSteepness = x; }
  double GetYieldNow() const { return FYieldNow; }
  void SetYieldNow(double x) { FYieldNow = x; }
  double TotalBiomass() const { return FTotalBiomass; }
  double WildBiomass() const { return FWildBiomass; }
  double HatcheryBiomass() const { return FHatcheryBiomass; }
  double StockedBiomass() const { return FStockedBiomass; }
  double UnexploitedBiomass() const { return FUnexploitedBiomass; }
  double MaxSSB() const { return FMaxSSB; }
  void SetMaxSSB(double x) { FMaxSSB = x; }
  double WildSSB() const { return FWildSSB; }
  double HatcherySSB() const { return FHatcherySSB; }
  double StockedSSB() const { return FStockedSSB; }
  void SetSpawningBiomass(double wild, double hatchery, double stocked);
  double WildCatch() const { return FWildCatch; }
  double HatcheryCatch() const { return FHatcheryCatch; }
  double StockedCatch() const { return FStockedCatch; }
  const TVector& Wild() const { return FWild; }
  const TVector& Hatchery() const { return FHatchery; }
  const TVector& Stocked() const { return FStocked; }
  const TVector& CatchAtAge() const { return FCatchAtAge; }
  // Numbers at age, for a start from stored numbers (no equilibrium): n must lie within the
  // ages, else EPopulation "Population index error".
  void SetNumbersAt(std::int32_t age, double wild, double hatchery, double stocked);
  const TVariateArray& LengthAtAge() const { return FLengthAtAge; }
  const TVariateArray& WeightAtAge() const { return FWeightAtAge; }
  void SetLengthAt(std::int32_t age, double L);
  double PreRecruitGrowth() const { return FPreRecruitGrowth; }
  double SettlementFecundity() const { return FSettlementFecundity; }
  double SettlerDensity() const { return FSettlerDensity; }
  double RecruitDensity() const { return FRecruitDensity; }
  double StockingFraction() const { return FStockingFraction; }
  double WildStage1Survival() const { return FWildStage1Survival; }
  double WildStage2Survival() const { return FWildStage2Survival; }
  double StockedStage1Survival() const { return FStockedStage1Survival; }
  double StockedStage2Survival() const { return FStockedStage2Survival; }
  double Stage1Survival() const { return FStage1Survival; }
  double Stage2Survival() const { return FStage2Survival; }
  double GraphSettlers() const { return FGraphSettlers; }
  double GraphStage1() const { return FGraphStage1; }
  double GraphRecruits() const { return FGraphRecruits; }
  double GraphRatio() const { return FGraphRatio; }
  double GraphSurvival() const { return FGraphSurvival; }

  // Iterations allowed to the search of the unexploited biomass.
  static constexpr int kUnexploitedRepetitions = 1000;

  // Caps of the equilibrium's inner searches: repetitions of the recruitment fixed point and
  // iterations of the MSY maximisation. A search that reaches its cap has failed.
  struct TSearchLimits {
    int recruitmentRepetitions = 100000;
    int msyIterations = 150;
  };
  const TSearchLimits& SearchLimits() const { return FSearchLimits; }
  void SetSearchLimits(const TSearchLimits& limits) { FSearchLimits = limits; }

 private:
  void LoadEnh(TReader& r);
  void InitParameters();
  void SetDefaultDescriptions();
  void EnsureScratch() {
    if (FGearF.size() < static_cast<size_t>(GearCount()) ||
        FFishing.size() != static_cast<size_t>(FLastAge + 2))
      SizeScratch();
  }
  double WeightAt(double L) const;
  double Maturity(double L) { return FMaturity->Selectivity(L); }
  // Sum over gears of the fishing mortality at step t and length L; each gear's share in
  // FGearF when `perGear`.
  double FishingAt(std::int32_t t, double L, bool perGear);
  // Spawning biomass and total biomass of the stored numbers at age.
  void SumStoredNumbers();
  void ZeroState();
  void AddToGearCatches(std::int32_t t);
  // Project in steps (enh_projection.cc).
  struct TStepRates;
  void KeepStoredNumbers(std::int32_t storedAges);
  void RestoreStoredNumbers(std::int32_t storedAges);
  void StartFromNow();
  void StepPlusGroup(std::int32_t t, double l, const TStepRates& k);
  void StepCohorts(std::int32_t t, double l, const TStepRates& k);
  void StepRecruits(double D);
  bool FinishComponents();
  // Rescales the scratch arrays to the age count (outside the hot loops).
  void SizeScratch();
  // Brent's root search of the balance on [lower, upper] to the equilibrium's tolerance.
  double CheckedBalance(double x);
  double SolveBalanceRoot(double a, double fa, double b, double fb, double last);
  void SettleRecruitment(double Gw, double Gh, double D);
  double UnexploitedBiomassAt(double l);
  void SearchMSY(double& msy, double& multiplier);
  // SearchMSY that turns a failure into NaN for both, with the message kept.
  void GuardedMSY(double& msy, double& multiplier);
  // Yield now over the MSY: NaN for a failed search, 0 without an MSY.
  double CatchToMSY(double msy) const;
  // Reference points 4 and 5 from the MSY's effort multiplier.
  void RatiosAtMSY(double F, double E, double fAtMSY, double& ratio, double& effort) const override;

  double FStockingSize = 0.0;
  double FCurrentStockingSize = 0.0;
  double FNewStockingSize = 0.0;
  double FCurrentStockingDensity = 0.0;
  double FNewStockingDensity = 0.0;
  double FWildPreRecruitFactor = 0.0;
  double FStockedPreRecruitFactor = 0.0;
  double FPreRecruitSSB = 0.0;
  double FWildSSB = 0.0;
  double FHatcherySSB = 0.0;
  double FStockedSSB = 0.0;
  double FPreRecruitGrowth = 0.0;
  double FMinLinfFraction = 0.5;
  double FSettlementFecundity = 0.0;
  double FMaxSSB = 0.0;
  double FTotalBiomass = 0.0;
  double FStockedBiomass = 0.0;
  double FHatcheryBiomass = 0.0;
  double FWildBiomass = 0.0;
  double FUnexploitedBiomass = 0.0;
  double FWildStage1Survival = 0.0;
  double FWildStage2Survival = 0.0;
  double FStockedStage1Survival = 0.0;
  double FStockedStage2Survival = 0.0;
  double FSettlerDensity = 0.0;
  double FRecruitDensity = 0.0;
  double FStage1Survival = 0.0;
  double FStage2Survival = 0.0;
  double FGraphSettlers = 0.0;
  double FGraphStage1 = 0.0;
  double FGraphRecruits = 0.0;
  double FStockingFraction = 0.0;
  double FGraphRatio = 0.0;
  double FGraphSurvival = 0.0;
  TVariateArray FLengthAtAge;
  TVariateArray FWeightAtAge;
  std::int32_t FLastAge = -1;
  double FMyersSteepness = 5.0;
  double FYieldNow = 0.0;
  double FStockedCatch = 0.0;
  double FHatcheryCatch = 0.0;
  double FWildCatch = 0.0;
  TVector FWild;
  TVector FHatchery;
  TVector FStocked;
  TVector FCatchAtAge;
  std::unique_ptr<TOgive> FMaturity;
  bool FStartFromEquilibrium = true;

  // Scratch of the hot loops, sized with the ages and gears outside them.
  TVariateArray FSurvWild;        // survival of age i - 1 to i (wild rate); [A+1]: plus group
  TVariateArray FSurvStock;       // the same at the stock rate
  TVariateArray FFishing;         // total F at the length of age i - 1; [A+1]: at L_A
  TVariateArray FGearF;           // per-gear F of the last FishingAt call
  TVariateArray FGearCatchNow;    // per-gear catch of the step being built
  TVariateArray FSavedEffortNow;  // efforts now kept aside by YieldAtEffort
  TVariateArray FKeptNumbers;     // stored numbers at age kept through GetValuesFrom
  TVariateArray FKeptLengths;
  TSearchLimits FSearchLimits;
  std::int64_t FBalanceEvaluations = 0;
  // The last equilibrium biomass found, the start of the next search (0: none).
  double FLastEquilibrium = 0.0;
};

}  // namespace qf
