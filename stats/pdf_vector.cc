// Construction, binning, grid movement, labels and the stream section of TPDFVector; the
// smoothing and the statistics are in pdf_vector_smoothing.cc.
#include "stats/pdf_vector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stats/stat_format.h"
#include "stream/check.h"

namespace qf {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kLastPoint = kPdfPoints - 1;
constexpr std::int32_t kInitialMargin = 32;
constexpr std::int32_t kMinMargin = 16;
constexpr std::int32_t kMaxMargin = 64;
constexpr int kObservationsForMargin = 31;
// Grid indices must fit a 32-bit integer; beyond that the value is not on any useful grid.
constexpr double kIndexLimit = 2147483647.0;

size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

}  // namespace

TPDFVector::TPDFVector() : FMinBound(-kInfinity), FMaxBound(kInfinity), FDensity(kPdfPoints) {
  SetLength(kPdfPoints);
}

TPDFVector::TPDFVector(TReader& r) : TPDFVector() {
  TPDFVector::Load(r);
}

void TPDFVector::ClearDensityFields() {
  FMedian = FMode = FLower90 = FUpper90 = 0.0;
}

void TPDFVector::Clear() {
  if (GetLength() != kPdfPoints) SetLength(kPdfPoints);
  TStat::Clear();
  FDensity = TVector(kPdfPoints);
  ClearDensityFields();
  FMinBound = -kInfinity;
  FMaxBound = kInfinity;
  FProbBelow = 0.0;
  FGridStart = 0.0;
  FGridStep = 0.0;
  FBandwidth = 1.0;
  FRejected = 0;
  ClearLabels();
}

void BadBoundaries(double upper, double lower) {
  const std::string bounds = "upper " + std::to_string(upper) + ", lower " + std::to_string(lower);
  throw EPDFVector(WithDetail(
      kPdfBoundaries, bounds + (upper > lower ? ": both must be finite" : ": upper must exceed lower")));
}

bool TPDFVector::HasBounds() const {
  return std::isfinite(FMinBound) || std::isfinite(FMaxBound);
}

void TPDFVector::SetBoundaries(double upper, double lower) {
  if (!(upper > lower)) BadBoundaries(upper, lower);
  FMinBound = lower;
  FMaxBound = upper;
}

void TPDFVector::SetGrid(double upper, double lower) {
  if (!(upper > lower) || !std::isfinite(upper) || !std::isfinite(lower)) BadBoundaries(upper, lower);
  if (GetLength() != kPdfPoints) SetLength(kPdfPoints);
  TStat::Clear();
  ClearDensityFields();
  FRejected = 0;
  // A new accumulation starts with the initial margin, so a run does not depend on the data
  // of the combination before it.
  FMargin = kInitialMargin;
  FGridStart = lower;
  FGridStep = (upper - lower) / kPdfPoints;
}

// Moves the counts onto the new grid x'_j = lower + j h. An old point at t goes to the two new
// points around it, j = floor((t - lower) / h), with a = (x'_{j+1} - t) / h to j and 1 - a to
// j + 1; points below the new start go to element 0 and points at or beyond the last point to
// element 255. Every count is then scaled by h / old step, so that each observation keeps a
// total of one grid step and normalising by step^2 n stays exact.
void TPDFVector::Regrid(double upper, double lower) {
  if (!(upper > lower) || !std::isfinite(upper) || !std::isfinite(lower)) BadBoundaries(upper, lower);
  const double h = (upper - lower) / kPdfPoints;
  if (lower == FGridStart && h == FGridStep) return;
  QF_CHECK(h > 0.0, "PDF boundaries incorrect: a grid step of 0 between finite bounds");
  std::vector<double> moved(U(kPdfPoints), 0.0);
  for (int i = 0; i < kPdfPoints && i < GetLength(); ++i) {
    const double c = FData[U(i)];
    if (c == 0.0) continue;
    const double t = FGridStart + i * FGridStep;
    if (t < lower) {
      moved[0] += c;
      continue;
    }
    const double u = (t - lower) / h;
    const double j = std::floor(u);
    if (!(j < kLastPoint)) {
      moved[U(kLastPoint)] += c;
      continue;
    }
    const auto jj = static_cast<std::int64_t>(j);
    const double a = (j + 1.0) - u;
    moved[U(jj)] += a * c;
    moved[U(jj + 1)] += (1.0 - a) * c;
  }
  const double factor = FGridStep > 0.0 ? h / FGridStep : 1.0;
  for (double& c : moved) c *= factor;
  FData = std::move(moved);
  FGridStart = lower;
  FGridStep = h;
}

