// The .ods reader, on packages built here byte by byte, including the two cases orcus 0.17 loses
// on its own: Boolean cells and rows stored once with table:number-rows-repeated.
#include <gtest/gtest.h>

#include "cellrange/number_text.h"
#include "spreadsheet/ods_scan.h"
#include "spreadsheet/test_support.h"
#include "spreadsheet/workbook_file.h"

namespace qf {
namespace {

using qf::testing::OdsPackage;
using qf::testing::ScratchFolder;

// An empty text gives no text:p child at all, as for a cell that shows nothing.
std::string Cell(const std::string& attributes, const std::string& text = "") {
  return "<table:table-cell " + attributes + ">" + (text.empty() ? "" : "<text:p>" + text + "</text:p>") +
         "</table:table-cell>";
}
std::string Row(const std::string& cells, const std::string& attributes = "") {
  return "<table:table-row " + attributes + ">" + cells + "</table:table-row>";
}
// FormatNumber gives text that reads back to exactly v, so the attribute and the shown paragraph
// carry the same number.
std::string Number(double v) {
  return Cell("office:value-type=\"float\" office:value=\"" + FormatNumber(v) + "\"", FormatNumber(v));
}
std::string Text(const std::string& t) {
  return Cell("office:value-type=\"string\"", t);
}
// extra is appended to the attributes, for a repeat or a formula.
std::string Boolean(bool b, const std::string& extra = "") {
  return Cell("office:value-type=\"boolean\" office:boolean-value=\"" + std::string(b ? "true" : "false") +
                  "\" " + extra,
              b ? "TRUE" : "FALSE");
}

// Each pair is a table name and its row XML. The package is written as t.ods in dir and read whole
// through OpenWorkbook.
Workbook ReadOds(const ScratchFolder& dir, const std::vector<std::pair<std::string, std::string>>& tables) {
  return OpenWorkbook(dir.Write("t.ods", OdsPackage(tables)));
}

TEST(OdsReader, ReadsTextNumbersAndRecalculatesFormulas) {
  ScratchFolder dir;
  const Workbook book = ReadOds(
      dir,
      {{"Catch", Row(Text("year") + Text("b\xC3\xA9ta \xE2\x82\xAC")) + Row(Number(1998) + Number(-1e-300)) +
                     Row(Number(2) + Cell("office:value-type=\"float\" office:value=\"0\" "
                                          "table:formula=\"of:=[.A3]*[.A2]\"",
                                          "0"))},
       {"Empty", ""}});
  // The empty second table still counts as a sheet.
  ASSERT_EQ(book.SheetCount(), 2);
  const Worksheet& s = book.Sheet(0);
  EXPECT_EQ(s.Name(), "Catch");
  // The UTF-8 text must pass CheckText unchanged.
  EXPECT_EQ(s.Cell(1, 2), CellValue::Text("b\xC3\xA9ta \xE2\x82\xAC"));
  EXPECT_EQ(s.Cell(2, 1), CellValue::Number(1998));
  EXPECT_EQ(s.Cell(2, 2), CellValue::Number(-1e-300));
  EXPECT_EQ(s.Cell(3, 2), CellValue::Number(3996));  // the stored 0 is stale
  EXPECT_EQ(book.Sheet(1).RowCount(), 0);
}

TEST(OdsReader, BooleanCellsComeBackAsOtherNotEmpty) {
  ScratchFolder dir;
  const Workbook book =
      ReadOds(dir, {{"B", Row(Text("flag") + Boolean(true) + Boolean(false)) +
                              Row(Boolean(true, "table:number-columns-repeated=\"2\"") + Number(5)) +
                              Row(Cell("office:value-type=\"boolean\" office:boolean-value=\"false\" "
                                       "table:formula=\"of:=[.C2]&gt;4\"",
                                       "FALSE"))}});
  const Worksheet& s = book.Sheet(0);
  EXPECT_EQ(s.Cell(1, 2), CellValue::Other("TRUE"));
  EXPECT_EQ(s.Cell(1, 3), CellValue::Other("FALSE"));
  // Row 2's Boolean is repeated over two columns, so A2 and B2 are both TRUE and the number lands
  // in C2.
  EXPECT_EQ(s.Cell(2, 1), CellValue::Other("TRUE"));
  EXPECT_EQ(s.Cell(2, 2), CellValue::Other("TRUE"));
  EXPECT_EQ(s.Cell(2, 3), CellValue::Number(5));
  EXPECT_EQ(s.Cell(3, 1), CellValue::Other("TRUE"));  // recalculated, not the stored FALSE
}

TEST(OdsReader, ARepeatedRowFillsEveryRowItStandsFor) {
  ScratchFolder dir;
  const Workbook book = ReadOds(
      dir,
      {{"R",
        Row(Text("head") + Text("er")) +
            Row(Number(7) + Text("x") + Boolean(true), "table:number-rows-repeated=\"3\"") + Row(Number(8)) +
            // What spreadsheet programs write after the data: empty rows up to the sheet end.
            Row(Cell("table:number-columns-repeated=\"1024\""), "table:number-rows-repeated=\"1048570\"")}});
  const Worksheet& s = book.Sheet(0);
  // The trailing block has no value type, so the scan neither refuses it nor counts it. That
  // leaves rows 1 to 5 (a header, three repeats and one more row) and columns A to C.
  ASSERT_EQ(s.RowCount(), 5);
  ASSERT_EQ(s.ColumnCount(), 3);
  // Rows 2 to 4 are the one stored row and its two copies.
  for (int r = 2; r <= 4; ++r) {
    EXPECT_EQ(s.Cell(r, 1), CellValue::Number(7)) << r;
    EXPECT_EQ(s.Cell(r, 2), CellValue::Text("x")) << r;
    EXPECT_EQ(s.Cell(r, 3), CellValue::Other("TRUE")) << r;
  }
  EXPECT_EQ(s.Cell(5, 1), CellValue::Number(8));
}

TEST(OdsReader, DatesAndTimesAreOtherWhilePercentagesAndCurrencyAreNumbers) {
  ScratchFolder dir;
  const Workbook book = ReadOds(
      dir, {{"D", Row(Cell("office:value-type=\"date\" office:date-value=\"2020-03-04\"", "04/03/20") +
                      Cell("office:value-type=\"time\" office:time-value=\"PT12H30M00S\"", "12:30") +
                      Cell("office:value-type=\"percentage\" office:value=\"0.25\"", "25%") +
                      Cell("office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"-12.5\"",
                           "-12,50 \xE2\x82\xAC"))}});
  const Worksheet& s = book.Sheet(0);
  // Dates and times come from the date-value and time-value attributes, not from the paragraphs
  // shown.
  EXPECT_EQ(s.Cell(1, 1), CellValue::Other("2020-03-04"));
  EXPECT_EQ(s.Cell(1, 2), CellValue::Other("PT12H30M00S"));
  EXPECT_EQ(s.Cell(1, 3), CellValue::Number(0.25));  // orcus alone drops these two
  // The number comes from office:value, not from the text shown with a decimal comma.
  EXPECT_EQ(s.Cell(1, 4), CellValue::Number(-12.5));
}

TEST(OdsReader, ARepeatedRowOfFormulasIsRefusedWithTheReason) {
  ScratchFolder dir;
  try {
    // Row 1 holds a plain number. The formula row is next, 1 counting from 0, and is repeated
    // twice, so the scan records it with its formula flag set, and RepairOds refuses it, naming
    // row 2 and the count 2.
    ReadOds(dir, {{"F", Row(Number(1)) + Row(Cell("office:value-type=\"float\" office:value=\"2\" "
                                                  "table:formula=\"of:=$A$1*2\"",
                                                  "2"),
                                             "table:number-rows-repeated=\"2\"")}});
    FAIL() << "no error";
  } catch (const ESpreadsheet& e) {
    EXPECT_NE(std::string(e.what()).find("row 2 of sheet \"F\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("2 identical rows with formulas"), std::string::npos) << e.what();
  }
}

TEST(OdsReader, BrokenPackagesRaiseClearErrors) {
  ScratchFolder dir;
  // The four faults are bytes that are not a zip, a zip with only a mimetype part and no
  // content.xml, a sound package cut short by 30 bytes, and a content.xml with an unclosed
  // table-row.
  const auto notZip = dir.Write("text.ods", "just text");
  const auto noContent = dir.Write("empty.ods", qf::testing::StoredZip({{"mimetype", "x"}}));
  const std::string good = OdsPackage({{"S", Row(Number(1))}});
  const auto truncated = dir.Write("cut.ods", good.substr(0, good.size() - 30));
  std::string badXml = OdsPackage({{"S", Row(Number(1)) + "<table:table-row>"}});
  const auto unclosed = dir.Write("xml.ods", badXml);
  for (const auto& path : {notZip, noContent, truncated, unclosed}) {
    try {
      OpenWorkbook(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const ESpreadsheet& e) {
      // Whatever the fault, the message must name the path.
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
}

TEST(OdsScan, ClampsHostileRepeatCountsToTheSheet) {
  ScratchFolder dir;
  // The row repeat 99999999999 parses and stays below kBeyond; under RepeatCount's rule the column
  // repeat -5 counts 1.
  const auto path =
      dir.Write("h.ods", OdsPackage({{"H", Row(Number(1), "table:number-rows-repeated=\"99999999999\"") +
                                               Row(Boolean(true, "table:number-columns-repeated=\"-5\""))}}));
  const OdsScan scan = ScanOdsContent(path);
  ASSERT_EQ(scan.repeatedRows.size(), 1u);
  EXPECT_EQ(scan.repeatedRows[0].count, kMaxSheetRows);
  EXPECT_TRUE(scan.cells.empty());  // the Boolean lies below the last row of the sheet
}

}  // namespace
}  // namespace qf
