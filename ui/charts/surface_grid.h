// A surface's points sorted into a grid by z, then x, as a surface or a heat map needs them.
#pragma once

#include <optional>
#include <vector>

#include "chartdata/chart_series.h"

namespace qf {

struct SurfaceGrid {
  std::vector<double> xs, zs;                // ascending
  std::vector<std::vector<double>> heights;  // heights[row of z][column of x]
};

// Nothing unless the points, all finite, fill a full grid of at least 2 x 2 distinct x and z
// values, each cell once.
std::optional<SurfaceGrid> GridOf(const ChartSeries& series);

}  // namespace qf
