/*
 * Turns a ChartScene into Qt objects. render() first clears everything made for the previous
 * scene, then picks one path from the active series: a Qt Data Visualization graph when any series
 * is 3-D and OpenGL is available; a heat map or per-z scatter when it is not; a painter-drawn
 * waterfall when 2-D series are shown in 3-D; one painter item for more than kManyLines series;
 * and otherwise plain Qt Charts series. Axis ranges come from DataOf, which skips the same
 * non-finite and log-invalid points that Drawable turns into breaks, so the axes and the drawn
 * lines agree. qtSeries_ maps each scene series index to the Qt series drawn for it, and clicks,
 * legend toggles and dropped marks are reported back by that index.
 */
#include "ui/charts/chart_view.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <QStackedLayout>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <map>

#include "ui/charts/chart_3d.h"
#include "ui/charts/chart_axes.h"
#include "ui/charts/chart_callout.h"
#include "ui/charts/chart_colour.h"
#include "ui/charts/chart_items.h"
#include "ui/charts/line_pieces.h"
#include "ui/charts/surface_grid.h"

namespace qf {
namespace {

// Added to notes_ at most once per render, however many points or series were dropped.
const QString kLogNote =
    QStringLiteral("Values at or below 0 cannot be shown on a logarithmic axis and are left out");

// Solid falls through to the final return, so a solid pen and any unmatched value both draw a
// solid line.
Qt::PenStyle QtPen(PenStyle p) {
  switch (p) {
    case PenStyle::Dotted:
      return Qt::DotLine;
    case PenStyle::Dashed:
      return Qt::DashLine;
    case PenStyle::DashDot:
      return Qt::DashDotLine;
    case PenStyle::Solid:
      break;
  }
  return Qt::SolidLine;
}

// Only ChartAxisSide::Right selects the right axis settings; every other side uses the left axis.
const ChartAxisSettings& VerticalAxis(const ChartScene& scene, const ChartSceneSeries& s) {
  return s.side == ChartAxisSide::Right ? scene.right : scene.left;
}

// The series' points as drawn: points a logarithmic axis cannot show become breaks.
ChartSeries Drawable(const ChartScene& scene, const ChartSceneSeries& entry, bool* dropped) {
  // Works on a copy, so the scene's own series keep their values.
  ChartSeries copy = *entry.series;
  const bool log_x = scene.bottom.logarithmic, log_y = VerticalAxis(scene, entry).logarithmic;
  for (size_t i = 0; i < copy.Count(); ++i) {
    ChartPoint& p = copy.PointAt(i);
    // Points that are already non-finite are breaks in the data and need no change.
    if (!IsFinitePoint(p)) continue;
    if ((log_x && p.x <= 0) || (log_y && p.y <= 0)) {
      // Setting x to NaN makes the point non-finite, so later IsFinitePoint checks skip it the
      // same way they skip a NaN in the data.
      p.x = std::nan("");
      *dropped = true;
    }
  }
  return copy;
}

// Width is 0.8 of the smallest positive gap between finite x values. Example: bars at 1990 and
// 1992 give a gap of 2 and a width of 1.6. With one bar, or with every x equal, no gap is found
// and the width is 0.8.
double BarWidth(const ChartSeries& s) {
  std::vector<double> xs;
  for (const ChartPoint& p : s.Points())
    if (IsFinitePoint(p)) xs.push_back(p.x);
  std::sort(xs.begin(), xs.end());
  double gap = 0.0;
  for (size_t i = 1; i < xs.size(); ++i)
    if (xs[i] > xs[i - 1] && (gap == 0.0 || xs[i] - xs[i - 1] < gap)) gap = xs[i] - xs[i - 1];
  return gap > 0.0 ? 0.8 * gap : 0.8;
}

// Extents of the finite, drawable values: one for x and one for each vertical axis.
struct SceneData {
  AxisData x, left, right;
};

// Inactive series never count, so hidden series do not stretch the axes. twoDOnly also leaves out
// 3-D kinds. Points a logarithmic axis cannot show are skipped here just as Drawable drops them.
SceneData DataOf(const ChartScene& scene, bool twoDOnly) {
  SceneData d;
  for (const auto& entry : scene.series) {
    const ChartSeries& s = *entry.series;
    if (!s.Active() || (twoDOnly && IsThreeD(s.Kind()))) continue;
    AxisData& y = entry.side == ChartAxisSide::Right ? d.right : d.left;
    const bool log_x = scene.bottom.logarithmic, log_y = VerticalAxis(scene, entry).logarithmic;
    // Bars widen the x extent by half a bar on each side, so the outermost bars are not cut off at
    // the plot edge.
    const double half_bar = s.Kind() == ChartSeriesKind::Bar ? BarWidth(s) / 2 : 0.0;
    for (const ChartPoint& p : s.Points()) {
      if (!IsFinitePoint(p) || (log_x && p.x <= 0) || (log_y && p.y <= 0)) continue;
      d.x.Add(p.x - half_bar);
      d.x.Add(p.x + half_bar);
      y.Add(p.y);
      // Areas and bars are filled down to 0, so 0 joins the y extent. This is skipped on a
      // logarithmic axis, where 0 cannot be shown.
      if (!log_y && (s.Kind() == ChartSeriesKind::Area || s.Kind() == ChartSeriesKind::Bar)) y.Add(0.0);
    }
  }
  return d;
}

// Rubber-band zoom on empty plot area; a press on a series or a mark goes to that item, so
// clicks and drags still work.
class ChartCanvas : public QChartView {
 public:
  using QChartView::QChartView;

