// A Prompter for tests: answers from a script, records every text it was shown, and notes each
// prompt the script did not expect (answering it No, Cancel or with nothing).
#pragma once

#include <deque>
#include <optional>

#include "ui/prompter.h"

namespace qf {

class ScriptedPrompter : public Prompter {
 public:
  // One expected prompt: its kind and the answer (Yes/No, a SaveAnswer, a choice or a path).
  enum class Kind { Message, YesNo, AskSave, Choose, OpenFile, SaveFile };
  struct Step {
    Kind kind = Kind::Message;
    bool yes = false;
    SaveAnswer save = SaveAnswer::Cancel;
    int choice = -1;
    QString path;
  };
  static Step Msg() { return Make(Kind::Message); }
  static Step Yes() { return Make(Kind::YesNo, true); }
  static Step No() { return Make(Kind::YesNo, false); }
  static Step Save(SaveAnswer a) { return Make(Kind::AskSave, false, a); }
  static Step Pick(int i) { return Make(Kind::Choose, false, SaveAnswer::Cancel, i); }
  static Step Open(QString p) { return Make(Kind::OpenFile, false, SaveAnswer::Cancel, -1, p); }
  static Step SaveAs(QString p) { return Make(Kind::SaveFile, false, SaveAnswer::Cancel, -1, p); }

  void Expect(Step s) { script.push_back(std::move(s)); }

  void Message(QWidget*, const QString& text) override { Take(Kind::Message, text); }
  bool YesNo(QWidget*, const QString& text) override {
    auto s = Take(Kind::YesNo, text);
    return s && s->yes;
  }
  SaveAnswer AskSave(QWidget*, const QString& text) override {
    auto s = Take(Kind::AskSave, text);
    return s ? s->save : SaveAnswer::Cancel;
  }
  int Choose(QWidget*, const QString& text, const QStringList&) override {
    auto s = Take(Kind::Choose, text);
    return s ? s->choice : -1;
  }
  QString OpenFileName(QWidget*, const QString& caption, const QString&, const QString&) override {
    auto s = Take(Kind::OpenFile, caption);
    return s ? s->path : QString();
  }
  QString SaveFileName(QWidget*, const QString& caption, const QString&, const QString&) override {
    auto s = Take(Kind::SaveFile, caption);
    return s ? s->path : QString();
  }

  std::deque<Step> script;
  QStringList shown;       // every text, in order
  QStringList unexpected;  // prompts the script did not hold, or of another kind

 private:
  static Step Make(Kind kind, bool yes = false, SaveAnswer save = SaveAnswer::Cancel, int choice = -1,
                   QString path = {}) {
    Step s;
    s.kind = kind;
    s.yes = yes;
    s.save = save;
    s.choice = choice;
    s.path = std::move(path);
    return s;
  }
  std::optional<Step> Take(Kind kind, const QString& text) {
    shown << text;
    if (script.empty() || script.front().kind != kind) {
      unexpected << text;
      return std::nullopt;
    }
    Step s = script.front();
    script.pop_front();
    return s;
  }
};

}  // namespace qf
