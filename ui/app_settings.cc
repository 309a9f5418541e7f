/*
 * Reads the two directory settings with their fallbacks and keeps a most-recent-first file list in
 * the settings.
 */
#include "ui/app_settings.h"

#include <QDir>
#include <QStandardPaths>

namespace qf {
namespace {

QString WithSlash(QString dir) {
  // cleanPath strips a trailing slash, so one is added back: "/home/a/" becomes "/home/a", then
  // "/home/a/".
  if (!dir.endsWith('/')) dir += '/';
  return dir;
}

}  // namespace

AppSettings AppSettings::Read(QSettings& settings, const QString& executableDir) {
  AppSettings s;
  QString data = settings.value(QStringLiteral("User/Directory")).toString();
  if (data.isEmpty()) data = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  QDir().mkpath(data);
  s.dataDirectory = WithSlash(QDir::cleanPath(data));
  QString program = settings.value(QStringLiteral("Quillfin/Directory")).toString();
  if (program.isEmpty()) program = executableDir;
  s.programDirectory = WithSlash(QDir::cleanPath(program));
  return s;
}

QStringList RecentFiles(QSettings& settings) {
  return settings.value(QStringLiteral("Recent Files/List")).toStringList();
}

void AddRecentFile(QSettings& settings, const QString& path) {
  QStringList list = RecentFiles(settings);
  // This drops every earlier copy of the path. Matching is exact string comparison, so two
  // spellings of one file stay separate.
  list.removeAll(path);
  list.prepend(path);
  while (list.size() > kRecentFileCount) list.removeLast();
  settings.setValue(QStringLiteral("Recent Files/List"), list);
}

}  // namespace qf
