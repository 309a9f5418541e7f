// CellTable: a rectangular block of cells held in memory, usable as a range and as a sink.
// It grows when a sink call writes beyond its edge.
#pragma once

#include <algorithm>
#include <vector>

#include "cellrange/cell_range.h"

namespace qf {

class CellTable : public CellRange, public CellSink {
 public:
  CellTable() = default;
  CellTable(int rows, int columns);

  int RowCount() const override { return rows_; }
  int ColumnCount() const override { return columns_; }
  CellValue Cell(int row, int column) const override;

  void SetNumber(int row, int column, double value) override;
  void SetText(int row, int column, std::string_view text) override;
  void SetBold(int row, int column, bool bold) override;

  void SetCell(int row, int column, CellValue value);
  bool IsBold(int row, int column) const;
  void Resize(int rows, int columns);

 private:
  size_t IndexOf(int row, int column) const;  // raises for a cell outside the table
  void Grow(int row, int column);             // raises for row or column below 1

  int rows_ = 0;
  int columns_ = 0;
  std::vector<CellValue> cells_;
  std::vector<bool> bold_;
};

}  // namespace qf
