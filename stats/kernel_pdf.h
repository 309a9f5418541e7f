// TKernelPDF: the Gaussian kernel density of parameters whose uncertainty comes from frequency
// data. Each observed point is the centre of a Gaussian kernel with the common smoothing matrix
// H; H is given or fitted by least-squares cross-validation along its principal axes, and draws
// are the smoothed bootstrap, reflected into the parameter bounds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cellrange/cell_range.h"
#include "numeric/sq_matrix.h"
#include "numeric/vector.h"
#include "stats/linear_model.h"
#include "stats/multi_normal.h"

namespace qf {

// Errors of the kernel densities and the combined kernel densities.
class EKernel : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kKernelSmoothingError =
    "Error: Data sources may be incompatible or smoothing incorrectly defined. Check any scaling variables.";
inline constexpr const char* kNotEnoughData =
    "Smoothing parameters cannot be fitted as there is not enough data.";
inline constexpr const char* kDataOutsideLimits =
    "Frequency data for some parameters are outside required limits. Data has been reset to the minimum or "
    "maximum";
inline constexpr const char* kGeneralKernelError = "General kernel error";
inline constexpr const char* kExportFailed =
    "Error: Make sure Excel is running and do not give commands until exporting is complete";

// Fewer observed points than this fix the smoothing instead of fitting it.
inline constexpr std::int32_t kMinFitPoints = 6;
// Up to this many observed points the exact cross-validation criterion is used, above it the
// binned one.
inline constexpr std::int32_t kExactCriterionPoints = 256;

// Units. The frequency data in the parameters' sample columns are never rewritten (they may be
// views of a source's columns). Standardise only sets the units the next fit works in: with
// scale s_i > 0 and offset o_i, u = (x - o_i) / s_i. H, the kernel centres, draws, densities and
// expected values are always in data units; Axes() and AxisVariances() are in the units of the
// last fit, and StandardisedSmoothing() gives H in standardised units.
//
// Points. Observed point k is element k of every sample column; a point with a missing or
// non-finite coordinate is left out of fits, densities and draws (the message counts them).
// Points mirrored at a finite bound (those within 4 sqrt(H_ii) of it) exist only in the
// kernel's point cache, rebuilt at each fit: they add to the density but are never drawn as
// centres.
//
// Per-point scaling. Row k of PointScaling() (one positive factor per parameter) scales point
// k's kernel to H_k = D H D, D = diag(row k): its precision is D^-1 H^-1 D^-1.
//
// Fitting. FitSmoothing fits H when it is not fixed (InitialSmoothing: the sample covariance,
// divisor n - 1, of the observed points in the fit's units), then with cross-validation on
// chooses along each principal axis the bandwidth h minimising the exact criterion (up to 256
// points) or the binned one (grid: the projection's range plus 4.5 h0 each side) inside
// [h0/4, 1.5 h0], h0 = 1.06 sqrt(lambda) n^(-1/5); a failed search keeps h0. The committed
// smoothing scale multiplies every bandwidth after each fit. Fewer than 6 observed points fix the
// smoothing, turn cross-validation off and leave "Smoothing parameters cannot be fitted as there
// is not enough data." in the message. Any failure raises EKernel kKernelSmoothingError and
// leaves H as it was.
class TKernelPDF : public TBayesMultiNormal {
 public:
  // k parameters: H the identity, not fixed, cross-validated, not standardised, no data.
  // Title "New Parameter Frequency".
  explicit TKernelPDF(std::int32_t k = 0);
  explicit TKernelPDF(TReader& r);
  ~TKernelPDF() override;

  // --- Model operations ---
  // New parameters get offset 0; new map entries are -1 when this density has a map (list
  // parameters that are not in the assessment).
  void SetParamCount(std::int32_t n) override;
  // name ": " the mean of the parameter's observed data.
  std::string GetParamText(std::int32_t i) const override;
  std::string GetValueText(std::int32_t i) const override;
  // Links the column and sets value i to the mean of the linked data.
  void LinkParamData(std::int32_t i, TDataVector* source) override;
  // The number of observed points.
  std::int32_t GetSampleCount() const override { return FDataCount; }
  void SetSampleCount(std::int32_t n) override { SetDataCount(n); }
  bool CanActivate() const override;
  // g is the index the map refers to; false while inactive.
  bool IsValueValid(std::int32_t g) const override;
  // The same by the density's own index i.
  bool IsOwnValueValid(std::int32_t i) const;
  // Frees the source and drops the data.
  void Clear() override;
  void NumberDataVectors(std::int32_t& next) override;
  TDataVector* FindDataVector(std::int32_t id) override;
  TDataVector* FindUnresolvedDataVector() override;
  void RefreshParamData() override;

