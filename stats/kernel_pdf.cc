// TKernelPDF: the point cache with mirrored points, the fit of the smoothing matrix by
// cross-validation along principal axes, densities, smoothed-bootstrap draws and streaming.
#include "stats/kernel_pdf.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "numeric/grid_text.h"
#include "stats/pdf_vector.h"
#include "stats/random.h"

namespace qf {
namespace {

// Builds a multivariate Gaussian kernel density over the rows of the linked parameter columns,
// with the smoothing matrix H kept in the base class's covariance. BuildCache copies each row
// whose parameters are all finite into a flat point buffer, adds mirrored copies of points near
// finite bounds, and precomputes per-point precisions, Cholesky factors and log-determinants.
// Every setting change only clears FCacheValid, and readers rebuild the cache when they next need
// it. FitSmoothing derives H from the sample covariance or from a fixed matrix, can replace each
// principal-axis variance with a cross-validated bandwidth, and records a fingerprint of its
// inputs so that FitIfNeeded refits only when those inputs change. Densities, draws, plotting
// profiles, spreadsheet transfer and streaming all read this cache together with H.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The lowest bandwidth searched, in the fit's units.
constexpr double kMinBandwidth = 0.001;
// Points of the binned criterion's grid.
constexpr int kBinnedPoints = kPdfPoints;
// Appears once per dimension in each kernel's log normalising term, K ln(2 pi) + ln|H_k|.
const double kLogTwoPi = std::log(2.0 * std::numbers::pi);

// Turns the signed 32-bit indices used throughout into vector subscripts and sizes.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

// Folds one 64-bit word into the running hash, so the order of the words matters as well as their
// values.
void Mix(std::uint64_t& h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}
void MixDouble(std::uint64_t& h, double x) {
  Mix(h, std::bit_cast<std::uint64_t>(x));
}

// Returns false as soon as one entry is NaN or infinite; every smoothing matrix is checked with
// this before it is used.
bool AllFinite(const TSqMatrix& m) {
  for (int r = 0; r < m.GetSize(); ++r)
    for (int c = 0; c < m.GetSize(); ++c)
      if (!std::isfinite(m.At(r, c))) return false;
  return true;
}

}  // namespace

// Starts the base with no parameters and then grows to k through this class's SetParamCount, so
// the per-parameter arrays exist from the start.
TKernelPDF::TKernelPDF(std::int32_t k) : TBayesMultiNormal(0) {
  SetTitle("New Parameter Frequency");
  // The qualified call runs this class's version even though the constructor is still running.
  TKernelPDF::SetParamCount(k);
}

// Delegates to the k = 0 constructor so that every member is sized before Load reads the stream
// over it.
TKernelPDF::TKernelPDF(TReader& r) : TKernelPDF(0) {
  TKernelPDF::Load(r);
}

TKernelPDF::~TKernelPDF() = default;

// ---------------------------------------------------------------------------------------------
// Model operations

void TKernelPDF::SetParamCount(std::int32_t n) {
  // A negative count is treated as zero.
  n = std::max(n, 0);
  // The map and the old count are saved first because the base's SetParamCount may reset them.
  const TIntegerArray oldMap = FParamMap;
  const std::int32_t old = FCount;
  TBayesMultiNormal::SetParamCount(n);
  // Only an existing map is carried over; parameters added beyond the old count get -1, which
  // marks them as unmapped.
  if (!oldMap.empty()) {
    FParamMap = oldMap;
    FParamMap.resize(U(n), -1);
  }
  FOffsets.resize(U(n), 0.0);
  FAxes.SetSize(n);
  // Only the new diagonal entries are set, so the axes of existing parameters are kept and each
  // new parameter starts on its own unit axis.
  for (std::int32_t i = old; i < n; ++i) FAxes.At(i, i) = 1.0;
  FAxisVariances.SetLength(n);
  FAxisPrecisions.SetLength(n);
  // New axes take their variance from the covariance diagonal. If that diagonal is zero, the
  // precision becomes infinite until the next fit.
  for (std::int32_t i = old; i < n; ++i) {
    FAxisVariances[i] = FCovariance.At(i, i);
    FAxisPrecisions[i] = 1.0 / FCovariance.At(i, i);
  }
  // Every point's scaling row grows to the new count, and the added factors are 1, which means no
  // scaling.
  for (auto& row : FPointScaling) row.resize(U(n), 1.0);
  FDraw.resize(U(n));
  FNormals.SetLength(n);
  for (std::int32_t i = old; i < n; ++i) GetParamData(i).Resize(FDataCount);
  DataChanged();
}

std::string TKernelPDF::GetParamText(std::int32_t i) const {
  CheckIndex(i, "GetParamText");
  return GetParamName(i) + ": " + GetValueText(i);
}

std::string TKernelPDF::GetValueText(std::int32_t i) const {
  CheckIndex(i, "GetValueText");
  return TextFromNumber(ObservedMean(i));
}

// The data count follows the length of column 0 alone. RefreshParamData later takes the minimum
// over all columns.
void TKernelPDF::LinkParamData(std::int32_t i, TDataVector* source) {
  TBayesMultiNormal::LinkParamData(i, source);
  FDataCount = FCount > 0 ? GetParamData(0).GetLength() : 0;
  FSampleHigh = FDataCount - 1;
  // Records the mean over rows where every parameter is finite, so the parameter's shown value
  // tracks the newly linked data.
  FValues[U(i)] = ObservedMean(i);
  DataChanged();
}

// A parameter with a zero smoothing variance would give a singular H, so activation is refused.
bool TKernelPDF::CanActivate() const {
  for (std::int32_t i = 0; i < FCount; ++i)
    if (IsZeroValue(FCovariance.At(i, i))) return false;
  return true;
}

bool TKernelPDF::IsValueValid(std::int32_t g) const {
  if (!GetActive()) return false;
  return TBayesMultiNormal::IsValueValid(g);
}

// Valid only while the model is active, the index is in range and that parameter's smoothing
// variance is strictly positive.
bool TKernelPDF::IsOwnValueValid(std::int32_t i) const {
  return GetActive() && i >= 0 && i < FCount && FCovariance.At(i, i) > 0.0;
}

// Drops the source model, then empties every column through SetDataCount, which also marks the
// cache stale.
void TKernelPDF::Clear() {
  FSource.reset();
  SetDataCount(0);
}

void TKernelPDF::NumberDataVectors(std::int32_t& next) {
  TBayesMultiNormal::NumberDataVectors(next);
  // The source's vectors are numbered after the base's, so both draw identifiers from the same
  // counter.
  if (FSource) FSource->NumberDataVectors(next);
}

TDataVector* TKernelPDF::FindDataVector(std::int32_t id) {
  // The base is searched first, and the source only when the base has no match.
  if (TDataVector* v = TBayesMultiNormal::FindDataVector(id)) return v;
  return FSource ? FSource->FindDataVector(id) : nullptr;
}

TDataVector* TKernelPDF::FindUnresolvedDataVector() {
  if (TDataVector* v = TBayesMultiNormal::FindUnresolvedDataVector()) return v;
  return FSource ? FSource->FindUnresolvedDataVector() : nullptr;
}

void TKernelPDF::RefreshParamData() {
  // The source is refreshed before the base, so columns linked to the source read its current
  // values.
  if (FSource) FSource->RefreshParamData();
  TBayesMultiNormal::RefreshParamData();
  if (FCount > 0) {
    FDataCount = GetParamData(0).GetLength();
    // The usable row count is the shortest column length, so every index below FDataCount is valid
    // in every column.
    for (std::int32_t i = 1; i < FCount; ++i) FDataCount = std::min(FDataCount, GetParamData(i).GetLength());
    FSampleHigh = FDataCount - 1;
  }
  DataChanged();
}

void TKernelPDF::SetUnmapped(std::int32_t i) {
  CheckLocal(i, "SetUnmapped");
  // With no map yet, an identity map is built first so that only parameter i becomes unmapped.
  if (FParamMap.empty()) {
    FParamMap.resize(U(FCount));
    for (std::int32_t k = 0; k < FCount; ++k) FParamMap[U(k)] = k;
  }
  FParamMap[U(i)] = -1;
}

void TKernelPDF::SetSource(std::unique_ptr<TModel> source) {
  FSource = std::move(source);
}

// ---------------------------------------------------------------------------------------------
// Data and settings

void TKernelPDF::SetDataCount(std::int32_t n) {
  n = std::max(n, 0);
  // The limit is checked after clamping, so a negative n never throws.
  if (n > kMaxVectorLength)
    throw EKernel("Error: " + FTitle + " holds at most " + std::to_string(kMaxVectorLength) +
                  " data points, not " + std::to_string(n));
  // Columns are resized when the count changes or when column 0's length has drifted from it, for
  // example after a link.
  if (n != FDataCount || (FCount > 0 && GetParamData(0).GetLength() != n)) {
    TBayesMultiNormal::SetSampleCount(n);
    for (std::int32_t i = 0; i < FCount; ++i) GetParamData(i).Resize(n);
    FDataCount = n;
    // Rows added to the scaling get factor 1 for each parameter. Rows removed by shrinking are
    // dropped.
    if (!FPointScaling.empty()) FPointScaling.resize(U(n), TVariateArray(U(FCount), 1.0));
  }
  // This is set even when nothing was resized, so the last valid sample index always equals n - 1.
  FSampleHigh = n - 1;
  DataChanged();
}

void TKernelPDF::DataChanged() {
  FCacheValid = false;
}

// Offsets and scales only take effect in the fit through FitOffset and FitScale while
// standardisation is on, and this also turns it off.
void TKernelPDF::ResetScaling() {
  std::fill(FOffsets.begin(), FOffsets.end(), 0.0);
  std::fill(FScales.begin(), FScales.end(), 1.0);
  FStandardised = false;
  DataChanged();
}

void TKernelPDF::Standardise() {
  FStandardised = true;
  DataChanged();
}

void TKernelPDF::Unstandardise() {
  FStandardised = false;
  DataChanged();
}

void TKernelPDF::SetBounds(const TVariateArray& lower, const TVariateArray& upper) {
  // Missing entries default to infinite bounds, so shorter arrays leave the remaining parameters
  // unbounded.
  TVariateArray lo(U(FCount), -kInf);
  TVariateArray hi(U(FCount), kInf);
  for (std::int32_t i = 0; i < FCount && U(i) < lower.size(); ++i) lo[U(i)] = lower[U(i)];
  for (std::int32_t i = 0; i < FCount && U(i) < upper.size(); ++i) hi[U(i)] = upper[U(i)];
  SetLowerBounds(lo);
  SetUpperBounds(hi);
  SetLowerBoundsFrom(0, lo);  // drops an all-infinite array
  SetUpperBoundsFrom(0, hi);
  DataChanged();
}

void TKernelPDF::SetFixedSmoothing(bool fixed) {
  FFixedSmoothing = fixed;
  DataChanged();
}

void TKernelPDF::SetCrossValidate(bool flag) {
  FCrossValidate = flag;
  DataChanged();
}

double TKernelPDF::GetOffset(std::int32_t i) const {
  CheckLocal(i, "GetOffset");
  return FOffsets[U(i)];
}

void TKernelPDF::SetOffset(std::int32_t i, double o) {
  CheckLocal(i, "SetOffset");
  FOffsets[U(i)] = o;
  DataChanged();
}

double TKernelPDF::FitScale(std::int32_t i) const {
  // Without standardisation the fit works in data units. A stored scale that is not positive or
  // not finite also falls back to 1, so it never divides by zero.
  if (!FStandardised) return 1.0;
  const double s = FScales[U(i)];
  return s > 0.0 && std::isfinite(s) ? s : 1.0;
}

double TKernelPDF::FitOffset(std::int32_t i) const {
  if (!FStandardised) return 0.0;
  const double o = FOffsets[U(i)];
  return std::isfinite(o) ? o : 0.0;
}

void TKernelPDF::SetPendingScale(double p) {
  // Written as !(p > 0) so that NaN is rejected as well.
  if (!(p > 0.0) || !std::isfinite(p)) {
    throw EKernel("Error: the smoothing multiplier must be positive and finite (" + TextFromNumber(p) + ")");
  }
  // Only stored here: MakeGrid uses it to widen plots for preview, and CommitScale applies it.
  FPendingScale = p;
}

// Scaling each bandwidth by p scales H and each axis variance by p squared. For example, p = 2
// turns H_ii = 0.25 into 1.0 and multiplies FSmoothingScale by 2.
void TKernelPDF::CommitScale() {
  const double p = FPendingScale;
  const TSqMatrix old = FCovariance;
  for (int r = 0; r < FCount; ++r)
    for (int c = 0; c < FCount; ++c) FCovariance.At(r, c) *= p * p;
  // If the scaled matrix is rejected, the previous covariance and its derived factors are restored
  // before the error is raised, so H stays consistent.
  try {
    UpdateCovariance();
  } catch (const Error&) {
    FCovariance = old;
    RefreshDerived();
    throw EKernel(kKernelSmoothingError);
  }
  for (std::int32_t a = 0; a < FCount; ++a) {
    FAxisVariances[a] *= p * p;
    FAxisPrecisions[a] = FAxisVariances[a] > 0.0 ? 1.0 / FAxisVariances[a] : 0.0;
  }
  // Cumulative: a later refit multiplies the fitted variances by the square of this product again.
  FSmoothingScale *= p;
  FPendingScale = 1.0;
  DataChanged();
  // The new scale changes the fingerprint, so it is stored afresh. Otherwise FitIfNeeded would
  // refit from the data and could replace the committed matrix.
  if (FFitKnown) FFittedPrint = FitFingerprint();
}

void TKernelPDF::SetSmoothing(const TSqMatrix& h) {
  // The matrix must match the parameter count, be finite and be exactly symmetric; no tolerance is
  // allowed.
  if (h.GetSize() != FCount || !AllFinite(h)) throw EKernel(kKernelSmoothingError);
  for (int r = 0; r < FCount; ++r)
    for (int c = 0; c < r; ++c)
      if (h.At(r, c) != h.At(c, r)) throw EKernel(kKernelSmoothingError);
  const TSqMatrix old = FCovariance;
  FCovariance = h;
  try {
    UpdateCovariance();
  } catch (const Error&) {
    FCovariance = old;
    RefreshDerived();
    throw EKernel(kKernelSmoothingError);
  }
  // These axes and variances come from h in data units, whereas a fit stores them in the fit's
  // standardised units.
  h.SymmetricEigen(FAxisVariances, FAxes);
  for (std::int32_t a = 0; a < FCount; ++a) FAxisPrecisions[a] = 1.0 / FAxisVariances[a];
  // The supplied matrix becomes the fixed smoothing with no cross-validation, and the fit is
  // marked unknown so the next EnsureFitted refits from it.
  FFixedSmoothing = true;
  FCrossValidate = false;
  FFitKnown = false;
  DataChanged();
}

// Each entry is divided by the scales of its row and column. For example, H_01 = 3 with scales 2
// and 3 becomes 0.5. ComputeFit multiplies back by the same factors, so an unchanged fixed H
// survives a refit.
TSqMatrix TKernelPDF::StandardisedSmoothing() const {
  TSqMatrix h = FCovariance;
  for (int r = 0; r < FCount; ++r)
    for (int c = 0; c < FCount; ++c) h.At(r, c) /= FitScale(r) * FitScale(c);
  return h;
}

void TKernelPDF::SetPointScaling(const TVariateMatrix& scaling) {
  // An empty matrix removes per-point scaling. Otherwise it needs one row per data row, each
  // holding one factor per parameter.
  if (!scaling.empty()) {
    if (scaling.size() != U(FDataCount)) {
      throw EKernel("Error: point scaling has " + std::to_string(scaling.size()) + " rows for " +
                    std::to_string(FDataCount) + " data points");
    }
    for (const auto& row : scaling) {
      if (row.size() != U(FCount))
        throw EKernel("Error: a point scaling row must hold one factor per parameter");
      for (double v : row) {
        if (!(v > 0.0) || !std::isfinite(v)) {
          throw EKernel("Error: point scaling factors must be positive and finite (" + TextFromNumber(v) +
                        ")");
        }
      }
    }
  }
  FPointScaling = scaling;
  DataChanged();
}

void TKernelPDF::CheckDataBounds() {
  bool moved = false;
  for (std::int32_t i = 0; i < FCount; ++i) {
    // Each finite value is clamped in place. NaN values are skipped, since they are left out as
    // missing anyway.
    TDataVector& column = GetParamData(i);
    for (int k = 0; k < column.GetLength(); ++k) {
      double v = column[k];
      if (std::isnan(v)) continue;
      // Where ClampToBounds returns false, its adjusted value is written back. The error is raised
      // only after every column has been processed.
      if (!ClampToBounds(i, v)) {
        column.SetValue(k, v);
        moved = true;
      }
    }
  }
  // The cache is marked stale before the possible throw, so values already moved are seen by the
  // next build.
  DataChanged();
  if (moved) throw EKernel(kDataOutsideLimits);
}

double TKernelPDF::ObservedMean(std::int32_t i) const {
  CheckIndex(i, "ObservedMean");
  double sum = 0.0;
  std::int32_t n = 0;
  // Only rows where every parameter is finite count, the same rows BuildCache uses. For example,
  // rows (1, 2), (NaN, 4) and (3, 6) give a mean of 2 for parameter 0.
  for (std::int32_t k = 0; k < FDataCount; ++k) {
    bool usable = true;
    for (std::int32_t j = 0; j < FCount && usable; ++j) usable = std::isfinite(GetParamData(j)[k]);
    if (!usable) continue;
    sum += GetParamData(i)[k];
    ++n;
  }
  // With no usable row, the previously stored value is kept.
  return n > 0 ? sum / n : FValues[U(i)];
}

// ---------------------------------------------------------------------------------------------
// Point cache

void TKernelPDF::ResetCache() {
  FPoints.clear();
  FCacheSource.clear();
  FPrecisions.clear();
  FFactors.clear();
  FLogDets.clear();
  FUsable = FCacheCount = FMissing = 0;
}

// Mirrored points: a usable point within d_i = 4 sqrt(H_ii) of a finite bound B is copied with
// coordinate i := 2B - x_i, so the density keeps the mass its kernel would put beyond B.
void TKernelPDF::BuildCache() {
  // The cache is laid out row-major with K doubles per entry: first the FUsable observed points,
  // then mirrors in order of parameter and then point. FCacheSource gives each entry's observed
  // index.
  ResetCache();
  const std::int32_t K = FCount;
  const size_t k2 = U(K) * U(K);
  std::vector<std::int32_t> rows;
  for (std::int32_t k = 0; k < FDataCount; ++k) {
    bool usable = true;
    for (std::int32_t j = 0; j < K && usable; ++j)
      usable = j < FCount && k < GetParamData(j).GetLength() && std::isfinite(GetParamData(j)[k]);
    if (!usable) {
      ++FMissing;
      continue;
    }
    rows.push_back(k);
    for (std::int32_t j = 0; j < K; ++j) FPoints.push_back(GetParamData(j)[k]);
  }
  FUsable = static_cast<std::int32_t>(rows.size());
  // FCacheSource holds the index among usable points, not the data row. Through it, mirrors share
  // their original's precision, factor and log-determinant.
  for (std::int32_t p = 0; p < FUsable; ++p) FCacheSource.push_back(p);
  for (std::int32_t i = 0; i < K; ++i) {
    // For example, H_ii = 0.25 gives d = 2. With a lower bound of 0, a point at 0.5 gets a mirror
    // at -0.5, while a point at 3 gets none.
    const double d = 4.0 * std::sqrt(std::max(FCovariance.At(i, i), 0.0));
    const double lower = GetLowerBound(i);
    const double upper = GetUpperBound(i);
    // Only observed points are mirrored, one coordinate at a time. A point near bounds on two
    // parameters gets two separate mirrors and no corner copy.
    for (std::int32_t p = 0; p < FUsable; ++p) {
      const double x = FPoints[U(p) * U(K) + U(i)];
      if (std::isfinite(lower) && x < lower + d) {
        for (std::int32_t j = 0; j < K; ++j)
          FPoints.push_back(j == i ? 2.0 * lower - x : FPoints[U(p) * U(K) + U(j)]);
        FCacheSource.push_back(p);
      }
      if (std::isfinite(upper) && x > upper - d) {
        for (std::int32_t j = 0; j < K; ++j)
          FPoints.push_back(j == i ? 2.0 * upper - x : FPoints[U(p) * U(K) + U(j)]);
        FCacheSource.push_back(p);
      }
    }
  }
  FCacheCount = static_cast<std::int32_t>(FCacheSource.size());
  FLogDetH = 0.0;
  // ln|H| = 2 sum ln L_ii from the Cholesky factor. For example, H = diag(4, 1) gives factor
  // diagonal (2, 1) and 2(ln 2 + 0) = ln 4.
  for (std::int32_t i = 0; i < K; ++i) FLogDetH += 2.0 * std::log(FCholesky.At(i, i));
  // Per point: U_k = U D (so U_k^T U_k = D H D), precision D^-1 H^-1 D^-1, ln|H_k| = ln|H| +
  // 2 sum ln v_i. Without scaling one shared entry.
  const std::int32_t entries = FPointScaling.empty() ? 1 : FUsable;
  FPrecisions.resize(U(entries) * k2);
  FFactors.resize(U(entries) * k2);
  FLogDets.resize(U(entries));
  for (std::int32_t p = 0; p < entries; ++p) {
    // Scaling rows are looked up by data row through rows, since FPointScaling is indexed by data
    // row while entries are indexed by usable point.
    const TVariateArray* v = FPointScaling.empty() ? nullptr : &FPointScaling[U(rows[U(p)])];
    double logDet = FLogDetH;
    for (std::int32_t r = 0; r < K; ++r) {
      const double vr = v ? (*v)[U(r)] : 1.0;
      logDet += 2.0 * std::log(vr);
      for (std::int32_t c = 0; c < K; ++c) {
        const double vc = v ? (*v)[U(c)] : 1.0;
        // Dividing by vr vc gives the inverse of D H D. Multiplying factor column c by vc gives U
        // D, the factor of that matrix.
        FPrecisions[U(p) * k2 + U(r) * U(K) + U(c)] = FInverse.At(r, c) / (vr * vc);
        FFactors[U(p) * k2 + U(r) * U(K) + U(c)] = FCholesky.At(r, c) * vc;
      }
    }
    FLogDets[U(p)] = logDet;
  }
  FCacheValid = true;
  // Counts rebuilds, so any cache-derived value saved under an older generation can be recognised
  // as stale.
  ++FGeneration;
}

// These counters rebuild the cache on demand, so their results match the current data and bounds.
std::int32_t TKernelPDF::UsableCount() {
  if (!FCacheValid) BuildCache();
  return FUsable;
}

std::int32_t TKernelPDF::ReflectedCount() {
  if (!FCacheValid) BuildCache();
  return FCacheCount - FUsable;
}

std::int32_t TKernelPDF::MissingCount() {
  if (!FCacheValid) BuildCache();
  return FMissing;
}

// Returns a pointer into FPoints, valid only until the next BuildCache resizes the buffer. It does
// not rebuild, so callers must make sure the cache is valid first.
const double* TKernelPDF::Point(std::int32_t k) const {
  return FPoints.data() + U(k) * U(FCount);
}

const double* TKernelPDF::PointPrecision(std::int32_t k) const {
  // Without point scaling every entry shares block 0. With scaling, mirrors reuse their original
  // point's block through FCacheSource.
  const size_t at = FPointScaling.empty() ? 0 : U(FCacheSource[U(k)]);
  return FPrecisions.data() + at * U(FCount) * U(FCount);
}

double TKernelPDF::PointLogDet(std::int32_t k) const {
  return FPointScaling.empty() ? FLogDets[0] : FLogDets[U(FCacheSource[U(k)])];
}

const double* TKernelPDF::PointFactor(std::int32_t k) const {
  const size_t at = FPointScaling.empty() ? 0 : U(FCacheSource[U(k)]);
  return FFactors.data() + at * U(FCount) * U(FCount);
}

// ---------------------------------------------------------------------------------------------
// Fitting

std::uint64_t TKernelPDF::FitFingerprint() const {
  // Hashes every input the fit reads: counts, column values, bounds, effective offsets and scales,
  // flags, the committed scale and the point scaling.
  std::uint64_t h = 1469598103934665603ULL;
  Mix(h, U(FCount));
  Mix(h, U(FDataCount));
  for (std::int32_t i = 0; i < FCount; ++i) {
    const TDataVector& column = GetParamData(i);
    for (int k = 0; k < column.GetLength(); ++k) MixDouble(h, column[k]);
    MixDouble(h, GetLowerBound(i));
    MixDouble(h, GetUpperBound(i));
    MixDouble(h, FitOffset(i));
    MixDouble(h, FitScale(i));
  }
  Mix(h, (FStandardised ? 1u : 0u) | (FFixedSmoothing ? 2u : 0u) | (FCrossValidate ? 4u : 0u));
  MixDouble(h, FSmoothingScale);
  // The covariance is an input only when it is fixed. Otherwise it is the fit's output and would
  // change the hash after every fit.
  if (FFixedSmoothing) {
    for (int r = 0; r < FCount; ++r)
      for (int c = 0; c < FCount; ++c) MixDouble(h, FCovariance.At(r, c));
  }
  for (const auto& row : FPointScaling)
    for (double v : row) MixDouble(h, v);
  return h;
}

void TKernelPDF::FitIfNeeded() {
  // Refits when no fit is recorded or when any input has changed. Otherwise it only rebuilds a
  // stale cache with the current H.
  if (!FFitKnown || FFittedPrint != FitFingerprint()) {
    FitSmoothing();
  } else if (!FCacheValid) {
    BuildCache();
  }
}

// Least-squares cross-validation along one axis, started from the normal-reference bandwidth
// h0 = 1.06 sqrt(lambda) n^(-1/5) and searched in [h0/4, 1.5 h0]. Up to 256 points the exact
// criterion; above, the binned one on 256 points over the projection's range plus 4.5 h0 each
// side, the histogram as a density (counts / (n dx)).
double TKernelPDF::ChooseBandwidth(const TVector& projection, double lambda) const {
  // For example, n = 100 and lambda = 4 give h0 = 1.06 x 2 x 100^-0.2, about 0.844, so the search
  // runs over roughly [0.211, 1.266].
  const int n = projection.GetLength();
  const double h0 = 1.06 * std::sqrt(lambda) * std::pow(static_cast<double>(n), -0.2);
  double lo = h0 / 4.0;
  double hi = 1.5 * h0;
  // If the interval is reversed, it is swapped so Brent still gets lo <= hi.
  if (lo > hi) std::swap(lo, hi);
  // The floor applies only when it lies inside the interval. For example, h0 = 0.002 gives
  // [0.0005, 0.003], which becomes [0.001, 0.003].
  if (lo < kMinBandwidth && hi > kMinBandwidth) lo = kMinBandwidth;
  TMathFunction search(1);
  TVector spectrum;
  double period = 0.0;
  const double correction = 1.0 / (n * std::sqrt(2.0 * std::numbers::pi));
  if (n <= kExactCriterionPoints) {
    search.SetObjective([&](const TVariateArray& x) { return projection.CrossValidationScore({x[0]}); });
  } else {
    double pmin = projection[0];
    double pmax = projection[0];
    for (int k = 1; k < n; ++k) {
      pmin = std::min(pmin, projection[k]);
      pmax = std::max(pmax, projection[k]);
    }
    const double start = pmin - 4.5 * h0;
    const double width = pmax - pmin + 9.0 * h0;
    const double dx = width / kBinnedPoints;
    // A zero width, which needs every projection equal and h0 = 0, or a non-finite width, skips
    // the search and returns h0.
    if (!(dx > 0.0) || !std::isfinite(dx)) return h0;
    spectrum.SetLength(kBinnedPoints);
    // Linear binning splits each count between two neighbouring bins. For example, t = 10.3 adds
    // 0.7 to bin 10 and 0.3 to bin 11. The last bin wraps to bin 0, which matches the periodic FFT
    // over period = width.
    for (int k = 0; k < n; ++k) {
      const double t = (projection[k] - start) / dx;
      const int j = std::clamp(static_cast<int>(std::floor(t)), 0, kBinnedPoints - 1);
      const double f = std::clamp(t - j, 0.0, 1.0);
      spectrum[j] += 1.0 - f;
      spectrum[(j + 1) % kBinnedPoints] += f;
    }
    // Dividing by n dx makes the bin heights a density that integrates to 1 over the grid, before
    // the transform.
    spectrum.Scale(1.0 / (n * dx));
    spectrum.RealFFT(1);
    spectrum.Scale(1.0 / kBinnedPoints);
    spectrum.PowerSpectrum();
    period = width;
    search.SetObjective([&](const TVariateArray& x) {
      return spectrum.BinnedCrossValidationScore({x[0], period, correction});
    });
  }
  // The objective at h0 is evaluated first as Brent's starting fit value. Any Error, or a result
  // that is not positive or not finite, falls back to h0.
  try {
    TVariateArray x{h0};
    search.SetFitValue(search.Objective()(x));
    search.Brent(0, x, lo, hi);
    if (!(x[0] > 0.0) || !std::isfinite(x[0])) return h0;
    return x[0];
  } catch (const Error&) {
    return h0;
  }
}

void TKernelPDF::ComputeFit(TSqMatrix& h, TSqMatrix& axes, TVector& lambda) {
  const std::int32_t K = FCount;
  const std::int32_t n = FUsable;
  // Copies only the observed points, which are the first n entries of the cache, leaving out
  // mirrors, and converts them to fit units.
  std::vector<double> u(FPoints.begin(), FPoints.begin() + static_cast<std::ptrdiff_t>(U(n) * U(K)));
  for (std::int32_t k = 0; k < n; ++k)
    for (std::int32_t i = 0; i < K; ++i) {
      double& v = u[U(k) * U(K) + U(i)];
      v = (v - FitOffset(i)) / FitScale(i);
    }
  h.SetSize(K);
  if (!FFixedSmoothing) {
    // A sample covariance needs at least two points, because it divides by n - 1.
    if (n < 2) throw EKernel(kKernelSmoothingError);
    std::vector<double> mean(U(K), 0.0);
    for (std::int32_t k = 0; k < n; ++k)
      for (std::int32_t i = 0; i < K; ++i) mean[U(i)] += u[U(k) * U(K) + U(i)];
    for (double& m : mean) m /= n;
    for (std::int32_t i = 0; i < K; ++i)
      for (std::int32_t j = 0; j <= i; ++j) {
        double s = 0.0;
        for (std::int32_t k = 0; k < n; ++k)
          s += (u[U(k) * U(K) + U(i)] - mean[U(i)]) * (u[U(k) * U(K) + U(j)] - mean[U(j)]);
        // Only the lower triangle is computed, and each value is written to both halves.
        h.At(i, j) = h.At(j, i) = s / (n - 1);
      }
  } else {
    h = StandardisedSmoothing();
  }
  if (!AllFinite(h)) throw EKernel(kKernelSmoothingError);
  h.SymmetricEigen(lambda, axes);
  for (std::int32_t a = 0; a < K; ++a) {
    // Eigenvalues tiny relative to the first are set to exactly 0, which skips their axes in
    // cross-validation and keeps rounding noise from failing the negativity check.
    if (std::fabs(lambda[a]) <= Tolerance() * std::fabs(lambda[0])) lambda[a] = 0.0;
    if (lambda[a] < 0.0 || !std::isfinite(lambda[a])) throw EKernel(kKernelSmoothingError);
  }
  // Each nonzero axis gets a one-dimensional bandwidth from the points projected on it. Its
  // variance lambda_a is replaced by the bandwidth squared.
  if (FCrossValidate && n >= kMinFitPoints) {
    TVector projection(n);
    for (std::int32_t a = 0; a < K; ++a) {
      if (lambda[a] == 0.0) continue;
      for (std::int32_t k = 0; k < n; ++k) {
        double p = 0.0;
        for (std::int32_t j = 0; j < K; ++j) p += axes.At(j, a) * u[U(k) * U(K) + U(j)];
        projection[k] = p;
      }
      const double bw = ChooseBandwidth(projection, lambda[a]);
      lambda[a] = bw * bw;
    }
  }
  // The committed multipliers scale every bandwidth, fitted or fixed, after each fit.
  if (!FFixedSmoothing || FCrossValidate) {
    // Skipped only when a fixed matrix is kept without cross-validation, since that matrix already
    // includes the commits applied by CommitScale.
    for (std::int32_t a = 0; a < K; ++a) lambda[a] *= FSmoothingScale * FSmoothingScale;
  }
  // H_w = E diag(lambda) E^T in the fit's units, then H = S H_w S in data units.
  for (std::int32_t r = 0; r < K; ++r)
    for (std::int32_t c = 0; c < K; ++c) {
      double s = 0.0;
      for (std::int32_t a = 0; a < K; ++a) s += axes.At(r, a) * lambda[a] * axes.At(c, a);
      // Converts back to data units. For example, with scales 2 and 3, an off-diagonal 0.5 in fit
      // units becomes 3.
      h.At(r, c) = s * FitScale(r) * FitScale(c);
    }
  for (std::int32_t r = 0; r < K; ++r)
    for (std::int32_t c = 0; c < r; ++c) h.At(r, c) = h.At(c, r);
  if (!AllFinite(h)) throw EKernel(kKernelSmoothingError);
}

void TKernelPDF::FitSmoothing() {
  // The data is refreshed as in RefreshParamData, so the fit and its fingerprint see current
  // values.
  if (FSource) FSource->RefreshParamData();
  TBayesMultiNormal::RefreshParamData();
  if (FCount > 0) {
    FDataCount = GetParamData(0).GetLength();
    for (std::int32_t i = 1; i < FCount; ++i) FDataCount = std::min(FDataCount, GetParamData(i).GetLength());
    FSampleHigh = FDataCount - 1;
  }
  // This first build, under the old H, gives the usable and missing counts that the checks below
  // need.
  BuildCache();
  const bool notEnough = FUsable < kMinFitPoints;
  // With too few points to fit, the current matrix is kept as fixed smoothing, and the flags are
  // changed to say so.
  if (notEnough && (!FFixedSmoothing || FCrossValidate)) {
    FFixedSmoothing = true;
    FCrossValidate = false;
  }
  std::string message = notEnough ? kNotEnoughData : "";
  if (FMissing > 0) {
    if (!message.empty()) message += " ";
    message += std::to_string(FMissing) + " data point" + (FMissing == 1 ? " has" : "s have") +
               " a missing or non-finite value and " + (FMissing == 1 ? "is" : "are") + " left out.";
  }
  SetMessage(message);
  // With no parameters there is nothing to fit, but the fingerprint is stored so FitIfNeeded does
  // not try again.
  if (FCount == 0) {
    FFitKnown = true;
    FFittedPrint = FitFingerprint();
    return;
  }
  TSqMatrix h;
  TSqMatrix axes;
  TVector lambda;
  const TSqMatrix old = FCovariance;
  try {
    ComputeFit(h, axes, lambda);
    FCovariance = h;
    UpdateCovariance();
  } catch (const Error&) {
    FCovariance = old;
    RefreshDerived();
    BuildCache();
    throw EKernel(kKernelSmoothingError);
  }
  FAxes = axes;
  FAxisVariances = lambda;
  // Axes whose variance is zero get precision 0 instead of an infinite value.
  for (std::int32_t a = 0; a < FCount; ++a) FAxisPrecisions[a] = lambda[a] > 0.0 ? 1.0 / lambda[a] : 0.0;
  for (std::int32_t i = 0; i < FCount; ++i) {
    FValues[U(i)] = ObservedMean(i);
    FMeans[U(i)] = FValues[U(i)];
  }
  // Rebuilt under the new H, because mirror distances, precisions, factors and log-determinants
  // all depend on it.
  BuildCache();
  FFitKnown = true;
  FFittedPrint = FitFingerprint();
}

// ---------------------------------------------------------------------------------------------
// Densities and draws

double TKernelPDF::DensityInBounds(const TVariateArray& x) {
  TPDF::CheckPoint(x, "DensityInBounds");
  // Points outside the bounds have zero density. The cache is then rebuilt if stale, and with no
  // usable point the density is 0.
  if (!InBounds(x)) return 0.0;
  if (!FCacheValid) BuildCache();
  if (FUsable == 0) return 0.0;
  const std::int32_t K = FCount;
  double sum = 0.0;
  // Mirrors are summed along with observed points but the total is divided by FUsable only, so
  // kernel mass beyond a bound is folded back inside it.
  for (std::int32_t k = 0; k < FCacheCount; ++k) {
    const double* d = Point(k);
    const double* a = PointPrecision(k);
    double q = 0.0;
    for (std::int32_t r = 0; r < K; ++r) {
      const double zr = x[U(r)] - d[r];
      for (std::int32_t c = 0; c < K; ++c) q += zr * a[r * K + c] * (x[U(c)] - d[c]);
    }
    // Each term is the normal density exp(-q/2) / sqrt((2 pi)^K |H_k|), written in log form inside
    // a single exponential.
    sum += std::exp(-0.5 * (q + K * kLogTwoPi + PointLogDet(k)));
  }
  return sum / FUsable;
}

double TKernelPDF::LogDensity(const TVariateArray& x) {
  const double d = DensityInBounds(x);
  // Zero density, including any point out of bounds, gives a log density of minus infinity.
  return d > 0.0 ? std::log(d) : -kInf;
}

std::int32_t TKernelPDF::TargetSlot(std::int32_t i, size_t size) const {
  // Parameters marked -1 in the map return -1, so callers leave their slot alone.
  if (HasParamMap() && FParamMap[U(i)] == -1) return -1;
  return static_cast<std::int32_t>(MappedSlot(i, size));
}

void TKernelPDF::GetExpectedValues(TVariateArray& values) {
  // The first pass makes every slot lookup before any value is written, so a lookup that throws
  // leaves values untouched.
  for (std::int32_t i = 0; i < FCount; ++i) TargetSlot(i, values.size());
  for (std::int32_t i = 0; i < FCount; ++i) {
    const std::int32_t slot = TargetSlot(i, values.size());
    if (slot >= 0) values[U(slot)] = ObservedMean(i);
  }
}

void TKernelPDF::ReflectDraw(TVariateArray& x) const {
  // A non-finite draw, which comes from a broken factor, is reported as a smoothing error before
  // reflection is tried.
  for (std::int32_t i = 0; i < FCount; ++i)
    if (!std::isfinite(x[U(i)])) throw EKernel(kKernelSmoothingError);
  try {
    ReflectIntoBounds(x);
  } catch (const Error&) {
    throw EKernel(kKernelSmoothingError);
  }
}

// x = d + U^T z: with U^T U = H_k the deviate has covariance H_k.
void TKernelPDF::DrawPoint(TVariateArray& x, const double* centre, const double* factor) {
  // FNormals is a member buffer reused by every draw, so concurrent draws on one object would
  // share it.
  TRan& ran = GlobalRan();
  const std::int32_t K = FCount;
  for (std::int32_t i = 0; i < K; ++i) FNormals[i] = ran.NormalDeviate();
  for (std::int32_t i = 0; i < K; ++i) {
    double s = centre[i];
    // factor[j * K + i] reads column i of the upper-triangular U, so x_i = d_i + sum over j <= i
    // of U_ji z_j.
    for (std::int32_t j = 0; j <= i; ++j) s += factor[j * K + i] * FNormals[j];
    x[U(i)] = s;
  }
  // Kernel noise can carry the draw past a bound, so it is folded back inside before it is
  // returned.
  ReflectDraw(x);
}

void TKernelPDF::EnsureFitted() {
  // With no fit yet, a full fit runs. If a fit exists and only the cache is stale, FitIfNeeded
  // decides between refitting and rebuilding.
  if (!FFitKnown) {
    FitSmoothing();
  } else if (!FCacheValid) {
    FitIfNeeded();
  }
}

void TKernelPDF::DrawOwn(TVariateArray& x) {
  EnsureFitted();
  if (FUsable == 0) throw EKernel("Error: " + FTitle + " has no data point to draw from");
  // Picks the centre only from the first FUsable cache entries, which are the observed points.
  // Mirrors are never chosen as centres.
  const std::int32_t k = GlobalRan().IntegerDeviate(FUsable);
  x.resize(U(FCount));
  // The factor of the chosen point includes its point scaling, so each draw uses that point's own
  // kernel.
  DrawPoint(x, Point(k), PointFactor(k));
}

void TKernelPDF::DrawRandom(TVariateArray& values) {
  for (std::int32_t i = 0; i < FCount; ++i) TargetSlot(i, values.size());
  DrawOwn(FDraw);
  for (std::int32_t i = 0; i < FCount; ++i) {
    const std::int32_t slot = TargetSlot(i, values.size());
    if (slot >= 0) values[U(slot)] = FDraw[U(i)];
  }
}

void TKernelPDF::DrawSample(std::int32_t k) {
  // The slot must lie in [0, FSampleHigh]. The draw is then written across every parameter column
  // at row k.
  if (k < 0 || k > FSampleHigh) throw EVector(kVectorIndex);
  DrawOwn(FDraw);
  for (std::int32_t i = 0; i < FCount; ++i) GetParamData(i).SetValue(k, FDraw[U(i)]);
}

// ---------------------------------------------------------------------------------------------
// Plotting

void TKernelPDF::MakeGrid(std::int32_t i, TVector& xs) {
  const int n = xs.GetLength();
  if (n == 0) return;
  if (!FCacheValid) BuildCache();
  // Indices 0 to FCount - 1 select a parameter, and FCount to 2 FCount - 1 select a principal
  // axis. Anything else, or having no points, gives a grid of zeros.
  if (FUsable == 0 || i < 0 || i >= 2 * FCount) {
    xs.FillSequence(0.0, 0.0);
    return;
  }
  double lo = kInf;
  double hi = -kInf;
  if (i < FCount) {
    for (std::int32_t k = 0; k < FUsable; ++k) {
      lo = std::min(lo, Point(k)[i]);
      hi = std::max(hi, Point(k)[i]);
    }
    // Extends the observed range by two kernel standard deviations, widened by any pending scale,
    // and clips it to the bounds. For example, points in [1, 5], H_ii = 0.25 and a lower bound of
    // 0.5 give [0.5, 6].
    const double w = 2.0 * std::sqrt(std::max(FCovariance.At(i, i), 0.0)) * FPendingScale;
    lo = std::max(lo - w, GetLowerBound(i));
    hi = std::min(hi + w, GetUpperBound(i));
  } else {
    const std::int32_t a = i - FCount;
    for (std::int32_t k = 0; k < FUsable; ++k) {
      double p = 0.0;
      for (std::int32_t j = 0; j < FCount; ++j)
        p += FAxes.At(j, a) * (Point(k)[j] - FitOffset(j)) / FitScale(j);
      lo = std::min(lo, p);
      hi = std::max(hi, p);
    }
    // Axis grids are in the fit's standardised units and are not clipped, since bounds apply to
    // parameters, not to axes.
    const double w = 2.0 * std::sqrt(std::max(FAxisVariances[a], 0.0)) * FPendingScale;
    lo -= w;
    hi += w;
  }
  // With n = 12 over [0.5, 6] the step is 5.5 / 11 = 0.5. A single point gets step 0.
  xs.FillSequence(lo, n > 1 ? (hi - lo) / (n - 1) : 0.0);
}

void TKernelPDF::GetHistogram(std::int32_t i, TVector& xs, TVector& ys) {
  // The grid is rebuilt when xs does not match ys in length, has fewer than 2 points or has zero
  // spacing.
  if (xs.GetLength() != ys.GetLength() || xs.GetLength() < 2 || xs[0] == xs[1]) {
    xs.SetLength(std::max(ys.GetLength(), 2));
    MakeGrid(i, xs);
  }
  const int n = xs.GetLength();
  ys.SetLength(n);
  for (int t = 0; t < n; ++t) ys[t] = 0.0;
  if (!FCacheValid) BuildCache();
  const double width = xs[1] - xs[0];
  if (FUsable == 0 || i < 0 || i >= 2 * FCount || !(width > 0.0)) return;
  // Bin t is centred on xs[t].
  const double start = xs[0] - width / 2.0;
  // Only observed points are counted. Mirrors belong to the kernel density, not to the histogram.
  for (std::int32_t k = 0; k < FUsable; ++k) {
    double v = 0.0;
    if (i < FCount) {
      v = Point(k)[i];
    } else {
      for (std::int32_t j = 0; j < FCount; ++j)
        v += FAxes.At(j, i - FCount) * (Point(k)[j] - FitOffset(j)) / FitScale(j);
    }
    const double at = std::floor((v - start) / width);
    if (at >= 0.0 && at < n) ys[static_cast<int>(at)] += 1.0;
  }
  // Dividing by FUsable times width gives density heights. Points outside the grid are dropped, so
  // the total area can be below 1.
  ys.Scale(1.0 / (FUsable * width));
}

void TKernelPDF::CopySmoothingTo(TKernelPDF& other) const {
  if (other.FCount != FCount) throw EKernel(kKernelSmoothingError);
  // SetSmoothing recomputes axes from H in data units, so this object's fit-unit axes and
  // variances are copied over them afterwards.
  other.SetSmoothing(FCovariance);
  other.FAxes = FAxes;
  other.FAxisVariances = FAxisVariances;
  other.FAxisPrecisions = FAxisPrecisions;
}

void TKernelPDF::GetProfile(std::int32_t i, TVector& xs, TVector& ys) {
  const int n = ys.GetLength();
  xs.SetLength(n);
  MakeGrid(i, xs);
  for (int t = 0; t < n; ++t) ys[t] = 0.0;
  if (!FCacheValid) BuildCache();
  if (FUsable == 0 || i < 0 || i >= 2 * FCount) return;
  // Parameter i: the marginal (1/n) sum_k N(x; d_ki, H_k,ii); axis a: the projections' kernel
  // density with variance lambda_a in the fit's units.
  for (int t = 0; t < n; ++t) {
    double s = 0.0;
    if (i < FCount) {
      // Grid points outside the parameter's bounds keep a height of 0.
      if (!ValueInBounds(i, xs[t])) continue;
      for (std::int32_t k = 0; k < FCacheCount; ++k) {
        const double* f = PointFactor(k);
        double v = 0.0;
        // Summing the squares of column i of U_k gives H_k,ii, the point's marginal variance for
        // parameter i.
        for (std::int32_t j = 0; j <= i; ++j) v += f[j * FCount + i] * f[j * FCount + i];
        if (!(v > 0.0)) continue;
        const double z = xs[t] - Point(k)[i];
        // The constant normal factor is omitted because the profile is normalised to sum 1 at the
        // end, which makes it a set of grid weights rather than a density.
        s += std::exp(-0.5 * z * z / v) / std::sqrt(v);
      }
    } else {
      const std::int32_t a = i - FCount;
      const double v = FAxisVariances[a];
      // An axis with zero variance gives an all-zero profile.
      if (!(v > 0.0)) return;
      // The axis branch uses observed points only, with no mirrors and no point scaling.
      for (std::int32_t k = 0; k < FUsable; ++k) {
        double p = 0.0;
        for (std::int32_t j = 0; j < FCount; ++j)
          p += FAxes.At(j, a) * (Point(k)[j] - FitOffset(j)) / FitScale(j);
        const double z = xs[t] - p;
        s += std::exp(-0.5 * z * z / v);
      }
    }
    ys[t] = s;
  }
  const double total = ys.Sum();
  if (total > 0.0) ys.Scale(1.0 / total);
}

void TKernelPDF::GetProfile2(std::int32_t i, std::int32_t j, TVector& ys, TVector& xs, double v) {
  const int n = xs.GetLength();
  ys.SetLength(n);
  MakeGrid(j, xs);
  for (int t = 0; t < n; ++t) ys[t] = 0.0;
  if (!FCacheValid) BuildCache();
  // Both indices must name parameters. Axis indices are not accepted here.
  if (FUsable == 0 || i < 0 || j < 0 || i >= FCount || j >= FCount) return;
  // Conditional of j given x_i = v from the 2 x 2 block of H: each kernel weighs in with its
  // density at v and has mean d_j + H_ji / H_ii (v - d_i), variance H_jj - H_ji^2 / H_ii.
  const double hii = FCovariance.At(i, i);
  const double hjj = FCovariance.At(j, j);
  const double hij = FCovariance.At(i, j);
  // This uses the shared H, not the per-point scaled kernels. For example, H_ii = 1, H_jj = 2 and
  // H_ij = 1 give a conditional variance of 2 - 1 = 1 and a mean shift of (v - d_i).
  if (!(hii > 0.0) || !(hjj > 0.0)) return;
  const double cv = i == j ? 0.0 : hjj - hij * hij / hii;
  for (std::int32_t k = 0; k < FCacheCount; ++k) {
    const double di = Point(k)[i];
    const double w = std::exp(-0.5 * (v - di) * (v - di) / hii);
    // When i equals j nothing is added, so the profile stays all zero.
    if (i == j) continue;
    const double m = Point(k)[j] + hij / hii * (v - di);
    for (int t = 0; t < n; ++t) {
      if (!ValueInBounds(j, xs[t])) continue;
      const double z = xs[t] - m;
      // A conditional variance of zero, meaning perfect correlation, contributes nothing.
      ys[t] += cv > 0.0 ? w * std::exp(-0.5 * z * z / cv) : 0.0;
    }
  }
  const double total = ys.Sum();
  if (total > 0.0) ys.Scale(1.0 / total);
}

// ---------------------------------------------------------------------------------------------
// Tables and spreadsheets

void TKernelPDF::GetTableColumns(std::vector<TStringList>& columns, int headerRows) const {
  // Needs at least three header rows, for name, type and transform.
  if (headerRows < 3) throw EModel(kStringListFormat);
  columns.assign(U(FCount + 1), TStringList());
  columns[0] = {"Name", "Type", "Transform"};
  // Column 0 holds the three header labels and then the 1-based row numbers.
  for (std::int32_t k = 0; k < FDataCount; ++k) columns[0].push_back(std::to_string(k + 1));
  for (std::int32_t i = 0; i < FCount; ++i) {
    const TDataVector& column = GetParamData(i);
    TStringList& list = columns[U(i + 1)];
    list = {GetParamName(i), std::string(column.TypeName()),
            std::string(TransformName(column.GetTransform()))};
    for (std::int32_t k = 0; k < FDataCount; ++k) list.push_back(TextFromNumber(column[k]));
  }
}

namespace {

// Numbers pass through, and empty cells become MissingValue. Text is parsed, and text that fails
// to parse is accepted only when it is blank.
bool CellNumber(const CellValue& cell, double& x) {
  if (cell.kind == CellKind::Number) {
    x = cell.number;
    return true;
  }
  if (cell.kind == CellKind::Empty) {
    x = MissingValue;
    return true;
  }
  x = NumberFromText(cell.text);
  return !std::isnan(x) || TrimText(cell.text).empty();
}

}  // namespace

void TKernelPDF::ImportFrequencyData(const CellRange& range) {
  const int columns = range.ColumnCount();
  // The first row of the range holds the parameter names, so the data rows exclude it.
  const int rows = range.RowCount() - 1;
  if (columns > FCount) throw EKernel("Error: Too many variables");
  if (rows < 1 || columns < 1) throw EKernel("Kernel Error: Data arrays invalid");
  std::vector<std::int32_t> target(U(columns));
  for (int c = 0; c < columns; ++c) {
    const CellValue head = range.Cell(1, c + 1);
    const std::string name = head.kind == CellKind::Number ? TextFromNumber(head.number) : head.text;
    // Each column header is matched to a parameter by name. A number in the header is matched by
    // its text form.
    target[U(c)] = IndexOfName(name);
    if (target[U(c)] < 0) throw EKernel("Error: Parameter name " + name + " not found");
  }
  std::vector<std::vector<double>> values(U(columns), std::vector<double>(U(rows)));
  // Every cell is checked before anything changes, so a bad cell leaves the existing data
  // unchanged.
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r)
      if (!CellNumber(range.Cell(r + 2, c + 1), values[U(c)][U(r)]))
        throw EKernel("Kernel Error: Data arrays invalid");
  if (columns < FCount) {
    // Parameters not in the selection would keep data of another length.
    for (std::int32_t i = 0; i < FCount; ++i)
      if (std::find(target.begin(), target.end(), i) == target.end())
        throw EKernel("Kernel Error: Data arrays invalid");
  }
  // Only after validation are the columns resized and filled.
  SetDataCount(rows);
  for (int c = 0; c < columns; ++c) {
    TDataVector& column = GetParamData(target[U(c)]);
    for (int r = 0; r < rows; ++r) column.SetValue(r, values[U(c)][U(r)]);
  }
  // Per-point scaling is dropped because its rows no longer match the imported rows.
  FPointScaling.clear();
  for (std::int32_t i = 0; i < FCount; ++i) FValues[U(i)] = ObservedMean(i);
  DataChanged();
}

