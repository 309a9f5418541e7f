// A look at the worksheets of an .xlsx file before the spreadsheet library reads them: where the
// cells lie (the library only reports the rectangle they span), how many there are (refused above
// kMaxSheetCells before any is stored), the inline-string cells the library drops, and whether the
// stored formula results can be trusted.
#pragma once

#include <string>
#include <vector>

#include "spreadsheet/sheet_layout.h"
#include "spreadsheet/workbook_archive.h"

namespace qf {

// The parts the scan reads, kept unchecked: the scan checks every kept part as it reads it. Pass it
// to WorkbookArchive as `use`.
PartUse XlsxScanUse(std::string_view part);

struct XlsxScan {
  std::vector<SheetLayout> sheets;  // in the workbook's order
  // The workbook asks for a full recalculation when opened (calcPr fullCalcOnLoad): its stored
  // formula results are placeholders, as writers that cannot calculate leave them.
  bool resultsStale = false;
};

// Every part kept for it is checked to be well-formed (ScanXml). Raises ESpreadsheet naming `file` (and the sheet
// or part) for a workbook without its parts, a cell address outside a worksheet, or a sheet with too
// many cells.
XlsxScan ScanXlsxSheets(const WorkbookArchive& archive, const std::string& file);

}  // namespace qf
