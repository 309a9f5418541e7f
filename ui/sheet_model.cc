/*
 * Presents one Worksheet as a Qt table. Zero-based model indices map to one-based sheet cells, and
 * cells beyond the sheet's used area read as empty. The model's size is the used area plus a
 * margin, capped by kMaxSheetRows and kMaxSheetColumns. Reload recomputes that size, and setData
 * calls it when an edit lands near the edge. Writes made to the sheet from elsewhere need Reload
 * before the view shows them.
 */
#include "ui/sheet_model.h"

#include <QFont>
#include <algorithm>

#include "cellrange/number_text.h"
#include "spreadsheet/worksheet.h"

namespace qf {
namespace {

int Rows(const Worksheet& s) {
  // At least 100 rows, or 50 beyond the used ones, and never more than kMaxSheetRows. For example,
  // 30 used rows give 100 and 80 give 130.
  return std::min(kMaxSheetRows, std::max(100, s.RowCount() + 50));
}
int Columns(const Worksheet& s) {
  // Columns follow the same rule with a floor of 26 and a margin of 10, so 20 used columns give
  // 30.
  return std::min(kMaxSheetColumns, std::max(26, s.ColumnCount() + 10));
}

}  // namespace

SheetModel::SheetModel(Worksheet& sheet, QObject* parent)
    : QAbstractTableModel(parent), sheet_(sheet), rows_(Rows(sheet)), columns_(Columns(sheet)) {}

void SheetModel::Reload() {
  beginResetModel();
  rows_ = Rows(sheet_);
  columns_ = Columns(sheet_);
  endResetModel();
}

int SheetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}
int SheetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant SheetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int r = index.row() + 1, c = index.column() + 1;
  // Margin cells beyond the sheet's counts are never read from the sheet and show as empty.
  if (r > sheet_.RowCount() || c > sheet_.ColumnCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    const CellValue v = sheet_.Cell(r, c);
    switch (v.kind) {
      case CellKind::Empty:
        return {};
      case CellKind::Number:
        // Display and edit share this text, so the editor opens on the same number the cell shows.
        return QString::fromStdString(FormatNumber(v.number));
      default:
        return QString::fromStdString(v.text);
    }
  }
  if (role == Qt::TextAlignmentRole && sheet_.Cell(r, c).kind == CellKind::Number)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::FontRole && sheet_.IsBold(r, c)) {
    QFont f;
    f.setBold(true);
    return f;
  }
  return {};
}

bool SheetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  const int r = index.row() + 1, c = index.column() + 1;
  const std::string text = value.toString().toStdString();
  CellValue v;
  // A parsable number becomes a Number. Text that is blank after trimming leaves v empty, so
  // typing spaces clears the cell.
  if (auto number = ParsePlainNumber(text))
    v = CellValue::Number(*number);
  else if (!TrimBlanks(text).empty())
    v = CellValue::Text(text);
  const CellValue old =
      (r <= sheet_.RowCount() && c <= sheet_.ColumnCount()) ? sheet_.Cell(r, c) : CellValue{};
  // An unchanged value returns true without writing to the sheet or emitting anything, so retyping
  // the same cell does not emit changed.
  if (old == v) return true;
  sheet_.SetCell(r, c, v);
  emit dataChanged(index, index);
  emit changed();
  // Edits within 10 rows or 5 columns of the model's edge grow the model. With 100 rows, an edit
  // at sheet row 91 triggers Reload, which resets the whole view.
  if (r + 10 > rows_ || c + 5 > columns_) Reload();
  return true;
}

Qt::ItemFlags SheetModel::flags(const QModelIndex& index) const {
  // Every cell, including the empty margin, is editable.
  return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  // Row headers are one-based numbers, and column headers are the letters for the one-based
  // column.
  if (orientation == Qt::Vertical) return section + 1;
  return QString::fromStdString(ColumnLetters(section + 1));
}

}  // namespace qf