 protected:
  // For a left press, the plain view handler runs first so scene items can take the press. If an
  // item other than the chart now holds the mouse grab, QChartView never sees the press, and no
  // rubber band starts over that item.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      QGraphicsView::mousePressEvent(event);
      QGraphicsItem* grabber = scene() ? scene()->mouseGrabberItem() : nullptr;
      if (grabber && grabber != chart()) return;
    }
    QChartView::mousePressEvent(event);
  }
};

}  // namespace

// The stacked layout holds the Qt Charts view, plus the 3-D container while one exists. Animations
// are off, so series and axes are in their final places as soon as render() returns. Strong focus
// lets F1 and Escape reach keyPressEvent.
ChartView::ChartView(QWidget* parent) : QWidget(parent) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  chart_ = new QChart;
  chart_->setAnimationOptions(QChart::NoAnimation);
  chartView_ = new ChartCanvas(chart_, this);
  chartView_->setRenderHint(QPainter::Antialiasing);
  chartView_->setRubberBand(QChartView::RectangleRubberBand);
  stack_->addWidget(chartView_);
  setFocusPolicy(Qt::StrongFocus);
  // On every plot-area change (resize, zoom, new axes), callouts recompute their positions and
  // whichever painter item exists remaps itself. Items that were not created are null and are
  // skipped.
  connect(chart_, &QChart::plotAreaChanged, this, [this] {
    for (ChartCallout* c : callouts_) c->UpdateGeometry();
    for (PlotAreaItem* item : {static_cast<PlotAreaItem*>(manyLines_), static_cast<PlotAreaItem*>(waterfall_),
                               static_cast<PlotAreaItem*>(heatMap_)})
      if (item) item->PlotAreaChanged();
  });
}

ChartView::~ChartView() = default;

// Callouts and painter items are deleted before the series, because callouts are built on a series
// of this chart.
void ChartView::clear() {
  for (ChartCallout* c : callouts_) delete c;
  callouts_.clear();
  delete manyLines_;
  delete waterfall_;
  delete heatMap_;
  manyLines_ = nullptr;
  waterfall_ = nullptr;
  heatMap_ = nullptr;
  // Resetting zoom first means the next scene starts at its own ranges.
  chart_->zoomReset();
  chart_->removeAllSeries();
  // Removing an axis only detaches it from the chart, so each axis is then deleted here.
  for (QAbstractAxis* axis : chart_->axes()) {
    chart_->removeAxis(axis);
    delete axis;
  }
  qtSeries_.clear();
  notes_.clear();
  // The 3-D container is taken out of the stack before it is deleted, so the stack never holds a
  // dangling widget.
  if (graph3D_) {
    stack_->removeWidget(graph3D_->Container());
    delete graph3D_->Container();
    graph3D_.reset();
  }
  stack_->setCurrentWidget(chartView_);
  // Margins are restored because the heat map widens the right margin for its colour scale.
  chart_->setMargins(QMargins(20, 20, 20, 20));
  mode_ = Mode::Plain;
}

