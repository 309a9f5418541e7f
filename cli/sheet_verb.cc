// quillfin sheet FILE [--sheet NAME] [--range A1:D20]: opens a spreadsheet file and prints each
// cell of a range with its kind, exactly as an import from that selection would see it.
#include <string>

#include "cellrange/number_text.h"
#include "cli/verb.h"
#include "spreadsheet/workbook_file.h"

namespace qf::cli {
namespace {

constexpr const char* kUsage = "usage: quillfin sheet FILE [--sheet NAME] [--range A1:D20]\n";
// More cells than anyone reads on a terminal; a larger range is almost surely a typing slip.
constexpr long long kMaxPrintedCells = 10'000'000;

const char* KindName(CellKind kind) {
  switch (kind) {
    case CellKind::Empty:
      return "empty";
    case CellKind::Text:
      return "text";
    case CellKind::Number:
      return "number";
    case CellKind::Other:
      return "other";
  }
  return "?";
}

// One cell per line, so tabs and line breaks inside a text are shown escaped.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

int RunSheet(const Args& args, std::ostream& out, std::ostream& err) {
  std::string path, sheetName, rangeText;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--sheet" || args[i] == "--range") && i + 1 < args.size()) {
      (args[i] == "--sheet" ? sheetName : rangeText) = args[i + 1];
      ++i;
    } else if (path.empty() && !args[i].empty() && args[i][0] != '-') {
      path = args[i];
    } else {
      err << kUsage;
      return 2;
    }
  }
  if (path.empty()) {
    err << kUsage;
    return 2;
  }
  Workbook book = OpenWorkbook(path);
  if (!sheetName.empty()) {
    const Worksheet& named = book.SheetNamed(sheetName);
    for (int i = 0; i < book.SheetCount(); ++i) {
      if (&book.Sheet(i) == &named) book.Activate(i);
    }
  }
  Worksheet& sheet = book.ActiveSheet();
  out << "Sheet: " << sheet.Name() << "\n";
  if (rangeText.empty()) {
    if (sheet.RowCount() == 0) {
      out << "Range: none (the sheet is empty)\n";
      return 0;
    }
    book.Select(CellBlock{1, 1, sheet.RowCount(), sheet.ColumnCount()});
  } else {
    book.Select(ParseBlock(rangeText));
  }
  const WorksheetRange range = book.Selection();
  const CellBlock& block = range.Block();
  const long long cells = static_cast<long long>(range.RowCount()) * range.ColumnCount();
  if (cells > kMaxPrintedCells) {
    err << "The range " << BlockName(block) << " has " << cells << " cells, more than " << kMaxPrintedCells
        << " to print; give a smaller --range\n";
    return 1;
  }
  out << "Range: " << BlockName(block) << " (" << range.RowCount() << " rows x " << range.ColumnCount()
      << " columns)\n";
  for (int r = 1; r <= range.RowCount(); ++r) {
    for (int c = 1; c <= range.ColumnCount(); ++c) {
      const CellValue v = range.Cell(r, c);
      out << CellName(block.top + r - 1, block.left + c - 1) << '\t' << KindName(v.kind) << '\t';
      if (v.kind == CellKind::Number) out << FormatNumber(v.number);
      if (v.kind == CellKind::Text || v.kind == CellKind::Other) out << Escaped(v.text);
      out << '\n';
    }
  }
  return 0;
}

}  // namespace qf::cli
