// NumberDelegate: the editor of every numeric grid cell. Only digits, "+", "-", ".", "E" and
// "e" can be typed or pasted; while the text is not a number (or breaks the grid's own rule)
// it is red, the status shows why, no other cell can be chosen and the window must not close.
// The value reaches the model only when the edit is committed.
#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QLineEdit;

namespace qf {

// A typed number: C-locale decimal or scientific text with an optional sign, finite ("007",
// "1.", "+5" read; "1e", "-", "", "1e999" do not).
std::optional<double> ParseTypedNumber(const QString& text);

class NumberDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static const QString kTypedIncorrectly;
  // The grid's own rule for a cell: empty when `value` may be stored, else the message.
  using Rule = std::function<QString(const QModelIndex& index, double value)>;

  explicit NumberDelegate(QObject* parent = nullptr);
  void setRule(Rule rule) { rule_ = std::move(rule); }

  // True while an open editor holds text that may not be stored: the window refuses to close.
  bool editingInvalid() const;
  // Why the open editor's text may not be stored; empty when it may.
  QString problemOf(const QModelIndex& index, const QString& text) const;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  QString displayText(const QVariant& value, const QLocale& locale) const override;

 signals:
  // The text for the status bar; empty to clear it.
  void statusMessage(const QString& text);

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  void check(QLineEdit* editor, const QModelIndex& index) const;

  Rule rule_;
  mutable QPointer<QLineEdit> invalid_;
};

}  // namespace qf
