#pragma once
// A selection-only drop-down list that opens by itself when the operator
// starts typing, the typed key then searching the open list.
#include <QComboBox>

namespace sismed::app {

class AutoDropComboBox : public QComboBox {
public:
    explicit AutoDropComboBox(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace sismed::app
