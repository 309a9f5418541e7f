// Smoothing and statistics of TPDFVector: moments of the histogram, least-squares
// cross-validation of the bandwidth, the Gaussian kernel estimate by FFT, and the mode,
// mean and quantiles read off the smoothed density.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "numeric/approx.h"
#include "numeric/math_function.h"
#include "stats/pdf_vector.h"
#include "stream/check.h"

namespace qf {
namespace {

constexpr int kLastPoint = kPdfPoints - 1;
constexpr double kMinBandwidth = 3e-8;  // lower end of the bandwidth search
constexpr int kModeWindow = 5;
constexpr int kQuantileWindow = 5;
constexpr int kResampleWindow = 8;

size_t U(int i) {
  return static_cast<size_t>(i);
}

}  // namespace

// With weights w_k at x_k = x_0 + k dx: mean = S / W and sd^2 = (W mean^2 + Q - 2 S mean) / W,
// S = sum x_k w_k, Q = sum x_k^2 w_k. The sums are taken about x_0 to avoid cancellation.
bool TPDFVector::HistogramMoments(double& mean, double& sd) const {
  double w = 0.0;
  double s = 0.0;
  double q = 0.0;
  for (int k = 0; k < GetLength(); ++k) {
    const double c = FData[U(k)];
    const double u = k * FGridStep;
    w += c;
    s += u * c;
    q += u * u * c;
  }
  if (!(w > 0.0)) {
    mean = sd = 0.0;
    return false;
  }
  const double meanOffset = s / w;
  mean = FGridStart + meanOffset;
  const double variance = (w * meanOffset * meanOffset + q - 2.0 * s * meanOffset) / w;
  sd = std::sqrt(std::max(variance, 0.0));
  return true;
}

double TPDFVector::GetMeanAndSD() {
  double mean = 0.0;
  double sd = 0.0;
  HistogramMoments(mean, sd);
  FStatistic = mean;
  return sd;
}

// Each observation adds one grid step, so dividing by dx^2 n makes the histogram sum to 1/dx.
void TPDFVector::NormaliseHistogram() {
  const double b = FGridStep * FGridStep * FObservations;
  if (!(b > 0.0) || !std::isfinite(b)) return;
  Scale(1.0 / b);
}

// Least-squares cross-validation on the binned data (period L = 256 dx, w_k = 2 pi k / L,
// P_k the periodogram of the histogram scaled by 1/256):
//   CV(h) = L sum_{k>=1} (exp(-w_k^2 h^2) - 2 exp(-w_k^2 h^2 / 2)) P_k + 1 / (n sqrt(2 pi) h),
// the leave-one-out term 2 K_h(0) / n halved with the sum over +-k. Started from the rule of
// thumb h0 = 1.06 sd n^(-1/5).
void TPDFVector::ChooseBandwidth() {
  FSmoothingFailed = false;
  if (FObservations <= 0) {
    FBandwidth = 1.0;
    return;
  }
  const double n = FObservations;
  const double sd = GetMeanAndSD();
  const double h0 = 1.06 * sd * std::pow(n, -0.2);
  if (!(sd >= FGridStep)) {
    // Data within one grid step (a repeated value): nothing for the criterion to resolve.
    FBandwidth = std::isfinite(h0) ? h0 : 0.0;
    return;
  }
  try {
    TVector spectrum(FData);
    spectrum.RealFFT(1);
    spectrum.Scale(1.0 / kPdfPoints);
    spectrum.PowerSpectrum();
    const double period = GetGridWidth();
    const double correction = 1.0 / (n * std::sqrt(2.0 * std::numbers::pi));
    TMathFunction search(1);
    search.SetLowerBound(0, kMinBandwidth);
    search.SetObjective([&](const TVariateArray& x) {
      return spectrum.BinnedCrossValidationScore({x[0], period, correction});
    });
    TVariateArray x{h0};
    double a = h0 + 0.25 * h0;
    double c = 0.0;
    double fa = 0.0;
    double fc = 0.0;
    search.BracketMinimum(a, c, x, 0, fc, fa);
    search.Brent(0, x, a, c);
    if (!(x[0] > 0.0) || !std::isfinite(x[0])) throw EPDFVector("Error: bandwidth search failed");
    FBandwidth = x[0];
  } catch (const Error&) {
    FSmoothingFailed = true;
    FBandwidth = h0;
  }
}

void TPDFVector::ComputeDensity() {
  FSmoothingFailed = false;
  try {
    QF_CHECK(FGridStep > 0.0 && std::isfinite(FGridStep),
             "PDF boundaries incorrect: no grid set before smoothing");
    TVector grid(FData);
    grid.RealFFT(1);
    grid.GaussianSmoothTransform(GetGridWidth(), FBandwidth);
    grid.RealFFT(-1);
    grid.Scale(2.0 / kPdfPoints);
    double s = FGridStep;
    if (HasBounds()) {
      // Linear interpolation onto the effective range; beyond the last point the grid wraps
      // towards point 0, so the value falls linearly to 0 at the grid end.
      const double lo = GetPlotStart();
      s = GetPlotStep();
      QF_CHECK(s > 0.0, "PDF boundaries incorrect: an empty plotting range");
      TVector moved(kPdfPoints);
      for (int j = 0; j < kPdfPoints; ++j) {
        const double u = std::max(0.0, (lo + j * s - FGridStart) / FGridStep);
        const int k = std::min(static_cast<int>(u), kLastPoint);
        const double f = u - k;
        const double next = k < kLastPoint ? grid[k + 1] : 0.0;
        moved[j] = grid[k] * (1.0 - f) + next * f;
      }
      grid = std::move(moved);
    }
    const double t = grid.Sum();
    if (!IsZeroValue(t)) grid.Scale(1.0 / (s * t));
    FDensity = std::move(grid);
  } catch (const Error&) {
    FSmoothingFailed = true;
  }
}

void TPDFVector::CalculateStatistics() {
  const double lo = GetPlotStart();
  const double s = GetPlotStep();
  const int n = std::min(FDensity.GetLength(), kPdfPoints);
  if (n < kModeWindow || !(s > 0.0)) return;
  auto x = [&](int j) { return lo + j * s; };
  auto d = [&](int j) { return j >= 0 && j < n ? FDensity[j] : 0.0; };

  // Mode: the maximum of the polynomial through five points around the largest value.
  {
    const int a = FDensity.IndexOfMax();
    const int start = std::clamp(a - 2, 0, n - kModeWindow);
    TVariateArray xs(kModeWindow);
    TVariateArray ys(kModeWindow);
    for (int i = 0; i < kModeWindow; ++i) {
      xs[U(i)] = x(start + i);
      ys[U(i)] = d(start + i);
    }
    TApprox approx;
    approx.SetX(xs);
    approx.SetY(ys);
    FMode = approx.FindMaximum();
  }

  // Mean: s sum x_j density_j.
  double mean = 0.0;
  for (int j = 0; j < n; ++j) mean += x(j) * d(j);
  FStatistic = s * mean;

  // Quantiles: the polynomial through five running sums around the step that passes each
  // target is inverted there. A step may pass several targets (a spike), so each is taken.
  // The running sum through point j is the mass up to the upper edge of its cell, x_j + s/2
  // (midpoint rule); placing it at x_j itself would pull every quantile down half a step.
  const double targets[3] = {0.05 / s, 0.5 / s, 0.95 / s};
  double* results[3] = {&FLower90, &FMedian, &FUpper90};
  int next = 0;
  double c = 0.0;
  for (int j = 0; j < n && next < 3; ++j) {
    c += d(j);
    while (next < 3 && c > targets[next]) {
      TVariateArray xs(kQuantileWindow);
      TVariateArray ys(kQuantileWindow);
      double running = c - d(j) - d(j - 1);
      for (int i = 0; i < kQuantileWindow; ++i) {
        const int p = j - 2 + i;
        if (i > 0) running += d(p);
        xs[U(i)] = x(p) + 0.5 * s;
        ys[U(i)] = running;
      }
      TApprox approx;
      approx.SetX(xs);
      approx.SetY(ys);
      *results[next] = approx.InverseValue(targets[next]);
      ++next;
    }
  }

  // Values narrower than one grid step (a repeated value) are a point mass: every statistic
  // is the histogram's mean, which linear binning keeps exactly. Read off the smoothed
  // density they would be smeared by up to a step either way by binning and resampling.
  double at = 0.0;
  double sd = 0.0;
  if (FObservations > 0 && HistogramMoments(at, sd) && sd < FGridStep) {
    at = std::clamp(at, FMinBound, FMaxBound);
    FStatistic = FMode = FMedian = FLower90 = FUpper90 = at;
  }
}

// New points inside the old grid take the polynomial through the eight old values whose
// window starts three points below them (clamped to the grid); points outside get 0. The new
// points are those of the new grid's effective range, where the density is read afterwards:
// the grid itself unless it reaches past a bound.
void TPDFVector::ResampleDensity(double upper, double lower) {
  if (!(upper > lower) || !std::isfinite(upper) || !std::isfinite(lower)) BadBoundaries(upper, lower);
  const double h = (upper - lower) / kPdfPoints;
  if (lower == FGridStart && h == FGridStep) return;
  const double lo = GetPlotStart();
  const double s = GetPlotStep();
  double newLo = lower;
  double newStep = h;
  if (HasBounds()) {
    newLo = std::max(FMinBound, lower);
    newStep = (std::min(FMaxBound, upper) - newLo) / kPdfPoints;
  }
  TVector moved(kPdfPoints);
  if (s > 0.0 && newStep > 0.0 && FDensity.GetLength() == kPdfPoints) {
    const double hiPoint = lo + kLastPoint * s;
    TVariateArray xs(kResampleWindow);
    TVariateArray ys(kResampleWindow);
    TApprox approx;
    for (int j = 0; j < kPdfPoints; ++j) {
      const double t = newLo + j * newStep;
      if (t < lo || t > hiPoint) continue;
      const int start = std::clamp(static_cast<int>((t - lo) / s) - 3, 0, kPdfPoints - kResampleWindow);
      for (int i = 0; i < kResampleWindow; ++i) {
        xs[U(i)] = lo + (start + i) * s;
        ys[U(i)] = FDensity[start + i];
      }
      approx.SetX(xs);
      approx.SetY(ys);
      moved[j] = approx.Evaluate(t);
    }
  }
  FDensity = std::move(moved);
  FGridStart = lower;
  FGridStep = h;
}

// The threshold is 1% of the density's span above its minimum; i is the first point from 1
// up and j the last from 254 down that reach it.
void TPDFVector::GetSupport(double& lower, double& upper) const {
  const double lo = GetPlotStart();
  const double s = GetPlotStep();
  if (FDensity.GetLength() < kPdfPoints) {
    lower = lo;
    upper = lo + kPdfPoints * s;
    return;
  }
  double m = 0.0;
  double big = 0.0;
  FDensity.MinMax(m, big);
  const double threshold = m + 0.01 * (big - m);
  int i = 1;
  while (i < kLastPoint && !(FDensity[i] >= threshold)) ++i;
  int j = kLastPoint - 1;
  while (j > 0 && !(FDensity[j] >= threshold)) --j;
  lower = lo + (i - 1) * s;
  upper = lo + (j + 1) * s;
}

}  // namespace qf
