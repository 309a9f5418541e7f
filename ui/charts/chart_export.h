// A chart leaves the screen: as a PNG, SVG or PDF file, on the clipboard as a picture or as
// its data, on paper, or as a table in a new worksheet or a .csv/.xlsx file. Each function
// that writes a file returns an empty text on success, else the message for the user; a file
// that cannot be written keeps its old contents.
#pragma once

#include <QSize>
#include <QSizeF>
#include <QString>

#include "chartdata/chart_scene.h"

namespace qf {

class ChartView;
class PrintPrompter;
class Workbook;

enum class PictureFormat { Png, Svg };

inline constexpr int kMinPicturePixels = 16;
inline constexpr int kMaxPicturePixels = 10000;

// Refuses a size outside 16 to 10,000 pixels a side.
QString ExportPicture(ChartView& view, const QString& path, PictureFormat format, QSize pixels);
// A PDF page of `millimetres`, the chart filling it.
QString ExportPdf(ChartView& view, const QString& path, QSizeF millimetres);

// The chart at `pixels` as an image and as SVG.
void CopyPictureToClipboard(ChartView& view, QSize pixels);
// ChartDataText of the scene.
void CopyDataToClipboard(const ChartScene& scene);

// The chart on a printer the prompter set up; false when it was cancelled.
bool PrintChart(ChartView& view, PrintPrompter& prompter);

// A new worksheet named after the chart (or "Chart") with the chart's data; returns its index.
int ChartDataToNewSheet(const ChartScene& scene, Workbook& workbook);
// The chart's data as a .csv or .xlsx file, chosen by the extension.
QString ExportChartData(const ChartScene& scene, const QString& path);

}  // namespace qf
