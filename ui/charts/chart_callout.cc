/*
 * A graphics item on a QChart that marks one data value with a boxed text and a line to its
 * position. The anchor is the value mapped to chart coordinates through the series, so
 * UpdateGeometry must run after the plot area changes. Dragging changes only the value's x and
 * re-places the anchor on each move. Release passes the new x to the drop handler if one is set.
 */
#include "ui/charts/chart_callout.h"

#include <QChart>
#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace qf {

ChartCallout::ChartCallout(QChart* chart, QAbstractSeries* series, QPointF value, QString text)
    : QGraphicsItem(chart), chart_(chart), series_(series), value_(value), text_(std::move(text)) {
  setZValue(11);
  setAcceptedMouseButtons(Qt::LeftButton);
  setCursor(Qt::SizeHorCursor);
  UpdateGeometry();
}

void ChartCallout::UpdateGeometry() {
  // boundingRect depends on anchor_, so the scene must hear of the change before the anchor moves.
  prepareGeometryChange();
  anchor_ = chart_->mapToPosition(value_, series_);
}

QRectF ChartCallout::Box() const {
  const QRectF text = QFontMetricsF(chart_->font()).boundingRect(text_);
  QRectF box(0, 0, text.width() + 8, text.height() + 4);
  // Above and to the right of the point, clear of the arrow.
  box.moveBottomLeft(anchor_ + QPointF(8, -20));
  return box;
}

QRectF ChartCallout::boundingRect() const {
  // The bounds take in the anchor and a 2-pixel margin, so the line and the pen's edges are
  // repainted too.
  return Box().united(QRectF(anchor_, QSizeF(1, 1))).adjusted(-2, -2, 2, 2);
}

void ChartCallout::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  const QRectF box = Box();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(Qt::black, 1));
  painter->drawLine(box.bottomLeft() + QPointF(4, 0), anchor_);
  painter->setBrush(Qt::white);
  painter->drawRect(box);
  painter->drawText(box, Qt::AlignCenter, text_);
}

void ChartCallout::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // Accepting the press is what makes this item receive the move and release events.
  event->accept();
}

void ChartCallout::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  // The pointer is mapped from item to chart coordinates, then to a data value. Only x is taken,
  // so the value's y never changes.
  const QPointF moved = chart_->mapToValue(mapToParent(event->pos()) + QPointF(grabOffset_, 0), series_);
  value_.setX(moved.x());
  UpdateGeometry();
}

void ChartCallout::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  event->accept();
  if (onDrop_) onDrop_(value_.x());
}

}  // namespace qf
