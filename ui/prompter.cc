/*
 * Shows the real Qt dialogs behind the Prompter interface, each titled with the program name. It
 * turns the button a person pressed into the interface's answer: a bool, a SaveAnswer, an index or
 * a path.
 */
#include "ui/prompter.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace qf {

void QtPrompter::Message(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, QStringLiteral("Quillfin"), text);
}

bool QtPrompter::YesNo(QWidget* parent, const QString& text) {
  return QMessageBox::question(parent, QStringLiteral("Quillfin"), text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

SaveAnswer QtPrompter::AskSave(QWidget* parent, const QString& text) {
  // Any result other than Save or Discard counts as Cancel, including closing the box some other
  // way.
  switch (QMessageBox::question(parent, QStringLiteral("Quillfin"), text,
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)) {
    case QMessageBox::Save:
      return SaveAnswer::Save;
    case QMessageBox::Discard:
      return SaveAnswer::DontSave;
    default:
      return SaveAnswer::Cancel;
  }
}

int QtPrompter::Choose(QWidget* parent, const QString& text, const QStringList& items) {
  bool ok = false;
  // The list cannot be edited and starts on item 0. ok stays false when the dialog is cancelled.
  const QString item = QInputDialog::getItem(parent, QStringLiteral("Quillfin"), text, items, 0, false, &ok);
  // indexOf finds the first equal text, so when two items have the same text the earlier index is
  // returned.
  return ok ? static_cast<int>(items.indexOf(item)) : -1;
}

QString QtPrompter::OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtPrompter::SaveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                                 const QString& filter) {
  // DontConfirmOverwrite leaves the replace question to the caller. A cancelled dialog gives an
  // empty string.
  return QFileDialog::getSaveFileName(parent, caption, proposed, filter, nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

}  // namespace qf
