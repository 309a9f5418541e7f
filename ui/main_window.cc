/*
 * Builds and runs the main window of the assessment editor. It holds the step-1 widgets (name,
 * basic-information table, gear and species lists, parameter table, check lists), the menus and
 * the step toolbar, whose actions are registered with the ActionHub together with their enable
 * tests. Typing sets edited_. UpdateModelFields copies the widgets into the document held by the
 * DocumentHost, and Refresh copies the document back into the widgets; filling_ keeps those
 * refills from counting as user edits. Gear and species changes first apply pending edits, ask
 * DensitiesDeletedBy which frequency data the change would delete, confirm with the user, and only
 * then change the document and notify the host. Step windows are created on first use and kept in
 * steps_.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/assessment_document.h"
#include "ui/action_guard.h"
#include "ui/action_hub.h"
#include "ui/controls_window.h"
#include "ui/data_sheet_window.h"
#include "ui/document_host.h"
#include "ui/dry_run.h"
#include "ui/help_browser.h"
#include "ui/name_list_editor.h"
#include "ui/parameter_table_model.h"
#include "ui/placeholder_window.h"
#include "ui/prompter.h"
#include "ui/task_runner.h"

namespace qf {
namespace {

// Shared opening of every confirmation where a gear or species change would delete frequency data;
// DeletionList appends the affected titles after it.
const char* const kFrequencyQuestion =
    "This will delete all frequency data and models. Do you wish to continue?";
// Upper bound on gears: the Add gear action is disabled at this count, and AddGear returns early
// at it as well.
constexpr int kMaxGears = 10;

// Labels of the seven basic-information rows. Refresh casts the row index straight to
// qf::BasicInfo, so row r must match BasicInfo value r; UpdateModelFields relies on the same fixed
// order.
const char* const kInfoLabels[] = {"Fishery name", "Fishery area", "Species",  "Catch unit",
                                   "Effort unit",  "Length unit",  "Time unit"};
// Tool tips for the value cells, one per row; an empty string gives its row no tool tip, as the
// loop in BuildWidgets tests the first character.
const char* const kInfoHints[] = {"Name given to this fishery / management unit",
                                  "The fishing area forming the management unit",
                                  "The species, species group or commercial group",
                                  "The catch units of measurement - kg, t, lbs, numbers etc.",
                                  "The effort units of measurement - boat days, line set, hauls etc.",
                                  "",
                                  "The time units of measurement - years, months"};

// Title and help context of the window opened for one step.
struct StepInfo {
  const char* title;
  int help;
};
// Indexed by the step number that ShowStep receives (0 to 3). ShowStep makes index 1 a
// ControlsWindow, so only the other entries reach a PlaceholderWindow.
const StepInfo kSteps[] = {
    {"Model Parameters", 5000}, {"Controls", 7000}, {"Economics", 6000}, {"Analysis", 8000}};

// Puts each title on its own indented line, e.g. {"A", "B"} gives "\n  A\n  B"; an empty vector
// gives an empty string. The result is appended straight after the question text.
QString DeletionList(const std::vector<std::string>& titles) {
  QString list;
  for (const auto& t : titles) list += QStringLiteral("\n  ") + QString::fromStdString(t);
  return list;
}

// Closes an open cell editor, keeping its text.
void CommitEditor(QAbstractItemView* view) {
  // Moving the current index away makes the view end the open edit, so its text reaches the model
  // before the caller reads the model; restoring the index leaves the user's position unchanged.
  const QModelIndex current = view->currentIndex();
  view->setCurrentIndex(QModelIndex());
  view->setCurrentIndex(current);
}

}  // namespace

// Starts on a fresh assessment from TKovaCatchEffort::NewAssessment, owned by the host.
// fileDirectory_ starts at the configured data directory and is the folder the Open dialog shows.
MainWindow::MainWindow(Prompter& prompter, AppSettings settings, QSettings& store, QWidget* parent)
    : QMainWindow(parent),
      prompter_(prompter),
      settings_(std::move(settings)),
      store_(store),
      host_(std::make_unique<DocumentHost>(TKovaCatchEffort::NewAssessment())),
      fileDirectory_(settings_.dataDirectory) {
  // The runner and hub must exist before BuildWidgets and BuildActions, because the widget
  // handlers and every action go through hub_.
  runner_ = new TaskRunner(*host_, this);
  hub_ = new ActionHub(*host_, prompter_, this);
  help_ = new HelpBrowser(this);
  // Qt::Window makes the help browser a separate top-level window while the main window still owns
  // it.
  help_->setWindowFlag(Qt::Window);
  BuildWidgets();
  BuildActions();
  // When the whole document is replaced, the step-1 widgets refill, and the data sheet reloads too
  // if it has already been created.
  connect(host_.get(), &DocumentHost::documentReplaced, this, [this] {
    Refresh();
    if (dataSheet_) dataSheet_->Reload();
  });
  // While the host is busy, the central widget is disabled so the document cannot be edited under
  // a running task; the bar restarts at 0 on each change.
  connect(host_.get(), &DocumentHost::busyChanged, this, [this](bool busy) {
    centralWidget()->setEnabled(!busy);
    progress_->setVisible(busy);
    progress_->setValue(0);
  });
  connect(runner_, &TaskRunner::progress, progress_, &QProgressBar::setValue);
  // When a task ends, its error, if any, is shown first; the widgets then refill from the document
  // through the hub.
  connect(runner_, &TaskRunner::finished, this, [this](std::exception_ptr error) {
    if (error) ShowError(prompter_, this, error);
    hub_->Run([this] { Refresh(); });
  });
  // First fill from the new document. Refresh also clears edited_ and sets the title.
  hub_->Run([this] { Refresh(); });
  statusText_->setText(QString());
  resize(1100, 720);
}

// A running task is cancelled and waited for here, so no task is still using the document when the
// host member is destroyed after this body.
MainWindow::~MainWindow() {
  if (runner_->Running()) {
    runner_->Cancel();
    runner_->Wait();
  }
}

// Lays out a horizontal splitter of three panes (step-1 inputs, parameter table, check lists)
// above a status bar that has a hidden progress bar.
void MainWindow::BuildWidgets() {
  setWindowTitle(QStringLiteral("Quillfin"));
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* outer = new QVBoxLayout(central);

  auto* left = new QWidget(central);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  auto* step1 = new QGroupBox(QStringLiteral("Step 1: Basic Information"), left);
  auto* step1Layout = new QGridLayout(step1);
  step1Layout->addWidget(new QLabel(QStringLiteral("Assessment and File Name"), step1), 0, 0, 1, 2);
  name_ = new QLineEdit(step1);
  name_->setToolTip(QStringLiteral("The name is used for file names. Any name can be given."));
  step1Layout->addWidget(name_, 1, 0, 1, 2);
  // Seven rows, matching kInfoLabels and kInfoHints: column 0 holds the label and column 1 the
  // editable value.
  basicInfo_ = new QTableWidget(7, 2, step1);
  basicInfo_->horizontalHeader()->setVisible(false);
  basicInfo_->verticalHeader()->setVisible(false);
  basicInfo_->horizontalHeader()->setStretchLastSection(true);
  basicInfo_->verticalHeader()->setDefaultSectionSize(22);
  for (int r = 0; r < 7; ++r) {
    auto* label = new QTableWidgetItem(QString::fromUtf8(kInfoLabels[r]));
    // Enabled only, so the label column can be neither selected nor edited.
    label->setFlags(Qt::ItemIsEnabled);
    label->setBackground(palette().button());
    basicInfo_->setItem(r, 0, label);
    auto* value = new QTableWidgetItem;
    if (*kInfoHints[r]) value->setToolTip(QString::fromUtf8(kInfoHints[r]));
    basicInfo_->setItem(r, 1, value);
  }
  basicInfo_->setColumnWidth(0, 110);
  // Fits exactly seven rows at the 22-pixel section size plus 4 pixels of frame: 7 * 22 + 4 = 158.
  basicInfo_->setFixedHeight(7 * 22 + 4);
  step1Layout->addWidget(basicInfo_, 2, 0, 1, 2);

  gearGroup_ = new QGroupBox(QStringLiteral("Gear Types"), step1);
  auto* gearLayout = new QVBoxLayout(gearGroup_);
  gears_ = new NameListEditor(QStringLiteral("Gear"), QStringLiteral("List all gears in the assessment"),
                              gearGroup_);
  gearLayout->addWidget(gears_);
  auto* gearButtons = new QHBoxLayout;
  gearLayout->addLayout(gearButtons);
  step1Layout->addWidget(gearGroup_, 3, 0);
  auto* speciesGroup = new QGroupBox(QStringLiteral("Species"), step1);
  auto* speciesLayout = new QVBoxLayout(speciesGroup);
  species_ = new NameListEditor(QStringLiteral("Species"),
                                QStringLiteral("List all species in the assessment"), speciesGroup);
  speciesLayout->addWidget(species_);
  auto* speciesButtons = new QHBoxLayout;
  speciesLayout->addLayout(speciesButtons);
  step1Layout->addWidget(speciesGroup, 3, 1);
  // The two button rows are stored as properties because the actions that fill them are only made
  // later in BuildActions; the species group also gets an object name so BuildActions can find it.
  gearGroup_->setProperty("buttons", QVariant::fromValue<void*>(gearButtons));
  speciesGroup->setProperty("buttons", QVariant::fromValue<void*>(speciesButtons));
  speciesGroup->setObjectName(QStringLiteral("speciesGroup"));
  leftLayout->addWidget(step1);

  paramModel_ = new ParameterTableModel(this);
  params_ = new QTableView(central);
  params_->setModel(paramModel_);
  params_->verticalHeader()->setVisible(false);
  params_->verticalHeader()->setDefaultSectionSize(20);
  params_->horizontalHeader()->setStretchLastSection(true);
  params_->setColumnWidth(0, 80);
  params_->setColumnWidth(1, 110);

  auto* checkList = new QGroupBox(QStringLiteral("CHECK LIST"), central);
  auto* checkLayout = new QVBoxLayout(checkList);
  // Each check list is a caption label followed by its list, stacked in the CHECK LIST box.
  auto makeList = [&](const char* title) {
    checkLayout->addWidget(new QLabel(QString::fromUtf8(title), checkList));
    auto* list = new QListWidget(checkList);
    checkLayout->addWidget(list);
    return list;
  };
  probStatus_ = makeList("Parameter Components Available");
  controlsStatus_ = makeList("Control Components Available");
  economicsStatus_ = makeList("Economic Components Available");
  checkList->setMinimumWidth(230);

  auto* split = new QSplitter(Qt::Horizontal, central);
  split->addWidget(left);
  split->addWidget(params_);
  split->addWidget(checkList);
  // Only the parameter table takes extra width when the window grows.
  split->setStretchFactor(1, 1);
  split->setSizes({470, 560, 250});
  outer->addWidget(split, 1);

  statusText_ = new QLabel(this);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setMaximumWidth(200);
  progress_->hide();
  statusBar()->addWidget(statusText_, 1);
  statusBar()->addPermanentWidget(progress_);

  connect(name_, &QLineEdit::textEdited, this, [this] { SetEdited(); });
  // itemChanged also fires when Refresh sets cell text, so fills are ignored through filling_.
  connect(basicInfo_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_) return;
    SetEdited();
    // Row 2 is the species group, and unlike the other rows it is applied to the document at once.
    // Table descriptions are written into the document before the group changes, then the
    // parameter table and the species list are re-read from the document.
    if (item->row() == 2 && item->column() == 1)
      hub_->Run([this, text = item->text().toStdString()] {
        auto& d = host_->Doc();
        paramModel_->ApplyDescriptions(d);
        d.SetSpeciesGroup(text);
        paramModel_->Reload(d);
        // filling_ brackets the refill so that SetEdited does not count it as a user edit.
        filling_ = true;
        species_->SetNames([&] {
          std::vector<std::string> v;
          for (int i = 0; i < d.SpeciesCount(); ++i) v.push_back(d.GetSpeciesName(i));
          return v;
        }());
        filling_ = false;
        host_->NotifyEdited();
      });
  });
  connect(paramModel_, &ParameterTableModel::typed, this, [this] { SetEdited(); });
  connect(gears_, &NameListEditor::nameCommitted, this, &MainWindow::ApplyGearName);
  connect(species_, &NameListEditor::nameCommitted, this, &MainWindow::ApplySpeciesName);
}

// Registers every action with the hub: text, status tip, an enable test (empty means no test), the
// command, and in some calls a final false. The object names given through named let action() find
// each one.
void MainWindow::BuildActions() {
  // Enable test for actions that need a model type: true once the document's ModelType is nonzero.
  auto typeSet = [this] { return host_->Doc().ModelType() != 0; };
  auto named = [](QAction* a, const char* name) {
    a->setObjectName(QString::fromUtf8(name));
    return a;
  };
  QAction* actNew = named(hub_->Add(QStringLiteral("&New..."), QStringLiteral("Starts a new assessment"), {},
                                    [this] { NewDocument(); }),
                          "FileNew");
  actNew->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
  QAction* actOpen = named(hub_->Add(QStringLiteral("&Open..."), QStringLiteral("Opens an existing file"), {},
                                     [this] {
                                       // The user can cancel at the save prompt; an empty path
                                       // means the dialog was cancelled.
                                       if (!AskSaveFirst()) return;
                                       const QString path = prompter_.OpenFileName(
                                           this, QStringLiteral("Open"), fileDirectory_,
                                           QStringLiteral("Model files (*.qlf)"));
                                       if (!path.isEmpty()) OpenDocument(path);
                                     }),
                           "FileOpen");
  actOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
  QAction* actSave =
      named(hub_->Add(QStringLiteral("&Save..."), QStringLiteral("Save model and data with the model name"),
                      {}, [this] { Save(); }),
            "Save");
  actSave->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  QAction* actSaveAs =
      named(hub_->Add(QStringLiteral("Save &As..."),
                      QStringLiteral("Saves the model and data with a new name"), {}, [this] { SaveAs(); }),
            "FileSaveAs");
  QAction* actClose =
      named(hub_->Add(
                QStringLiteral("&Close"), QStringLiteral("Close"), {}, [this] { close(); }, false),
            "CloseProgram");
  QAction* actHelp = named(hub_->Add(
                               QStringLiteral("&Software Help "), QStringLiteral("Software Help"), {},
                               [this] {
                                 // Help opens the topic of whichever window is active: a
                                 // PlaceholderWindow's own context, otherwise a "helpContext"
                                 // property on any other window, otherwise the main window's
                                 // context.
                                 int context = kHelpMainWindow;
                                 if (auto* w = qobject_cast<PlaceholderWindow*>(QApplication::activeWindow()))
                                   context = w->HelpContext();
                                 else if (QWidget* a = QApplication::activeWindow();
                                          a && a->property("helpContext").isValid())
                                   context = a->property("helpContext").toInt();
                                 help_->ShowTopic(context);
                               },
                               false),
                           "GetHelp");
  actHelp->setShortcut(QKeySequence(Qt::Key_F1));
  // An application-wide shortcut, so F1 also works while a step window or the data sheet is
  // active.
  actHelp->setShortcutContext(Qt::ApplicationShortcut);
  QAction* actAbout = named(
      hub_->Add(
          QStringLiteral("&About"), QStringLiteral("About"), {},
          [this] {
            prompter_.Message(
                this,
                QStringLiteral(
                    "Quillfin\nA decision tool for fisheries enhanced by hatchery releases.\nVersion 2.0"));
          },
          false),
      "About");

  // Update is enabled only while there are unapplied edits, and Refresh only while there are none,
  // so Refresh cannot overwrite typed text.
  QAction* actUpdate = named(hub_->Add(
                                 QStringLiteral("Update"), QStringLiteral("Update"),
                                 [this] { return edited_; }, [this] { UpdateModelFields(); }),
                             "UpdateModel");
  QAction* actRefresh = named(hub_->Add(
                                  QStringLiteral("Refresh"), QStringLiteral("Refresh"),
                                  [this] { return !edited_; }, [this] { Refresh(); }),
                              "Refresh");
  // Array order matches the step index used by ShowStep and steps_. Steps 2 to 4 need a model
  // type; Analysis has no enable test.
  QAction* stepActions[4] = {
      named(hub_->Add(QStringLiteral("Step 2: Set up parameters"), QStringLiteral("Go to parameter form"),
                      typeSet, [this] { ShowStep(0); }),
            "EditParameters"),
      named(hub_->Add(QStringLiteral("Step 3: Controls"),
                      QStringLiteral("Edit control variables, such as effort, quotas or closed area"),
                      typeSet, [this] { ShowStep(1); }),
            "EditControl"),
      named(hub_->Add(QStringLiteral("Step 4: Economics"), QStringLiteral("Go to economics form"), typeSet,
                      [this] { ShowStep(2); }),
            "EditEconomy"),
      named(hub_->Add(QStringLiteral("Step 5: Analysis"),
                      QStringLiteral("Conduct the final analysis and obtain results"), {},
                      [this] { ShowStep(3); }),
            "Analysis")};
  // Add is enabled below kMaxGears and Del only above one, so at least one gear always remains
  // through these actions.
  QAction* actAddGear =
      named(hub_->Add(
                QStringLiteral("Add"), QStringLiteral("Add a new gear"),
                [this] { return host_->Doc().GearCount() < kMaxGears; }, [this] { AddGear(); }),
            "AddGear");
  QAction* actDelGear = named(hub_->Add(
                                  QStringLiteral("Del"), QStringLiteral("Deletes last gear in the list"),
                                  [this] { return host_->Doc().GearCount() > 1; }, [this] { DeleteGear(); }),
                              "DeleteGear");
  QAction* actRename = named(hub_->Add(QStringLiteral("Ren"), QStringLiteral("Rename the selected gear"), {},
                                       [this] {
                                         // Ren selects the first row when none is current, then
                                         // opens the editor on the current row; with an empty list
                                         // no item exists and nothing is edited.
                                         gears_->setFocus();
                                         if (gears_->currentRow() < 0) gears_->setCurrentCell(0, 0);
                                         if (auto* item = gears_->item(gears_->currentRow(), 0))
                                           gears_->editItem(item);
                                       }),
                             "Rename");
  QAction* actAddSpecies = named(hub_->Add(QStringLiteral("Add"), QStringLiteral("Add a new species"),
                                           typeSet, [this] { AddSpecies(); }),
                                 "AddSpecies");
  QAction* actDelSpecies =
      named(hub_->Add(
                QStringLiteral("Del"), QStringLiteral("Deletes last species in the list"),
                [this] { return host_->Doc().SpeciesCount() > 1; }, [this] { DeleteSpecies(); }),
            "DeleteSpecies");
  QAction* actDataSheet = named(hub_->Add(QStringLiteral("Data Sheet"),
                                          QStringLiteral("Open the data sheet to enter and edit data"), {},
                                          [this] {
                                            DataSheet()->show();
                                            DataSheet()->raise();
                                          }),
                                "DataSheet");

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(actNew);
  file->addAction(actOpen);
  // Filled by RebuildRecentMenu.
  recentMenu_ = file->addMenu(QStringLiteral("&Recent Files"));
  file->addAction(actSave);
  file->addAction(actSaveAs);
  file->addSeparator();
  file->addAction(actClose);
  QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
  helpMenu->addAction(actHelp);
  helpMenu->addAction(actAbout);
  RebuildRecentMenu();

  QToolBar* steps = addToolBar(QStringLiteral("Steps"));
  steps->setMovable(false);
  steps->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Step 1 is this window itself, so Back only shows it and brings it to the front.
  QAction* back =
      named(hub_->Add(
                QStringLiteral("Step 1: Basic Information"), QStringLiteral("Basic information"), {},
                [this] {
                  show();
                  raise();
                },
                false),
            "Back");
  steps->addAction(back);
  for (QAction* a : stepActions) steps->addAction(a);
  steps->addSeparator();
  steps->addAction(actUpdate);
  steps->addAction(actRefresh);
  steps->addAction(actDataSheet);

  // Reads back the layout pointer stored as the "buttons" property in BuildWidgets; the final
  // stretch keeps the buttons packed to the left.
  auto addButtons = [](QWidget* group, std::initializer_list<QAction*> actions) {
    auto* layout = static_cast<QHBoxLayout*>(group->property("buttons").value<void*>());
    for (QAction* a : actions) {
      auto* b = new QToolButton(group);
      b->setDefaultAction(a);
      layout->addWidget(b);
    }
    layout->addStretch();
  };
  addButtons(gearGroup_, {actAddGear, actDelGear, actRename});
  addButtons(findChild<QWidget*>(QStringLiteral("speciesGroup")), {actAddSpecies, actDelSpecies});
}

// Looks up by the object name given through named in BuildActions; returns null for an unknown
// name.
QAction* MainWindow::action(const char* name) const {
  return findChild<QAction*>(QString::fromUtf8(name));
}

// Null until ShowStep first opens that step. step must be 0 to 3.
QWidget* MainWindow::StepWindow(int step) const {
  return steps_[step];
}

// The data sheet is created on first use and owned by the main window, so every later call returns
// the same window.
DataSheetWindow* MainWindow::DataSheet() {
  if (!dataSheet_) dataSheet_ = new DataSheetWindow(*host_, prompter_, this);
  return dataSheet_;
}

// Marks typed but unapplied input, then re-evaluates the actions (Update and Refresh depend on
// edited_) and adds the star to the title. Ignored while the widgets are being filled.
void MainWindow::SetEdited() {
  if (filling_) return;
  edited_ = true;
  hub_->UpdateActions();
  UpdateTitle();
}

void MainWindow::UpdateTitle() {
  QString title = QStringLiteral("Quillfin");
  if (!host_->Path().empty())
    title += QStringLiteral(" - ") + QString::fromStdString(host_->Path().filename().string());
  if (edited_ || host_->Touched()) title += QStringLiteral(" *");
  setWindowTitle(title);
}

void MainWindow::ReloadStatusLists() {
  auto& d = host_->Doc();
  // Each list is rebuilt from scratch from the document's status lines, with one item per line and
  // the tick taken from line.ticked.
  auto fill = [](QListWidget* list, const std::vector<TStatusLine>& lines) {
    list->clear();
    for (const auto& line : lines) {
      auto* item = new QListWidgetItem(QString::fromStdString(line.text), list);
      item->setFlags(Qt::ItemIsEnabled);  // status only: the user cannot tick it
      item->setCheckState(line.ticked ? Qt::Checked : Qt::Unchecked);
    }
  };
  fill(probStatus_, d.ListParameterStatus());
  fill(economicsStatus_, d.ListEconomicsStatus());
  fill(controlsStatus_, d.ListControlsStatus());
}

// Copies the document into every step-1 widget. The Done guard's destructor clears filling_ and
// edited_ and updates the title on every way out, including when a document call throws partway.
void MainWindow::Refresh() {
  filling_ = true;
  struct Done {
    MainWindow* w;
    ~Done() {
      w->filling_ = false;
      w->edited_ = false;
      w->UpdateTitle();
    }
  } done{this};
  auto& d = host_->Doc();
  name_->setText(QString::fromStdString(d.Name()));
  for (int r = 0; r < 7; ++r)
    basicInfo_->item(r, 1)->setText(QString::fromStdString(d.Info(static_cast<qf::BasicInfo>(r))));
  // The gear list is hidden until a model type is chosen, matching the typeSet test on the step
  // actions.
  gearGroup_->setVisible(d.ModelType() != 0);
  paramModel_->Reload(d);
  std::vector<std::string> names;
  for (int i = 0; i < d.GearCount(); ++i) names.push_back(d.GetGearName(i));
  gears_->SetNames(names);
  names.clear();
  for (int i = 0; i < d.SpeciesCount(); ++i) names.push_back(d.GetSpeciesName(i));
  species_->SetNames(names);
  ReloadStatusLists();
}

// Validates every gear name before touching the document: the first problem is thrown as EKova and
// leaves the document unchanged. The open editors are committed first so that the text being typed
// is included.
void MainWindow::UpdateModelFields() {
  CommitEditor(basicInfo_);
  CommitEditor(params_);
  auto& d = host_->Doc();
  const auto gearNames = gears_->Names();
  for (int i = 0; i < static_cast<int>(gearNames.size()); ++i) {
    const QString problem = CheckName(gearNames, i, QString::fromStdString(gearNames[static_cast<size_t>(i)]),
                                      QStringLiteral("gear"));
    if (!problem.isEmpty()) throw EKova(problem.toStdString());
  }
  // Old messages are cleared before the new values are written.
  d.SetMessages({});
  d.SetName(name_->text().toStdString());
  auto cell = [this](int r) { return basicInfo_->item(r, 1)->text().toStdString(); };
  d.SetInfo(qf::BasicInfo::FisheryName, cell(0));
  d.SetInfo(qf::BasicInfo::FisheryArea, cell(1));
  // Row 2 goes through SetSpeciesGroup instead of SetInfo, as in the immediate handler in
  // BuildWidgets.
  d.SetSpeciesGroup(cell(2));
  d.SetInfo(qf::BasicInfo::CatchUnit, cell(3));
  d.SetInfo(qf::BasicInfo::EffortUnit, cell(4));
  d.SetInfo(qf::BasicInfo::LengthUnit, cell(5));
  d.SetInfo(qf::BasicInfo::TimeUnit, cell(6));
  d.Parameters().SetTitle(d.Name());
  // Parameter descriptions typed in the table are written into the document after the name and
  // info values.
  paramModel_->ApplyDescriptions(d);
  d.SetGearNames(gearNames);
  // edited_ is cleared before the host is notified, so handlers of the notification see the fields
  // as applied.
  edited_ = false;
  host_->NotifyEdited();
  UpdateTitle();
}

// On a rejected name, the old name is put back in the cell under filling_ and EKova is thrown out
// of the Run lambda, so the document keeps its old name.
void MainWindow::ApplyGearName(int row, const QString& text) {
  hub_->Run([&] {
    auto& d = host_->Doc();
    const QString problem = CheckName(gears_->Names(), row, text, QStringLiteral("gear"));
    if (!problem.isEmpty()) {
      filling_ = true;
      gears_->item(row, 0)->setText(QString::fromStdString(d.GetGearName(row)));
      filling_ = false;
      throw EKova(problem.toStdString());
    }
    // Descriptions are saved from the table before the rename, and the table is then reloaded from
    // the renamed document, so no typed description is lost.
    paramModel_->ApplyDescriptions(d);
    d.SetGearName(row, text.toStdString());
    paramModel_->Reload(d);
    host_->NotifyEdited();
    UpdateTitle();
  });
}

void MainWindow::ApplySpeciesName(int row, const QString& text) {
  hub_->Run([&] {
    auto& d = host_->Doc();
    const QString problem = CheckName(species_->Names(), row, text, QStringLiteral("species"));
    if (!problem.isEmpty()) {
      filling_ = true;
      species_->item(row, 0)->setText(QString::fromStdString(d.GetSpeciesName(row)));
      filling_ = false;
      throw EKova(problem.toStdString());
    }
    paramModel_->ApplyDescriptions(d);
    d.SetSpeciesName(row, text.toStdString());
    paramModel_->Reload(d);
    host_->NotifyEdited();
    UpdateTitle();
  });
}

// Order matters: commit the editor, apply pending edits, check the limit, ask which frequency data
// the change would delete, confirm, and only then change the document. For example, with 3 gears
// it tries SetGearCount(4), asks only when that deletes something, then applies it and opens the
// editor on the new fourth name.
void MainWindow::AddGear() {
  CommitEditor(gears_);
  if (edited_) UpdateModelFields();
  auto& d = host_->Doc();
  const int n = d.GearCount();
  if (n >= kMaxGears) return;
  // The change is passed as a lambda so that DensitiesDeletedBy can report its effect; the
  // document itself is changed only further down, after confirmation.
  const auto deleted = DensitiesDeletedBy(d, [n](TKovaCatchEffort& c) { c.SetGearCount(n + 1); });
  if (!deleted.empty() && !DeleteConfirmed(QString::fromUtf8(kFrequencyQuestion) + DeletionList(deleted)))
    return;
  d.SetGearCount(n + 1);
  host_->NotifyStructure();
  Refresh();
  gears_->EditLast();
}

// Removes only the last gear. For example, with 3 gears it names gear index 2 in the question and
// sets the count to 2; with one gear it does nothing.
void MainWindow::DeleteGear() {
  CommitEditor(gears_);
  if (edited_) UpdateModelFields();
  auto& d = host_->Doc();
  const int n = d.GearCount();
  if (n <= 1) return;
  const QString name = QString::fromStdString(d.GetGearName(n - 1));
  const auto deleted = DensitiesDeletedBy(d, [n](TKovaCatchEffort& c) { c.SetGearCount(n - 1); });
  QString question = QStringLiteral("Delete the last gear, \"%1\", with its values?").arg(name);
  // The frequency warning is added to the same question, so a single Yes confirms both losses.
  if (!deleted.empty())
    question += QStringLiteral("\n") + QString::fromUtf8(kFrequencyQuestion) + DeletionList(deleted);
  if (!DeleteConfirmed(question)) return;
  d.SetGearCount(n - 1);
  host_->NotifyStructure();
  Refresh();
}

// Unlike AddGear there is no count limit here; the action is enabled only once a model type is
// set.
void MainWindow::AddSpecies() {
  CommitEditor(species_);
  if (edited_) UpdateModelFields();
  auto& d = host_->Doc();
  const auto deleted = DensitiesDeletedBy(d, [](TKovaCatchEffort& c) { c.AddSpecies(); });
  if (!deleted.empty() && !DeleteConfirmed(QString::fromUtf8(kFrequencyQuestion) + DeletionList(deleted)))
    return;
  d.AddSpecies();
  host_->NotifyStructure();
  Refresh();
  species_->EditLast();
}

// Mirrors DeleteGear: the last species is removed only when more than one exists and the user
// agrees.
void MainWindow::DeleteSpecies() {
  CommitEditor(species_);
  if (edited_) UpdateModelFields();
  auto& d = host_->Doc();
  const int n = d.SpeciesCount();
  if (n <= 1) return;
  const QString name = QString::fromStdString(d.GetSpeciesName(n - 1));
  const auto deleted = DensitiesDeletedBy(d, [n](TKovaCatchEffort& c) { c.SetSpeciesCount(n - 1); });
  QString question = QStringLiteral("Delete the last species, \"%1\", with its values?").arg(name);
  if (!deleted.empty())
    question += QStringLiteral("\n") + QString::fromUtf8(kFrequencyQuestion) + DeletionList(deleted);
  if (!DeleteConfirmed(question)) return;
  d.SetSpeciesCount(n - 1);
  host_->NotifyStructure();
  Refresh();
}

// Run before any step window opens: pending list edits and fields are applied, then the document's
// UpdateModel runs, and the widgets refill from the result.
void MainWindow::BeforeStep() {
  CommitEditor(gears_);
  CommitEditor(species_);
  if (edited_) UpdateModelFields();
  host_->Doc().UpdateModel();
  host_->NotifyEdited();
  Refresh();
}

// Each step window is created once and reused on later visits; index 1 is the controls window, and
// the others are placeholders titled and help-linked from kSteps.
void MainWindow::ShowStep(int step) {
  BeforeStep();
  if (!steps_[step] && step == 1) steps_[step] = new ControlsWindow(*host_, this);
  if (!steps_[step])
    steps_[step] = new PlaceholderWindow(QString::fromUtf8(kSteps[step].title), kSteps[step].help, this);
  steps_[step]->show();
  steps_[step]->raise();
}

// The return value means "stop": false when there are no results, or when the user agreed and the
// results were cleared; true only when the user answered No and the results remain.
bool MainWindow::CheckClearResults() {
  auto& scenario = host_->Doc().CurrentScenario();
  if (!scenario.HasResults()) return false;
  if (!prompter_.YesNo(this, QStringLiteral("This will clear current results. Are you sure?"))) return true;
  scenario.ClearResults();
  host_->NotifyEdited();
  return false;
}

bool MainWindow::DeleteConfirmed(const QString& text) {
  return prompter_.YesNo(this, text);
}

// Creates the data sheet if needed, then asks it for a new worksheet.
Worksheet& MainWindow::ExcelNewSheet() {
  return DataSheet()->NewSheet();
}

// Creates the data sheet if needed, then returns its selection.
WorksheetRange MainWindow::SelectExcel() {
  return DataSheet()->Selection();
}

std::vector<std::string> MainWindow::GearNames() const {
  return gears_->Names();
}

// On becoming active, the window refills from the document, which other windows may have changed.
// It skips this while a task is running or while typed edits are unapplied, so that input is not
// overwritten.
void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !host_->Busy() && !edited_)
    hub_->Run([this] { Refresh(); });
}

// The window closes only when the user agrees to stop any running task and AskSaveFirst returns
// true. Otherwise close stays false and the event is ignored. After acceptance, the other
// top-level windows it owns are hidden.
void MainWindow::closeEvent(QCloseEvent* event) {
  bool close = false;
  hub_->Run([&] {
    if (runner_->Running()) {
      if (!prompter_.YesNo(this, QStringLiteral("An operation is still running. Do you want to stop it?")))
        return;
      runner_->Cancel();
      runner_->Wait();
    }
    close = AskSaveFirst();
  });
  if (!close) {
    event->ignore();
    return;
  }
  if (dataSheet_) dataSheet_->hide();
  help_->hide();
  for (auto* w : steps_)
    if (w) w->hide();
  event->accept();
}

}  // namespace qf
