// A one-column list of names edited in place (the gears, the species). A committed edit is
// reported once per change, with the row and the new text.
#pragma once

#include <QTableWidget>
#include <string>
#include <vector>

namespace qf {

class NameListEditor : public QTableWidget {
  Q_OBJECT
 public:
  NameListEditor(const QString& header, const QString& hint, QWidget* parent = nullptr);
  void SetNames(const std::vector<std::string>& names);
  std::vector<std::string> Names() const;
  bool Editing() const { return state() == EditingState; }
  // Selects the last row and opens its editor.
  void EditLast();

 signals:
  void nameCommitted(int row, const QString& text);

 private:
  bool filling_ = false;
};

// An empty name, or one already in `names` at another row: the message saying so; else empty.
QString CheckName(const std::vector<std::string>& names, int row, const QString& text, const QString& what);

}  // namespace qf
