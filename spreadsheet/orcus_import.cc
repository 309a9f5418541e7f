// Reading .xlsx and .ods workbooks through orcus's spreadsheet model, after the archive has been
// checked (workbook_archive.h) and the sheets scanned for where their cells lie; formulas keep the
// results the file stores, ixion recalculates only those stored without one.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <ixion/address.hpp>
#include <ixion/cell.hpp>
#include <ixion/formula_result.hpp>
#include <ixion/model_context.hpp>
#include <ixion/model_iterator.hpp>
#include <optional>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>
#include <orcus/spreadsheet/sheet.hpp>
#include <orcus/spreadsheet/styles.hpp>
#include <vector>

#include "spreadsheet/formula_import.h"
#include "spreadsheet/formula_recalc.h"
#include "spreadsheet/ods_scan.h"
#include "spreadsheet/read_limits.h"
#include "spreadsheet/workbook_archive.h"
#include "spreadsheet/workbook_file.h"
#include "spreadsheet/xlsx_scan.h"
#include "stream/text_encoding.h"

namespace qf {
namespace {

namespace oss = orcus::spreadsheet;

// Built-in number formats of the .xlsx format that show a date or a time.
bool IsBuiltInDateFormat(size_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// A format code shows a date or time when it has y, m, d, h or s outside quoted text, escaped
// characters and bracketed colours or locales ("[h]" elapsed hours count).
bool IsDateFormatCode(std::string_view code) {
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      i = code.find('"', i + 1);
      if (i == std::string_view::npos) return false;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      const size_t close = code.find(']', i);
      if (close == std::string_view::npos) return false;
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
      i = close;
    } else if (std::string_view("yYmMdDhHsS").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::string IsoText(const orcus::date_time_t& t) {
  char b[48];
  if (t.hour == 0 && t.minute == 0 && t.second == 0.0) {
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", t.year, t.month, t.day);
  } else {
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  static_cast<int>(t.second));
  }
  return b;
}

// Which cell formats show dates or bold text, looked up once per format. In an .xlsx file a cell
// format names its number format by the file's numFmtId, which for the built-in formats has no entry in the
// style store; the custom ones are found by their identifier. For other files the number formats
// are not trusted (nothing is a date by its format; the .ods repair marks dates).
class CellStyles {
 public:
  CellStyles(const oss::styles& styles, bool useNumberFormats) : styles_(styles), use_(useNumberFormats) {
    for (size_t i = 0; use_ && i < styles.get_number_format_count(); ++i) {
      if (const oss::number_format_t* f = styles.get_number_format(i)) {
        if (IsDateFormatCode(f->format_string)) customDates_.push_back(f->identifier);
      }
    }
  }

  bool IsDate(size_t xf) { return (Flags(xf) & kDate) != 0; }
  bool IsBold(size_t xf) { return (Flags(xf) & kBold) != 0; }

 private:
  static constexpr signed char kDate = 1;
  static constexpr signed char kBold = 2;

  signed char Flags(size_t xf) {
    if (!use_) return 0;
    if (xf >= known_.size()) known_.resize(xf + 1, -1);
    if (known_[xf] < 0) known_[xf] = Lookup(xf);
    return known_[xf];
  }

  signed char Lookup(size_t xf) const {
    const oss::cell_format_t* format = styles_.get_cell_format(xf);
    if (!format) return 0;
    const size_t id = format->number_format;
    const bool date = IsBuiltInDateFormat(id) ||
                      std::find(customDates_.begin(), customDates_.end(), id) != customDates_.end();
    const oss::font_t* font = styles_.get_font(format->font);
    return static_cast<signed char>((date ? kDate : 0) | (font && font->bold ? kBold : 0));
  }

  const oss::styles& styles_;
  bool use_;
  std::vector<size_t> customDates_;
  std::vector<signed char> known_;
};

CellValue NumberCell(double value, const oss::sheet& sheet, ixion::row_t row, ixion::col_t col, size_t xf,
                     CellStyles& styles) {
  if (styles.IsDate(xf)) return CellValue::Other(IsoText(sheet.get_date_time(row, col)));
  return CellValue::Number(value);
}

CellValue FormulaCell(const ixion::formula_cell& f, const ixion::model_context& cx, const oss::sheet& sheet,
                      ixion::row_t row, ixion::col_t col, size_t xf, CellStyles& styles) {
  const ixion::formula_result r = f.get_result_cache(ixion::formula_result_wait_policy_t::throw_exception);
  switch (r.get_type()) {
    case ixion::formula_result::result_type::value:
      return NumberCell(r.get_value(), sheet, row, col, xf, styles);
    case ixion::formula_result::result_type::string:
      return CellValue::Text(r.get_string());
    case ixion::formula_result::result_type::error:
      return CellValue::Other(std::string(ixion::get_formula_error_name(r.get_error())));
    case ixion::formula_result::result_type::matrix:
      break;
  }
  return CellValue::Other(r.str(cx));
}

// Text from a workbook file is refused, not repaired, when it is not UTF-8 or holds a NUL byte, as
// the text reader does, so that what is read is what the file says.
void CheckText(const std::string& text, const std::string& file, const std::string& sheet, int row,
               int column) {
  const char* fault = nullptr;
  if (FirstInvalidUtf8(text) != std::string::npos) fault = "text that is not UTF-8";
  if (text.find('\0') != std::string::npos) fault = "a NUL byte";
  if (fault) {
    throw ESpreadsheet("Error: cannot read " + file + ": cell " + CellName(row, column) + " of sheet \"" +
                       sheet + "\" holds " + fault);
  }
}

// Rectangles of consecutive rows that list the same columns, so that a dense sheet is one walk of
// the model and two cells far apart are two small ones.
std::vector<ixion::abs_rc_range_t> Blocks(const std::vector<CellRun>& runs) {
  std::vector<ixion::abs_rc_range_t> blocks;
  for (const CellRun& r : runs) {
    if (!blocks.empty()) {
      ixion::abs_rc_range_t& b = blocks.back();
      if (b.first.column == r.first && b.last.column == r.last && b.last.row + 1 == r.row) {
        b.last.row = r.row;
        continue;
      }
    }
    ixion::abs_rc_range_t b;
    b.first.row = r.row;
    b.first.column = r.first;
    b.last.row = r.row;
    b.last.column = r.last;
    blocks.push_back(b);
  }
  return blocks;
}

bool HasResult(const ixion::formula_cell& f) {
  try {
    f.get_raw_result_cache(ixion::formula_result_wait_policy_t::throw_exception);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The values a file stores with its formulas are its own results and are kept; only formulas stored
// without one (or all, when the file marks its results stale) are recalculated, in dependency order.
void Recalculate(ixion::model_context& cx, const std::vector<std::vector<ixion::abs_rc_range_t>>& sheets,
                 const std::vector<SheetLayout>& layouts, bool all, const std::string& file) {
  std::vector<ixion::abs_address_t> missing;
  const auto tooMany = [&] {
    throw ESpreadsheet("Error: cannot read " + file + ": it has more than " +
                       std::to_string(kMaxRecalculatedFormulas) +
                       " formulas without a stored result, the most this reader recalculates");
  };
  for (size_t s = 0; s < layouts.size(); ++s) {
    for (const CellRun& r : layouts[s].unstoredFormulas) {
      for (int column = r.first; column <= r.last; ++column) {
        missing.emplace_back(static_cast<ixion::sheet_t>(s), r.row, column);
        if (missing.size() > kMaxRecalculatedFormulas) tooMany();
      }
    }
  }
  for (size_t s = 0; s < sheets.size(); ++s) {
    const auto sheet = static_cast<ixion::sheet_t>(s);
    for (const auto& block : sheets[s]) {
      for (auto it = cx.get_model_iterator(sheet, ixion::rc_direction_t::horizontal, block); it.has();
           it.next()) {
        const auto& c = it.get();
        if (c.type != ixion::celltype_t::formula) continue;
        if (!all && HasResult(*std::get<const ixion::formula_cell*>(c.value))) continue;
        missing.emplace_back(sheet, c.row, c.col);
        if (missing.size() > kMaxRecalculatedFormulas) tooMany();
      }
    }
  }
  if (missing.empty()) return;
  RecalculateFormulas(cx, std::move(missing), file);
}

void CopySheet(const oss::document& doc, oss::sheet_t index, const std::vector<ixion::abs_rc_range_t>& blocks,
               const SheetLayout& layout, CellStyles& styles, const std::string& file, Worksheet& into) {
  const ixion::model_context& cx = doc.get_model_context();
  const oss::sheet* sheet = doc.get_sheet(index);
  if (!sheet) return;
  for (const auto& block : blocks) {
    for (auto it = cx.get_model_iterator(index, ixion::rc_direction_t::horizontal, block); it.has();
         it.next()) {
      const auto& c = it.get();
      if (c.type == ixion::celltype_t::empty) continue;
      const size_t xf = sheet->get_cell_format(c.row, c.col);
      CellValue v;
      switch (c.type) {
        case ixion::celltype_t::string:
          if (const std::string* s = cx.get_string(std::get<ixion::string_id_t>(c.value)))
            v = CellValue::Text(*s);
          break;
        case ixion::celltype_t::numeric:
          v = NumberCell(std::get<double>(c.value), *sheet, c.row, c.col, xf, styles);
          break;
        case ixion::celltype_t::boolean:
          v = CellValue::Other(std::get<bool>(c.value) ? "TRUE" : "FALSE");
          break;
        case ixion::celltype_t::formula:
          v = FormulaCell(*std::get<const ixion::formula_cell*>(c.value), cx, *sheet, c.row, c.col, xf,
                          styles);
          break;
        default:
          break;
      }
      if (v.kind == CellKind::Empty) continue;
      if (v.kind != CellKind::Number) CheckText(v.text, file, into.Name(), c.row + 1, c.col + 1);
      into.SetCell(c.row + 1, c.col + 1, std::move(v));
      if (styles.IsBold(xf)) into.SetBold(c.row + 1, c.col + 1, true);
    }
  }
  for (const PlacedText& t : layout.texts) {
    if (t.text.empty()) continue;
    CheckText(t.text, file, into.Name(), t.row + 1, t.column + 1);
    into.SetCell(t.row + 1, t.column + 1, CellValue::Text(t.text));
  }
}

template <typename Filter, typename Factory>
void Load(const WorkbookArchive& archive, const std::vector<SheetLayout>& layouts, oss::document& doc,
          const std::string& file, const char* format) {
  try {
    Factory factory(doc);
    Filter filter(&factory);
    filter.read_stream(archive.Bytes());
  } catch (const ESpreadsheet&) {
    throw;
  } catch (const std::exception& e) {
    const std::string cause = *e.what() ? e.what() : "the spreadsheet library gave no reason";
    throw ESpreadsheet("Error: cannot read " + file + " as an " + format + " workbook (" + cause + ")");
  }
  if (doc.get_sheet_count() != layouts.size()) {
    throw ESpreadsheet("Error: cannot read " + file +
                       ": the sheets it lists do not match the sheets it holds");
  }
}

Workbook ToWorkbook(oss::document& doc, const std::vector<SheetLayout>& layouts, bool resultsStale,
                    const std::string& file, bool useNumberFormats) {
  if (doc.get_sheet_count() == 0)
    throw ESpreadsheet("Error: cannot read " + file + ": it holds no worksheet");
  std::vector<std::vector<ixion::abs_rc_range_t>> blocks;
  for (const SheetLayout& layout : layouts) blocks.push_back(Blocks(layout.runs));
  Recalculate(doc.get_model_context(), blocks, layouts, resultsStale, file);
  Workbook book;
  CellStyles styles(doc.get_styles(), useNumberFormats);
  for (size_t i = 0; i < doc.get_sheet_count(); ++i) {
    const auto index = static_cast<oss::sheet_t>(i);
    const std::string name(doc.get_sheet_name(index));
    if (FirstInvalidUtf8(name) != std::string::npos) {
      throw ESpreadsheet("Error: cannot read " + file + ": the name of sheet " + std::to_string(i + 1) +
                         " is not UTF-8");
    }
    Worksheet& sheet = book.AddWorksheet(Workbook::SafeSheetName(name));
    CopySheet(doc, index, blocks[i], layouts[i], styles, file, sheet);
  }
  book.Activate(0);
  return book;
}
// Puts back what orcus 0.17's ods import drops: Boolean, date and time cells get their kind (a
// formula's stored result too),
// percentage and currency cells their number, and a row repeated n times is copied to the n - 1 rows after
// it. A repeated row that holds formulas cannot be copied faithfully (its references would have to shift), so
// it is refused.
void RepairOds(const OdsScan& scan, Workbook& book, const std::string& file) {
  for (const OdsRepeatedRow& r : scan.repeatedRows) {
    if (r.formula) {
      throw ESpreadsheet("Error: cannot read " + file + ": row " + std::to_string(r.row + 1) +
                         " of sheet \"" + book.Sheet(r.sheet).Name() + "\" is stored once for " +
                         std::to_string(r.count) +
                         " identical rows with formulas, which this reader cannot expand");
    }
  }
  for (const OdsTypedCell& c : scan.cells) {
    Worksheet& sheet = book.Sheet(c.sheet);
    for (int column = c.column + 1; column <= c.column + c.columns; ++column) {
      CellValue value = c.value;
      if (value.kind == CellKind::Empty) {  // a Boolean formula without a stored result
        const CellValue computed = sheet.Cell(c.row + 1, column);
        if (computed.kind != CellKind::Number) continue;  // keep the recalculated error
        value = CellValue::Other(computed.number != 0.0 ? "TRUE" : "FALSE");
      }
      CheckText(value.text, file, sheet.Name(), c.row + 1, column);
      sheet.SetCell(c.row + 1, column, std::move(value));
    }
  }
  // The scan has counted the copies against the cell cap.
  for (const OdsRepeatedRow& r : scan.repeatedRows) {
    Worksheet& sheet = book.Sheet(r.sheet);
    const int source = r.row + 1;
    const auto cells = sheet.RowCells(source);
    for (int row = source + 1; row < source + r.count; ++row) {
      for (const auto& [column, value] : cells) sheet.SetCell(row, column, value);
    }
  }
}

}  // namespace

Workbook ReadXlsxFile(const std::filesystem::path& path) {
  const std::string file = path.string();
  const WorkbookArchive archive(path, XlsxScanUse);
  const XlsxScan scan = ScanXlsxSheets(archive, file);
  oss::document doc({kMaxSheetRows, kMaxSheetColumns});
  Load<orcus::orcus_xlsx, DirectFormulaFactory>(archive, scan.sheets, doc, file, ".xlsx");
  return ToWorkbook(doc, scan.sheets, scan.resultsStale, file, true);
}

Workbook ReadOdsFile(const std::filesystem::path& path) {
  const std::string file = path.string();
  const WorkbookArchive archive(
      path, [](std::string_view part) { return part == "content.xml" ? PartUse::kKeep : PartUse::kDrop; });
  const std::optional<std::string_view> content = archive.Part("content.xml");
  if (!content)
    throw ESpreadsheet("Error: cannot read " + file + " as an .ods workbook: it has no content.xml");
  const OdsScan scan = ScanOdsContent(*content, file);
  oss::document doc({kMaxSheetRows, kMaxSheetColumns});
  Load<orcus::orcus_ods, oss::import_factory>(archive, scan.sheets, doc, file, ".ods");
  Workbook book = ToWorkbook(doc, scan.sheets, false, file, false);
  RepairOds(scan, book, file);
  return book;
}

}  // namespace qf
