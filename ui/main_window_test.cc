/*
 * Qt Test cases that drive MainWindow through UiEnv, which provides the window, its document, a
 * data folder and a ScriptedPrompter. A case queues each expected answer with Expect before the
 * action that asks, then checks prompter.shown for the questions asked and that
 * prompter.unexpected stayed empty. The helpers below go through the same widgets a user would:
 * typed keys for the name field, item text for the name lists. The cases cover the gear and
 * species lists, typed fields and steps, closing, saving and opening under scripted answers, the
 * command line, and the lock while a background task runs.
 */
#include <unistd.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTableWidget>
#include <atomic>
#include <cmath>
#include <thread>

#include "core/assessment_file.h"
#include "core/example_assessment.h"
#include "stream/check.h"
#include "ui/name_list_editor.h"
#include "ui/parameter_table_model.h"
#include "ui/task_runner.h"
#include "ui/ui_test_support.h"

using namespace qf;

namespace {

// Only the first line with that text counts; a missing line throws, so a renamed status line fails
// the case instead of reading as unticked.
bool Ticked(QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == text) return list->item(i)->checkState() == Qt::Checked;
  throw std::runtime_error("no status line " + text.toStdString());
}

// selectAll first, so the keys replace the name rather than append to it.
void TypeName(MainWindow& w, const QString& text) {
  w.NameEdit()->selectAll();
  QTest::keyClicks(w.NameEdit(), text);
}

