// A second look at the content.xml of an .ods file for what orcus 0.17's ods import drops: it
// never stores Boolean, percentage or currency cells, stores no date kind, and fills a row marked
// table:number-rows-repeated only once. The scan walks the tables with orcus's XML parser (after
// the archive has checked the part is well-formed), noting those cells and rows so the reader can
// put them back, and where the sheets' cells lie. Repeats stay runs: nothing is allocated per
// repeated row or column.
#pragma once

#include <string>
#include <vector>

#include "cellrange/cell_range.h"
#include "spreadsheet/sheet_layout.h"

namespace qf {

// Positions are numbered from 0, sheets in document order (the order orcus reads them in).
struct OdsTypedCell {
  int sheet = 0;
  int row = 0;
  int column = 0;
  int columns = 1;       // the same cell repeated along the row
  CellValue value;       // Other: "TRUE"/"FALSE", or the ISO date or time text; Number: a
                         // percentage or currency amount; Empty: a Boolean formula stored without
                         // its result
  bool boolean = false;  // a Boolean cell, not a date or time
  bool formula = false;  // the cell has a formula
};

struct OdsRepeatedRow {
  int sheet = 0;
  int row = 0;    // the first of the repeats, the one orcus fills
  int count = 0;  // the number of identical rows, above 1
  bool formula = false;
};

struct OdsScan {
  std::vector<OdsTypedCell> cells;
  std::vector<OdsRepeatedRow> repeatedRows;  // only rows that hold something
  // Per table: the cells orcus stores (a repeated row only once), and the count with repeats.
  std::vector<SheetLayout> sheets;
};

// Scans the text of content.xml. Raises ESpreadsheet naming `file` and the sheet when a table's
// cells, repeats counted, exceed kMaxSheetCells or reach past the last row or column of a worksheet.
OdsScan ScanOdsContent(std::string_view content, const std::string& file);

}  // namespace qf