// Every call rebuilds from scratch through clear(). qtSeries_ is sized to the full scene, so
// indexes match scene indexes even on paths that leave entries empty. Only active series decide
// whether the chart is 3-D or 2-D.
void ChartView::render(const ChartScene& scene) {
  clear();
  helpContext_ = scene.settings.helpContext;
  chart_->setTitle(QString::fromStdString(scene.settings.title));
  chart_->legend()->setVisible(scene.settings.showLegend);
  qtSeries_.resize(scene.series.size());
  bool any3D = false, any2D = false;
  for (const auto& entry : scene.series) {
    if (!entry.series->Active()) continue;
    (IsThreeD(entry.series->Kind()) ? any3D : any2D) = true;
  }
  if (any3D) {
    if (OpenGlAvailable()) {
      graph3D_ = std::make_unique<Graph3D>(scene, this);
      stack_->addWidget(graph3D_->Container());
      stack_->setCurrentWidget(graph3D_->Container());
      mode_ = Mode::Graph3D;
    } else if (!renderHeatMap(scene)) {
      renderScatter3DAs2D(scene);
    }
  } else if (scene.settings.view3D && any2D) {
    renderWaterfall(scene);
  } else if (scene.series.size() > kManyLines) {
    renderManyLines(scene);
  } else {
    renderPlain(scene);
  }
}

// The right axis is created only when the scene uses it. Legend markers are connected after all
// series exist, so every marker, including the hidden piece markers, gets the click handler.
void ChartView::renderPlain(const ChartScene& scene) {
  const SceneData found = DataOf(scene, true);
  auto* x = MakeAxis(scene.bottom, RangeOf(scene.bottom, found.x));
  auto* left = MakeAxis(scene.left, RangeOf(scene.left, found.left));
  chart_->addAxis(x, Qt::AlignBottom);
  chart_->addAxis(left, Qt::AlignLeft);
  QAbstractAxis* right = nullptr;
  if (scene.UsesRightAxis()) {
    right = MakeAxis(scene.right, RangeOf(scene.right, found.right));
    chart_->addAxis(right, Qt::AlignRight);
  }
  for (size_t i = 0; i < scene.series.size(); ++i)
    addSeries(scene, i, x, scene.series[i].side == ChartAxisSide::Right ? right : left);
  for (QLegendMarker* marker : chart_->legend()->markers())
    connect(marker, &QLegendMarker::clicked, this, [this, marker] { legendMarkerClicked(marker); });
}

