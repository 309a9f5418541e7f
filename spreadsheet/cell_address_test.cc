/*
 * Tests the A1 conversions in both directions, including the sheet's outer limits and text that
 * must be refused.
 */
#include "spreadsheet/cell_address.h"

#include <gtest/gtest.h>

#include "cellrange/cell_range.h"

namespace qf {
namespace {

TEST(ColumnLetters, CountsInBijectiveBase26) {
  const std::pair<int, const char*> cases[] = {{1, "A"},   {26, "Z"},   {27, "AA"},   {52, "AZ"},
                                               {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
  for (const auto& [column, letters] : cases) {
    EXPECT_EQ(ColumnLetters(column), letters);
    // Each column's letters must parse back to the same number.
    EXPECT_EQ(ParseBlock(std::string(letters) + "1").left, column);
  }
  EXPECT_THROW(ColumnLetters(0), ESpreadsheet);
  EXPECT_THROW(ColumnLetters(16385), ESpreadsheet);
}

TEST(ParseBlock, ReadsCornersInAnyOrderAndCase) {
  EXPECT_EQ(ParseBlock("A1:D20"), (CellBlock{1, 1, 20, 4}));
  EXPECT_EQ(ParseBlock("d20:a1"), (CellBlock{1, 1, 20, 4}));
  EXPECT_EQ(ParseBlock("$B$3"), (CellBlock{3, 2, 3, 2}));
  EXPECT_EQ(ParseBlock("C1:A5"), (CellBlock{1, 1, 5, 3}));
  EXPECT_EQ(ParseBlock("A1:XFD1048576"), (CellBlock{1, 1, kMaxSheetRows, kMaxSheetColumns}));
  EXPECT_EQ(BlockName(ParseBlock("b3")), "B3");
  EXPECT_EQ(BlockName(CellBlock{2, 27, 9, 28}), "AA2:AB9");
}

TEST(ParseBlock, RefusesWhatIsNotAnAddress) {
  // Each text breaks one rule: no row or no letters, row 0, an empty corner, a third corner, past
  // XFD or row 1048576, a trailing blank, or letter and digit runs long enough to overflow.
  for (const char* text : {"", "A", "1", "A0", "A1:", ":B2", "A1:B2:C3", "XFE1", "A1048577", "A1 ", "1A",
                           "A-1", "R1C1", "AAAAAAAAAAAAAAAAAAAAAA1", "A99999999999999999999"}) {
    EXPECT_THROW(ParseBlock(text), ESpreadsheet) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace qf
