// Selectivity curves: parameter layout, type changes, evaluation and streaming.
#include "population/ogive.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "population/population_errors.h"

namespace qf {

namespace {

size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

std::int32_t ShapeCountOf(TOgiveType t) {
  switch (t) {
    case otLogistic:
      return 2;
    case otDomedLogistic:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

std::string_view OgiveTypeName(int type) {
  switch (type) {
    case otConstant:
      return "Constant";
    case otLogistic:
      return "Logistic";
    case otDomedLogistic:
      return "Domed logistic";
    case otFreeForm:
      return "Free form";
    default:
      return "";
  }
}

TOgive::TOgive() {
  FOgiveType = otLogistic;
  FExtraCatchabilities = 0;
  SetOgiveType(otConstant);
  FMaxLength = 20.0;
}

TOgive::TOgive(TReader& r) : TOgive() {
  TOgive::Load(r);
}

TOgive::~TOgive() = default;

std::int32_t TOgive::ShapeParameterCount() const {
  return ShapeCountOf(FOgiveType);
}

void TOgive::SetOgiveType(TOgiveType t) {
  if (t == FOgiveType || t == otFreeForm) return;
  FCurve.reset();
  FDomeScale = 1.0;
  FDomeKey[0] = std::nan("");
  const std::int32_t oldShape = ShapeParameterCount();
  const std::int32_t selected = FCatchabilityIndex - oldShape;
  const std::int32_t qCount = FExtraCatchabilities + 1;
  // Take the catchabilities (values and sample columns) out before the count changes, so a
  // catchability never turns into a shape parameter: q = 1 must not become Lc = 1.
  TVariateArray qValues(U(qCount), 0.0);
  DataVectorArray qColumns(U(qCount));
  for (std::int32_t k = 0; k < qCount; ++k) {
    const std::int32_t i = oldShape + k;
    if (i < FCount) {
      qValues[U(k)] = FValues[U(i)];
      qColumns[U(k)] = std::move(FParamData[U(i)]);
    }
  }
  FOgiveType = t;
  const std::int32_t n = ShapeParameterCount();
  // Keep only the shape parameters both types share (the emptied catchability slots go too),
  // grow to the new count, whose new shape parameters start at 0, and put the catchabilities
  // back.
  SetParamCount(std::min(oldShape, n));
  SetParamCount(n + qCount);
  for (std::int32_t k = 0; k < qCount; ++k) {
    const std::int32_t i = n + k;
    FValues[U(i)] = qValues[U(k)];
    if (qColumns[U(k)]) FParamData[U(i)] = std::move(qColumns[U(k)]);
  }
  FCatchabilityIndex = n + std::clamp(selected, 0, qCount - 1);
  for (std::int32_t i = n; i < FCount; ++i) {
    if (!(FValues[U(i)] > 0.0)) FValues[U(i)] = 1.0;
  }
  if (FOgiveType == otLogistic || FOgiveType == otDomedLogistic) {
    if (!(FValues[0] > 0.0)) FValues[0] = FMaxLength / 2.0;
    if (FValues[1] >= 0.0) FValues[1] = -0.5;
    if (FOgiveType == otDomedLogistic) FValues[2] = 0.0;
  }
  SetDefaultNames();
}

void TOgive::SetExtraCatchabilities(std::int32_t n) {
  n = std::max(n, 0);
  const std::int32_t shape = ShapeParameterCount();
  const std::int32_t old = FCount;
  FExtraCatchabilities = n;
  SetParamCount(shape + n + 1);
  for (std::int32_t i = old; i < FCount; ++i) FValues[U(i)] = 1.0;
  FCatchabilityIndex = std::min(FCatchabilityIndex, FCount - 1);
  SetDefaultNames();
}

void TOgive::SetDefaultNames() {
  static constexpr const char* kShapeNames[] = {"Lc", "p", "d"};
  const std::int32_t shape = ShapeParameterCount();
  for (std::int32_t i = 0; i < shape && i < FCount; ++i) SetParamName(i, kShapeNames[i]);
  const bool several = FExtraCatchabilities > 0;
  for (std::int32_t k = 0; shape + k < FCount; ++k) {
    std::string name = "q";
    if (several) {
      if (FShowInstanceNumber) name += std::to_string(FInstanceNumber);
      name += std::to_string(k);
    }
    SetParamName(shape + k, name);
  }
  SetDefaultDescriptions();
}

void TOgive::SetDefaultDescriptions() {
  static constexpr const char* kShapeDescriptions[] = {"Length at 50% selected", "Steepness", "Domedness"};
  const std::int32_t shape = ShapeParameterCount();
  for (std::int32_t i = 0; i < shape && i < FCount; ++i) SetDescription(i, kShapeDescriptions[i]);
  const bool several = FExtraCatchabilities > 0;
  for (std::int32_t k = 0; shape + k < FCount; ++k) {
    SetDescription(shape + k, several ? "Constant" + std::to_string(k) : std::string("Constant"));
  }
}

double TOgive::GetLc() const {
  return (FOgiveType == otLogistic || FOgiveType == otDomedLogistic) ? FValues[0] : 0.0;
}

void TOgive::SetLc(double x) {
  if (FOgiveType == otLogistic || FOgiveType == otDomedLogistic) SetValue(0, x);
}

void TOgive::SetSteepness(double x) {
  if (FOgiveType == otLogistic || FOgiveType == otDomedLogistic) SetValue(1, x);
}

void TOgive::SetCatchability(double x) {
  SetValue(FCatchabilityIndex, x);
}

void TOgive::SelectCatchability(std::int32_t k) {
  FCatchabilityIndex = std::min(ShapeParameterCount() + std::max(k, 0), FCount - 1);
}

void TOgive::SetMaxLength(double x) {
  // An infinite length could not be read back from a file.
  FMaxLength = x > 0.0 && std::isfinite(x) ? x : 0.0;
}

// K makes max over L in [0, Lmax] of exp(d L) / (1 + exp(p (L - Lc))) equal to 1. The
// derivative vanishes where d (1 + exp(p (L - Lc))) = p exp(p (L - Lc)), that is at
// L* = ln(d / (exp(-p Lc) (p - d))) / p, a maximum when p < d < 0.
double TOgive::DomeScale(double p, double Lc, double d) const {
  if (d == 0.0) return 1.0;
  if (d > 0.0) return (1.0 + std::exp(p * (FMaxLength - Lc))) * std::exp(-d * FMaxLength);
  if (d > p) {
    const double Ls = std::log(d / (std::exp(-p * Lc) * (p - d))) / p;
    return (1.0 + std::exp(p * (Ls - Lc))) * std::exp(-d * Ls);
  }
  return 1.0 + std::exp(-p * Lc);
}

double TOgive::Selectivity(double L) {
  const double q = FValues[U(FCatchabilityIndex)];
  switch (FOgiveType) {
    case otConstant:
      return q;
    case otLogistic:
      return q / (1.0 + std::exp(FValues[1] * (L - FValues[0])));
    case otDomedLogistic: {
      const double Lc = FValues[0];
      const double p = FValues[1];
      const double d = FValues[2];
      if (!(p == FDomeKey[0] && Lc == FDomeKey[1] && d == FDomeKey[2] && FMaxLength == FDomeKey[3])) {
        FDomeScale = DomeScale(p, Lc, d);
        FDomeKey[0] = p;
        FDomeKey[1] = Lc;
        FDomeKey[2] = d;
        FDomeKey[3] = FMaxLength;
      }
      return q * FDomeScale * std::exp(d * L) / (1.0 + std::exp(p * (L - Lc)));
    }
    case otFreeForm:
      return FCurve ? q * FCurve->PolynomialValue(L) : 0.0;
  }
  return 0.0;
}

void TOgive::Load(TReader& r) {
  TModel::Load(r);
  LoadOgive(r);
}

void TOgive::LoadOgive(TReader& r) {
  const std::int32_t type = r.ReadInteger();
  const double maxLength = r.ReadFloat();
  const double domeScale = r.ReadFloat();
  const std::int32_t qIndex = r.ReadInteger();
  const std::int32_t extra = r.ReadInteger();
  const std::int32_t curveFlag = r.ReadInteger();
  // The largest length bounds the domed curve's search for its peak: SetMaxLength never keeps a
  // negative or undefined one.
  if (type < 0 || type >= kOgiveTypeCount || (curveFlag != 0 && curveFlag != 1) || !(maxLength >= 0.0) ||
      !std::isfinite(maxLength)) {
    throw EPopulation(WithDetail(kCorruptDataFile, "selectivity type " + std::to_string(type) +
                                                       ", curve flag " + std::to_string(curveFlag) +
                                                       ", largest length " + std::to_string(maxLength)));
  }
  const std::int32_t shape = ShapeCountOf(static_cast<TOgiveType>(type));
  // The count and the index must describe the parameters just read: a wrong one would make
  // Selectivity read past the values.
  if (extra < 0 || extra > kMaxStreamedParamCount || shape + extra + 1 != FCount || qIndex < shape ||
      qIndex >= FCount) {
    throw EPopulation(
        WithDetail(kCorruptDataFile, std::to_string(extra) + " extra parameters and catchability " +
                                         std::to_string(qIndex) + " for " + std::to_string(FCount) +
                                         " parameters of a curve of " + std::to_string(shape)));
  }
  if (curveFlag == 1) {
    auto curve = FCurve ? std::move(FCurve) : std::make_unique<TApprox>();
    curve->Load(r);
    FCurve = std::move(curve);
  } else {
    FCurve.reset();
  }
  FOgiveType = static_cast<TOgiveType>(type);
  FMaxLength = maxLength;
  FDomeScale = domeScale;
  FDomeKey[0] = std::nan("");
  FCatchabilityIndex = qIndex;
  FExtraCatchabilities = extra;
  SetDefaultDescriptions();
}

void TOgive::Save(TWriter& w) const {
  TModel::Save(w);
  w.WriteInteger(FOgiveType);
  w.WriteFloat(FMaxLength);
  w.WriteFloat(FDomeScale);
  w.WriteInteger(FCatchabilityIndex);
  w.WriteInteger(FExtraCatchabilities);
  w.WriteInteger(FCurve ? 1 : 0);
  if (FCurve) FCurve->Save(w);
}

}  // namespace qf
