/*
 * Shows the host's workbook as one table-view tab per worksheet and keeps the two in step. A
 * selection in the current tab is written to the workbook as a 1-based cell block, and any model
 * edit marks the workbook modified and notifies the host. Menu actions run inside Guarded with the
 * prompter, so errors they throw are reported rather than escaping. The loading_ flag mutes the
 * tab and selection callbacks while tabs are rebuilt or added in bulk, so those moments never
 * change the workbook's active sheet or selection.
 */
#include "ui/data_sheet_window.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>

#include "spreadsheet/delimited_text.h"
#include "spreadsheet/workbook_file.h"
#include "ui/action_guard.h"
#include "ui/document_host.h"
#include "ui/prompter.h"
#include "ui/sheet_model.h"

namespace qf {
namespace {

const QString kSheetFilter = QStringLiteral("Spreadsheet files (*.xlsx *.ods *.csv)");

}  // namespace

DataSheetWindow::DataSheetWindow(DocumentHost& host, Prompter& prompter, QWidget* parent)
    : QMainWindow(parent, Qt::Window), host_(host), prompter_(prompter), tabs_(new QTabWidget(this)) {
  setWindowTitle(QStringLiteral("Data Sheet"));
  setCentralWidget(tabs_);
  tabs_->setTabPosition(QTabWidget::South);
  resize(900, 600);
  // Each menu callback is wrapped so that an exception thrown by fn is handed to Guarded, with
  // prompter_ and this window as its parent; fn is copied into the returned lambda.
  auto guarded = [this](auto fn) { return [this, fn] { Guarded(prompter_, this, [&] { fn(); }); }; };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("&Import..."), this, guarded([this] {
                    const QString path =
                        prompter_.OpenFileName(this, QStringLiteral("Import"), {}, kSheetFilter);
                    if (!path.isEmpty()) ImportFile(path);
                  }));
  file->addAction(QStringLiteral("&Export..."), this, guarded([this] {
                    const QString path =
                        prompter_.SaveFileName(this, QStringLiteral("Export"), {},
                                               QStringLiteral("Spreadsheet files (*.xlsx *.csv)"));
                    if (!path.isEmpty()) ExportFile(path);
                  }));
  file->addAction(QStringLiteral("&New Sheet"), this, guarded([this] { NewSheet(); }));
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->addAction(QStringLiteral("&Copy"), QKeySequence::Copy, this, guarded([this] { Copy(); }));
  edit->addAction(QStringLiteral("&Paste"), QKeySequence::Paste, this, guarded([this] { Paste(); }));
  // Qt emits currentChanged while tabs are removed and added in Reload, NewSheet and ImportFile;
  // index is -1 once the last tab is gone.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    // Returning here keeps those bulk changes from rewriting the workbook's active sheet.
    if (loading_ || index < 0) return;
    host_.Book().Activate(index);
    SelectionToBook();
  });
  Reload();
}

void DataSheetWindow::Reload() {
  loading_ = true;
  // removeTab does not delete the page, so each view is deleted by hand; its SheetModel goes with
  // it because the model is parented to the view.
  while (tabs_->count() > 0) {
    QWidget* w = tabs_->widget(0);
    tabs_->removeTab(0);
    delete w;
  }
  Workbook& book = host_.Book();
  // An empty sheet is nothing to save, so the workbook stays unmodified.
  if (book.SheetCount() == 0) {
    book.AddWorksheet();
  }
  for (int i = 0; i < book.SheetCount(); ++i) AddTab(book.Sheet(i));
  // A negative ActiveIndex falls back to the first tab.
  tabs_->setCurrentIndex(std::max(0, book.ActiveIndex()));
  loading_ = false;
}

void DataSheetWindow::AddTab(Worksheet& sheet) {
  auto* view = new QTableView(tabs_);
  // The model is a child of the view, so it lives exactly as long as its tab.
  auto* model = new SheetModel(sheet, view);
  view->setModel(model);
  view->setSelectionMode(QAbstractItemView::ContiguousSelection);
  view->verticalHeader()->setDefaultSectionSize(22);
  connect(model, &SheetModel::changed, this, &DataSheetWindow::Changed);
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { SelectionToBook(); });
  tabs_->addTab(view, QString::fromStdString(sheet.Name()));
}

QTableView* DataSheetWindow::CurrentView() const {
  return qobject_cast<QTableView*>(tabs_->currentWidget());
}

