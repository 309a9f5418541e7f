// Moving a TGraphSeries between its live chart series and its packed vectors.
#include <algorithm>
#include <cmath>

#include "scenario/graph_series.h"

namespace qf {
namespace {

size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

// The common grid has at least 256 points, and spacing no wider than half the finest
// spacing of any series, so no series is sampled more coarsely than its own points.
constexpr int kCommonGridPoints = 256;
constexpr double kSpacingShare = 0.5;

// b's X values are the first of a's (a shorter series shares the longer one's X values).
bool SharesX(const ChartSeries& a, const ChartSeries& b) {
  if (a.Count() < b.Count()) return false;
  for (size_t i = 0; i < b.Count(); ++i) {
    const double x = a.PointAt(i).x;
    const double y = b.PointAt(i).x;
    if (!(std::fabs(x - y) <= 1e-12 * std::max({1.0, std::fabs(x), std::fabs(y)}))) return false;
  }
  return true;
}

// Linear interpolation of the series' (x, y) points at t; 0 outside its range.
class PiecewiseLinear {
 public:
  explicit PiecewiseLinear(const ChartSeries& s) {
    for (const auto& p : s.Points()) pts_.emplace_back(p.x, p.y);
    std::stable_sort(pts_.begin(), pts_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  double operator()(double t) const {
    if (pts_.empty() || t < pts_.front().first || t > pts_.back().first) return 0.0;
    const auto at =
        std::lower_bound(pts_.begin(), pts_.end(), t, [](const auto& p, double v) { return p.first < v; });
    if (at == pts_.begin()) return at->second;
    const auto& [x1, y1] = *at;
    const auto& [x0, y0] = *(at - 1);
    if (!(x1 > x0)) return y1;
    const double f = (t - x0) / (x1 - x0);
    return y0 + f * (y1 - y0);
  }

 private:
  std::vector<std::pair<double, double>> pts_;
};

}  // namespace

// The X values of the longest series when every series shares them; otherwise a common grid
// over the union U of the ranges with n = max(256, U / (d_min / 2) + 1) points (d_min the
// finest spacing between neighbouring points of any series; n at most the vector limit), each
// series interpolated linearly on it.
void TGraphSeries::ResampleToCommonGrid(TVector& x, std::vector<TVector>& ys) const {
  ys.assign(FChartSeries.size(), TVector());
  const ChartSeries* first = nullptr;
  bool shared = true;
  for (const auto& s : FChartSeries) {
    if (!first || s.Count() > first->Count()) first = &s;
  }
  if (first && first->Count() == 0) first = nullptr;
  for (const auto& s : FChartSeries) {
    if (first && !SharesX(*first, s)) shared = false;
  }
  if (!first) {
    x = TVector();
    return;
  }
  if (shared) {
    x.SetLength(static_cast<int>(first->Count()));
    for (size_t i = 0; i < first->Count(); ++i) x[static_cast<int>(i)] = first->PointAt(i).x;
    for (size_t j = 0; j < FChartSeries.size(); ++j) {
      const ChartSeries& s = FChartSeries[j];
      ys[j].SetLength(static_cast<int>(s.Count()));
      for (size_t i = 0; i < s.Count(); ++i) ys[j][static_cast<int>(i)] = s.PointAt(i).y;
    }
    return;
  }
  double lo = INFINITY;
  double hi = -INFINITY;
  double finest = INFINITY;
  for (const auto& s : FChartSeries) {
    const auto& pts = s.Points();
    for (size_t i = 0; i < pts.size(); ++i) {
      lo = std::min(lo, pts[i].x);
      hi = std::max(hi, pts[i].x);
      const double gap = i > 0 ? std::fabs(pts[i].x - pts[i - 1].x) : 0.0;
      if (gap > 0.0) finest = std::min(finest, gap);
    }
  }
  const double span = hi - lo;
  double points = kCommonGridPoints;
  if (span > 0.0 && std::isfinite(finest)) {
    points = std::max(points, std::ceil(span / (kSpacingShare * finest)) + 1.0);
  }
  const int n = static_cast<int>(std::min(points, double{kMaxVectorLength}));
  const double step = n > 1 ? span / (n - 1) : 0.0;
  x.SetLength(n);
  for (int i = 0; i < n; ++i) x[i] = i + 1 == n ? hi : lo + i * step;
  for (size_t j = 0; j < FChartSeries.size(); ++j) {
    if (FChartSeries[j].Count() == 0) continue;
    const PiecewiseLinear f(FChartSeries[j]);
    ys[j].SetLength(n);
    for (int i = 0; i < n; ++i) ys[j][i] = f(x[i]);
  }
}

void TGraphSeries::Pack() {
  if (FPacked) return;
  FSeriesTitles.clear();
  for (const auto& s : FChartSeries) FSeriesTitles.push_back(s.Title());
  VectorArray stored;
  if (IsThreeDType(FSeriesType)) {
    // 3-D points share the (x, z) of the first series.
    auto xv = std::make_unique<TVector>();
    auto zv = std::make_unique<TVector>();
    if (!FChartSeries.empty()) {
      const ChartSeries& s0 = FChartSeries.front();
      for (const auto& p : s0.Points()) {
        xv->Append(p.x);
        zv->Append(p.z);
      }
    }
    stored.push_back(std::move(xv));
    stored.push_back(std::move(zv));
    for (const auto& s : FChartSeries) {
      auto y = std::make_unique<TVector>();
      for (const auto& p : s.Points()) y->Append(p.y);
      stored.push_back(std::move(y));
    }
  } else {
    auto xv = std::make_unique<TVector>();
    std::vector<TVector> ys;
    ResampleToCommonGrid(*xv, ys);
    stored.push_back(std::move(xv));
    for (auto& y : ys) stored.push_back(std::make_unique<TVector>(std::move(y)));
  }
  FStoredData = std::move(stored);
  FChartSeries.clear();
  FPacked = true;
  EnsureStoredLayout();
}

void TGraphSeries::Unpack() {
  if (!FPacked) return;
  EnsureStoredLayout();
  const int offset = DataOffset();
  const TVector& xv = *FStoredData[0];
  const TVector* zv = offset == 2 ? FStoredData[1].get() : nullptr;
  std::vector<ChartSeries> series;
  for (std::int32_t j = 0; j <= FSeriesHigh; ++j) {
    ChartSeries s = CreateChartSeries();
    if (U(j) < FSeriesTitles.size()) s.SetTitle(FSeriesTitles[U(j)]);
    const TVector& yv = *FStoredData[U(j + offset)];
    int m = std::min(xv.GetLength(), yv.GetLength());
    if (zv) m = std::min(m, zv->GetLength());
    s.Reserve(U(std::max(m, 0)));
    for (int i = 0; i < m; ++i) {
      if (zv) {
        s.Add3D(xv[i], yv[i], (*zv)[i]);
      } else {
        s.Add(xv[i], yv[i]);
      }
    }
    series.push_back(std::move(s));
  }
  FChartSeries = std::move(series);
  FStoredData.clear();
  FSeriesTitles.clear();
  FPacked = false;
}

}  // namespace qf
