// DocumentHost: owns the assessment document, its file path and the workbook beside it, and tells
// the windows when the document was replaced, its structure changed or a value was stored.
//
// While a task runs (TaskRunner) the document belongs to the worker: Doc() on the interface
// thread then fails a strict check, so a window that reads it mid-task is found by the tests.
#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <string>

#include "core/assessment_document.h"
#include "spreadsheet/workbook.h"

namespace qf {

class DocumentHost : public QObject {
  Q_OBJECT
 public:
  explicit DocumentHost(std::unique_ptr<TKovaCatchEffort> doc, QObject* parent = nullptr);

  TKovaCatchEffort& Doc();
  const std::filesystem::path& Path() const { return path_; }
  Workbook& Book() { return book_; }
  // Where the workbook was read from or last written to; empty when it is new.
  const std::filesystem::path& BookPath() const { return bookPath_; }
  bool BookModified() const { return bookModified_; }
  void SetBookModified(bool m) { bookModified_ = m; }
  // A workbook file was there but could not be read: it is never overwritten without asking.
  bool BookUnreadable() const { return bookUnreadable_; }

  // Takes a new document (New) or the one just opened into Doc() (Open): path, workbook and saved
  // bytes follow; emits documentReplaced.
  void Replace(std::unique_ptr<TKovaCatchEffort> doc, std::filesystem::path path, Workbook book,
               std::filesystem::path bookPath, bool bookUnreadable);
  void AfterOpen(std::filesystem::path path, Workbook book, std::filesystem::path bookPath,
                 bool bookUnreadable);
  // After a save: the path, the saved bytes and, when the workbook was written, its state.
  void AfterSave(std::filesystem::path path, bool bookWritten);

  // The document as it would be saved now.
  std::string DocumentBytes();
  // The document no longer saves to the bytes of the last New, Open or Save.
  bool DocumentChanged() { return DocumentBytes() != savedBytes_; }
  // A cheap hint for the title: something was stored since the last New, Open or Save.
  bool Touched() const { return touched_ || bookModified_; }

  bool Busy() const { return busy_; }
  void SetBusy(bool busy);

  void NotifyStructure();
  void NotifyEdited();

 signals:
  void documentReplaced();
  void structureChanged();
  void edited();
  void busyChanged(bool busy);

 private:
  std::unique_ptr<TKovaCatchEffort> doc_;
  std::filesystem::path path_;
  Workbook book_;
  std::filesystem::path bookPath_;
  bool bookModified_ = false;
  bool bookUnreadable_ = false;
  std::string savedBytes_;
  bool touched_ = false;
  bool busy_ = false;
};

}  // namespace qf
