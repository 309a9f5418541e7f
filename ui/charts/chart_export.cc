/*
 * Turns a ChartView into PNG, SVG or PDF bytes, puts it on the clipboard or a printer, and writes
 * its scene's data into a worksheet or a workbook file. Pictures are drawn through
 * ChartView::paintChart or toImage. File output is built in memory first and then handed to Save,
 * which writes through QSaveFile, so a failed write or commit leaves the old file as it was. Sizes
 * are checked against the pixel limits before anything is painted; for a PDF the check runs on the
 * page converted to screen pixels. PDF output and printing lay the chart out in 96-dpi units and
 * scale the painter, so text keeps its on-screen size.
 */
#include "ui/charts/chart_export.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <filesystem>

#include "chartdata/chart_data_table.h"
#include "spreadsheet/workbook.h"
#include "spreadsheet/workbook_file.h"
#include "ui/charts/chart_view.h"
#include "ui/charts/print_prompter.h"

namespace qf {
namespace {

// Layout units per inch for PDF and print; one millimetre is kScreenDpi / 25.4, about 3.78 of
// these units.
constexpr double kScreenDpi = 96.0;

QString CannotWrite(const QString& path, const QString& reason) {
  return QStringLiteral("The file %1 cannot be written: %2").arg(path, reason);
}

// The upper limit is grouped in English, so it reads 10,000 whatever the user's locale; the export
// test looks for that text.
QString SizeRefused(QSize pixels) {
  return QStringLiteral("A picture must be %1 to %2 pixels wide and high, not %3 x %4")
      .arg(kMinPicturePixels)
      .arg(QLocale(QLocale::English).toString(kMaxPicturePixels))
      .arg(pixels.width())
      .arg(pixels.height());
}

// Both sides must lie in the closed range: 16 x 16 and 10000 x 10000 pass, while 15 x 600 and 0 x
// 0 fail.
bool SizeAllowed(QSize s) {
  return s.width() >= kMinPicturePixels && s.height() >= kMinPicturePixels &&
         s.width() <= kMaxPicturePixels && s.height() <= kMaxPicturePixels;
}

// Paints the chart into an in-memory SVG whose size and viewBox both equal pixels, so one SVG unit
// is one pixel.
QByteArray SvgOf(ChartView& view, QSize pixels) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(pixels);
  generator.setViewBox(QRect(QPoint(0, 0), pixels));
  generator.setTitle(view.chart() ? QStringLiteral("Chart") : QString());
  QPainter painter(&generator);
  view.paintChart(painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  // Ending the painter finishes the SVG document before the buffer's bytes are read.
  painter.end();
  return buffer.data();
}

// Returns an empty string on success, else the CannotWrite message; without a successful commit
// the target file is not replaced.
QString Save(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return CannotWrite(path, file.errorString());
  if (file.write(bytes) != bytes.size() || !file.commit()) return CannotWrite(path, file.errorString());
  return {};
}

}  // namespace

// Shows the print dialog; printing goes on only when it is accepted.
bool QtPrintPrompter::SetUpPrinter(QWidget* parent, QPrinter& printer) {
  QPrintDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

QString ExportPicture(ChartView& view, const QString& path, PictureFormat format, QSize pixels) {
  // A bad size is refused before anything is painted or any file is opened, so no file appears.
  if (!SizeAllowed(pixels)) return SizeRefused(pixels);
  if (format == PictureFormat::Svg) return Save(path, SvgOf(view, pixels));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  view.toImage(pixels).save(&buffer, "PNG");
  return Save(path, bytes);
}

QString ExportPdf(ChartView& view, const QString& path, QSizeF millimetres) {
  // Page size in 96-dpi units, rounded: 160 x 100 mm gives 604.7 x 377.95, that is 605 x 378.
  const QSize logical((millimetres / 25.4 * kScreenDpi).toSize());
  if (!SizeAllowed(logical)) return SizeRefused(logical);
  QByteArray bytes;
  {
    // The enclosing scope ends the painter and the writer, which finishes the PDF in bytes before
    // Save reads them.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(millimetres, QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    // The chart is laid out at screen size, then scaled to the page, so text keeps its size.
    painter.scale(writer.width() / double(logical.width()), writer.height() / double(logical.height()));
    view.paintChart(painter, QRectF(QPointF(0, 0), QSizeF(logical)));
  }
  return Save(path, bytes);
}

void CopyPictureToClipboard(ChartView& view, QSize pixels) {
  // Once setMimeData is called, the clipboard owns this QMimeData.
  auto* data = new QMimeData;
  data->setImageData(view.toImage(pixels));
  // The same picture goes out both as a raster image and as SVG, so a pasting program can take
  // either.
  data->setData(QStringLiteral("image/svg+xml"), SvgOf(view, pixels));
  QApplication::clipboard()->setMimeData(data);
}

void CopyDataToClipboard(const ChartScene& scene) {
  QApplication::clipboard()->setText(QString::fromStdString(ChartDataText(scene)));
}

bool PrintChart(ChartView& view, PrintPrompter& prompter) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  if (!prompter.SetUpPrinter(&view, printer)) return false;
  QPainter painter(&printer);
  // Laid out in screen units and scaled to the printer, so text keeps its size.
  const double scale = printer.resolution() / kScreenDpi;
  // The printable area converted back to screen units; for example, a 1200 dpi printer gives a
  // scale of 12.5, and its device pixels are divided by that.
  const QSizeF page = printer.pageRect(QPrinter::DevicePixel).size() / scale;
  // A view that was never sized falls back to 800 x 600. That shape is then fitted into the page,
  // keeping its aspect ratio.
  QSizeF logical = view.size().isEmpty() ? QSizeF(800, 600) : QSizeF(view.size());
  logical.scale(page, Qt::KeepAspectRatio);
  painter.scale(scale, scale);
  view.paintChart(painter, QRectF(QPointF(0, 0), logical));
  return true;
}

int ChartDataToNewSheet(const ChartScene& scene, Workbook& workbook) {
  // An empty title becomes Chart before SafeSheetName is applied.
  std::string name = Workbook::SafeSheetName(scene.settings.title.empty() ? "Chart" : scene.settings.title);
  std::string unique = name;
  // Adds (2), (3) and so on after the first 27 characters until no sheet has that name; if
  // Equilibrium Yield is taken, the new sheet becomes Equilibrium Yield (2).
  for (int n = 2; workbook.FindSheet(unique); ++n)
    unique = name.substr(0, 27) + " (" + std::to_string(n) + ")";
  WriteChartData(scene, workbook.AddWorksheet(unique));
  // Relies on AddWorksheet having made the new sheet the active one.
  return workbook.ActiveIndex();
}

QString ExportChartData(const ChartScene& scene, const QString& path) {
  try {
    Workbook workbook;
    ChartDataToNewSheet(scene, workbook);
    // SaveWorkbook picks the format from the extension; any Error it throws, such as for another
    // extension or a failed write, becomes the returned message.
    SaveWorkbook(workbook, std::filesystem::path(path.toStdString()));
  } catch (const Error& e) {
    return QString::fromStdString(e.what());
  }
  return {};
}

}  // namespace qf
