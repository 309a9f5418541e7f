// Export of a chart: files of the asked size holding the series colour, refusal of sizes and
// paths that cannot be written, print to a file, and the chart's data on the clipboard and in a
// new worksheet.
#include "ui/charts/chart_export.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "spreadsheet/workbook.h"
#include "ui/charts/chart_test_support.h"
#include "ui/charts/chart_view.h"
#include "ui/charts/print_prompter.h"

namespace qf {
namespace {

// The Wild series colour; the picture checks below expect it as red, 255 0 0 in RGB.
constexpr ChartColour kRed = 255;

// Stands in for the print dialog: it points the printer at a PDF file and then accepts or cancels
// as told, so PrintChart runs without a user.
class PrintToFile : public PrintPrompter {
 public:
  explicit PrintToFile(QString path, bool accept = true) : path_(std::move(path)), accept_(accept) {}
  bool SetUpPrinter(QWidget*, QPrinter& printer) override {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path_);
    return accept_;
  }

 private:
  QString path_;
  bool accept_;
};

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The PDF's content streams inflated, where colours are set.
QByteArray PdfContent(const QByteArray& pdf) {
  QByteArray all;
  qsizetype at = 0;
  // Walks each stream keyword in turn; at moves to the stream's end, so the next search starts
  // after it.
  while ((at = pdf.indexOf("stream\n", at)) >= 0) {
    // Skips the seven characters of the keyword and its newline to reach the first data byte.
    const qsizetype begin = at + 7;
    const qsizetype end = pdf.indexOf("endstream", begin);
    if (end < 0) break;
    // A stream counts as deflated when /FlateDecode comes after the last obj before it, that is,
    // in the dictionary of the stream's own object.
    const bool deflated = pdf.lastIndexOf("/FlateDecode", at) > pdf.lastIndexOf("obj", at);
    at = end;
    if (!deflated) continue;
    QByteArray packed = pdf.mid(begin, end - begin);
    packed.prepend(QByteArray("\x00\x10\x00\x00", 4));  // qUncompress wants a size hint
    all += qUncompress(packed);
  }
  return all;
}

}  // namespace

// Exports from one 640 x 480 ChartView of a two-series line chart into a temporary folder, which
// is removed along with the test object.
class ChartExportTest : public QObject {
  Q_OBJECT

  ChartSeries wild_ = test::MakeSeries(ChartSeriesKind::Line, "Wild", {{0, 1}, {0.5, 2.25}, {1, 3}}, kRed);
  ChartSeries total_ = test::MakeSeries(ChartSeriesKind::Line, "Total",
                                        {{0, 1.5}, {0.25, 2}, {0.5, 2.5}, {0.75, 3}, {1, 3.5}});
  ChartScene scene_;
  ChartView* view_ = nullptr;
  QTemporaryDir dir_;

  QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

 private slots:
  void initTestCase() {
    // Set before any ChartView exists, as the screenshot test does to get its heat map without
    // OpenGL.
    qputenv("QUILLFIN_NO_GL", "1");
    scene_.settings.title = "Equilibrium Yield";
    scene_.bottom.title = "Effort";
    scene_.Add(wild_);
    scene_.Add(total_);
    view_ = new ChartView;
    view_->resize(640, 480);
    view_->render(scene_);
  }
  void cleanupTestCase() { delete view_; }

  void aPngHasTheAskedSizeAndTheSeriesColour() {
    QCOMPARE(ExportPicture(*view_, Path("c.png"), PictureFormat::Png, QSize(800, 600)), QString());
    const QImage image(Path("c.png"));
    QCOMPARE(image.size(), QSize(800, 600));
    QVERIFY(test::HoldsColour(image, QColor(255, 0, 0)));
  }

  void anSvgHasTheAskedSizeAndTheSeriesColour() {
    QCOMPARE(ExportPicture(*view_, Path("c.svg"), PictureFormat::Svg, QSize(800, 600)), QString());
    const QByteArray svg = ReadAll(Path("c.svg"));
    QVERIFY(svg.contains("viewBox=\"0 0 800 600\""));
    QVERIFY(svg.contains("#ff0000"));
  }

  void aPdfPageHasTheAskedMillimetresAndTheSeriesColour() {
    // At 72 points per inch, 160 x 100 mm is 453.5 x 283.5 points, and the MediaBox must match
    // within one point.
    QCOMPARE(ExportPdf(*view_, Path("c.pdf"), QSizeF(160, 100)), QString());
    const QByteArray pdf = ReadAll(Path("c.pdf"));
    const auto box = QRegularExpression("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]").match(pdf);
    QVERIFY(box.hasMatch());
    QVERIFY(std::abs(box.captured(1).toDouble() - 453.5) <= 1);
    QVERIFY(std::abs(box.captured(2).toDouble() - 283.5) <= 1);
    // In PDF RGB, 1 0 0 is red, the Wild series colour.
    QVERIFY(PdfContent(pdf).contains("1 0 0 SCN"));  // the stroke colour
  }

