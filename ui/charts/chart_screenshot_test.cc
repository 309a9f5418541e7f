// Pictures of a chart of every kind on a real display, written to the screenshots folder; each
// must hold its series colour. 3-D graphs are pictured where OpenGL works.
#include <QDir>
#include <QTest>

#include "ui/charts/chart_3d.h"
#include "ui/charts/chart_colour.h"
#include "ui/charts/chart_test_support.h"
#include "ui/charts/chart_view.h"

namespace qf {

using test::MakeSeries;

// Renders each chart kind in a shown 800 x 560 ChartView, saves one PNG per chart to the
// screenshots folder, and checks that each picture holds the expected colour.
class ChartScreenshotTest : public QObject {
  Q_OBJECT

  QDir dir_;

  void Shoot(const ChartScene& scene, const char* name, QColor colour) {
    ChartView view;
    view.resize(800, 560);
    view.show();
    // Waits until the window is exposed; if it never is, the check fails and the shot stops here.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.render(scene);
    // A short wait lets the view repaint after render.
    QTest::qWait(50);
    // A 3-D view is captured with toImage at the view's size, and every other mode by grabbing the
    // widget.
    const QImage image =
        view.mode() == ChartView::Mode::Graph3D ? view.toImage(QSize(800, 560)) : view.grab().toImage();
    QVERIFY2(image.save(dir_.filePath(QString::fromLatin1(name) + ".png")), name);
    // 3-D pictures are judged by hue, since lighting shades them, and the others by colour within
    // 40 per channel.
    const bool held = view.mode() == ChartView::Mode::Graph3D ? test::HoldsHue(image, colour)
                                                              : test::HoldsColour(image, colour, 40);
    QVERIFY2(held, name);
  }

 private slots:
  void initTestCase() {
    // QUILLFIN_SCREENSHOTS names the output folder, which defaults to screenshots in the working
    // directory and is created if missing.
    const QString where = qEnvironmentVariable("QUILLFIN_SCREENSHOTS", "screenshots");
    QVERIFY(QDir().mkpath(where));
    dir_ = QDir(where);
  }

  void aColouredLineWithMarks() {
    ChartSeries s;
    s.SetTitle("Resource state");
    s.SetMarksVisible(true);
    for (int i = 0; i <= 20; ++i)
      s.Add({i * 0.05, 0.2 + 0.6 * i / 20.0, 0.0, i < 10 ? 255u : 8388608u, i == 10 ? "P = 0.42" : ""});
    ChartScene scene;
    scene.settings.title = "Resource States";
    scene.bottom.title = "Control";
    scene.left.title = "State";
    scene.Add(s);
    Shoot(scene, "chart_line_marks", fromBgr(255));
  }

  void anAreaPointsAndBars() {
    ChartSeries area =
        MakeSeries(ChartSeriesKind::Area, "Density", {{0, 0}, {1, 2}, {2, 3}, {3, 1.5}, {4, 0.2}}, 14934203);
    ChartScene a;
    a.settings.title = "Probability Density Function";
    a.Add(area);
    Shoot(a, "chart_area", fromBgr(14934203));
    ChartSeries points =
        MakeSeries(ChartSeriesKind::Point, "Observed", {{1, 2}, {2, 2.5}, {3, 2.2}, {4, 3.1}}, 255);
    ChartSeries expected =
        MakeSeries(ChartSeriesKind::Line, "Expected", {{1, 2.1}, {2, 2.3}, {3, 2.6}, {4, 2.9}});
    ChartScene p;
    p.settings.title = "Observed Expected";
    p.settings.showLegend = true;
    p.Add(points);
    p.Add(expected);
    Shoot(p, "chart_points", fromBgr(255));
    ChartSeries bars =
        MakeSeries(ChartSeriesKind::Bar, "Catch", {{1990, 40}, {1991, 55}, {1993, 30}, {1994, 62000}}, 65280);
    ChartScene b;
    b.settings.title = "Catch";
    b.left.labelFormat = kScientificLabelFormat;
    b.Add(bars);
    Shoot(b, "chart_bars", fromBgr(65280));
  }

  void manyLinesAndAWaterfall() {
    // 500 lines of 50 points each, all in one colour.
    const auto lines = test::MakeTrajectories(500, 50, 10053222);
    ChartScene many;
    many.settings.title = "Trajectories";
    for (const auto& s : lines) many.Add(s);
    Shoot(many, "chart_many_lines", fromBgr(10053222));
    std::vector<ChartSeries> steps;
    for (int k = 0; k < 4; ++k) {
      ChartSeries s(ChartSeriesKind::Area);
      s.SetTitle("Step " + std::to_string(k));
      s.SetColour(k == 0 ? 255 : 14934203);
      for (int i = 0; i <= 40; ++i) {
        const double x = i / 40.0, m = 0.3 + 0.1 * k;
        // Four bumps centred at 0.3, 0.4, 0.5 and 0.6; only step 0 has colour 255, the one the
        // check looks for.
        s.Add(x, std::exp(-(x - m) * (x - m) / 0.01));
      }
      steps.push_back(std::move(s));
    }
    ChartScene w;
    w.settings.title = "Projected CPUE";
    w.settings.view3D = true;
    for (const auto& s : steps) w.Add(s);
    Shoot(w, "chart_waterfall", fromBgr(255));
  }

  void aHeatMapAndTrue3D() {
    ChartSeries surface(ChartSeriesKind::Surface);
    surface.SetColour(255);
    for (int z = 0; z < 16; ++z)
      for (int x = 0; x < 16; ++x) surface.Add3D(x, std::sin(x / 3.0) * std::cos(z / 4.0), z);
    ChartScene scene;
    scene.settings.view3D = true;
    scene.bottom.title = "Length";
    scene.depth.title = "Age";
    scene.Add(surface);
    // With QUILLFIN_NO_GL set, the surface is expected as a heat map, and the colour looked for
    // equals ScaleColour at fraction 1, the red of the highest value.
    qputenv("QUILLFIN_NO_GL", "1");
    Shoot(scene, "chart_heat_map", QColor::fromHsvF(0.0f, 0.85f, 0.95f));
    // Unset again so the next shots may use OpenGL; where OpenGL is not available, the remaining
    // shots are skipped.
    qunsetenv("QUILLFIN_NO_GL");
    if (!OpenGlAvailable()) QSKIP("no OpenGL here: the surface and 3-D points are not pictured");
    Shoot(scene, "chart_surface", fromBgr(255));
    ChartSeries points(ChartSeriesKind::Point3D);
    points.SetColour(255);
    // Forty points on a repeating 7 by 5 grid of x and z, with y rising steadily.
    for (int i = 0; i < 40; ++i) points.Add3D(i % 7, i * 0.1, i % 5);
    ChartScene p;
    p.Add(points);
    Shoot(p, "chart_points_3d", fromBgr(255));
  }
};

}  // namespace qf

QTEST_MAIN(qf::ChartScreenshotTest)
#include "chart_screenshot_test.moc"
