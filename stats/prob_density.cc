// TPDF: the uniform default density, the parameter map and the sample store.
#include "stats/prob_density.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "stats/random.h"

namespace qf {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Converts a signed parameter index to a container position; it does no range check of its own.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

}  // namespace

// Binds the objective at construction, so a generic evaluation through the function base reaches
// HookValue and, by default, LogDensity.
TPDF::TPDF() {
  BindHook();
}

// Delegates first so the hook is bound before loading; calling TPDF::Load by name means a
// subclass's Load override is not reached from here.
TPDF::TPDF(TReader& r) : TPDF() {
  TPDF::Load(r);
}

// The lambda captures this, so any copy of the objective from another density must be rebound, as
// Assign does.
void TPDF::BindHook() {
  SetObjective([this](const TVariateArray& x) { return HookValue(x); });
}

// ---------------------------------------------------------------------------------------------
// Parameter bookkeeping

void TPDF::SetParamCount(std::int32_t n) {
  // A present map gets identity entries for new parameters, e.g. {2,0} grown to 4 becomes
  // {2,0,2,3}; shrinking truncates it.
  TModel::SetParamCount(n);
  // An absent map already stands for the identity at any length.
  if (FParamMap.empty()) return;
  const std::int32_t old = static_cast<std::int32_t>(FParamMap.size());
  FParamMap.resize(U(FCount));
  for (std::int32_t i = old; i < FCount; ++i) FParamMap[U(i)] = i;
  NormaliseMap();
}

void TPDF::DeleteParam(std::int32_t i) {
  CheckParamIndex(i, "DeleteParam");
  // The entry goes first, so that the shrinking count does not cut the last one instead.
  if (!FParamMap.empty()) FParamMap.erase(FParamMap.begin() + i);
  TModel::DeleteParam(i);
  // Removing an entry can leave an identity, e.g. {0,5,1} minus entry 1 gives {0,1}, which is then
  // dropped.
  NormaliseMap();
}

void TPDF::InsertParam(std::int32_t i) {
  TModel::InsertParam(i);
  // The new parameter maps to its own position; later entries keep their earlier global indices.
  if (!FParamMap.empty()) FParamMap.insert(FParamMap.begin() + i, i);
  NormaliseMap();
}

void TPDF::Assign(const TMathFunction& source) {
  if (&source == this) return;
  TModel::Assign(source);
  BindHook();  // the function base copied the source's objective, which is bound to the source
  // Only a density source carries a normaliser and map; from any other function these fields keep
  // their current values.
  if (const auto* pdf = dynamic_cast<const TPDF*>(&source)) {
    FNormaliser = pdf->FNormaliser;
    FParamMap = pdf->FParamMap;
  }
}

void TPDF::MergeParams(const TModel& other, TIntegerArray& indices) {
  // k0 and first mark where the merge starts, pairing new local parameter k0+j with
  // indices[first+j].
  const std::int32_t k0 = FCount;
  const size_t first = indices.size();
  TModel::MergeParams(other, indices);
  const auto* pdf = dynamic_cast<const TPDF*>(&other);
  if (!pdf) return;
  for (size_t m = first; m < indices.size(); ++m) {
    const std::int32_t k = k0 + static_cast<std::int32_t>(m - first);
    // Translates through the other density's map; a negative result leaves the new parameter's
    // entry unchanged.
    const std::int32_t global = pdf->GetMappedIndex(indices[m]);
    if (global >= 0) SetMappedIndex(k, global);
  }
}

bool TPDF::IsValueValid(std::int32_t i) const {
  return i >= 0 && i < FCount;
}

void TPDF::SetMappedIndex(std::int32_t i, std::int32_t global) {
  if (i < 0 || i >= FCount || global < 0) {
    throw EProbFunc("Error: SetMappedIndex: parameter " + std::to_string(i) + " cannot map to " +
                    std::to_string(global) + " (the density has " + std::to_string(FCount) + " parameters)");
  }
  // The identity is materialised before one entry is written, so every other entry keeps meaning
  // its own index.
  if (FParamMap.empty()) {
    FParamMap.resize(U(FCount));
    for (std::int32_t k = 0; k < FCount; ++k) FParamMap[U(k)] = k;
  }
  FParamMap[U(i)] = global;
  // Setting an entry back to its own index may restore the identity, which is then dropped.
  NormaliseMap();
}