// Draws one scene series as one or more Qt series in qtSeries_[index]. The first of them is the
// one the legend shows and the one callouts are anchored to. 3-D kinds leave the entry empty.
void ChartView::addSeries(const ChartScene& scene, size_t index, QAbstractAxis* x, QAbstractAxis* y) {
  const ChartSceneSeries& entry = scene.series[index];
  bool dropped = false;
  const ChartSeries s = Drawable(scene, entry, &dropped);
  if (dropped && !notes_.contains(kLogNote)) notes_ << kLogNote;
  const QString title = QString::fromStdString(s.Title());
  const QColor colour = fromBgr(s.Colour(), s.Transparency());
  auto& made = qtSeries_[index];
  // The pen is 2 pixels wide. When the line is hidden it becomes NoPen, while point markers can
  // still show.
  auto pen_for = [&](const QColor& c) {
    QPen pen(c, 2, QtPen(s.Pen()));
    if (!s.LineVisible()) pen.setStyle(Qt::NoPen);
    return pen;
  };
  switch (s.Kind()) {
    case ChartSeriesKind::Line:
    case ChartSeriesKind::Area:
      // Each colour piece becomes its own Qt series. Neighbouring pieces share their boundary
      // point, so the line has no gap: colours A A B B A A C C on eight points give the pieces
      // 0–2, 2–4, 4–6 and 6–7.
      for (const LinePiece& piece : SplitIntoPieces(s)) {
        const QColor c = fromBgr(piece.colour, s.Transparency());
        auto* upper = new QLineSeries;
        for (size_t k = piece.first; k <= piece.last; ++k) upper->append(s.Points()[k].x, s.Points()[k].y);
        if (s.Kind() == ChartSeriesKind::Line) {
          upper->setPen(pen_for(c));
          if (s.Pointer() != PointerStyle::None) {
            upper->setPointsVisible(true);
            // A pointer size of 0 or less falls back to 6.
            upper->setMarkerSize(s.PointerSize() > 0 ? s.PointerSize() : 6);
          }
          made.push_back(upper);
        } else {
          // Areas reach down to 0 under every piece.
          auto* lower = new QLineSeries;
          // The lower edge copies the piece's x values at height 0, so each area is filled
          // straight down to the axis.
          for (size_t k = piece.first; k <= piece.last; ++k) lower->append(s.Points()[k].x, 0.0);
          auto* area = new QAreaSeries(upper, lower);
          area->setBrush(c);
          area->setPen(s.LineVisible() ? QPen(c.darker(130), 1) : QPen(Qt::NoPen));
          made.push_back(area);
        }
      }
      break;
    case ChartSeriesKind::Point: {
      auto* points = new QScatterSeries;
      points->setMarkerShape(s.Pointer() == PointerStyle::Rectangle ? QScatterSeries::MarkerShapeRectangle
                                                                    : QScatterSeries::MarkerShapeCircle);
      // The model's pointer size is doubled for the Qt marker size. A size of 0 or less falls back
      // to 9.
      points->setMarkerSize(s.PointerSize() > 0 ? s.PointerSize() * 2 : 9);
      points->setColor(colour);
      points->setBorderColor(colour.darker(130));
      for (const ChartPoint& p : s.Points()) {
        // Non-finite points are skipped. The colour is set at count() - 1, the index the point
        // just received, so skipped points do not shift the per-point colours.
        if (!IsFinitePoint(p)) continue;
        points->append(p.x, p.y);
        if (p.colour)
          points->setPointConfiguration(points->count() - 1, {{QXYSeries::PointConfiguration::Color,
                                                               fromBgr(*p.colour, s.Transparency())}});
      }
      made.push_back(points);
      break;
    }
    case ChartSeriesKind::Bar: {
      // Bars stand at their own x values: one outline traced along the base, filled to 0.
      const double half = BarWidth(s) / 2;
      auto* upper = new QLineSeries;
      auto* lower = new QLineSeries;
      std::vector<ChartPoint> bars;
      for (const ChartPoint& p : s.Points())
        if (IsFinitePoint(p)) bars.push_back(p);
      std::sort(bars.begin(), bars.end(), [](auto& a, auto& b) { return a.x < b.x; });
      for (const ChartPoint& p : bars) {
        upper->append(p.x - half, 0.0);
        upper->append(p.x - half, p.y);
        upper->append(p.x + half, p.y);
        upper->append(p.x + half, 0.0);
      }
      // The lower series copies every x of the outline at height 0. The fill therefore covers only
      // the bars: between bars, the upper and lower edges both lie at 0.
      for (const QPointF& u : upper->points()) lower->append(u.x(), 0.0);
      auto* area = new QAreaSeries(upper, lower);
      area->setBrush(colour);
      area->setPen(QPen(colour.darker(140), 1));
      made.push_back(area);
      break;
    }
    case ChartSeriesKind::Point3D:
    case ChartSeriesKind::Surface:
      // Returning here skips registration, so qtSeries_ stays empty for 3-D kinds.
      return;  // drawn by the 3-D paths
  }
  // Inactive series are still added, only hidden, so a legend click can show them again.
  for (size_t k = 0; k < made.size(); ++k) {
    QAbstractSeries* q = made[k];
    q->setName(title);
    chart_->addSeries(q);
    q->attachAxis(x);
    q->attachAxis(y);
    q->setVisible(s.Active());
    connectSeries(q, index);
    // One legend entry per scene series, however many pieces it is drawn in.
    if (k > 0)
      for (QLegendMarker* marker : chart_->legend()->markers(q)) marker->setVisible(false);
  }
  // Callouts are made only for visible series with marks on. They map through the first piece,
  // since every piece shares the same axes.
  if (made.empty() || !s.MarksVisible() || !s.Active()) return;
  for (size_t k = 0; k < s.Count(); ++k) {
    const ChartPoint& p = s.Points()[k];
    if (p.mark.empty() || !IsFinitePoint(p)) continue;
    auto* callout = new ChartCallout(chart_, made.front(), QPointF(p.x, p.y), QString::fromStdString(p.mark));
    // The handler reports the scene series, the point index and the dropped x. The view itself
    // never moves the point.
    callout->SetDropHandler([this, index, k](double dropX) { emit markDropped(int(index), int(k), dropX); });
    callouts_.push_back(callout);
  }
}

