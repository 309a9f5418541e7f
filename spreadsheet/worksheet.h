// A named worksheet of cells, and a rectangular block of one seen through the cell-range interface.
#pragma once

#include <string>

#include "cellrange/cell_range.h"
#include "cellrange/cell_table.h"
#include "spreadsheet/cell_address.h"

namespace qf {

class WorksheetRange;

// Cells of one sheet. Writing anywhere within the sheet limits (kMaxSheetRows x
// kMaxSheetColumns) extends the used area; reading outside the used area gives empty cells.
// As a sink it is the whole sheet, numbered from A1: that is how exports write a new worksheet.
class Worksheet : public CellSink {
 public:
  explicit Worksheet(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }

  // The used area: rows and columns from 1 up to the furthest cell ever written.
  int RowCount() const { return rows_; }
  int ColumnCount() const { return columns_; }

  // Each raises ESpreadsheet for a cell outside the sheet limits.
  CellValue Cell(int row, int column) const;
  bool IsBold(int row, int column) const;
  void SetCell(int row, int column, CellValue value);
  void SetNumber(int row, int column, double value) override;
  void SetText(int row, int column, std::string_view text) override;
  void SetBold(int row, int column, bool bold) override;

  // Makes room for `rows` x `columns` cells at once (readers know the size in advance).
  void Reserve(int rows, int columns);

  // A view of `block`; it stays valid as long as the worksheet. Raises ESpreadsheet for a block
  // that is empty or leaves the sheet limits.
  WorksheetRange Range(const CellBlock& block);
  // A1 to the last used cell; raises ESpreadsheet when the sheet holds nothing.
  WorksheetRange UsedRange();

 private:
  friend class Workbook;
  void Rename(std::string name) { name_ = std::move(name); }
  void CheckInSheet(int row, int column) const;
  void Extend(int row, int column);

  std::string name_;
  CellTable cells_;  // grows geometrically; only rows_ x columns_ of it are in use
  int rows_ = 0;
  int columns_ = 0;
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
