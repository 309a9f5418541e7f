// The program's settings: the data and program directories, only read (the "User" and "Quillfin"
// groups, key "Directory"), and the recent files, kept in their own group.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

namespace qf {

struct AppSettings {
  QString dataDirectory;     // ends with '/'
  QString programDirectory;  // ends with '/'

  // An empty data directory is the user's documents folder; it is created with its parents.
  // An empty program directory is `executableDir`.
  static AppSettings Read(QSettings& settings, const QString& executableDir);
};

inline constexpr int kRecentFileCount = 8;

QStringList RecentFiles(QSettings& settings);
// Puts `path` first, dropping an older entry of it and any beyond the eighth.
void AddRecentFile(QSettings& settings, const QString& path);

}  // namespace qf
