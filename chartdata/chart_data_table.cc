/*
 * Lays a chart scene out as a table, either into a cell sink or as tab-separated text. Rows 1 and
 * 2 hold the chart titles, row 3 the series titles, row 4 the column heads, and the points start
 * at row 5. Each series takes two columns, or three when its kind is 3-D, and series sit side by
 * side in scene order. The helpers decide a series' width, its heading and which coordinate fills
 * column k.
 */
#include "chartdata/chart_data_table.h"

#include <algorithm>
#include <cmath>

#include "cellrange/number_text.h"

namespace qf {
namespace {

int ColumnsOf(const ChartSeries& s) {
  return IsThreeD(s.Kind()) ? 3 : 2;
}

std::string SeriesHeading(const ChartScene& scene, const ChartSeries& s) {
  // An untitled series takes the left axis title, whichever axis side the series sits on.
  return s.Title().empty() ? scene.left.title : s.Title();
}

double Coordinate(const ChartPoint& p, int k) {
  return k == 0 ? p.x : k == 1 ? p.y : p.z;
}

const char* const kHeads[] = {"X", "Y", "Z"};

}  // namespace

void WriteChartData(const ChartScene& scene, CellSink& sink) {
  auto bold_text = [&](int row, int column, const std::string& text) {
    sink.SetText(row, column, text);
    sink.SetBold(row, column, true);
  };
  bold_text(1, 1, scene.settings.title);
  bold_text(2, 1, scene.bottom.title);
  int column = 1;
  for (const auto& entry : scene.series) {
    const ChartSeries& s = *entry.series;
    const int width = ColumnsOf(s);
    bold_text(3, column, SeriesHeading(scene, s));
    for (int k = 0; k < width; ++k) bold_text(4, column + k, kHeads[k]);
    int row = 5;
    for (const ChartPoint& p : s.Points()) {
      for (int k = 0; k < width; ++k) {
        const double v = Coordinate(p, k);
        // A NaN or infinite coordinate writes nothing, so that cell keeps whatever the sink holds,
        // while the point's other coordinates are still written.
        if (std::isfinite(v)) sink.SetNumber(row, column + k, v);
      }
      ++row;
    }
    column += width;
  }
}

std::string ChartDataText(const ChartScene& scene) {
  const std::string eol = "\r\n";
  std::string text = scene.settings.title + eol + scene.bottom.title + eol;
  // Each title is followed by empty cells to the width of its series.
  std::string titles, heads;
  size_t rows = 0;
  for (size_t i = 0; i < scene.series.size(); ++i) {
    const ChartSeries& s = *scene.series[i].series;
    // A separator goes before every cell but the first, and each title is padded with one tab per
    // extra column. So a 2-column series "Wild" gives "Wild\t", and the next title lines up above
    // its own X head.
    if (i > 0) titles += "\t", heads += "\t";
    titles += SeriesHeading(scene, s);
    for (int k = 0; k < ColumnsOf(s); ++k) {
      if (k > 0) titles += "\t", heads += "\t";
      heads += kHeads[k];
    }
    // The text runs to the longest series. A shorter series gives empty cells in the later rows.
    rows = std::max(rows, s.Count());
  }
  text += titles + eol + heads + eol;
  for (size_t row = 0; row < rows; ++row) {
    std::string line;
    for (size_t i = 0; i < scene.series.size(); ++i) {
      const ChartSeries& s = *scene.series[i].series;
      for (int k = 0; k < ColumnsOf(s); ++k) {
        if (i > 0 || k > 0) line += "\t";
        if (row < s.Count()) {
          const double v = Coordinate(s.Points()[row], k);
          // A non-finite value leaves its cell empty between the tabs, as in "4\t\t6".
          if (std::isfinite(v)) line += FormatNumber(v);
        }
      }
    }
    text += line + eol;
  }
  return text;
}

}  // namespace qf
