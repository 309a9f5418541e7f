// Cell positions in the A1 notation users type ("B3", "A1:D20") and the limits of a worksheet.
#pragma once

#include <string>
#include <string_view>

namespace qf {

// The largest sheet the .xlsx format holds; every worksheet of the program keeps within it.
inline constexpr int kMaxSheetRows = 1048576;
inline constexpr int kMaxSheetColumns = 16384;

// A rectangular block of a worksheet; rows and columns numbered from 1, bounds inclusive.
struct CellBlock {
  int top = 1;
  int left = 1;
  int bottom = 0;
  int right = 0;

  int RowCount() const { return bottom - top + 1; }
  int ColumnCount() const { return right - left + 1; }
  bool operator==(const CellBlock&) const = default;
};

// "A" for 1, "Z" for 26, "AA" for 27 ... "XFD" for 16384; raises ESpreadsheet outside 1..16384.
std::string ColumnLetters(int column);

// "B3" for row 3, column 2.
std::string CellName(int row, int column);

// "A1:D20" (or "B3" for a single cell).
std::string BlockName(const CellBlock& block);

// Reads "B3" or "A1:D20" (letters in either case, corners in either order, "$" allowed) into a
// block. Raises ESpreadsheet naming the text when it is not an address within the sheet limits.
CellBlock ParseBlock(std::string_view text);

}  // namespace qf
