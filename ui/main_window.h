// The main window: the five-step workflow over the one assessment document. Step 1 (basic
// information, gears, species, the parameter list) is edited here; steps 2 to 5 open their
// windows; the check lists show which parts of the assessment are complete. It opens and saves
// assessment files with the workbook beside them, and offers the other windows its services
// (CheckClearResults, DeleteConfirmed, ExcelNewSheet, SelectExcel, gear names, status bar).
#pragma once

#include <QMainWindow>
#include <filesystem>
#include <memory>

#include "spreadsheet/worksheet.h"
#include "ui/app_settings.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QSettings;
class QTableView;
class QTableWidget;
class QToolButton;
class QAction;

namespace qf {

class ActionHub;
class DataSheetWindow;
class DocumentHost;
class HelpBrowser;
class NameListEditor;
class ParameterTableModel;
class PlaceholderWindow;
class Prompter;
class TaskRunner;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(Prompter& prompter, AppSettings settings, QSettings& store, QWidget* parent = nullptr);
  ~MainWindow() override;

  DocumentHost& Host() { return *host_; }
  TaskRunner& Runner() { return *runner_; }
  ActionHub& Hub() { return *hub_; }

  // Opens `path` at start; the status bar says why when it is not opened (an extension other
  // than ".qlf", compared case-sensitively, or a missing file).
  void OpenFromCommandLine(const QString& argument);

  // --- Services to the other windows ---
  // True when the user refused to clear the current scenario's results.
  bool CheckClearResults();
  bool DeleteConfirmed(const QString& text);
  // A new, active worksheet of the data sheet.
  Worksheet& ExcelNewSheet();
  // The data sheet's selection (raises ESpreadsheet when there is none).
  WorksheetRange SelectExcel();
  std::vector<std::string> GearNames() const;
  QLabel* StatusText() const { return statusText_; }
  QProgressBar* StatusProgress() const { return progress_; }

  // --- Commands (public for tests; each is what its action runs) ---
  void UpdateModelFields();  // applies the typed fields to the document
  void Refresh();
  void BeforeStep();  // applies typed fields, then the document's UpdateModel
  void AddGear();
  void DeleteGear();
  void AddSpecies();
  void DeleteSpecies();
  bool NewDocument();
  bool OpenDocument(const QString& path);
  bool Save();
  bool SaveAs();
  bool Modified();
  bool Edited() const { return edited_; }

  // Widgets and actions, for the tests and the screenshots.
  QLineEdit* NameEdit() const { return name_; }
  QTableWidget* BasicInfo() const { return basicInfo_; }
  NameListEditor* Gears() const { return gears_; }
  NameListEditor* SpeciesList() const { return species_; }
  QTableView* ParameterView() const { return params_; }
  ParameterTableModel* Parameters() const { return paramModel_; }
  QListWidget* ParameterStatus() const { return probStatus_; }
  QListWidget* ControlsStatus() const { return controlsStatus_; }
  QListWidget* EconomicsStatus() const { return economicsStatus_; }
  DataSheetWindow* DataSheet();
  HelpBrowser* Help() const { return help_; }
  QWidget* StepWindow(int step) const;
  QAction* action(const char* name) const;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWidgets();
  void BuildActions();
  void SetEdited();
  void UpdateTitle();
  void ApplyGearName(int row, const QString& text);
  void ApplySpeciesName(int row, const QString& text);
  void ReloadStatusLists();
  void ShowStep(int step);
  bool WriteFile(const std::filesystem::path& path);
  bool AskSaveFirst();
  void OpenRecent(const QString& path);
  void RebuildRecentMenu();
  std::filesystem::path SaveDirectory() const;

  Prompter& prompter_;
  AppSettings settings_;
  QSettings& store_;
  std::unique_ptr<DocumentHost> host_;
  TaskRunner* runner_ = nullptr;
  ActionHub* hub_ = nullptr;
  bool edited_ = false;
  bool filling_ = false;
  QString fileDirectory_;

  QLineEdit* name_ = nullptr;
  QTableWidget* basicInfo_ = nullptr;
  NameListEditor* gears_ = nullptr;
  NameListEditor* species_ = nullptr;
  QWidget* gearGroup_ = nullptr;
  QTableView* params_ = nullptr;
  ParameterTableModel* paramModel_ = nullptr;
  QListWidget* probStatus_ = nullptr;
  QListWidget* controlsStatus_ = nullptr;
  QListWidget* economicsStatus_ = nullptr;
  QLabel* statusText_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  DataSheetWindow* dataSheet_ = nullptr;
  HelpBrowser* help_ = nullptr;
  QWidget* steps_[4] = {};
};

}  // namespace qf
