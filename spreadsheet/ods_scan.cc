/*
 * Walks content.xml with orcus's namespace-aware SAX parser and records, for each outermost table,
 * where its cells lie, how many cells it holds with repeats counted, its Boolean, date, time,
 * percentage and currency cells, its repeated rows that hold content, and its formulas without a
 * stored result. attribute() buffers an element's attributes; start_element() reads them and then
 * clears them. The end of a table-row moves the row position on by its repeat count. Positions
 * stop at kBeyond, and limits are checked as each cell arrives, so a hostile file is refused
 * before any repeat is expanded.
 */
#include "spreadsheet/ods_scan.h"

#include <charconv>
#include <orcus/sax_ns_parser.hpp>
#include <orcus/xml_namespace.hpp>
#include <vector>

#include "spreadsheet/cell_address.h"
#include "spreadsheet/read_limits.h"

namespace qf {
namespace {

// Registered with the parser as they are, so the parser hands back these very pointers.
constexpr const char kTableNamespace[] = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char kOfficeNamespace[] = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
// The list ends in nullptr, which marks its end for add_predefined_values.
constexpr orcus::xmlns_id_t kNamespaces[] = {kTableNamespace, kOfficeNamespace, nullptr};

// Past the last row or column: where positions stop counting, so that no sum overflows.
constexpr long long kBeyond = std::int64_t{1} << 40;

// A repeat count attribute; a missing or malformed one counts 1, a huge one kBeyond.
long long RepeatCount(std::string_view text) {
  long long n = 1;
  // Trailing characters are ignored, so "12abc" counts 12. Other examples: "" and "x" count 1, "0"
  // and "-5" count 1, "99999999999" stays as it is (it is below 2^40), and a count too large for
  // long long gives kBeyond.
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec == std::errc::result_out_of_range) return kBeyond;
  if (r.ec != std::errc() || n < 1) return 1;
  // Clamping to kBeyond keeps row_ + rowRepeat_ and column_ + repeat within 2^41.
  return std::min(n, kBeyond);
}

// SAX handler for sax_ns_parser. It writes into the caller's OdsScan and holds the file name by
// reference, so both must outlive it.
class ContentHandler {
 public:
  ContentHandler(orcus::xmlns_id_t table, orcus::xmlns_id_t office, OdsScan& scan, const std::string& file)
      : table_(table), office_(office), scan_(scan), file_(file) {}

  // The parser calls these too; the scan needs nothing from declarations, the doctype or text, so
  // they do nothing.
  void doctype(const orcus::sax::doctype_declaration&) {}
  void start_declaration(std::string_view) {}
  void end_declaration(std::string_view) {}
  void characters(std::string_view, bool) {}
  void attribute(std::string_view, std::string_view) {}

  // Attributes arrive before the start of their element.
  void attribute(const orcus::sax_ns_parser_attribute& a) {
    // Namespaces are matched by pointer, then by local name; attributes in any other namespace are
    // ignored.
    if (a.ns == table_) {
      if (a.name == "number-rows-repeated") rowsRepeated_ = std::string(a.value);
      if (a.name == "number-columns-repeated") columnsRepeated_ = std::string(a.value);
      // Only whether table:formula is present matters here; the formula itself is left to orcus.
      if (a.name == "formula") hasFormula_ = true;
      if (a.name == "name") tableName_ = std::string(a.value);
    } else if (a.ns == office_) {
      if (a.name == "value-type") valueType_ = std::string(a.value);
      if (a.name == "boolean-value") booleanValue_ = std::string(a.value);
      if (a.name == "date-value") dateValue_ = std::string(a.value);
      if (a.name == "time-value") timeValue_ = std::string(a.value);
      if (a.name == "value") value_ = std::string(a.value);
    }
  }

