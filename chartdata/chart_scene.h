// What one chart shows for one render: the chart settings, the four axes and the series in
// order, each on the left or the right axis. A scene points at series that result objects own,
// so it lives only as long as one render (or one export) and is built again for the next.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chartdata/chart_series.h"

namespace qf {

// The two label formats an axis may use: thousands grouped with up to three decimals, or
// scientific with two decimals and a signed two-digit exponent.
inline constexpr std::string_view kGroupedLabelFormat = "#,##0.###";
inline constexpr std::string_view kScientificLabelFormat = "0.00E+00";

struct ChartAxisSettings {
  std::string title;
  bool visible = true;
  bool automatic = true;  // false: the range is [minimum, maximum]
  double minimum = 0.0;
  double maximum = 1.0;
  double increment = 0.0;  // 0: the renderer chooses the ticks
  std::string labelFormat{kGroupedLabelFormat};
  bool grid = true;
  bool logarithmic = false;
};

enum class ChartAxisSide { Left, Right };

struct ChartSceneSeries {
  const ChartSeries* series = nullptr;
  ChartAxisSide side = ChartAxisSide::Left;
};

struct ChartScene {
  ChartSettings settings;
  ChartAxisSettings bottom, left, right, depth;
  std::vector<ChartSceneSeries> series;

  void Add(const ChartSeries& s, ChartAxisSide side = ChartAxisSide::Left) { series.push_back({&s, side}); }
  bool UsesRightAxis() const {
    for (const auto& s : series)
      if (s.side == ChartAxisSide::Right) return true;
    return false;
  }
};

// `value` as an axis label in `format`: kScientificLabelFormat gives "1.23E+04"; any other
// format is read as kGroupedLabelFormat, which gives "1,234.568" (',' groups, '.' decimals,
// trailing zeros dropped, never "-0"). Not finite: "nan", "inf", "-inf".
std::string FormatAxisLabel(double value, std::string_view format);

}  // namespace qf
