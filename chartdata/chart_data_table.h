// A chart's data as a table, for a new worksheet, a .csv or .xlsx file, or the clipboard. Row 1
// holds the chart title, row 2 the bottom axis title, row 3 each series' title (the left axis
// title when it has none), row 4 "X" and "Y" ("X", "Y", "Z" for a 3-D series), and the points
// follow from row 5, each series in its own columns side by side.
#pragma once

#include <string>

#include "cellrange/cell_range.h"
#include "chartdata/chart_scene.h"

namespace qf {

// Titles and column heads are bold. Numbers go in as numbers; a value that is not finite leaves
// its cell empty. Raises what the sink raises.
void WriteChartData(const ChartScene& scene, CellSink& sink);

// The same table as tab-separated text, every line ended by CR LF, numbers in FormatNumber's
// form. A series without a point at some row gives empty cells there; the text stops after the
// longest series.
std::string ChartDataText(const ChartScene& scene);

}  // namespace qf
