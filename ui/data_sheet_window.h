// The data sheet: the assessment's workbook, a tab per worksheet. Its one rectangular selection
// is the workbook's selection, which range loaders read; copy and paste move tab-separated blocks
// through the clipboard; Import adds a spreadsheet file's sheets, Export writes the workbook.
// Closing the window only hides it.
#pragma once

#include <QMainWindow>
#include <optional>

#include "spreadsheet/worksheet.h"

class QTabWidget;
class QTableView;

namespace qf {

class DocumentHost;
class Prompter;
class SheetModel;

class DataSheetWindow : public QMainWindow {
  Q_OBJECT
 public:
  DataSheetWindow(DocumentHost& host, Prompter& prompter, QWidget* parent = nullptr);

  // Rebuilds the tabs from the workbook (after New or Open); an empty workbook gets "Sheet1".
  void Reload();
  // A new worksheet, active and shown: where exports write.
  Worksheet& NewSheet();
  // The selection as a range to read; raises ESpreadsheet when nothing is selected.
  WorksheetRange Selection();

  QTabWidget* Tabs() const { return tabs_; }
  QTableView* CurrentView() const;
  void Copy();
  // Pastes the clipboard's tab-separated block at the current cell.
  void Paste();
  void PasteText(const std::string& text);
  void ImportFile(const QString& path);
  void ExportFile(const QString& path);

 private:
  void AddTab(Worksheet& sheet);
  void SelectionToBook();
  void Changed();

  DocumentHost& host_;
  Prompter& prompter_;
  QTabWidget* tabs_;
  bool loading_ = false;
};

}  // namespace qf
