/*
 * Draws chart kinds that Qt Charts lacks as QGraphicsItems parented to a QChart. PlotAreaItem
 * holds the x and y value ranges and maps values onto the chart's current plot area. Each subclass
 * keeps its data in value units and maps it only while painting, so a moved plot area needs
 * nothing more than PlotAreaChanged and a repaint. FinitePieces splits series points at non-finite
 * values into separate polylines. The waterfall offsets each layer diagonally from a shrunken
 * front rectangle, and the heat map colours its cells on a blue-to-red hue scale spanning the
 * finite values.
 */
#include "ui/charts/chart_items.h"

#include <QChart>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace qf {
namespace {

// Splits points into runs of finite points, where a non-finite point ends a run. Runs are never
// empty, and input with no finite point gives no pieces: (0,1), (NaN,2), (1,3), (2,4) gives
// [(0,1)] and [(1,3), (2,4)].
std::vector<QPolygonF> FinitePieces(const std::vector<QPointF>& points) {
  std::vector<QPolygonF> pieces(1);
  for (const QPointF& p : points) {
    if (std::isfinite(p.x()) && std::isfinite(p.y())) {
      pieces.back().append(p);
    } else if (!pieces.back().isEmpty()) {
      pieces.emplace_back();
    }
  }
  if (pieces.back().isEmpty()) pieces.pop_back();
  return pieces;
}

// Places v within the range as 0 at the minimum and 1 at the maximum; values outside the range
// give fractions below 0 or above 1.
double Fraction(double v, const AxisRange& r) {
  return (v - r.minimum) / (r.maximum - r.minimum);
}

}  // namespace

PlotAreaItem::PlotAreaItem(QChart* chart) : QGraphicsItem(chart), chart_(chart) {
  setZValue(5);
}

void PlotAreaItem::SetRanges(AxisRange x, AxisRange y) {
  x_ = x;
  y_ = y;
  update();
}

void PlotAreaItem::PlotAreaChanged() {
  // boundingRect follows the chart's rect, so the scene must be told before the geometry changes.
  prepareGeometryChange();
  update();
}

// Covers the whole chart rather than just the plot area, so the heat map's scale bar beside the
// plot lies inside the repainted region.
QRectF PlotAreaItem::boundingRect() const {
  return chart_->rect();
}

QRectF PlotAreaItem::PlotArea() const {
  return chart_->plotArea();
}

QPointF PlotAreaItem::Map(double x, double y) const {
  const QRectF a = PlotArea();
  // Screen y grows downward, so y is measured up from the plot's bottom edge; x at its maximum
  // lands on the right edge.
  return {a.left() + Fraction(x, x_) * a.width(), a.bottom() - Fraction(y, y_) * a.height()};
}

// --- Many lines ---

void ManyLinesItem::AddLine(const std::vector<QPointF>& points, const QPen& pen) {
  lines_.push_back({FinitePieces(points), pen});
}

void ManyLinesItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->save();
  painter->setClipRect(PlotArea());
  // From 200 lines on, antialiasing is turned off, trading smoothness for speed.
  painter->setRenderHint(QPainter::Antialiasing, lines_.size() < 200);
  for (const Line& line : lines_) {
    painter->setPen(line.pen);
    for (const QPolygonF& piece : line.pieces) {
      // scratch_ is reused across pieces, so its storage carries over from one piece to the next.
      scratch_.resize(piece.size());
      for (qsizetype i = 0; i < piece.size(); ++i) scratch_[i] = Map(piece[i].x(), piece[i].y());
      painter->drawPolyline(scratch_);
    }
  }
  painter->restore();
}

// --- Waterfall ---

void WaterfallItem::AddLayer(const QString& title, const std::vector<QPointF>& points, const QColor& colour,
                             bool filled) {
  layers_.push_back({title, FinitePieces(points), colour, filled});
  update();
}

void WaterfallItem::SetView(double rotation, double elevation, double zoom) {
  rotation_ = rotation;
  elevation_ = elevation;
  // Zoom is a percentage kept within 10 to 400.
  zoom_ = std::clamp(zoom, 10.0, 400.0);
  update();
}

void WaterfallItem::SetAxisFormats(std::string xFormat, std::string yFormat) {
  xFormat_ = std::move(xFormat);
  yFormat_ = std::move(yFormat);
}