void TPDFVector::AddObservation(double x) {
  if (!std::isfinite(x)) {
    ++FRejected;
    return;
  }
  double y = x;
  if (FLogScale) {
    if (!(x > 0.0)) return;
    y = std::log(x);
  }
  if (y < FMinBound || y > FMaxBound) return;
  if (!(FGridStep > 0.0) || !std::isfinite(FGridStep)) return;  // no grid set yet
  if (GetLength() != kPdfPoints) SetLength(kPdfPoints);

  std::int64_t k = 0;
  auto gridIndex = [&]() {
    const double q = std::floor((y - FGridStart) / FGridStep);
    if (!(std::fabs(q) < kIndexLimit)) return false;
    k = static_cast<std::int64_t>(q);
    return true;
  };
  auto updateMargin = [&]() {
    if (FObservations < kObservationsForMargin) return;
    const double ratio = GetMeanAndSD() / FGridStep;
    const double m = std::isfinite(ratio) ? std::round(ratio) : kMinMargin;
    FMargin = static_cast<std::int32_t>(std::clamp(m, double{kMinMargin}, double{kMaxMargin}));
  };

  if (!gridIndex()) return;
  if (k > kLastPoint - FMargin) {
    updateMargin();
    // The stretch to k + margin old steps leaves the value margin old steps below the end,
    // which is under one new step once k exceeds about 255 margins: it would fall on point
    // 255 and be lost. Such a value is placed margin new steps below the end instead.
    double upper = FGridStart + static_cast<double>(k + FMargin) * FGridStep;
    if ((y - FGridStart) / ((upper - FGridStart) / kPdfPoints) >= kLastPoint) {
      upper = FGridStart + (y - FGridStart) * kPdfPoints / (kLastPoint - FMargin);
    }
    Regrid(upper, FGridStart);
    if (!gridIndex()) return;
  } else if (k < FMargin) {
    updateMargin();
    Regrid(FGridStart + kLastPoint * FGridStep, FGridStart - static_cast<double>(FMargin - k) * FGridStep);
    if (!gridIndex()) return;
  }
  if (k < 0 || k >= kLastPoint) return;
  // Linear binning: the nearer grid point takes the larger share, x_{k+1} - y to k and
  // y - x_k to k + 1, one grid step in all.
  const double xk = FGridStart + static_cast<double>(k) * FGridStep;
  FData[U(k)] += xk + FGridStep - y;
  FData[U(k + 1)] += y - xk;
  ++FObservations;
}

double TPDFVector::GetPlotStart() const {
  return HasBounds() ? std::max(FMinBound, FGridStart) : FGridStart;
}

double TPDFVector::GetPlotStep() const {
  if (!HasBounds()) return FGridStep;
  const double lo = std::max(FMinBound, FGridStart);
  const double hi = std::min(FMaxBound, FGridStart + GetGridWidth());
  return (hi - lo) / kPdfPoints;
}

double TPDFVector::GetPlotValue(int k) const {
  if (k < 0 || k >= kPdfPoints) throw EVector(kVectorIndex);
  if (FSmoothingFailed) return k < GetLength() ? FData[U(k)] : 0.0;
  return k < FDensity.GetLength() ? FDensity[k] : 0.0;
}

std::string TPDFVector::GetSummaryText() const {
  const int digits = FStatistic >= 1.0 ? 7 : 4;
  auto f = [&](double v) { return FormatGeneral(v, digits, 2); };
  std::string text = FLogScale ? "Natural Log " : "";
  text += " Mean: " + f(FStatistic) + " " + " Mode: " + f(FMode) + " " + " Median: " + f(FMedian) + " " +
          " 90%CI: " + f(FLower90) + " to " + f(FUpper90);
  return text;
}

