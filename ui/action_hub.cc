#include "ui/action_hub.h"

#include <QWidget>

#include "ui/action_guard.h"
#include "ui/document_host.h"

namespace qf {

// Registers the window's actions and keeps their enabled state in step with the document host:
// each of the four host signals reruns UpdateActions. A triggered action refreshes every rule,
// rechecks its own entry, and runs its handler through Run, which guards it and refreshes the
// rules again.
ActionHub::ActionHub(DocumentHost& host, Prompter& prompter, QWidget* window)
    : QObject(window), host_(host), prompter_(prompter), window_(window) {
  connect(&host_, &DocumentHost::documentReplaced, this, &ActionHub::UpdateActions);
  connect(&host_, &DocumentHost::structureChanged, this, &ActionHub::UpdateActions);
  connect(&host_, &DocumentHost::edited, this, &ActionHub::UpdateActions);
  connect(&host_, &DocumentHost::busyChanged, this, &ActionHub::UpdateActions);
}

bool ActionHub::Allowed(const Entry& e) const {
  // A busy host disables document actions whatever their rule says. An empty rule means always
  // allowed.
  if (e.touchesDocument && host_.Busy()) return false;
  return !e.rule || e.rule();
}

QAction* ActionHub::Add(const QString& caption, const QString& hint, Rule rule, std::function<void()> handler,
                        bool touchesDocument) {
  auto* action = new QAction(caption, window_);
  action->setToolTip(hint);
  action->setStatusTip(hint);
  window_->addAction(action);
  entries_.push_back({action, rule, touchesDocument});
  // The lambda captures this index rather than a reference into entries_, since later push_back
  // calls can reallocate the vector.
  const size_t index = entries_.size() - 1;
  connect(action, &QAction::triggered, this, [this, index, handler = std::move(handler)] {
    // Refreshing first means an enabled state that went stale cannot let a disallowed action run.
    UpdateActions();
    if (!Allowed(entries_[index])) return;
    Run(handler);
  });
  return action;
}

bool ActionHub::Run(const std::function<void()>& handler) {
  const bool ok = Guarded(prompter_, window_, handler);
  UpdateActions();
  return ok;
}

void ActionHub::UpdateActions() {
  for (const Entry& e : entries_) {
    bool allowed = false;
    // Rules run inside the guard; a rule that throws shows its error and leaves its action
    // disabled.
    Guarded(prompter_, window_, [&] { allowed = Allowed(e); });
    e.action->setEnabled(allowed);
  }
}

}  // namespace qf
