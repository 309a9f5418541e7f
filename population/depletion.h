// Depletion models: stocks whose catches visibly deplete them. TLeslie ("Linear depletion",
// no natural mortality), TLeslieExperiment (the same model on a fishing experiment that covers a
// fraction of the stock) and TDelury ("Linear depletion with natural mortality"). They keep
// numbers in the state series, take fishing mortality as catchability x effort from the gears,
// honour a catch quota and the refuge, and give the catch-effort fits their start values.
#pragma once

#include <cstdint>
#include <memory>

#include "population/population.h"

namespace qf {

// Start values of a depletion regression: the stock at the first step, the catchability (the
// regression's slope with its sign turned) and whether the regression could be used (at least
// two rows with a spread of x and a falling catch rate). n0 is already floored.
struct TDepletionStart {
  double n0 = 0.0;
  double q = 0.0;
  bool regressionUsed = false;
};

// What the three models share. Parameter 0 is the stock: inside a fit (Hindcast) it is the
// stock at the first step; everywhere else - the values that FitEvaluate takes, that
// CurrentStateValues reports after a fit and that a projection draws - it is the stock now.
//
// A missing observed catch counts as no catch.
class TDepletion : public TPopulation {
 public:
  explicit TDepletion(std::int32_t species) : TPopulation(species) {}

  // Projects from the stock now given by the values (see the model's StockNowFrom): the
  // history is rebuilt backwards from it, then each step t from now to the end takes
  //   N_(t+1) = N_t exp(-(F + M)),  catch c = (N_t - N_(t+1)) F / (F + M)
  // with F the sum of the gears' catchability x effort at t, and each gear catches F_g c / F.
  // A quota Q_t below c is met by scaling every gear's effort at t by the factor m that solves
  // the catch equation N_t (1 - exp(-(mF + M))) mF / (mF + M) = Q_t; a negative quota cannot
  // be taken and marks the draw invalid. A step without fishing catches nothing. After the step
  // now the stock is scaled by (1 - new refuge) / (1 - current refuge). Valid when the stock now
  // and at the end are positive; never raises for numerical trouble.
  bool Project(const TVariateArray& values) override;

 protected:
  // Natural mortality per step in force (0 for the Leslie models).
  virtual double NaturalMortality() const { return 0.0; }
  // Reads the values and returns the stock now that the projection starts from (NaN when the
  // values cannot describe a stock).
  virtual double StockNowFrom(const TVariateArray& values);
  // The observed catch at t, 0 when missing.
  double ObservedCatch(std::int32_t t) const;
  // N_t from the stock now, backwards: N_t = N_(t+1) e^M + C_t e^(M/2) (N_(t+1) + C_t at M = 0).
  void RebuildHistory(double nNow, double M);
  // N_(t+1) = N_t e^(-M) - C_t e^(-M/2) (N_t - C_t at M = 0) from N_0; true when N now > 0.
  bool HindcastFrom(double n0, double M);
  // Per-step catch and effort summed over the gears' columns (untransformed) for the
  // historical steps; a step where every gear's value is missing sums to 0.
  void SumGearSeries(TVector& catches, TVector& effort) const;
  // Reading helper: the population's section, then a check that the parameter count is the
  // model's own (EPopulation "Data file is corrupt or incorrect" otherwise).
  void LoadChecked(TReader& r, std::int32_t paramCount);
};

// Linear depletion without natural mortality. One parameter "N0" ("Initial Population").
class TLeslie : public TDepletion {
 public:
  explicit TLeslie(std::int32_t species = 0);
  explicit TLeslie(TReader& r);

  // N_0 := parameter 0; N_(t+1) = N_t - C_t; valid when N now > 0.
  bool Hindcast(const TVariateArray& values) override;
  // Parameter 0 taken as the stock now; the history is rebuilt backwards and parameter 0
  // becomes N_0 (the values are read-only here: PutValuesTo hands N_0 on); valid when the
  // stock now is positive.
  bool FitEvaluate(const TVariateArray& values) override;
  // Parameter 0 := the regression's N_0 (see LeslieRegression), at least the total catch + 1.
  void SetDefaultValues(TVariateArray& values) override;
  // values[0] := the sum of the rate vector (EPopulation "Population index error" when
  // values is empty).
  void PredictRate(TVector& rate, TVariateArray& values) override;
  void CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) override;
  void Load(TReader& r) override;