void TPDFVector::ClearLabels() {
  FLabels.clear();
  FLabelIndex.clear();
  FLabelHigh = -1;
}

void TPDFVector::AddLabel(std::int32_t index, std::string text) {
  const auto at = std::upper_bound(FLabelIndex.begin(), FLabelIndex.end(), index);
  const auto offset = at - FLabelIndex.begin();
  FLabelIndex.insert(at, index);
  FLabels.insert(FLabels.begin() + offset, std::move(text));
  FLabelHigh = static_cast<std::int32_t>(FLabels.size()) - 1;
}

std::string TPDFVector::GetLabel(std::int32_t index) const {
  const auto at = std::lower_bound(FLabelIndex.begin(), FLabelIndex.end(), index);
  if (at == FLabelIndex.end() || *at != index) return {};
  return FLabels[U(at - FLabelIndex.begin())];
}

void TPDFVector::SetLabelText(size_t i, std::string text) {
  FLabels.at(i) = std::move(text);
}

void TPDFVector::SetLabelIndexAt(size_t i, std::int32_t index) {
  FLabelIndex.at(i) = index;
  // Keep the pairs ordered by index.
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  for (size_t j = 0; j < FLabels.size(); ++j) pairs.emplace_back(FLabelIndex[j], std::move(FLabels[j]));
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t j = 0; j < pairs.size(); ++j) {
    FLabelIndex[j] = pairs[j].first;
    FLabels[j] = std::move(pairs[j].second);
  }
}

void TPDFVector::Save(TWriter& w) const {
  TStat::Save(w);
  for (double v : {FMedian, FMode, FLower90, FUpper90, FMinBound, FMaxBound, FProbBelow, FGridStart,
                   FGridStep, FBandwidth}) {
    w.WriteFloat(v);
  }
  WriteStringArray(w, FLabels);
  WriteIntegerArray(w, FLabelIndex);
  w.WriteBoolean(FLogScale);
  FDensity.Save(w);
  w.WriteInteger(FLabelHigh);
}

void TPDFVector::Load(TReader& r) {
  TStat::Load(r);
  if (GetLength() != kPdfPoints) throw EPDFVector(kPdfCorrupt);
  for (double* v : {&FMedian, &FMode, &FLower90, &FUpper90, &FMinBound, &FMaxBound, &FProbBelow, &FGridStart,
                    &FGridStep, &FBandwidth}) {
    *v = r.ReadFloat();
  }
  // Bounds in order (infinite when unset) and a finite grid, as SetBoundaries, SetGrid and
  // Clear leave them; binning and the statistics rely on both.
  if (!(FMaxBound > FMinBound) || !std::isfinite(FGridStart) || !std::isfinite(FGridStep) ||
      FGridStep < 0.0) {
    throw EPDFVector(kPdfCorrupt);
  }
  ReadStringArray(r, FLabels);
  ReadIntegerArray(r, FLabelIndex);
  if (FLabels.size() != FLabelIndex.size()) throw EPDFVector(kPdfCorrupt);
  FLogScale = r.ReadBoolean();
  FDensity.Load(r);
  if (FDensity.GetLength() != kPdfPoints) throw EPDFVector(kPdfCorrupt);
  const std::int32_t high = r.ReadInteger();
  if (high != static_cast<std::int32_t>(FLabels.size()) - 1) throw EPDFVector(kPdfCorrupt);
  FLabelHigh = high;
  if (!std::is_sorted(FLabelIndex.begin(), FLabelIndex.end())) throw EPDFVector(kPdfCorrupt);
  FSmoothingFailed = false;
  FRejected = 0;
}

void TPDFVector::ScalePlotValues(double x) {
  if (FSmoothingFailed) {
    Scale(x);
  } else {
    FDensity.Scale(x);
  }
}

}  // namespace qf