void ChartView::connectSeries(QAbstractSeries* series, size_t index) {
  // Leave events (state false) are ignored. An enter event emits the coordinates and shows them as
  // the view's tooltip.
  auto hovered = [this](QPointF near, bool state) {
    if (!state) return;
    emit pointHovered(near.x(), near.y());
    chartView_->setToolTip(QStringLiteral("%1, %2").arg(near.x()).arg(near.y()));
  };
  auto clicked = [this, index] { emit seriesClicked(int(index)); };
  if (auto* xy = qobject_cast<QXYSeries*>(series)) {
    connect(xy, &QXYSeries::clicked, this, clicked);
    connect(xy, &QXYSeries::hovered, this, [xy, hovered](const QPointF& at, bool state) {
      // Report the nearest point of the series, not the mouse position.
      const auto points = xy->points();
      if (points.isEmpty()) return;
      // The nearest point is chosen by x distance alone. On a tie, min_element keeps the earlier
      // point.
      auto nearest = std::min_element(points.begin(), points.end(), [&](auto& a, auto& b) {
        return std::fabs(a.x() - at.x()) < std::fabs(b.x() - at.x());
      });
      hovered(*nearest, state);
    });
  } else if (auto* area = qobject_cast<QAreaSeries*>(series)) {
    connect(area, &QAreaSeries::clicked, this, clicked);
    connect(area, &QAreaSeries::hovered, this, [area, hovered](const QPointF& at, bool state) {
      // Areas search their upper edge. For bars this is the outline, so hovering reports a bar
      // corner.
      const auto points = area->upperSeries()->points();
      if (points.isEmpty()) return;
      auto nearest = std::min_element(points.begin(), points.end(), [&](auto& a, auto& b) {
        return std::fabs(a.x() - at.x()) < std::fabs(b.x() - at.x());
      });
      hovered(*nearest, state);
    });
  }
}

// Finds the scene series whose pieces include the clicked marker's series. Visibility flips from
// that series' first piece, and all its pieces follow together.
void ChartView::legendMarkerClicked(QLegendMarker* marker) {
  for (const auto& made : qtSeries_) {
    if (std::find(made.begin(), made.end(), marker->series()) == made.end()) continue;
    const bool show = !made.front()->isVisible();
    for (QAbstractSeries* q : made) q->setVisible(show);
    for (ChartCallout* c : callouts_) c->setVisible(show);
    // The entry stays, dimmed, so the series can be shown again.
    marker->setVisible(true);
    QColor label = marker->labelBrush().color();
    label.setAlphaF(show ? 1.0f : 0.4f);
    marker->setLabelBrush(label);
    // Showing the series again would also show the piece markers, so every piece after the first
    // is hidden again.
    for (size_t k = 1; k < made.size(); ++k)
      for (QLegendMarker* m : chart_->legend()->markers(made[k])) m->setVisible(false);
  }
}

// Uses the first horizontal and first vertical axis. The item gets no ranges when either is
// missing or is not a QValueAxis. After that, every range change on either axis, such as a zoom,
// is passed on to the item.
void ChartView::attachItem(PlotAreaItem* item) {
  auto axes_x = chart_->axes(Qt::Horizontal), axes_y = chart_->axes(Qt::Vertical);
  auto* ax = axes_x.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes_x.front());
  auto* ay = axes_y.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes_y.front());
  if (!ax || !ay) return;
  item->SetRanges({ax->min(), ax->max()}, {ay->min(), ay->max()});
  // Zooming changes the ranges the item maps with.
  auto follow = [item, ax, ay] { item->SetRanges({ax->min(), ax->max()}, {ay->min(), ay->max()}); };
  connect(ax, &QValueAxis::rangeChanged, this, follow);
  connect(ay, &QValueAxis::rangeChanged, this, follow);
}

