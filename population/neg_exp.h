// TNegExp ("Negative exponential"): the per-recruit, age-structured stock model. One recruit
// enters at age 0 (the age at first capture) every step; a cohort dies at natural mortality M
// plus the gears' fishing mortality, and its weight grows along a von Bertalanffy curve. States,
// catches and reference points are per recruit. The gears' ogives are evaluated at the age in
// place of the length, so their length at 50% selection acts as an age.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "population/population.h"

namespace qf {

// Parameters (bounds): "K" growth rate [0.001, 10], "M" natural mortality [0.001, 10], "a" age
// at first capture minus age at 0 weight [0, +inf), "Winf" asymptotic weight [0, +inf), "Wexp"
// length-weight exponent [2, 4]. Weight at age i (steps since first capture):
//   w_i = Winf (1 - exp(-K (i + a)))^Wexp.
// The plus group is age A = the last step of the time frame (set by SetProjectionLength). F(t, i)
// is the sum over gears of their selectivity at age i times their effort at t.
//
// The equilibrium per recruit under fishing F_i at age i has n_0 = 1, n_(i+1) = n_i e^(-Z_i)
// (Z_i = F_i + M) below A and a plus group n_A = n_(A-1) e^(-Z_(A-1)) / (1 - e^(-Z_A)); each
// age yields F_i (n_i - n_(i+1)) w_i / Z_i, the plus group F_A (1 - e^(-Z_A)) n_A w_A / Z_A.
class TNegExp : public TPopulation {
 public:
  explicit TNegExp(std::int32_t species = 0);
  explicit TNegExp(TReader& r);

  std::int32_t GetLastAge() const { return FLastAge; }
  const std::vector<double>& WeightAtAge() const { return FWeightAtAge; }
  // Numbers per recruit at age after the last projection (n_0 .. n_A of the last step).
  const std::vector<double>& NumbersAtAge() const { return FNumbers; }
  // The weight at age i from the current parameters (0 where 1 - exp(-K (i + a)) <= 0).
  double WeightAt(std::int32_t i) const;

  // The base frame move; the weights follow the frame; A keeps its value unless the frame now
  // ends before it, when it becomes the last step.
  void SetStartStep(std::int32_t t) override;
  // The base operation, then A := the last step.
  void SetProjectionLength(std::int32_t n) override;
  // Unexploited biomass per recruit: sum_(i<A) w_i e^(-M i) + w_A e^(-M A) / (1 - e^(-M)).
  double StockNow() const override;
  void CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) override;
  // State scaled to 1 at step 0: S_(i+1) = S_i e^(-M) - C_i e^(-M/2); invalid (states from the
  // failing step to now zeroed) when a state up to now is not positive.
  bool Hindcast(const TVariateArray& values) override;
  // State scaled to 1 now: S_i = S_(i+1) e^M + C_i e^(M/2) backwards; invalid as Hindcast.
  bool FitEvaluate(const TVariateArray& values) override;
  // Numbers per recruit from the equilibrium now under the current fishing (which gives the
  // catch and F now) through the projected steps, each adding a recruit; a step without any
  // fishing at any age ages the stock under M alone. The last state repeats the one before it.
  // Never raises: invalid with zero projected states on any failure, a missing or negative
  // effort included.
  bool Project(const TVariateArray& values) override;
  // The start values K = 0.3, M = 0.3, a = 3, Winf = 10, Wexp = 3.
  void SetDefaultValues(TVariateArray& values) override;
  // Keeps the parameters' own bounds (the catch says nothing about a growth rate).
  void SetInitialBounds() override;
  // With h_i = S_i / S_(i-1), a_0 = 1, a_i = a_(i-1) h_i, s_0 = 0, s_i = h_i s_(i-1) - S_(i-1):
  // values[0] := sum v_i a_i, values[1] := sum v_i s_i over the historical steps.
  void PredictRate(TVector& rate, TVariateArray& values) override;
  // Effort and Length 50% Selectivity only.
  bool SupportsControl(int code) const override;
  // Fished over unfished equilibrium biomass per recruit under the fishing now (the fished one
  // is stored as the state now); 1 without fishing at any age or without an age structure, NaN
  // when the fishing now is undefined (a missing effort). The reference points below are NaN
  // then too.
  double ResourceState() override;
  // Steps after all fishing stops until the biomass per recruit reaches the fraction p of the
  // unfished one, the cohorts ageing under M and a recruit entering each step; interpolated
  // linearly within the last step. 0 when already there, +inf when it is never reached.
  double TimeToRecovery(double fraction) override;
  // The largest equilibrium yield per recruit over multipliers x in [0, 500] of the current
  // fishing, and the multiplier that gives it (+inf without current fishing). Errors of the
  // search pass to the caller.
  double MaximumSustainableYield() override;
  double FishingMortalityAtMSY() override;
  // Equilibrium yield per recruit with every gear's fishing mortality now scaled by x.
  double YieldAtEffort(double x);
  // Half the largest element of columns[i + 3] over the smallest of columns[i]
  // (EPopulation "Population index error" when either column does not exist).
  double DataUpperLimit(std::int32_t i, const std::vector<const TDataVector*>& columns) const override;
  void SetDefaultNames() override;
  // The population's section; A and the weights follow the frame read. A parameter count
  // other than 5 is a corrupt file.
  void Load(TReader& r) override;

 private:
  void ApplyOwnBounds();
  void SelectSpecies();
  // w_0 .. w_A from the current parameters into the stored weights.
  void ComputeWeights();
  // F(t, i) for every age 0..A into FAgeF and per gear into FGearAgeF (gear-major); true when
  // some age is fished. FFishingDefined is false when some F(t, i) is missing, infinite or
  // negative.
  bool AgeMortalities(std::int32_t t);
  // The fished numbers per recruit in equilibrium under multiplier x of F(now, i) (FAgeF must
  // hold them) into n; returns the yield per recruit; biomass per recruit into `biomass`.
  double Equilibrium(double x, std::vector<double>& n, double& biomass) const;
  double UnfishedBiomass() const;
  double SearchMSY(double& multiplier);
  // Reference point 3 is a multiplier x of the current fishing: the ratio of the current F to
  // F at MSY is 1/x and the effort at MSY is E x.
  void RatiosAtMSY(double F, double E, double fAtMSY, double& ratio, double& effort) const override;
  double ObservedCatch(std::int32_t t) const;
  void FitWeightsToFrame();

  std::int32_t FLastAge = 0;
  std::vector<double> FWeightAtAge;
  std::vector<double> FNumbers;
  std::vector<double> FAgeF;      // scratch: F(t, i) by age
  std::vector<double> FGearAgeF;  // scratch: F_g(t, i), gear-major
  bool FFishingDefined = true;
};

}  // namespace qf
