// Stands in for a workflow window that a later version brings.
#pragma once

#include <QWidget>

namespace qf {

class PlaceholderWindow : public QWidget {
  Q_OBJECT
 public:
  PlaceholderWindow(const QString& title, int helpContext, QWidget* parent = nullptr);
  int HelpContext() const { return helpContext_; }

 private:
  int helpContext_;
};

}  // namespace qf
