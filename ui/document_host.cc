/*
 * Holds the assessment document and its workbook, and decides whether the document changed by
 * serialising it and comparing the bytes with those taken at the last construct, open or save.
 * touched_ is a cheaper flag, set by the Notify calls and cleared by AfterOpen and AfterSave.
 * busy_ marks a running task; while it is set, Doc() fails its check on the interface thread.
 * Because DocumentBytes goes through Doc(), DocumentChanged is subject to the same check.
 */
#include "ui/document_host.h"

#include <QCoreApplication>
#include <QThread>
#include <sstream>

#include "spreadsheet/workbook_file.h"
#include "stream/check.h"
#include "stream/writer.h"

namespace qf {

DocumentHost::DocumentHost(std::unique_ptr<TKovaCatchEffort> doc, QObject* parent)
    : QObject(parent), doc_(std::move(doc)) {
  // Taking the baseline here makes DocumentChanged false for a freshly constructed host.
  savedBytes_ = DocumentBytes();
}

TKovaCatchEffort& DocumentHost::Doc() {
  // The check fails only on the application's main thread, so a worker may still use the document
  // while busy_ is set.
  QF_CHECK(!(busy_ && QThread::currentThread() == QCoreApplication::instance()->thread()),
           "the interface read the document while a task held it");
  return *doc_;
}

void DocumentHost::Replace(std::unique_ptr<TKovaCatchEffort> doc, std::filesystem::path path, Workbook book,
                           std::filesystem::path bookPath, bool bookUnreadable) {
  doc_ = std::move(doc);
  AfterOpen(std::move(path), std::move(book), std::move(bookPath), bookUnreadable);
}

void DocumentHost::AfterOpen(std::filesystem::path path, Workbook book, std::filesystem::path bookPath,
                             bool bookUnreadable) {
  path_ = std::move(path);
  book_ = std::move(book);
  bookPath_ = std::move(bookPath);
  bookUnreadable_ = bookUnreadable;
  bookModified_ = false;
  // The baseline is taken from the newly held document, so it starts unchanged.
  savedBytes_ = DocumentBytes();
  touched_ = false;
  emit documentReplaced();
}

void DocumentHost::AfterSave(std::filesystem::path path, bool bookWritten) {
  path_ = std::move(path);
  if (bookWritten) {
    // The workbook's path is derived from the new document path.
    bookPath_ = AssessmentWorkbookPath(path_);
    bookModified_ = false;
    bookUnreadable_ = false;
  }
  savedBytes_ = DocumentBytes();
  touched_ = false;
}

std::string DocumentHost::DocumentBytes() {
  std::ostringstream out;
  {
    // The writer is destroyed before the stream's text is taken, at the end of this inner scope.
    TWriter w(out, TAssessmentBasics::kCurrentVersion);
    Doc().Save(w);
  }
  return std::move(out).str();
}

void DocumentHost::SetBusy(bool busy) {
  // Repeated calls with the same value emit nothing.
  if (busy_ == busy) return;
  busy_ = busy;
  emit busyChanged(busy);
}

void DocumentHost::NotifyStructure() {
  touched_ = true;
  emit structureChanged();
}

void DocumentHost::NotifyEdited() {
  touched_ = true;
  emit edited();
}

}  // namespace qf
