// Writing a workbook as .xlsx through libxlsxwriter.
#include <xlsxwriter.h>

#include <cmath>
#include <memory>

#include "spreadsheet/file_replace.h"
#include "spreadsheet/workbook_file.h"

namespace qf {
namespace {

struct WorkbookCloser {
  void operator()(lxw_workbook* w) const { workbook_close(w); }
};

void Check(lxw_error error, const std::filesystem::path& path, const Worksheet& sheet, int row, int column) {
  if (error != LXW_NO_ERROR) {
    throw ESpreadsheet("Error: cannot write cell " + CellName(row, column) + " of sheet \"" + sheet.Name() +
                       "\" to " + path.string() + ": " + lxw_strerror(error));
  }
}

void WriteSheet(lxw_workbook* book, lxw_format* bold, const Worksheet& sheet,
                const std::filesystem::path& path) {
  lxw_worksheet* out = workbook_add_worksheet(book, sheet.Name().c_str());
  if (!out) throw ESpreadsheet("Error: cannot add sheet \"" + sheet.Name() + "\" to " + path.string());
  for (int r = 1; r <= sheet.RowCount(); ++r) {
    for (int c = 1; c <= sheet.ColumnCount(); ++c) {
      const CellValue v = sheet.Cell(r, c);
      lxw_format* format = sheet.IsBold(r, c) ? bold : nullptr;
      const auto row = static_cast<lxw_row_t>(r - 1);
      const auto col = static_cast<lxw_col_t>(c - 1);
      lxw_error e = LXW_NO_ERROR;
      switch (v.kind) {
        case CellKind::Empty:
          if (format) e = worksheet_write_blank(out, row, col, format);
          break;
        case CellKind::Number:
          // The format has no NaN or infinity: a missing value is an empty cell, infinities are text.
          if (std::isfinite(v.number)) {
            e = worksheet_write_number(out, row, col, v.number, format);
          } else if (std::isnan(v.number)) {
            if (format) e = worksheet_write_blank(out, row, col, format);
          } else {
            e = worksheet_write_string(out, row, col, v.number > 0 ? "inf" : "-inf", format);
          }
          break;
        case CellKind::Text:
          if (!v.text.empty()) e = worksheet_write_string(out, row, col, v.text.c_str(), format);
          break;
        case CellKind::Other:
          if (v.text == "TRUE" || v.text == "FALSE") {
            e = worksheet_write_boolean(out, row, col, v.text == "TRUE", format);
          } else if (!v.text.empty()) {
            e = worksheet_write_string(out, row, col, v.text.c_str(), format);
          }
          break;
      }
      Check(e, path, sheet, r, c);
    }
  }
}

}  // namespace

void WriteXlsxFile(const Workbook& workbook, const std::filesystem::path& path) {
  if (workbook.SheetCount() == 0) throw ESpreadsheet("Error: an empty workbook cannot be saved");
  ReplaceFile(path, [&](const std::filesystem::path& temporary) {
    std::unique_ptr<lxw_workbook, WorkbookCloser> book(workbook_new(temporary.c_str()));
    if (!book) throw ESpreadsheet("Error: cannot create " + path.string());
    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);
    for (int i = 0; i < workbook.SheetCount(); ++i) WriteSheet(book.get(), bold, workbook.Sheet(i), path);
    const lxw_error e = workbook_close(book.release());
    if (e != LXW_NO_ERROR)
      throw ESpreadsheet("Error: cannot write " + path.string() + ": " + lxw_strerror(e));
  });
}

}  // namespace qf
