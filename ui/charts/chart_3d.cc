/*
 * Builds a Qt Data Visualization graph from a chart scene's active 3-D series and wraps it in a
 * widget container. The constructor first tries to make a SurfaceGrid from each such series. Only
 * when every one succeeds, and there is at least one, does it build a Q3DSurface; otherwise it
 * plots each series' finite points in a Q3DScatter. OpenGlAvailable probes a context once per
 * process and caches the answer. SetView and RenderToImage act on whichever graph was built.
 */
#include "ui/charts/chart_3d.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QWidget>
#include <QtDataVisualization>

#include "ui/charts/chart_colour.h"
#include "ui/charts/surface_grid.h"

namespace qf {

bool OpenGlAvailable() {
  // The variable is checked on every call, before the cached probe, so it takes effect even after
  // a successful probe.
  if (qEnvironmentVariable("QUILLFIN_NO_GL") == "1") return false;
  static const bool available = [] {
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    // A context counts as usable only if the offscreen surface is valid and the context can be
    // made current on it.
    return surface.isValid() && context.makeCurrent(&surface);
  }();
  return available;
}

namespace {

void Title(QAbstract3DAxis* axis, const ChartAxisSettings& s) {
  axis->setTitle(QString::fromStdString(s.title));
  axis->setTitleVisible(!s.title.empty());
}

}  // namespace

Graph3D::Graph3D(const ChartScene& scene, QWidget* parent) {
  std::vector<SurfaceGrid> grids;
  bool all_grids = true;
  for (const auto& entry : scene.series) {
    if (!IsThreeD(entry.series->Kind()) || !entry.series->Active()) continue;
    // Only Surface series get a grid; any other 3-D kind yields nullopt and forces the scatter
    // graph.
    auto grid = entry.series->Kind() == ChartSeriesKind::Surface ? GridOf(*entry.series) : std::nullopt;
    if (!grid)
      all_grids = false;
    else
      grids.push_back(std::move(*grid));
  }
  surface_ = all_grids && !grids.empty();
  if (surface_) {
    auto* graph = new Q3DSurface;
    // This loop skips exactly the series the first pass skipped, so grids[k] is the grid built
    // from s.
    size_t k = 0;
    for (const auto& entry : scene.series) {
      const ChartSeries& s = *entry.series;
      if (!IsThreeD(s.Kind()) || !s.Active()) continue;
      const SurfaceGrid& g = grids[k++];
      auto* rows = new QSurfaceDataArray;
      // Rows follow zs and columns follow xs. The height becomes the vertical y coordinate of
      // QVector3D.
      for (size_t r = 0; r < g.zs.size(); ++r) {
        auto* row = new QSurfaceDataRow(qsizetype(g.xs.size()));
        for (size_t c = 0; c < g.xs.size(); ++c)
          (*row)[qsizetype(c)].setPosition(QVector3D(float(g.xs[c]), float(g.heights[r][c]), float(g.zs[r])));
        rows->append(row);
      }
      auto* series = new QSurface3DSeries;
      series->dataProxy()->resetArray(rows);
      series->setDrawMode(s.WireFrame() ? QSurface3DSeries::DrawSurfaceAndWireframe
                                        : QSurface3DSeries::DrawSurface);
      series->setBaseColor(fromBgr(s.Colour(), s.Transparency()));
      series->setName(QString::fromStdString(s.Title()));
      graph->addSeries(series);
    }
    Title(graph->axisX(), scene.bottom);
    Title(graph->axisY(), scene.left);
    Title(graph->axisZ(), scene.depth);
    graph_ = graph;
  } else {
    auto* graph = new Q3DScatter;
    for (const auto& entry : scene.series) {
      const ChartSeries& s = *entry.series;
      if (!IsThreeD(s.Kind()) || !s.Active()) continue;
      auto* items = new QScatterDataArray;
      // Points with any non-finite coordinate are left out.
      for (const ChartPoint& p : s.Points())
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
          items->append(QScatterDataItem(QVector3D(float(p.x), float(p.y), float(p.z))));
      auto* series = new QScatter3DSeries;
      series->dataProxy()->resetArray(items);
      series->setBaseColor(fromBgr(s.Colour(), s.Transparency()));
      series->setName(QString::fromStdString(s.Title()));
      graph->addSeries(series);
    }
    Title(graph->axisX(), scene.bottom);
    Title(graph->axisY(), scene.left);
    Title(graph->axisZ(), scene.depth);
    graph_ = graph;
  }
  graph_->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
  // The graph is a window, not a widget; the container lets it sit in the parent's layout.
  container_ = QWidget::createWindowContainer(graph_, parent);
}

void Graph3D::SetView(double rotation, double elevation, double zoom) {
  // Elevation sliders run 270..360; the camera wants -90..90.
  const double e = elevation > 180.0 ? elevation - 360.0 : elevation;
  graph_->scene()->activeCamera()->setCameraPosition(float(rotation), float(e), float(zoom));
}

QImage Graph3D::RenderToImage(QSize size) const {
  return graph_->renderToImage(0, size);
}

}  // namespace qf
