#include "spreadsheet/workbook_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "spreadsheet/delimited_text.h"
#include "spreadsheet/file_replace.h"

namespace qf {
namespace {

// A delimited file larger than this holds more than any worksheet can take.
constexpr std::uintmax_t kMaxTextFileBytes = std::uintmax_t{2} << 30;

std::string LowerExtension(const std::filesystem::path& path) {
  std::string e = path.extension().string();
  std::transform(e.begin(), e.end(), e.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

// A const worksheet's used area as a range, for the text writer.
class UsedCells : public CellRange {
 public:
  explicit UsedCells(const Worksheet& sheet) : sheet_(sheet) {}
  int RowCount() const override { return sheet_.RowCount(); }
  int ColumnCount() const override { return sheet_.ColumnCount(); }
  CellValue Cell(int row, int column) const override { return sheet_.Cell(row, column); }

 private:
  const Worksheet& sheet_;
};

}  // namespace

Workbook ReadCsvFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw ESpreadsheet("Error: the file " + path.string() + " does not exist");
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxTextFileBytes) {
    throw ESpreadsheet("Error: " + path.string() + " is too large for a worksheet");
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    throw ESpreadsheet("Error: cannot read " + path.string());
  }
  Workbook book;
  Worksheet& sheet = book.AddWorksheet(Workbook::SafeSheetName(path.stem().string()));
  try {
    ReadDelimitedText(text, 0, sheet);
  } catch (const ESpreadsheet& e) {
    throw ESpreadsheet("Error: cannot read " + path.string() + ": " + e.what());
  }
  return book;
}

void WriteCsvFile(const Worksheet& sheet, const std::filesystem::path& path) {
  const std::string text = "\xEF\xBB\xBF" + WriteDelimitedText(UsedCells(sheet), ',', "\r\n");
  ReplaceFile(path, [&](const std::filesystem::path& temporary) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw ESpreadsheet("Error: cannot write " + path.string());
  });
}

Workbook OpenWorkbook(const std::filesystem::path& path) {
  const std::string e = LowerExtension(path);
  if (e == ".xlsx") return ReadXlsxFile(path);
  if (e == ".ods") return ReadOdsFile(path);
  if (e == ".csv") return ReadCsvFile(path);
  throw ESpreadsheet("Error: " + path.string() +
                     " is not a workbook this program reads (.xlsx, .ods or .csv)");
}

void SaveWorkbook(const Workbook& workbook, const std::filesystem::path& path) {
  const std::string e = LowerExtension(path);
  if (e == ".xlsx") return WriteXlsxFile(workbook, path);
  if (e == ".csv") {
    if (workbook.SheetCount() == 0) throw ESpreadsheet("Error: an empty workbook cannot be saved");
    return WriteCsvFile(workbook.Sheet(workbook.ActiveIndex()), path);
  }
  throw ESpreadsheet("Error: " + path.string() + " is not a workbook this program writes (.xlsx or .csv)");
}

std::filesystem::path AssessmentWorkbookPath(const std::filesystem::path& assessmentFile) {
  std::filesystem::path p = assessmentFile;
  return p.replace_extension(".xlsx");
}

}  // namespace qf
