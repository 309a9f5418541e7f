// TPDFVector: a binned kernel density estimate of simulated results on a self-stretching grid
// of 256 points, smoothed by a Gaussian kernel in the Fourier domain with a bandwidth chosen
// by least-squares cross-validation, with its mean, median, mode and 90% interval.
#pragma once

#include <cstdint>
#include <string>

#include "stats/stat.h"
#include "stream/errors.h"

namespace qf {

class EPDFVector : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kPdfBoundaries = "Internal Error: PDF boundaries incorrect";
inline constexpr const char* kPdfCorrupt = "Data file is corrupt or incorrect";
inline constexpr int kPdfPoints = 256;

// EPDFVector "Internal Error: PDF boundaries incorrect" naming the bounds given.
[[noreturn]] void BadBoundaries(double upper, double lower);

// Use: SetGrid (clears), SetBoundaries where the quantity has natural limits, AddObservation
// for every value, NormaliseHistogram, ChooseBandwidth, ComputeDensity, CalculateStatistics.
// The vector's own 256 elements are the binned histogram; the smoothed density is
// GetDensity(), lying at GetPlotStart() + j * GetPlotStep(), j = 0..255.
class TPDFVector : public TStat {
 public:
  TPDFVector();
  // Reading constructor. A histogram or density not of 256 points raises EPDFVector
  // "Data file is corrupt or incorrect".
  explicit TPDFVector(TReader& r);
  TPDFVector(const TPDFVector&) = default;
  TPDFVector& operator=(const TPDFVector&) = default;
  ~TPDFVector() override = default;

  // Zeroes the histogram, density, statistics and grid; bandwidth 1, bounds infinite, no labels.
  void Clear() override;
  // Bins x (ln x on the log scale) linearly between its two neighbouring grid points,
  // stretching the grid when x falls within the margin of either end. Values outside the
  // bounds, outside the grid after stretching, not positive on the log scale, or arriving
  // before a grid is set are ignored and not counted; non-finite values are ignored too and
  // counted by GetRejected().
  void AddObservation(double x) override;
  // Mode, mean, median and 90% interval of the smoothed density; for observations spread
  // over less than one grid step, all of them are the observations' mean (a point mass).
  void CalculateStatistics() override;
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

  // upper must exceed lower (EPDFVector "Internal Error: PDF boundaries incorrect").
  void SetBoundaries(double upper, double lower);
  // Clears the accumulated data and places the 256 points on [lower, upper) (same check).
  void SetGrid(double upper, double lower);
  double GetGridWidth() const { return kPdfPoints * FGridStep; }
  // Moves the histogram onto the grid [lower, upper), conserving its mass; each count keeps
  // the weight of one grid step, so the observations before and after a stretch weigh alike.
  void Regrid(double upper, double lower);
  // Interpolates the smoothed density onto the grid [lower, upper); the histogram stays.
  void ResampleDensity(double upper, double lower);
  // The range where the density exceeds 1% of its span above its minimum.
  void GetSupport(double& lower, double& upper) const;
  // Mean (kept as the summary value) and standard deviation of the histogram; 0 for an
  // empty one.
  double GetMeanAndSD();
  // Scales the histogram to sum to 1 / grid step.
  void NormaliseHistogram();
  // Multiplies what is plotted (the density, or the histogram where smoothing failed) by x.
  void ScalePlotValues(double x);
  // Least-squares cross-validation bandwidth; failures fall back on the rule of thumb and set
  // SmoothingFailed(). Data lying within one grid step keep the rule of thumb: the grid cannot
  // resolve a narrower kernel, and that is not a failure.
  void ChooseBandwidth();
  // Smooths the histogram into the density; failures set SmoothingFailed().
  void ComputeDensity();
  // "Natural Log " when on the log scale, then mean, mode, median and 90% interval.
  std::string GetSummaryText() const;

  void ClearLabels();
  // Inserted in ascending order of index, after any label at the same index.
  void AddLabel(std::int32_t index, std::string text);
  // The text of the first label at index; empty when none.
  std::string GetLabel(std::int32_t index) const;
  const TStringArray& GetLabels() const { return FLabels; }
  const TIntegerArray& GetLabelIndex() const { return FLabelIndex; }
  void SetLabelText(size_t i, std::string text);
  void SetLabelIndexAt(size_t i, std::int32_t index);

  // The effective range of the density: lo = max(min bound, grid start), step s = (hi - lo)
  // / 256 with hi = min(max bound, grid end); the grid itself when both bounds are infinite.
  double GetPlotStart() const;
  double GetPlotStep() const;
  // The value plotted at point k: the density, or the histogram when smoothing failed.
  double GetPlotValue(int k) const;

  double GetMedian() const { return FMedian; }
  double GetMode() const { return FMode; }
  double GetLower90() const { return FLower90; }
  double GetUpper90() const { return FUpper90; }
  double GetMinBound() const { return FMinBound; }
  double GetMaxBound() const { return FMaxBound; }
  double GetProbBelow() const { return FProbBelow; }
  double GetGridStart() const { return FGridStart; }
  double GetGridStep() const { return FGridStep; }
  double GetBandwidth() const { return FBandwidth; }
  void SetBandwidth(double h) { FBandwidth = h; }
  const TVector& GetDensity() const { return FDensity; }
  bool SmoothingFailed() const { return FSmoothingFailed; }
  std::int32_t GetMargin() const { return FMargin; }
  std::int32_t GetRejected() const { return FRejected; }

 protected:
  bool HasBounds() const;
  // Mean and standard deviation of the histogram; false when it is empty.
  bool HistogramMoments(double& mean, double& sd) const;
  void ClearDensityFields();

  double FMedian = 0.0;
  double FMode = 0.0;
  double FLower90 = 0.0;
  double FUpper90 = 0.0;
  double FMinBound;
  double FMaxBound;
  double FProbBelow = 0.0;
  double FGridStart = 0.0;
  double FGridStep = 0.0;
  double FBandwidth = 1.0;
  TStringArray FLabels;
  TIntegerArray FLabelIndex;
  TVector FDensity;
  std::int32_t FLabelHigh = -1;
  bool FSmoothingFailed = false;
  std::int32_t FMargin = 32;
  std::int32_t FRejected = 0;  // non-finite observations ignored since the last clear
};

}  // namespace qf
