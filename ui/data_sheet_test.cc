/*
 * Exercises the data sheet window through a full main window. The tests cover a workbook stored
 * beside an assessment opening as tabs, selections handed to range loaders, pasting and new
 * sheets, and saving the workbook next to the assessment. They also cover failed writes and reads
 * of that workbook, rejected pastes and imports, and unique sheet names. Each test has its own
 * UiEnv, whose scripted prompter answers dialogs in the order queued, and several tests check at
 * the end that no dialog appeared without being expected.
 */
#include <QFileInfo>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <thread>

#include "core/assessment_file.h"
#include "core/example_assessment.h"
#include "numeric/sq_matrix.h"
#include "spreadsheet/workbook_file.h"
#include "ui/action_hub.h"
#include "ui/data_sheet_window.h"
#include "ui/sheet_model.h"
#include "ui/ui_test_support.h"

using namespace qf;

namespace {

// An assessment at `path` with a two-sheet workbook beside it, written by the landed writer.
void WriteAssessmentWithBook(const QString& path) {
  // The workbook goes to AssessmentWorkbookPath, which the later tests expect to be the same name
  // with an .xlsx extension.
  SaveAssessmentFile(*MakeNorthSeaSoleExample(), path.toStdString());
  Workbook book;
  Worksheet& data = book.AddWorksheet("Lengths");
  for (int r = 1; r <= 5; ++r)
    for (int c = 1; c <= 3; ++c) data.SetNumber(r, c, 10.0 * r + c);
  // A1 is overwritten with bold text, so the sheet also has a heading.
  data.SetText(1, 1, "Length");
  data.SetBold(1, 1, true);
  book.AddWorksheet("Notes").SetText(1, 1, "kept");
  SaveWorkbook(book, AssessmentWorkbookPath(path.toStdString()));
}

// The model's rows and columns start at 0, so (1, 1) is the sheet's B2.
QString CellText(DataSheetWindow* sheet, int row, int column) {
  auto* view = sheet->CurrentView();
  return view->model()->data(view->model()->index(row, column)).toString();
}

void SelectBlock(DataSheetWindow* sheet, int top, int left, int bottom, int right) {
  auto* view = sheet->CurrentView();
  // ClearAndSelect replaces any earlier selection, so only this block reaches SelectExcel.
  view->selectionModel()->select(
      QItemSelection(view->model()->index(top, left), view->model()->index(bottom, right)),
      QItemSelectionModel::ClearAndSelect);
}

}  // namespace

class DataSheetTest : public QObject {
  Q_OBJECT