  // --- Density operations (data units) ---
  // Parameter i: from its data's minimum - 2 sqrt(H_ii) p to its maximum + the same, clamped to
  // the bounds (p the pending scale); i = count + a: principal axis a's projection widened by
  // 2 sqrt(lambda_a) p. No data: xs zeroed.
  void MakeGrid(std::int32_t i, TVector& xs) override;
  // The density along parameter i (others at their expected values), normalised to sum 1.
  void GetProfile(std::int32_t i, TVector& xs, TVector& ys) override;
  // Histogram of parameter i's usable data (or, for i = count + a, of their projections on
  // axis a in the fit's units) as a density: bin counts / (n * bin width), one bin per
  // abscissa. The grid is made when xs and ys differ in length or its first two abscissae
  // coincide.
  void GetHistogram(std::int32_t i, TVector& xs, TVector& ys);
  // The density along j with parameter i held at v, normalised to sum 1; xs made by MakeGrid(j).
  void GetProfile2(std::int32_t i, std::int32_t j, TVector& ys, TVector& xs, double v) override;
  // Each parameter's observed data mean at its mapped index (an entry of -1 is skipped).
  void GetExpectedValues(TVariateArray& values) override;
  // Smoothed bootstrap: a uniformly chosen observed point plus a N(0, H_k) deviate, reflected
  // into the bounds and written at the mapped indices (an entry of -1 is skipped). No usable
  // point raises EKernel naming the density; a draw that is not finite raises
  // kKernelSmoothingError. Fits first when the data or settings changed since the last fit.
  void DrawRandom(TVariateArray& values) override;
  // A draw stored as element k of every sample column.
  void DrawSample(std::int32_t k) override;
  // ln DensityInBounds(x).
  double LogDensity(const TVariateArray& x) override;
  // 0 outside the bounds; else (1/n) sum over the cached points (mirrored ones included) of
  // N(x; d_k, H_k), n the number of usable observed points, so it integrates to 1 over the box.
  double DensityInBounds(const TVariateArray& x);

  // --- Kernel operations ---
  // Resizes every sample column to n points (n <= 0: none); marks the data changed.
  virtual void SetDataCount(std::int32_t n);
  // Offsets 0, scales 1, not standardised.
  virtual void ResetScaling();
  virtual void FitSmoothing();
  // Sets the flag; the next fit works in standardised units.
  virtual void Standardise();
  virtual void Unstandardise();
  // Bounds in data units, one per parameter (shorter arrays count as unbounded beyond).
  virtual void SetBounds(const TVariateArray& lower, const TVariateArray& upper);

  // Fits when the data, bounds, scales or settings changed since the last fit (or never fitted,
  // or H was read from a file and is fitted rather than fixed); otherwise only rebuilds the cache.
  void FitIfNeeded();
  // Before a draw: fits when never fitted, or when a known change marked the cache stale and the
  // fingerprint differs. Data changed behind the density (through a view) need FitIfNeeded.
  void EnsureFitted();
  // Counts cache rebuilds, so that a combination can tell when its components changed.
  std::uint64_t CacheGeneration() const { return FGeneration; }
  // H := a symmetric positive definite matrix in data units; the smoothing becomes fixed and
  // cross-validation off. Raises EKernel kKernelSmoothingError (nothing changed) otherwise.
  void SetSmoothing(const TSqMatrix& h);
  const TSqMatrix& Smoothing() const { return FCovariance; }
  // Gives `other` this density's smoothing (H, axes and axis variances); sizes must agree, else
  // EKernel.
  void CopySmoothingTo(TKernelPDF& other) const;
  // H in standardised units (S^-1 H S^-1); H itself when not standardised.
  TSqMatrix StandardisedSmoothing() const;
  const TSqMatrix& Axes() const { return FAxes; }
  const TVector& AxisVariances() const { return FAxisVariances; }
  bool GetFixedSmoothing() const { return FFixedSmoothing; }
  void SetFixedSmoothing(bool fixed);
  bool GetCrossValidate() const { return FCrossValidate; }
  void SetCrossValidate(bool flag);
  bool IsStandardised() const { return FStandardised; }
  double GetOffset(std::int32_t i) const;
  void SetOffset(std::int32_t i, double o);
  double GetSmoothingScale() const { return FSmoothingScale; }
  double GetPendingScale() const { return FPendingScale; }
  // The bandwidth multiplier applied at the next CommitScale (> 0, else EKernel).
  void SetPendingScale(double p);
  // Multiplies every bandwidth by the pending scale (H by its square) and resets it to 1.
  void CommitScale();
  // One row per observed point, each with one positive finite factor per parameter; an empty
  // matrix removes the scaling. Anything else raises EKernel (nothing changed).
  void SetPointScaling(const TVariateMatrix& scaling);
  const TVariateMatrix& PointScaling() const { return FPointScaling; }
  // Clamps every data value into its bounds; raises EKernel kDataOutsideLimits when any moved.
  void CheckDataBounds();
  // The mean of parameter i's usable observed data (its stored value when there is none).
  double ObservedMean(std::int32_t i) const;

