#include "ui/charts/line_pieces.h"

#include <cmath>

namespace qf {

bool IsFinitePoint(const ChartPoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

std::vector<LinePiece> SplitIntoPieces(const ChartSeries& series) {
  const auto& points = series.Points();
  auto colour_of = [&](size_t i) { return points[i].colour.value_or(series.Colour()); };
  std::vector<LinePiece> pieces;
  size_t i = 0;
  while (i < points.size()) {
    if (!IsFinitePoint(points[i])) {
      ++i;
      continue;
    }
    LinePiece piece{i, i, colour_of(i)};
    // The stretch to the next point belongs to this piece while point `last` has its colour.
    while (piece.last + 1 < points.size() && IsFinitePoint(points[piece.last + 1]) &&
           colour_of(piece.last) == piece.colour)
      ++piece.last;
    pieces.push_back(piece);
    // The next piece starts at this piece's last point when the line goes on from it.
    const bool goes_on = piece.last + 1 < points.size() && IsFinitePoint(points[piece.last + 1]);
    i = goes_on && piece.last > piece.first ? piece.last : piece.last + 1;
  }
  return pieces;
}

}  // namespace qf
