/*
 * Keeps a copy of each parameter's name, summary and description and serves them as three columns
 * of a flat table. Reload replaces every row inside one model reset; setData changes only the
 * description copy and emits typed, so edits reach the document only when ApplyDescriptions writes
 * the copies back.
 */
#include "ui/parameter_table_model.h"

#include "core/assessment_document.h"

namespace qf {

void ParameterTableModel::Reload(const TKovaCatchEffort& doc) {
  beginResetModel();
  const auto n = doc.ParameterCount();
  rows_.resize(static_cast<size_t>(n));
  for (std::int32_t i = 0; i < n; ++i)
    rows_[static_cast<size_t>(i)] = {doc.GetParameterName(i), doc.GetParameterSummary(i),
                                     doc.GetParameterDescription(i)};
  endResetModel();
}

void ParameterTableModel::ApplyDescriptions(TKovaCatchEffort& doc) const {
  // Stops at the shorter count: 21 rows against a document of 18 parameters writes 18.
  const auto n = std::min<std::int32_t>(doc.ParameterCount(), static_cast<std::int32_t>(rows_.size()));
  for (std::int32_t i = 0; i < n; ++i)
    doc.SetParameterDescription(i, rows_[static_cast<size_t>(i)].description);
}

int ParameterTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent has no children, which keeps the table flat.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ParameterTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant ParameterTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    const std::string& text = index.column() == 0   ? row.name
                              : index.column() == 1 ? row.summary
                                                    : row.description;
    return QString::fromStdString(text);
  }
  if (role == Qt::ToolTipRole) {
    static const char* hints[] = {"Name of parameter", "Current posterior mean value",
                                  "Parameter description - can be edited"};
    // Indexed by column, which columnCount keeps within 0 to 2.
    return QString::fromUtf8(hints[index.column()]);
  }
  return {};
}

bool ParameterTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != 2) return false;
  std::string text = value.toString().toStdString();
  auto& description = rows_[static_cast<size_t>(index.row())].description;
  // Unchanged text returns true without signals, so it does not count as typing.
  if (text == description) return true;
  description = std::move(text);
  emit dataChanged(index, index);
  emit typed();
  return true;
}

Qt::ItemFlags ParameterTableModel::flags(const QModelIndex& index) const {
  auto f = QAbstractTableModel::flags(index);
  // Editable on column 2 only, so views open editors just where setData accepts a value.
  if (index.column() == 2) f |= Qt::ItemIsEditable;
  return f;
}

QVariant ParameterTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  static const char* headers[] = {"Parameter", "Current Value", "Description"};
  return QString::fromUtf8(headers[section]);
}

}  // namespace qf
