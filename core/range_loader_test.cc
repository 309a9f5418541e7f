// The matrix loader of the numerical layer reading a workbook selection and exporting to a new
// worksheet: the path an import from the data sheet and an export take.
#include <gtest/gtest.h>

#include <cmath>

#include "numeric/sq_matrix.h"
#include "spreadsheet/test_support.h"
#include "spreadsheet/workbook.h"

namespace qf {
namespace {

TEST(RangeLoaders, MatrixReadsTheSelectionAsTextAndConverts) {
  Workbook book;
  Worksheet& sheet = book.AddWorksheet("Smoothing");
  // The block sits away from A1 so that selection-relative numbering is what gets tested.
  sheet.SetNumber(3, 2, 2.0);
  sheet.SetText(3, 3, " 0.5 ");
  sheet.SetCell(4, 2, CellValue::Other("TRUE"));
  sheet.SetNumber(4, 3, -1e-300);
  book.Select(ParseBlock("B3:C4"));
  TSqMatrix m(2);
  m.LoadFromSheet(book.Selection());
  EXPECT_EQ(m.At(0, 0), 2.0);
  EXPECT_EQ(m.At(0, 1), 0.5);
  EXPECT_TRUE(std::isnan(m.At(1, 0)));
  EXPECT_EQ(m.At(1, 1), -1e-300);
}

TEST(RangeLoaders, ASelectionSmallerThanTheMatrixRaisesAndLeavesItUnchanged) {
  Workbook book;
  book.AddWorksheet().SetNumber(1, 1, 9.0);
  book.Select(ParseBlock("A1:B1"));
  TSqMatrix m{{1, 2}, {3, 4}};
  EXPECT_THROW(m.LoadFromSheet(book.Selection()), ESpreadsheet);
  EXPECT_EQ(m.At(0, 0), 1.0);
  EXPECT_EQ(m.At(1, 1), 4.0);
}

TEST(RangeLoaders, MatrixExportsToANewWorksheetLeavingRoomForLabels) {
  Workbook book;
  TSqMatrix m{{1, 2}, {3, 4}};
  m.SaveToSheet(book.AddWorksheet("Export"));
  const Worksheet& sheet = book.ActiveSheet();
  EXPECT_EQ(sheet.Name(), "Export");
  EXPECT_EQ(sheet.Cell(1, 1), CellValue::Empty());
  EXPECT_EQ(sheet.Cell(2, 2), CellValue::Number(1));
  EXPECT_EQ(sheet.Cell(3, 2), CellValue::Number(2));  // element (r, c) goes to cell (c + 2, r + 2)
  EXPECT_EQ(sheet.Cell(2, 3), CellValue::Number(3));
  EXPECT_EQ(sheet.Cell(3, 3), CellValue::Number(4));
}

}  // namespace
}  // namespace qf
