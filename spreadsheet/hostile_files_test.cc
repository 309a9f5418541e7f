// The hostile workbooks and text files that once crashed the readers, read out of bounds or cost
// gigabytes (kept in the workbook and text fuzz corpora): each now gives its cells or a message
// that names the file and what is wrong, within a small memory cap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/delimited_text.h"
#include "spreadsheet/test_support.h"
#include "spreadsheet/workbook_file.h"

namespace qf {
namespace {

const std::filesystem::path kCorpus = QUILLFIN_CORPUS_DIR;

// The largest peak of resident memory any of these files may cost, as the reliability rule asks.
constexpr long long kMemoryCapKb = 256 * 1024;

// Resets the process's peak resident size, so that the next reading of it is this test's own. Under
// AddressSanitizer the peak is mostly the sanitizer's own (shadow memory, quarantine): not measured.
bool ResetPeakMemory() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#endif
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return static_cast<bool>(clear);
}

long long PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
  }
  return 0;
}

struct Case {
  const char* file;
  std::vector<std::pair<const char*, CellValue>> cells;  // expected cells, when it reads
  const char* words = nullptr;                           // what the message says, when it does not
  int cellCount = -1;                                    // cells of the first sheet, when known
};

CellValue N(double v) {
  return CellValue::Number(v);
}
CellValue T(const char* s) {
  return CellValue::Text(s);
}

TEST(HostileFiles, EachReadsItsCellsOrIsRefusedNamingFileAndFault) {
  const Case cases[] = {
      {"workbook/F1_xlsx_two_cells.xlsx", {{"A1", N(1)}, {"BL1048576", N(2)}}, nullptr, 2},
      {"workbook/F1b_xlsx_two_cells_not_possible.xlsx", {{"A1", N(1)}, {"XFD1048576", N(2)}}, nullptr, 2},
      {"workbook/F1_ods_repeated_rows.ods",
       {},
       ": sheet \"T\" holds more than 10000000 cells, the limit for one worksheet"},
      {"workbook/F2_xlsx_zip_size.xlsx", {}, " is damaged: part xl/workbook.xml claims 4096 MB packed"},
      {"workbook/F2_ods_zip_size.ods", {}, " is damaged: part content.xml claims 4096 MB packed"},
      {"workbook/F2b_xlsx_zipbomb.xlsx",
       {},
       ": part xl/worksheets/sheet1.xml would inflate to 1057 MB, above the limit of 256 MB for one part"},
      {"workbook/F6_xlsx_attr_entity.xlsx",
       {},
       " is damaged: part xl/_rels/workbook.xml.rels ends inside an attribute"},
      {"workbook/F6_ods_attr_entity.ods", {}, ": it is not a workbook: not a sound zip archive"},
      {"workbook/F7_xlsx_running_total_150k.xlsx",
       {{"A1", N(1)}, {"B1", N(1)}, {"B150000", N(449998)}},
       nullptr,
       300000},
      {"workbook/F8_ods_columns_repeated_16385.ods",
       {},
       ": sheet \"T\" has cells beyond the last column of a worksheet"},
      {"workbook/F8_xlsx_empty.xlsx", {}, ": the file is empty"},
      {"workbook/F9_xlsx_inline_string_dropped.xlsx", {{"A1", N(1)}, {"B1", T("x")}}, nullptr, 2},
      {"workbook/F10_xlsx_invalid_utf8.xlsx", {}, ": cell A1 of sheet \"Data\" holds text that is not UTF-8"},
      {"workbook/F10_ods_nul.ods", {}, ": cell A1 of sheet \"T\" holds a NUL byte"},
      {"text_table/F4_csv_tab_quoted_field.csv",
       {{"A1", T("a")}, {"B1", T("b")}, {"A2", N(1)}, {"B2", N(2)}},
       nullptr,
       4},
      {"text_table/F5_csv_double_bom_quote.csv", {{"A1", T("\xEF\xBB\xBF\"")}}, nullptr, 1},
  };
  const bool measured = ResetPeakMemory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path path = kCorpus / c.file;
    ResetPeakMemory();
    std::optional<Workbook> book;
    try {
      book = OpenWorkbook(path);
      EXPECT_EQ(c.words, nullptr) << "read, though it should be refused";
    } catch (const ESpreadsheet& e) {
      const std::string message = e.what();
      ASSERT_NE(c.words, nullptr) << message;
      EXPECT_TRUE(message.starts_with("Error: ")) << message;
      EXPECT_NE(message.find(path.string() + c.words), std::string::npos) << message;
    }
    if (measured) {
      EXPECT_LT(PeakMemoryKb(), kMemoryCapKb);
    }
    if (!book) continue;
    const Worksheet& sheet = book->Sheet(0);
    for (const auto& [name, value] : c.cells) {
      const CellBlock at = ParseBlock(name);
      EXPECT_EQ(sheet.Cell(at.top, at.left), value) << name;
    }
    if (c.cellCount >= 0) {
      EXPECT_EQ(sheet.CellCount(), static_cast<size_t>(c.cellCount));
    }
  }
}

TEST(HostileFiles, ClipboardTextWithAQuotedFieldBeforeATabReads) {
  Worksheet sheet("p");
  ParseTabText(qf::testing::ReadBytes(kCorpus / "text_table/F4_clipboard_tab_quoted.txt"), sheet);
  EXPECT_EQ(sheet.Cell(1, 1), CellValue::Text("a"));
  EXPECT_EQ(sheet.Cell(1, 2), CellValue::Text("b"));
}

// A folder or a device in place of a workbook is named for what it is.
TEST(HostileFiles, FoldersAndDevicesAreNotWorkbooks) {
  qf::testing::ScratchFolder dir;
  const auto folder = dir / "book.xlsx";
  std::filesystem::create_directories(folder);
  const struct {
    std::filesystem::path path;
    const char* words;
  } cases[] = {{folder, ": it is a directory"},
               {dir / "missing.ods", " does not exist"},
               {"/dev/zero", ": it is not a regular file"}};
  for (const auto& c : cases) {
    for (const char* extension : {".xlsx", ".ods", ".csv"}) {
      const std::filesystem::path& path = c.path;
      try {
        if (std::string(extension) == ".xlsx") ReadXlsxFile(path);
        if (std::string(extension) == ".ods") ReadOdsFile(path);
        if (std::string(extension) == ".csv") ReadCsvFile(path);
        ADD_FAILURE() << "no error for " << path;
      } catch (const ESpreadsheet& e) {
        EXPECT_NE(std::string(e.what()).find(path.string() + c.words), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace qf
