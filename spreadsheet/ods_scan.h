// A second look at the content.xml of an .ods file for what orcus 0.17's ods import drops: it
// never stores Boolean, percentage or currency cells, stores no date kind, and fills a row marked
// table:number-rows-repeated only once. The scan walks the tables with orcus's own zip and XML
// parsers, noting those cells and rows so the reader can put them back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cellrange/cell_range.h"

namespace qf {

// Positions are numbered from 0, sheets in document order (the order orcus reads them in).
struct OdsTypedCell {
  int sheet = 0;
  int row = 0;
  int column = 0;
  CellValue value;       // Other: "TRUE"/"FALSE", or the ISO date or time text; Number: a
                         // percentage or currency amount
  bool boolean = false;  // a Boolean cell, not a date or time
  bool formula = false;  // the cell has a formula, whose recalculated result decides its value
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
};

// Raises ESpreadsheet when the file is not a zip archive with a well-formed content.xml.
OdsScan ScanOdsContent(const std::filesystem::path& path);

}  // namespace qf
