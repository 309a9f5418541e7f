// Rendering and export of the charts the analysis shows most: 500 trajectories of 50 steps and a
// 64 x 64 surface (where OpenGL works), offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <cmath>

#include "ui/charts/chart_3d.h"
#include "ui/charts/chart_view.h"

namespace {

// Qt keeps argc and argv for the application's lifetime, so both are static. The application is
// created once, on the first call, and every benchmark calls this before building widgets.
QApplication& App() {
  static int argc = 1;
  static char name[] = "charts_bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// There are 500 series of 50 points each. Each series has its own phase, and every value stays
// within 0.5 +/- 0.4.
std::vector<qf::ChartSeries> Trajectories() {
  std::vector<qf::ChartSeries> all(500);
  for (int k = 0; k < 500; ++k)
    for (int t = 0; t < 50; ++t) all[size_t(k)].Add(t, 0.5 + 0.4 * std::sin(0.13 * t + 0.07 * k));
  return all;
}

void BM_RenderTrajectories(benchmark::State& state) {
  App();
  const auto lines = Trajectories();
  qf::ChartScene scene;
  for (const auto& s : lines) scene.Add(s);
  qf::ChartView view;
  view.resize(800, 600);
  // A render ends when the picture is painted.
  for (auto _ : state) {
    view.render(scene);
    benchmark::DoNotOptimize(view.toImage(QSize(800, 600)));
  }
}
BENCHMARK(BM_RenderTrajectories)->Unit(benchmark::kMillisecond);

void BM_ExportTrajectoriesPng(benchmark::State& state) {
  App();
  const auto lines = Trajectories();
  qf::ChartScene scene;
  for (const auto& s : lines) scene.Add(s);
  qf::ChartView view;
  // The scene is rendered once, before the loop, so only the 1600 x 1000 grab and the PNG encoding
  // are timed.
  view.render(scene);
  for (auto _ : state) {
    QByteArray bytes;
    // The PNG is written into the in-memory array, so no disk time is measured.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    view.toImage(QSize(1600, 1000)).save(&buffer, "PNG");
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ExportTrajectoriesPng)->Unit(benchmark::kMillisecond);

void BM_RenderSurface64(benchmark::State& state) {
  App();
  // Without OpenGL the benchmark is reported as skipped rather than timed.
  if (!qf::OpenGlAvailable()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  qf::ChartSeries surface(qf::ChartSeriesKind::Surface);
  // A 64 x 64 grid over x and z from 0 to 63, with heights sin(x/9) cos(z/7) within -1 to 1.
  for (int z = 0; z < 64; ++z)
    for (int x = 0; x < 64; ++x) surface.Add3D(x, std::sin(x / 9.0) * std::cos(z / 7.0), z);
  qf::ChartScene scene;
  scene.Add(surface);
  qf::ChartView view;
  view.resize(800, 600);
  for (auto _ : state) {
    view.render(scene);
    benchmark::DoNotOptimize(view.toImage(QSize(800, 600)));
  }
}
BENCHMARK(BM_RenderSurface64)->Unit(benchmark::kMillisecond);

}  // namespace
