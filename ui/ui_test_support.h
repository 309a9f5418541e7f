// Test setup for the windows: settings in a temporary folder, a scripted prompter and a main
// window over a new assessment.
#pragma once

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <sstream>

#include "stats/random.h"
#include "ui/app_settings.h"
#include "ui/document_host.h"
#include "ui/main_window.h"
#include "ui/scripted_prompter.h"

namespace qf {

struct UiEnv {
  QTemporaryDir dir;
  QSettings store{dir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat};
  ScriptedPrompter prompter;
  std::unique_ptr<MainWindow> window;

  UiEnv() {
    GlobalRan().Seed(12345);
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    AppSettings s{DataDir(), dir.path() + '/'};
    window = std::make_unique<MainWindow>(prompter, s, store);
  }
  QString DataDir() const { return dir.path() + QStringLiteral("/data/"); }
  QString Path(const QString& name) const { return dir.path() + '/' + name; }
  MainWindow& W() { return *window; }
  TKovaCatchEffort& Doc() { return window->Host().Doc(); }
};

inline std::string ReadFileBytes(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qf
