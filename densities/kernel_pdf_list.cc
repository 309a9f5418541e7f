// TKernelPDFList: components and their preparation, the combined precision with the tuple
// weights of the product density, combined draws, parameter models and streaming.
#include "densities/kernel_pdf_list.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "numeric/grid_text.h"
#include "stats/kernel_source.h"
#include "stats/random.h"
#include "stream/check.h"

namespace qf {
namespace {

// The starting value for running maxima of log weights, and the log density returned for points
// outside the bounds.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Callers test for negative indices before converting wherever an index may be negative, as
// GetComponent does.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

// Lower Cholesky factor L of the K x K row-major matrix a (a = L L^T); false when not positive
// definite. ln|a| in logDet.
bool LowerCholesky(const std::vector<double>& a, std::vector<double>& l, std::int32_t K, double& logDet) {
  // logDet sums ln of each pivot s = L_ii squared, giving ln|a|; e.g. a = diag(4, 9) gives pivots
  // 4 and 9, L = diag(2, 3) and logDet = ln 36.
  logDet = 0.0;
  for (std::int32_t i = 0; i < K; ++i) {
    for (std::int32_t j = 0; j <= i; ++j) {
      double s = a[U(i) * U(K) + U(j)];
      for (std::int32_t k = 0; k < j; ++k) s -= l[U(i) * U(K) + U(k)] * l[U(j) * U(K) + U(k)];
      if (i == j) {
        // The negated test also rejects NaN pivots. On failure l is left partly written.
        if (!(s > 0.0) || !std::isfinite(s)) return false;
        l[U(i) * U(K) + U(i)] = std::sqrt(s);
        logDet += std::log(s);
      } else {
        l[U(i) * U(K) + U(j)] = s / l[U(j) * U(K) + U(j)];
      }
    }
    // Clearing the upper triangle makes a reused buffer hold exactly L.
    for (std::int32_t j = i + 1; j < K; ++j) l[U(i) * U(K) + U(j)] = 0.0;
  }
  return true;
}

// y := L^-1 b in place.
void ForwardSolve(const std::vector<double>& l, std::vector<double>& b, std::int32_t K) {
  // Row i uses only entries already solved, so b can be overwritten in place. The diagonal is
  // non-zero whenever LowerCholesky succeeded.
  for (std::int32_t i = 0; i < K; ++i) {
    double s = b[U(i)];
    for (std::int32_t k = 0; k < i; ++k) s -= l[U(i) * U(K) + U(k)] * b[U(k)];
    b[U(i)] = s / l[U(i) * U(K) + U(i)];
  }
}

// x := L^-T y in place.
void BackSolve(const std::vector<double>& l, std::vector<double>& y, std::int32_t K) {
  // Rows are walked from the bottom, and column i of L below the diagonal is read as row i of L^T.
  for (std::int32_t i = K - 1; i >= 0; --i) {
    double s = y[U(i)];
    for (std::int32_t k = i + 1; k < K; ++k) s -= l[U(k) * U(K) + U(i)] * y[U(k)];
    y[U(i)] = s / l[U(i) * U(K) + U(i)];
  }
}

// The upper factor V of P^-1 (V^T V = P^-1) from the lower factor L of P: P^-1 is formed
// column by column and factorised, so that with one component it is the component's own
// factor of H to rounding.
bool CovarianceFactor(const std::vector<double>& l, std::vector<double>& v, std::vector<double>& work,
                      std::int32_t K) {
  // inv aliases v. The inverse is written into v first and then factorised in place; row i of inv
  // is read entry by entry before that entry of v is overwritten.
  std::vector<double>& inv = v;
  for (std::int32_t c = 0; c < K; ++c) {
    // Column c of P^-1 is L^-T L^-1 e_c, found by the forward solve and then the back solve.
    for (std::int32_t r = 0; r < K; ++r) work[U(r)] = r == c ? 1.0 : 0.0;
    ForwardSolve(l, work, K);
    BackSolve(l, work, K);
    for (std::int32_t r = 0; r < K; ++r) inv[U(r) * U(K) + U(c)] = work[U(r)];
  }
  // Upper Cholesky in place: V^T V = inv.
  for (std::int32_t i = 0; i < K; ++i) {
    double s = inv[U(i) * U(K) + U(i)];
    for (std::int32_t k = 0; k < i; ++k) s -= v[U(k) * U(K) + U(i)] * v[U(k) * U(K) + U(i)];
    // A non-positive, NaN or infinite pivot reports failure, as for the lower factor.
    if (!(s > 0.0) || !std::isfinite(s)) return false;
    const double d = std::sqrt(s);
    v[U(i) * U(K) + U(i)] = d;
    for (std::int32_t j = i + 1; j < K; ++j) {
      double t = inv[U(i) * U(K) + U(j)];
      for (std::int32_t k = 0; k < i; ++k) t -= v[U(k) * U(K) + U(i)] * v[U(k) * U(K) + U(j)];
      v[U(i) * U(K) + U(j)] = t / d;
    }
  }
  // Entries below the diagonal still hold the inverse's lower triangle, so they are cleared to
  // leave v exactly upper triangular.
  for (std::int32_t i = 0; i < K; ++i)
    for (std::int32_t j = 0; j < i; ++j) v[U(i) * U(K) + U(j)] = 0.0;
  return true;
}

}  // namespace

TKernelPDFList::TKernelPDFList() {
  SetTitle("New Probability Model");
}

TKernelPDFList::TKernelPDFList(TReader& r) : TKernelPDFList() {
  TKernelPDFList::Load(r);
}

TKernelPDFList::~TKernelPDFList() = default;

void TKernelPDFList::CheckListIndex(std::int32_t i) const {
  // Index errors name only the number, e.g. "3 not found".
  if (i < 0 || i >= FCount) throw EKernel(std::to_string(i) + " not found");
}

// ---------------------------------------------------------------------------------------------
// Components

TModel* TKernelPDFList::GetChainModel(std::int32_t i) const {
  return GetComponent(i);
}

TKernelPDF* TKernelPDFList::GetComponent(std::int32_t i) const {
  // Out-of-range indices give nullptr instead of raising, unlike CheckListIndex.
  if (i < 0 || U(i) >= FComponents.size()) return nullptr;
  return FComponents[U(i)].get();
}

TKernelPDF* TKernelPDFList::AddComponent(std::unique_ptr<TKernelPDF> k) {
  QF_CHECK(k != nullptr, "AddComponent needs a component");
  // Any earlier standardisation is dropped, and the combination is marked stale at the end because
  // the new component joins the product.
  ResetScaling();
  const std::int32_t old = FCount;
  // Without a map, the list needs ParamCount slots. With a map, it needs one past the highest
  // mapped index, e.g. a map {0, 4} needs 5 slots although the component has two parameters.
  std::int32_t needed = k->ParamCount();
  if (k->HasParamMap()) {
    needed = 0;
    for (std::int32_t j = 0; j < k->ParamCount(); ++j) {
      const std::int32_t g = k->GetMappedIndex(j);
      if (g < 0)
        throw EKernel("Error: component parameter " + k->GetParamName(j) + " maps to no list parameter");
      needed = std::max(needed, g + 1);
    }
  }
  // The list only grows here, never shrinks.
  if (needed > FCount) SetParamCount(needed);
  for (std::int32_t j = 0; j < k->ParamCount(); ++j) {
    const std::int32_t g = k->GetMappedIndex(j);
    if (!k->HasParamMap() && g != j) k->SetMappedIndex(j, g);
    // List parameters created by this call take the component's name and bounds. Existing
    // parameters impose theirs on the component, so a shared parameter keeps the name and bounds
    // of the component that introduced it.
    if (g >= old) {
      SetParamName(g, k->GetParamName(j));
      SetLowerBound(g, k->GetLowerBound(j));
      SetUpperBound(g, k->GetUpperBound(j));
    } else {
      k->SetParamName(j, GetParamName(g));
      k->SetLowerBound(j, GetLowerBound(g));
      k->SetUpperBound(j, GetUpperBound(g));
    }
  }
  // Every added component starts active, whatever its own flag was.
  k->SetActive(true);
  FComponents.push_back(std::move(k));
  FRecombine = true;
  return FComponents.back().get();
}

// Ownership of the removed component passes to the caller. A pointer the list does not hold
// returns nullptr and changes nothing.
std::unique_ptr<TKernelPDF> TKernelPDFList::RemoveComponent(TKernelPDF* k) {
  const auto at =
      std::find_if(FComponents.begin(), FComponents.end(), [&](const auto& c) { return c.get() == k; });
  if (at == FComponents.end()) return nullptr;
  std::unique_ptr<TKernelPDF> out = std::move(*at);
  FComponents.erase(at);
  ResetScaling();
  FRecombine = true;
  return out;
}

void TKernelPDFList::DeleteComponent(TKernelPDF* k) {
  // Only an actual removal clears the list's data count; the component is destroyed together with
  // the returned pointer.
  if (RemoveComponent(k)) SetDataCount(0);
}

void TKernelPDFList::Clear() {
  // Parameters, their bounds and their data stay; only the components go.
  FComponents.clear();
  ResetScaling();
  FRecombine = true;
}

std::int32_t TKernelPDFList::AppendParam(const std::string& name, std::int32_t g, double lower, double upper,
                                         double value) {
  // The new parameter takes index FCount, and its value and mean both start at value. A negative g
  // leaves it unmapped.
  const std::int32_t k = FCount;
  SetParamCount(k + 1);
  SetParamName(k, name);
  if (g >= 0) {
    SetMappedIndex(k, g);
  } else {
    SetUnmapped(k);
  }
  SetLowerBound(k, lower);
  SetUpperBound(k, upper);
  FValues[U(k)] = value;
  FMeans[U(k)] = value;
  return k;
}

void TKernelPDFList::MergeList(TKernelPDFList& other) {
  // Only one source can survive a merge, so two sources are refused before anything changes.
  if (FSource && other.FSource) {
    throw EKernel("Error: " + GetTitle() + " and " + other.GetTitle() +
                  " both have a source and cannot be merged");
  }
  // Other's parameters are appended after this list's, so each of its indices shifts by base; e.g.
  // with 3 parameters here, other's parameter 1 becomes 4.
  const std::int32_t base = FCount;
  for (std::int32_t j = 0; j < other.FCount; ++j) {
    const std::int32_t g = other.HasParamMap() ? other.FParamMap[U(j)] : j;
    AppendParam(other.GetParamName(j), g, other.GetLowerBound(j), other.GetUpperBound(j),
                other.FValues[U(j)]);
    // Sampled data is copied only when other has exactly this list's data count. Otherwise the
    // appended parameter keeps whatever its new data vector holds.
    if (other.GetParamData(j).GetLength() == FDataCount) {
      for (std::int32_t k = 0; k < FDataCount; ++k)
        GetParamData(base + j).SetValue(k, other.GetParamData(j)[k]);
    }
  }
  for (auto& c : other.FComponents) {
    // Component maps are shifted by base and the components move over, leaving other with none.
    for (std::int32_t j = 0; j < c->ParamCount(); ++j) c->SetMappedIndex(j, base + c->GetMappedIndex(j));
    FComponents.push_back(std::move(c));
  }
  other.FComponents.clear();
  // Both arrays are sized to the grown parameter count before other's entries move into their
  // shifted slots.
  FParamInformation.resize(U(FCount));
  FParamModels.resize(U(FCount));
  for (std::int32_t j = 0; j < other.FCount; ++j) {
    if (U(j) < other.FParamInformation.size())
      FParamInformation[U(base + j)] = std::move(other.FParamInformation[U(j)]);
    if (U(j) < other.FParamModels.size()) FParamModels[U(base + j)] = std::move(other.FParamModels[U(j)]);
  }
  // Other's source moves in only when it has one, so otherwise this list keeps its own.
  if (other.FSource) FSource = std::move(other.FSource);
  ResetScaling();
  FRecombine = true;
}

void TKernelPDFList::MergeNormal(const TMultiNormal& normal) {
  for (std::int32_t j = 0; j < normal.ParamCount(); ++j) {
    // A log-normal parameter's mean is on the log scale, so its exponential becomes the appended
    // value and mean; e.g. a log mean of 0 gives 1.
    const double m = normal.IsLogNormal(j) ? std::exp(normal.GetMean(j)) : normal.GetMean(j);
    AppendParam(normal.GetParamName(j), normal.GetMappedIndex(j), normal.GetLowerBound(j),
                normal.GetUpperBound(j), m);
  }
  FRecombine = true;
}

// ---------------------------------------------------------------------------------------------
// Preparation

void TKernelPDFList::PrepareComponents() {
  FInformed.assign(U(FCount), false);
  try {
    for (auto& c : FComponents) c->ResetScaling();
    // First pass: pooled sums and counts over the usable points of all active components, per list
    // parameter, so a parameter shared by two components gets one mean across both.
    std::vector<double> sum(U(FCount), 0.0);
    std::vector<double> count(U(FCount), 0.0);
    bool emptyActive = false;
    for (auto& c : FComponents) {
      if (!c->GetActive()) continue;
      const std::int32_t n = c->UsableCount();
      // An active component with no usable points makes the preparation incomplete but does not
      // stop it.
      if (n == 0) emptyActive = true;
      for (std::int32_t j = 0; j < c->ParamCount(); ++j) {
        const std::int32_t g = c->GetMappedIndex(j);
        if (g < 0 || g >= FCount) continue;
        for (std::int32_t k = 0; k < n; ++k) sum[U(g)] += c->Point(k)[j];
        count[U(g)] += n;
      }
    }
    // Second pass: squared deviations from the pooled mean, giving the standard deviation divided
    // by the count, not by count - 1.
    std::vector<double> squares(U(FCount), 0.0);
    for (auto& c : FComponents) {
      if (!c->GetActive()) continue;
      const std::int32_t n = c->UsableCount();
      for (std::int32_t j = 0; j < c->ParamCount(); ++j) {
        const std::int32_t g = c->GetMappedIndex(j);
        if (g < 0 || g >= FCount) continue;
        const double m = sum[U(g)] / count[U(g)];
        for (std::int32_t k = 0; k < n; ++k) squares[U(g)] += (c->Point(k)[j] - m) * (c->Point(k)[j] - m);
      }
    }
    bool complete = !emptyActive;
    for (std::int32_t i = 0; i < FCount; ++i) {
      if (count[U(i)] > 0.0) {
        const double m = sum[U(i)] / count[U(i)];
        const double s = std::sqrt(squares[U(i)] / count[U(i)]);
        FOffsets[U(i)] = m;
        FMeans[U(i)] = m;
        FValues[U(i)] = m;
        // A zero or non-finite spread keeps scale 1, so standardising never divides by zero, and
        // marks the list incomplete. E.g. points 2, 4 and 6 give offset 4 and scale sqrt(8/3).
        const bool informed = !IsZeroValue(s) && std::isfinite(s);
        FScales[U(i)] = informed ? s : 1.0;
        // A parameter counts as informed once any active component supplies points for it, even
        // when their spread is zero.
        FInformed[U(i)] = true;
        complete = complete && informed;
      } else {
        // A parameter no active component maps to keeps offset 0 and scale 1 and leaves the list
        // incomplete.
        FOffsets[U(i)] = 0.0;
        FScales[U(i)] = 1.0;
        complete = false;
      }
    }
    FComplete = complete;
  } catch (const Error&) {
    // Any library error leaves identity scaling: offsets 0 and scales 1.
    std::fill(FOffsets.begin(), FOffsets.end(), 0.0);
    std::fill(FScales.begin(), FScales.end(), 1.0);
    FComplete = false;
  }
  FRecombine = true;
}

void TKernelPDFList::FitComponents() {
  // Simulate runs this after PrepareComponents. Each active component receives the pooled offsets,
  // scales and list bounds of its mapped parameters before it standardises and fits.
  for (auto& c : FComponents) {
    if (!c->GetActive()) continue;
    const std::int32_t k = c->ParamCount();
    TVariateArray lower(U(k));
    TVariateArray upper(U(k));
    for (std::int32_t j = 0; j < k; ++j) {
      const std::int32_t g = c->GetMappedIndex(j);
      // A component mapped outside the list raises here instead of reading past the scales.
      if (g < 0 || g >= FCount) throw EKernel(std::to_string(g) + " not found");
      c->SetScale(j, FScales[U(g)]);
      c->SetOffset(j, FOffsets[U(g)]);
      lower[U(j)] = GetLowerBound(g);
      upper[U(j)] = GetUpperBound(g);
    }
    c->SetBounds(lower, upper);
    c->Standardise();
    c->FitIfNeeded();
  }
  FRecombine = true;
}

void TKernelPDFList::FitSmoothing() {
  FitComponents();
  FRecombine = true;
}

void TKernelPDFList::ResetScaling() {
  TKernelPDF::ResetScaling();
  for (auto& c : FComponents) c->ResetScaling();
  FRecombine = true;
}

void TKernelPDFList::Standardise() {
  TKernelPDF::Standardise();
  FRecombine = true;
}

void TKernelPDFList::Unstandardise() {
  TKernelPDF::Unstandardise();
  for (auto& c : FComponents) c->Unstandardise();
  FRecombine = true;
}

void TKernelPDFList::SetBounds(const TVariateArray& lower, const TVariateArray& upper) {
  TKernelPDF::SetBounds(lower, upper);
  FRecombine = true;
}

void TKernelPDFList::SetParamCount(std::int32_t n) {
  TKernelPDF::SetParamCount(n);
  // Parameter models always follow the parameter count. The information array is resized only once
  // it exists, so an empty array stays empty.
  FParamModels.resize(U(std::max(n, 0)));
  if (!FParamInformation.empty()) FParamInformation.resize(U(std::max(n, 0)));
  FRecombine = true;
}

// Snapshots each active component's map and usable count for the tuple loops. The snapshot holds
// only until the components change, so every mutator sets FRecombine.
void TKernelPDFList::CollectActive() {
  FActive.clear();
  for (auto& c : FComponents) {
    if (!c->GetActive()) continue;
    Active a;
    a.c = c.get();
    for (std::int32_t j = 0; j < c->ParamCount(); ++j) a.map.push_back(c->GetMappedIndex(j));
    a.n = c->UsableCount();
    FActive.push_back(std::move(a));
  }
}

void TKernelPDFList::EnsureCombined() {
  // A recombination runs when flagged, when the component count changed, or when an active
  // component's cache generation moved since the last combination. EnsureFitted still runs on
  // every active component after a change is found, so the generations are current.
  bool changed = FRecombine || FGenerations.size() != FComponents.size();
  for (size_t i = 0; i < FComponents.size(); ++i) {
    TKernelPDF& c = *FComponents[i];
    if (!c.GetActive()) continue;
    c.EnsureFitted();
    if (!changed && FGenerations[i] != c.CacheGeneration()) changed = true;
  }
  if (changed) Recombine();
}

// ln w of the tuple FTuple (see the class comment). Fills FB with b and FM with the tuple's mean
// m = P^-1 b. Per-point scaling forms and factorises P for the tuple into FWorkP / FWorkL.
double TKernelPDFList::TupleLogWeight(bool keepMean) {
  const std::int32_t K = FCount;
  // b and q are rebuilt for each tuple: b gathers A_c d_c at the component's mapped indices, and q
  // gathers the quadratic forms d_c^T A_c d_c.
  std::fill(FB.begin(), FB.end(), 0.0);
  double q = 0.0;
  double logDets = 0.0;
  // With per-point scaling the precisions differ per tuple, so P is summed here as well instead of
  // reusing the factor built in Recombine.
  if (FScaled) std::fill(FWorkP.begin(), FWorkP.end(), 0.0);
  for (size_t a = 0; a < FActive.size(); ++a) {
    const Active& ac = FActive[a];
    const std::int32_t kc = static_cast<std::int32_t>(ac.map.size());
    const std::int32_t t = FTuple[a];
    const double* d = ac.c->Point(t);
    const double* A = ac.c->PointPrecision(t);
    logDets += ac.c->PointLogDet(t);
    for (std::int32_t r = 0; r < kc; ++r) {
      double ad = 0.0;
      for (std::int32_t c = 0; c < kc; ++c) {
        ad += A[r * kc + c] * d[c];
        if (FScaled) FWorkP[U(ac.map[U(r)]) * U(K) + U(ac.map[U(c)])] += A[r * kc + c];
      }
      FB[U(ac.map[U(r)])] += ad;
      q += d[r] * ad;
    }
  }
  double logDetP = FLogDetP;
  const std::vector<double>* lower = &FLowerP;
  if (FScaled) {
    // A tuple whose summed precision is not positive definite aborts the whole combination or draw
    // with the smoothing error.
    if (!LowerCholesky(FWorkP, FWorkL, K, logDetP)) throw EKernel(kKernelSmoothingError);
    lower = &FWorkL;
  }
  for (std::int32_t i = 0; i < K; ++i) FM[U(i)] = FB[U(i)];
  // After the forward solve FM holds L^-1 b, whose squared length is b^T P^-1 b.
  ForwardSolve(*lower, FM, K);
  double bPb = 0.0;
  for (std::int32_t i = 0; i < K; ++i) bPb += FM[U(i)] * FM[U(i)];
  // The back solve that completes P^-1 b runs only when the mean is wanted; the weight needs only
  // the forward half.
  if (keepMean) BackSolve(*lower, FM, K);
  // E.g. one component with scalar precision A = 1 and point d = 2 gives b = 2, q = 4 and P = 1,
  // so the quadratic part -0.5(4 - 4) is 0 and only the log determinants remain.
  return -0.5 * (q - bPb) - 0.5 * logDets - 0.5 * logDetP;
}

void TKernelPDFList::Recombine() {
  const std::int32_t K = FCount;
  CollectActive();
  FRecombine = false;
  // Generations are stored for every component, active or not, and compared in EnsureCombined.
  FGenerations.assign(FComponents.size(), 0);
  for (size_t i = 0; i < FComponents.size(); ++i) FGenerations[i] = FComponents[i]->CacheGeneration();
  FB.assign(U(K), 0.0);
  FM.assign(U(K), 0.0);
  FWorkZ.assign(U(K), 0.0);
  FWorkP.assign(U(K) * U(K), 0.0);
  FWorkL.assign(U(K) * U(K), 0.0);
  FPrec.assign(U(K) * U(K), 0.0);
  FLowerP.assign(U(K) * U(K), 0.0);
  FCovFactor.assign(U(K) * U(K), 0.0);
  FCumulative.clear();
  FTuple.assign(FActive.size(), 0);
  // Until the combination succeeds, the expected values fall back to the stored means.
  FExpected.assign(FMeans.begin(), FMeans.end());
  FSampler = 0;
  // FComplete stays false on every early return, and DrawOwn turns that into a specific error.
  FComplete = false;
  if (FActive.empty() || K == 0) return;

  std::vector<int> informers(U(K), 0);
  FScaled = false;
  std::int64_t tuples = 1;
  size_t widest = 0;
  for (const Active& a : FActive) {
    if (a.n == 0) return;  // an empty active component: incomplete
    for (std::int32_t g : a.map) {
      if (g < 0 || g >= K) throw EKernel(std::to_string(g) + " not found");
      ++informers[U(g)];
    }
    FScaled = FScaled || a.c->HasPointScaling();
    // The tuple count is the product of the usable counts, but it stops growing once it passes
    // kMaxEnumeratedTuples, so only the comparison below depends on it.
    tuples = tuples > kMaxEnumeratedTuples ? tuples : tuples * a.n;
    widest = std::max(widest, U(a.n));
  }
  for (std::int32_t i = 0; i < K; ++i)
    if (informers[U(i)] == 0) return;  // uninformed: incomplete
  // When no parameter is shared by two components, each parameter has exactly one informer and the
  // tuple weights are not needed.
  const bool shared = std::any_of(informers.begin(), informers.end(), [](int n) { return n > 1; });

  // P = sum A_c at the mapped indices (the unscaled kernels).
  for (const Active& a : FActive) {
    const std::int32_t kc = static_cast<std::int32_t>(a.map.size());
    const double* A = a.c->PointPrecision(0);
    // A point-scaled component contributes its Inverse() here; the others contribute their first
    // point's precision.
    if (a.c->HasPointScaling()) {
      const TSqMatrix& inv = a.c->Inverse();
      for (std::int32_t r = 0; r < kc; ++r)
        for (std::int32_t c = 0; c < kc; ++c) FPrec[U(a.map[U(r)]) * U(K) + U(a.map[U(c)])] += inv.At(r, c);
    } else {
      for (std::int32_t r = 0; r < kc; ++r)
        for (std::int32_t c = 0; c < kc; ++c) FPrec[U(a.map[U(r)]) * U(K) + U(a.map[U(c)])] += A[r * kc + c];
    }
  }
  // Both P and its inverse must factorise. Either failure raises the smoothing error with
  // FComplete still false.
  if (!LowerCholesky(FPrec, FLowerP, K, FLogDetP) || !CovarianceFactor(FLowerP, FCovFactor, FWorkZ, K)) {
    throw EKernel(kKernelSmoothingError);
  }
  // The list's smoothing matrix is P^-1 = V^T V.
  for (std::int32_t r = 0; r < K; ++r)
    for (std::int32_t c = 0; c < K; ++c) {
      double s = 0.0;
      for (std::int32_t k = 0; k <= std::min(r, c); ++k)
        s += FCovFactor[U(k) * U(K) + U(r)] * FCovFactor[U(k) * U(K) + U(c)];
      // Only k up to min(r, c) is summed because V is upper triangular.
      FCovariance.At(r, c) = s;
    }
  RefreshDerived();

  FComplete = true;
  // Sampler 0: each component picks its point on its own, and each parameter's expected value is
  // the plain mean of its single component's points.
  if (!shared) {
    FSampler = 0;
    for (std::int32_t i = 0; i < K; ++i) FExpected[U(i)] = 0.0;
    for (const Active& a : FActive) {
      for (std::int32_t j = 0; j < static_cast<std::int32_t>(a.map.size()); ++j) {
        double s = 0.0;
        for (std::int32_t k = 0; k < a.n; ++k) s += a.c->Point(k)[j];
        FExpected[U(a.map[U(j)])] = s / a.n;
      }
    }
    return;
  }
  // Sampler 1 enumerates every tuple, with FTuple as a mixed-radix counter whose first component
  // moves fastest; e.g. counts 2 and 3 give (0,0), (1,0), (0,1), (1,1), (0,2), (1,2).
  if (tuples <= kMaxEnumeratedTuples) {
    FSampler = 1;
    FCumulative.resize(static_cast<size_t>(tuples));
    std::vector<double> mean(U(K), 0.0);
    double top = -kInf;
    std::fill(FTuple.begin(), FTuple.end(), 0);
    for (std::int64_t t = 0; t < tuples; ++t) {
      // The first pass stores the raw log weights and their maximum.
      const double lw = TupleLogWeight(false);
      FCumulative[static_cast<size_t>(t)] = lw;
      top = std::max(top, lw);
      for (size_t a = 0; a < FActive.size(); ++a) {
        if (++FTuple[a] < FActive[a].n) break;
        FTuple[a] = 0;
      }
    }
    // If the largest log weight is not finite, the combination fails.
    if (!std::isfinite(top)) throw EKernel(kKernelSmoothingError);
    double total = 0.0;
    std::fill(FTuple.begin(), FTuple.end(), 0);
    for (std::int64_t t = 0; t < tuples; ++t) {
      // The maximum is subtracted before exponentiating, so the largest weight is 1 and none
      // overflows. The counter repeats the first pass's order, so entry t still matches, and
      // FCumulative becomes running totals.
      const double w = std::exp(FCumulative[static_cast<size_t>(t)] - top);
      TupleLogWeight(true);
      for (std::int32_t i = 0; i < K; ++i) mean[U(i)] += w * FM[U(i)];
      total += w;
      FCumulative[static_cast<size_t>(t)] = total;
      for (size_t a = 0; a < FActive.size(); ++a) {
        if (++FTuple[a] < FActive[a].n) break;
        FTuple[a] = 0;
      }
    }
    // After normalising, the last entry is 1 up to rounding, and each expected value is the
    // weighted average of the tuple means.
    for (double& c : FCumulative) c /= total;
    for (std::int32_t i = 0; i < K; ++i) FExpected[U(i)] = mean[U(i)] / total;
    return;
  }
  // Gibbs: start from the first points; the pooled data means stand for the expected values.
  FSampler = 2;
  // FTuple persists between calls, so each draw continues the chain from the previous sweep;
  // FWorkW holds one component's conditional weights.
  FWorkW.assign(widest, 0.0);
  std::fill(FTuple.begin(), FTuple.end(), 0);
}

void TKernelPDFList::ChooseTuple() {
  TRan& ran = GlobalRan();
  if (FSampler == 0) {
    // Sampler 0 picks each component's point uniformly and independently.
    for (size_t a = 0; a < FActive.size(); ++a) FTuple[a] = ran.IntegerDeviate(FActive[a].n);
    return;
  }
  if (FSampler == 1) {
    const double u = ran.UniformDeviate();
    // Inverse-CDF pick of the first tuple whose cumulative weight exceeds u. The guard covers a u
    // at or above a last entry that rounding left below 1.
    auto at = std::upper_bound(FCumulative.begin(), FCumulative.end(), u);
    if (at == FCumulative.end()) --at;
    std::int64_t t = at - FCumulative.begin();
    // The tuple number is decoded in the enumeration's mixed radix; e.g. with counts 2 and 3, t =
    // 5 gives (1, 2).
    for (size_t a = 0; a < FActive.size(); ++a) {
      FTuple[a] = static_cast<std::int32_t>(t % FActive[a].n);
      t /= FActive[a].n;
    }
    return;
  }
  // One Gibbs sweep: each component's point given the others', from its conditional weights.
  for (size_t a = 0; a < FActive.size(); ++a) {
    const std::int32_t n = FActive[a].n;
    double top = -kInf;
    for (std::int32_t j = 0; j < n; ++j) {
      // Each candidate j is weighed with the other components' current points held fixed.
      FTuple[a] = j;
      FWorkW[U(j)] = TupleLogWeight(false);
      top = std::max(top, FWorkW[U(j)]);
    }
    double total = 0.0;
    for (std::int32_t j = 0; j < n; ++j) total += FWorkW[U(j)] = std::exp(FWorkW[U(j)] - top);
    double u = ran.UniformDeviate() * total;
    // The pick defaults to the last point, so a u that rounding leaves non-negative after every
    // subtraction still selects a valid one.
    std::int32_t pick = n - 1;
    for (std::int32_t j = 0; j < n; ++j) {
      u -= FWorkW[U(j)];
      if (u < 0.0) {
        pick = j;
        break;
      }
    }
    FTuple[a] = pick;
  }
}

void TKernelPDFList::DrawOwn(TVariateArray& x) {
  const std::int32_t K = FCount;
  x.assign(U(K), 0.0);
  // A list with no components draws all zeros.
  if (FComponents.empty()) return;
  EnsureCombined();
  // An incomplete combination is explained by the first cause found: an empty active component,
  // then an uninformed parameter, and otherwise the generic smoothing error.
  if (!FComplete) {
    for (const auto& c : FComponents)
      if (c->GetActive() && c->UsableCount() == 0)
        throw EKernel("Error: " + c->GetTitle() + " has no data point to draw from");
    std::vector<bool> informed(U(K), false);
    for (const Active& a : FActive)
      for (std::int32_t g : a.map)
        if (g >= 0 && g < K) informed[U(g)] = true;
    for (std::int32_t i = 0; i < K; ++i)
      if (!informed[U(i)])
        throw EKernel("Error: " + GetParamName(i) + " is not informed by any active component");
    throw EKernel(kKernelSmoothingError);
  }
  ChooseTuple();
  // Sets FM to the chosen tuple's mean, P^-1 b, which centres the draw.
  TupleLogWeight(true);
  const std::vector<double>* factor = &FCovFactor;
  // With per-point scaling, TupleLogWeight has left this tuple's factor in FWorkL. Its covariance
  // factor goes into FWorkP, which that call no longer needs.
  if (FScaled) {
    if (!CovarianceFactor(FWorkL, FWorkP, FWorkZ, K)) throw EKernel(kKernelSmoothingError);
    factor = &FWorkP;
  }
  TRan& ran = GlobalRan();
  for (std::int32_t i = 0; i < K; ++i) FWorkZ[U(i)] = ran.NormalDeviate();
  // x = m + V^T z with z standard normal, so x has covariance V^T V = P^-1. Only j <= i is summed
  // because V is upper triangular.
  for (std::int32_t i = 0; i < K; ++i) {
    double s = FM[U(i)];
    for (std::int32_t j = 0; j <= i; ++j) s += (*factor)[U(j) * U(K) + U(i)] * FWorkZ[U(j)];
    x[U(i)] = s;
  }
  ReflectDraw(x);
}

// The density is the sum of the active components' log densities, each on its own mapped
// coordinates; the tuple weights do not enter it.
double TKernelPDFList::LogDensity(const TVariateArray& x) {
  TPDF::CheckPoint(x, "LogDensity");
  // A point outside the bounds has zero density, reported as -infinity.
  if (!InBounds(x)) return -kInf;
  EnsureCombined();
  double sum = 0.0;
  TVariateArray part;
  for (const Active& a : FActive) {
    part.resize(a.map.size());
    for (size_t j = 0; j < a.map.size(); ++j) part[j] = x[U(a.map[j])];
    sum += a.c->LogDensity(part);
  }
  return sum;
}

void TKernelPDFList::GetExpectedValues(TVariateArray& values) {
  for (std::int32_t i = 0; i < FCount; ++i) TargetSlot(i, values.size());
  if (!FComponents.empty()) {
    try {
      EnsureCombined();
    } catch (const Error&) {
      FExpected.assign(FMeans.begin(), FMeans.end());
    }
  }
  // This also covers a list with no components, whose FExpected may not match the parameter count.
  if (FExpected.size() != U(FCount)) FExpected.assign(FMeans.begin(), FMeans.end());
  for (std::int32_t i = 0; i < FCount; ++i) {
    const std::int32_t slot = TargetSlot(i, values.size());
    // A negative slot means the parameter has no place in values, so it is skipped.
    if (slot >= 0) values[U(slot)] = FExpected[U(i)];
  }
}

// ---------------------------------------------------------------------------------------------
// Data vectors

void TKernelPDFList::NumberDataVectors(std::int32_t& next) {
  // Identities are handed out in a fixed order: the list, its components, the information vectors,
  // then the parameter models. FindDataVector and FindUnresolvedDataVector search in the same
  // order.
  TKernelPDF::NumberDataVectors(next);
  for (auto& c : FComponents) c->NumberDataVectors(next);
  for (auto& v : FParamInformation)
    if (v) v->SetIdentity(next);
  for (auto& m : FParamModels)
    if (m) m->NumberDataVectors(next);
}

TDataVector* TKernelPDFList::FindDataVector(std::int32_t id) {
  if (TDataVector* v = TKernelPDF::FindDataVector(id)) return v;
  for (auto& c : FComponents)
    if (TDataVector* v = c->FindDataVector(id)) return v;
  for (auto& v : FParamInformation)
    if (v && v->GetIdentity() == id) return v.get();
  for (auto& m : FParamModels)
    if (m)
      if (TDataVector* v = m->FindDataVector(id)) return v;
  return nullptr;
}

TDataVector* TKernelPDFList::FindUnresolvedDataVector() {
  if (TDataVector* v = TKernelPDF::FindUnresolvedDataVector()) return v;
  for (auto& c : FComponents)
    if (TDataVector* v = c->FindUnresolvedDataVector()) return v;
  for (auto& v : FParamInformation)
    if (v && v->GetIdentity() < 0) return v.get();
  for (auto& m : FParamModels)
    if (m)
      if (TDataVector* v = m->FindUnresolvedDataVector()) return v;
  return nullptr;
}

void TKernelPDFList::RefreshParamData() {
  TKernelPDF::RefreshParamData();
  for (auto& c : FComponents) c->RefreshParamData();
  for (auto& v : FParamInformation)
    if (v) v->Refresh();
  FRecombine = true;
}

// ---------------------------------------------------------------------------------------------
// Parameter models

void TKernelPDFList::SetInformation(std::int32_t i, std::unique_ptr<TDataVector> info) {
  CheckListIndex(i);
  // On first use the array grows to the parameter count, with the other slots left empty.
  FParamInformation.resize(U(FCount));
  FParamInformation[U(i)] = std::move(info);
}

TDataVector* TKernelPDFList::GetInformation(std::int32_t i) const {
  if (i < 0 || U(i) >= FParamInformation.size()) return nullptr;
  return FParamInformation[U(i)].get();
}

TGLM* TKernelPDFList::GetParamModel(std::int32_t i) const {
  if (i < 0 || U(i) >= FParamModels.size()) return nullptr;
  return FParamModels[U(i)].get();
}

void TKernelPDFList::SetParamModel(std::int32_t i, const TStringList& names) {
  // Parameter i becomes a normal-identity regression of its information on the named parameters'
  // information, in index order whatever the order of names. With no names, the first existing
  // model's covariates are reused, up to its column and parameter counts; with no model at all
  // this raises.
  CheckListIndex(i);
  TDataVector* y = GetInformation(i);
  if (!y) throw EKernel(GetParamName(i) + " parameter has no information");
  std::vector<std::int32_t> xs;
  for (const std::string& name : names) {
    const std::int32_t j = IndexOfName(name);
    if (j < 0 || !GetInformation(j)) throw EKernel(name + " not found");
    xs.push_back(j);
  }
  std::sort(xs.begin(), xs.end());
  auto model = std::make_unique<TGLM>(fmNormalIdentity);
  if (xs.empty()) {
    const auto first =
        std::find_if(FParamModels.begin(), FParamModels.end(), [](const auto& m) { return m != nullptr; });
    if (first == FParamModels.end()) throw EKernel("X variables must be defined");
    for (std::int32_t c = 0; c < (*first)->CountColumns() && c < (*first)->ParamCount(); ++c) {
      auto column = std::make_unique<TDataVector>();
      column->SetSource(&(*first)->GetCovariate(c));
      model->AddCovariate(std::move(column));
    }
  } else {
    for (std::int32_t j : xs) {
      auto column = std::make_unique<TDataVector>();
      column->SetSource(GetInformation(j));
      model->AddCovariate(std::move(column));
    }
  }
  // The response is marked as the Y variable; RemoveParamModel turns it back into an X covariate.
  y->SetDataType(vtYVariable);
  auto response = std::make_unique<TDataVector>();
  response->SetSource(y);
  model->SetResponse(std::move(response));
  model->SetTitle(y->GetName());
  FParamModels.resize(U(FCount));
  FParamModels[U(i)] = std::move(model);
}

void TKernelPDFList::ImportInformation(const CellRange& range) {
  // The first row holds parameter names, numeric or text, and the rows below hold values, so a
  // range of 4 rows gives 3 values per column.
  const int columns = range.ColumnCount();
  const int rows = range.RowCount() - 1;
  if (columns > FCount) throw EKernel("Error: Too many variables");
  if (rows < 1 || columns < 1) throw EKernel("Kernel Error: Data arrays invalid");
  std::vector<std::int32_t> target(U(columns));
  DataVectorArray read;
  for (int c = 0; c < columns; ++c) {
    const CellValue head = range.Cell(1, c + 1);
    const std::string name = head.kind == CellKind::Number ? TextFromNumber(head.number) : head.text;
    target[U(c)] = IndexOfName(name);
    if (target[U(c)] < 0) throw EKernel("Error: Parameter name " + name + " not found");
    auto column = std::make_unique<TDataVector>(rows);
    column->SetName(name);
    column->SetDataType(vtXCovariate);
    for (int r = 0; r < rows; ++r) {
      const CellValue cell = range.Cell(r + 2, c + 1);
      // Empty cells become MissingValue. Text must parse as a number or the whole import fails.
      double x = MissingValue;
      if (cell.kind == CellKind::Number) {
        x = cell.number;
      } else if (cell.kind != CellKind::Empty) {
        x = NumberFromText(cell.text);
        if (std::isnan(x)) throw EKernel("Kernel Error: Data arrays invalid");
      }
      column->SetValue(r, x);
    }
    // All columns are read before any is stored, so a failing cell leaves the existing information
    // untouched.
    read.push_back(std::move(column));
  }
  FParamInformation.resize(U(FCount));
  // When two columns name the same parameter, the later one wins.
  for (int c = 0; c < columns; ++c) FParamInformation[U(target[U(c)])] = std::move(read[U(c)]);
}

void TKernelPDFList::RemoveParamModel(std::int32_t i) {
  CheckListIndex(i);
  if (U(i) < FParamModels.size()) FParamModels[U(i)].reset();
  if (TDataVector* info = GetInformation(i)) info->SetDataType(vtXCovariate);
}

std::int32_t TKernelPDFList::CountInformed() const {
  std::int32_t n = 0;
  for (const auto& v : FParamInformation)
    if (v) ++n;
  return n;
}

std::int32_t TKernelPDFList::GetInformationLength() const {
  for (const auto& v : FParamInformation)
    if (v) return v->GetLength();
  return 0;
}

void TKernelPDFList::BuildParamModels() {
  std::int32_t models = 0;
  for (const auto& m : FParamModels)
    if (m) ++models;
  // At least one informed parameter must be left unmodelled to act as an X variable.
  if (CountInformed() <= models) throw EKernel("Some X variables must be defined");
  const std::int32_t length = GetInformationLength();
  // The constant column takes the length of the first information vector and is refilled with ones
  // only when that length changed.
  if (FConstant.GetLength() != length) {
    FConstant.SetLength(length);
    FConstant.Fill(1.0);
  }
  FConstant.SetName("Constant");
  // Every model is rebuilt with the same design: the constant, then each informed, unmodelled
  // parameter in index order. Covariates set by SetParamModel are deleted first.
  for (std::int32_t i = 0; i < FCount; ++i) {
    TGLM* model = GetParamModel(i);
    if (!model) continue;
    DataVectorArray design;
    auto constant = std::make_unique<TDataVector>();
    constant->SetSource(&FConstant);
    design.push_back(std::move(constant));
    for (std::int32_t j = 0; j < FCount; ++j) {
      if (GetParamModel(j) || !GetInformation(j)) continue;
      auto column = std::make_unique<TDataVector>();
      column->SetSource(GetInformation(j));
      design.push_back(std::move(column));
    }
    model->SetConstant(false);
    while (model->ParamCount() > 0) model->DeleteParam(model->ParamCount() - 1);
    for (auto& column : design) model->AddCovariate(std::move(column));
    auto response = std::make_unique<TDataVector>();
    response->SetSource(GetInformation(i));
    model->SetResponse(std::move(response));
  }
}

namespace {

// Ends the bootstrap of every model however the loop ends.
struct SimulationGuard {
  std::vector<TGLM*> models;
  ~SimulationGuard() {
    for (TGLM* m : models) m->EndSimulation();
  }
};

}  // namespace

bool TKernelPDFList::Simulate(const ProgressCallback& progress) {
  // Parameter data is refreshed and any source simulated first. A false from the source or from
  // progress reporting cancels the run.
  RefreshParamData();
  if (FSource && !FSource->Simulate(progress)) return false;
  // This snapshot is restored on cancel and on any exception, so a failed simulation leaves the
  // samples as they were.
  const SampleSnapshot before = TakeSampleSnapshot();
  const std::int32_t n = GetSampleCount();
  std::vector<TGLM*> models;
  for (auto& m : FParamModels)
    if (m) models.push_back(m.get());
  // Progress counts n steps for the component draws and n for the model bootstraps, each only when
  // present; e.g. 100 samples with both give 200 steps.
  const std::int64_t total = std::int64_t{n} * ((FComponents.empty() ? 0 : 1) + (models.empty() ? 0 : 1));
  ProgressReporter reporter(progress, total);
  std::int64_t done = 0;
  if (!reporter.Report(0)) return false;
  try {
    if (!FComponents.empty()) {
      PrepareComponents();
      FitComponents();
      EnsureCombined();
      // Only list parameters mapped by an active component receive drawn values; the others keep
      // their data.
      std::vector<bool> informed(U(FCount), false);
      for (const Active& a : FActive)
        for (std::int32_t g : a.map) informed[U(g)] = true;
      TVariateArray x;
      for (std::int32_t k = 0; k < n; ++k) {
        DrawOwn(x);
        for (std::int32_t j = 0; j < FCount; ++j)
          if (informed[U(j)]) GetParamData(j).SetValue(k, x[U(j)]);
        if (!reporter.Report(++done)) {
          RestoreSampleSnapshot(before);
          return false;
        }
      }
    }
    if (!models.empty()) {
      BuildParamModels();
      for (TGLM* m : models) m->Fit();
      SimulationGuard guard;
      for (TGLM* m : models) {
        m->BeginSimulation();
        guard.models.push_back(m);
        m->SetSampleCount(n);
      }
      // Each bootstrap resamples row indices of the first model's observations with replacement.
      // Every model uses the same picks, so rows stay paired across models.
      const std::int32_t rows = models.front()->GetObservationCount();
      TIntegerArray picks(U(rows));
      TRan& ran = GlobalRan();
      for (std::int32_t k = 0; k < n; ++k) {
        bool drawn = false;
        // A resample that throws or gives non-finite values is retried up to kSimulationAttempts
        // times per sample before the whole simulation fails.
        for (int attempt = 0; attempt < kSimulationAttempts && !drawn; ++attempt) {
          for (auto& p : picks) p = ran.IntegerDeviate(rows);
          try {
            bool finite = true;
            for (TGLM* m : models) {
              m->ResampleWith(picks);
              m->Fit();
              for (double v : m->Values()) finite = finite && std::isfinite(v);
            }
            drawn = finite;
          } catch (const Error&) {
            drawn = false;
          }
        }
        if (!drawn) {
          throw EModel("Error: only " + std::to_string(k) + " of " + std::to_string(n) +
                       " parameter model simulations succeeded");
        }
        for (TGLM* m : models) m->StoreSample(k);
        if (!reporter.Report(++done)) {
          RestoreSampleSnapshot(before);
          return false;
        }
      }
      // Dependent samples follow their regressions on the independent ones, with the
      // coefficients of bootstrap fit k: predictor (1, unmodelled informed values at k).
      TVariateArray predictor;
      for (std::int32_t k = 0; k < n; ++k) {
        // The predictor entries follow the design columns from BuildParamModels, constant first,
        // so each coefficient meets its own value.
        predictor.assign(1, 1.0);
        for (std::int32_t j = 0; j < FCount; ++j)
          if (!GetParamModel(j) && GetInformation(j)) predictor.push_back(GetParamData(j)[k]);
        for (std::int32_t i = 0; i < FCount; ++i) {
          TGLM* m = GetParamModel(i);
          if (!m) continue;
          m->LoadSample(k);
          GetParamData(i).SetValue(k, m->PredictAt(predictor));
        }
      }
    }
  } catch (...) {
    RestoreSampleSnapshot(before);
    throw;
  }
  DataChanged();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Stream

void TKernelPDFList::Load(TReader& r) {
  TKernelPDF::Load(r);
  // The stored flag is read only to advance past it.
  const bool recombine = r.ReadBoolean();
  DataVectorArray information;
  std::vector<std::unique_ptr<TGLM>> models;
  if (r.ReadBoolean()) {
    LoadDataVectorArray(r, information);
    // An information array, when present, must have one entry per parameter.
    if (!information.empty() && information.size() != U(FCount)) throw EReadError(kStreamReadError);
    for (std::int32_t i = 0; i < FCount; ++i)
      models.push_back(r.ReadBoolean() ? std::make_unique<TGLM>(r) : nullptr);
  }
  const std::int32_t count = r.ReadInteger();
  // A component count that is negative or exceeds the bytes remaining fails as a read error before
  // the loop starts.
  if (count < 0 || U(count) > r.BytesRemaining()) throw EReadError(kStreamReadError);
  std::vector<std::unique_ptr<TKernelPDF>> components;
  for (std::int32_t c = 0; c < count; ++c) {
    auto k = std::make_unique<TKernelPDF>(r);
    for (std::int32_t j = 0; j < k->ParamCount(); ++j) {
      // Every component's map must fall inside the list.
      const std::int32_t g = k->GetMappedIndex(j);
      if (g < 0 || g >= FCount) throw EReadError(kStreamReadError);
    }
    components.push_back(std::move(k));
  }
  std::vector<std::unique_ptr<TModel>> sources;
  // count + 1 source entries are read: the list's own first, then one per component, each a kind
  // code or ksNone.
  for (std::int32_t c = 0; c <= count; ++c) {
    const std::int32_t kind = r.ReadInteger();
    if (kind < 0 || kind > kLastKernelSourceKind) throw EReadError(kStreamReadError);
    sources.push_back(kind == ksNone ? nullptr : ReadKernelSource(kind, r));
  }
  // None of these members is assigned until the whole stream has been read, so a read error leaves
  // the information, models, components and source unchanged.
  FRecombine = true;
  (void)recombine;
  FParamInformation = std::move(information);
  FParamModels = std::move(models);
  // Models are padded to the parameter count even when the stream held none.
  FParamModels.resize(U(FCount));
  FComponents = std::move(components);
  FSource = std::move(sources[0]);
  for (std::int32_t c = 0; c < count; ++c) FComponents[U(c)]->SetSource(std::move(sources[U(c + 1)]));
}

void TKernelPDFList::Save(TWriter& w) const {
  // An unregistered source class is refused before anything is written.
  if (FSource) KernelSourceKind(*FSource);
  for (const auto& c : FComponents)
    if (c->GetSource()) KernelSourceKind(*c->GetSource());
  TKernelPDF::Save(w);
  // The combination is never stored, so a loaded list always recombines before its first draw.
  w.WriteBoolean(true);
  // Information and models are written only when some exist; otherwise a single false stands for
  // both.
  const bool information = CountInformed() > 0 || std::any_of(FParamModels.begin(), FParamModels.end(),
                                                              [](const auto& m) { return m != nullptr; });
  w.WriteBoolean(information);
  if (information) {
    DataVectorArray empty;
    // A short or absent information array is written padded with empty slots to the parameter
    // count, with copies of the vectors present, because Load requires one entry per parameter.
    if (FParamInformation.size() == U(FCount)) {
      SaveDataVectorArray(w, FParamInformation);
    } else {
      empty.resize(U(FCount));
      for (size_t i = 0; i < FParamInformation.size() && i < empty.size(); ++i)
        if (FParamInformation[i]) empty[i] = TDataVector::CreateCopy(*FParamInformation[i]);
      SaveDataVectorArray(w, empty);
    }
    for (std::int32_t i = 0; i < FCount; ++i) {
      const TGLM* m = GetParamModel(i);
      w.WriteBoolean(m != nullptr);
      if (m) m->Save(w);
    }
  }
  w.WriteInteger(static_cast<std::int32_t>(FComponents.size()));
  for (const auto& c : FComponents) c->Save(w);
  // Sources follow all components, in the order Load reads them: the list's own first, then each
  // component's.
  auto writeSource = [&](const TModel* source) {
    if (!source) {
      w.WriteInteger(ksNone);
      return;
    }
    w.WriteInteger(KernelSourceKind(*source));
    source->Save(w);
  };
  writeSource(FSource.get());
  for (const auto& c : FComponents) writeSource(c->GetSource());
}

}  // namespace qf
