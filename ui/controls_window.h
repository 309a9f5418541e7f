// The controls window (step 3): the Current, Maximum, Minimum and New values of each
// management control of the current scenario, one tab per control the first population
// supports. Every stored value goes straight into the scenario; leaving a control (by another
// tab or by closing the window any way) re-enables it, which sticks only when its values pass
// the control's rule.
#pragma once

#include <QWidget>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QTabBar;
class QTableWidget;
class QTableWidgetItem;

namespace qf {

class DocumentHost;
class NumberDelegate;

class ControlsWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHelpContext = 7000;

  explicit ControlsWindow(DocumentHost& host, QWidget* parent = nullptr);

  // Tabs and columns from the document as it is now; the shown control stays when it still
  // has a tab.
  void Rebuild();
  // The control shown, or -1 when the population supports none.
  int CurrentControl() const { return current_; }
  QTabBar* Tabs() const { return tabs_; }
  QTableWidget* Grid() const { return grid_; }
  QGroupBox* Group() const { return group_; }
  QLabel* StatusText() const { return status_; }
  QPushButton* CloseButton() const { return close_; }
  NumberDelegate* Delegate() const { return delegate_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void TabChosen(int index);
  void Fill();
  void Store(QTableWidgetItem* item);
  void LeaveControl();
  void SetReadOnly(bool readOnly);

  DocumentHost& host_;
  QTabBar* tabs_;
  QGroupBox* group_;
  QTableWidget* grid_;
  QLabel* status_;
  QPushButton* close_;
  NumberDelegate* delegate_;
  std::vector<int> codes_;  // the control of each tab
  int current_ = -1;
  int currentTab_ = -1;
  bool filling_ = false;
  bool readOnly_ = false;
};

}  // namespace qf
