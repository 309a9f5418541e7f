/*
 * Turns any exception from a handler into a message through the Prompter instead of letting it
 * escape. Guarded catches everything and hands the captured exception to ShowError. ShowError
 * rethrows it to sort it by type.
 */
#include "ui/action_guard.h"

#include "stream/errors.h"
#include "ui/prompter.h"

namespace qf {

void ShowError(Prompter& prompter, QWidget* parent, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    prompter.Message(parent, QString::fromUtf8(e.what()));
  } catch (const std::exception& e) {
    prompter.Message(parent, QStringLiteral("Internal error: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    prompter.Message(parent, QStringLiteral("Internal error: unknown exception"));
  }
}

bool Guarded(Prompter& prompter, QWidget* parent, const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (...) {
    ShowError(prompter, parent, std::current_exception());
    return false;
  }
}

}  // namespace qf
