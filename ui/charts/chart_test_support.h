// Small fixtures shared by the chart tests: series built from lists, and a check that an
// image holds a colour.
#pragma once

#include <QColor>
#include <QImage>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

#include "chartdata/chart_series.h"

namespace qf::test {

inline ChartSeries MakeSeries(ChartSeriesKind kind, const char* title,
                              std::initializer_list<std::pair<double, double>> points,
                              ChartColour colour = ChartSeries::kDefaultColour) {
  ChartSeries s(kind);
  s.SetTitle(title);
  s.SetColour(colour);
  for (auto [x, y] : points) s.Add(x, y);
  return s;
}

// A surface of n x n points at x, z = 0..n-1 with height x + 2 z.
inline ChartSeries MakeSurface(int n) {
  ChartSeries s(ChartSeriesKind::Surface);
  s.SetTitle("Surface");
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) s.Add3D(x, x + 2.0 * z, z);
  return s;
}

// Trajectories: `lines` random-walk-like lines of `steps` points in one colour.
inline std::vector<ChartSeries> MakeTrajectories(int lines, int steps, ChartColour colour) {
  std::vector<ChartSeries> all;
  all.reserve(size_t(lines));
  for (int k = 0; k < lines; ++k) {
    ChartSeries s;
    s.SetColour(colour);
    for (int t = 0; t < steps; ++t) s.Add(t, 0.5 + 0.4 * std::sin(0.13 * t + 0.07 * k));
    all.push_back(std::move(s));
  }
  return all;
}

// Whether some pixel lies within `tolerance` of `colour` in every channel.
inline bool HoldsColour(const QImage& image, QColor colour, int tolerance = 12) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      if (std::abs(qRed(line[x]) - colour.red()) <= tolerance &&
          std::abs(qGreen(line[x]) - colour.green()) <= tolerance &&
          std::abs(qBlue(line[x]) - colour.blue()) <= tolerance)
        return true;
  }
  return false;
}

// Whether some strongly coloured pixel has the hue of `colour` within 12 degrees: lit 3-D
// graphs shade their series colour.
inline bool HoldsHue(const QImage& image, QColor colour) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const int want = colour.hsvHue();
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QColor c = QColor::fromRgb(rgb.pixel(x, y));
      if (c.hsvSaturation() < 128 || c.value() < 64) continue;
      const int d = std::abs(c.hsvHue() - want);
      if (std::min(d, 360 - d) <= 12) return true;
    }
  return false;
}

}  // namespace qf::test
