// Parameters, bounds and streaming of TMathFunction; the optimisers are in optimisers.cc.
#include "numeric/math_function.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qf {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The limit counts every reflection in one ReflectIntoBounds call, across all entries together,
// not per entry.
constexpr int kMaxReflections = 1000;

// An empty array also passes, and entries of either sign count, so an upper array holding only
// -inf is dropped too.
bool AllInfinite(const TVariateArray& a) {
  return std::all_of(a.begin(), a.end(), [](double v) { return std::isinf(v); });
}

// Called after edits that can leave only infinities, so that HasLowerBounds / HasUpperBounds turn
// false again.
void DropIfAllInfinite(std::optional<TVariateArray>& a) {
  if (a && AllInfinite(*a)) a.reset();
}

// Example with high 3, start 2 and a = {5, 6, 7}: count is 4, end = min(2 + 3, 4) = 4, so entries
// 2 and 3 get 5 and 6 and the 7 is ignored. An absent array is first created full of the unbounded
// value.
void SetBoundsFrom(std::optional<TVariateArray>& bounds, std::int32_t start, std::int32_t high,
                   const std::optional<TVariateArray>& a, double unbounded) {
  if (start < 0 || start > high) return;
  // With no array and nothing to write there is nothing to clear.
  if (!a && !bounds) return;
  const auto count = static_cast<size_t>(high) + 1;
  if (a) {
    if (!bounds) bounds.emplace(count, unbounded);
    const size_t end = std::min(static_cast<size_t>(start) + a->size(), count);
    for (size_t k = static_cast<size_t>(start); k < end; ++k)
      (*bounds)[k] = (*a)[k - static_cast<size_t>(start)];
  } else {
    // bounds is present here, since the case where both are absent returned above.
    for (size_t k = static_cast<size_t>(start); k < count; ++k) (*bounds)[k] = unbounded;
  }
  DropIfAllInfinite(bounds);
}

// resize pads a short array with the unbounded value or cuts a long one; unlike SetBoundsFrom, an
// array that ends up all infinite is kept.
void SetBounds(std::optional<TVariateArray>& bounds, std::int32_t count,
               const std::optional<TVariateArray>& a, double unbounded) {
  if (!a) {
    bounds.reset();
    return;
  }
  bounds = *a;
  bounds->resize(static_cast<size_t>(count), unbounded);
}

// An empty array in the stream means absent, matching Save; any other length must equal count, so
// with count 0 no array can be present.
void ReadBounds(TReader& r, std::optional<TVariateArray>& bounds, std::int32_t count) {
  TVariateArray a;
  ReadVariateArray(r, a);
  if (a.empty()) {
    bounds.reset();
    return;
  }
  if (a.size() != static_cast<size_t>(count)) throw EReadError(kInvalidPropertyValue);
  bounds = std::move(a);
}

}  // namespace

// During construction this call reaches TMathFunction's own SetParamCount, not a derived override.
TMathFunction::TMathFunction(std::int32_t paramCount) {
  SetParamCount(paramCount);
}

void TMathFunction::CheckParamIndex(std::int32_t i, const char* operation) const {
  if (i < 0 || i > FHigh) {
    throw EMathFunction(std::string("Error: ") + operation + ": parameter index " + std::to_string(i) +
                        " is outside 0.." + std::to_string(FHigh));
  }
}

void TMathFunction::CheckPoint(const TVariateArray& x, const char* operation) const {
  if (x.size() != static_cast<size_t>(FCount)) {
    throw EMathFunction(std::string("Error: ") + operation + ": the point has " + std::to_string(x.size()) +
                        " values for " + std::to_string(FCount) + " parameters");
  }
}

double TMathFunction::CallObjective(const TVariateArray& x) {
  if (!FEvaluate) throw EMathFunction("Error: no objective function has been set");
  return FEvaluate(x);
}

// FHigh stays FCount - 1, so it is -1 with no parameters. Existing values survive the resize and
// new ones start at 0.
void TMathFunction::SetParamCount(std::int32_t n) {
  n = std::max(n, 0);
  if (n == FCount) return;
  FCount = n;
  FHigh = n - 1;
  const auto size = static_cast<size_t>(n);
  FParams.resize(size, 0.0);
  if (FLower) FLower->resize(size, -kInf);
  if (FUpper) FUpper->resize(size, kInf);
}

