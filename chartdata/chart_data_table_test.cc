/*
 * Checks the chart data table on small scenes: a fixture of two line series of unequal length
 * under set titles, an untitled surface holding a NaN, a scene with no series, and the sink form
 * written into a CellTable. Expected texts are spelt out in full, tabs and CR LF included.
 */
#include "chartdata/chart_data_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cellrange/cell_table.h"

namespace qf {
namespace {

ChartSeries Line(const char* title, std::initializer_list<std::pair<double, double>> points) {
  ChartSeries s;
  s.SetTitle(title);
  for (auto [x, y] : points) s.Add(x, y);
  return s;
}

// The scene keeps pointers to wild and total, so they are members living as long as the scene.
// Wild has 3 points and Total has 5.
struct YieldChart {
  ChartSeries wild = Line("Wild", {{0, 1}, {0.5, 2.25}, {1, 3}});
  ChartSeries total = Line("Total", {{0, 1.5}, {0.25, 2}, {0.5, 2.5}, {0.75, 3}, {1, 3.5}});
  ChartScene scene;
  YieldChart() {
    scene.settings.title = "Equilibrium Yield";
    scene.bottom.title = "Effort";
    scene.left.title = "Yield";
    scene.Add(wild);
    scene.Add(total);
  }
};

TEST(ChartDataText, ShortSeriesLeaveEmptyCellsAndTheTextStopsAfterTheLongest) {
  YieldChart chart;
  // The last two point rows start with two tabs, because Wild has run out while Total goes on.
  EXPECT_EQ(ChartDataText(chart.scene),
            "Equilibrium Yield\r\nEffort\r\nWild\t\tTotal\t\r\nX\tY\tX\tY\r\n"
            "0\t1\t0\t1.5\r\n0.5\t2.25\t0.25\t2\r\n1\t3\t0.5\t2.5\r\n"
            "\t\t0.75\t3\r\n\t\t1\t3.5\r\n");
}

TEST(ChartDataText, AnUntitledSeriesTakesTheLeftAxisTitleAndASurfaceKeepsZ) {
  ChartSeries surface(ChartSeriesKind::Surface);
  surface.Add3D(1, 2, 3);
  surface.Add3D(4, std::nan(""), 6);
  ChartScene scene;
  scene.left.title = "Density";
  scene.Add(surface);
  // The NaN y leaves an empty cell, and each empty chart title still gives its own CR LF line.
  EXPECT_EQ(ChartDataText(scene), "\r\n\r\nDensity\t\t\r\nX\tY\tZ\r\n1\t2\t3\r\n4\t\t6\r\n");
}

TEST(ChartDataText, NoSeriesGivesTheTitlesOnly) {
  ChartScene scene;
  scene.settings.title = std::string("Catch");
  // With no series, the series-title and head lines are empty, so four line ends follow "Catch".
  EXPECT_EQ(ChartDataText(scene), "Catch\r\n\r\n\r\n\r\n");
}

TEST(WriteChartData, PutsBoldTitlesAndHeadsAboveThePoints) {
  YieldChart chart;
  CellTable sheet;
  WriteChartData(chart.scene, sheet);
  EXPECT_EQ(sheet.Cell(1, 1), CellValue::Text("Equilibrium Yield"));
  EXPECT_EQ(sheet.Cell(2, 1), CellValue::Text("Effort"));
  EXPECT_EQ(sheet.Cell(3, 1), CellValue::Text("Wild"));
  EXPECT_EQ(sheet.Cell(3, 3), CellValue::Text("Total"));
  for (int c = 1; c <= 4; ++c) {
    EXPECT_EQ(sheet.Cell(4, c), CellValue::Text(c % 2 == 1 ? "X" : "Y"));
    EXPECT_TRUE(sheet.IsBold(4, c));
  }
  EXPECT_TRUE(sheet.IsBold(1, 1));
  EXPECT_TRUE(sheet.IsBold(3, 3));
  // Point cells are never set bold; only titles and heads are.
  EXPECT_FALSE(sheet.IsBold(5, 1));
  EXPECT_EQ(sheet.Cell(6, 2), CellValue::Number(2.25));
  EXPECT_EQ(sheet.Cell(9, 4), CellValue::Number(3.5));
  EXPECT_EQ(sheet.Cell(9, 1), CellValue::Empty());
  // Total's 5 points fill rows 5 to 9, so the table grew to 9 rows. Cell (9, 1) was never written,
  // because Wild ends at row 7.
  EXPECT_EQ(sheet.RowCount(), 9);
}

TEST(WriteChartData, ASurfaceGivesXYAndZColumns) {
  ChartSeries surface(ChartSeriesKind::Surface);
  surface.SetTitle("S");
  surface.Add3D(1, 2, 3);
  ChartSeries line = Line("L", {{7, 8}});
  ChartScene scene;
  scene.Add(surface);
  scene.Add(line);
  CellTable sheet;
  WriteChartData(scene, sheet);
  EXPECT_EQ(sheet.Cell(4, 3), CellValue::Text("Z"));
  // The surface fills columns 1 to 3, so the line series starts in column 4.
  EXPECT_EQ(sheet.Cell(5, 3), CellValue::Number(3));
  EXPECT_EQ(sheet.Cell(3, 4), CellValue::Text("L"));
  EXPECT_EQ(sheet.Cell(5, 4), CellValue::Number(7));
}

}  // namespace
}  // namespace qf
