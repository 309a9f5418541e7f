// A point's mark shown as a callout: a white box with black text and a black arrow to the
// point. It follows the point when the plot area changes and can be dragged along x; the
// drop reports the x under the arrow, and whoever owns the data decides what moves.
#pragma once

#include <QGraphicsItem>
#include <QString>
#include <functional>

class QChart;
class QAbstractSeries;

namespace qf {

class ChartCallout : public QGraphicsItem {
 public:
  using DropHandler = std::function<void(double x)>;
  ChartCallout(QChart* chart, QAbstractSeries* series, QPointF value, QString text);

  // Places the box beside the point's position now.
  void UpdateGeometry();
  void SetDropHandler(DropHandler handler) { onDrop_ = std::move(handler); }
  QPointF Value() const { return value_; }
  QString Text() const { return text_; }
  // The arrow's tip in chart coordinates.
  QPointF Anchor() const { return anchor_; }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  QRectF Box() const;

  QChart* chart_;
  QAbstractSeries* series_;
  QPointF value_;
  QString text_;
  QPointF anchor_;
  double grabOffset_ = 0.0;
  DropHandler onDrop_;
};

}  // namespace qf
