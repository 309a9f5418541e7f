// Prompter: every message box, question and file dialog of the program goes through one, so the
// windows can be driven by tests without a dialog that blocks. QtPrompter shows the real ones.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace qf {

enum class SaveAnswer { Save, DontSave, Cancel };

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual void Message(QWidget* parent, const QString& text) = 0;
  // True only for Yes.
  virtual bool YesNo(QWidget* parent, const QString& text) = 0;
  virtual SaveAnswer AskSave(QWidget* parent, const QString& text) = 0;
  // The index of the chosen item, or -1 when cancelled.
  virtual int Choose(QWidget* parent, const QString& text, const QStringList& items) = 0;
  // The chosen path, or empty when cancelled.
  virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter) = 0;
  // Does not ask about replacing an existing file: the caller does, where it must.
  virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                               const QString& filter) = 0;
};

class QtPrompter : public Prompter {
 public:
  void Message(QWidget* parent, const QString& text) override;
  bool YesNo(QWidget* parent, const QString& text) override;
  SaveAnswer AskSave(QWidget* parent, const QString& text) override;
  int Choose(QWidget* parent, const QString& text, const QStringList& items) override;
  QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter) override;
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                       const QString& filter) override;
};

}  // namespace qf