QRectF WaterfallItem::FrontRect() const {
  // The front layer takes the share of the plot area the depth leaves; zoom scales it.
  const QRectF a = PlotArea();
  // At zoom 100 the front layer spans 65 per cent of the plot area each way; at zoom 200 it spans
  // 130 per cent.
  const double share = 0.65 * zoom_ / 100.0;
  QRectF front(0, 0, a.width() * share, a.height() * share);
  const QPointF back = LayerOffset(layers_.empty() ? 0 : layers_.size() - 1);
  // When the rotation sends the depth leftward, the front moves right by the back layer's leftward
  // offset. LayerOffset's dy is never positive, so the front's bottom stays on the plot's bottom.
  front.moveBottomLeft({a.left() + std::max(0.0, -back.x()), a.bottom() - std::max(0.0, back.y())});
  return front;
}

QPointF WaterfallItem::LayerOffset(size_t i) const {
  // With fewer than two layers there is no depth, and this return also keeps step from dividing by
  // zero.
  if (layers_.size() < 2) return {};
  const QRectF a = PlotArea();
  const double rad = std::numbers::pi / 180.0;
  const double step = 1.0 / double(layers_.size() - 1);
  // Layer i sits i/(n-1) of the way to the deepest offset. With 4 layers on a 600 x 400 area,
  // rotation 30 and elevation 20: dx = 180 x 0.866 = 155.9 and dy = -120 x (0.25 + 0.75 x 0.342) =
  // -60.8, so layer 3 is at (155.9, -60.8) and layer 1 at (52.0, -20.3).
  const double dx = 0.3 * a.width() * std::cos(rotation_ * rad);
  const double dy = -0.3 * a.height() * (0.25 + 0.75 * std::fabs(std::sin(elevation_ * rad)));
  return {dx * step * double(i), dy * step * double(i)};
}

void WaterfallItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF front = FrontRect();
  // Maps a value point into the front rectangle, then shifts it by the layer's offset.
  auto map = [&](QPointF p, QPointF offset) {
    return QPointF(front.left() + Fraction(p.x(), x_) * front.width(),
                   front.bottom() - Fraction(p.y(), y_) * front.height()) +
           offset;
  };
  // Back to front, so nearer layers cover farther ones.
  for (size_t k = layers_.size(); k-- > 0;) {
    const Layer& layer = layers_[k];
    const QPointF offset = LayerOffset(k);
    painter->setPen(QPen(QColor(160, 160, 160), 0.5, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawLine(front.bottomLeft() + offset, front.bottomRight() + offset);
    for (const QPolygonF& piece : layer.pieces) {
      QPolygonF mapped;
      for (const QPointF& p : piece) mapped.append(map(p, offset));
      if (layer.filled && !mapped.isEmpty()) {
        QPolygonF area = mapped;
        // The fill closes down to y = 0, or to the nearer end of the range when 0 lies outside it.
        const double base = map({0, std::clamp(0.0, y_.minimum, y_.maximum)}, offset).y();
        area.append({mapped.back().x(), base});
        area.append({mapped.front().x(), base});
        QColor fill = layer.colour;
        // Alpha is capped at 200, so the layers behind show through a fill.
        fill.setAlpha(std::min(fill.alpha(), 200));
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawPolygon(area);
      }
      // Filled layers get a darker outline, which sets the line apart from its fill.
      painter->setPen(QPen(layer.filled ? layer.colour.darker(130) : layer.colour, 1.5));
      painter->setBrush(Qt::NoBrush);
      painter->drawPolyline(mapped);
    }
    painter->setPen(Qt::black);
    painter->drawText(front.bottomRight() + offset + QPointF(4, 0), layer.title);
  }
  // The front layer's axes with their end values.
  painter->setPen(Qt::black);
  painter->drawLine(front.bottomLeft(), front.bottomRight());
  painter->drawLine(front.bottomLeft(), front.topLeft());
  auto label = [](double v, const std::string& f) { return QString::fromStdString(FormatAxisLabel(v, f)); };
  // Only the ends of the axes are labelled: the x minimum and maximum under the front, and the y
  // maximum at its top left.
  painter->drawText(front.bottomLeft() + QPointF(0, 14), label(x_.minimum, xFormat_));
  painter->drawText(front.bottomRight() + QPointF(-30, 14), label(x_.maximum, xFormat_));
  painter->drawText(front.topLeft() + QPointF(4, 10), label(y_.maximum, yFormat_));
  painter->restore();
}

// --- Heat map ---

void HeatMapItem::SetGrid(std::vector<double> xs, std::vector<double> zs,
                          std::vector<std::vector<double>> values) {
  xs_ = std::move(xs);
  zs_ = std::move(zs);
  values_ = std::move(values);
  // Finds the lowest and highest finite values, skipping NaN and infinities.
  bool any = false;
  for (const auto& row : values_)
    for (double v : row) {
      if (!std::isfinite(v)) continue;
      low_ = any ? std::min(low_, v) : v;
      high_ = any ? std::max(high_, v) : v;
      any = true;
    }
  // With no finite value or a constant grid, the range is widened to one unit so CellColour never
  // divides by zero; if every value is 5, the range becomes 5 to 6 and every cell is blue.
  if (!any || low_ == high_) high_ = low_ + 1.0;
  update();
}

// Hue is (1 - fraction) x 240 degrees: 0 gives 240, 0.5 gives 120 and 1 gives 0, with fractions
// outside 0 to 1 clamped.
QColor HeatMapItem::ScaleColour(double fraction) const {
  // Blue for the lowest value through green to red for the highest.
  return QColor::fromHsvF(float((1.0 - std::clamp(fraction, 0.0, 1.0)) * 240.0 / 360.0), 0.85f, 0.95f);
}

QColor HeatMapItem::CellColour(int row, int column) const {
  // at() throws std::out_of_range for a row or column outside the grid.
  const double v = values_.at(size_t(row)).at(size_t(column));
  // A non-finite value gives an invalid colour, which paint skips, leaving a gap in the map.
  if (!std::isfinite(v)) return {};
  return ScaleColour((v - low_) / (high_ - low_));
}

void HeatMapItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->save();
  painter->setClipRect(PlotArea());
  painter->setRenderHint(QPainter::Antialiasing, false);  // no seams between cells
  // Each cell reaches halfway to its neighbours.
  auto edge = [](const std::vector<double>& v, size_t i, bool upper) {
    // Inner edges are midpoints between neighbours, and the outer edges repeat the half-step
    // beyond: xs of 0, 1 and 3 give cells from -0.5 to 0.5, 0.5 to 2 and 2 to 4.
    if (upper) return i + 1 < v.size() ? (v[i] + v[i + 1]) / 2 : v[i] + (v[i] - v[i - 1]) / 2;
    return i > 0 ? (v[i - 1] + v[i]) / 2 : v[i] - (v[i + 1] - v[i]) / 2;
  };
  for (size_t r = 0; r < zs_.size(); ++r)
    for (size_t c = 0; c < xs_.size(); ++c) {
      const QColor colour = CellColour(int(r), int(c));
      if (!colour.isValid()) continue;
      // The upper z edge gives the top corner because Map draws larger values higher up;
      // normalized copes with either corner order.
      const QRectF cell(Map(edge(xs_, c, false), edge(zs_, r, true)),
                        Map(edge(xs_, c, true), edge(zs_, r, false)));
      painter->fillRect(cell.normalized(), colour);
    }
  // Clipping is turned off from here so the scale bar outside the plot area can be drawn.
  painter->setClipping(false);
  // The colour scale beside the plot area.
  const QRectF a = PlotArea();
  const QRectF bar(a.right() + 12, a.top(), 14, a.height());
  const int steps = 64;
  for (int i = 0; i < steps; ++i) {
    // Step 0 is the bottom band and takes the lowest colour; each band is half a pixel taller than
    // its share so no gaps show.
    const double top = bar.top() + bar.height() * (steps - 1 - i) / steps;
    painter->fillRect(QRectF(bar.left(), top, bar.width(), bar.height() / steps + 0.5),
                      ScaleColour((i + 0.5) / steps));
  }
  painter->setPen(Qt::black);
  painter->drawRect(bar);
  // The ends of the bar are labelled with the grid's highest and lowest finite values.
  painter->drawText(bar.topRight() + QPointF(3, 8),
                    QString::fromStdString(FormatAxisLabel(high_, kGroupedLabelFormat)));
  painter->drawText(bar.bottomRight() + QPointF(3, 0),
                    QString::fromStdString(FormatAxisLabel(low_, kGroupedLabelFormat)));
  painter->restore();
}

}  // namespace qf
