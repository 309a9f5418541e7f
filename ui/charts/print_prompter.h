// The print dialog behind an interface, so that tests print without a dialog that blocks.
#pragma once

class QPrinter;
class QWidget;

namespace qf {

class PrintPrompter {
 public:
  virtual ~PrintPrompter() = default;
  // Lets the user set up `printer`; false when the user cancels.
  virtual bool SetUpPrinter(QWidget* parent, QPrinter& printer) = 0;
};

class QtPrintPrompter : public PrintPrompter {
 public:
  bool SetUpPrinter(QWidget* parent, QPrinter& printer) override;
};

}  // namespace qf
