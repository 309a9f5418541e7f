/*
 * Edits numeric grid cells in a line edit. The validator rejects keystrokes and pastes that hold
 * non-number characters, and reports text that does not yet parse as Intermediate, so Return
 * cannot commit it. After each user edit, check() colours the text, emits the reason, and records
 * the offending editor in invalid_. The event filter, installed on the editor and its parent, uses
 * invalid_ to refuse focus loss and clicks until the text is fixed or Escape is pressed.
 * setModelData stores only text that parses and passes the grid's rule.
 */
#include "ui/grid/number_delegate.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QValidator>
#include <charconv>
#include <cmath>

namespace qf {
namespace {

// Refuses any character a number cannot hold, typed or pasted; the rest waits for commit.
class NumberCharacters : public QValidator {
 public:
  NumberCharacters(const NumberDelegate* delegate, QPersistentModelIndex index, QObject* parent)
      : QValidator(parent), delegate_(delegate), index_(index) {}
  // Invalid drops the keystroke or paste outright. Intermediate keeps the text but leaves the line
  // edit without acceptable input, so Qt's delegate does not commit it on Return.
  State validate(QString& input, int&) const override {
    // Only the character set is checked here; a text such as "+-" passes and is caught by
    // ParseTypedNumber.
    static const QRegularExpression allowed(QStringLiteral("^[0-9+\\-.Ee]*$"));
    if (!allowed.match(input).hasMatch()) return Invalid;
    return delegate_->problemOf(index_, input).isEmpty() ? Acceptable : Intermediate;
  }

 private:
  const NumberDelegate* delegate_;
  QPersistentModelIndex index_;
};

}  // namespace

const QString NumberDelegate::kTypedIncorrectly = QStringLiteral("The number has been typed incorrectly");

std::optional<double> ParseTypedNumber(const QString& text) {
  // The pattern is an optional sign, then digits with an optional point and fraction or a point
  // followed by digits, then an optional exponent with digits. "1." and ".5" match; "." and "1e"
  // do not.
  static const QRegularExpression number(
      QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([Ee][+-]?[0-9]+)?$"));
  if (!number.match(text).hasMatch()) return std::nullopt;
  std::string s = text.toStdString();
  // from_chars does not accept a leading '+', so "+5" becomes "5". The string is non-empty because
  // the pattern needs a digit.
  if (s.front() == '+') s.erase(0, 1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // "1e999" matches the pattern, but from_chars reports it out of range, so it is refused.
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

NumberDelegate::NumberDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

bool NumberDelegate::editingInvalid() const {
  return !invalid_.isNull();
}

QString NumberDelegate::problemOf(const QModelIndex& index, const QString& text) const {
  const auto value = ParseTypedNumber(text);
  if (!value) return kTypedIncorrectly;
  // The grid's rule is consulted only for text that parses.
  return rule_ ? rule_(index, *value) : QString();
}

QWidget* NumberDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                      const QModelIndex& index) const {
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  // The validator is a child of the editor and is deleted with it; it keeps a persistent index so
  // the rule sees the edited cell.
  editor->setValidator(new NumberCharacters(this, index, editor));
  const QPersistentModelIndex at(index);
  // textEdited fires only for user edits, not setText, so filling the editor with the old value
  // never turns it red.
  connect(editor, &QLineEdit::textEdited, editor, [this, editor, at] { check(editor, at); });
  // createEditor is const, hence the const_cast. The filter watches both the editor and its
  // parent, the view's viewport.
  editor->installEventFilter(const_cast<NumberDelegate*>(this));
  // Clicks elsewhere in the grid are refused while the text is wrong.
  parent->installEventFilter(const_cast<NumberDelegate*>(this));
  return editor;
}

void NumberDelegate::check(QLineEdit* editor, const QModelIndex& index) const {
  const QString problem = problemOf(index, editor->text());
  QPalette palette = editor->palette();
  palette.setColor(QPalette::Text, problem.isEmpty() ? QColor(Qt::black) : QColor(Qt::red));
  editor->setPalette(palette);
  // invalid_ points at the last editor whose text had a problem, and is cleared once its text is
  // fine.
  invalid_ = problem.isEmpty() ? nullptr : editor;
  emit const_cast<NumberDelegate*>(this)->statusMessage(problem);
}

void NumberDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = static_cast<QLineEdit*>(editor);
  const QVariant value = index.data(Qt::EditRole);
  bool ok = false;
  const double v = value.toDouble(&ok);
  // Numbers are shown to 15 significant digits; a value that is not a number is shown as its text.
  line->setText(ok && value.isValid() ? QString::number(v, 'g', 15) : value.toString());
}

void NumberDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const {
  auto* line = static_cast<QLineEdit*>(editor);
  // Nothing is stored while there is a problem; an empty problem implies the parse succeeded, so
  // the dereference below holds a value.
  if (!problemOf(index, line->text()).isEmpty()) return;
  model->setData(index, *ParseTypedNumber(line->text()), Qt::EditRole);
}

QString NumberDelegate::displayText(const QVariant& value, const QLocale& locale) const {
  bool ok = false;
  const double v = value.toDouble(&ok);
  // A string that merely reads as a number is left to the base class and shows as typed.
  if (ok && value.typeId() != QMetaType::QString) return QString::number(v, 'g', 15);
  return QStyledItemDelegate::displayText(value, locale);
}

bool NumberDelegate::eventFilter(QObject* object, QEvent* event) {
  if (invalid_) {
    const bool on_editor = object == invalid_.data();
    switch (event->type()) {
      case QEvent::FocusOut:
        if (on_editor) {
          // Refocusing is deferred to the next event-loop turn; the captured QPointer becomes null
          // if the editor is deleted first.
          QTimer::singleShot(0, invalid_.data(), [e = invalid_] {
            if (e) e->setFocus();
          });
          return true;
        }
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        // Presses on the editor's parent, the viewport, are swallowed, so no other cell becomes
        // current.
        if (!on_editor && object == invalid_->parent()) return true;
        break;
      case QEvent::KeyPress:
        // Escape gives the old value back and closes the editor: nothing wrong is kept.
        if (on_editor && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          // Clearing invalid_ before the base filter sees Escape lets the editor close with the
          // old value, and the status is cleared.
          invalid_ = nullptr;
          emit statusMessage(QString());
        }
        break;
      default:
        break;
    }
  }
  // The grid's viewport is watched for clicks only; the base filter is for editors.
  if (!qobject_cast<QLineEdit*>(object)) return false;
  return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace qf
