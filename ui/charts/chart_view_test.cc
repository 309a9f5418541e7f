// The renderer against scenes built by hand: what Qt objects a scene becomes, with their
// points, colours and axes, and the stand-ins where Qt has no fitting series or no OpenGL.
#include "ui/charts/chart_view.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "scenario/graph_series_scene.h"
#include "stats/pdf_vector_chart.h"
#include "stats/random.h"
#include "ui/charts/chart_callout.h"
#include "ui/charts/chart_colour.h"
#include "ui/charts/chart_items.h"
#include "ui/charts/chart_test_support.h"

namespace qf {

using test::MakeSeries;

namespace {

// Three distinct colours in the model's own colour format, used to give neighbouring pieces
// different colours.
constexpr ChartColour kA = 255, kB = 65280, kC = 16711680;

// Returns an XY series' points, or the upper outline of an area series.
QList<QPointF> PointsOf(QAbstractSeries* s) {
  if (auto* xy = qobject_cast<QXYSeries*>(s)) return xy->points();
  return qobject_cast<QAreaSeries*>(s)->upperSeries()->points();
}

// Returns the first axis with that alignment, cast to QValueAxis. A category axis passes the cast,
// because QCategoryAxis derives from QValueAxis. It returns null when no axis matches or the cast
// fails.
QValueAxis* Axis(QChart* chart, Qt::Alignment side) {
  for (QAbstractAxis* a : chart->axes())
    if (a->alignment() == side) return qobject_cast<QValueAxis*>(a);
  return nullptr;
}

// The fixed seed makes the 2000 observations, and so the density and its limit label, the same on
// every run.
TGraphPDFVector StateDensity() {
  TGraphPDFVector p;
  p.SetBoundaries(1.0, 0.0);
  p.SetGrid(1.14, -0.14);
  TRan ran(7);
  for (int i = 0; i < 2000; ++i) p.AddObservation(0.5 + 0.12 * ran.NormalDeviate());
  p.NormaliseHistogram();
  p.ChooseBandwidth();
  p.ComputeDensity();
  p.CalculateStatistics();
  return p;
}

}  // namespace

class ChartViewTest : public QObject {
  Q_OBJECT

 private slots:
  // Set before any view exists, so every test takes the paths without OpenGL: heat map and scatter
  // instead of the 3-D graph.
  void initTestCase() { qputenv("QUILLFIN_NO_GL", "1"); }

  // Each case gives a model colour and the red, green and blue it must become. The last check
  // shows that a transparency of 50 gives alpha 128.
  void fromBgrSwapsRedAndBlue() {
    const struct {
      ChartColour bgr;
      int r, g, b;
    } cases[] = {{8388608, 0, 0, 128},
                 {255, 255, 0, 0},
                 {65280, 0, 255, 0},
                 {14934203, 187, 224, 227},
                 {10053222, 102, 102, 153}};
    for (const auto& c : cases) QCOMPARE(fromBgr(c.bgr), QColor(c.r, c.g, c.b));
    QCOMPARE(fromBgr(255, 50).alpha(), 128);
  }

  // Point i has y = i % 3 and the colour listed at i. Four pieces are expected; each shares its
  // last point with the next piece's first, and the final piece has only two points.
  void aColouredLineIsSplitIntoPiecesSharingTheirEdges() {
    ChartSeries s;
    const ChartColour colours[] = {kA, kA, kB, kB, kA, kA, kC, kC};
    for (int i = 0; i < 8; ++i) {
      s.Add({double(i), double(i % 3), 0.0, colours[i], {}});
    }
    ChartScene scene;
    scene.Add(s);
    ChartView view;
    view.render(scene);
    const auto made = view.qtSeriesOf(0);
    QCOMPARE(made.size(), size_t(4));
    const std::vector<std::vector<int>> expected = {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}, {6, 7}};
    const ChartColour pieceColour[] = {kA, kB, kA, kC};
    for (size_t k = 0; k < 4; ++k) {
      auto* line = qobject_cast<QLineSeries*>(made[k]);
      QVERIFY(line);
      QCOMPARE(line->count(), qsizetype(expected[k].size()));
      for (size_t j = 0; j < expected[k].size(); ++j) QCOMPARE(line->at(int(j)).x(), double(expected[k][j]));
      QCOMPARE(line->pen().color(), fromBgr(pieceColour[k]));
    }
  }

