/*
 * A one-column QTableWidget for editing names in place, and CheckName for refusing empty or
 * duplicate ones. Cell changes become nameCommitted signals unless SetNames is refilling the rows,
 * which it marks with filling_, so only edits made after filling reach listeners.
 */
#include "ui/name_list_editor.h"

#include <QHeaderView>

namespace qf {

NameListEditor::NameListEditor(const QString& header, const QString& hint, QWidget* parent)
    : QTableWidget(0, 1, parent) {
  setHorizontalHeaderLabels({header});
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->setVisible(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setToolTip(hint);
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!filling_) emit nameCommitted(item->row(), item->text());
  });
}

void NameListEditor::SetNames(const std::vector<std::string>& names) {
  filling_ = true;
  setRowCount(static_cast<int>(names.size()));
  for (int i = 0; i < rowCount(); ++i)
    setItem(i, 0, new QTableWidgetItem(QString::fromStdString(names[static_cast<size_t>(i)])));
  filling_ = false;
}

std::vector<std::string> NameListEditor::Names() const {
  std::vector<std::string> names;
  for (int i = 0; i < rowCount(); ++i)
    names.push_back(item(i, 0) ? item(i, 0)->text().toStdString() : std::string());
  return names;
}

void NameListEditor::EditLast() {
  if (rowCount() == 0) return;
  setFocus();
  setCurrentCell(rowCount() - 1, 0);
  editItem(item(rowCount() - 1, 0));
}

QString CheckName(const std::vector<std::string>& names, int row, const QString& text, const QString& what) {
  // Whitespace-only text counts as empty.
  if (text.trimmed().isEmpty()) return QStringLiteral("The %1 name must not be empty.").arg(what);
  const std::string s = text.toStdString();
  // The row's own entry is skipped, so committing a name unchanged passes; matching is exact and
  // case-sensitive.
  for (size_t i = 0; i < names.size(); ++i)
    if (static_cast<int>(i) != row && names[i] == s)
      return QStringLiteral("The %1 name \"%2\" is already used.").arg(what, text);
  return {};
}

}  // namespace qf
