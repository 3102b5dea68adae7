/*
 * Two combo boxes that build on QComboBox: one widens its list to fit the longest entry and draws
 * its own focus frame, the other opens the list on a typed character.
 */
#include "app/auto_drop_combo.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>

namespace sismed::app {

WholeEntriesComboBox::WholeEntriesComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    view()->setTextElideMode(Qt::ElideNone);
}

void WholeEntriesComboBox::showPopup()
{
    // Measured now, with the list's own font and style, whatever changed
    // since the entries were added.
    QAbstractItemView* list = view();
    // The frame counts on both sides; the scroll bar only when entries exceed the visible maximum:
    // a hint of 300, frame 1 and bar 16 give 318.
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (count() > maxVisibleItems())
        width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(std::max(width, this->width()));
    QComboBox::showPopup();
}

void WholeEntriesComboBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    if (!hasFocus())
        return;
    QStyleOptionComboBox field;
    initStyleOption(&field);
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(field);
    // Styles may draw the frame only after a keyboard focus change; this flag requests it after a
    // mouse click too.
    focus.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    focus.rect = style()
                     ->subControlRect(QStyle::CC_ComboBox, &field, QStyle::SC_ComboBoxEditField,
                                      this)
                     .adjusted(0, 1, 0, -1);
    focus.backgroundColor = palette().color(QPalette::Button);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void AutoDropComboBox::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Space and Ctrl, Alt or Meta combinations stay with QComboBox; Shift does not exclude a
    // character.
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() && typed.at(0) != u' '
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable && count() > 0 && !view()->isVisible()) {
        showPopup();
        if (view()->isVisible()) {
            // The list gets the same key that opened it, so the first character isn't lost.
            QCoreApplication::sendEvent(view(), event);
            return;
        }
    }
    QComboBox::keyPressEvent(event);
}

} // namespace sismed::app