// Both bound arrays are reset before SetParamCount so that the old arrays are not resized only to
// be replaced. Parameter values and the fit value are not in the stream; values up to the new
// count are kept.
void TMathFunction::Load(TReader& r) {
  const std::int32_t count = r.ReadInteger();
  // Checked before SetParamCount so that an absurd count never sizes a vector; a negative count is
  // clamped to 0 there.
  if (count > kMaxStreamedParamCount) throw EReadError(kStreamReadError);
  FLower.reset();
  FUpper.reset();
  SetParamCount(count);
  ReadBounds(r, FLower, FCount);
  ReadBounds(r, FUpper, FCount);
  FTolerance = r.ReadFloat();
  FMarked = r.ReadBoolean();
}

// An absent array is written as an empty one, which ReadBounds reads back as absent.
void TMathFunction::Save(TWriter& w) const {
  w.WriteInteger(FCount);
  WriteVariateArray(w, FLower ? *FLower : TVariateArray());
  WriteVariateArray(w, FUpper ? *FUpper : TVariateArray());
  w.WriteFloat(FTolerance);
  w.WriteBoolean(FMarked);
}

// SetParamCount resizes this object's own values, so the parameter values are those already held,
// cut or padded with 0, not the source's.
void TMathFunction::Assign(const TMathFunction& source) {
  SetParamCount(source.FCount);
  FLower = source.FLower;
  FUpper = source.FUpper;
  FEvaluate = source.FEvaluate;
  FTolerance = source.FTolerance;
}

// CheckParamIndex runs before any erase, so a bad index leaves everything unchanged. SetParamCount
// is virtual, so a derived override also sees the shrink.
void TMathFunction::DeleteParam(std::int32_t i) {
  CheckParamIndex(i, "DeleteParam");
  const auto at = static_cast<std::ptrdiff_t>(i);
  FParams.erase(FParams.begin() + at);
  if (FLower) FLower->erase(FLower->begin() + at);
  if (FUpper) FUpper->erase(FUpper->begin() + at);
  // The arrays are already one shorter, so the resize in SetParamCount only adjusts counts.
  SetParamCount(FCount - 1);
  DropIfAllInfinite(FLower);
  DropIfAllInfinite(FUpper);
}

// i == FCount appends. The value at i is duplicated, so the old value sits at both i and i + 1;
// {7, 8} with i = 1 gives {7, 8, 8}. The counts are updated directly, without SetParamCount.
void TMathFunction::InsertParam(std::int32_t i) {
  if (i < 0 || i > FCount) {
    throw EMathFunction("Error: InsertParam: parameter index " + std::to_string(i) + " is outside 0.." +
                        std::to_string(FCount));
  }
  const auto at = static_cast<std::ptrdiff_t>(i);
  const double kept = i < FCount ? FParams[static_cast<size_t>(i)] : 0.0;
  FParams.insert(FParams.begin() + at, kept);
  if (FLower) FLower->insert(FLower->begin() + at, -kInf);
  if (FUpper) FUpper->insert(FUpper->begin() + at, kInf);
  FCount += 1;
  FHigh = FCount - 1;
}

// A source without an array yields infinity, which creates nothing on an absent destination array
// but overwrites an entry of a present one; a destIndex beyond FHigh is ignored by the setters.
void TMathFunction::CopyParam(const TMathFunction& source, std::int32_t sourceIndex, std::int32_t destIndex) {
  if (sourceIndex < 0 || destIndex < 0) return;
  SetLowerBound(destIndex, source.GetLowerBound(sourceIndex));
  SetUpperBound(destIndex, source.GetUpperBound(sourceIndex));
}

// The index is checked only when the array exists, so any i, even an out-of-range one, gives -inf
// while it is absent.
double TMathFunction::GetLowerBound(std::int32_t i) const {
  if (!FLower) return -kInf;
  CheckParamIndex(i, "GetLowerBound");
  return (*FLower)[static_cast<size_t>(i)];
}

double TMathFunction::GetUpperBound(std::int32_t i) const {
  if (!FUpper) return kInf;
  CheckParamIndex(i, "GetUpperBound");
  return (*FUpper)[static_cast<size_t>(i)];
}

// Only a negative i raises; an i above FHigh is ignored. A new array starts as all -inf before
// entry i is set.
void TMathFunction::SetLowerBound(std::int32_t i, double x) {
  if (i < 0) CheckParamIndex(i, "SetLowerBound");
  if (i > FHigh) return;
  if (!FLower) {
    if (std::isinf(x)) return;
    FLower.emplace(static_cast<size_t>(FCount), -kInf);
  }
  (*FLower)[static_cast<size_t>(i)] = x;
}