  void printingToAFileGivesAPdfAndACancelPrintsNothing() {
    PrintToFile printer(Path("printed.pdf"));
    // PrintChart's painter ends when the function returns, so the file is complete when it is read
    // here.
    QVERIFY(PrintChart(*view_, printer));
    QVERIFY(ReadAll(Path("printed.pdf")).startsWith("%PDF"));
    PrintToFile cancelled(Path("cancelled.pdf"), false);
    QVERIFY(!PrintChart(*view_, cancelled));
    // A cancel returns before any painter opens the printer, so no file is created.
    QVERIFY(!QFile::exists(Path("cancelled.pdf")));
  }

  void aPathThatCannotBeWrittenIsNamedAndLeavesTheOldFile() {
    // A read-only file system refuses even the super-user.
    const QString path = QStringLiteral("/proc/version");
    // The file is read before and after the export to show that the export left it unchanged.
    const QByteArray before = ReadAll(path);
    const QString message = ExportPicture(*view_, path, PictureFormat::Png, QSize(100, 100));
    QVERIFY(message.contains(path));
    QCOMPARE(ReadAll(path), before);
  }

  void sizesOutside16To10000PixelsAreRefused() {
    // One size too narrow, one too high and a zero size; each message must carry the grouped
    // 10,000, and no file may be made.
    for (QSize size : {QSize(15, 600), QSize(800, 10001), QSize(0, 0)}) {
      const QString message = ExportPicture(*view_, Path("s.png"), PictureFormat::Png, size);
      QVERIFY(message.contains("10,000"));
      QVERIFY(!QFile::exists(Path("s.png")));
    }
    // The smallest allowed size is accepted.
    QCOMPARE(ExportPicture(*view_, Path("s.png"), PictureFormat::Png, QSize(16, 16)), QString());
  }

  void theClipboardGetsTheDataLineByLineAndThePictureTwice() {
    CopyDataToClipboard(scene_);
    // Cells are separated by tabs and rows end in CR LF. The rows are the chart title, the bottom
    // axis title, each series title over its two columns, X and Y headings, then the points row by
    // row, with empty cells once Wild's three points run out.
    QCOMPARE(QApplication::clipboard()->text(),
             QString("Equilibrium Yield\r\nEffort\r\nWild\t\tTotal\t\r\nX\tY\tX\tY\r\n"
                     "0\t1\t0\t1.5\r\n0.5\t2.25\t0.25\t2\r\n1\t3\t0.5\t2.5\r\n"
                     "\t\t0.75\t3\r\n\t\t1\t3.5\r\n"));
    CopyPictureToClipboard(*view_, QSize(400, 300));
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QVERIFY(data->hasImage());
    // The SVG copy is a complete XML document.
    QVERIFY(data->data("image/svg+xml").startsWith("<?xml"));
  }

  void theDataGoesIntoANewWorksheetAndIntoFiles() {
    Workbook workbook;
    workbook.AddWorksheet("Data");
    // The new sheet comes after Data, at index 1.
    const int index = ChartDataToNewSheet(scene_, workbook);
    QCOMPARE(index, 1);
    const Worksheet& sheet = workbook.Sheet(1);
    QCOMPARE(sheet.Name(), std::string("Equilibrium Yield"));
    // Cells count from 1; row 3 holds the series titles, so column 3 begins Total's X and Y pair.
    QCOMPARE(sheet.Cell(1, 1), CellValue::Text("Equilibrium Yield"));
    QCOMPARE(sheet.Cell(3, 3), CellValue::Text("Total"));
    // Row 9 is the fifth data row after four heading rows: Total's last point, whose Y of 3.5 sits
    // in column 4.
    QCOMPARE(sheet.Cell(9, 4), CellValue::Number(3.5));
    QCOMPARE(ChartDataToNewSheet(scene_, workbook), 2);  // a second copy gets its own name
    QCOMPARE(ExportChartData(scene_, Path("d.csv")), QString());
    QVERIFY(ReadAll(Path("d.csv")).contains("Equilibrium Yield"));
    // An extension that is neither csv nor xlsx yields a message instead of a file.
    QVERIFY(!ExportChartData(scene_, Path("d.txt")).isEmpty());
  }
};

}  // namespace qf

QTEST_MAIN(qf::ChartExportTest)
#include "chart_export_test.moc"
