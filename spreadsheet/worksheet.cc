#include "spreadsheet/worksheet.h"

#include <algorithm>

namespace qf {

void Worksheet::CheckInSheet(int row, int column) const {
  if (row < 1 || row > kMaxSheetRows || column < 1 || column > kMaxSheetColumns) {
    throw ESpreadsheet("Error: cell (" + std::to_string(row) + ", " + std::to_string(column) +
                       ") lies outside worksheet \"" + name_ + "\"");
  }
}

void Worksheet::Reserve(int rows, int columns) {
  rows = std::clamp(rows, 0, kMaxSheetRows);
  columns = std::clamp(columns, 0, kMaxSheetColumns);
  if (rows > cells_.RowCount() || columns > cells_.ColumnCount()) {
    cells_.Resize(std::max(rows, cells_.RowCount()), std::max(columns, cells_.ColumnCount()));
  }
}

void Worksheet::Extend(int row, int column) {
  CheckInSheet(row, column);
  if (row > cells_.RowCount() || column > cells_.ColumnCount()) {
    // Doubling keeps a row-by-row export linear rather than quadratic.
    const auto grown = [](int used, int wanted, int limit) {
      return wanted <= used ? used : std::min(limit, std::max(wanted, 2 * used));
    };
    Reserve(grown(cells_.RowCount(), row, kMaxSheetRows),
            grown(cells_.ColumnCount(), column, kMaxSheetColumns));
  }
  rows_ = std::max(rows_, row);
  columns_ = std::max(columns_, column);
}

CellValue Worksheet::Cell(int row, int column) const {
  CheckInSheet(row, column);
  if (row > rows_ || column > columns_) return CellValue::Empty();
  return cells_.Cell(row, column);
}

bool Worksheet::IsBold(int row, int column) const {
  CheckInSheet(row, column);
  if (row > rows_ || column > columns_) return false;
  return cells_.IsBold(row, column);
}

void Worksheet::SetCell(int row, int column, CellValue value) {
  Extend(row, column);
  cells_.SetCell(row, column, std::move(value));
}

void Worksheet::SetNumber(int row, int column, double value) {
  SetCell(row, column, CellValue::Number(value));
}

void Worksheet::SetText(int row, int column, std::string_view text) {
  SetCell(row, column, CellValue::Text(std::string(text)));
}

void Worksheet::SetBold(int row, int column, bool bold) {
  Extend(row, column);
  cells_.SetBold(row, column, bold);
}

WorksheetRange Worksheet::Range(const CellBlock& block) {
  return WorksheetRange(*this, block);
}

WorksheetRange Worksheet::UsedRange() {
  if (rows_ == 0 || columns_ == 0) throw ESpreadsheet("Error: worksheet \"" + name_ + "\" is empty");
  return WorksheetRange(*this, CellBlock{1, 1, rows_, columns_});
}

WorksheetRange::WorksheetRange(Worksheet& sheet, const CellBlock& block) : sheet_(&sheet), block_(block) {
  if (block.top < 1 || block.left < 1 || block.bottom > kMaxSheetRows || block.right > kMaxSheetColumns ||
      block.bottom < block.top || block.right < block.left) {
    throw ESpreadsheet("Error: the range (rows " + std::to_string(block.top) + " to " +
                       std::to_string(block.bottom) + ", columns " + std::to_string(block.left) + " to " +
                       std::to_string(block.right) + ") is empty or leaves the worksheet");
  }
}

void WorksheetRange::CheckInBlock(int row, int column) const {
  if (row < 1 || row > RowCount() || column < 1 || column > ColumnCount()) {
    throw ESpreadsheet("Error: cell (" + std::to_string(row) + ", " + std::to_string(column) +
                       ") lies outside the range " + BlockName(block_) + " of " + std::to_string(RowCount()) +
                       " x " + std::to_string(ColumnCount()) + " cells");
  }
}

CellValue WorksheetRange::Cell(int row, int column) const {
  CheckInBlock(row, column);
  return sheet_->Cell(block_.top + row - 1, block_.left + column - 1);
}

void WorksheetRange::SetNumber(int row, int column, double value) {
  CheckInBlock(row, column);
  sheet_->SetNumber(block_.top + row - 1, block_.left + column - 1, value);
}

void WorksheetRange::SetText(int row, int column, std::string_view text) {
  CheckInBlock(row, column);
  sheet_->SetText(block_.top + row - 1, block_.left + column - 1, text);
}

void WorksheetRange::SetBold(int row, int column, bool bold) {
  CheckInBlock(row, column);
  sheet_->SetBold(block_.top + row - 1, block_.left + column - 1, bold);
}

}  // namespace qf
