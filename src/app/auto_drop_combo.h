#pragma once
// The window's drop-down lists.
#include <QComboBox>

namespace sismed::app {

// A selection-only drop-down list whose open list is as wide as its widest
// entry (at least as wide as the field), every entry whole: two server
// entries may differ only at their end. The closed field keeps its width.
// With the focus it shows a focus mark around its text, whatever the style
// (some draw none on a selection-only list, others only once a key has
// moved the focus): the operator starts in the first list.
class WholeEntriesComboBox : public QComboBox {
public:
    explicit WholeEntriesComboBox(QWidget* parent = nullptr);
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The same, opening by itself when the operator starts typing, the typed
// key then searching the open list.
class AutoDropComboBox : public WholeEntriesComboBox {
public:
    using WholeEntriesComboBox::WholeEntriesComboBox;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace sismed::app