std::int32_t TPDF::GetMappedIndex(std::int32_t i) const {
  // With no map any i passes through unchanged, even one outside the parameters.
  if (FParamMap.empty()) return i;
  if (i < 0 || U(i) >= FParamMap.size()) return -1;
  return FParamMap[U(i)];
}

void TPDF::NormaliseMap() {
  // Returns at the first entry differing from its position; only an identity map gets cleared.
  for (size_t k = 0; k < FParamMap.size(); ++k) {
    if (FParamMap[k] != static_cast<std::int32_t>(k)) return;
  }
  FParamMap.clear();
}

size_t TPDF::MappedSlot(std::int32_t i, size_t size) const {
  const std::int32_t global = GetMappedIndex(i);
  // A negative global covers both -1 from outside the map and a loaded -1 kernel-only entry.
  if (global < 0 || U(global) >= size) {
    throw EProbFunc("Error: parameter " + std::to_string(i) + " of " + FTitle + " maps to index " +
                    std::to_string(global) + ", outside the " + std::to_string(size) + " values given");
  }
  return U(global);
}

void TPDF::CheckPoint(const TVariateArray& x, const char* operation) const {
  if (x.size() != U(FCount)) {
    throw EProbFunc(std::string("Error: ") + operation + ": " + std::to_string(x.size()) + " values for " +
                    std::to_string(FCount) + " parameters");
  }
}

// ---------------------------------------------------------------------------------------------
// Streaming

void TPDF::Load(TReader& r) {
  TModel::Load(r);
  FNormaliser = r.ReadFloat();
  TIntegerArray map;
  ReadIntegerArray(r, map);
  // An empty map is the identity; otherwise there must be one entry per parameter read by the
  // model section.
  if (!map.empty() && map.size() != U(FCount)) throw EReadError(kStreamReadError);
  // -1 marks a parameter of a kernel list that is not an assessment parameter.
  if (std::any_of(map.begin(), map.end(), [](std::int32_t g) { return g < -1; }))
    throw EReadError(kStreamReadError);
  FParamMap = std::move(map);
  // A stored identity is dropped, so HasParamMap agrees with a density built without a map.
  NormaliseMap();
}

void TPDF::Save(TWriter& w) const {
  TModel::Save(w);
  w.WriteFloat(FNormaliser);
  WriteIntegerArray(w, FParamMap);
}

// ---------------------------------------------------------------------------------------------
// Uniform density over the bounds

double TPDF::LogDensity(const TVariateArray& x) {
  CheckPoint(x, "LogDensity");
  // The box volume is the product of widths: bounds [0,2] and [1,4] give volume 6 and log density
  // -ln 6.
  double volume = 1.0;
  for (std::int32_t i = 0; i < FCount; ++i) {
    const double lower = GetLowerBound(i);
    const double upper = GetUpperBound(i);
    // The negated inside-test also sends NaN coordinates to -infinity.
    if (!(x[U(i)] >= lower && x[U(i)] <= upper)) return -kInf;
    volume *= upper - lower;
  }
  return -std::log(volume);
}

void TPDF::MakeGrid(std::int32_t i, TVector& xs) {
  double start = 0.0;
  double end = 1.0;
  if (i >= 0 && i < FCount) {
    const double lower = GetLowerBound(i);
    const double upper = GetUpperBound(i);
    if (!std::isfinite(lower) || !std::isfinite(upper)) throw EProbFunc(kImproperProbability);
    const double w = upper - lower;
    // With bounds [0,10] and 5 points the grid is -0.5, 2.25, 5, 7.75, 10.5.
    start = lower - 0.05 * w;
    end = upper + 0.05 * w;
  }
  const int n = xs.GetLength();
  if (n == 0) return;
  // A single point takes step 0 and sits at start.
  xs.FillSequence(start, n > 1 ? (end - start) / (n - 1) : 0.0);
}

