// The main window's parameter list: one row per parameter of the document with its name, summary
// and description; only the description is edited. Refilled with one reset, never row by row.
#pragma once

#include <QAbstractTableModel>
#include <string>
#include <vector>

namespace qf {

class TKovaCatchEffort;

class ParameterTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void Reload(const TKovaCatchEffort& doc);
  // Writes every description row into the document.
  void ApplyDescriptions(TKovaCatchEffort& doc) const;
  const std::string& Name(int row) const { return rows_[static_cast<size_t>(row)].name; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  void typed();

 private:
  struct Row {
    std::string name, summary, description;
  };
  std::vector<Row> rows_;
};

}  // namespace qf