void TMathFunction::SetUpperBound(std::int32_t i, double x) {
  if (i < 0) CheckParamIndex(i, "SetUpperBound");
  if (i > FHigh) return;
  if (!FUpper) {
    if (std::isinf(x)) return;
    FUpper.emplace(static_cast<size_t>(FCount), kInf);
  }
  (*FUpper)[static_cast<size_t>(i)] = x;
}

double TMathFunction::GetParam(std::int32_t i) const {
  CheckParamIndex(i, "GetParam");
  return FParams[static_cast<size_t>(i)];
}

void TMathFunction::SetParam(std::int32_t i, double v) {
  CheckParamIndex(i, "SetParam");
  FParams[static_cast<size_t>(i)] = v;
}

void TMathFunction::SetLowerBounds(const std::optional<TVariateArray>& a) {
  SetBounds(FLower, FCount, a, -kInf);
}
void TMathFunction::SetUpperBounds(const std::optional<TVariateArray>& a) {
  SetBounds(FUpper, FCount, a, kInf);
}

void TMathFunction::SetLowerBoundsFrom(std::int32_t start, const std::optional<TVariateArray>& a) {
  SetBoundsFrom(FLower, start, FHigh, a, -kInf);
}

void TMathFunction::SetUpperBoundsFrom(std::int32_t start, const std::optional<TVariateArray>& a) {
  SetBoundsFrom(FUpper, start, FHigh, a, kInf);
}

// The comparisons are inclusive, so a value equal to its bound is inside.
bool TMathFunction::InBounds(const TVariateArray& x) const {
  CheckPoint(x, "InBounds");
  for (size_t i = 0; i < x.size(); ++i) {
    if (FLower && !(x[i] >= (*FLower)[i])) return false;
    if (FUpper && !(x[i] <= (*FUpper)[i])) return false;
  }
  return true;
}

// The index is checked only through the getters, that is, only when the array exists; the negated
// tests make a NaN count as outside.
bool TMathFunction::ValueInBounds(std::int32_t i, double x) const {
  if (FUpper && !(x <= GetUpperBound(i))) return false;
  if (FLower && !(x >= GetLowerBound(i))) return false;
  return true;
}

// The upper bound is tested first and the first move returns. A NaN fails both comparisons, so it
// is left as is and true is returned.
bool TMathFunction::ClampToBounds(std::int32_t i, double& v) const {
  if (FUpper) {
    const double upper = GetUpperBound(i);
    if (v > upper) {
      v = upper;
      return false;
    }
  }
  if (FLower) {
    const double lower = GetLowerBound(i);
    if (v < lower) {
      v = lower;
      return false;
    }
  }
  return true;
}

// Example in [0, 1] from 2.6: the upper mirror gives 2 - 2.6 = -0.6, and the lower mirror gives
// 0.6, for two reflections. With a single bound one reflection suffices. With one array a NaN
// fails both loop tests and stays. An infinite entry flips between -inf and +inf until the limit
// raises.
void TMathFunction::ReflectIntoBounds(TVariateArray& x) const {
  CheckPoint(x, "ReflectIntoBounds");
  if (!FLower && !FUpper) return;
  int reflections = 0;
  auto reflect = [&](double& v, double bound) {
    if (++reflections > kMaxReflections) throw EMathFunction(kTooManyReflections);
    v = 2.0 * bound - v;
  };
  for (size_t i = 0; i < x.size(); ++i) {
    double& v = x[i];
    // With both arrays present a NaN would never count as inside, and no mirror moves it.
    if (FLower && FUpper && std::isnan(v)) {
      throw EMathFunction("Error: ReflectIntoBounds: parameter " + std::to_string(i) + " is not a number");
    }
    const double lower = FLower ? (*FLower)[i] : -kInf;
    const double upper = FUpper ? (*FUpper)[i] : kInf;
    // With lower = upper every mirror image lies outside again; the only point inside is the bound.
    if (lower == upper) {
      v = lower;
      continue;
    }
    while (v < lower || v > upper) {
      if (v < lower) {
        reflect(v, lower);
      } else {
        reflect(v, upper);
      }
    }
  }
}

}  // namespace qf
