// The main window's file commands: New, Open, Save, Save As, recent files and the save question.
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTableView>
#include <QTableWidget>

#include "core/assessment_file.h"
#include "spreadsheet/workbook_file.h"
#include "ui/action_hub.h"
#include "ui/document_host.h"
#include "ui/main_window.h"
#include "ui/name_list_editor.h"
#include "ui/prompter.h"

namespace qf {
namespace {

// Asked by Save and SaveAs only when the target exists and is not the document's own file.
const char* const kReplaceQuestion = "The data file will be replaced. Continue?";

// An empty side never matches, so an unsaved document is never the same as an existing file.
// equivalent() reports false through the error_code when a file is missing; the fallback then
// compares absolute normalized forms, so "dir/./a.qlf" matches "dir/a.qlf" before either exists.
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return std::filesystem::absolute(a).lexically_normal() == std::filesystem::absolute(b).lexically_normal();
}

QString FromPath(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

}  // namespace

std::filesystem::path MainWindow::SaveDirectory() const {
  return fileDirectory_.toStdString();
}

// An open gear cell editor counts as a change, since its text is not yet committed.
bool MainWindow::Modified() {
  return edited_ || gears_->Editing() || host_->BookModified() || host_->DocumentChanged();
}

// True lets the caller go on: nothing changed, the save succeeded, or Don't Save was chosen. A
// failed Save also returns false, so closing or opening is refused instead of dropping the
// changes.
bool MainWindow::AskSaveFirst() {
  if (!Modified()) return true;
  switch (prompter_.AskSave(this, QStringLiteral("Do you want to save the model?"))) {
    case SaveAnswer::Save:
      return Save();
    case SaveAnswer::DontSave:
      return true;
    case SaveAnswer::Cancel:
      break;
  }
  return false;
}

// The save question comes before the type choice, so a save made there stands even if the choice
// is then dismissed.
bool MainWindow::NewDocument() {
  if (!AskSaveFirst()) return false;
  const QStringList types = {QStringLiteral("Stock Enhancement"), QStringLiteral("Logistic"),
                             QStringLiteral("Yield-per-recruit")};
  const int choice = prompter_.Choose(this, QStringLiteral("Model type of the new assessment:"), types);
  // A negative choice keeps the current document.
  if (choice < 0) return false;
  std::unique_ptr<TKovaCatchEffort> doc;
  if (choice == 0) {
    doc = TKovaCatchEffort::NewAssessment();
  } else {
    doc = std::make_unique<TKovaCatchEffort>();
    doc->SetModelType(choice);  // 1 logistic, 2 yield-per-recruit
    doc->SetGearCount(1);
    doc->SetGearSelectivityType(otLogistic);
  }
  host_->Replace(std::move(doc), {}, Workbook{}, {}, false);
  statusText_->setText(QString());
  return true;
}

bool MainWindow::OpenDocument(const QString& path) {
  const std::filesystem::path file = path.toStdString();
  try {
    // Reads straight into the hosted document; both catch branches return before the workbook,
    // folder, recent list or title change.
    OpenAssessmentFile(host_->Doc(), file);
  } catch (const EOpenError& e) {
    prompter_.Message(this, QStringLiteral("Open failed: File of incorrect type or corrupt\n%1\n%2\n%3")
                                .arg(path, QString::fromUtf8(e.what()), QString::fromStdString(e.Where())));
    return false;
  } catch (const Error& e) {
    prompter_.Message(this, QStringLiteral("Open failed: File of incorrect type or corrupt\n%1\n%2")
                                .arg(path, QString::fromUtf8(e.what())));
    return false;
  }
  // The document is open: a workbook that cannot be read costs the data sheet, not the file.
  const auto bookPath = AssessmentWorkbookPath(file);
  Workbook book;
  bool unreadable = false;
  QString bookMessage;
  std::error_code ec;
  // The error_code keeps exists() from throwing; on error it reports false and no workbook is
  // read.
  if (std::filesystem::exists(bookPath, ec)) {
    try {
      book = OpenWorkbook(bookPath);
    } catch (const Error& e) {
      unreadable = true;
      bookMessage = QStringLiteral("  The data sheet could not be read: ") + QString::fromUtf8(e.what());
    }
  }
  // Parses as (unreadable || exists) ? bookPath : empty, so the host gets a workbook path only
  // when a file is there.
  host_->AfterOpen(file, std::move(book),
                   unreadable || std::filesystem::exists(bookPath, ec) ? bookPath : std::filesystem::path(),
                   unreadable);
  fileDirectory_ = QFileInfo(path).absolutePath() + '/';
  AddRecentFile(store_, QFileInfo(path).absoluteFilePath());
  RebuildRecentMenu();
  statusText_->setText(path + bookMessage);
  UpdateTitle();
  return true;
}

void MainWindow::OpenFromCommandLine(const QString& argument) {
  statusText_->setText(argument);
  if (argument.isEmpty()) return;
  // The test is case-sensitive: "EXAMPLE.QLF" is refused.
  if (!argument.endsWith(QStringLiteral(".qlf"))) {
    statusText_->setText(QStringLiteral("Not opened (not a .qlf file): ") + argument);
    return;
  }
  if (!QFileInfo(argument).isFile()) {
    statusText_->setText(QStringLiteral("Not opened (no such file): ") + argument);
    return;
  }
  // No save question is asked here; on failure OpenDocument has already shown its message and this
  // replaces the status with the reason.
  hub_->Run([&] {
    if (!OpenDocument(argument))
      statusText_->setText(QStringLiteral("Not opened (open failed): ") + argument);
  });
}

bool MainWindow::WriteFile(const std::filesystem::path& path) {
  // Written when it has sheets and either changed or came from another path than this file's; Save
  // As to a new name thus copies an unchanged workbook beside it.
  const auto bookPath = AssessmentWorkbookPath(path);
  bool writeBook =
      host_->Book().SheetCount() > 0 &&
      (host_->BookModified() || (!host_->BookPath().empty() && !SamePath(host_->BookPath(), bookPath)));
  std::error_code ec;
  // No here skips only the workbook; the assessment file is still written.
  if (writeBook && host_->BookUnreadable() && std::filesystem::exists(bookPath, ec) &&
      !prompter_.YesNo(this, QStringLiteral("The data sheet file %1 could not be read when it was opened. "
                                            "Replace it with the data sheet shown?")
                                 .arg(FromPath(bookPath))))
    writeBook = false;
  try {
    // Written first; its failure returns false before any workbook is touched.
    SaveAssessmentFile(host_->Doc(), path);
  } catch (const Error& e) {
    prompter_.Message(this, QString::fromUtf8(e.what()));
    return false;
  }
  QString status = FromPath(path);
  bool bookWritten = false;
  if (writeBook) {
    try {
      SaveWorkbook(host_->Book(), bookPath);
      bookWritten = true;
    } catch (const Error& e) {
      // A workbook failure does not fail the save: it goes into the status, and AfterSave is told
      // nothing was written.
      status += QStringLiteral("  The data sheet was not saved: ") + QString::fromUtf8(e.what());
    }
  }
  host_->AfterSave(path, bookWritten);
  fileDirectory_ = FromPath(path.parent_path()) + '/';
  AddRecentFile(store_, FromPath(std::filesystem::absolute(path)));
  RebuildRecentMenu();
  statusText_->setText(status);
  UpdateTitle();
  return true;
}

bool MainWindow::Save() {
  if (edited_ || gears_->Editing()) UpdateModelFields();
  auto& d = host_->Doc();
  d.UpdateModel();
  const QString date = QDate::currentDate().toString(QLocale().dateFormat(QLocale::ShortFormat));
  // No name is asked: ProposedFileName builds it from the document name, so a renamed document
  // saves to a new file (a document named Lake gives Lake.qlf in the tests).
  const auto path = SaveDirectory() / ProposedFileName(d.Name(), date.toStdString());
  std::error_code ec;
  // A No writes nothing and returns false.
  if (std::filesystem::exists(path, ec) && !SamePath(path, host_->Path()) &&
      !prompter_.YesNo(this, QString::fromUtf8(kReplaceQuestion)))
    return false;
  return WriteFile(path);
}

bool MainWindow::SaveAs() {
  if (edited_ || gears_->Editing()) UpdateModelFields();
  auto& d = host_->Doc();
  const QString date = QDate::currentDate().toString(QLocale().dateFormat(QLocale::ShortFormat));
  const QString proposed = FromPath(SaveDirectory() / ProposedFileName(d.Name(), date.toStdString()));
  const QString chosen = prompter_.SaveFileName(this, QStringLiteral("Save As"), proposed,
                                                QStringLiteral("Model files (*.qlf)"));
  if (chosen.isEmpty()) return false;
  const QFileInfo info(chosen);
  const std::string stem = info.completeBaseName().toStdString();
  // completeBaseName drops only the last suffix: "run.v2.txt" is saved as "run.v2.qlf" and names
  // the document "run.v2".
  const std::filesystem::path path =
      (info.absolutePath() + '/' + info.completeBaseName() + QStringLiteral(".qlf")).toStdString();
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !SamePath(path, host_->Path()) &&
      !prompter_.YesNo(this, QString::fromUtf8(kReplaceQuestion)))
    return false;
  // Renamed only after the replace question has been answered, and restored if writing fails.
  const std::string oldName = d.Name();
  d.SetName(stem);
  d.UpdateModel();
  if (!WriteFile(path)) {
    d.SetName(oldName);
    return false;
  }
  Refresh();
  return true;
}

void MainWindow::RebuildRecentMenu() {
  recentMenu_->clear();
  for (const QString& path : RecentFiles(store_))
    recentMenu_->addAction(path, this, [this, path] {
      hub_->Run([&] {
        if (AskSaveFirst()) OpenDocument(path);
      });
    });
  // An empty list leaves the menu disabled.
  recentMenu_->setEnabled(!recentMenu_->isEmpty());
}

}  // namespace qf