void DataSheetWindow::SelectionToBook() {
  if (loading_) return;
  QTableView* view = CurrentView();
  Workbook& book = host_.Book();
  // The selection is written only when the shown tab is the workbook's active sheet; the
  // currentChanged handler calls Activate before this, so a tab switch passes the test.
  if (!view || tabs_->currentIndex() != book.ActiveIndex()) return;
  const QItemSelection selection = view->selectionModel()->selection();
  if (selection.isEmpty()) {
    book.ClearSelection();
    return;
  }
  const QItemSelectionRange& r = selection.first();
  // Only the first range is used, which ContiguousSelection makes the whole selection. Qt indices
  // are 0-based and CellBlock is 1-based: rows 0..2 of column 1 become {1, 2, 3, 2}.
  book.Select(CellBlock{r.top() + 1, r.left() + 1, r.bottom() + 1, r.right() + 1});
}

void DataSheetWindow::Changed() {
  host_.SetBookModified(true);
  host_.NotifyEdited();
}

Worksheet& DataSheetWindow::NewSheet() {
  Workbook& book = host_.Book();
  Worksheet& sheet = book.AddWorksheet();
  // loading_ stops the setCurrentIndex below from calling Activate and SelectionToBook on the
  // half-added tab.
  loading_ = true;
  AddTab(sheet);
  tabs_->setCurrentIndex(tabs_->count() - 1);
  loading_ = false;
  Changed();
  return sheet;
}

WorksheetRange DataSheetWindow::Selection() {
  // The current view's selection is pushed first, so the workbook's range reflects what is
  // selected now.
  SelectionToBook();
  return host_.Book().Selection();
}

void DataSheetWindow::Copy() {
  QApplication::clipboard()->setText(QString::fromStdString(TabText(Selection())));
}

void DataSheetWindow::Paste() {
  PasteText(QApplication::clipboard()->text().toStdString());
}

void DataSheetWindow::PasteText(const std::string& text) {
  QTableView* view = CurrentView();
  if (!view) return;
  Worksheet block(std::string("clipboard"));
  ParseTabText(text, block);
  const QModelIndex at = view->currentIndex();
  // With no current cell the block goes to A1. A current index at row 4, column 2 gives top 5,
  // left 3.
  const int top = at.isValid() ? at.row() + 1 : 1, left = at.isValid() ? at.column() + 1 : 1;
  // A 3-row block at top 5 needs 5 - 1 + 3 = 7 rows to be no more than kMaxSheetRows; otherwise
  // nothing is written.
  if (top - 1 + block.RowCount() > kMaxSheetRows || left - 1 + block.ColumnCount() > kMaxSheetColumns)
    throw ESpreadsheet("The pasted block does not fit on the sheet below and right of " +
                       CellName(top, left));
  // The cast holds because AddTab gives every tab a SheetModel.
  auto* model = static_cast<SheetModel*>(view->model());
  Worksheet& sheet = model->Sheet();
  for (int r = 1; r <= block.RowCount(); ++r)
    for (int c = 1; c <= block.ColumnCount(); ++c) sheet.SetCell(top + r - 1, left + c - 1, block.Cell(r, c));
  // The cells were set on the sheet directly, bypassing the model, so the model must reload before
  // the view shows them.
  model->Reload();
  view->setCurrentIndex(model->index(top - 1, left - 1));
  Changed();
}

void DataSheetWindow::ImportFile(const QString& path) {
  // The file is read before anything else changes, so a failing read leaves the workbook and tabs
  // as they were.
  Workbook imported = OpenWorkbook(path.toStdString());
  Workbook& book = host_.Book();
  loading_ = true;
  for (int i = 0; i < imported.SheetCount(); ++i) {
    const Worksheet& from = imported.Sheet(i);
    std::string name = Workbook::SafeSheetName(from.Name());
    // Clashing names get a numbered suffix: with "Data" taken, the loop tries "Data (2)", then
    // "Data (3)". The base is cut to 31 minus the suffix length (27 chars for " (2)"), so the name
    // stays within 31 characters.
    for (int k = 2; book.FindSheet(name); ++k) {
      const std::string suffix = " (" + std::to_string(k) + ")";
      name = Workbook::SafeSheetName(from.Name()).substr(0, 31 - suffix.size()) + suffix;
    }
    Worksheet& to = book.AddWorksheet(name);
    // Only the cells the sheet holds: a sheet's used area may be far larger than its cells.
    from.ForEachCell([&](int r, int c, const CellValue& value) {
      to.SetCell(r, c, value);
      if (from.IsBold(r, c)) to.SetBold(r, c, true);
    });
    AddTab(to);
  }
  // The tab of the workbook's active sheet is shown, without firing the change handler.
  tabs_->setCurrentIndex(book.ActiveIndex());
  loading_ = false;
  // One Changed call covers all the imported sheets.
  Changed();
}

void DataSheetWindow::ExportFile(const QString& path) {
  // The whole workbook is written, every sheet, not just the current tab.
  SaveWorkbook(host_.Book(), path.toStdString());
  statusBar()->showMessage(QStringLiteral("Exported to ") + path);
}

}  // namespace qf
