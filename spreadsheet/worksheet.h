// A named worksheet of cells, and a rectangular block of one seen through the cell-range interface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cellrange/cell_range.h"
#include "cellrange/cell_table.h"
#include "spreadsheet/cell_address.h"

namespace qf {

class WorksheetRange;

// Cells of one sheet. Only the cells it holds are stored (a value or bold type), so two cells far
// apart cost two cells; writing an empty value without bold removes a cell. Reading any cell within
// the sheet limits (kMaxSheetRows x kMaxSheetColumns) works, an absent one is empty. As a sink it is
// the whole sheet, numbered from A1: that is how exports write a new worksheet.
class Worksheet : public CellSink {
 public:
  explicit Worksheet(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }

  // The used area, from the cells held: rows and columns from 1 up to the furthest of them.
  int RowCount() const { return rows_.empty() ? 0 : rows_.rbegin()->first; }
  int ColumnCount() const { return lastColumn_; }
  // Cells held, in any row.
  size_t CellCount() const { return cellCount_; }

  // Each raises ESpreadsheet for a cell outside the sheet limits.
  CellValue Cell(int row, int column) const;
  bool IsBold(int row, int column) const;
  void SetCell(int row, int column, CellValue value);
  void SetNumber(int row, int column, double value) override;
  void SetText(int row, int column, std::string_view text) override;
  void SetBold(int row, int column, bool bold) override;

  // The non-empty cells of one row as (column, value), left to right.
  std::vector<std::pair<int, CellValue>> RowCells(int row) const;
  // Visits every non-empty cell, row by row, left to right.
  void ForEachCell(const std::function<void(int row, int column, const CellValue& value)>& visit) const;

  // A view of `block`; it stays valid as long as the worksheet. Raises ESpreadsheet for a block
  // that is empty or leaves the sheet limits.
  WorksheetRange Range(const CellBlock& block);
  // A1 to the last used cell; raises ESpreadsheet when the sheet holds nothing.
  WorksheetRange UsedRange();

 private:
  friend class Workbook;
  void Rename(std::string name) { name_ = std::move(name); }
  struct Entry {
    int column = 0;
    bool bold = false;
    CellValue value;
  };
  using Row = std::vector<Entry>;  // sorted by column

  void CheckInSheet(int row, int column) const;
  const Entry* Find(int row, int column) const;
  // The entry of a cell, created when absent.
  Entry& Place(int row, int column);
  // Removes the entry when it holds neither a value nor bold type.
  void Prune(int row, int column);

  std::string name_;
  std::map<int, Row> rows_;               // only rows that hold a cell
  std::vector<std::uint32_t> columnUse_;  // cells held per column, for the used area
  int lastColumn_ = 0;
  size_t cellCount_ = 0;
};

// A block of a worksheet: rows and columns numbered from 1 within the block. Reading or writing
// outside the block raises ESpreadsheet.
class WorksheetRange : public CellRange, public CellSink {
 public:
  WorksheetRange(Worksheet& sheet, const CellBlock& block);

  const CellBlock& Block() const { return block_; }
  Worksheet& Sheet() const { return *sheet_; }

  int RowCount() const override { return block_.RowCount(); }
  int ColumnCount() const override { return block_.ColumnCount(); }
  CellValue Cell(int row, int column) const override;
  void SetNumber(int row, int column, double value) override;
  void SetText(int row, int column, std::string_view text) override;
  void SetBold(int row, int column, bool bold) override;

 private:
  void CheckInBlock(int row, int column) const;

  Worksheet* sheet_;
  CellBlock block_;
};

}  // namespace qf
