// TPDF: the base of every joint probability density over some of the assessment's parameters. By
// itself it is the density uniform over the parameters' bounds; subclasses replace the log
// density, the plotting grids, the expected values and the random draws.
#pragma once

#include <cstdint>

#include "numeric/vector.h"
#include "stats/model.h"
#include "stream/errors.h"
#include "stream/reader.h"
#include "stream/sequences.h"
#include "stream/writer.h"

namespace qf {

// Errors of the probability densities and the normal distribution functions.
class EProbFunc : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kImproperProbability = "Error: improper probability";

// A density's parameters are a subset of the density manager's combined parameter list; the
// parameter map gives, for each of the density's own parameters, its index in that list, so that
// expected values and draws are written straight into the manager's combined value array. The
// map is absent while it is the identity.
//
// The function base's objective is bound to HookValue, so the optimisers and the manager can
// evaluate any density generically; for the base and the multivariate normal it is the log
// density.
class TPDF : public TModel {
 public:
  // No parameters, normaliser 1, no map.
  TPDF();
  // Reading constructor (see Load).
  explicit TPDF(TReader& r);
  ~TPDF() override = default;

  // --- Model operations that keep the parameter map in step: new entries map to their own
  // index, deleted ones vanish, merged ones map to the other density's mapped indices. ---
  void SetParamCount(std::int32_t n) override;
  void DeleteParam(std::int32_t i) override;
  void InsertParam(std::int32_t i) override;
  // Also copies the normaliser and the map of a density; the objective stays bound to this one.
  void Assign(const TMathFunction& source) override;
  void MergeParams(const TModel& other, TIntegerArray& indices) override;
  // True when 0 <= i < ParamCount().
  bool IsValueValid(std::int32_t i) const override;
  // The model section, Float normaliser, the map as an integer array (empty for the identity).
  // A map whose length is neither 0 nor the parameter count, or with an entry below -1 (-1: a
  // kernel list parameter outside the assessment), raises
  // EReadError.
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

  // --- Density operations ---

  // Fills xs with evenly spaced abscissae for plotting parameter i over [lower - 0.05 w,
  // upper + 0.05 w], w = upper - lower; [0, 1] for an index outside the parameters. An infinite
  // bound raises EProbFunc "Error: improper probability".
  virtual void MakeGrid(std::int32_t i, TVector& xs);
  // The density along parameter i, the others at their means: xs gets ys's length. An invalid
  // index zeroes ys.
  virtual void GetProfile(std::int32_t i, TVector& xs, TVector& ys);
  // The density along parameter j with parameter i held at v and the others at their means: ys
  // gets xs's length.
  virtual void GetProfile2(std::int32_t i, std::int32_t j, TVector& ys, TVector& xs, double v);
  // Writes each parameter's expected value at its mapped index; a mapped index outside `values`
  // raises EProbFunc.
  virtual void GetExpectedValues(TVariateArray& values);
  // Writes a random draw of each parameter at its mapped index (EProbFunc as above).
  virtual void DrawRandom(TVariateArray& values);
  // Stored sample k (0 <= k < GetSampleCount()) at the mapped indices; otherwise DrawRandom.
  virtual void GetSample(std::int32_t k, TVariateArray& values);
  // Stores a random draw of each parameter as element k of its sample column (k outside the
  // columns raises EVector).
  virtual void DrawSample(std::int32_t k);
  // ln of the density at the density's own parameter values x (ParamCount() values, else
  // EProbFunc). Here: -ln prod (upper_i - lower_i) inside the bounds, -infinity outside.
  virtual double LogDensity(const TVariateArray& x);
  // The value of the objective hook: LogDensity unless a subclass says otherwise.
  virtual double HookValue(const TVariateArray& x) { return LogDensity(x); }

  // --- Parameter map ---

  // Entry i := global (i in 0..ParamCount()-1, global >= 0, else EProbFunc). The identity map is
  // created when absent and dropped again when the result is the identity.
  void SetMappedIndex(std::int32_t i, std::int32_t global);
  // Entry i; i itself without a map; -1 for i outside the map.
  std::int32_t GetMappedIndex(std::int32_t i) const;
  bool HasParamMap() const { return !FParamMap.empty(); }
  const TIntegerArray& GetParamMap() const { return FParamMap; }

  // SetSampleCount(max(n, 0)), then DrawSample(k) for k = 0..n-1, reporting progress about
  // every 1% of the samples. A cancel restores the samples held before; false when cancelled.
  [[nodiscard]] bool GenerateSamples(std::int32_t n, const ProgressCallback& progress = {});

  double GetNormaliser() const { return FNormaliser; }

 protected:
  // The mapped index of parameter i, checked against an array of `size` values.
  std::size_t MappedSlot(std::int32_t i, std::size_t size) const;
  // Drops the map when it is the identity.
  void NormaliseMap();
  // Raises EProbFunc unless x holds one value per parameter.
  void CheckPoint(const TVariateArray& x, const char* operation) const;
  // A uniform draw for parameter i: lower + u (upper - lower) when both bounds are finite, else
  // the bare deviate u in [0, 1).
  double UniformDraw(std::int32_t i) const;

  // Divisor of the density; the multivariate normal keeps (2 pi)^(k/2) sqrt|det Sigma| here.
  double FNormaliser = 1.0;
  TIntegerArray FParamMap;

 private:
  void BindHook();
};

}  // namespace qf