// Commits `text` into row `row` of a name list as the cell editor does.
void EditCell(NameListEditor* list, int row, const QString& text) {
  // setText raises itemChanged, which NameListEditor turns into nameCommitted because it is not
  // filling.
  list->item(row, 0)->setText(text);
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // A fresh window with its default document: one gear, one species, the parameter list and which
  // actions start enabled, with no question asked.
  void firstRun() {
    UiEnv env;
    MainWindow& w = env.W();
    QCOMPARE(w.windowTitle(), QStringLiteral("Quillfin"));
    QCOMPARE(w.Gears()->rowCount(), 1);
    QCOMPARE(w.Gears()->item(0, 0)->text(), QStringLiteral("Gear  0"));
    QCOMPARE(w.BasicInfo()->item(2, 1)->text(), QStringLiteral("Species"));
    QCOMPARE(w.SpeciesList()->item(0, 0)->text(), QStringLiteral("Species"));
    auto* params = w.Parameters();
    QCOMPARE(params->rowCount(), env.Doc().ParameterCount());
    // 15 + 3 + 3 = 21 rows; gearsToTenAndBack expects the same 21 once it is back to one gear.
    QCOMPARE(params->rowCount(), 15 + 3 + 3);
    QCOMPARE(params->data(params->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("Mw"));
    const int n = params->rowCount();
    QCOMPARE(params->data(params->index(n - 3, 0), Qt::DisplayRole).toString(), QStringLiteral("GLc"));
    QCOMPARE(params->data(params->index(n - 2, 0), Qt::DisplayRole).toString(), QStringLiteral("Gp"));
    QCOMPARE(params->data(params->index(n - 1, 0), Qt::DisplayRole).toString(), QStringLiteral("Gq"));
    // Column 2 of every row shows the document's description for that parameter.
    for (int r = 0; r < n; ++r)
      QCOMPARE(params->data(params->index(r, 2), Qt::DisplayRole).toString().toStdString(),
               env.Doc().GetParameterDescription(r));
    QVERIFY(!Ticked(w.ControlsStatus(), QStringLiteral("Controls set")));
    QVERIFY(!Ticked(w.EconomicsStatus(), QStringLiteral("Economic model set")));
    for (const char* step : {"EditParameters", "EditControl", "EditEconomy", "Analysis"})
      QVERIFY2(w.action(step)->isEnabled(), step);
    // With nothing typed, UpdateModel is off and Refresh on; typing swaps them.
    QVERIFY(!w.action("UpdateModel")->isEnabled());
    QVERIFY(w.action("Refresh")->isEnabled());
    QVERIFY(!w.action("DeleteGear")->isEnabled());
    QVERIFY(w.action("AddGear")->isEnabled());
    QVERIFY(!w.action("DeleteSpecies")->isEnabled());
    QVERIFY(env.prompter.shown.isEmpty());
  }

  void gearsToTenAndBack() {
    UiEnv env;
    MainWindow& w = env.W();
    // Each AddGear adds one gear and opens the editor on the new row i, so the last row is always
    // the one being edited.
    for (int i = 1; i < 10; ++i) {
      w.action("AddGear")->trigger();
      QCOMPARE(env.Doc().GearCount(), i + 1);
      QVERIFY(w.Gears()->Editing());
      QCOMPARE(w.Gears()->currentRow(), i);
    }
    // At ten gears AddGear turns off.
    QVERIFY(!w.action("AddGear")->isEnabled());
    QCOMPARE(w.Gears()->rowCount(), 10);
    QVERIFY(env.prompter.shown.isEmpty());  // adding a gear deletes nothing, so asks nothing
    for (int i = 9; i >= 1; --i) {
      // Every delete asks once; nine Yes answers bring it back to one gear, where DeleteGear turns
      // off.
      env.prompter.Expect(ScriptedPrompter::Yes());
      w.action("DeleteGear")->trigger();
      QCOMPARE(env.Doc().GearCount(), i);
    }
    QVERIFY(!w.action("DeleteGear")->isEnabled());
    QVERIFY(w.action("AddGear")->isEnabled());
    QCOMPARE(env.Doc().ParameterCount(), 21);
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void deleteKeepsTheRemainingGearsValues() {
    UiEnv env;
    MainWindow& w = env.W();
    w.action("AddGear")->trigger();
    w.action("AddGear")->trigger();
    const QStringList names = {"A", "B", "C"};
    for (int g = 0; g < 3; ++g) EditCell(w.Gears(), g, names[g]);
    auto& d = env.Doc();
    for (int g = 0; g < 3; ++g) {
      TGear* gear = d.GetGear(g);
      // Gear g gets values 10(g+1)+k: B (g = 1) holds 20, 21, 22, effort control 2 and effort cost
      // 20, so any shift after the deletion would show.
      for (int k = 0; k < 3; ++k) gear->SetValue(k, 10.0 * (g + 1) + k);
      d.CurrentScenario().GetControlCurrent(ctEffort)[static_cast<size_t>(g)] = g + 1;
      d.Economics().SetEffortCost(g, 10.0 * (g + 1));
    }
    // Answering No must leave the document bytes identical; the question names "C", the gear in
    // the edited last row.
    env.prompter.Expect(ScriptedPrompter::No());
    const std::string before = w.Host().DocumentBytes();
    w.action("DeleteGear")->trigger();
    QCOMPARE(d.GearCount(), 3);
    QVERIFY(w.Host().DocumentBytes() == before);
    QVERIFY(env.prompter.shown.last().contains(QStringLiteral("\"C\"")));

    env.prompter.Expect(ScriptedPrompter::Yes());
    w.action("DeleteGear")->trigger();
    QCOMPARE(d.GearCount(), 2);
    QCOMPARE(w.Gears()->rowCount(), 2);
    // A and B keep every value after C is gone.
    for (int g = 0; g < 2; ++g) {
      QCOMPARE(QString::fromStdString(d.GetGearName(g)), names[g]);
      for (int k = 0; k < 3; ++k) QCOMPARE(d.GetGear(g)->GetValue(k), 10.0 * (g + 1) + k);
      QCOMPARE(d.CurrentScenario().GetControlCurrent(ctEffort)[static_cast<size_t>(g)], g + 1.0);
      QCOMPARE(d.Economics().GetEffortCost(g), 10.0 * (g + 1));
    }
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void badNamesAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "The gear name must not be empty.";
    // Blanks are refused too, since the check trims before testing for empty.
    QTest::newRow("blanks") << "  "
                            << "The gear name must not be empty.";
    // "Second" is already row 1, so giving it to row 0 is a duplicate.
    QTest::newRow("used") << "Second"
                          << "The gear name \"Second\" is already used.";
  }
  void badNamesAreRefused() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    UiEnv env;
    MainWindow& w = env.W();
    w.action("AddGear")->trigger();
    EditCell(w.Gears(), 1, QStringLiteral("Second"));
    EditCell(w.Gears(), 0, QStringLiteral("First"));
    env.prompter.Expect(ScriptedPrompter::Msg());
    // After the refusal both the document and the cell still read "First".
    EditCell(w.Gears(), 0, name);
    QCOMPARE(env.prompter.shown.last(), message);
    QCOMPARE(QString::fromStdString(env.Doc().GetGearName(0)), QStringLiteral("First"));
    QCOMPARE(w.Gears()->item(0, 0)->text(), QStringLiteral("First"));
  }

  void typedValuesSurviveActivationAndStepsApplyThem() {
    UiEnv env;
    MainWindow& w = env.W();
    // Typing marks the window edited, enables UpdateModel and disables Refresh.
    TypeName(w, QStringLiteral("Lake"));
    QVERIFY(w.Edited());
    QVERIFY(w.action("UpdateModel")->isEnabled());
    QVERIFY(!w.action("Refresh")->isEnabled());
    // An activation change must not discard typed text.
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(&w, &activation);
    w.action("Refresh")->trigger();  // disabled: does nothing
    QCOMPARE(w.NameEdit()->text(), QStringLiteral("Lake"));
    QCOMPARE(QString::fromStdString(env.Doc().Name()), QStringLiteral("Stock Enhancement"));
    // A step applies typed fields: the document takes "Lake", the edited flag clears and step
    // window 1 shows.
    w.action("EditControl")->trigger();
    QCOMPARE(QString::fromStdString(env.Doc().Name()), QStringLiteral("Lake"));
    QVERIFY(!w.Edited());
    QVERIFY(w.StepWindow(1)->isVisible());
    // A gear cell applies at once, without Update.
    EditCell(w.Gears(), 0, QStringLiteral("Trawl"));
    QCOMPARE(QString::fromStdString(env.Doc().GetGearName(0)), QStringLiteral("Trawl"));
    QVERIFY(!w.Edited());
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void stepsRunTheDocumentsUpdate() {
    UiEnv env;
    MainWindow& w = env.W();
    // 5 percent becomes the rate -ln(1 - 0.05) = -ln(0.95), about 0.0513, once a step runs the
    // document's update.
    env.Doc().Economics().SetDiscountPercent(5);
    w.action("EditControl")->trigger();
    QVERIFY(std::abs(env.Doc().CurrentScenario().DefaultDiscount() - -std::log(0.95)) < 1e-12);
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void speciesAddAndDelete() {
    UiEnv env;
    MainWindow& w = env.W();
    w.action("AddSpecies")->trigger();
    QCOMPARE(env.Doc().SpeciesCount(), 2);
    QVERIFY(w.action("DeleteSpecies")->isEnabled());
    EditCell(w.SpeciesList(), 1, QStringLiteral("Plaice"));
    QCOMPARE(QString::fromStdString(env.Doc().GetSpeciesName(1)), QStringLiteral("Plaice"));
    // Renaming species 1 leaves the basic info species cell at "Species".
    QCOMPARE(w.BasicInfo()->item(2, 1)->text(), QStringLiteral("Species"));
    env.prompter.Expect(ScriptedPrompter::Yes());
    w.action("DeleteSpecies")->trigger();
    QCOMPARE(env.Doc().SpeciesCount(), 1);
    // The delete question names the species being removed.
    QVERIFY(env.prompter.shown.last().contains(QStringLiteral("\"Plaice\"")));
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  // Close, Save and Open under prompter scripts, checked against the files and the bytes.
  void closeUnmodifiedAsksNothing() {
    UiEnv env;
    QVERIFY(env.W().close());
    QVERIFY(env.prompter.shown.isEmpty());
  }

  void closeModifiedCancelStays() {
    UiEnv env;
    TypeName(env.W(), QStringLiteral("Lake"));
    env.prompter.Expect(ScriptedPrompter::Save(SaveAnswer::Cancel));
    QVERIFY(!env.W().close());
    // Cancel keeps the window open after exactly one question.
    QCOMPARE(env.prompter.shown, QStringList{QStringLiteral("Do you want to save the model?")});
  }

  void closeDontSaveWritesNothing() {
    UiEnv env;
    env.W().action("AddGear")->trigger();  // a document change without typing
    env.prompter.Expect(ScriptedPrompter::Save(SaveAnswer::DontSave));
    QVERIFY(env.W().close());
    // Don't Save closes with the data folder still empty.
    QVERIFY(QDir(env.DataDir()).entryList(QDir::Files).isEmpty());
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void closeSaveWritesAndReopens() {
    UiEnv env;
    TypeName(env.W(), QStringLiteral("Lake"));
    env.prompter.Expect(ScriptedPrompter::Save(SaveAnswer::Save));
    QVERIFY(env.W().close());
    // The file name follows the typed name, and reopening the file reads that name back.
    const QString path = env.DataDir() + QStringLiteral("Lake.qlf");
    QVERIFY(QFile::exists(path));
    TKovaCatchEffort reopened;
    OpenAssessmentFile(reopened, path.toStdString());
    QCOMPARE(QString::fromStdString(reopened.Name()), QStringLiteral("Lake"));
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void failedSaveKeepsTheProgramAndTheOldFile() {
    UiEnv env;
    MainWindow& w = env.W();
    TypeName(w, QStringLiteral("Lake"));
    w.action("Save")->trigger();
    const QString path = env.DataDir() + QStringLiteral("Lake.qlf");
    const std::string old = ReadFileBytes(path);
    QVERIFY(!old.empty());
    // Owner read and execute only, so writing into the folder should fail.
    QFile::setPermissions(env.DataDir(), QFile::ReadOwner | QFile::ExeOwner);
    const bool readOnly =
        !QFileInfo(env.DataDir()).isWritable() || ::access(env.DataDir().toLocal8Bit(), W_OK) != 0;
    if (!readOnly) {
      // Running as root: a folder that is not there fails the same way.
      QFile::setPermissions(env.DataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      QVERIFY(QDir(env.DataDir()).removeRecursively());
    }
    w.action("AddGear")->trigger();
    env.prompter.Expect(ScriptedPrompter::Save(SaveAnswer::Save));
    env.prompter.Expect(ScriptedPrompter::Msg());
    // Save is chosen, the write fails with a message naming Lake.qlf, and close is refused with
    // the second gear kept.
    QVERIFY(!w.close());
    QVERIFY(env.prompter.shown.last().contains(QStringLiteral("Lake.qlf")));
    QCOMPARE(env.Doc().GearCount(), 2);
    // Old bytes are compared only when the folder really was read-only; after removal no file is
    // left.
    if (readOnly) QVERIFY(ReadFileBytes(path) == old);
    // Write permission is restored so the folder can be cleaned up.
    QFile::setPermissions(env.DataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void saveAsRefusedReplaceChangesNothing() {
    UiEnv env;
    MainWindow& w = env.W();
    const QString other = env.Path(QStringLiteral("Other.qlf"));
    {
      QFile f(other);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("keep");
    }
    env.prompter.Expect(ScriptedPrompter::SaveAs(other));
    // The replace question is refused, so the document name, the name field, the host path and the
    // old file's "keep" bytes all stay.
    env.prompter.Expect(ScriptedPrompter::No());
    w.action("FileSaveAs")->trigger();
    QCOMPARE(env.prompter.shown.last(), QStringLiteral("The data file will be replaced. Continue?"));
    QCOMPARE(QString::fromStdString(env.Doc().Name()), QStringLiteral("Stock Enhancement"));
    QCOMPARE(w.NameEdit()->text(), QStringLiteral("Stock Enhancement"));
    QVERIFY(w.Host().Path().empty());
    QCOMPARE(ReadFileBytes(other), std::string("keep"));
    // Save still goes to the data folder, not the refused one.
    w.action("Save")->trigger();
    QVERIFY(QFile::exists(env.DataDir() + QStringLiteral("Stock_Enhancement.qlf")));
    // Saving again over the file it was saved to asks nothing.
    w.action("AddGear")->trigger();
    w.action("Save")->trigger();
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void openOfATruncatedFileAsksFirstAndKeepsTheDocument() {
    UiEnv env;
    MainWindow& w = env.W();
    const QString path = env.Path(QStringLiteral("cut.qlf"));
    {
      auto example = MakeNorthSeaSoleExample();
      SaveAssessmentFile(*example, path.toStdString());
      QFile f(path);
      QVERIFY(f.resize(f.size() / 2));
    }
    // Adding a gear makes the document modified, so the save question comes before the open
    // dialog.
    w.action("AddGear")->trigger();
    const std::string before = w.Host().DocumentBytes();
    env.prompter.Expect(ScriptedPrompter::Save(SaveAnswer::DontSave));
    env.prompter.Expect(ScriptedPrompter::Open(path));
    env.prompter.Expect(ScriptedPrompter::Msg());
    w.action("FileOpen")->trigger();
    QVERIFY(env.prompter.shown.last().startsWith(
        QStringLiteral("Open failed: File of incorrect type or corrupt\n") + path));
    // The message carries the path and a "Reading stopped in" line, while the hosted document
    // keeps its bytes and both gears.
    QVERIFY(env.prompter.shown.last().contains(QStringLiteral("Reading stopped in")));
    QVERIFY(w.Host().DocumentBytes() == before);
    QCOMPARE(w.Gears()->rowCount(), 2);
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void openTheExampleAndNew() {
    UiEnv env;
    MainWindow& w = env.W();
    const QString path = env.Path(QStringLiteral("sole.qlf"));
    SaveAssessmentFile(*MakeNorthSeaSoleExample(), path.toStdString());
    env.prompter.Expect(ScriptedPrompter::Open(path));
    w.action("FileOpen")->trigger();
    QCOMPARE(w.Gears()->item(0, 0)->text(), QStringLiteral("Beam trawl"));
    // The title takes the file name; the open leaves nothing modified and puts the absolute path
    // first in the recent list.
    QCOMPARE(w.windowTitle(), QStringLiteral("Quillfin - sole.qlf"));
    QVERIFY(Ticked(w.ControlsStatus(), QStringLiteral("Controls set")));
    QVERIFY(!env.W().Modified());
    QCOMPARE(RecentFiles(env.store).value(0), QFileInfo(path).absoluteFilePath());
    // Nothing is modified, so New asks only for the type; index 1 gives model type 1 and the plain
    // title.
    env.prompter.Expect(ScriptedPrompter::Pick(1));
    w.action("FileNew")->trigger();
    QCOMPARE(env.Doc().ModelType(), 1);
    QCOMPARE(w.windowTitle(), QStringLiteral("Quillfin"));
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void commandLine_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("status");
    QTest::newRow("example") << "EXAMPLE.qlf" << true << "";
    // The extension check is case-sensitive.
    QTest::newRow("capital extension") << "EXAMPLE.QLF" << false << "Not opened (not a .qlf file): ";
    QTest::newRow("missing") << "missing.qlf" << false << "Not opened (no such file): ";
  }
  void commandLine() {
    QFETCH(QString, name);
    QFETCH(bool, opens);
    QFETCH(QString, status);
    UiEnv env;
    const QString path = env.Path(name);
    if (name != QStringLiteral("missing.qlf"))
      SaveAssessmentFile(*MakeNorthSeaSoleExample(), path.toStdString());
    env.W().OpenFromCommandLine(path);
    QCOMPARE(env.Doc().GetGearName(0) == "Beam trawl", opens);
    // A successful open shows the bare path, since the status prefix is empty and no workbook
    // message is added.
    QCOMPARE(env.W().StatusText()->text(), status + path);
    // The host has a path only after an open.
    QCOMPARE(env.W().Host().Path().empty(), !opens);
  }

  void lockDuringATask() {
    UiEnv env;
    MainWindow& w = env.W();
    TypeName(w, QStringLiteral("Lake"));
    std::atomic<bool> started{false};
    std::atomic<bool> cancelled{false};
    // The task loops until the progress callback answers Cancel, sleeping 2 ms between calls.
    w.Runner().Start([&](const ProgressCallback& progress) {
      started = true;
      for (int i = 0;; ++i) {
        if (progress(i % 100, 100) == ProgressAnswer::Cancel) {
          cancelled = true;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    while (!started) QTest::qWait(5);
    // While it runs, every listed action is off, help stays on, and reaching the document throws
    // EInternal.
    for (const char* name :
         {"FileOpen", "Save", "FileSaveAs", "FileNew", "AddGear", "EditControl", "UpdateModel", "Refresh"})
      QVERIFY2(!w.action(name)->isEnabled(), name);
    QVERIFY(w.action("GetHelp")->isEnabled());
    QVERIFY_THROWS_EXCEPTION(EInternal, w.Host().Doc());
    // Activation, resize and painting during the task ask nothing.
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(&w, &activation);
    w.resize(900, 600);
    w.grab();
    QTest::qWait(150);  // progress polls
    QVERIFY(env.prompter.shown.isEmpty());
    // The first close question answered No keeps the window and the task.
    env.prompter.Expect(ScriptedPrompter::No());
    QVERIFY(!w.close());
    QVERIFY(w.Runner().Running());
    // Yes stops the task through its progress callback, then the typed name brings the save
    // question.
    env.prompter.Expect(ScriptedPrompter::Yes());
    env.prompter.Expect(ScriptedPrompter::Save(SaveAnswer::DontSave));
    QVERIFY(w.close());
    QVERIFY(cancelled);
    QVERIFY(!w.Runner().Running());
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void taskErrorsReachTheGuard() {
    UiEnv env;
    MainWindow& w = env.W();
    env.prompter.Expect(ScriptedPrompter::Msg());
    // A throw inside the task comes back as "Internal error: boom" once the runner stops, and Save
    // is enabled again.
    w.Runner().Start([](const ProgressCallback&) { throw std::runtime_error("boom"); });
    QTRY_VERIFY(!w.Runner().Running());
    QCOMPARE(env.prompter.shown.last(), QStringLiteral("Internal error: boom"));
    QVERIFY(w.action("Save")->isEnabled());
  }
};

// Runs every private slot, feeding the rows of the _data slots to their cases.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
