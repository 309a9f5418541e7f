/*
 * Shows one tab per control code that the document's first population supports. Each tab has a
 * grid whose header row names the gears or species, and whose four rows below hold the scenario's
 * Current, Maximum, Minimum and New arrays for that control. A typed value is written straight
 * into its array, the control is marked enabled and the host is told of the edit. The `filling_`
 * flag is set around every programmatic tab or cell change, so that the signals those changes
 * raise do not reach TabChosen or Store. The host's signals rebuild the tabs, window activation
 * does the same, and while the host is busy the window is read-only and does not touch the
 * document.
 */
#include "ui/controls_window.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/document_host.h"
#include "ui/grid/number_delegate.h"
#include "vocabulary/control_codes.h"

namespace qf {
namespace {

// The order matches the arrays in Fill and the row mapping in Store, so grid rows 1 to 4 are
// Current, Maximum, Minimum and New.
const char* const kRowLabels[] = {"Current", "Maximum", "Minimum", "New / Max"};

// With only ItemIsEnabled set, the item can be neither selected nor edited; it is used for
// headings and row labels.
QTableWidgetItem* Fixed(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled);
  item->setBackground(QColor(235, 235, 235));
  return item;
}

}  // namespace

ControlsWindow::ControlsWindow(DocumentHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host) {
  setWindowTitle(QStringLiteral("Controls"));
  setProperty("helpContext", kHelpContext);
  tabs_ = new QTabBar;
  group_ = new QGroupBox;
  group_->setToolTip(QStringLiteral("Record the range, current and new controls for the simulation"));
  grid_ = new QTableWidget;
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  delegate_ = new NumberDelegate(grid_);
  grid_->setItemDelegate(delegate_);
  auto* inner = new QVBoxLayout(group_);
  inner->addWidget(grid_);
  close_ = new QPushButton(QStringLiteral("Close"));
  auto* statusBar = new QStatusBar;
  status_ = new QLabel;
  statusBar->addWidget(status_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(group_, 1);
  layout->addWidget(close_, 0, Qt::AlignRight);
  layout->addWidget(statusBar);
  resize(560, 300);

  connect(delegate_, &NumberDelegate::statusMessage, status_, &QLabel::setText);
  connect(tabs_, &QTabBar::currentChanged, this, &ControlsWindow::TabChosen);
  connect(grid_, &QTableWidget::itemChanged, this, &ControlsWindow::Store);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  // A new document resets `current_` first, so Rebuild does not carry the old control's tab
  // across.
  connect(&host_, &DocumentHost::structureChanged, this, &ControlsWindow::Rebuild);
  connect(&host_, &DocumentHost::documentReplaced, this, [this] {
    current_ = -1;  // a control of the old document is not re-enabled in the new one
    Rebuild();
  });
  connect(&host_, &DocumentHost::busyChanged, this, &ControlsWindow::SetReadOnly);
  // When the host is busy, the tabs stay empty until a later signal or a window activation calls
  // Rebuild.
  if (!host_.Busy()) Rebuild();
}

void ControlsWindow::Rebuild() {
  if (host_.Busy()) return;
  auto& doc = host_.Doc();
  codes_.clear();
  TPopulation* first = doc.GetPopulation(0);
  // Without a first population no control qualifies, so the window takes the empty branch below.
  for (int code = 0; code < kControlCount; ++code)
    if (first && first->SupportsControl(code)) codes_.push_back(code);
  // Removing tabs emits currentChanged; without the flag, TabChosen would leave a control using
  // stale `codes_`.
  filling_ = true;
  while (tabs_->count() > 0) tabs_->removeTab(0);
  int select = 0;
  for (size_t k = 0; k < codes_.size(); ++k) {
    tabs_->addTab(QString::fromUtf8(ControlName(codes_[k]).data(), qsizetype(ControlName(codes_[k]).size())));
    // The shown control keeps its tab if it is still supported; otherwise `select` stays 0 and the
    // first tab is shown.
    if (codes_[k] == current_) select = int(k);
  }
  filling_ = false;
  // Setting -1 here makes Fill, Store and LeaveControl do nothing until a control appears again.
  if (codes_.empty()) {
    current_ = currentTab_ = -1;
    group_->setTitle(QString());
    grid_->clear();
    grid_->setRowCount(0);
    grid_->setColumnCount(0);
    return;
  }
  currentTab_ = select;
  current_ = codes_[size_t(select)];
  filling_ = true;
  tabs_->setCurrentIndex(select);
  filling_ = false;
  // Fill is called directly because currentChanged is not emitted when the index does not change,
  // and the grid must still be refreshed.
  Fill();
}

void ControlsWindow::TabChosen(int index) {
  // An index of -1 arrives when the last tab is removed.
  if (filling_ || index < 0) return;
  if (delegate_->editingInvalid()) {
    // A cell is wrong: the previous tab comes back and nothing else happens.
    filling_ = true;
    tabs_->setCurrentIndex(currentTab_);
    filling_ = false;
    return;
  }
  // The control being left is re-enabled before `current_` moves on to the new one.
  LeaveControl();
  currentTab_ = index;
  current_ = codes_.at(size_t(index));
  Fill();
}

void ControlsWindow::LeaveControl() {
  if (current_ < 0 || host_.Busy()) return;
  host_.Doc().CurrentScenario().SetControlEnabled(current_, true);
  host_.NotifyEdited();
}

// The grid has one column per gear for gear controls, one per species for species controls, and a
// single unnamed column otherwise; for example, two gears give 3 columns counting the label
// column.
void ControlsWindow::Fill() {
  if (current_ < 0 || host_.Busy()) return;
  auto& doc = host_.Doc();
  auto& scenario = doc.CurrentScenario();
  const std::string_view name = ControlName(current_);
  group_->setTitle(QString::fromUtf8(name.data(), qsizetype(name.size())));
  QString heading;
  QStringList names;
  if (IsGearControl(current_)) {
    heading = QStringLiteral("Gear");
    for (int g = 0; g < doc.GearCount(); ++g) names << QString::fromStdString(doc.GetGearName(g));
  } else if (IsSpeciesControl(current_)) {
    heading = QStringLiteral("Species");
    for (int s = 0; s < doc.SpeciesCount(); ++s) names << QString::fromStdString(doc.GetSpeciesName(s));
  } else {
    names << QString();
  }
  const TVariateArray* arrays[] = {&scenario.GetControlCurrent(current_),
                                   &scenario.GetControlMaximum(current_),
                                   &scenario.GetControlMinimum(current_), &scenario.GetControlNew(current_)};
  // Each setItem emits itemChanged; the flag stops Store from writing these values back.
  filling_ = true;
  grid_->clear();
  grid_->setRowCount(5);
  grid_->setColumnCount(int(names.size()) + 1);
  grid_->setItem(0, 0, Fixed(heading));
  for (int c = 0; c < names.size(); ++c) grid_->setItem(0, c + 1, Fixed(names[c]));
  for (int r = 0; r < 4; ++r) {
    grid_->setItem(r + 1, 0, Fixed(QString::fromLatin1(kRowLabels[r])));
    for (int c = 0; c < names.size(); ++c) {
      auto* item = new QTableWidgetItem;
      const TVariateArray& a = *arrays[r];
      // A cell past the end of a shorter array is left empty.
      if (size_t(c) < a.size()) item->setData(Qt::EditRole, double(a[size_t(c)]));
      if (readOnly_) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      grid_->setItem(r + 1, c + 1, item);
    }
  }
  grid_->resizeColumnsToContents();
  filling_ = false;
}

void ControlsWindow::Store(QTableWidgetItem* item) {
  if (filling_ || current_ < 0 || host_.Busy()) return;
  const int r = item->row(), c = item->column();
  // Row 0 holds the headings and column 0 the labels; neither maps to an array.
  if (r < 1 || r > 4 || c < 1) return;
  auto& scenario = host_.Doc().CurrentScenario();
  TVariateArray& a = r == 1   ? scenario.GetControlCurrent(current_)
                     : r == 2 ? scenario.GetControlMaximum(current_)
                     : r == 3 ? scenario.GetControlMinimum(current_)
                              : scenario.GetControlNew(current_);
  // The document's counts may have changed under the grid: check before storing.
  if (size_t(c - 1) >= a.size()) {
    Rebuild();
    return;
  }
  // Column c maps to array index c - 1, because column 0 holds the labels.
  a[size_t(c - 1)] = item->data(Qt::EditRole).toDouble();
  scenario.SetControlEnabled(current_, true);
  host_.NotifyEdited();
  filling_ = true;
  // Writes back the value as read from the array, so the cell shows what was stored; the flag
  // stops this from re-entering Store.
  item->setData(Qt::EditRole, double(a[size_t(c - 1)]));
  filling_ = false;
}

void ControlsWindow::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  // Only the edit triggers change here; cell flags change at the next Fill, which reads
  // `readOnly_`.
  grid_->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                                  : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed);
  tabs_->setEnabled(!readOnly);
}

void ControlsWindow::closeEvent(QCloseEvent* event) {
  // The window stays open while the delegate reports a wrong entry, so the typed text is not lost.
  if (delegate_->editingInvalid()) {
    event->ignore();
    return;
  }
  LeaveControl();
  event->accept();
}

bool ControlsWindow::event(QEvent* e) {
  // Activation refreshes from the document, but not during a wrong edit, since rebuilding would
  // discard it.
  if (e->type() == QEvent::WindowActivate && !delegate_->editingInvalid()) Rebuild();
  return QWidget::event(e);
}

}  // namespace qf
