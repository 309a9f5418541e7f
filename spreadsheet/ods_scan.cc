#include "spreadsheet/ods_scan.h"

#include <charconv>
#include <orcus/sax_ns_parser.hpp>
#include <orcus/xml_namespace.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>
#include <vector>

#include "spreadsheet/cell_address.h"

namespace qf {
namespace {

// Registered with the parser as they are, so the parser hands back these very pointers.
constexpr const char kTableNamespace[] = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char kOfficeNamespace[] = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr orcus::xmlns_id_t kNamespaces[] = {kTableNamespace, kOfficeNamespace, nullptr};

// A repeat count attribute; a missing, malformed or huge one is clamped into 1..limit so that a
// hostile file cannot make the scan count past the sheet.
long long RepeatCount(std::string_view text, long long limit) {
  long long n = 1;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec != std::errc() || n < 1) return 1;
  return std::min(n, limit);
}

class ContentHandler {
 public:
  ContentHandler(orcus::xmlns_id_t table, orcus::xmlns_id_t office, OdsScan& scan)
      : table_(table), office_(office), scan_(scan) {}

  void doctype(const orcus::sax::doctype_declaration&) {}
  void start_declaration(std::string_view) {}
  void end_declaration(std::string_view) {}
  void characters(std::string_view, bool) {}
  void attribute(std::string_view, std::string_view) {}

  // Attributes arrive before the start of their element.
  void attribute(const orcus::sax_ns_parser_attribute& a) {
    if (a.ns == table_) {
      if (a.name == "number-rows-repeated") rowsRepeated_ = std::string(a.value);
      if (a.name == "number-columns-repeated") columnsRepeated_ = std::string(a.value);
      if (a.name == "formula") hasFormula_ = true;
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
        ++tableDepth_;
        if (tableDepth_ == 1) {
          ++sheet_;
          row_ = 0;
        }
      } else if (tableDepth_ == 1 && e.name == "table-row") {
        rowRepeat_ = RepeatCount(rowsRepeated_, kMaxSheetRows);
        column_ = 0;
        rowHasContent_ = false;
        rowHasFormula_ = false;
      } else if (tableDepth_ == 1 && (e.name == "table-cell" || e.name == "covered-table-cell")) {
        StartCell();
      }
    }
    ClearAttributes();
  }

  void end_element(const orcus::sax_ns_parser_element& e) {
    if (e.ns != table_) return;
    if (e.name == "table") {
      --tableDepth_;
    } else if (tableDepth_ == 1 && e.name == "table-row") {
      if (rowRepeat_ > 1 && rowHasContent_ && row_ < kMaxSheetRows) {
        scan_.repeatedRows.push_back({sheet_, static_cast<int>(row_),
                                      static_cast<int>(std::min<long long>(rowRepeat_, kMaxSheetRows - row_)),
                                      rowHasFormula_});
      }
      row_ = std::min<long long>(row_ + rowRepeat_, kMaxSheetRows);
    }
  }

 private:
  void StartCell() {
    const long long repeat = RepeatCount(columnsRepeated_, kMaxSheetColumns);
    if (!valueType_.empty() || hasFormula_) rowHasContent_ = true;
    if (hasFormula_) rowHasFormula_ = true;
    CellValue value;
    bool boolean = false;
    if (valueType_ == "boolean") {
      value = CellValue::Other(booleanValue_ == "true" ? "TRUE" : "FALSE");
      boolean = true;
    } else if (valueType_ == "date") {
      value = CellValue::Other(dateValue_);
    } else if (valueType_ == "time") {
      value = CellValue::Other(timeValue_);
    } else if ((valueType_ == "percentage" || valueType_ == "currency") && !hasFormula_) {
      double number = 0.0;
      const auto r = std::from_chars(value_.data(), value_.data() + value_.size(), number);
      if (r.ec == std::errc() && r.ptr == value_.data() + value_.size()) value = CellValue::Number(number);
    }
    if (value.kind != CellKind::Empty && row_ < kMaxSheetRows) {
      for (long long c = column_; c < std::min<long long>(column_ + repeat, kMaxSheetColumns); ++c) {
        scan_.cells.push_back(
            {sheet_, static_cast<int>(row_), static_cast<int>(c), value, boolean, hasFormula_});
      }
    }
    column_ = std::min<long long>(column_ + repeat, kMaxSheetColumns);
  }

  void ClearAttributes() {
    rowsRepeated_.clear();
    columnsRepeated_.clear();
    valueType_.clear();
    booleanValue_.clear();
    dateValue_.clear();
    timeValue_.clear();
    value_.clear();
    hasFormula_ = false;
  }

  orcus::xmlns_id_t table_;
  orcus::xmlns_id_t office_;
  OdsScan& scan_;
  int tableDepth_ = 0;
  int sheet_ = -1;
  long long row_ = 0;
  long long column_ = 0;
  long long rowRepeat_ = 1;
  bool rowHasContent_ = false;
  bool rowHasFormula_ = false;
  std::string rowsRepeated_, columnsRepeated_, valueType_, booleanValue_, dateValue_, timeValue_, value_;
  bool hasFormula_ = false;
};

}  // namespace

OdsScan ScanOdsContent(const std::filesystem::path& path) {
  std::vector<unsigned char> content;
  try {
    orcus::zip_archive_stream_fd stream(path.c_str());
    orcus::zip_archive archive(&stream);
    archive.load();
    if (!archive.read_file_entry("content.xml", content)) {
      throw ESpreadsheet("Error: " + path.string() + " has no content.xml, so it is not an .ods workbook");
    }
  } catch (const ESpreadsheet&) {
    throw;
  } catch (const std::exception& e) {
    throw ESpreadsheet("Error: cannot read " + path.string() + " as an .ods workbook: " + e.what());
  }
  OdsScan scan;
  orcus::xmlns_repository repository;
  repository.add_predefined_values(kNamespaces);
  orcus::xmlns_context context = repository.create_context();
  ContentHandler handler(kTableNamespace, kOfficeNamespace, scan);
  try {
    orcus::sax_ns_parser<ContentHandler> parser(reinterpret_cast<const char*>(content.data()), content.size(),
                                                context, handler);
    parser.parse();
  } catch (const std::exception& e) {
    throw ESpreadsheet("Error: the content of " + path.string() + " is not well-formed: " + e.what());
  }
  return scan;
}

}  // namespace qf