  // The Leslie regression: catch per unit effort (gear catches over gear efforts, summed over
  // the gears) against the catch removed before the step, K_t = C_0 + ... + C_(t-1):
  //   CPUE_t = q N_0 - q K_t,  so N_0 = -intercept / slope and q = -slope.
  // Steps whose summed catch or effort is missing or zero are left out; their catch still
  // counts in K of the later steps. Without gears, or when the regression cannot be used, N_0
  // is the floor: the total catch + 1 (as it is whenever the regression gives less).
  TDepletionStart LeslieRegression() const;
};

// Linear depletion on an experiment that covers a fraction of the stock. Parameters "Binf"
// ("Unexploited Biomass": the whole stock) and "Bnow" ("Current Biomass": the fraction the
// experiment covers, which becomes the area fraction).
class TLeslieExperiment : public TLeslie {
 public:
  explicit TLeslieExperiment(std::int32_t species = 0);
  explicit TLeslieExperiment(TReader& r);

  // Area fraction := parameter 1; the Leslie hindcast of the covered stock parameter 0 x
  // parameter 1. A fraction outside (0, 1] makes the hindcast invalid.
  bool Hindcast(const TVariateArray& values) override;
  // Does nothing (the fraction is fixed during a fit); returns IsValid().
  bool FitEvaluate(const TVariateArray& values) override;
  // The Leslie start N_0 of the covered stock; a random fraction f in [0.01, 1) becomes the
  // area fraction; parameter 0 := N_0 / f, parameter 1 := f.
  void SetDefaultValues(TVariateArray& values) override;
  // values[0] := the sum of the rate vector, values[1] := 0.
  void PredictRate(TVector& rate, TVariateArray& values) override;
  // Parameter 0 := the stock now over the area fraction (0 without states).
  void CurrentStateValues(TVariateArray& values) override;
  void CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) override;
  void SetDefaultNames() override;
  void Load(TReader& r) override;

 protected:
  // The covered stock now: parameter 0 x parameter 1, the fraction becoming the area fraction.
  double StockNowFrom(const TVariateArray& values) override;
};

// Linear depletion with natural mortality, the catch taken in the middle of the step. Parameters
// "N0" ("Initial Population", [0, +inf)) and "M" ("Natural mortality", [0, 10]).
class TDelury : public TDepletion {
 public:
  explicit TDelury(std::int32_t species = 0);
  explicit TDelury(TReader& r);

  // N_0 := parameter 0; N_(t+1) = N_t e^(-M) - C_t e^(-M/2); valid when N now > 0 and M is
  // finite.
  bool Hindcast(const TVariateArray& values) override;
  // Parameter 0 taken as the stock now; N_t = N_(t+1) e^M + C_t e^(M/2) backwards; parameter
  // 0 becomes N_0 (PutValuesTo hands it on); valid when N_0 and the stock now are positive and
  // M is finite.
  bool FitEvaluate(const TVariateArray& values) override;
  // M := 0.3 and N_0 from the regression of the catch rate on the decayed accumulated catch
  // K_0 = C_0, K_t = K_(t-1) e^(-M) + C_t (see DeluryRegression).
  void SetDefaultValues(TVariateArray& values) override;
  // With e = e^(-M), h_0 = 1, l_0 = 0, h_i = e h_(i-1), l_i = e l_(i-1) + M (C_i e^(-M/2) / 2 -
  // N_i e): values[0] := sum v_i h_i, values[1] := sum v_i l_i over the historical steps.
  void PredictRate(TVector& rate, TVariateArray& values) override;
  void CreateLinked(std::unique_ptr<TPopulation>& p, std::int32_t species) override;
  void SetDefaultNames() override;
  void Load(TReader& r) override;

  // The start values at natural mortality M: catch rate y_t (summed gear catch over summed
  // gear effort; a zero catch gives 0, a zero or missing effort leaves the step out) against K_t;
  // N_0 = -intercept / slope, floored where the hindcast stays positive:
  //   N_0 > sum_t C_t e^(M (t + 1/2)),
  // the floor plus a margin (1% of it, at least 1) being taken whenever the regression gives
  // less or cannot be used.
  TDepletionStart DeluryRegression(double M) const;
  // The smallest N_0 whose hindcast at M ends positive: sum_t C_t e^(M (t + 1/2)).
  double HindcastFloor(double M) const;

 protected:
  double NaturalMortality() const override;
  double StockNowFrom(const TVariateArray& values) override;
};

}  // namespace qf
