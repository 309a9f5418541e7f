// ChartView: draws a chart scene with Qt Charts (2-D kinds, painter items where Qt has no
// fitting series) or Qt Data Visualization (3-D, with 2-D stand-ins where OpenGL is missing).
// render() copies what it shows into Qt objects and keeps no pointer into the model.
#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "chartdata/chart_scene.h"

class QChart;
class QChartView;
class QStackedLayout;
class QAbstractSeries;
class QAbstractAxis;
class QLegendMarker;

namespace qf {

class ChartCallout;
class ManyLinesItem;
class WaterfallItem;
class HeatMapItem;
class PlotAreaItem;
class Graph3D;

class ChartView : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { Plain, ManyLines, Waterfall, HeatMap, Scatter3DAs2D, Graph3D };
  // More series than this are drawn as one painter item.
  static constexpr size_t kManyLines = 50;

  explicit ChartView(QWidget* parent = nullptr);
  ~ChartView() override;

  void render(const ChartScene& scene);
  // Rotation, elevation (degrees) and zoom (percent) of a 3-D or pseudo-3-D chart.
  void setView(double rotation, double elevation, double zoom);

  Mode mode() const { return mode_; }
  int helpContext() const { return helpContext_; }
  // What the chart had to leave out, for the user (values on a logarithmic axis).
  QStringList notes() const { return notes_; }

  QChart* chart() const { return chart_; }
  QChartView* chartView() const { return chartView_; }
  // The Qt series drawn for scene series i (one per colour piece).
  std::vector<QAbstractSeries*> qtSeriesOf(size_t i) const;
  const std::vector<ChartCallout*>& callouts() const { return callouts_; }
  ManyLinesItem* manyLines() const { return manyLines_; }
  WaterfallItem* waterfall() const { return waterfall_; }
  HeatMapItem* heatMap() const { return heatMap_; }
  Graph3D* graph3D() const { return graph3D_.get(); }

  // The chart painted into `target`, as export and print want it.
  void paintChart(QPainter& painter, const QRectF& target);
  // The chart as an image of `size` pixels (3-D graphs through their own renderer).
  QImage toImage(QSize size);

 public slots:
  void resetZoom();

 signals:
  // A click on scene series i.
  void seriesClicked(int index);
  // The mark of point `point` of scene series `series` was dropped at x.
  void markDropped(int series, int point, double x);
  void helpRequested(int context);
  // The nearest point's coordinates under the mouse.
  void pointHovered(double x, double y);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void clear();
  void renderPlain(const ChartScene& scene);
  void renderManyLines(const ChartScene& scene);
  void renderWaterfall(const ChartScene& scene);
  bool renderHeatMap(const ChartScene& scene);
  void renderScatter3DAs2D(const ChartScene& scene);
  void addSeries(const ChartScene& scene, size_t index, QAbstractAxis* x, QAbstractAxis* y);
  void attachItem(PlotAreaItem* item);
  void connectSeries(QAbstractSeries* series, size_t index);
  void legendMarkerClicked(QLegendMarker* marker);

  QStackedLayout* stack_;
  QChartView* chartView_;
  QChart* chart_;
  Mode mode_ = Mode::Plain;
  int helpContext_ = 0;
  QStringList notes_;
  std::vector<std::vector<QAbstractSeries*>> qtSeries_;
  std::vector<ChartCallout*> callouts_;
  ManyLinesItem* manyLines_ = nullptr;
  WaterfallItem* waterfall_ = nullptr;
  HeatMapItem* heatMap_ = nullptr;
  std::unique_ptr<Graph3D> graph3D_;
};

}  // namespace qf