  void start_element(const orcus::sax_ns_parser_element& e) {
    if (e.ns == table_) {
      if (e.name == "table") {
        // Depth counts nested tables. Only the outermost table (depth 1) is a sheet, and rows and
        // cells of inner tables are skipped.
        ++tableDepth_;
        if (tableDepth_ == 1) {
          ++sheet_;
          row_ = 0;
          // tableName_ still holds this element's table:name, because ClearAttributes runs only at
          // the end of this call.
          scan_.sheets.emplace_back().name = tableName_;
        }
      } else if (tableDepth_ == 1 && e.name == "table-row") {
        // The row's repeat is read at its start and kept until it ends; its cells use it to weight
        // the cell count.
        rowRepeat_ = RepeatCount(rowsRepeated_);
        column_ = 0;
        rowHasContent_ = false;
        rowHasFormula_ = false;
      } else if (tableDepth_ == 1 && (e.name == "table-cell" || e.name == "covered-table-cell")) {
        StartCell();
      }
    }
    // Clearing after every element, in any namespace, keeps one element's attributes from being
    // read as the next one's.
    ClearAttributes();
  }

  void end_element(const orcus::sax_ns_parser_element& e) {
    if (e.ns != table_) return;
    if (e.name == "table") {
      --tableDepth_;
    } else if (tableDepth_ == 1 && e.name == "table-row") {
      // Checked only for rows with content, so trailing blank rows with a huge repeat pass. For
      // example, row_ 5 with a repeat of 1048570 and no valued cell only moves row_ on.
      if (rowHasContent_ && row_ + rowRepeat_ > kMaxSheetRows)
        Refuse("has rows beyond the last row of a worksheet");
      // Only rows that hold something and stand for more than one row are recorded. The check
      // above has bounded row_ + rowRepeat_, so both casts to int fit.
      if (rowRepeat_ > 1 && rowHasContent_) {
        scan_.repeatedRows.push_back(
            {sheet_, static_cast<int>(row_), static_cast<int>(rowRepeat_), rowHasFormula_});
      }
      // Saturates at kBeyond; with both terms at most 2^40, the sum cannot overflow.
      row_ = std::min(row_ + rowRepeat_, kBeyond);
    }
  }

 private:
  // Needs an open sheet. That holds whenever tableDepth_ is 1, the only state in which this is
  // called.
  void Refuse(const std::string& why) const {
    throw ESpreadsheet("Error: cannot read " + file_ + ": sheet \"" + scan_.sheets.back().name + "\" " + why);
  }

  void StartCell() {
    const long long repeat = RepeatCount(columnsRepeated_);
    // A cell has content when it declares a value type or a formula. A plain empty cell, however
    // often repeated, only moves column_ on and is never checked against the limits.
    const bool content = !valueType_.empty() || hasFormula_;
    if (content) {
      rowHasContent_ = true;
      // row_ counts from 0, so reaching kMaxSheetRows is already past the last row.
      if (row_ >= kMaxSheetRows) Refuse("has rows beyond the last row of a worksheet");
      if (column_ + repeat > kMaxSheetColumns) {
        Refuse("has cells beyond the last column of a worksheet (row " + std::to_string(row_ + 1) + ")");
      }
      SheetLayout& layout = scan_.sheets.back();
      // At most 2^14 columns times 2^40 rows: no overflow.
      layout.cells +=
          static_cast<std::uint64_t>(repeat) * static_cast<std::uint64_t>(std::min(rowRepeat_, kBeyond));
      // For example, a row repeated 10000 times that holds a value repeated over 1024 columns adds
      // 10240000 cells at once, which is over a limit of 10000000 before any row is expanded.
      if (layout.cells > kMaxSheetCells) {
        Refuse("holds more than " + std::to_string(kMaxSheetCells) + " cells, the limit for one worksheet");
      }
      const int first = static_cast<int>(column_);
      const int last = static_cast<int>(column_ + repeat - 1);
      // A run is extended when it is on the same row and starts right after the last one. Values
      // at columns 0, 1 and 2 of row 3 become one run {3, 0, 2}, while an empty cell between them
      // leaves a gap and starts a new run.
      if (!layout.runs.empty() && layout.runs.back().row == row_ && layout.runs.back().last + 1 == first) {
        layout.runs.back().last = last;
      } else {
        layout.runs.push_back({static_cast<int>(row_), first, last});
      }
    }
    // Any formula marks the row, so a repeated row holding one is recorded with its formula flag
    // set.
    if (hasFormula_) rowHasFormula_ = true;
    // The recorded span covers every column the repeated cell stands for.
    if (hasFormula_ && content && !HasStoredResult()) {
      scan_.sheets.back().unstoredFormulas.push_back(
          {static_cast<int>(row_), static_cast<int>(column_), static_cast<int>(column_ + repeat - 1)});
    }
    // A formula's stored result is kept like any value; one stored without a result is left to the
    // recalculation.
    CellValue value;
    bool boolean = false;
    // A Boolean with neither a stored value nor a formula becomes FALSE. One with a formula but no
    // stored value stays Empty and is still recorded through `boolean`, so its result can come
    // from recalculation.
    if (valueType_ == "boolean") {
      if (!booleanValue_.empty() || !hasFormula_)
        value = CellValue::Other(booleanValue_ == "true" ? "TRUE" : "FALSE");
      boolean = true;
    } else if (valueType_ == "date" && !dateValue_.empty()) {
      value = CellValue::Other(dateValue_);
    } else if (valueType_ == "time" && !timeValue_.empty()) {
      value = CellValue::Other(timeValue_);
    } else if (valueType_ == "percentage" || valueType_ == "currency") {
      double number = 0.0;
      // The whole of office:value must parse: "0.25" gives 0.25, while "25%" or an empty value
      // gives no number, and the cell is not recorded.
      const auto r = std::from_chars(value_.data(), value_.data() + value_.size(), number);
      if (r.ec == std::errc() && r.ptr == value_.data() + value_.size()) value = CellValue::Number(number);
    }
    // Float and string cells never set value here, so they stay Empty and are not recorded.
    if (value.kind != CellKind::Empty || (boolean && hasFormula_)) {
      scan_.cells.push_back({sheet_, static_cast<int>(row_), static_cast<int>(column_),
                             static_cast<int>(repeat), std::move(value), boolean, hasFormula_});
    }
    // column_ moves past every repeat, empty cells included, and saturates like row_.
    column_ = std::min(column_ + repeat, kBeyond);
  }