void ChartView::renderManyLines(const ChartScene& scene) {
  mode_ = Mode::ManyLines;
  chart_->legend()->setVisible(false);
  // Both logarithmic flags are cleared, so DataOf keeps values at or below 0 and the axes are
  // linear.
  ChartScene linear = scene;  // the painter maps linearly
  linear.bottom.logarithmic = linear.left.logarithmic = false;
  const SceneData found = DataOf(linear, true);
  AxisData y = found.left;
  // There is only one vertical axis here, so the right-axis extent is folded into the left one.
  // Adding its minimum and maximum is enough.
  if (!found.right.Empty()) y.Add(found.right.Min()), y.Add(found.right.Max());
  chart_->addAxis(MakeAxis(linear.bottom, RangeOf(linear.bottom, found.x)), Qt::AlignBottom);
  chart_->addAxis(MakeAxis(linear.left, RangeOf(linear.left, y)), Qt::AlignLeft);
  manyLines_ = new ManyLinesItem(chart_);
  std::vector<QPointF> points;
  for (const auto& entry : scene.series) {
    const ChartSeries& s = *entry.series;
    if (!s.Active() || IsThreeD(s.Kind())) continue;
    points.clear();
    for (const ChartPoint& p : s.Points()) points.emplace_back(p.x, p.y);
    QPen pen(fromBgr(s.Colour(), s.Transparency()), 1, QtPen(s.Pen()));
    manyLines_->AddLine(points, pen);
  }
  attachItem(manyLines_);
}

// No Qt axes are added here, so the waterfall is given its ranges and label formats directly
// instead of through attachItem. The legend is hidden.
void ChartView::renderWaterfall(const ChartScene& scene) {
  mode_ = Mode::Waterfall;
  chart_->legend()->setVisible(false);
  ChartScene linear = scene;
  linear.bottom.logarithmic = linear.left.logarithmic = false;
  const SceneData found = DataOf(linear, true);
  waterfall_ = new WaterfallItem(chart_);
  waterfall_->SetRanges(RangeOf(linear.bottom, found.x), RangeOf(linear.left, found.left));
  waterfall_->SetAxisFormats(scene.bottom.labelFormat, scene.left.labelFormat);
  std::vector<const ChartSeries*> layers;
  for (const auto& entry : scene.series)
    if (entry.series->Active() && !IsThreeD(entry.series->Kind())) layers.push_back(entry.series);
  // Layers are ordered by DepthOrder. The stable sort keeps scene order among series with equal
  // depth.
  std::stable_sort(layers.begin(), layers.end(),
                   [](auto* a, auto* b) { return a->DepthOrder() < b->DepthOrder(); });
  for (const ChartSeries* s : layers) {
    std::vector<QPointF> points;
    for (const ChartPoint& p : s->Points()) points.emplace_back(p.x, p.y);
    // The last argument marks areas and bars as filled layers.
    waterfall_->AddLayer(QString::fromStdString(s->Title()), points, fromBgr(s->Colour(), s->Transparency()),
                         s->Kind() == ChartSeriesKind::Area || s->Kind() == ChartSeriesKind::Bar);
  }
}

// Uses the first active surface whose grid can be built. It returns false when there is none, and
// render() then falls back to the scatter path. The one-by-one surface in the tests takes that
// fallback.
bool ChartView::renderHeatMap(const ChartScene& scene) {
  for (const auto& entry : scene.series) {
    if (entry.series->Kind() != ChartSeriesKind::Surface || !entry.series->Active()) continue;
    auto grid = GridOf(*entry.series);
    if (!grid) continue;
    mode_ = Mode::HeatMap;
    chart_->legend()->setVisible(false);
    chart_->setMargins(QMargins(20, 20, 80, 20));  // room for the colour scale
    // Extends the range half a cell beyond the first and last centres. Example: centres 0, 1, 2
    // give −0.5 to 2.5. It reads v[1] and v[size−2], so it relies on at least two values per grid
    // axis.
    auto edges = [](const std::vector<double>& v) {
      AxisData d;
      d.Add(v.front() - (v[1] - v[0]) / 2);
      d.Add(v.back() + (v.back() - v[v.size() - 2]) / 2);
      return d;
    };
    // The grid's z values run up the left axis, under the depth axis settings, so that axis is
    // forced visible and linear.
    ChartAxisSettings bottom = scene.bottom, depth = scene.depth;
    bottom.logarithmic = depth.logarithmic = false;
    depth.visible = true;
    chart_->addAxis(MakeAxis(bottom, RangeOf(bottom, edges(grid->xs))), Qt::AlignBottom);
    chart_->addAxis(MakeAxis(depth, RangeOf(depth, edges(grid->zs))), Qt::AlignLeft);
    heatMap_ = new HeatMapItem(chart_);
    heatMap_->SetGrid(grid->xs, grid->zs, grid->heights);
    attachItem(heatMap_);
    return true;
  }
  return false;
}

