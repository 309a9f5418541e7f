// TMultiNormal and TBayesMultiNormal: covariance upkeep, densities, correlated draws, parameter
// copying and merging that keep the covariance, and streaming.
#include "stats/multi_normal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "stats/random.h"

namespace qf {
namespace {

// Log density returned for a point outside the bounds or outside the support of a log-normal
// parameter.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kTwoPi = 2.0 * std::numbers::pi;

// Converts a parameter index to a vector index; callers check the range before using it.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

// Rejects infinities and NaNs in every entry, so a broken factor or inverse is never stored.
bool AllFinite(const TSqMatrix& m) {
  for (int r = 0; r < m.GetSize(); ++r) {
    for (int c = 0; c < m.GetSize(); ++c) {
      if (!std::isfinite(m.At(r, c))) return false;
    }
  }
  return true;
}

// Sets the diagonal entries from `first` on to 1 (a new parameter independent of the rest).
void UnitDiagonalFrom(TSqMatrix& m, int first) {
  // Entries below `first` keep their values, so resizing does not disturb existing variances; a
  // negative `first` is treated as 0.
  for (int i = std::max(first, 0); i < m.GetSize(); ++i) m.At(i, i) = 1.0;
}

// Inserts a row and column at i, also at the end, where the matrix's own insert does nothing.
void InsertAt(TSqMatrix& m, int i) {
  // The new row and column are zeroed and given a unit diagonal, so parameter i starts
  // uncorrelated with variance 1.
  if (i >= m.GetSize()) {
    m.SetSize(m.GetSize() + 1);
  } else {
    m.InsertRowColumn(i);
  }
  for (int k = 0; k < m.GetSize(); ++k) {
    m.At(i, k) = 0.0;
    m.At(k, i) = 0.0;
  }
  m.At(i, i) = 1.0;
}

// Load takes the stored size, so a section written for another parameter count raises EReadError
// instead of being accepted.
void ReadMatrixOfSize(TReader& r, TSqMatrix& m, std::int32_t n) {
  m.Load(r);
  if (m.GetSize() != n) throw EReadError(kStreamReadError);
}

}  // namespace

// SetParamCount sizes the matrices, and RefreshDerived then sets the normaliser, so (2 pi)^(k/2)
// is in place before first use.
TMultiNormal::TMultiNormal(std::int32_t k) {
  SetTitle("Multivariate Normal");
  SetParamCount(k);
  RefreshDerived();
}

// Starts with zero parameters; Load then sets the count and every per-parameter array from the
// stream.
TMultiNormal::TMultiNormal(TReader& r) : TMultiNormal(0) {
  TMultiNormal::Load(r);
}

// Checks an index into this density's own parameters; the message gives the valid range, for
// example "0..2" for three parameters.
void TMultiNormal::CheckLocal(std::int32_t i, const char* operation) const {
  if (i < 0 || i >= FCount) {
    throw EProbFunc(std::string("Error: ") + operation + ": parameter " + std::to_string(i) +
                    " is outside 0.." + std::to_string(FCount - 1));
  }
}

// ---------------------------------------------------------------------------------------------
// Parameter bookkeeping

void TMultiNormal::ResizeParts(std::int32_t n) {
  // The old size is taken before resizing, so only the diagonal of newly added rows is set to 1.
  const int old = FCovariance.GetSize();
  FCovariance.SetSize(n);
  FInverse.SetSize(n);
  FCholesky.SetSize(n);
  UnitDiagonalFrom(FCovariance, old);
  UnitDiagonalFrom(FInverse, old);
  UnitDiagonalFrom(FCholesky, old);
  FWork.SetLength(n);
  FMeans.resize(U(n), 0.0);
  FScales.resize(U(n), 1.0);
  FLogNormal.resize(U(n), false);
}

void TMultiNormal::SetParamCount(std::int32_t n) {
  // A negative count becomes 0.
  n = std::max(n, 0);
  if (n > kMaxMatrixSize) {
    throw EMultiNormalError("Error: a multivariate normal holds at most " + std::to_string(kMaxMatrixSize) +
                            " parameters, not " + std::to_string(n));
  }
  // Measured before ResizeParts changes the size; the derived matrices are rebuilt only when the
  // count actually changes.
  const bool changed = n != FCovariance.GetSize();
  TPDF::SetParamCount(n);
  ResizeParts(n);
  if (changed) RefreshDerived();
}

void TMultiNormal::DeleteParam(std::int32_t i) {
  CheckParamIndex(i, "DeleteParam");
  // The covariance loses row and column i here; the shrinking count then only trims the
  // derived matrices, which are rebuilt from it.
  FCovariance.DeleteRowColumn(i);
  // Index i was validated just above, so each erase removes exactly one entry.
  FMeans.erase(FMeans.begin() + i);
  FScales.erase(FScales.begin() + i);
  FLogNormal.erase(FLogNormal.begin() + i);
  TPDF::DeleteParam(i);
  ResizeParts(FCount);
  RefreshDerived();
}

void TMultiNormal::InsertParam(std::int32_t i) {
  // Raises before any part is changed, so a full density is left as it was.
  if (FCount >= kMaxMatrixSize) {
    throw EMultiNormalError("Error: a multivariate normal holds at most " + std::to_string(kMaxMatrixSize) +
                            " parameters");
  }
  TPDF::InsertParam(i);
  // Each matrix gets an independent unit row and column at i; RefreshDerived below then rebuilds
  // the inverse and factor from the covariance anyway.
  InsertAt(FCovariance, i);
  InsertAt(FInverse, i);
  InsertAt(FCholesky, i);
  FWork.SetLength(FCount);
  FMeans.insert(FMeans.begin() + i, 0.0);
  FScales.insert(FScales.begin() + i, 1.0);
  FLogNormal.insert(FLogNormal.begin() + i, false);
  RefreshDerived();
}

void TMultiNormal::CopyParam(const TMathFunction& source, std::int32_t s, std::int32_t d) {
  if (s < 0 || d < 0) return;
  const auto* src = dynamic_cast<const TMultiNormal*>(&source);
  // A copy of the source's covariance: the source may be this density.
  const TSqMatrix sourceCovariance = src ? src->FCovariance : TSqMatrix();
  TPDF::CopyParam(source, s, d);
  if (!src) return;
  src->CheckLocal(s, "CopyParam");
  CheckLocal(d, "CopyParam");
  // Only the diagonal and the rows of parameters that share a name with a source parameter are
  // overwritten; other covariances of d keep their old values.
  FMeans[U(d)] = src->FMeans[U(s)];
  FScales[U(d)] = src->FScales[U(s)];
  FLogNormal[U(d)] = src->FLogNormal[U(s)];
  for (std::int32_t p = 0; p < FCount; ++p) {
    if (p == d) continue;
    const std::int32_t sp = src->IndexOfName(GetParamName(p));
    if (sp < 0) continue;
    const double c = sourceCovariance.At(sp, s);
    FCovariance.At(p, d) = c;
    FCovariance.At(d, p) = c;
  }
  FCovariance.At(d, d) = sourceCovariance.At(s, s);
  RefreshDerived();
}

void TMultiNormal::Assign(const TMathFunction& source) {
  // Assigning a density to itself would copy its members onto themselves, so it returns at once.
  if (&source == this) return;
  TPDF::Assign(source);
  const auto* src = dynamic_cast<const TMultiNormal*>(&source);
  if (!src) return;
  FLogNormal = src->FLogNormal;
  // The derived matrices, work vector, normaliser and mark are copied as they are, so nothing is
  // recomputed.
  FInverse = src->FInverse;
  FCovariance = src->FCovariance;
  FCholesky = src->FCholesky;
  FWork = src->FWork;
  FMeans = src->FMeans;
  FScales = src->FScales;
  FNormaliser = src->FNormaliser;
  FMarked = src->FMarked;
}

void TMultiNormal::MergeParams(const TModel& other, TIntegerArray& indices) {
  const std::int32_t k0 = FCount;
  const size_t first = indices.size();
  TPDF::MergeParams(other, indices);
  const auto* src = dynamic_cast<const TMultiNormal*>(&other);
  if (!src) return;  // the appended parameters are already independent with variance 1
  // TPDF::MergeParams appends the new parameters at the end, from index k0 on, and records their
  // source indices after `first`. For example, with k0 = 3 and appended source indices [5, 1], own
  // parameters 3 and 4 take source parameters 5 and 1, and Sigma[3,4] = source Sigma[5,1].
  const size_t added = indices.size() - first;
  for (size_t a = 0; a < added; ++a) {
    const std::int32_t k = k0 + static_cast<std::int32_t>(a);
    const std::int32_t j = indices[first + a];
    FMeans[U(k)] = src->FMeans[U(j)];
    FScales[U(k)] = src->FScales[U(j)];
    FLogNormal[U(k)] = src->FLogNormal[U(j)];
    for (size_t b = 0; b < added; ++b) {
      // Only covariances among the appended parameters are copied; those between old and appended
      // parameters are left as they are.
      FCovariance.At(k, k0 + static_cast<std::int32_t>(b)) = src->FCovariance.At(j, indices[first + b]);
    }
  }
  RefreshDerived();
}

bool TMultiNormal::IsValueValid(std::int32_t g) const {
  std::int32_t local = -1;
  // Without a map, manager indices equal local indices.
  if (FParamMap.empty()) {
    local = g;
  } else {
    const auto at = std::find(FParamMap.begin(), FParamMap.end(), g);
    if (at != FParamMap.end()) local = static_cast<std::int32_t>(at - FParamMap.begin());
  }
  // A zero or negative variance makes the value invalid even when the parameter exists.
  return local >= 0 && local < FCount && FCovariance.At(local, local) > 0.0;
}

double TMultiNormal::GetMean(std::int32_t i) const {
  CheckLocal(i, "GetMean");
  return FMeans[U(i)];
}

void TMultiNormal::SetMean(std::int32_t i, double m) {
  CheckLocal(i, "SetMean");
  FMeans[U(i)] = m;
}

double TMultiNormal::GetScale(std::int32_t i) const {
  CheckLocal(i, "GetScale");
  return FScales[U(i)];
}

void TMultiNormal::SetScale(std::int32_t i, double s) {
  CheckLocal(i, "SetScale");
  FScales[U(i)] = s;
}

bool TMultiNormal::IsLogNormal(std::int32_t i) const {
  CheckLocal(i, "IsLogNormal");
  return FLogNormal[U(i)];
}

bool TMultiNormal::HasLogNormal() const {
  return std::find(FLogNormal.begin(), FLogNormal.end(), true) != FLogNormal.end();
}

void TMultiNormal::SetLogNormal(bool flag) {
  for (std::int32_t i = 0; i < FCount; ++i) {
    if (FLogNormal[U(i)] == flag) continue;
    double& m = FMeans[U(i)];
    if (flag) {
      // A mean of 0 or below has no logarithm and is left unchanged.
      if (m > 0.0) m = std::log(m);
    } else {
      // Switching back exponentiates every mean, including one left unchanged on the way in.
      m = std::exp(m);
    }
    FLogNormal[U(i)] = flag;
  }
}

double TMultiNormal::NaturalMean(std::int32_t i) const {
  return FLogNormal[U(i)] ? std::exp(FMeans[U(i)]) : FMeans[U(i)];
}

// ---------------------------------------------------------------------------------------------
// Covariance

bool TMultiNormal::TryUpdate() {
  const std::int32_t k = FCount;
  // With no parameters the density is exp(0) / 1 = 1.
  if (k == 0) {
    FNormaliser = 1.0;
    FMarked = false;
    return true;
  }
  if (!AllFinite(FCovariance)) return false;
  // Factor and inverse are built on copies, so on failure FCholesky and FInverse keep their
  // previous contents.
  TSqMatrix factor = FCovariance;
  factor.Cholesky();
  if (factor.GetError() || !AllFinite(factor)) return false;
  TSqMatrix inverse = FCovariance;
  try {
    inverse.Invert();
  } catch (const EMatrix&) {
    return false;
  }
  // The value GetParity gives after inversion serves as the determinant. For example, k = 2 and
  // det = 4 give normaliser sqrt(4) * (2 pi)^1, about 12.566.
  const double det = inverse.GetParity();
  if (inverse.GetError() || !AllFinite(inverse) || !std::isfinite(det)) return false;
  FCholesky = std::move(factor);
  FInverse = std::move(inverse);
  // A zero determinant sets the mark and leaves the normaliser at 1.
  FMarked = det == 0.0;
  FNormaliser = det != 0.0 ? std::sqrt(std::fabs(det)) * std::pow(kTwoPi, k / 2.0) : 1.0;
  return true;
}

void TMultiNormal::RefreshDerived() {
  // The previous factor and inverse stay in use; only the mark records the failure.
  if (!TryUpdate()) FMarked = true;
}

void TMultiNormal::UpdateCovariance() {
  if (!TryUpdate()) {
    FMarked = true;
    throw EMultiNormalError(kCovarianceInvalid);
  }
}

// ---------------------------------------------------------------------------------------------
// Density

double TMultiNormal::Density(const TVariateArray& x) {
  TPDF::CheckPoint(x, "Density");
  for (std::int32_t i = 0; i < FCount; ++i) {
    double xi = x[U(i)];
    if (FLogNormal[U(i)]) {
      // The negated test also sends a NaN to density 0.
      if (!(xi > 0.0)) return 0.0;
      xi = std::log(xi);
    }
    // FWork holds the deviation z on the log scale where log-normal, for the quadratic form below.
    FWork[i] = xi - FMeans[U(i)];
  }
  // For example, with k = 1, Sigma = 1, mean 0 and x = 0: exp(0) / sqrt(2 pi), about 0.3989.
  return std::exp(-FWork.QuadraticForm(FInverse) / 2.0) / FNormaliser;
}

double TMultiNormal::DensityInBounds(const TVariateArray& x) {
  TPDF::CheckPoint(x, "DensityInBounds");
  return InBounds(x) ? Density(x) : 0.0;
}

double TMultiNormal::LogDensity(const TVariateArray& x) {
  TPDF::CheckPoint(x, "LogDensity");
  if (!InBounds(x)) return -kInf;
  for (std::int32_t i = 0; i < FCount; ++i) {
    double xi = x[U(i)];
    if (FLogNormal[U(i)]) {
      if (!(xi > 0.0)) return -kInf;
      xi = std::log(xi);
    }
    FWork[i] = xi - FMeans[U(i)];
  }
  return -std::log(FNormaliser) - FWork.QuadraticForm(FInverse) / 2.0;
}

void TMultiNormal::GetExpectedValues(TVariateArray& values) {
  // Every slot is looked up once before any write, so a lookup that raises leaves values
  // untouched.
  for (std::int32_t i = 0; i < FCount; ++i) MappedSlot(i, values.size());
  for (std::int32_t i = 0; i < FCount; ++i) {
    const double m = FMeans[U(i)];
    // For example, a log-normal parameter with mu = 0 and Sigma_ii = 1 gives exp(0.5), about
    // 1.6487.
    values[MappedSlot(i, values.size())] = FLogNormal[U(i)] ? std::exp(m + FCovariance.At(i, i) / 2.0) : m;
  }
}

// x = U^T z + mean: with U^T U = Sigma, Cov(U^T z) = U^T U = Sigma. Only the upper triangle of
// U is nonzero, so (U^T z)_i = sum_{j <= i} U_ji z_j.
void TMultiNormal::DrawPoint(TVariateArray& x) {
  TRan& ran = GlobalRan();
  // All deviates are drawn before any output is formed, one per parameter.
  for (std::int32_t i = 0; i < FCount; ++i) FWork[i] = ran.NormalDeviate();
  x.resize(U(FCount));
  for (std::int32_t i = 0; i < FCount; ++i) {
    double sum = 0.0;
    // With Sigma = [[4,2],[2,5]], U = [[2,1],[0,2]], so x0 = 2 z0 + m0 and x1 = z0 + 2 z1 + m1.
    for (std::int32_t j = 0; j <= i; ++j) sum += FCholesky.At(j, i) * FWork[j];
    const double v = sum + FMeans[U(i)];
    x[U(i)] = FLogNormal[U(i)] ? std::exp(v) : v;
    // Checked after exponentiation, so an overflow of exp also raises.
    if (!std::isfinite(x[U(i)])) {
      throw EMultiNormalError("Error: the draw of " + GetParamName(i) + " is not a finite number");
    }
    ClampToBounds(i, x[U(i)]);
  }
}

void TMultiNormal::DrawRandom(TVariateArray& values) {
  // The slots are looked up before drawing, so a lookup error raises before any value is written.
  for (std::int32_t i = 0; i < FCount; ++i) MappedSlot(i, values.size());
  TVariateArray point;
  try {
    DrawPoint(point);
  } catch (...) {
    // Each slot gets its parameter's natural-scale mean before the error propagates.
    for (std::int32_t i = 0; i < FCount; ++i) values[MappedSlot(i, values.size())] = NaturalMean(i);
    throw;
  }
  for (std::int32_t i = 0; i < FCount; ++i) values[MappedSlot(i, values.size())] = point[U(i)];
}

void TMultiNormal::DrawSample(std::int32_t k) {
  // k must lie in 0..FSampleHigh.
  if (k < 0 || k > FSampleHigh) throw EVector(kVectorIndex);
  TVariateArray point;
  try {
    DrawPoint(point);
  } catch (...) {
    // On failure sample k of every parameter holds the natural mean before the error propagates.
    for (std::int32_t i = 0; i < FCount; ++i) FParamData[U(i)]->SetValue(k, NaturalMean(i));
    throw;
  }
  for (std::int32_t i = 0; i < FCount; ++i) FParamData[U(i)]->SetValue(k, point[U(i)]);
}

// ---------------------------------------------------------------------------------------------
// Plotting grids

void TMultiNormal::MakeGrid(std::int32_t i, TVector& xs) {
  if (i < 0 || i >= FCount) {
    TPDF::MakeGrid(i, xs);
    return;
  }
  // Three standard deviations either side of the mean.
  const double c = 3.0 * std::sqrt(std::max(FCovariance.At(i, i), 0.0));
  double lo = FMeans[U(i)] - c;
  double hi = FMeans[U(i)] + c;
  if (FLogNormal[U(i)]) {
    lo = std::exp(lo);
    hi = std::exp(hi);
  }
  lo = std::max(lo, GetLowerBound(i));
  hi = std::min(hi, GetUpperBound(i));
  const int n = xs.GetLength();
  if (n == 0) return;
  // For example, mean 1, Sigma_ii = 0.25 and n = 5 give [-0.5, 2.5] with step 0.75; a single point
  // gets step 0 and lies at lo.
  xs.FillSequence(lo, n > 1 ? (hi - lo) / (n - 1) : 0.0);
}

void TMultiNormal::GetProfile(std::int32_t i, TVector& xs, TVector& ys) {
  const int n = ys.GetLength();
  xs.SetLength(n);
  if (i < 0 || i >= FCount) {
    // An index outside the parameters returns empty outputs.
    ys.Clear();
    return;
  }
  MakeGrid(i, xs);
  TVariateArray point(U(FCount));
  // The other parameters are held at their natural-scale means while parameter i runs along the
  // grid.
  for (std::int32_t k = 0; k < FCount; ++k) point[U(k)] = NaturalMean(k);
  for (int k = 0; k < n; ++k) {
    point[U(i)] = xs[k];
    // Density skips the bounds test, so grid points clamped inside the bounds are evaluated
    // directly.
    ys[k] = Density(point);
  }
}

void TMultiNormal::GetProfile2(std::int32_t i, std::int32_t j, TVector& ys, TVector& xs, double v) {
  const int n = xs.GetLength();
  ys.SetLength(n);
  if (j < 0 || j >= FCount || n == 0) {
    ys.Clear();
    return;
  }
  const double c = std::sqrt(std::max(FCovariance.At(j, j), 0.0));
  const double start = FMeans[U(j)] - 3.0 * c;
  // Dividing by n means the last point is mean + 3c - step; with c = 1 and n = 6 the offsets run
  // from -3 to 2.
  const double step = 6.0 * c / n;
  TVariateArray point(U(FCount));
  for (std::int32_t k = 0; k < FCount; ++k) point[U(k)] = NaturalMean(k);
  // Parameter i is held at v only when it is a valid index; otherwise every other parameter stays
  // at its mean.
  if (i >= 0 && i < FCount) point[U(i)] = v;
  for (int k = 0; k < n; ++k) {
    const double t = start + k * step;
    xs[k] = FLogNormal[U(j)] ? std::exp(t) : t;
    point[U(j)] = xs[k];
    ys[k] = Density(point);
  }
}

// ---------------------------------------------------------------------------------------------
// Streaming

void TMultiNormal::Load(TReader& r) {
  TPDF::Load(r);
  // The sections are read in the same order Save writes them.
  ReadMatrixOfSize(r, FCovariance, FCount);
  ReadMatrixOfSize(r, FCholesky, FCount);
  ReadMatrixOfSize(r, FInverse, FCount);
  TVariateArray means;
  TVariateArray scales;
  ReadVariateArray(r, means);
  ReadVariateArray(r, scales);
  if (means.size() != U(FCount) || scales.size() != U(FCount)) throw EReadError(kStreamReadError);
  // Streams older than kLogNormalFlagsVersion carry no flags, so every parameter loads as normal.
  TBooleanArray flags(U(FCount), false);
  if (r.FormatVersion() >= kLogNormalFlagsVersion) {
    ReadBooleanArray(r, flags);
    if (flags.size() != U(FCount)) throw EReadError(kStreamReadError);
  }
  FMeans = std::move(means);
  FScales = std::move(scales);
  FLogNormal = std::move(flags);
  FWork.SetLength(FCount);
  // The factor, inverse and normaliser follow from the covariance; rebuilding them keeps a
  // damaged or hand-edited file from pairing one covariance with another's factor.
  RefreshDerived();
}

void TMultiNormal::Save(TWriter& w) const {
  TPDF::Save(w);
  FCovariance.Save(w);
  FCholesky.Save(w);
  FInverse.Save(w);
  WriteVariateArray(w, FMeans);
  WriteVariateArray(w, FScales);
  // Older writer versions drop the flags, so a log-normal density saved that way loads back as
  // normal.
  if (w.FormatVersion() >= kLogNormalFlagsVersion) WriteBooleanArray(w, FLogNormal);
}

// ---------------------------------------------------------------------------------------------
// TBayesMultiNormal

TBayesMultiNormal::TBayesMultiNormal(std::int32_t k) : TMultiNormal(k) {}

// Builds an empty density, then the non-virtual qualified Load reads the stream.
TBayesMultiNormal::TBayesMultiNormal(TReader& r) : TMultiNormal(0) {
  TMultiNormal::Load(r);
}

double TBayesMultiNormal::ComponentLikelihood(const TVariateArray& x) {
  return std::exp(HookValue(x));
}

double TBayesMultiNormal::ComponentLogLikelihood(const TVariateArray& x) {
  return HookValue(x);
}

double TBayesMultiNormal::ChainLogLikelihood(const TVariateArray& x) {
  return HookValue(x) + RestLogLikelihood(x);
}

double TBayesMultiNormal::RestLogLikelihood(const TVariateArray& x) {
  TModel* next = GetNext();
  if (!next) return 0.0;
  // A Bayes successor adds its own successors recursively; a plain TPDF successor adds only its
  // hook value and ends the sum there.
  if (auto* bayes = dynamic_cast<TBayesMultiNormal*>(next)) return bayes->ChainLogLikelihood(x);
  if (auto* pdf = dynamic_cast<TPDF*>(next)) return pdf->HookValue(x);
  // A non-density in the chain raises instead of being skipped.
  throw EProbFunc("Error: the chain of " + FTitle + " holds a model that is not a density");
}

double TBayesMultiNormal::ChainLikelihood(const TVariateArray& x) {
  // Exponentiates the summed logs, so a chain total of -infinity gives 0.
  return std::exp(ChainLogLikelihood(x));
}

double TBayesMultiNormal::RestLikelihood(const TVariateArray& x) {
  return std::exp(RestLogLikelihood(x));
}

}  // namespace qf
