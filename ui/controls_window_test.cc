// The controls window over the bundled example with a second gear: its tabs and grid, values
// typed into the scenario's arrays, the shown control re-validated on leaving it any way, and
// rebuilding after the document's structure or model type changed.
#include "ui/controls_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>

#include "core/example_assessment.h"
#include "ui/grid/number_delegate.h"
#include "ui/ui_test_support.h"
#include "vocabulary/control_codes.h"

namespace qf {

// Every test builds its own UiEnv and opens the window through the main window's action, so the
// window is wired to that environment's host.
class ControlsWindowTest : public QObject {
  Q_OBJECT

  static QStringList TabTexts(QTabBar* tabs) {
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
    return texts;
  }
  static QString Cell(QTableWidget* grid, int r, int c) {
    // A cell with no item reads as an empty string.
    return grid->item(r, c) ? grid->item(r, c)->text() : QString();
  }
  // Setting EditRole emits itemChanged, so the value goes through Store in the same way an editor
  // commit does.
  static void Set(QTableWidget* grid, int r, int c, double v) { grid->item(r, c)->setData(Qt::EditRole, v); }
  static ControlsWindow* Open(UiEnv& env) {
    env.W().action("EditControl")->trigger();
    return qobject_cast<ControlsWindow*>(env.W().StepWindow(1));
  }
  // A second gear makes the Effort grid show two gear columns.
  static void LoadExampleWithSecondGear(UiEnv& env) {
    env.W().Host().Replace(MakeNorthSeaSoleExample(), {}, Workbook(), {}, false);
    env.W().action("AddGear")->trigger();
  }

 private slots:
  void theExampleShowsItsControlsAndTheGearsOfEffort() {
    UiEnv env;
    LoadExampleWithSecondGear(env);
    ControlsWindow* w = Open(env);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("Controls"));
    QCOMPARE(TabTexts(w->Tabs()),
             QStringList({"Effort", "Length 50% Selectivity", "Stocking Density", "Stocking Size"}));
    QCOMPARE(w->CurrentControl(), int(ctEffort));
    QCOMPARE(w->Group()->title(), QString("Effort"));
    QTableWidget* g = w->Grid();
    // One label column plus the two gears gives 3 columns.
    QCOMPARE(g->columnCount(), 3);
    QCOMPARE(Cell(g, 0, 0), QString("Gear"));
    QCOMPARE(Cell(g, 0, 1), QString("Beam trawl"));
    QCOMPARE(Cell(g, 0, 2), QString::fromStdString(env.Doc().GetGearName(1)));
    QCOMPARE(Cell(g, 0, 2), QString("Gear  1"));
    const QStringList rows = {"Current", "Maximum", "Minimum", "New / Max"};
    for (int r = 0; r < 4; ++r) QCOMPARE(Cell(g, r + 1, 0), rows[r]);
  }

  void typedValuesReachTheFourArraysAndLeavingRevalidates() {
    UiEnv env;
    LoadExampleWithSecondGear(env);
    ControlsWindow* w = Open(env);
    QTableWidget* g = w->Grid();
    auto& s = env.Doc().CurrentScenario();
    // One value typed through the editor, the rest committed as the editor would.
    g->setCurrentCell(1, 2);
    g->editItem(g->item(1, 2));
    auto* editor = qobject_cast<QLineEdit*>(g->indexWidget(g->model()->index(1, 2)));
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "1");
    QTest::keyClick(editor, Qt::Key_Return);
    // QTRY_COMPARE retries until the value reaches the array or the wait times out.
    QTRY_COMPARE(s.GetControlCurrent(ctEffort)[1], 1.0);
    Set(g, 2, 2, 2);
    Set(g, 3, 2, 0);
    Set(g, 4, 2, 1);
    QCOMPARE(s.GetControlMaximum(ctEffort)[1], 2.0);
    QCOMPARE(s.GetControlMinimum(ctEffort)[1], 0.0);
    QCOMPARE(s.GetControlNew(ctEffort)[1], 1.0);
    // Switching tabs runs LeaveControl on Effort, which has valid values here, so it stays
    // enabled.
    w->Tabs()->setCurrentIndex(1);
    QVERIFY(s.ControlEnabled(ctEffort));
    QCOMPARE(w->CurrentControl(), int(ctLength50));
    // A Current of 0 in either column: leaving by the title bar leaves Effort disabled.
    w->Tabs()->setCurrentIndex(0);
    Set(g, 1, 1, 0);
    // Closing runs closeEvent, which leaves the control like a tab switch does.
    QVERIFY(w->close());
    QVERIFY(!s.ControlEnabled(ctEffort));
    w->show();
    Set(g, 1, 1, 1);
    // Store asks for the control to be enabled after each value; whether it stays enabled depends
    // on the values, as the next check shows.
    QVERIFY(s.ControlEnabled(ctEffort));
    Set(g, 1, 2, 0);
    QVERIFY(!s.ControlEnabled(ctEffort));
  }

  void aWrongCellKeepsTheTabAndTheWindow() {
    UiEnv env;
    LoadExampleWithSecondGear(env);
    ControlsWindow* w = Open(env);
    QTableWidget* g = w->Grid();
    g->setCurrentCell(2, 1);
    g->editItem(g->item(2, 1));
    auto* editor = qobject_cast<QLineEdit*>(g->indexWidget(g->model()->index(2, 1)));
    QVERIFY(editor);
    editor->selectAll();
    // "1e" is an incomplete number, so the delegate flags the edit as invalid and reports it on
    // the status label.
    QTest::keyClicks(editor, "1e");
    QCOMPARE(w->StatusText()->text(), QString("The number has been typed incorrectly"));
    w->Tabs()->setCurrentIndex(2);
    // TabChosen put back the previous tab, index 0.
    QCOMPARE(w->Tabs()->currentIndex(), 0);
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    // Escape drops the wrong edit, so the delegate no longer reports it and closing goes through.
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(w->close());
  }

  void aLogisticAssessmentAndADeletedGearRebuildTheWindow() {
    UiEnv env;
    LoadExampleWithSecondGear(env);
    ControlsWindow* w = Open(env);
    // The scripted prompter answers Yes to the delete confirmation.
    env.prompter.Expect(ScriptedPrompter::Yes());
    env.W().action("DeleteGear")->trigger();
    QCOMPARE(env.Doc().GearCount(), 1);
    // The structureChanged signal rebuilt the grid for one gear: one label column plus one gear.
    QCOMPARE(w->Grid()->columnCount(), 2);
    auto logistic = TKovaCatchEffort::NewAssessment();
    logistic->SetModelType(1);
    env.W().Host().Replace(std::move(logistic), {}, Workbook(), {}, false);
    // documentReplaced rebuilt the tabs from the new document's first population.
    QCOMPARE(TabTexts(w->Tabs()), QStringList({"Effort", "Catch Quota", "Refuge/Closed Area"}));
  }

  void theWindowIsReadOnlyWhileATaskRuns() {
    UiEnv env;
    ControlsWindow* w = Open(env);
    env.W().Host().SetBusy(true);
    // Busy switches off editing and the tabs; clearing it turns the tabs back on.
    QCOMPARE(w->Grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!w->Tabs()->isEnabled());
    env.W().Host().SetBusy(false);
    QVERIFY(w->Tabs()->isEnabled());
  }
};

}  // namespace qf

QTEST_MAIN(qf::ControlsWindowTest)
#include "controls_window_test.moc"
