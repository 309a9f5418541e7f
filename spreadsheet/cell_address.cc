/*
 * Converts between 1-based row and column numbers and A1 text. ColumnLetters writes bijective
 * base-26 letters, and CellName and BlockName build on it. ParseBlock splits the text at its first
 * colon, reads each corner with ParseCorner, and orders the corners so that any pair gives the
 * same block. Text that is not an address within the sheet limits raises ESpreadsheet.
 */
#include "spreadsheet/cell_address.h"

#include <algorithm>

#include "cellrange/cell_range.h"

namespace qf {
namespace {

[[noreturn]] void BadAddress(std::string_view text) {
  throw ESpreadsheet("Error: \"" + std::string(text) + "\" is not a cell range such as A1:D20");
}

// Reads one corner "$B$3" from the front of `text`; returns false for anything else.
bool ParseCorner(std::string_view text, int& row, int& column) {
  size_t i = 0;
  // A "$" is accepted before the letters and again before the digits, and it changes nothing.
  if (i < text.size() && text[i] == '$') ++i;
  long long col = 0;
  const size_t letters = i;
  while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
    const char upper = static_cast<char>(text[i] >= 'a' ? text[i] - 'a' + 'A' : text[i]);
    col = col * 26 + (upper - 'A' + 1);
    // Checking inside the loop stops long letter runs from overflowing col.
    if (col > kMaxSheetColumns) return false;
    ++i;
  }
  if (i == letters) return false;
  if (i < text.size() && text[i] == '$') ++i;
  long long r = 0;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    r = r * 10 + (text[i] - '0');
    if (r > kMaxSheetRows) return false;
    ++i;
  }
  // Missing digits, leftover text such as a second colon, and row 0 are all refused.
  if (i == digits || i != text.size() || r < 1) return false;
  row = static_cast<int>(r);
  column = static_cast<int>(col);
  return true;
}

}  // namespace

std::string ColumnLetters(int column) {
  if (column < 1 || column > kMaxSheetColumns) {
    throw ESpreadsheet("Error: column " + std::to_string(column) + " lies outside a worksheet");
  }
  std::string letters;
  while (column > 0) {
    // Subtracting 1 before each digit makes the base bijective, so 26 gives "Z". For 27: (27 - 1)
    // % 26 = 0 gives 'A', then (27 - 1) / 26 = 1 gives another 'A', making "AA".
    const int digit = (column - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + digit));
    column = (column - 1) / 26;
  }
  return letters;
}

std::string CellName(int row, int column) {
  return ColumnLetters(column) + std::to_string(row);
}

std::string BlockName(const CellBlock& block) {
  if (block.top == block.bottom && block.left == block.right) return CellName(block.top, block.left);
  return CellName(block.top, block.left) + ":" + CellName(block.bottom, block.right);
}

CellBlock ParseBlock(std::string_view text) {
  const size_t colon = text.find(':');
  const std::string_view first = text.substr(0, colon);
  // Without a colon both corners are the same text. "A1:" leaves an empty second corner, which
  // fails.
  const std::string_view second = colon == std::string_view::npos ? first : text.substr(colon + 1);
  int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  if (!ParseCorner(first, r1, c1) || !ParseCorner(second, r2, c2)) BadAddress(text);
  // Taking min and max lets the corners come in any order, so "C1:A5" becomes rows 1..5 and
  // columns 1..3.
  return CellBlock{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

}  // namespace qf
