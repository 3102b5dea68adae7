// The month field on its own: limits, stepping, typing, text and signal.
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include "app/month_edit.h"
#include "key_input.h"

using sismed::app::MonthEdit;

namespace {

// Wraps a plain int so that table cells and expected values have exactly the type
// std::optional<int>. QTest checks that the streamed type matches the column's, and QCOMPARE takes
// both operands as one type, so a bare 5 would not do in either place.
std::optional<int> month(int v) { return v; }
constexpr std::optional<int> kEmpty;

} // namespace

class MonthEditTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this before each test function and each data row, so no row sees a value left by
    // the one before. The second field exists only to take the focus away from the month field.
    void init()
    {
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        edit_ = new MonthEdit(window_.get());
        other_ = new QLineEdit(window_.get());
        layout->addWidget(edit_);
        layout->addWidget(other_);
        window_->show();
        window_->activateWindow();
        // A widget has the keyboard focus only while its window is active, so the window must be
        // active before the focus is asked for. A failed check here makes QTest skip the test
        // function.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        edit_->setFocus();
        QTRY_VERIFY(edit_->hasFocus());
    }
    void cleanup()
    {
        window_->close();
        // Deletes the layout and both fields along with the window, their parent. The raw pointers
        // are stale from here until init() sets them again.
        window_.reset();
    }

    void startsEmpty()
    {
        MonthEdit fresh;
        QCOMPARE(fresh.value(), kEmpty);
        QCOMPARE(fresh.text(), QString());
    }

    // The limits do not wrap: 12 stays 12 going up and 1 stays 1 going down. From the empty field
    // both directions land on 1. The key travels as an int because that is the column's declared
    // type, and the test casts it back to Qt::Key.
    void arrowKeysStepWithinLimits_data()
    {
        QTest::addColumn<std::optional<int>>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<std::optional<int>>("result");
        QTest::newRow("up from 5") << month(5) << int(Qt::Key_Up) << month(6);
        QTest::newRow("down from 5") << month(5) << int(Qt::Key_Down) << month(4);
        QTest::newRow("up at 12 stays") << month(12) << int(Qt::Key_Up) << month(12);
        QTest::newRow("down at 1 stays") << month(1) << int(Qt::Key_Down) << month(1);
        QTest::newRow("up from 11") << month(11) << int(Qt::Key_Up) << month(12);
        QTest::newRow("up from empty") << kEmpty << int(Qt::Key_Up) << month(1);
        QTest::newRow("down from empty") << kEmpty << int(Qt::Key_Down) << month(1);
    }
    void arrowKeysStepWithinLimits()
    {
        QFETCH(std::optional<int>, start);
        QFETCH(int, key);
        QFETCH(std::optional<int>, result);
        edit_->setValue(start);
        QTest::keyClick(edit_, Qt::Key(key));
        QCOMPARE(edit_->value(), result);
        QCOMPARE(edit_->displayedText(), result ? QString::number(*result) : QString());
    }

    void upDownButtonSteps()
    {
        // The arrows are parts drawn by the style, not child widgets, so their places must be
        // asked of the style. initFrom() fills in only what is common to all widgets, such as the
        // rectangle and state; the parts and the frame are set by hand because the layout can
        // depend on them.
        QStyleOptionSpinBox option;
        option.initFrom(edit_);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.frame = edit_->hasFrame();
        const auto centre = [&](QStyle::SubControl part) {
            return edit_->style()->subControlRect(QStyle::CC_SpinBox, &option, part, edit_).center();
        };
        edit_->setValue(month(7));
        QTest::mouseClick(edit_, Qt::LeftButton, {}, centre(QStyle::SC_SpinBoxUp));
        QCOMPARE(edit_->value(), month(8));
        QTest::mouseClick(edit_, Qt::LeftButton, {}, centre(QStyle::SC_SpinBoxDown));
        QTest::mouseClick(edit_, Qt::LeftButton, {}, centre(QStyle::SC_SpinBoxDown));
        QCOMPARE(edit_->value(), month(6));
        edit_->setValue(month(12));
        QTest::mouseClick(edit_, Qt::LeftButton, {}, centre(QStyle::SC_SpinBoxUp));
        QCOMPARE(edit_->value(), month(12));
    }

    void typedNumberIsHeldWithinLimits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<int>>("value");
        QTest::addColumn<QString>("settled");
        QTest::newRow("7") << "7" << month(7) << "7";
        QTest::newRow("12") << "12" << month(12) << "12";
        QTest::newRow("15 counts as 12") << "15" << month(12) << "12";
        QTest::newRow("99999999999 counts as 12") << "99999999999" << month(12) << "12";
        QTest::newRow("0 counts as 1") << "0" << month(1) << "1";
        QTest::newRow("00 counts as 1") << "00" << month(1) << "1";
        QTest::newRow("leading zero") << "05" << month(5) << "5";
        // Refused keys are dropped one by one and the rest still count: "5.5" leaves 55, which is
        // held at 12. In the same way "3,2" leaves 32, so 12, and "-3" leaves 3.
        QTest::newRow("fraction refused") << "5.5" << month(12) << "12";
        QTest::newRow("comma refused") << "3,2" << month(12) << "12";
        QTest::newRow("sign refused") << "-3" << month(3) << "3";
        QTest::newRow("letters refused") << "a" << kEmpty << "";
        QTest::newRow("blank refused") << " 4" << month(4) << "4";
    }
    void typedNumberIsHeldWithinLimits()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<int>, value);
        QFETCH(QString, settled);
        edit_->setValue(kEmpty);
        QTest::keyClicks(edit_, typed);
        QCOMPARE(edit_->value(), value);
        QCOMPARE(edit_->text(), settled); // what a reader gets while still typing

        // Leaving the field rewrites what is shown, for example "15" to "12", while the value
        // stays as it was during typing.
        other_->setFocus();
        QTRY_VERIFY(other_->hasFocus());
        QCOMPARE(edit_->displayedText(), settled);
        QCOMPARE(edit_->value(), value);
    }

    void typedTextStaysUntilFocusLeaves()
    {
        edit_->setValue(kEmpty);
        QTest::keyClicks(edit_, "15");
        QCOMPARE(edit_->displayedText(), QStringLiteral("15"));
        QCOMPARE(edit_->value(), month(12));
    }

    void clearingEmptiesTheValue()
    {
        edit_->setValue(month(9));
        edit_->selectAll();
        QTest::keyClick(edit_, Qt::Key_Backspace);
        QCOMPARE(edit_->value(), kEmpty);
        QCOMPARE(edit_->text(), QString());
    }

    void setValueClampsAndEmpties()
    {
        edit_->setValue(month(15));
        QCOMPARE(edit_->value(), month(12));
        edit_->setValue(month(0));
        QCOMPARE(edit_->value(), month(1));
        QCOMPARE(edit_->displayedText(), QStringLiteral("1"));
        edit_->setValue(kEmpty);
        QCOMPARE(edit_->value(), kEmpty);
        QCOMPARE(edit_->displayedText(), QString());
    }

    void signalsEveryValueChangeOnly()
    {
        edit_->setValue(kEmpty);
        // The spy starts after the field is emptied, so that call cannot add to the counts.
        QSignalSpy changed(edit_, &MonthEdit::valueChanged);

        QTest::keyClicks(edit_, "1");
        QCOMPARE(changed.count(), 1);
        QTest::keyClicks(edit_, "2"); // "12"
        QCOMPARE(changed.count(), 2);
        QTest::keyClicks(edit_, "7"); // "127" still 12
        QCOMPARE(changed.count(), 2);

        edit_->setValue(month(12)); // same value
        QCOMPARE(changed.count(), 2);
        edit_->setValue(month(4));
        QCOMPARE(changed.count(), 3);
        QTest::keyClick(edit_, Qt::Key_Up);
        QCOMPARE(changed.count(), 4);
        QCOMPARE(edit_->value(), month(5));

        edit_->setValue(month(1));
        // Going from 5 to 1 just above is itself a change and would be counted, so the spy is
        // cleared before the key press that must stay silent.
        changed.clear();
        QTest::keyClick(edit_, Qt::Key_Down); // already at the limit
        QCOMPARE(changed.count(), 0);
    }

    void valueIsCurrentWhenTheSignalArrives()
    {
        edit_->setValue(kEmpty);
        std::vector<std::optional<int>> seen;
        connect(edit_, &MonthEdit::valueChanged, this, [&] { seen.push_back(edit_->value()); });
        QTest::keyClicks(edit_, "12");
        // The first digit already gives month 1, so typing "12" signals twice. The extra
        // parentheses keep the preprocessor from splitting the macro argument at the comma inside
        // the braces.
        QCOMPARE(seen, (std::vector<std::optional<int>>{month(1), month(12)}));
    }

    void monthFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<int>>("value");
        QTest::newRow("empty") << "" << kEmpty;
        QTest::newRow("1") << "1" << month(1);
        QTest::newRow("012") << "012" << month(12);
        QTest::newRow("13") << "13" << month(12);
        // Text handed over whole is rejected when it holds a fraction, unlike typing, where only
        // the point is lost and the digits 15 would give 12.
        QTest::newRow("fraction") << "1.5" << kEmpty;
    }
    void monthFromText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<int>, value);
        QCOMPARE(MonthEdit::monthFromText(text), value);
    }

private:
    // Owns the window and, through Qt's parent links, the two fields below, which must not be
    // deleted separately.
    std::unique_ptr<QWidget> window_;
    MonthEdit* edit_ = nullptr;
    QLineEdit* other_ = nullptr;
};

QTEST_MAIN(MonthEditTest)
#include "month_edit_tests.moc"
