// One worksheet of the workbook in a table view: cells typed as ParsePlainNumber reads them, a
// margin of empty rows and columns beyond the used area to type into.
#pragma once

#include <QAbstractTableModel>

namespace qf {

class Worksheet;

class SheetModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  SheetModel(Worksheet& sheet, QObject* parent = nullptr);
  Worksheet& Sheet() const { return sheet_; }
  // After the sheet was written to directly.
  void Reload();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  void changed();

 private:
  Worksheet& sheet_;
  int rows_ = 0;
  int columns_ = 0;
};

}  // namespace qf
