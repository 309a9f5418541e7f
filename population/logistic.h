// TLogistic ("Logistic biomass growth"): the surplus-production model. Biomass grows
// logistically towards the unexploited biomass and is removed by catch; when a scenario changes
// the refuge, the protected and the fished parts are projected apart. Reference points are in
// closed form.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "population/population.h"

namespace qf {

// Parameters: "Bnow" ("Current Biomass", [0, 1], a fraction of Binf), "r" ("Rate of increase",
// [0, 2]) and "Binf" ("Unexploited Biomass", [0, +inf)). Inside a fit (Hindcast) Bnow is the
// fraction at the first step; everywhere else - FitEvaluate's input, CurrentStateValues and a
// projection - it is the fraction now. A missing observed catch counts as no catch.
class TLogistic : public TPopulation {
 public:
  explicit TLogistic(std::int32_t species = 0);
  explicit TLogistic(TReader& r);

  // Binf.
  double StockNow() const override;
  // B_0 := Bnow Binf; B_(t+1) = B_t + r B_t (1 - B_t / Binf) - C_t. A step whose stock does not
  // exceed its catch, or Binf <= 0, makes it invalid and zeroes the states from there to now.
  bool Hindcast(const TVariateArray& values) override;
  // B_now := Bnow Binf, then backwards each B_t is the root of B + r B (1 - B/Binf) - C_t =
  // B_(t+1); Bnow becomes B_0 / Binf (PutValuesTo hands it on). Invalid as Hindcast, or when a
  // step has no root or r is undefined.
  bool FitEvaluate(const TVariateArray& values) override;
  // Bnow := B_now / Binf.
  void CurrentStateValues(TVariateArray& values) override;
  // Start values from the catch rate regression u_(t+1)/u_t - 1 = r - (r / (q Binf)) u_t - q E_t
  // when at least six steps have catch and effort and its answer is within the bounds and
  // hindcasts validly; otherwise Bnow = 1, r = 0.5 and the smallest Binf (to within 10, found
  // by bisection up to the total catch) whose hindcast is valid, plus 10.
  void SetDefaultValues(TVariateArray& values) override;
  // Keeps the parameters' own bounds: the catch says nothing about a fraction or a rate.
  void SetInitialBounds() override;
  // Projects from B_now = Bnow Binf (see logistic.cc); never raises, invalid on any failure,
  // including a last state (or, with two areas, a last fished part) that is not positive.
  bool Project(const TVariateArray& values) override;
  void CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) override;

  // B_now / Binf (0 when Binf is not positive).
  double ResourceState() override;
  // r Binf / 4.
  double MaximumSustainableYield() override;
  // -ln(1 - r/2): the fishing mortality whose harvest fraction is r/2 (+inf for r >= 2).
  double FishingMortalityAtMSY() override;
  // Equilibrium yield at harvest fraction h relative to the current one g: h (r - h) /
  // (g (r - g)), g = 1 - e^(-F), h = 1 - e^(-x F); 0 when the current yield is 0.
  double RelativeYield(double x) override;
  // Steps of unfished growth d -> d (1 + r (1 - d)) from B_now / Binf until the fraction p is
  // reached, interpolated linearly within the last step; 0 when already there, +inf when it is
  // never reached (no stock, no growth, or p beyond the unexploited level), NaN when the state
  // now is undefined.
  double TimeToRecovery(double fraction) override;
  // Half the largest element of columns[i + 2] (EPopulation "Population index error" when that
  // column does not exist).
  double DataUpperLimit(std::int32_t i, const std::vector<const TDataVector*>& columns) const override;
  void SetDefaultNames() override;
  // The population's section; a parameter count other than 3 is a corrupt file.
  void Load(TReader& r) override;

 private:
  double ObservedCatch(std::int32_t t) const;
  void ApplyOwnBounds();
  void ZeroStates(std::int32_t from, std::int32_t to);
  // The projection's steps; false on a stop.
  bool ProjectSingleArea(double r, double Binf);
  bool ProjectTwoAreas(double r, double Binf);
  // Catch of a step with fishing mortality F from biomass B, cut to the quota at t by scaling
  // every gear's effort at t; false when the quota cannot be met (a negative quota).
  bool StepCatch(std::int32_t t, double B, double F, double& c);
  // Each gear's catch at t := F_g c / F.
  void ShareCatch(std::int32_t t, double F, double c);
  void FishingMortalities(std::int32_t t, double& F);
  std::vector<double> FGearF;  // scratch: each gear's F at the current step
};

}  // namespace qf
