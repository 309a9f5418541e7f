/*
 * Keeps a rectangular table of cell values and bold flags in two flat row-major vectors, each
 * sized rows times columns. Every read and write goes through IndexOf, which turns a 1-based cell
 * into an offset and raises ESpreadsheet for a cell outside the table. Writers first call Grow,
 * which enlarges the table through Resize so that any cell at or beyond (1, 1) can be written.
 * Resize keeps the overlapping top-left block of cells.
 */
#include "cellrange/cell_table.h"

#include <string>

namespace qf {
namespace {
// A table larger than any sheet the program handles is a caller's bug or a corrupt file.
constexpr long long kMaxCells = 64LL * 1024 * 1024;
}  // namespace

CellTable::CellTable(int rows, int columns) {
  Resize(rows, columns);
}

void CellTable::Resize(int rows, int columns) {
  // Negative sizes and more than kMaxCells cells are rejected. The product is taken in long long,
  // so two large ints cannot overflow before the test.
  if (rows < 0 || columns < 0 || static_cast<long long>(rows) * columns > kMaxCells) {
    throw ESpreadsheet("Error: cell table of " + std::to_string(rows) + " x " + std::to_string(columns) +
                       " cells is not possible");
  }
  std::vector<CellValue> cells(static_cast<size_t>(rows) * static_cast<size_t>(columns));
  std::vector<bool> bold(cells.size(), false);
  // Copies the block shared by the old and new shapes, re-indexing each cell by the new row width.
  // In a 2 x 3 table growing to 2 x 5, cell (2, 1) moves from offset 3 to offset 5. Cells outside
  // the new shape are dropped; new cells start empty and not bold.
  for (int r = 0; r < std::min(rows, rows_); ++r) {
    for (int c = 0; c < std::min(columns, columns_); ++c) {
      const size_t from = static_cast<size_t>(r) * static_cast<size_t>(columns_) + static_cast<size_t>(c);
      const size_t to = static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c);
      cells[to] = std::move(cells_[from]);
      bold[to] = bold_[from];
    }
  }
  cells_ = std::move(cells);
  bold_ = std::move(bold);
  rows_ = rows;
  columns_ = columns;
}

size_t CellTable::IndexOf(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    throw ESpreadsheet("Error: cell (" + std::to_string(row) + ", " + std::to_string(column) +
                       ") lies outside the range of " + std::to_string(rows_) + " x " +
                       std::to_string(columns_) + " cells");
  }
  return static_cast<size_t>(row - 1) * static_cast<size_t>(columns_) + static_cast<size_t>(column - 1);
}

void CellTable::Grow(int row, int column) {
  // A row or column below 1 cannot be grown into, so IndexOf is called here only to raise its
  // error naming the cell.
  if (row < 1 || column < 1) IndexOf(row, column);  // raises with the cell named
  // Each dimension grows only as far as needed: writing (3, 1) into a 2 x 4 table gives a 3 x 4
  // table.
  if (row > rows_ || column > columns_) Resize(std::max(row, rows_), std::max(column, columns_));
}

CellValue CellTable::Cell(int row, int column) const {
  return cells_[IndexOf(row, column)];
}

void CellTable::SetCell(int row, int column, CellValue value) {
  Grow(row, column);
  cells_[IndexOf(row, column)] = std::move(value);
}

void CellTable::SetNumber(int row, int column, double value) {
  SetCell(row, column, CellValue::Number(value));
}

void CellTable::SetText(int row, int column, std::string_view text) {
  SetCell(row, column, CellValue::Text(std::string(text)));
}

void CellTable::SetBold(int row, int column, bool bold) {
  Grow(row, column);
  bold_[IndexOf(row, column)] = bold;
}

bool CellTable::IsBold(int row, int column) const {
  return bold_[IndexOf(row, column)];
}

}  // namespace qf
