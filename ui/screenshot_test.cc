// Pictures of the windows on a real display (Xvfb), written to build/screenshots/ for a person to
// look at; a blank or single-colour picture fails.
#include <QDir>
#include <QImage>
#include <QTabWidget>
#include <QTableView>

#include "core/assessment_file.h"
#include "core/example_assessment.h"
#include "spreadsheet/workbook_file.h"
#include "ui/data_sheet_window.h"
#include "ui/parameter_table_model.h"
#include "ui/ui_test_support.h"

using namespace qf;

namespace {

// Samples every second pixel in each direction against the top-left one, so a 640 by 480 picture
// is checked at 320 by 240 points.
bool SingleColour(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      if (image.pixel(x, y) != first) return false;
  return true;
}

// Waits until the window is exposed, then 100 ms more for painting, before grabbing it. The file
// goes to the folder named by QUILLFIN_SCREENSHOTS, or to "screenshots" under the working
// directory when that variable is unset.
void Save(QWidget& w, const QString& name) {
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(100);
  const QImage image = w.grab().toImage();
  QVERIFY(!image.isNull());
  // The picture's name goes into the failure message, so the message shows which window came out
  // blank.
  QVERIFY2(!SingleColour(image), qPrintable(name));
  const QString dir = qEnvironmentVariable("QUILLFIN_SCREENSHOTS", QStringLiteral("screenshots"));
  QDir().mkpath(dir);
  QVERIFY(image.save(dir + '/' + name));
}

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  // Writes the North Sea sole example and a small workbook at the path AssessmentWorkbookPath
  // gives for it. It then opens the assessment and pictures the main window and its data sheet.
  void exampleWindows() {
    UiEnv env;
    const QString path = env.Path(QStringLiteral("North Sea sole.qlf"));
    SaveAssessmentFile(*MakeNorthSeaSoleExample(), path.toStdString());
    Workbook book;
    Worksheet& sheet = book.AddWorksheet("Lengths");
    sheet.SetText(1, 1, "Length");
    sheet.SetText(1, 2, "Count");
    sheet.SetBold(1, 1, true);
    sheet.SetBold(1, 2, true);
    for (int r = 2; r <= 20; ++r) {
      sheet.SetNumber(r, 1, 10 + r);
      // Rows 2..20 hold lengths 12..30 and counts (r*37) mod 50. For example, row 2 gives 74 mod
      // 50 = 24, so the cells vary and the picture is not uniform.
      sheet.SetNumber(r, 2, (r * 37) % 50);
    }
    SaveWorkbook(book, AssessmentWorkbookPath(path.toStdString()));
    MainWindow& w = env.W();
    QVERIFY(w.OpenDocument(path));
    QVERIFY(w.Parameters()->rowCount() > 0);
    w.resize(1280, 760);
    w.show();
    Save(w, QStringLiteral("main_window.png"));

    DataSheetWindow* data = w.DataSheet();
    data->show();
    // Selects model rows 1..5 of columns 0..1 so that the picture shows a highlighted block.
    data->CurrentView()->selectionModel()->select(
        QItemSelection(data->CurrentView()->model()->index(1, 0), data->CurrentView()->model()->index(5, 1)),
        QItemSelectionModel::ClearAndSelect);
    Save(*data, QStringLiteral("data_sheet.png"));
    // Any prompt the script did not expect fails the test, because none should appear while
    // opening and showing the windows.
    QVERIFY(env.prompter.unexpected.isEmpty());
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
