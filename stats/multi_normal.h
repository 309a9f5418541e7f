// TMultiNormal: the multivariate normal density (each parameter optionally log-normal) that
// describes an assessment parameter from expert input, and TBayesMultiNormal, its form that
// chains further densities whose log densities add to its own (the base of the kernel densities).
#pragma once

#include <cstdint>

#include "numeric/sq_matrix.h"
#include "numeric/vector.h"
#include "stats/prob_density.h"

namespace qf {

// A covariance matrix that cannot be factorised or inverted.
class EMultiNormalError : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kCovarianceInvalid = "Error: Multivariate normal covariance matrix invalid";

// The first file format version whose density sections carry the log-normal flags.
inline constexpr int kLogNormalFlagsVersion = 6;

// Means and covariance are held on the log scale for log-normal parameters; values given to and
// returned by the density are always on the natural scale. After editing the covariance through
// Covariance(), call UpdateCovariance: the inverse, the factor and the normaliser are only
// refreshed there (and by the parameter operations below, which keep them consistent).
class TMultiNormal : public TPDF {
 public:
  // k parameters (k <= 150): identity covariance, inverse and factor, means 0, scales 1, none
  // log-normal, normaliser (2 pi)^(k/2). Title "Multivariate Normal".
  explicit TMultiNormal(std::int32_t k = 0);
  explicit TMultiNormal(TReader& r);

  // Resizes the matrices, means, scales and log flags; a new parameter is independent of the
  // others with mean 0, variance 1 and scale 1. More than 150 parameters raise EMultiNormalError.
  void SetParamCount(std::int32_t n) override;
  void DeleteParam(std::int32_t i) override;
  void InsertParam(std::int32_t i) override;
  // Bounds, description, value, data, mean, scale and log flag of source parameter s go to d;
  // Sigma[d, d] := the source's Sigma[s, s], and Sigma[p, d] := the source's covariance of s with
  // the parameter named like p, for every own parameter p whose name the source has.
  void CopyParam(const TMathFunction& source, std::int32_t s, std::int32_t d) override;
  // Also copies matrices, means, scales and log flags of a multivariate normal.
  void Assign(const TMathFunction& source) override;
  // Appended parameters take their covariances among themselves, means, scales and log flags
  // from another multivariate normal; from any other model they are independent with variance 1.
  void MergeParams(const TModel& other, TIntegerArray& indices) override;
  // g is a manager index, translated through the parameter map; valid when this density has
  // that parameter and its variance is > 0.
  bool IsValueValid(std::int32_t g) const override;
  // The density section, the covariance, factor and inverse matrix sections, means and scales;
  // from format version 6 on, then the log-normal flags (older sections read them as false).
  // Arrays whose lengths do not match the parameter count raise EReadError.
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

  // c = 3 sqrt(Sigma_ii): [mean - c, mean + c] (exponentiated for a log-normal parameter),
  // clamped into the bounds.
  void MakeGrid(std::int32_t i, TVector& xs) override;
  void GetProfile(std::int32_t i, TVector& xs, TVector& ys) override;
  // xs runs from mean_j - 3c with step 6c / length, c = sqrt(Sigma_jj) (on the log scale and
  // exponentiated for a log-normal j); ys gets xs's length.
  void GetProfile2(std::int32_t i, std::int32_t j, TVector& ys, TVector& xs, double v) override;
  // mean_i, or exp(mean_i + Sigma_ii / 2) for a log-normal parameter.
  void GetExpectedValues(TVariateArray& values) override;
  // x = U^T z + mean with z standard normal deviates of GlobalRan and U the upper Cholesky
  // factor (U^T U = Sigma), exponentiated where log-normal and clamped into the bounds. If a
  // step raises, the means (exponentiated where log-normal) are written instead and the error
  // is raised again.
  void DrawRandom(TVariateArray& values) override;
  void DrawSample(std::int32_t k) override;
  // -ln normaliser - z^T Sigma^-1 z / 2 inside the bounds, -infinity outside; z_i = x_i - mean_i
  // (ln x_i for a log-normal parameter; no Jacobian term).
  double LogDensity(const TVariateArray& x) override;

  // exp(-z^T Sigma^-1 z / 2) / normaliser, without the bounds test; 0 where a log-normal value
  // is not positive.
  double Density(const TVariateArray& x);
  // 0 outside the bounds, else Density.
  double DensityInBounds(const TVariateArray& x);

  // Factorises and inverts the covariance and sets the normaliser (2 pi)^(k/2) sqrt|det Sigma|.
  // A matrix that is not positive definite (a pivot not positive relative to its diagonal,
  // a singular or non-finite matrix) sets the mark and raises EMultiNormalError "Error:
  // Multivariate normal covariance matrix invalid".
  void UpdateCovariance();
  // Switches every parameter to log-normal (a positive mean becomes its logarithm, a mean <= 0
  // stays) or back (the mean becomes its exponential).
  void SetLogNormal(bool flag);
  bool HasLogNormal() const;
  bool IsLogNormal(std::int32_t i) const;
  void DeleteParamAt(std::int32_t i) { DeleteParam(i); }
  void InsertParamAt(std::int32_t i) { InsertParam(i); }

  TSqMatrix& Covariance() { return FCovariance; }
  const TSqMatrix& Covariance() const { return FCovariance; }
  const TSqMatrix& Inverse() const { return FInverse; }
  const TSqMatrix& CholeskyFactor() const { return FCholesky; }
  // On the log scale for log-normal parameters; index outside the parameters raises EProbFunc.
  double GetMean(std::int32_t i) const;
  void SetMean(std::int32_t i, double m);
  double GetScale(std::int32_t i) const;
  void SetScale(std::int32_t i, double s);
  const TVariateArray& Means() const { return FMeans; }
  const TVariateArray& Scales() const { return FScales; }

 protected:
  // UpdateCovariance without raising: a failure only sets the mark.
  void RefreshDerived();
  // One correlated draw on the natural scale, before clamping.
  void DrawPoint(TVariateArray& x);
  // The mean of parameter i on the natural scale.
  double NaturalMean(std::int32_t i) const;
  void CheckLocal(std::int32_t i, const char* operation) const;

  TBooleanArray FLogNormal;
  TSqMatrix FInverse;
  TSqMatrix FCovariance;
  TSqMatrix FCholesky;
  TVector FWork;
  TVariateArray FMeans;
  TVariateArray FScales;

 private:
  void ResizeParts(std::int32_t n);
  bool TryUpdate();
};

// A multivariate normal whose chain (the model base's next link) holds further densities whose
// log densities add to its own. It does not own them: link them with LinkDensity (the model
// base's LinkToChain), and destroying this density leaves them alive.
class TBayesMultiNormal : public TMultiNormal {
 public:
  explicit TBayesMultiNormal(std::int32_t k = 0);
  explicit TBayesMultiNormal(TReader& r);

  // Appends `next` to the chain without taking ownership.
  void LinkDensity(TBayesMultiNormal* next) { LinkToChain(next); }

  // exp of the hook's value at x.
  virtual double ComponentLikelihood(const TVariateArray& x);
  // The hook's value at x.
  virtual double ComponentLogLikelihood(const TVariateArray& x);
  // The own hook value plus the next density's ChainLogLikelihood.
  virtual double ChainLogLikelihood(const TVariateArray& x);
  // The next density's ChainLogLikelihood; 0 without one.
  virtual double RestLogLikelihood(const TVariateArray& x);
  virtual double ChainLikelihood(const TVariateArray& x);
  virtual double RestLikelihood(const TVariateArray& x);
};

}  // namespace qf
