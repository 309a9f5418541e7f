/*
 * Qt Test cases covering settings directories, the recent-files list, Guarded's messages, the help
 * topic table and F1 in the main window. The settings and recent-file tests use a throwaway INI
 * file in a temporary directory. The UI tests build the whole window through UiEnv.
 */
#include <QAction>
#include <QDir>
#include <QStandardPaths>

#include "stream/errors.h"
#include "ui/action_guard.h"
#include "ui/help_browser.h"
#include "ui/ui_test_support.h"

using namespace qf;

class FoundationTest : public QObject {
  Q_OBJECT

 private slots:
  void settingsDirectories_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("program");
    QTest::newRow("given") << "given/deep/data"
                           << "prog";
    QTest::newRow("empty") << ""
                           << "";
  }
  void settingsDirectories() {
    QFETCH(QString, data);
    QFETCH(QString, program);
    QTemporaryDir dir;
    // HOME is pointed at the temporary directory, and QStandardPaths test mode is on, so standard
    // locations never touch the real user's folders.
    qputenv("HOME", dir.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QSettings store(dir.path() + QStringLiteral("/s.ini"), QSettings::IniFormat);
    if (!data.isEmpty()) store.setValue(QStringLiteral("User/Directory"), dir.path() + '/' + data);
    if (!program.isEmpty()) store.setValue(QStringLiteral("Quillfin/Directory"), dir.path() + '/' + program);
    const AppSettings s = AppSettings::Read(store, QStringLiteral("/opt/exe"));
    // With no stored directory, the data directory is expected to default to the Documents
    // location.
    const QString expectedData = data.isEmpty()
                                     ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                     : dir.path() + '/' + data;
    // The directory comes back as a cleaned path with one trailing slash, and it must exist after
    // Read.
    QCOMPARE(s.dataDirectory, QDir::cleanPath(expectedData) + '/');
    QVERIFY(QDir(s.dataDirectory).exists());
    QCOMPARE(s.programDirectory,
             program.isEmpty() ? QStringLiteral("/opt/exe/") : dir.path() + '/' + program + '/');
    // Counting keys shows that Read only reads and stores no defaults.
    QCOMPARE(store.allKeys().size(), (data.isEmpty() ? 0 : 1) + (program.isEmpty() ? 0 : 1));  // only read
  }

  void recentFilesKeepEightNewestFirst() {
    QTemporaryDir dir;
    QSettings store(dir.path() + QStringLiteral("/s.ini"), QSettings::IniFormat);
    // After f0 to f9, the list keeps f9 down to f2. Re-adding f5 moves it to the front without a
    // duplicate, giving f5, f9, f8, f7, f6, f4, f3, f2.
    for (int i = 0; i < 10; ++i) AddRecentFile(store, QStringLiteral("f%1.qlf").arg(i));
    AddRecentFile(store, QStringLiteral("f5.qlf"));
    const QStringList list = RecentFiles(store);
    QCOMPARE(list.size(), 8);
    QCOMPARE(list.first(), QStringLiteral("f5.qlf"));
    QCOMPARE(list.count(QStringLiteral("f5.qlf")), 1);
    QCOMPARE(list.last(), QStringLiteral("f2.qlf"));
  }

  void guardShowsMessages_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    // A stream Error shows its own text, any other exception is prefixed "Internal error: ", and
    // no exception shows nothing.
    QTest::newRow("ours") << 0 << "Stream read error";
    QTest::newRow("other") << 1 << "Internal error: vector";
    QTest::newRow("fine") << 2 << "";
  }
  void guardShowsMessages() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    ScriptedPrompter p;
    // Exactly one message box is expected whenever a message is; any other prompt lands in
    // unexpected.
    if (!message.isEmpty()) p.Expect(ScriptedPrompter::Msg());
    const bool ok = Guarded(p, nullptr, [kind] {
      if (kind == 0) throw Error("Stream read error");
      if (kind == 1) throw std::out_of_range("vector");
    });
    // Guarded returns true only when the action did not throw.
    QCOMPARE(ok, message.isEmpty());
    QCOMPARE(p.shown.join(QString()), message);
    QVERIFY(p.unexpected.isEmpty());
  }

  void helpTopics() {
    // Each listed context must appear once in HelpContexts and have a real page, not the fallback.
    for (int context : {4000, 5000, 5100, 5200, 5300, 5400, 5500, 5600, 5700, 5800, 6000, 7000, 8000, 8200}) {
      QVERIFY(std::count(HelpContexts().begin(), HelpContexts().end(), context) == 1);
      QTextDocument doc;
      doc.setHtml(HelpTopicHtml(context));
      QVERIFY2(doc.toPlainText().trimmed().size() > 20, qPrintable(QString::number(context)));
      QVERIFY(!doc.toPlainText().contains(QStringLiteral("no help topic")));
    }
    // An unknown context's page names the number asked for.
    QVERIFY(HelpTopicHtml(1234).contains(QStringLiteral("1234")));
  }

  void f1ShowsTheMainWindowsTopic() {
    UiEnv env;
    env.W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&env.W()));
    env.W().activateWindow();
    // F1 on the main window is expected to open help at context 4000, the page mentioning the five
    // steps.
    QTest::keyClick(&env.W(), Qt::Key_F1);
    QVERIFY(env.W().Help()->isVisible());
    QCOMPARE(env.W().Help()->Context(), 4000);
    QVERIFY(env.W().Help()->toPlainText().contains(QStringLiteral("five steps")));
  }
};

QTEST_MAIN(FoundationTest)
#include "foundation_test.moc"