void TPDF::GetProfile(std::int32_t i, TVector& xs, TVector& ys) {
  const int n = ys.GetLength();
  if (i < 0 || i >= FCount) {
    ys.Clear();
    return;
  }
  const double lower = GetLowerBound(i);
  const double upper = GetUpperBound(i);
  xs.SetLength(n);
  // The step is (upper - lower)/n, so on [0,8] with n = 4 the abscissae are 0, 2, 4, 6.
  xs.FillSequence(lower, n > 0 ? (upper - lower) / n : 0.0);
  double volume = 1.0;
  for (std::int32_t k = 0; k < FCount; ++k) volume *= GetUpperBound(k) - GetLowerBound(k);
  // A uniform density takes the same value 1/volume at every point of the profile.
  ys.Fill(1.0 / volume);
}

// i and v are unused: the uniform density is flat along j whatever the other parameter holds.
void TPDF::GetProfile2(std::int32_t /*i*/, std::int32_t j, TVector& ys, TVector& xs, double /*v*/) {
  const int n = xs.GetLength();
  ys.SetLength(n);
  if (j < 0 || j >= FCount) {
    ys.Clear();
    return;
  }
  const double lower = GetLowerBound(j);
  const double upper = GetUpperBound(j);
  xs.FillSequence(lower, n > 0 ? (upper - lower) / n : 0.0);
  double volume = 1.0;
  for (std::int32_t k = 0; k < FCount; ++k) volume *= GetUpperBound(k) - GetLowerBound(k);
  ys.Fill(1.0 / volume);
}

void TPDF::GetExpectedValues(TVariateArray& values) {
  for (std::int32_t i = 0; i < FCount; ++i) {
    // The midpoint of the bounds is the uniform mean, written at the mapped slot of the combined
    // array.
    values[MappedSlot(i, values.size())] = (GetLowerBound(i) + GetUpperBound(i)) / 2.0;
  }
}

double TPDF::UniformDraw(std::int32_t i) const {
  const double u = GlobalRan().UniformDeviate();
  const double lower = GetLowerBound(i);
  const double upper = GetUpperBound(i);
  // A draw of a density uniform over [lower, upper] must lie in that box; the bare deviate
  // would put every draw in [0, 1) whatever the bounds.
  if (std::isfinite(lower) && std::isfinite(upper)) return lower + u * (upper - lower);
  return u;
}

void TPDF::DrawRandom(TVariateArray& values) {
  // The first pass checks every slot, so a bad map raises before any value is written.
  for (std::int32_t i = 0; i < FCount; ++i) MappedSlot(i, values.size());
  for (std::int32_t i = 0; i < FCount; ++i) values[MappedSlot(i, values.size())] = UniformDraw(i);
}

void TPDF::GetSample(std::int32_t k, TVariateArray& values) {
  // An index outside the stored samples falls back to a fresh draw rather than raising.
  if (k < 0 || k > FSampleHigh) {
    DrawRandom(values);
    return;
  }
  for (std::int32_t i = 0; i < FCount; ++i) MappedSlot(i, values.size());
  for (std::int32_t i = 0; i < FCount; ++i)
    values[MappedSlot(i, values.size())] = FParamData[U(i)]->GetValue(k);
}

void TPDF::DrawSample(std::int32_t k) {
  // Sample columns are indexed by the density's own parameters, so no map is applied here.
  for (std::int32_t i = 0; i < FCount; ++i) FParamData[U(i)]->SetValue(k, UniformDraw(i));
}

bool TPDF::GenerateSamples(std::int32_t n, const ProgressCallback& progress) {
  SampleSnapshot before;
  // The snapshot is taken only when a progress callback is given; it is what a cancel restores.
  if (progress) before = TakeSampleSnapshot();
  n = std::max(n, 0);
  SetSampleCount(n);
  ProgressReporter reporter(progress, n);
  for (std::int32_t k = 0; k < n; ++k) {
    if (!reporter.Report(k)) break;
    DrawSample(k);
  }
  // The final report at n lets the callback cancel even after the last draw; either cancel
  // restores the earlier samples and returns false.
  if (!reporter.Cancelled() && reporter.Report(n)) return true;
  RestoreSampleSnapshot(before);
  return false;
}

}  // namespace qf
