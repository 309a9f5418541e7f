// The one guard around every action handler: exceptions must not cross Qt's event loop. A
// qf::Error shows its own message; any other exception "Internal error: " and its text. The
// window stays and the document keeps what was done before the error.
#pragma once

#include <exception>
#include <functional>

class QWidget;

namespace qf {

class Prompter;

// Runs `handler`; true when it returned normally.
bool Guarded(Prompter& prompter, QWidget* parent, const std::function<void()>& handler);
// Shows what `error` holds, as Guarded does.
void ShowError(Prompter& prompter, QWidget* parent, std::exception_ptr error);

}  // namespace qf
