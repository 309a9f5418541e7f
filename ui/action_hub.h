// The window's actions with their rules. Every action runs through the hub: the rules are
// recomputed, the handler re-checks its own, runs inside the guard, and the rules are recomputed
// again. Document actions are off while a task holds the document.
#pragma once

#include <QAction>
#include <QObject>
#include <functional>
#include <vector>

namespace qf {

class DocumentHost;
class Prompter;

class ActionHub : public QObject {
  Q_OBJECT
 public:
  ActionHub(DocumentHost& host, Prompter& prompter, QWidget* window);

  using Rule = std::function<bool()>;
  // `touchesDocument`: the action reads or writes the document, so it is off during a task.
  QAction* Add(const QString& caption, const QString& hint, Rule rule, std::function<void()> handler,
               bool touchesDocument = true);
  void UpdateActions();
  // Runs `handler` the way an action does (guard and rules), for commands without an action.
  bool Run(const std::function<void()>& handler);

 private:
  struct Entry {
    QAction* action;
    Rule rule;
    bool touchesDocument;
  };
  bool Allowed(const Entry& e) const;

  DocumentHost& host_;
  Prompter& prompter_;
  QWidget* window_;
  std::vector<Entry> entries_;
};

}  // namespace qf
