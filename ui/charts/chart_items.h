// Painter items drawn over a chart's plot area where Qt Charts has no series that fits: many
// lines in one pass, the pseudo-3-D waterfall, and the heat map that stands in for a surface
// without OpenGL. Each holds copies of its data in value units and maps them to the plot area
// when painted, so printing and export draw them like the rest of the chart.
#pragma once

#include <QGraphicsItem>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <vector>

#include "ui/charts/chart_axes.h"

class QChart;

namespace qf {

class PlotAreaItem : public QGraphicsItem {
 public:
  explicit PlotAreaItem(QChart* chart);
  void SetRanges(AxisRange x, AxisRange y);
  // Call when the plot area moves or resizes.
  void PlotAreaChanged();
  QRectF boundingRect() const override;

 protected:
  QPointF Map(double x, double y) const;
  QRectF PlotArea() const;

  QChart* chart_;
  AxisRange x_, y_;
};

class ManyLinesItem : public PlotAreaItem {
 public:
  using PlotAreaItem::PlotAreaItem;
  // A line with non-finite points is broken there.
  void AddLine(const std::vector<QPointF>& points, const QPen& pen);
  size_t LineCount() const { return lines_.size(); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

 private:
  struct Line {
    std::vector<QPolygonF> pieces;
    QPen pen;
  };
  std::vector<Line> lines_;
  QPolygonF scratch_;
};

class WaterfallItem : public PlotAreaItem {
 public:
  using PlotAreaItem::PlotAreaItem;
  // Layers stack from the front (the first added) to the back.
  void AddLayer(const QString& title, const std::vector<QPointF>& points, const QColor& colour, bool filled);
  void SetView(double rotation, double elevation, double zoom);
  void SetAxisFormats(std::string xFormat, std::string yFormat);
  size_t LayerCount() const { return layers_.size(); }
  QString LayerTitle(size_t i) const { return layers_.at(i).title; }
  // The offset of layer i from the front layer, in pixels.
  QPointF LayerOffset(size_t i) const;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

 private:
  QRectF FrontRect() const;
  struct Layer {
    QString title;
    std::vector<QPolygonF> pieces;
    QColor colour;
    bool filled;
  };
  std::vector<Layer> layers_;
  double rotation_ = 30.0, elevation_ = 20.0, zoom_ = 100.0;
  std::string xFormat_, yFormat_;
};

class HeatMapItem : public PlotAreaItem {
 public:
  using PlotAreaItem::PlotAreaItem;
  // values[row][column]: row r at zs[r], column c at xs[c]; both ascending.
  void SetGrid(std::vector<double> xs, std::vector<double> zs, std::vector<std::vector<double>> values);
  int Columns() const { return int(xs_.size()); }
  int Rows() const { return int(zs_.size()); }
  // The colour of a cell; invalid for a value that is not finite.
  QColor CellColour(int row, int column) const;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

 private:
  QColor ScaleColour(double fraction) const;
  std::vector<double> xs_, zs_;
  std::vector<std::vector<double>> values_;
  double low_ = 0.0, high_ = 1.0;
};

}  // namespace qf
