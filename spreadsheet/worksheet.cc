/*
 * Stores a worksheet sparsely: an ordered map from row number to a vector of entries kept sorted
 * by column, each holding a value and a bold flag. Place finds or creates an entry and keeps
 * per-column entry counts in columnUse_, the rightmost used column in lastColumn_ and the entry
 * count in cellCount_. Prune removes an entry that is neither bold nor holds a value, and undoes
 * those counts. Setters that clear something call Find first, so clearing an absent cell creates
 * nothing. WorksheetRange checks block-relative coordinates against the block, then shifts them to
 * sheet ones.
 */
#include "spreadsheet/worksheet.h"

#include <algorithm>

namespace qf {

void Worksheet::CheckInSheet(int row, int column) const {
  if (row < 1 || row > kMaxSheetRows || column < 1 || column > kMaxSheetColumns) {
    throw ESpreadsheet("Error: cell (" + std::to_string(row) + ", " + std::to_string(column) +
                       ") lies outside worksheet \"" + name_ + "\"");
  }
}

const Worksheet::Entry* Worksheet::Find(int row, int column) const {
  const auto r = rows_.find(row);
  if (r == rows_.end()) return nullptr;
  const Row& cells = r->second;
  // Binary search over the row's entries, which are kept in column order.
  const auto at = std::lower_bound(cells.begin(), cells.end(), column,
                                   [](const Entry& e, int c) { return e.column < c; });
  return at != cells.end() && at->column == column ? &*at : nullptr;
}

Worksheet::Entry& Worksheet::Place(int row, int column) {
  CheckInSheet(row, column);
  // Readers and exports write row by row, left to right: the last row and its end come first.
  auto r =
      !rows_.empty() && rows_.rbegin()->first == row ? std::prev(rows_.end()) : rows_.try_emplace(row).first;
  Row& cells = r->second;
  // A new row after others is usually as long as the one before it.
  if (cells.empty() && r != rows_.begin()) cells.reserve(std::prev(r)->second.size());
  // A column past the row's last entry is appended at once. Otherwise it is found by search: with
  // entries at columns 1 and 3, column 5 appends and column 2 is inserted before 3.
  auto at = !cells.empty() && cells.back().column < column
                ? cells.end()
                : std::lower_bound(cells.begin(), cells.end(), column,
                                   [](const Entry& e, int c) { return e.column < c; });
  // An existing entry comes back untouched, so the counts below count entries, not writes.
  if (at != cells.end() && at->column == column) return *at;
  // columnUse_ is indexed by column number directly, and slot 0 stays unused.
  if (static_cast<size_t>(column) >= columnUse_.size()) columnUse_.resize(static_cast<size_t>(column) + 1, 0);
  ++columnUse_[static_cast<size_t>(column)];
  lastColumn_ = std::max(lastColumn_, column);
  ++cellCount_;
  return *cells.insert(at, Entry{column, false, {}});
}

void Worksheet::Prune(int row, int column) {
  const auto r = rows_.find(row);
  if (r == rows_.end()) return;
  Row& cells = r->second;
  const auto at = std::lower_bound(cells.begin(), cells.end(), column,
                                   [](const Entry& e, int c) { return e.column < c; });
  // An entry stays while it is bold or holds a value.
  if (at == cells.end() || at->column != column || at->bold || at->value.kind != CellKind::Empty) return;
  cells.erase(at);
  // A row left with no entries is erased, so rows_ holds no empty vectors.
  if (cells.empty()) rows_.erase(r);
  --columnUse_[static_cast<size_t>(column)];
  while (lastColumn_ > 0 && columnUse_[static_cast<size_t>(lastColumn_)] == 0) --lastColumn_;
  --cellCount_;
}

CellValue Worksheet::Cell(int row, int column) const {
  CheckInSheet(row, column);
  const Entry* e = Find(row, column);
  // A cell inside the sheet limits with no entry reads as Empty.
  return e ? e->value : CellValue::Empty();
}

bool Worksheet::IsBold(int row, int column) const {
  CheckInSheet(row, column);
  const Entry* e = Find(row, column);
  return e && e->bold;
}

std::vector<std::pair<int, CellValue>> Worksheet::RowCells(int row) const {
  std::vector<std::pair<int, CellValue>> cells;
  const auto r = rows_.find(row);
  if (r == rows_.end()) return cells;
  for (const Entry& e : r->second) {
    // Entries kept only for their bold flag are skipped, and cells come in ascending column order.
    if (e.value.kind != CellKind::Empty) cells.emplace_back(e.column, e.value);
  }
  return cells;
}

void Worksheet::ForEachCell(const std::function<void(int, int, const CellValue&)>& visit) const {
  // Visits cells row by row in ascending order and left to right within each row, skipping entries
  // that are only bold.
  for (const auto& [row, cells] : rows_) {
    for (const Entry& e : cells) {
      if (e.value.kind != CellKind::Empty) visit(row, e.column, e.value);
    }
  }
}

void Worksheet::SetCell(int row, int column, CellValue value) {
  if (value.kind == CellKind::Empty) {
    CheckInSheet(row, column);
    if (Find(row, column)) {
      // Place returns the existing entry here, and Prune then drops it unless it is bold.
      Place(row, column).value = CellValue::Empty();
      Prune(row, column);
    }
    return;
  }
  Place(row, column).value = std::move(value);
}

void Worksheet::SetNumber(int row, int column, double value) {
  SetCell(row, column, CellValue::Number(value));
}

void Worksheet::SetText(int row, int column, std::string_view text) {
  SetCell(row, column, CellValue::Text(std::string(text)));
}

void Worksheet::SetBold(int row, int column, bool bold) {
  if (!bold) {
    CheckInSheet(row, column);
    if (Find(row, column)) {
      Place(row, column).bold = false;
      Prune(row, column);
    }
    return;
  }
  // Setting bold always stores an entry, even on a cell with no value.
  Place(row, column).bold = true;
}

WorksheetRange Worksheet::Range(const CellBlock& block) {
  return WorksheetRange(*this, block);
}

WorksheetRange Worksheet::UsedRange() {
  if (rows_.empty()) throw ESpreadsheet("Error: worksheet \"" + name_ + "\" is empty");
  // The block runs from A1 to RowCount() x ColumnCount().
  return WorksheetRange(*this, CellBlock{1, 1, RowCount(), ColumnCount()});
}

WorksheetRange::WorksheetRange(Worksheet& sheet, const CellBlock& block) : sheet_(&sheet), block_(block) {
  // A one-cell block, with top equal to bottom, passes; an inverted block or one outside the sheet
  // limits does not.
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
  // Shifts to sheet coordinates: in block C3:D4, cell (2, 2) becomes (3 + 2 - 1, 3 + 2 - 1) = (4,
  // 4).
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
