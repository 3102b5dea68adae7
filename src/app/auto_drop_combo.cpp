#include "app/auto_drop_combo.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>

namespace sismed::app {

AutoDropComboBox::AutoDropComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
}

void AutoDropComboBox::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() && typed.at(0) != u' '
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable && count() > 0 && !view()->isVisible()) {
        showPopup();
        if (view()->isVisible()) {
            QCoreApplication::sendEvent(view(), event);
            return;
        }
    }
    QComboBox::keyPressEvent(event);
}

} // namespace sismed::app