  // The limit splits the area at the label's point. Both pieces must meet there, and the single
  // callout must stay on that point through a resize.
  void aLimitAreaIsSplitAtItsLabelWhoseCalloutFollowsThePoint() {
    TGraphPDFVector density = StateDensity();
    ChartSeries s(ChartSeriesKind::Area);
    s.SetMarksVisible(true);
    density.FillSeriesWithLimit(s, 0.4);
    const size_t at = size_t(density.GetLabelIndex()[0]);
    ChartScene scene;
    scene.Add(s);
    ChartView view;
    view.resize(640, 480);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.render(scene);
    const auto made = view.qtSeriesOf(0);
    QCOMPARE(made.size(), size_t(2));
    auto* outside = qobject_cast<QAreaSeries*>(made[0]);
    auto* inside = qobject_cast<QAreaSeries*>(made[1]);
    QVERIFY(outside && inside);
    QCOMPARE(outside->brush().color(), fromBgr(kPdfOutsideColour));
    QCOMPARE(inside->brush().color(), fromBgr(kPdfInsideColour));
    QCOMPARE(outside->upperSeries()->points().last().x(), s.Points()[at].x);
    QCOMPARE(inside->upperSeries()->points().first().x(), s.Points()[at].x);
    QCOMPARE(inside->lowerSeries()->points().first().y(), 0.0);
    QCOMPARE(view.callouts().size(), size_t(1));
    ChartCallout* callout = view.callouts()[0];
    QCOMPARE(callout->Text(), QString::fromStdString(density.GetLabels()[0]));
    auto check_anchor = [&] {
      const QPointF want = view.chart()->mapToPosition(QPointF(s.Points()[at].x, s.Points()[at].y), made[0]);
      QVERIFY(QLineF(callout->Anchor(), want).length() <= 1.0);
    };
    // Events are processed before each anchor check, so plotAreaChanged has repositioned the
    // callout.
    QCoreApplication::processEvents();
    check_anchor();
    view.resize(900, 700);
    QCoreApplication::processEvents();
    check_anchor();
    // Dragged along x, the mark reports where it was dropped; the data decides what moves.
    QSignalSpy dropped(&view, &ChartView::markDropped);
    QGraphicsView* canvas = view.chartView();
    const QPoint from = canvas->mapFromScene(callout->mapToScene(callout->boundingRect().center()));
    auto on_canvas = [&](QPointF chartPoint) {
      return canvas->mapFromScene(view.chart()->mapToScene(chartPoint));
    };
    const QPoint target = on_canvas(view.chart()->mapToPosition(QPointF(0.7, 0), made[0]));
    // The pointer moves by the distance from the anchor to x = 0.7, keeping its offset inside the
    // box. The y value stays the same, so the drag runs along x only.
    const QPoint to(target.x() + from.x() - on_canvas(callout->Anchor()).x(), from.y());
    QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas->viewport(), to);
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, to);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped[0][0].toInt(), 0);
    QCOMPARE(dropped[0][1].toInt(), int(at));
    // Within a few pixels of the target: the press lands on the box, whole pixels apart.
    constexpr double kFewPixels = 0.05;
    // The reported x must lie past the point's own x and within kFewPixels of 0.7.
    QVERIFY(dropped[0][2].toDouble() > s.Points()[at].x);
    QVERIFY(std::abs(dropped[0][2].toDouble() - 0.7) < kFewPixels);
  }

  // The right axis must take its range (0 to 1) and title from the right series alone, while the
  // left axis keeps the other series' maximum of 300.
  void aRightAxisSeriesGetsItsOwnAxis() {
    ChartSeries left = MakeSeries(ChartSeriesKind::Line, "Biomass", {{0, 100}, {1, 300}});
    ChartSeries right = MakeSeries(ChartSeriesKind::Line, "Control", {{0, 0}, {1, 1}});
    ChartScene scene;
    scene.right.title = " Control";
    scene.Add(left);
    scene.Add(right, ChartAxisSide::Right);
    ChartView view;
    view.render(scene);
    QValueAxis* axis = Axis(view.chart(), Qt::AlignRight);
    QVERIFY(axis);
    QCOMPARE(axis->min(), 0.0);
    QCOMPARE(axis->max(), 1.0);
    QCOMPARE(axis->titleText(), QString(" Control"));
    QVERIFY(view.qtSeriesOf(1)[0]->attachedAxes().contains(axis));
    QCOMPARE(Axis(view.chart(), Qt::AlignLeft)->max(), 300.0);
  }

  // The NaN point splits the line into two pieces, the second starting at x = 3. The y range still
  // spans only the finite values, 1 to 5.
  void aNanBreaksTheLineAndKeepsTheRangesFinite() {
    ChartSeries s =
        MakeSeries(ChartSeriesKind::Line, "Catch", {{0, 1}, {1, 2}, {2, std::nan("")}, {3, 4}, {4, 5}});
    ChartScene scene;
    scene.Add(s);
    ChartView view;
    view.render(scene);
    QCOMPARE(view.qtSeriesOf(0).size(), size_t(2));
    QCOMPARE(PointsOf(view.qtSeriesOf(0)[1]).first().x(), 3.0);
    QValueAxis* y = Axis(view.chart(), Qt::AlignLeft);
    QVERIFY(std::isfinite(y->min()) && std::isfinite(y->max()));
    QCOMPARE(y->min(), 1.0);
    QCOMPARE(y->max(), 5.0);
  }

  // A flat line at 5 must get a range around 5 rather than a zero-width one. An empty scene,
  // rendered into the same view, must fall back to 0 to 1.
  void aFlatLineAndAnEmptyChartGetRangesAroundTheirValues() {
    ChartSeries flat = MakeSeries(ChartSeriesKind::Line, "Flat", {{0, 5}, {1, 5}});
    ChartScene scene;
    scene.Add(flat);
    ChartView view;
    view.render(scene);
    QValueAxis* y = Axis(view.chart(), Qt::AlignLeft);
    QVERIFY(y->min() < 5.0 && y->max() > 5.0);
    ChartScene empty;
    view.render(empty);
    QCOMPARE(Axis(view.chart(), Qt::AlignBottom)->min(), 0.0);
    QCOMPARE(Axis(view.chart(), Qt::AlignBottom)->max(), 1.0);
  }

  // A fixed x axis with increment 1000 must become a category axis, with grouped labels on each
  // value. The y increment of 10000 with the scientific format must give three labels.
  void axesCarryTitlesIncrementsAndBothLabelFormats() {
    ChartSeries s = MakeSeries(ChartSeriesKind::Line, "Rent", {{0, 0}, {4000, 25000}});
    ChartScene scene;
    scene.bottom.title = "Effort";
    scene.bottom.automatic = false;
    scene.bottom.minimum = 0;
    scene.bottom.maximum = 4000;
    scene.bottom.increment = 1000;
    scene.left.labelFormat = kScientificLabelFormat;
    scene.left.increment = 10000;
    scene.Add(s);
    ChartView view;
    view.render(scene);
    auto* x = qobject_cast<QCategoryAxis*>(Axis(view.chart(), Qt::AlignBottom));
    QVERIFY(x);
    QCOMPARE(x->titleText(), QString("Effort"));
    QCOMPARE(x->categoriesLabels(), QStringList({"0", "1,000", "2,000", "3,000", "4,000"}));
    QCOMPARE(x->endValue("3,000"), 3000.0);
    QCOMPARE(x->labelsPosition(), QCategoryAxis::AxisLabelsPositionOnValue);
    QCOMPARE(x->tickInterval(), 1000.0);
    auto* y = qobject_cast<QCategoryAxis*>(Axis(view.chart(), Qt::AlignLeft));
    QCOMPARE(y->categoriesLabels(), QStringList({"0.00E+00", "1.00E+04", "2.00E+04"}));
  }

  // The points at y = −1 and y = 0 are dropped, leaving two. One note must report it, and the
  // series' last attached axis must be logarithmic.
  void aLogarithmicAxisLeavesOutValuesAtOrBelowZeroAndSaysSo() {
    ChartSeries s = MakeSeries(ChartSeriesKind::Line, "F", {{1, -1}, {2, 0}, {3, 10}, {4, 100}});
    ChartScene scene;
    scene.left.logarithmic = true;
    scene.Add(s);
    ChartView view;
    view.render(scene);
    QVERIFY(qobject_cast<QLogValueAxis*>(view.qtSeriesOf(0)[0]->attachedAxes().last()));
    QCOMPARE(PointsOf(view.qtSeriesOf(0)[0]).size(), qsizetype(2));
    QCOMPARE(view.notes().size(), qsizetype(1));
  }

  // Only point 1 gets a point colour. Index 1 and index 6 of the bar outline are the corners
  // traced in addSeries. The hidden series exists but is invisible, and its values up to 60 must
  // not reach the left axis, whose maximum stays 6.
  void pointsBarsAndHiddenSeries() {
    ChartSeries points = MakeSeries(ChartSeriesKind::Point, "Observed", {{0, 1}, {1, 2}, {2, 3}});
    points.PointAt(1).colour = kB;
    ChartSeries bars = MakeSeries(ChartSeriesKind::Bar, "Catch", {{1990, 4}, {1992, 6}});
    ChartSeries hidden = MakeSeries(ChartSeriesKind::Line, "Off", {{0, 50}, {1, 60}});
    hidden.SetActive(false);
    ChartScene scene;
    scene.Add(points);
    scene.Add(bars);
    scene.Add(hidden);
    ChartView view;
    view.render(scene);
    auto* scatter = qobject_cast<QScatterSeries*>(view.qtSeriesOf(0)[0]);
    QVERIFY(scatter);
    QCOMPARE(scatter->pointConfiguration(1).value(QXYSeries::PointConfiguration::Color).value<QColor>(),
             fromBgr(kB));
    QVERIFY(scatter->pointConfiguration(0).isEmpty());
    // Bars stand at their own x values, 0.8 of the smallest gap wide.
    const auto outline = PointsOf(view.qtSeriesOf(1)[0]);
    QCOMPARE(outline[1], QPointF(1989.2, 4));
    QCOMPARE(outline[6], QPointF(1992.8, 6));
    QVERIFY(!view.qtSeriesOf(2)[0]->isVisible());
    QCOMPARE(Axis(view.chart(), Qt::AlignLeft)->max(), 6.0);
  }

  // The click lands on series B's line at x = 0.5, mapped into viewport pixels, and must report
  // scene index 1.
  void aClickOnASeriesReportsItsIndex() {
    ChartSeries a = MakeSeries(ChartSeriesKind::Line, "A", {{0, 0}, {1, 0}});
    ChartSeries b = MakeSeries(ChartSeriesKind::Line, "B", {{0, 1}, {1, 1}});
    ChartScene scene;
    scene.Add(a);
    scene.Add(b);
    ChartView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.render(scene);
    QCoreApplication::processEvents();
    QSignalSpy clicked(&view, &ChartView::seriesClicked);
    const QPointF at = view.chart()->mapToPosition(QPointF(0.5, 1.0), view.qtSeriesOf(1)[0]);
    QTest::mouseClick(view.chartView()->viewport(), Qt::LeftButton, {}, view.chartView()->mapFromScene(at));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked[0][0].toInt(), 1);
  }

  // 500 lines exceed kManyLines, so no Qt series are made. The image check shows the painter item
  // draws into exports through toImage.
  void manyTrajectoriesBecomeOnePainterItem() {
    const auto lines = test::MakeTrajectories(500, 50, 255);
    ChartScene scene;
    for (const auto& s : lines) scene.Add(s);
    ChartView view;
    view.render(scene);
    QCOMPARE(view.mode(), ChartView::Mode::ManyLines);
    QVERIFY(view.manyLines());
    QCOMPARE(view.manyLines()->LineCount(), size_t(500));
    QVERIFY(view.chart()->series().isEmpty());
    QVERIFY(test::HoldsColour(view.toImage(QSize(800, 600)), QColor(255, 0, 0), 40));
  }

  // With view3D set and no OpenGL, a 3-by-3 surface becomes a 3-by-3 heat map with the depth title
  // on the left axis. Rendering a 1-by-1 surface into the same view gives a single scatter and
  // leaves no heat map behind.
  void withoutOpenGlASurfaceIsAHeatMapAndAOneByOneSurfaceIsPoints() {
    ChartSeries surface = test::MakeSurface(3);
    ChartScene scene;
    scene.settings.view3D = true;
    scene.depth.title = "Time";
    scene.Add(surface);
    ChartView view;
    view.render(scene);
    QCOMPARE(view.mode(), ChartView::Mode::HeatMap);
    QCOMPARE(view.heatMap()->Columns(), 3);
    QCOMPARE(view.heatMap()->Rows(), 3);
    QVERIFY(view.heatMap()->CellColour(0, 0) != view.heatMap()->CellColour(2, 2));
    QCOMPARE(Axis(view.chart(), Qt::AlignLeft)->titleText(), QString("Time"));
    ChartSeries one = test::MakeSurface(1);
    ChartScene single;
    single.Add(one);
    view.render(single);
    QCOMPARE(view.mode(), ChartView::Mode::Scatter3DAs2D);
    QCOMPARE(view.chart()->series().size(), qsizetype(1));
    QVERIFY(!view.heatMap());
  }

  // Two points share z = 10 and one has z = 20. This gives two scatters, ordered by ascending z,
  // so the first holds two points.
  void pointsIn3DBecomeOneScatterPerZ() {
    ChartSeries s(ChartSeriesKind::Point3D);
    s.Add3D(0, 1, 10);
    s.Add3D(1, 2, 10);
    s.Add3D(0, 3, 20);
    ChartScene scene;
    scene.Add(s);
    ChartView view;
    view.render(scene);
    QCOMPARE(view.mode(), ChartView::Mode::Scatter3DAs2D);
    QCOMPARE(view.chart()->series().size(), qsizetype(2));
    QCOMPARE(qobject_cast<QScatterSeries*>(view.chart()->series()[0])->count(), qsizetype(2));
  }

  // Four 2-D lines with view3D set become four waterfall layers with their titles in scene order.
  // Changing the view must move the last layer's offset.
  void fourLinesInThreeDAreAWaterfallOfFourLayers() {
    std::vector<ChartSeries> lines;
    for (int k = 0; k < 4; ++k)
      lines.push_back(MakeSeries(ChartSeriesKind::Line, "", {{0, double(k)}, {1, k + 1.0}}));
    for (int k = 0; k < 4; ++k) lines[size_t(k)].SetTitle("Step " + std::to_string(k));
    ChartScene scene;
    scene.settings.view3D = true;
    for (const auto& s : lines) scene.Add(s);
    ChartView view;
    view.resize(640, 480);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.render(scene);
    QCOMPARE(view.mode(), ChartView::Mode::Waterfall);
    QCOMPARE(view.waterfall()->LayerCount(), size_t(4));
    for (size_t k = 0; k < 4; ++k) QCOMPARE(view.waterfall()->LayerTitle(k), QString("Step %1").arg(k));
    const QPointF before = view.waterfall()->LayerOffset(3);
    view.setView(150, 350, 100);
    QVERIFY(view.waterfall()->LayerOffset(3) != before);
  }

  // A result page converted by SceneOfPage must keep its title and three series. F1 must emit the
  // page's help context, 8210.
  void aResultGroupPageRendersThroughItsScene() {
    TGraphSeries group;
    group.SetTitle("Equilibrium Yield");
    group.SetXTitle("Effort");
    group.SetSeriesCount(3);
    for (int k = 0; k < 3; ++k) group.AddPoint(k, k + 1.0, 0.5);
    group.SetHelpContext(8210);
    ChartView view;
    QSignalSpy help(&view, &ChartView::helpRequested);
    view.render(SceneOfPage(group));
    QCOMPARE(view.chart()->title(), QString("Equilibrium Yield"));
    QCOMPARE(view.chart()->series().size(), qsizetype(3));
    QTest::keyClick(&view, Qt::Key_F1);
    QCOMPARE(help.count(), 1);
    QCOMPARE(help[0][0].toInt(), 8210);
  }
};

}  // namespace qf

QTEST_MAIN(qf::ChartViewTest)
#include "chart_view_test.moc"
