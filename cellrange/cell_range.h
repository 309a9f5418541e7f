// The rectangular cell range through which the model reads tables from a spreadsheet and writes
// results to one. Rows and columns are numbered from 1 within the range.
#pragma once

#include <string>
#include <string_view>

#include "stream/errors.h"

namespace qf {

// Any failure of a spreadsheet source or sink. Callers catch it and show their own message.
class ESpreadsheet : public Error {
 public:
  using Error::Error;
};

enum class CellKind { Empty, Text, Number, Other };

// `number` is meaningful for Number cells; `text` holds the cell's text for Text cells and the
// displayed text of Other cells (a Boolean, a date, an error value).
struct CellValue {
  CellKind kind = CellKind::Empty;
  double number = 0.0;
  std::string text;

  static CellValue Empty() { return {}; }
  static CellValue Number(double v) { return {CellKind::Number, v, {}}; }
  static CellValue Text(std::string t) { return {CellKind::Text, 0.0, std::move(t)}; }
  static CellValue Other(std::string t) { return {CellKind::Other, 0.0, std::move(t)}; }
  bool operator==(const CellValue&) const = default;
};

class CellRange {
 public:
  virtual ~CellRange() = default;
  virtual int RowCount() const = 0;
  virtual int ColumnCount() const = 0;
  // Raises ESpreadsheet for a cell outside 1..RowCount, 1..ColumnCount.
  virtual CellValue Cell(int row, int column) const = 0;
};

class CellSink {
 public:
  virtual ~CellSink() = default;
  // Each raises ESpreadsheet when the cell cannot be written.
  virtual void SetNumber(int row, int column, double value) = 0;
  virtual void SetText(int row, int column, std::string_view text) = 0;
  virtual void SetBold(int row, int column, bool bold) = 0;
};

}  // namespace qf
