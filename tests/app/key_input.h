#pragma once
// The keyboard as the operator uses it, for the window tests on the
// offscreen platform, and months shown readably in failed comparisons.
#include <optional>

#include <QApplication>
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QTest>
#include <QWidget>

Q_DECLARE_METATYPE(std::optional<int>)

namespace QTest {
template <>
inline char* toString(const std::optional<int>& month)
{
    return qstrdup(month ? QByteArray::number(*month).constData() : "(empty)");
}
} // namespace QTest

namespace sismed::apptest {

// Gives `control` the focus and waits until it has it.
inline void focusOn(QWidget* control)
{
    control->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(control->hasFocus());
}

// One key press where the focus is.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// The objectName of the control with the focus, "(none)" without one.
inline QString focusName()
{
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("(none)");
}

} // namespace sismed::apptest