void TKernelPDF::ImportSmoothing(const CellRange& range) {
  // The range must be K x K with no header row.
  if (range.RowCount() != range.ColumnCount() || range.RowCount() != FCount) {
    throw EKernel("The Excel selection must be a square");
  }
  TSqMatrix h(FCount);
  for (int r = 0; r < FCount; ++r)
    for (int c = 0; c < FCount; ++c) {
      double x = 0.0;
      if (!CellNumber(range.Cell(r + 1, c + 1), x) || !std::isfinite(x)) {
        throw EKernel("The Excel selection must be positive symmetric matrix");
      }
      h.At(r, c) = x;
    }
  try {
    SetSmoothing(h);
  } catch (const EKernel&) {
    throw EKernel("The Excel selection must be positive symmetric matrix");
  }
}

void TKernelPDF::ExportSmoothing(CellSink& sink) const {
  try {
    for (int c = 0; c < FCount; ++c) {
      // Parameter names go in a bold first row, and H follows from row 2 in data units.
      sink.SetText(1, c + 1, GetParamName(c));
      sink.SetBold(1, c + 1, true);
    }
    for (int r = 0; r < FCount; ++r)
      for (int c = 0; c < FCount; ++c) sink.SetNumber(r + 2, c + 1, FCovariance.At(r, c));
  } catch (const ESpreadsheet& e) {
    throw EKernel(std::string(kExportFailed) + " (" + e.what() + ")");
  }
}

