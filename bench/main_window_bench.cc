// The main window over the large assessment (10 species x 10 gears, 210 parameters, 10,000
// samples each): from Open to a painted window, and Refresh. Runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>

#include "core/assessment_file.h"
#include "core/example_assessment.h"
#include "population/enh_neg_exp.h"
#include "ui/app_settings.h"
#include "ui/main_window.h"
#include "ui/scripted_prompter.h"

namespace {

constexpr std::int32_t kSamples = 10000;

void FillSamples(qf::TModel& m, double seed) {
  m.SetSampleCount(kSamples);
  for (std::int32_t i = 0; i < m.ParamCount(); ++i) {
    qf::TDataVector& column = m.GetParamData(i);
    for (std::int32_t k = 0; k < kSamples; ++k) column.SetValue(k, seed + 0.001 * k + 0.1 * i);
  }
}

// dir is declared first, because path and store are built from its path. window is declared last,
// so it is destroyed before the prompter and settings it was given.
struct Fixture {
  QTemporaryDir dir;
  QString path = dir.path() + QStringLiteral("/large.qlf");
  // Settings go to an INI file inside the temporary directory, so the user's stored settings are
  // never touched.
  QSettings store{dir.path() + QStringLiteral("/s.ini"), QSettings::IniFormat};
  qf::ScriptedPrompter prompter;
  std::unique_ptr<qf::MainWindow> window;

  Fixture() {
    auto doc = qf::MakeNorthSeaSoleExample();
    doc->SetSpeciesCount(10);
    doc->SetGearCount(10);
    doc->UpdateModel();
    for (std::int32_t k = 0; k < 10; ++k) {
      auto& p = static_cast<qf::TEnhNegExp&>(*doc->GetPopulation(k));
      FillSamples(p, k);
      FillSamples(p.Maturity(), k + 0.5);
    }
    for (std::int32_t g = 0; g < 10; ++g) FillSamples(*doc->GetGear(g), 100.0 + g);
    doc->UpdateModel();
    // The document is only written to disk here, and each timed Open reads it back from that file.
    qf::SaveAssessmentFile(*doc, path.toStdString());
    window = std::make_unique<qf::MainWindow>(prompter, qf::AppSettings{dir.path() + '/', dir.path() + '/'},
                                              store);
    window->resize(1280, 760);
    window->show();
  }
};

Fixture& Shared() {
  static int argc = 1;
  static char name[] = "main_window_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // The platform must be set before the application is constructed to take effect. The
    // application is never deleted, so it outlives the static fixture.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  (void)app;
  // The fixture is created after the application, because its window needs one to exist.
  static Fixture fixture;
  return fixture;
}

void BM_OpenToPaintedWindow(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    // A failed open is reported as an error instead of timing a window with no document.
    if (!f.window->OpenDocument(f.path)) state.SkipWithError("open failed");
    // Processing events lets queued layout and paint work run, and grab then renders the whole
    // window.
    QApplication::processEvents();
    benchmark::DoNotOptimize(f.window->grab());
  }
}
BENCHMARK(BM_OpenToPaintedWindow)->Unit(benchmark::kMillisecond);

void BM_Refresh(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) f.window->Refresh();
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

}  // namespace
