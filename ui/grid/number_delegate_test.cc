// The grid number editor on a real table view offscreen: what may be typed, when a cell turns
// red, what reaches the model, and that nothing leaves a red cell but Escape.
#include "ui/grid/number_delegate.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace qf {

class NumberDelegateTest : public QObject {
  Q_OBJECT

  QStandardItemModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  NumberDelegate* delegate_ = nullptr;
  QString status_;

  // Opens the editor on a cell and selects its text, so typed keys replace the old value.
  QLineEdit* Edit(int row, int column) {
    const QModelIndex index = model_->index(row, column);
    view_->setCurrentIndex(index);
    view_->edit(index);
    auto* editor = qobject_cast<QLineEdit*>(view_->indexWidget(index));
    if (editor) editor->selectAll();
    return editor;
  }
  double Value(int row, int column) const { return model_->index(row, column).data(Qt::EditRole).toDouble(); }
  bool Red(QLineEdit* editor) const { return editor->palette().color(QPalette::Text) == QColor(Qt::red); }

 private slots:
  void init() {
    // Every cell starts at 1.5, so an unchanged 1.5 shows that a commit was refused.
    model_ = new QStandardItemModel(3, 2);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) model_->setData(model_->index(r, c), 1.5, Qt::EditRole);
    view_ = new QTableView;
    view_->setModel(model_);
    // The delegate is a child of the view, so deleting the view in cleanup removes it too.
    delegate_ = new NumberDelegate(view_);
    view_->setItemDelegate(delegate_);
    connect(delegate_, &NumberDelegate::statusMessage, this, [this](const QString& s) { status_ = s; });
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_));
    view_->activateWindow();
  }
  void cleanup() {
    delete view_;
    delete model_;
    status_.clear();
  }

  void typedTextIsANumberOrNot() {
    const struct {
      const char* text;
      std::optional<double> value;
    } cases[] = {{"007", 7.0},
                 {"1.", 1.0},
                 {"+5", 5.0},
                 {"-2.5e-3", -0.0025},
                 {".5", 0.5},
                 {"1E2", 100.0},
                 {"1e", std::nullopt},
                 {"-", std::nullopt},
                 {"", std::nullopt},
                 {"1e999", std::nullopt},
                 {"1.2.3", std::nullopt},
                 {"+-1", std::nullopt},
                 {"e5", std::nullopt},
                 {" 5", std::nullopt}};
    // QCOMPARE checks both whether a value exists and the value itself.
    for (const auto& c : cases) QCOMPARE(ParseTypedNumber(QString::fromLatin1(c.text)), c.value);
  }

  void anIncompleteNumberIsRedUntilItIsComplete() {
    QLineEdit* editor = Edit(0, 0);
    QVERIFY(editor);
    // "1e" passes the character check but is not yet a number.
    QTest::keyClicks(editor, "1e");
    QVERIFY(Red(editor));
    QCOMPARE(status_, QString("The number has been typed incorrectly"));
    QVERIFY(delegate_->editingInvalid());
    // The validator keeps this text from being committed, so the editor stays open and the model
    // keeps 1.5.
    QTest::keyClick(editor, Qt::Key_Return);  // refused: the cell stays open
    QCoreApplication::processEvents();
    QCOMPARE(Value(0, 0), 1.5);
    // Appending gives "1e2", which parses as 100.
    QTest::keyClicks(editor, "2");
    QVERIFY(!Red(editor));
    QCOMPARE(status_, QString());
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(Value(0, 0), 100.0);
  }

  void typedTextReachesTheModelOnlyOnCommit() {
    const struct {
      const char* typed;
      double stored;
    } cases[] = {{"007", 7.0}, {"+5", 5.0}, {"1.", 1.0}, {"2.5E-1", 0.25}};
    for (const auto& c : cases) {
      QLineEdit* editor = Edit(1, 0);
      QTest::keyClicks(editor, c.typed);
      // The value is read after typing; an unchanged value shows that typing alone stores nothing.
      const double before = Value(1, 0);
      QCoreApplication::processEvents();
      QCOMPARE(Value(1, 0), before);  // nothing stored while typing
      QTest::keyClick(editor, Qt::Key_Return);
      // QTRY_COMPARE waits, since the commit may reach the model only after queued events run.
      QTRY_COMPARE(Value(1, 0), c.stored);
    }
  }

  void lettersCannotBeTypedOrPasted() {
    QLineEdit* editor = Edit(0, 1);
    // "x" is refused, so the selected "1.5" stays; "12" then replaces the selection.
    QTest::keyClicks(editor, "x");
    QCOMPARE(editor->text(), QString("1.5"));
    QTest::keyClicks(editor, "12");
    QApplication::clipboard()->setText("3x");
    // Pasting "3x" would give "123x" and is refused whole; pasting "5e1" appends to give "125e1".
    editor->paste();
    QCOMPARE(editor->text(), QString("12"));
    QApplication::clipboard()->setText("5e1");
    editor->paste();
    QCOMPARE(editor->text(), QString("125e1"));
  }

  void aRedCellCannotBeLeft() {
    QLineEdit* editor = Edit(0, 0);
    // A lone "-" is not a number, so the cell turns red.
    QTest::keyClicks(editor, "-");
    QVERIFY(delegate_->editingInvalid());
    const QRect other = view_->visualRect(model_->index(2, 1));
    // The click on another cell is swallowed by the viewport filter, so the current cell does not
    // move.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, other.center());
    QCOMPARE(view_->currentIndex(), model_->index(0, 0));
    // Tab does not move the current cell either, and the editor stays open.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(view_->currentIndex(), model_->index(0, 0));
    QVERIFY(view_->indexWidget(model_->index(0, 0)));
    QCOMPARE(Value(0, 0), 1.5);
    // Escape gives the old value back.
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!delegate_->editingInvalid());
    QCOMPARE(Value(0, 0), 1.5);
  }

  void theGridsOwnRuleTurnsACellRed() {
    // The rule accepts only values above 0.
    delegate_->setRule([](const QModelIndex&, double v) {
      return v > 0 ? QString() : QStringLiteral("A cost per fish must be above 0");
    });
    QLineEdit* editor = Edit(2, 0);
    // "0" parses but breaks the rule, so the cell is red with the rule's message.
    QTest::keyClicks(editor, "0");
    QVERIFY(Red(editor));
    QCOMPARE(status_, QString("A cost per fish must be above 0"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(Value(2, 0), 1.5);
    // Appending gives "0.3", which both parses and passes the rule.
    QTest::keyClicks(editor, ".3");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(Value(2, 0), 0.3);
  }

  void valuesShowWithFifteenSignificantDigits() {
    // Fifteen significant digits round 9.999999999999998 to 10 and 0.1 + 0.2 to 0.3, yet keep all
    // twelve digits of 123456789.125.
    QCOMPARE(delegate_->displayText(9.999999999999998, QLocale::c()), QString("10"));
    QCOMPARE(delegate_->displayText(0.1 + 0.2, QLocale::c()), QString("0.3"));
    QCOMPARE(delegate_->displayText(123456789.125, QLocale::c()), QString("123456789.125"));
  }
};

}  // namespace qf

QTEST_MAIN(qf::NumberDelegateTest)
#include "number_delegate_test.moc"