// ---------------------------------------------------------------------------------------------
// Stream

void TKernelPDF::Load(TReader& r) {
  // Any previous source is dropped before loading, since the stream does not restore it.
  FSource.reset();
  // The map may hold -1 (list parameters outside the assessment); the base refuses only lower.
  TBayesMultiNormal::Load(r);
  const bool standardised = r.ReadBoolean();
  const bool fixed = r.ReadBoolean();
  const bool crossValidate = r.ReadBoolean();
  const std::int32_t dataCount = r.ReadInteger();
  const std::int32_t observedHigh = r.ReadInteger();
  // This matrix is read to keep the stream in step but never used. Save writes it empty.
  TVariateMatrix cache;
  ReadVariateMatrix(r, cache);
  TVariateArray offsets;
  ReadVariateArray(r, offsets);
  TIntegerArray map;
  ReadIntegerArray(r, map);
  const double smoothingScale = r.ReadFloat();
  TSqMatrix axes(r);
  TVector variances(r);
  TVector precisions(r);
  TVariateMatrix scaling;
  ReadVariateMatrix(r, scaling);

  const size_t k = U(FCount);
  // A column saved as a link to a numbered column has no values until the owner resolves it.
  bool bad = dataCount < 0 || dataCount != FSampleHigh + 1;
  for (std::int32_t i = 0; i < FCount && !bad; ++i)
    bad = GetParamData(i).GetIdentity() >= 0 && GetParamData(i).GetLength() != dataCount;
  bad = bad || observedHigh < -1 || observedHigh > dataCount - 1;
  bad = bad || offsets.size() != k || axes.GetSize() != FCount || variances.GetLength() != FCount ||
        precisions.GetLength() != FCount;
  // A stored map must equal the map the base just loaded, and an empty map must match an empty
  // one.
  bad = bad || (!map.empty() && map.size() != k) || (map.empty() ? FParamMap.size() != 0 : map != FParamMap);
  bad = bad || !(smoothingScale > 0.0) || !std::isfinite(smoothingScale);
  for (std::int32_t a = 0; a < FCount && !bad; ++a)
    bad = !(variances[a] >= 0.0) || !std::isfinite(variances[a]);
  const size_t observed = U(observedHigh + 1);
  if (!bad && !scaling.empty()) {
    // The scaling may have one row per observed point or one per stored point. Rows beyond the
    // observed ones are trimmed below.
    bad = scaling.size() != observed && scaling.size() != U(dataCount);
    for (const auto& row : scaling) {
      if (bad) break;
      bad = row.size() != k;
      for (double v : row) bad = bad || !(v > 0.0) || !std::isfinite(v);
    }
  }
  if (bad) throw EReadError(kStreamReadError);

  FStandardised = standardised;
  FFixedSmoothing = fixed;
  FCrossValidate = crossValidate;
  FOffsets = std::move(offsets);
  FSmoothingScale = smoothingScale;
  FAxes = std::move(axes);
  FAxisVariances = std::move(variances);
  FAxisPrecisions = std::move(precisions);
  FPendingScale = 1.0;
  // Mirrored points stored after the observed ones are not data: they are rebuilt at each fit.
  FDataCount = dataCount;
  // Save writes observedHigh as dataCount - 1, so this trim applies only to streams whose stored
  // count includes more than the observed points.
  if (observed < U(dataCount)) {
    TBayesMultiNormal::SetSampleCount(static_cast<std::int32_t>(observed));
    for (std::int32_t i = 0; i < FCount; ++i)
      if (GetParamData(i).GetIdentity() >= 0) GetParamData(i).Resize(static_cast<int>(observed));
    FDataCount = static_cast<std::int32_t>(observed);
  }
  if (scaling.size() > observed) scaling.resize(observed);
  FPointScaling = std::move(scaling);
  FDraw.resize(k);
  FNormals.SetLength(FCount);
  // No fit is assumed after loading. The next EnsureFitted refits from the loaded settings.
  FFitKnown = false;
  DataChanged();
}

// Fields are written in the exact order Load reads them. Changing one side requires the same
// change on the other.
void TKernelPDF::Save(TWriter& w) const {
  TBayesMultiNormal::Save(w);
  w.WriteBoolean(FStandardised);
  w.WriteBoolean(FFixedSmoothing);
  w.WriteBoolean(FCrossValidate);
  w.WriteInteger(FDataCount);
  w.WriteInteger(FDataCount - 1);
  // An empty cache matrix is written: the cache is rebuilt after loading, never stored.
  WriteVariateMatrix(w, TVariateMatrix());
  WriteVariateArray(w, FOffsets);
  WriteIntegerArray(w, FParamMap);
  w.WriteFloat(FSmoothingScale);
  FAxes.Save(w);
  FAxisVariances.Save(w);
  FAxisPrecisions.Save(w);
  WriteVariateMatrix(w, FPointScaling);
}

}  // namespace qf
