/*
 * Builds a height grid from a series by collecting every point's x and z, reducing each list to
 * sorted distinct values, then putting each point's y in the cell that binary search finds for its
 * z row and x column. Any non-finite coordinate, fewer than two distinct values on an axis, a
 * point count unlike the grid's size, or a cell filled twice gives no grid.
 */
#include "ui/charts/surface_grid.h"

#include <algorithm>
#include <cmath>

namespace qf {

std::optional<SurfaceGrid> GridOf(const ChartSeries& series) {
  SurfaceGrid grid;
  for (const ChartPoint& p : series.Points()) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    grid.xs.push_back(p.x);
    grid.zs.push_back(p.z);
  }
  for (auto* v : {&grid.xs, &grid.zs}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  // With 3 distinct x and 2 distinct z exactly 6 points are needed; with the repeat check below,
  // this means every cell ends up holding one point.
  if (grid.xs.size() < 2 || grid.zs.size() < 2 || grid.xs.size() * grid.zs.size() != series.Count())
    return std::nullopt;
  // NaN marks a cell not yet filled, so the next loop can spot a second point for the same cell.
  grid.heights.assign(grid.zs.size(), std::vector<double>(grid.xs.size(), std::nan("")));
  for (const ChartPoint& p : series.Points()) {
    const auto r = size_t(std::lower_bound(grid.zs.begin(), grid.zs.end(), p.z) - grid.zs.begin());
    const auto c = size_t(std::lower_bound(grid.xs.begin(), grid.xs.end(), p.x) - grid.xs.begin());
    if (!std::isnan(grid.heights[r][c])) return std::nullopt;  // a cell twice
    grid.heights[r][c] = p.y;
  }
  return grid;
}

}  // namespace qf