// Collects finite points from every active series, whatever their kind. std::map orders the groups
// by ascending z, and each distinct z gets one scatter. Example: z values 10, 10 and 20 give two
// scatters, the first holding two points.
void ChartView::renderScatter3DAs2D(const ChartScene& scene) {
  mode_ = Mode::Scatter3DAs2D;
  // The legend is forced on, because it is the only place the z value of each colour is named.
  chart_->legend()->setVisible(true);
  AxisData xs, ys;
  std::map<double, QScatterSeries*> byZ;
  for (const auto& entry : scene.series) {
    if (!entry.series->Active()) continue;
    for (const ChartPoint& p : entry.series->Points()) {
      if (!IsFinitePoint(p) || !std::isfinite(p.z)) continue;
      QScatterSeries*& s = byZ[p.z];
      if (!s) s = new QScatterSeries;
      s->append(p.x, p.y);
      xs.Add(p.x);
      ys.Add(p.y);
    }
  }
  ChartAxisSettings bottom = scene.bottom, left = scene.left;
  bottom.logarithmic = left.logarithmic = false;
  auto* ax = MakeAxis(bottom, RangeOf(bottom, xs));
  auto* ay = MakeAxis(left, RangeOf(left, ys));
  chart_->addAxis(ax, Qt::AlignBottom);
  chart_->addAxis(ay, Qt::AlignLeft);
  const QString prefix = scene.depth.title.empty()
                             ? QStringLiteral("z = ")
                             : QString::fromStdString(scene.depth.title) + QStringLiteral(" = ");
  int k = 0;
  for (auto& [z, s] : byZ) {
    s->setName(prefix + QString::fromStdString(FormatAxisLabel(z, kGroupedLabelFormat)));
    // Hues step 47 degrees around the colour wheel, wrapping at 360, so neighbouring z groups get
    // clearly different colours.
    s->setColor(QColor::fromHsv((k++ * 47) % 360, 200, 220));
    s->setMarkerSize(8);
    chart_->addSeries(s);
    s->attachAxis(ax);
    s->attachAxis(ay);
  }
}

// An index past the end returns an empty list instead of failing.
std::vector<QAbstractSeries*> ChartView::qtSeriesOf(size_t i) const {
  return i < qtSeries_.size() ? qtSeries_[i] : std::vector<QAbstractSeries*>{};
}

// Only the 3-D graph and the waterfall react to the view. In other modes this does nothing.
void ChartView::setView(double rotation, double elevation, double zoom) {
  if (graph3D_) graph3D_->SetView(rotation, elevation, zoom);
  if (waterfall_) waterfall_->SetView(rotation, elevation, zoom);
}

void ChartView::resetZoom() {
  chart_->zoomReset();
}

// A 3-D graph is painted from its own rendered image. The 2-D chart is temporarily laid out at the
// target size and then restored.
void ChartView::paintChart(QPainter& painter, const QRectF& target) {
  if (graph3D_) {
    painter.drawImage(target, toImage(target.size().toSize()));
    return;
  }
  // Lay the chart out at the target's size so text keeps its size and the items follow.
  const QRectF old = chart_->geometry();
  chart_->setGeometry(QRectF(old.topLeft(), target.size()));
  // Flushes the layout requests, so the new geometry is in place before rendering. The same flush
  // after restoring puts the on-screen layout back at once.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  chartView_->scene()->render(&painter, target, QRectF(old.topLeft(), target.size()));
  chart_->setGeometry(old);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QImage ChartView::toImage(QSize size) {
  if (graph3D_) return graph3D_->RenderToImage(size);
  // The image is filled white first, so uncovered areas are not transparent in exports.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  paintChart(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

// F1 requests help with the context the current scene gave. Escape resets the zoom. Every other
// key goes to the base class.
void ChartView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    emit helpRequested(helpContext_);
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    resetZoom();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace qf
