// How a 2-D series is cut before it is drawn: a point that is not finite breaks it, and where
// points carry their own colours each stretch from point i to point i + 1 takes point i's
// colour, so the series is split at every change into pieces that share their edge points.
#pragma once

#include <vector>

#include "chartdata/chart_series.h"

namespace qf {

struct LinePiece {
  size_t first = 0;  // index of the first point
  size_t last = 0;   // index of the last point, inclusive
  ChartColour colour = 0;
};

// Pieces in point order. A run of finite points with one colour is one piece; a lone finite
// point between breaks is a piece of one point. No finite point: no piece.
std::vector<LinePiece> SplitIntoPieces(const ChartSeries& series);

bool IsFinitePoint(const ChartPoint& p);

}  // namespace qf
