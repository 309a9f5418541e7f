// quillfin-desktop: the main window over a new assessment, or the .qlf file the first argument
// names.
#include <QApplication>
#include <QSettings>

#include "ui/app_settings.h"
#include "ui/main_window.h"
#include "ui/prompter.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillfin"));
  QApplication::setOrganizationName(QStringLiteral("Quillfin"));
  QSettings store;
  qf::QtPrompter prompter;
  qf::MainWindow window(prompter, qf::AppSettings::Read(store, QApplication::applicationDirPath()), store);
  window.show();
  const QStringList args = QApplication::arguments();
  window.OpenFromCommandLine(args.size() > 1 ? args[1] : QString());
  return QApplication::exec();
}
