/*
 * Builds a plain top-level window (the Qt::Window flag keeps it a separate window even with a
 * parent) that shows only a wrapped notice naming its title. It keeps the help context number it
 * was given so that HelpContext can return it.
 */
#include "ui/placeholder_window.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qf {

PlaceholderWindow::PlaceholderWindow(const QString& title, int helpContext, QWidget* parent)
    : QWidget(parent, Qt::Window), helpContext_(helpContext) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("The %1 window is not built yet. It comes with a later "
                                          "version of Quillfin.")
                               .arg(title),
                           this);
  label->setWordWrap(true);
  layout->addWidget(label);
  resize(420, 160);
}

}  // namespace qf
