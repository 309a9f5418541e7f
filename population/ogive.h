// TOgive: the selectivity of a fishing gear (or the maturity of a stock) as a curve of length -
// constant, logistic, domed logistic or a tabulated free form - times a catchability. Shape
// parameters and catchabilities are ordinary model parameters, so they can carry densities.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>

#include "numeric/approx.h"
#include "stats/model.h"

namespace qf {

enum TOgiveType : std::uint8_t { otConstant = 0, otLogistic = 1, otDomedLogistic = 2, otFreeForm = 3 };
inline constexpr int kOgiveTypeCount = 4;
// "Constant", "Logistic", "Domed logistic", "Free form"; "" for any other code.
std::string_view OgiveTypeName(int type);

// Parameters: first the shape parameters (logistic: 0 "Lc", 1 "p"; domed logistic adds 2 "d"),
// then FExtraCatchabilities + 1 catchabilities ("q", or "q0", "q1", ... when several).
// Invariant: ParamCount() = ShapeParameterCount() + FExtraCatchabilities + 1 and the
// catchability in use lies among the catchabilities.
class TOgive : public TModel {
 public:
  // Constant, one catchability "q" = 1, largest length 20.
  TOgive();
  // Reading constructor (see Load).
  explicit TOgive(TReader& r);
  ~TOgive() override;

  // The model's section, then Integer type, Float largest length, Float dome scale, Integer
  // catchability index, Integer extra catchabilities, Integer curve flag (1: a TApprox
  // section follows, creating the curve when absent; 0: the curve is freed). A type code,
  // flag, catchability count or index that does not fit the parameters, or a largest length
  // that is negative or not finite, raises EPopulation "Data file is corrupt or incorrect".
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;
  // Names (and describes) the shape parameters and catchabilities.
  void SetDefaultNames() override;

  TOgiveType GetOgiveType() const { return FOgiveType; }
  // Changes the curve type: shape parameters kept where both types have them, new ones 0; the
  // catchabilities move with their values to their new indices; then catchabilities not above
  // 0 become 1, and for the logistic types Lc not above 0 becomes half the largest length, p
  // not below 0 becomes -0.5 and the domed d becomes 0. Nothing for the same type or for
  // otFreeForm (no operation makes a free-form curve).
  void SetOgiveType(TOgiveType t);
  std::int32_t ShapeParameterCount() const;
  std::int32_t CatchabilityCount() const { return FExtraCatchabilities + 1; }
  std::int32_t GetCatchabilityIndex() const { return FCatchabilityIndex; }
  std::int32_t GetExtraCatchabilities() const { return FExtraCatchabilities; }

  // Lc for the logistic types, else 0. The setters do nothing for types without the parameter.
  double GetLc() const;
  void SetLc(double x);
  void SetSteepness(double x);
  double GetCatchability() const { return FValues[static_cast<size_t>(FCatchabilityIndex)]; }
  void SetCatchability(double x);
  // Uses catchability k (a species index), or the last one when there are fewer.
  void SelectCatchability(std::int32_t k);
  double GetMaxLength() const { return FMaxLength; }
  // x when x > 0 and finite, else 0.
  void SetMaxLength(double x);
  double GetDomeScale() const { return FDomeScale; }
  const TApprox* GetCurve() const { return FCurve.get(); }

  // Selectivity at length L, catchability q included:
  //   constant:  q
  //   logistic:  q / (1 + exp(p (L - Lc)))
  //   domed:     q K exp(d L) / (1 + exp(p (L - Lc))), K making the curve's maximum over
  //              [0, largest length] equal to 1 (recomputed here, kept in GetDomeScale())
  //   free form: q times the curve's polynomial interpolation at L (0 without a curve;
  //              EApprox outside its lengths).
  // Allocation-free: gears call it for every age, gear and step of a projection.
  double Selectivity(double L);

 protected:
  // Only the stream changes the number of catchabilities; models that build their own ogives
  // in memory (and tests) use this. n < 0 counts as 0.
  void SetExtraCatchabilities(std::int32_t n);
  // The descriptions of SetDefaultNames without renaming (after reading).
  void SetDefaultDescriptions();

 private:
  void LoadOgive(TReader& r);
  double DomeScale(double p, double Lc, double d) const;

  std::int32_t FCatchabilityIndex = 0;
  std::int32_t FExtraCatchabilities = 0;
  TOgiveType FOgiveType = otLogistic;
  double FMaxLength = 20.0;
  double FDomeScale = 1.0;
  std::unique_ptr<TApprox> FCurve;
  // The dome scale depends only on p, Lc, d and the largest length: it is worked out again
  // only when one of them has changed since the last evaluation (NaN: never worked out).
  double FDomeKey[4] = {std::nan(""), 0.0, 0.0, 0.0};
};

}  // namespace qf