  // A string result is the cell's paragraph text, always there; the others are attributes.
  bool HasStoredResult() const {
    // A string formula always counts as having a stored result, since that result is the paragraph
    // text.
    if (valueType_ == "string") return true;
    if (valueType_ == "boolean") return !booleanValue_.empty();
    if (valueType_ == "date") return !dateValue_.empty();
    if (valueType_ == "time") return !timeValue_.empty();
    // Float, percentage and currency results are in office:value. A formula with no value type has
    // no stored result.
    return !valueType_.empty() && !value_.empty();
  }

  void ClearAttributes() {
    rowsRepeated_.clear();
    columnsRepeated_.clear();
    valueType_.clear();
    booleanValue_.clear();
    dateValue_.clear();
    timeValue_.clear();
    value_.clear();
    tableName_.clear();
    hasFormula_ = false;
  }

  orcus::xmlns_id_t table_;
  orcus::xmlns_id_t office_;
  OdsScan& scan_;
  // Used only to build refusal messages.
  const std::string& file_;
  int tableDepth_ = 0;
  // Stays -1 until the first table, so the first sheet is 0.
  int sheet_ = -1;
  long long row_ = 0;
  long long column_ = 0;
  // The current row's repeat, set at its start and read by its cells and at its end.
  long long rowRepeat_ = 1;
  bool rowHasContent_ = false;
  bool rowHasFormula_ = false;
  std::string rowsRepeated_, columnsRepeated_, valueType_, booleanValue_, dateValue_, timeValue_, value_,
      tableName_;
  bool hasFormula_ = false;
};

}  // namespace

OdsScan ScanOdsContent(std::string_view content, const std::string& file) {
  OdsScan scan;
  orcus::xmlns_repository repository;
  // Registering the namespaces up front makes the context return the kNamespaces pointers, which
  // ContentHandler compares by address.
  repository.add_predefined_values(kNamespaces);
  orcus::xmlns_context context = repository.create_context();
  ContentHandler handler(kTableNamespace, kOfficeNamespace, scan, file);
  try {
    orcus::sax_ns_parser<ContentHandler> parser(content.data(), content.size(), context, handler);
    parser.parse();
  } catch (const ESpreadsheet&) {
    throw;
  } catch (const std::exception& e) {
    throw ESpreadsheet("Error: " + file + " is damaged: part content.xml is not well-formed (" + e.what() +
                       ")");
  }
  return scan;
}

}  // namespace qf
