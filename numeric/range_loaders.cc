// Reading a square matrix from a spreadsheet range and writing one to a sheet with a row and a
// column left for labels.
#include <vector>

#include "cellrange/cell_range.h"
#include "cellrange/number_text.h"
#include "numeric/sq_matrix.h"

namespace qf {
namespace {

// A cell read as text and converted: a number cell keeps its value exactly; text and other
// cells are converted from their text by the cell rule; an empty or unreadable cell is missing.
double CellNumber(const CellValue& cell) {
  switch (cell.kind) {
    case CellKind::Number:
      return cell.number;
    case CellKind::Text:
    case CellKind::Other:
      return ParsePlainNumber(cell.text).value_or(MissingValue);
    case CellKind::Empty:
      break;
  }
  return MissingValue;
}

}  // namespace

void TSqMatrix::LoadFromSheet(const CellRange& range) {
  const int n = FSize;
  std::vector<double> values(static_cast<size_t>(n) * static_cast<size_t>(n));
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) values[Index(r, c)] = CellNumber(range.Cell(r + 1, c + 1));
  }
  FData = std::move(values);
}

void TSqMatrix::SaveToSheet(CellSink& sink) const {
  for (int r = 0; r < FSize; ++r) {
    for (int c = 0; c < FSize; ++c) {
      const double x = At(r, c);
      if (IsMissing(x)) {
        sink.SetText(c + 2, r + 2, "");  // a sheet has no NaN; a missing element is a blank cell
      } else {
        sink.SetNumber(c + 2, r + 2, x);
      }
    }
  }
}

}  // namespace qf
