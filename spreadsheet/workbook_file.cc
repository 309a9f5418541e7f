/*
 * Routes workbook files to a reader or writer by their extension, and handles the CSV side itself.
 * ReadCsvFile loads the whole file under the size cap, fills one sheet named after the file, and
 * rewraps the text reader's error so that it names the file. WriteCsvFile puts a UTF-8 byte-order
 * mark before the used area of one sheet, written as comma-separated CR LF lines, and writes the
 * bytes through ReplaceFile into a temporary path. OpenWorkbook and SaveWorkbook compare only the
 * lower-cased extension.
 */
#include "spreadsheet/workbook_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "spreadsheet/delimited_text.h"
#include "spreadsheet/file_replace.h"
#include "spreadsheet/read_limits.h"
#include "spreadsheet/workbook_archive.h"

namespace qf {
namespace {

// Lower-cases byte by byte through unsigned char, so ".XLSX" and ".Xlsx" both give ".xlsx". A path
// with no extension gives an empty string, which matches no format below.
std::string LowerExtension(const std::filesystem::path& path) {
  std::string e = path.extension().string();
  std::transform(e.begin(), e.end(), e.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

// A const worksheet's used area as a range, for the text writer.
class UsedCells : public CellRange {
 public:
  // Holds only a reference, so the view must not outlive the sheet; WriteCsvFile uses it as a
  // temporary within one expression.
  explicit UsedCells(const Worksheet& sheet) : sheet_(sheet) {}
  int RowCount() const override { return sheet_.RowCount(); }
  int ColumnCount() const override { return sheet_.ColumnCount(); }
  CellValue Cell(int row, int column) const override { return sheet_.Cell(row, column); }

 private:
  const Worksheet& sheet_;
};

}  // namespace

Workbook ReadCsvFile(const std::filesystem::path& path) {
  const std::string text = ReadRegularFile(path, kMaxWorkbookBytes);
  Workbook book;
  // The stem goes through SafeSheetName, so characters a sheet name refuses cannot make
  // AddWorksheet throw; "book.csv" gives the sheet "book".
  Worksheet& sheet = book.AddWorksheet(Workbook::SafeSheetName(path.stem().string()));
  try {
    ReadDelimitedText(text, 0, sheet);
  } catch (const ESpreadsheet& e) {
    // The reader's message starts "Error: "; the file goes in front of the cause.
    std::string cause = e.what();
    // Strips the 7-character prefix so the message reads "Error: cannot read F: cause" instead of
    // repeating "Error: ".
    if (cause.starts_with("Error: ")) cause.erase(0, 7);
    throw ESpreadsheet("Error: cannot read " + path.string() + ": " + cause);
  }
  return book;
}

void WriteCsvFile(const Worksheet& sheet, const std::filesystem::path& path) {
  const std::string text = "\xEF\xBB\xBF" + WriteDelimitedText(UsedCells(sheet), ',', "\r\n");
  // The bytes go only to the temporary path that ReplaceFile supplies; a throw inside the callback
  // leaves the target path to ReplaceFile.
  ReplaceFile(path, [&](const std::filesystem::path& temporary) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // The stream is checked only after close, so a failure in the final flush is caught as well.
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
    // The .csv writer needs an active sheet to write. .xlsx reaches WriteXlsxFile without this
    // check.
    if (workbook.SheetCount() == 0) throw ESpreadsheet("Error: an empty workbook cannot be saved");
    return WriteCsvFile(workbook.Sheet(workbook.ActiveIndex()), path);
  }
  throw ESpreadsheet("Error: " + path.string() + " is not a workbook this program writes (.xlsx or .csv)");
}

// replace_extension swaps only the last extension: "sole.v2.qlf" gives "sole.v2.xlsx", and a path
// with no extension gains ".xlsx".
std::filesystem::path AssessmentWorkbookPath(const std::filesystem::path& assessmentFile) {
  std::filesystem::path p = assessmentFile;
  return p.replace_extension(".xlsx");
}

}  // namespace qf