 private slots:
  void workbookBesideTheAssessmentOpensAsTabs() {
    UiEnv env;
    const QString path = env.Path(QStringLiteral("sole.qlf"));
    WriteAssessmentWithBook(path);
    QVERIFY(env.W().OpenDocument(path));
    DataSheetWindow* sheet = env.W().DataSheet();
    QCOMPARE(sheet->Tabs()->count(), 2);
    QCOMPARE(sheet->Tabs()->tabText(0), QStringLiteral("Lengths"));
    QCOMPARE(sheet->Tabs()->tabText(1), QStringLiteral("Notes"));
    QCOMPARE(CellText(sheet, 0, 0), QStringLiteral("Length"));
    QCOMPARE(CellText(sheet, 1, 1), QStringLiteral("22"));

    // B2:C4 reaches a range loader with those values.
    SelectBlock(sheet, 1, 1, 3, 2);
    WorksheetRange range = env.W().SelectExcel();
    QCOMPARE(range.RowCount(), 3);
    QCOMPARE(range.ColumnCount(), 2);
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 2; ++c) QCOMPARE(range.Cell(r, c), CellValue::Number(10.0 * (r + 1) + c + 1));
    TSqMatrix m(2);
    SelectBlock(sheet, 1, 1, 2, 2);
    m.LoadFromSheet(env.W().SelectExcel());
    // The 2 × 2 block B2:C3 fills the matrix; At(1, 0) is its second row and first column, the
    // sheet's B3: 10 × 3 + 2 = 32.
    QCOMPARE(m.At(1, 0), 32.0);
    // Reading and selecting cells do not mark the document modified.
    QVERIFY(!env.W().Modified());
  }

  void pasteNewSheetSaveAndReopen() {
    UiEnv env;
    MainWindow& w = env.W();
    DataSheetWindow* sheet = w.DataSheet();
    QCOMPARE(sheet->Tabs()->count(), 1);
    QVERIFY(!w.Modified());  // an empty sheet is nothing to save
    sheet->CurrentView()->setCurrentIndex(sheet->CurrentView()->model()->index(2, 1));
    // Pasting starts at the current cell, zero-based (2, 1); tabs split columns and CR LF splits
    // rows.
    sheet->PasteText("1\t2\r\n3\t4");
    QCOMPARE(CellText(sheet, 2, 1), QStringLiteral("1"));
    QCOMPARE(CellText(sheet, 3, 2), QStringLiteral("4"));
    QVERIFY(w.Modified());
    // The new sheet becomes both the active tab and the book's active sheet.
    Worksheet& out = w.ExcelNewSheet();
    out.SetText(1, 1, "Catch");
    QCOMPARE(sheet->Tabs()->count(), 2);
    QCOMPARE(sheet->Tabs()->currentIndex(), 1);
    QCOMPARE(w.Host().Book().ActiveIndex(), 1);
    env.prompter.Expect(ScriptedPrompter::SaveAs(env.Path(QStringLiteral("lake.qlf"))));
    w.action("FileSaveAs")->trigger();
    QVERIFY(!w.Modified());
    const QString bookPath = env.Path(QStringLiteral("lake.xlsx"));
    QVERIFY(QFileInfo::exists(bookPath));

    UiEnv again;
    QVERIFY(again.W().OpenDocument(env.Path(QStringLiteral("lake.qlf"))));
    Workbook& book = again.W().Host().Book();
    QCOMPARE(book.SheetCount(), 2);
    // Cell counts from 1 here, so (4, 3) is zero-based (3, 2), where the pasted 4 went.
    QCOMPARE(book.Sheet(0).Cell(4, 3), CellValue::Number(4));
    QCOMPARE(book.Sheet(1).Cell(1, 1), CellValue::Text("Catch"));
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void untouchedWorkbookIsNotRewritten() {
    UiEnv env;
    const QString path = env.Path(QStringLiteral("sole.qlf"));
    WriteAssessmentWithBook(path);
    const QString bookPath = env.Path(QStringLiteral("sole.xlsx"));
    const QDateTime before = QFileInfo(bookPath).lastModified();
    QVERIFY(env.W().OpenDocument(path));
    // The pause lets a rewrite show up as a changed modification time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    env.prompter.Expect(ScriptedPrompter::SaveAs(path));
    env.W().action("FileSaveAs")->trigger();
    // Saving over the same path with no workbook changes leaves the workbook file alone.
    QCOMPARE(QFileInfo(bookPath).lastModified(), before);
    // Saved elsewhere, the workbook goes along.
    env.prompter.Expect(ScriptedPrompter::SaveAs(env.Path(QStringLiteral("copy.qlf"))));
    env.W().action("FileSaveAs")->trigger();
    QCOMPARE(OpenWorkbook(env.Path(QStringLiteral("copy.xlsx")).toStdString()).SheetCount(), 2);
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void unwritableWorkbookStillSavesTheAssessment() {
    UiEnv env;
    MainWindow& w = env.W();
    w.DataSheet()->PasteText("5");
    // A folder at the workbook's path makes its write fail.
    QVERIFY(QDir().mkpath(env.Path(QStringLiteral("lake.xlsx"))));  // a folder where the workbook goes
    env.prompter.Expect(ScriptedPrompter::SaveAs(env.Path(QStringLiteral("lake.qlf"))));
    w.action("FileSaveAs")->trigger();
    QVERIFY(QFileInfo::exists(env.Path(QStringLiteral("lake.qlf"))));
    QVERIFY(w.StatusText()->text().contains(QStringLiteral("The data sheet was not saved")));
    QVERIFY(w.StatusText()->text().contains(QStringLiteral("lake.xlsx")));
    // The workbook still counts as modified, so its changes are not treated as saved.
    QVERIFY(w.Host().BookModified());
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void unreadableWorkbookIsKept() {
    UiEnv env;
    const QString path = env.Path(QStringLiteral("sole.qlf"));
    SaveAssessmentFile(*MakeNorthSeaSoleExample(), path.toStdString());
    const QString bookPath = env.Path(QStringLiteral("sole.xlsx"));
    {
      QFile f(bookPath);
      QVERIFY(f.open(QIODevice::WriteOnly));
      // Bytes that are not a workbook make the read fail when the assessment is opened.
      f.write("not a workbook");
    }
    QVERIFY(env.W().OpenDocument(path));
    QVERIFY(env.W().StatusText()->text().contains(QStringLiteral("The data sheet could not be read")));
    // The window falls back to a single tab.
    QCOMPARE(env.W().DataSheet()->Tabs()->count(), 1);
    env.W().DataSheet()->PasteText("1");
    env.prompter.Expect(ScriptedPrompter::SaveAs(path));
    // The second dialog of the save is answered No, and the check below shows the unreadable file
    // keeps its bytes.
    env.prompter.Expect(ScriptedPrompter::No());
    env.W().action("FileSaveAs")->trigger();
    QCOMPARE(ReadFileBytes(bookPath), std::string("not a workbook"));
    QVERIFY(env.prompter.unexpected.isEmpty());
  }

  void badPastesAndImportsAddNothing_data() {
    QTest::addColumn<QByteArray>("paste");
    QTest::newRow("not UTF-8") << QByteArray("1\t\xff\xfe");
    QTest::newRow("unclosed quote") << QByteArray("\"1\t2");
  }
  void badPastesAndImportsAddNothing() {
    QFETCH(QByteArray, paste);
    UiEnv env;
    DataSheetWindow* sheet = env.W().DataSheet();
    env.prompter.Expect(ScriptedPrompter::Msg());
    // Running through the hub turns the failed paste into the one message queued above.
    env.W().Hub().Run([&] { sheet->PasteText(paste.toStdString()); });
    QCOMPARE(env.prompter.shown.size(), 1);
    // A rejected paste leaves the sheet empty and the book unmodified.
    QCOMPARE(env.W().Host().Book().Sheet(0).RowCount(), 0);
    QVERIFY(!env.W().Host().BookModified());
  }

  void importAddsSheetsWithUniqueNames() {
    UiEnv env;
    const QString csv = env.Path(QStringLiteral("Sheet1.csv"));
    {
      QFile f(csv);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("a,b\n1,2\n");
    }
    DataSheetWindow* sheet = env.W().DataSheet();
    sheet->ImportFile(csv);
    QCOMPARE(sheet->Tabs()->count(), 2);
    // The sheet is named after the file, with a numbered suffix that keeps the name unique in the
    // book.
    QCOMPARE(sheet->Tabs()->tabText(1), QStringLiteral("Sheet1 (2)"));
    // Cell counts from 1, so (2, 2) is the CSV's second line, second field.
    QCOMPARE(env.W().Host().Book().Sheet(1).Cell(2, 2), CellValue::Number(2));
    env.prompter.Expect(ScriptedPrompter::Msg());
    // A missing file shows one message and adds no tab.
    env.W().Hub().Run([&] { sheet->ImportFile(env.Path(QStringLiteral("none.xlsx"))); });
    QCOMPARE(sheet->Tabs()->count(), 2);
    QVERIFY(env.prompter.unexpected.isEmpty());
  }
};

QTEST_MAIN(DataSheetTest)
#include "data_sheet_test.moc"
