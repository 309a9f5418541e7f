// Reading .xlsx and .ods workbooks through orcus's spreadsheet model, with ixion recalculating
// the formulas, and turning the model's cells into worksheets.
#include <algorithm>
#include <cstdio>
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

#include "spreadsheet/ods_scan.h"
#include "spreadsheet/workbook_file.h"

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

void CopySheet(const oss::document& doc, oss::sheet_t index, CellStyles& styles, Worksheet& into) {
  const ixion::model_context& cx = doc.get_model_context();
  const oss::sheet* sheet = doc.get_sheet(index);
  const ixion::abs_range_t used = cx.get_data_range(index);
  if (!sheet || !used.valid()) return;
  into.Reserve(used.last.row + 1, used.last.column + 1);
  for (auto it = cx.get_model_iterator(index, ixion::rc_direction_t::horizontal, ixion::abs_rc_range_t(used));
       it.has(); it.next()) {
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
        v = FormulaCell(*std::get<const ixion::formula_cell*>(c.value), cx, *sheet, c.row, c.col, xf, styles);
        break;
      default:
        break;
    }
    if (v.kind == CellKind::Empty) continue;
    into.SetCell(c.row + 1, c.col + 1, std::move(v));
    if (styles.IsBold(xf)) into.SetBold(c.row + 1, c.col + 1, true);
  }
}

template <typename Filter>
void Load(const std::filesystem::path& path, oss::document& doc, const char* format) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw ESpreadsheet("Error: the file " + path.string() + " does not exist");
  }
  try {
    oss::import_factory factory(doc);
    Filter filter(&factory);
    filter.read_file(path.string());
    doc.recalc_formula_cells();
  } catch (const std::exception& e) {
    throw ESpreadsheet("Error: cannot read " + path.string() + " as an " + format + " workbook: " + e.what());
  }
}

Workbook ToWorkbook(const oss::document& doc, const std::filesystem::path& path, bool useNumberFormats) {
  if (doc.get_sheet_count() == 0) throw ESpreadsheet("Error: " + path.string() + " holds no worksheet");
  Workbook book;
  CellStyles styles(doc.get_styles(), useNumberFormats);
  for (size_t i = 0; i < doc.get_sheet_count(); ++i) {
    const auto index = static_cast<oss::sheet_t>(i);
    Worksheet& sheet = book.AddWorksheet(Workbook::SafeSheetName(doc.get_sheet_name(index)));
    CopySheet(doc, index, styles, sheet);
  }
  book.Activate(0);
  return book;
}

// Puts back what orcus 0.17's ods import drops: Boolean, date and time cells get their kind,
// percentage and currency cells their number, and a row repeated n times is copied to the n - 1 rows after
// it. A repeated row that holds formulas cannot be copied faithfully (its references would have to shift), so
// it is refused.
void RepairOds(const OdsScan& scan, Workbook& book, const std::filesystem::path& path) {
  for (const OdsRepeatedRow& r : scan.repeatedRows) {
    if (r.formula) {
      throw ESpreadsheet("Error: cannot read " + path.string() + ": row " + std::to_string(r.row + 1) +
                         " of sheet \"" + book.Sheet(r.sheet).Name() + "\" is stored once for " +
                         std::to_string(r.count) +
                         " identical rows with formulas, which this reader cannot expand");
    }
  }
  for (const OdsTypedCell& c : scan.cells) {
    Worksheet& sheet = book.Sheet(c.sheet);
    CellValue value = c.value;
    if (c.formula) {
      const CellValue computed = sheet.Cell(c.row + 1, c.column + 1);
      if (!c.boolean || computed.kind != CellKind::Number) continue;  // keep the recalculated result
      value = CellValue::Other(computed.number != 0.0 ? "TRUE" : "FALSE");
    }
    sheet.SetCell(c.row + 1, c.column + 1, std::move(value));
  }
  for (const OdsRepeatedRow& r : scan.repeatedRows) {
    Worksheet& sheet = book.Sheet(r.sheet);
    const int source = r.row + 1;
    const int columns = sheet.ColumnCount();
    sheet.Reserve(source + r.count - 1, columns);
    for (int row = source + 1; row < source + r.count; ++row) {
      for (int col = 1; col <= columns; ++col) {
        CellValue v = sheet.Cell(source, col);
        if (v.kind != CellKind::Empty) sheet.SetCell(row, col, std::move(v));
      }
    }
  }
}

}  // namespace

Workbook ReadXlsxFile(const std::filesystem::path& path) {
  oss::document doc({kMaxSheetRows, kMaxSheetColumns});
  Load<orcus::orcus_xlsx>(path, doc, ".xlsx");
  return ToWorkbook(doc, path, true);
}

Workbook ReadOdsFile(const std::filesystem::path& path) {
  oss::document doc({kMaxSheetRows, kMaxSheetColumns});
  Load<orcus::orcus_ods>(path, doc, ".ods");
  const OdsScan scan = ScanOdsContent(path);
  Workbook book = ToWorkbook(doc, path, false);
  const int sheets = book.SheetCount();
  for (const auto& c : scan.cells) {
    if (c.sheet >= sheets)
      throw ESpreadsheet("Error: the sheets of " + path.string() + " do not match its content");
  }
  for (const auto& r : scan.repeatedRows) {
    if (r.sheet >= sheets)
      throw ESpreadsheet("Error: the sheets of " + path.string() + " do not match its content");
  }
  RepairOds(scan, book, path);
  return book;
}

}  // namespace qf
