// TGLM: generalised linear models fitted by iteratively reweighted least squares - normal with
// identity link, Poisson with log link, and the complementary log-log catch equation (catch as a
// Poisson count with mean N (1 - exp(-exp(eta))) of N trials) - and TP1GLM, the one-coefficient
// model of the catch-effort and survey-index fits.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/linear_model.h"

namespace qf {

enum TGLMFamily : std::uint8_t { fmNormalIdentity = 0, fmPoissonLog = 1, fmCatchEquation = 2 };

// Display name of a family: "Normal - Identity", "Poisson - Log", "Poisson - Catch Equation".
std::string_view FamilyName(int family);

// Proportions of the catch equation are kept this far inside (0, 1), where its link
// ln(-ln(1 - p)) is finite.
inline constexpr double kProportionMargin = 1e-10;

class TGLM : public TLinearModel {
 public:
  // Family 0..2, else EModel "Model type does not exist".
  explicit TGLM(int family = fmNormalIdentity);
  explicit TGLM(TReader& r);

  // --- Family functions (mu = fitted mean, eta = linear predictor, N = trials, v = known
  // variance) ---
  //   start                 working response z                 weights
  //   0: z = y (y/N)        one weighted pass                  1/v, or 1
  //   1: p = y or 0.5 (/N)  z = eta + (y - mu)/mu              mu / v, or mu
  //      z = ln p, mu = N exp(eta)
  //   2: p = y/N, or 0.5/N  z = eta - (y/N - p) / (ln(1-p)(1-p))  (ln(1-p)(1-p))^2 N / (v p)
  //      (N > 1), or 0.5;   with p = mu/N
  //      z = ln(-ln(1-p)), mu = N (1 - exp(-exp(eta)))
  // The catch equation keeps p within kProportionMargin of 0 and 1 (a catch of all N trials
  // has p = 1); the fit's message says how many proportions were moved. Without a trials column
  // N is 1.

  // Iteratively reweighted least squares; returns the fit value: the normal negative
  // log-likelihood for family 0, sum over present y of (mu - y ln mu), or mu where y = 0, for
  // the Poisson families (+infinity when not finite). Raises EModel "Fit not converging" at the
  // 50th iteration and "Factors not implemented yet" for factor covariates.
  double Fit() override;
  // PredictAt of the linear model, through the family's mean function (identity, exp, or
  // 1 - exp(-exp)).
  double PredictAt(const TVariateArray& x) override;
  // Scales 1 or v (family 0), mu or mu v (families 1, 2).
  void ResidualScales(TVector& s) const override;
  bool DividesByTrials() const override { return FFamily == fmNormalIdentity && FTrials != nullptr; }

  // The likelihood of the data at the coefficients held in a combined parameter vector
  // (GetValuesFrom): exp(-fit value).
  virtual double LikelihoodAt(const TVariateArray& combined);
  // Fits the model when one input column is known only as a set of alternatives with log
  // weights w: code >= 0 names the covariate whose column is replaced (never the constant's),
  // kOffsetRole (-3) the offset, another negative code the trials column. Each alternative i with a finite weight gets its log-likelihood L_i (written to
  // logLik[i]; the array grows to the number of alternatives). An expectation-maximisation loop:
  // the coefficients are refitted by weighted least squares over the alternatives, each
  // alternative's rows weighted by exp(m_i - M), m_i = w_i + L_i, M = max m_i (alternatives with
  // M - m_i >= 34.53878 left out), until the mixture's negative log-likelihood
  // -(M + ln sum exp(m_i - M)), kept as the fit value, changes by less than the tolerance.
  // ConvergedAtOnce tells whether the first evaluation already agreed with the previous fit
  // value. The replaced column is left a view of the last alternative used. Unequal lengths of
  // alternatives and w raise EModel; more than 50 rounds raise "Fit not converging".
  virtual void FitAgainst(const std::vector<TDataVector*>& alternatives, std::int32_t code,
                          const TVariateArray& w, TVariateArray& logLik);
  // eta and mu from the coefficients, then the family's fit value, stored as the fit value.
  double EvaluateFit();

  int GetFamily() const { return FFamily; }
  void SetFamily(int family);
  bool ConvergedAtOnce() const { return FConvergedAtOnce; }

  // The linear model's section, then Integer family (outside 0..2 raises EModel "Model type
  // does not exist").
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

 protected:
  // Working response z and weights from the family's start rule; mu follows from z.
  void StartWorking();
  // z and weights from the current eta and mu.
  void UpdateWorking();
  void ComputeWeights();
  // mu from eta.
  void ComputeMean();
  double FamilyFitValue();
  double Trials(std::int32_t i) const { return FTrials ? (*FTrials)[i] : 1.0; }
  double ClampProportion(double p);

  std::uint8_t FFamily = fmNormalIdentity;
  bool FConvergedAtOnce = false;
  TVector FEta;
  std::int32_t FClamped = 0;
};

// A GLM of one coefficient, family 1 at creation, title "Single Parameter GLM". With one
// coefficient the least-squares step is b = sum w x z / sum w x^2.
class TP1GLM : public TGLM {
 public:
  TP1GLM();
  explicit TP1GLM(TReader& r);

  // Catch equation (family 2) with the catch as response and ln(effort) as offset (the offset
  // column's transform is "Log"), a constant whose column is named "Catchability" and whose
  // coefficient is "Ln(q)", title "Catch Effort Model"; rows with a missing value dropped. The
  // columns are views of the given ones when `link` is true, else copies. An effort that is not
  // positive raises the transform's EVector.
  void SetupCatchEffort(TDataVector& catchColumn, TDataVector& effort, bool link = true);
  // Poisson log model (family 1) of the index on a constant "Ln(q)", title "Survey Index Model";
  // rows with a missing value dropped.
  void SetupSurveyIndex(TDataVector& index, bool link = true);
};

}  // namespace qf