  // Map entry i := -1: a parameter kept for its data that no assessment parameter refers to.
  void SetUnmapped(std::int32_t i);

  // The owned model whose simulation produced the data (may be null).
  void SetSource(std::unique_ptr<TModel> source);
  TModel* GetSource() const { return FSource.get(); }
  std::unique_ptr<TModel> ReleaseSource() { return std::move(FSource); }

  // Points in the cache: usable observed ones first, then mirrored ones. Builds the cache.
  std::int32_t UsableCount();
  std::int32_t ReflectedCount();
  // Number of observed points left out for a missing or non-finite coordinate.
  std::int32_t MissingCount();

  // --- Cache used by the combined densities (valid after FitIfNeeded or BuildCache) ---
  void BuildCache();
  // Usable observed point k (0..UsableCount()-1) in data units.
  const double* Point(std::int32_t k) const;
  // Precision D^-1 H^-1 D^-1 of point k's kernel, row-major ParamCount()^2 values.
  const double* PointPrecision(std::int32_t k) const;
  // ln |H_k|.
  double PointLogDet(std::int32_t k) const;
  // Upper factor U_k (U_k^T U_k = H_k), row-major.
  const double* PointFactor(std::int32_t k) const;
  bool HasPointScaling() const { return !FPointScaling.empty(); }

  // Table format: column 0 "Name", "Type", "Transform", then 1..n; column i + 1 parameter i's
  // name, data type name, transform name and values. headerRows < 3 raises EModel
  // "String list format error".
  void GetTableColumns(std::vector<TStringList>& columns, int headerRows = 3) const;

  // Spreadsheet exchange. Frequency data: row 1 names, one column per parameter, the data
  // below (names must be parameters: "Error: Parameter name " + name + " not found"; more
  // columns than parameters: "Error: Too many variables"; no data rows or unequal lengths:
  // "Kernel Error: Data arrays invalid"). Smoothing: a square positive definite symmetric
  // matrix ("The Excel selection must be a square", "The Excel selection must be positive
  // symmetric matrix"), fixed, cross-validation off. Nothing changes on error.
  void ImportFrequencyData(const CellRange& range);
  void ImportSmoothing(const CellRange& range);
  // Names in row 1, the matrix below. A failing sink raises EKernel kExportFailed.
  void ExportSmoothing(CellSink& sink) const;

  // Stream section after the multivariate normal's (H in data units; a standardised density is
  // written as it is, since its data and H are already in data units).
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

 protected:
  // The parameter index a draw writes to, or -1 for an unmapped list parameter.
  std::int32_t TargetSlot(std::int32_t i, size_t size) const;
  // Marks the cache stale and the fit out of date.
  void DataChanged();
  // A fingerprint of everything a fit depends on.
  std::uint64_t FitFingerprint() const;
  // Scale s_i of the fit's units (1 when not standardised or not positive).
  double FitScale(std::int32_t i) const;
  double FitOffset(std::int32_t i) const;
  // Draws one point into x (ParamCount() values, data units), reflected into the bounds.
  void DrawPoint(TVariateArray& x, const double* centre, const double* factor);
  void ReflectDraw(TVariateArray& x) const;
  // One draw at the density's own indices (FitIfNeeded first).
  virtual void DrawOwn(TVariateArray& x);

  bool FStandardised = false;
  bool FFixedSmoothing = false;
  bool FCrossValidate = true;
  std::int32_t FDataCount = 0;
  TVariateArray FOffsets;
  TSqMatrix FAxes;
  TVector FAxisVariances;
  TVector FAxisPrecisions;
  double FSmoothingScale = 1.0;
  double FPendingScale = 1.0;
  TVariateMatrix FPointScaling;
  std::unique_ptr<TModel> FSource;

 private:
  void ResetCache();
  void ComputeFit(TSqMatrix& h, TSqMatrix& axes, TVector& lambda);
  double ChooseBandwidth(const TVector& projection, double lambda) const;

  // Cache: FPoints holds FCacheCount rows of FCount values (usable observed points first);
  // FCacheSource[k] is the observed row a cached point comes from.
  bool FCacheValid = false;
  std::vector<double> FPoints;
  std::vector<std::int32_t> FCacheSource;
  std::int32_t FUsable = 0;
  std::int32_t FCacheCount = 0;
  std::int32_t FMissing = 0;
  std::vector<double> FPrecisions;  // per usable point when scaled, else one matrix
  std::vector<double> FFactors;
  std::vector<double> FLogDets;
  double FLogDetH = 0.0;
  bool FFitKnown = false;
  std::uint64_t FGeneration = 0;
  std::uint64_t FFittedPrint = 0;
  TVariateArray FDraw;  // work row for DrawSample
  TVector FNormals;     // work deviates
};

}  // namespace qf
