/*
 * Tests the in-memory model: a workbook's sheet list, sheet names, active sheet and selection, and
 * worksheet cells that are written directly or through a block. Rows and columns are numbered from
 * 1 everywhere, and cell (1, 1) of a selection is the block's top-left cell.
 */
#include "spreadsheet/workbook.h"

#include <gtest/gtest.h>

#include "spreadsheet/test_support.h"

namespace qf {
namespace {

TEST(Workbook, StartsEmptyAndRefusesToGiveASheetOrSelection) {
  Workbook book;
  EXPECT_EQ(book.SheetCount(), 0);
  EXPECT_THROW(book.ActiveSheet(), ESpreadsheet);
  EXPECT_THROW(book.Selection(), ESpreadsheet);
  EXPECT_THROW(book.Sheet(0), ESpreadsheet);
}

TEST(Workbook, AddWorksheetNamesItMakesItActiveAndRefusesBadNames) {
  Workbook book;
  // Default names follow the sheet count, so the third sheet is "Sheet3" even though the second
  // was named "Catch".
  EXPECT_EQ(book.AddWorksheet().Name(), "Sheet1");
  EXPECT_EQ(book.AddWorksheet("Catch").Name(), "Catch");
  EXPECT_EQ(book.AddWorksheet().Name(), "Sheet3");
  EXPECT_EQ(book.ActiveIndex(), 2);
  // Name lookup ignores case, and so does the duplicate check on the next line.
  EXPECT_EQ(&book.SheetNamed("catch"), &book.Sheet(1));
  EXPECT_THROW(book.AddWorksheet("CATCH"), ESpreadsheet);
  for (const char* bad :
       {"a[1]", "x:y", "what?", "a/b", "a\\b", "star*", "0123456789012345678901234567890X"}) {
    EXPECT_THROW(book.AddWorksheet(bad), ESpreadsheet) << bad;
  }
  // 31 characters, several of them two bytes long, is still a valid name.
  EXPECT_NO_THROW(
      book.AddWorksheet("\xC3\xA9\xC3\xA9\xC3\xA9"
                        "0123456789012345678901234567"));
  EXPECT_EQ(book.SheetCount(), 4);
  try {
    book.SheetNamed("Effort");
    FAIL();
  } catch (const ESpreadsheet& e) {
    // The error for an unknown name quotes the names the workbook does have.
    EXPECT_NE(std::string(e.what()).find("\"Catch\""), std::string::npos);
  }
}

TEST(Workbook, SafeSheetNameGivesANameAddWorksheetTakes) {
  // Each of '[', ']' and ':' becomes '_', so "a[1]:b" gives "a_1__b".
  EXPECT_EQ(Workbook::SafeSheetName("a[1]:b"), "a_1__b");
  EXPECT_EQ(Workbook::SafeSheetName(""), "Sheet");
  const std::string longName(40, 'x');
  EXPECT_EQ(Workbook::SafeSheetName(longName), std::string(31, 'x'));
  std::string accented;
  for (int i = 0; i < 40; ++i) accented += "\xC3\xA9";
  Workbook book;
  EXPECT_NO_THROW(book.AddWorksheet(Workbook::SafeSheetName(accented)));
  // 40 two-byte characters are cut to 31 characters, which is 62 bytes, and the cut falls between
  // characters.
  EXPECT_EQ(book.Sheet(0).Name().size(), 62u);
}

TEST(Workbook, SelectionReadsTheBlockOfTheActiveSheetNumberedFromOne) {
  Workbook book;
  Worksheet& sheet = book.AddWorksheet("Data");
  sheet.SetText(2, 2, "year");
  sheet.SetText(2, 3, "catch");
  sheet.SetNumber(3, 2, 1998);
  sheet.SetNumber(3, 3, 12.5);
  sheet.SetCell(4, 3, CellValue::Other("TRUE"));
  book.Select(ParseBlock("B2:C4"));
  const WorksheetRange range = book.Selection();
  const CellRange& cells = range;
  ASSERT_EQ(cells.RowCount(), 3);
  ASSERT_EQ(cells.ColumnCount(), 2);
  EXPECT_EQ(cells.Cell(1, 1), CellValue::Text("year"));
  EXPECT_EQ(cells.Cell(2, 2), CellValue::Number(12.5));
  // B4 was never written and reads as empty inside the block.
  EXPECT_EQ(cells.Cell(3, 1), CellValue::Empty());
  EXPECT_EQ(cells.Cell(3, 2), CellValue::Other("TRUE"));
  // Row or column 0, and one past the block's 3 rows or 2 columns, each throw.
  for (const auto& [r, c] : {std::pair{0, 1}, {1, 0}, {4, 1}, {1, 3}}) {
    EXPECT_THROW(cells.Cell(r, c), ESpreadsheet) << r << "," << c;
  }
}

TEST(Workbook, SelectionBeyondTheUsedAreaReadsEmptyCells) {
  Workbook book;
  book.AddWorksheet();
  // The block covers the whole sheet; cells past the used area read as empty without any being
  // stored.
  book.Select(ParseBlock("A1:XFD1048576"));
  EXPECT_EQ(book.Selection().RowCount(), kMaxSheetRows);
  EXPECT_EQ(book.Selection().Cell(kMaxSheetRows, kMaxSheetColumns), CellValue::Empty());
}

TEST(Workbook, ActivatingAnotherSheetOrAddingOneClearsTheSelection) {
  Workbook book;
  book.AddWorksheet();
  book.Select(ParseBlock("A1:B2"));
  book.AddWorksheet();
  EXPECT_THROW(book.Selection(), ESpreadsheet);
  book.Activate(0);
  book.Select(ParseBlock("A1"));
  book.Activate(1);
  // Activating another sheet drops the selection, as adding a sheet did above.
  EXPECT_FALSE(book.SelectionBlock().has_value());
  EXPECT_THROW(book.Activate(2), ESpreadsheet);
  // Bottom 0 lies above top 1, so the block is empty and is refused.
  EXPECT_THROW(book.Select(CellBlock{1, 1, 0, 1}), ESpreadsheet);
}

TEST(Workbook, ASelectionIsASinkThatKeepsWithinItsBlock) {
  Workbook book;
  Worksheet& sheet = book.AddWorksheet();
  book.Select(ParseBlock("C3:D4"));
  WorksheetRange range = book.Selection();
  CellSink& sink = range;
  // In C3:D4, cell (2, 2) is D4, sheet cell (4, 4).
  sink.SetNumber(2, 2, -3.5);
  sink.SetText(1, 1, "b\xC3\xA9ta");
  sink.SetBold(1, 1, true);
  EXPECT_EQ(sheet.Cell(4, 4), CellValue::Number(-3.5));
  EXPECT_EQ(sheet.Cell(3, 3), CellValue::Text("b\xC3\xA9ta"));
  EXPECT_TRUE(sheet.IsBold(3, 3));
  EXPECT_FALSE(sheet.IsBold(4, 4));
  EXPECT_THROW(sink.SetNumber(3, 1, 1.0), ESpreadsheet);
  EXPECT_THROW(sink.SetText(1, 0, "x"), ESpreadsheet);
  // The writes through the block grew the used area to D4, that is 4 x 4.
  EXPECT_EQ(sheet.RowCount(), 4);
  EXPECT_EQ(sheet.ColumnCount(), 4);
}

// An export writes a new worksheet from A1 on, growing it as it goes.
TEST(Worksheet, GrowsAsASinkAndRefusesCellsOutsideTheSheet) {
  Workbook book;
  Worksheet& sheet = book.AddWorksheet("Export");
  CellSink& sink = sheet;
  sink.SetText(1, 1, "Title");
  sink.SetBold(1, 1, true);
  for (int r = 0; r < 5000; ++r) {
    sink.SetNumber(r + 5, 1, r);
    sink.SetNumber(r + 5, 2, 2.0 * r);
  }
  // Rows 5 to 5004 hold the numbers, and the last row gets 2.0 * 4999 = 9998.
  EXPECT_EQ(sheet.RowCount(), 5004);
  EXPECT_EQ(sheet.ColumnCount(), 2);
  EXPECT_EQ(sheet.Cell(5004, 2), CellValue::Number(9998.0));
  EXPECT_TRUE(sheet.IsBold(1, 1));
  EXPECT_EQ(sheet.Cell(6000, 9), CellValue::Empty());
  EXPECT_THROW(sink.SetNumber(0, 1, 1), ESpreadsheet);
  EXPECT_THROW(sink.SetNumber(1, kMaxSheetColumns + 1, 1), ESpreadsheet);
  EXPECT_THROW(sheet.Cell(kMaxSheetRows + 1, 1), ESpreadsheet);
  EXPECT_EQ(sheet.UsedRange().RowCount(), 5004);
  // A new sheet holds nothing, so it has no used range to give.
  EXPECT_THROW(book.AddWorksheet().UsedRange(), ESpreadsheet);
}

}  // namespace
}  // namespace qf
