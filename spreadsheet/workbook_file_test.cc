/*
 * Tests the file layer end to end through real files in a scratch folder. It covers round trips
 * through .xlsx and .csv, formulas, dates and errors written by libxlsxwriter, hand-built packages
 * whose formulas have stored or missing results, bad inputs, and failed saves. Each round trip
 * saves SampleWorkbook or a small book, opens it again, and compares it cell by cell with
 * ExpectSameCells. That helper can turn the Other Booleans into Text for .csv.
 */
#include "spreadsheet/workbook_file.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cmath>

#include "spreadsheet/test_support.h"

namespace qf {
namespace {

using qf::testing::ReadBytes;
using qf::testing::ScratchFolder;

// The cells every round trip must keep: texts (UTF-8 included), numbers at the edges of what a
// double shows in decimal, empty cells and Booleans.
Workbook SampleWorkbook() {
  Workbook book;
  Worksheet& s = book.AddWorksheet("Data");
  s.SetText(1, 1, "name");
  s.SetText(1, 2, "value");
  s.SetBold(1, 1, true);
  s.SetBold(1, 2, true);
  // Two- and three-byte UTF-8 sequences, to check that multi-byte text survives both formats.
  s.SetText(2, 1, "b\xC3\xA9ta \xE2\x82\xAC");
  s.SetNumber(2, 2, -1e-300);
  s.SetText(3, 1, "big");
  s.SetNumber(3, 2, 1234567890123.25);
  s.SetCell(4, 1, CellValue::Other("TRUE"));
  s.SetCell(4, 2, CellValue::Other("FALSE"));
  s.SetNumber(5, 3, 0.1);  // rows 4 and 5 leave empty cells around it
  Worksheet& second = book.AddWorksheet("Second sheet");
  second.SetNumber(1, 1, 7);
  // Adding "Second sheet" made it active; Activate(0) puts "Data" back, so the .csv round trip
  // writes the first sheet.
  book.Activate(0);
  return book;
}

void ExpectSameCells(const Worksheet& got, const Worksheet& want, bool booleansAsText) {
  // An ASSERT_ in a helper returns only from the helper, and the calling test goes on to its next
  // check.
  ASSERT_EQ(got.RowCount(), want.RowCount()) << want.Name();
  ASSERT_EQ(got.ColumnCount(), want.ColumnCount()) << want.Name();
  for (int r = 1; r <= want.RowCount(); ++r) {
    for (int c = 1; c <= want.ColumnCount(); ++c) {
      CellValue expected = want.Cell(r, c);
      // .csv has no Boolean, so the Other "TRUE" comes back as Text "TRUE"; the flag turns each
      // expected Other into Text of the same characters.
      if (booleansAsText && expected.kind == CellKind::Other) expected = CellValue::Text(expected.text);
      EXPECT_EQ(got.Cell(r, c), expected) << want.Name() << " " << CellName(r, c);
    }
  }
}

TEST(WorkbookFile, XlsxRoundTripKeepsSheetsCellsKindsAndBold) {
  ScratchFolder dir;
  const Workbook book = SampleWorkbook();
  SaveWorkbook(book, dir / "book.xlsx");
  const Workbook back = OpenWorkbook(dir / "book.xlsx");
  ASSERT_EQ(back.SheetCount(), 2);
  EXPECT_EQ(back.Sheet(1).Name(), "Second sheet");
  EXPECT_EQ(back.ActiveIndex(), 0);
  for (int i = 0; i < 2; ++i) ExpectSameCells(back.Sheet(i), book.Sheet(i), false);
  for (int r = 1; r <= 5; ++r) {
    // Only A1 and B1, the two header cells, were set bold; every other cell in the 5 x 3 area must
    // read back not bold.
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(back.Sheet(0).IsBold(r, c), r == 1 && c < 3) << CellName(r, c);
  }
}

TEST(WorkbookFile, CsvRoundTripKeepsTheActiveSheetWithBooleansAsText) {
  ScratchFolder dir;
  const Workbook book = SampleWorkbook();
  SaveWorkbook(book, dir / "book.csv");
  // The used area reaches column C because of C5, so the header row has an empty third field and
  // ends "name,value," before CR LF.
  EXPECT_TRUE(ReadBytes(dir / "book.csv")
                  .starts_with("\xEF\xBB\xBF"
                               "name,value,\r\n"));
  const Workbook back = OpenWorkbook(dir / "book.csv");
  ASSERT_EQ(back.SheetCount(), 1);
  // The single sheet takes the file's stem "book", not the saved sheet's name "Data".
  EXPECT_EQ(back.Sheet(0).Name(), "book");
  ExpectSameCells(back.Sheet(0), book.Sheet(0), true);
}

TEST(WorkbookFile, NonFiniteNumbersBecomeAnEmptyCellOrText) {
  ScratchFolder dir;
  Workbook book;
  Worksheet& s = book.AddWorksheet();
  // NaN has no cell form in either format and comes back empty. Plus and minus infinity come back
  // as the texts "inf" and "-inf", and 1.0 shows that the rest of the row still reads.
  s.SetNumber(1, 1, std::nan(""));
  s.SetNumber(1, 2, HUGE_VAL);
  s.SetNumber(1, 3, -HUGE_VAL);
  s.SetNumber(1, 4, 1.0);
  for (const char* name : {"n.xlsx", "n.csv"}) {
    SaveWorkbook(book, dir / name);
    const Workbook back = OpenWorkbook(dir / name);
    EXPECT_EQ(back.Sheet(0).Cell(1, 1), CellValue::Empty()) << name;
    EXPECT_EQ(back.Sheet(0).Cell(1, 2), CellValue::Text("inf")) << name;
    EXPECT_EQ(back.Sheet(0).Cell(1, 3), CellValue::Text("-inf")) << name;
    EXPECT_EQ(back.Sheet(0).Cell(1, 4), CellValue::Number(1.0)) << name;
  }
}

// A workbook as another program writes it: formulas with placeholder results and the flag that asks
// for a full recalculation (libxlsxwriter sets it), a date, an error.
TEST(WorkbookFile, XlsxFormulasMarkedStaleAreRecalculatedAndDatesAndErrorsAreOther) {
  ScratchFolder dir;
  const auto path = dir / "formulas.xlsx";
  {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "F");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    // libxlsxwriter counts rows and columns from 0, so (0, 0) is A1 and reads back as Cell(1, 1).
    worksheet_write_number(ws, 0, 0, 3, nullptr);
    worksheet_write_number(ws, 0, 1, 4.5, nullptr);
    worksheet_write_formula(ws, 1, 0, "=A1*B1+1", nullptr);  // stored result 0, true value 14.5
    worksheet_write_formula(ws, 1, 1, "=1/0", nullptr);
    worksheet_write_formula(ws, 1, 2, "=\"n=\"&A1", nullptr);
    lxw_datetime when = {2020, 3, 4, 0, 0, 0};
    worksheet_write_datetime(ws, 2, 0, &when, date);
    worksheet_write_number(ws, 2, 1, 0.25, nullptr);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  }
  const Workbook book = OpenWorkbook(path);
  const Worksheet& s = book.Sheet(0);
  // 3 * 4.5 + 1 = 14.5 is the recalculated result, not the stored 0.
  EXPECT_EQ(s.Cell(2, 1), CellValue::Number(14.5));
  EXPECT_EQ(s.Cell(2, 2), CellValue::Other("#DIV/0!"));
  EXPECT_EQ(s.Cell(2, 3), CellValue::Text("n=3"));
  // A date comes back as ISO 8601 text of kind Other, not as the serial number that is stored.
  EXPECT_EQ(s.Cell(3, 1), CellValue::Other("2020-03-04"));
  EXPECT_EQ(s.Cell(3, 2), CellValue::Number(0.25));
}

TEST(WorkbookFile, BadFilesRaiseAClearErrorNamingTheFile) {
  ScratchFolder dir;
  const auto missing = dir / "missing.xlsx";
  const auto text = dir.Write("text.xlsx", "name,value\n1,2\n");
  // Each path fails in its own way: a missing file, CSV text under .xlsx, a zip without workbook
  // parts, a real .xlsx cut in half, binary bytes under .csv, an unknown extension, and missing
  // .ods and .csv files.
  const auto zipNoWorkbook = dir.Write("other.xlsx", qf::testing::StoredZip({{"readme.txt", "hello"}}));
  SaveWorkbook(SampleWorkbook(), dir / "good.xlsx");
  const std::string good = ReadBytes(dir / "good.xlsx");
  const auto truncated = dir.Write("truncated.xlsx", good.substr(0, good.size() / 2));
  const auto binaryCsv = dir.Write("binary.csv", std::string("\x89PNG\r\n\x1A\n\0\0", 10));
  const auto wrongKind = dir.Write("notes.txt", "x");
  for (const auto& path :
       {missing, text, zipNoWorkbook, truncated, binaryCsv, wrongKind, dir / "none.ods", dir / "none.csv"}) {
    try {
      OpenWorkbook(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const ESpreadsheet& e) {
      // Only the path's presence in the message is checked, not its wording.
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
}

TEST(WorkbookFile, AFailedSaveLeavesTheOldFileAsItWas) {
  ScratchFolder dir;
  const auto path = dir / "keep.xlsx";
  SaveWorkbook(SampleWorkbook(), path);
  const std::string before = ReadBytes(path);
  Workbook bad;
  bad.AddWorksheet().SetText(1, 1, std::string(40000, 'x'));  // longer than an .xlsx cell holds
  EXPECT_THROW(SaveWorkbook(bad, path), ESpreadsheet);
  EXPECT_EQ(ReadBytes(path), before);
  size_t files = 0;
  // A count of one entry shows that the failed save left no temporary file beside keep.xlsx.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "")) ++files;
  EXPECT_EQ(files, 1u);
  // An empty workbook is refused for .xlsx as well, and so are an unknown extension and a folder
  // that does not exist.
  EXPECT_THROW(SaveWorkbook(Workbook(), dir / "empty.xlsx"), ESpreadsheet);
  EXPECT_THROW(SaveWorkbook(SampleWorkbook(), dir / "book.xls"), ESpreadsheet);
  EXPECT_THROW(SaveWorkbook(SampleWorkbook(), dir / "no/such/folder.xlsx"), ESpreadsheet);
}

TEST(WorkbookFile, TheAssessmentWorkbookSitsBesideTheAssessmentFile) {
  EXPECT_EQ(AssessmentWorkbookPath("/data/North Sea.qlf"), std::filesystem::path("/data/North Sea.xlsx"));
  // Only the last extension is replaced, so a dot inside the stem stays.
  EXPECT_EQ(AssessmentWorkbookPath("sole.v2.qlf"), std::filesystem::path("sole.v2.xlsx"));
}

// The results a file stores with its formulas are its own; only formulas stored without one are
// recalculated, after the cells they use, and a circle of them is refused by name.
TEST(WorkbookFile, XlsxKeepsStoredFormulaResultsAndRecalculatesMissingOnes) {
  ScratchFolder dir;
  // A1 = 2. B1 stores 999, which is kept. B2 = B1 + A1 = 999 + 2 = 1001, B3 = B2 * 2 = 2002, and
  // A2 = B3 + 1 = 2003. Each of these is computed only after the cells it uses, whatever the file
  // order.
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><f>A1*10</f><v>999</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><f>B3+1</f></c><c r=\"B2\"><f>B1+A1</f></c></row>"
      "<row r=\"3\"><c r=\"B3\"><f>B2*2</f></c><c r=\"C3\" t=\"str\"><f>\"n\"</f><v>stored</v></c></row>";
  const Workbook book = OpenWorkbook(dir.Write("f.xlsx", qf::testing::XlsxPackage(rows)));
  const Worksheet& s = book.Sheet(0);
  EXPECT_EQ(s.Cell(1, 2), CellValue::Number(999));   // stored, kept though stale
  EXPECT_EQ(s.Cell(2, 2), CellValue::Number(1001));  // none stored: B1 + A1 from what is there
  EXPECT_EQ(s.Cell(3, 2), CellValue::Number(2002));  // after B2, though listed later
  EXPECT_EQ(s.Cell(2, 1), CellValue::Number(2003));  // before the cell it uses in file order
  EXPECT_EQ(s.Cell(3, 3), CellValue::Text("stored"));

  const Workbook stale =
      OpenWorkbook(dir.Write("s.xlsx", qf::testing::XlsxPackage(rows, "<calcPr fullCalcOnLoad=\"1\"/>")));
  // With fullCalcOnLoad the stored 999 is dropped and B1 = A1 * 10 = 2 * 10 = 20.
  EXPECT_EQ(stale.Sheet(0).Cell(1, 2), CellValue::Number(20));  // the file asks for recalculation

  const auto circle = dir.Write(
      "c.xlsx",
      qf::testing::XlsxPackage("<row r=\"1\"><c r=\"A1\"><f>B1</f></c><c r=\"B1\"><f>A1+1</f></c></row>"));
  try {
    OpenWorkbook(circle);
    ADD_FAILURE() << "no error";
  } catch (const ESpreadsheet& e) {
    // The message puts the file's path right before "the formula in", which is followed by the
    // cell.
    EXPECT_NE(std::string(e.what()).find(circle.string() + ": the formula in "), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("depends on its own result"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qf
