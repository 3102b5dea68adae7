#pragma once
// A group box drawn as the window's layout expects: its title on the
// frame's top line, half a line below the box's top, so that the first row
// of fields (7 or 8 pixels down) lies below the line, not across it. The
// style's own group box puts the title above the frame and the line lower.
#include <QGroupBox>

namespace sismed::app {

class CaptionedGroupBox : public QGroupBox {
public:
    explicit CaptionedGroupBox(const QString& title, QWidget* parent = nullptr);

    // Where the frame's top line runs, from the box's top.
    int frameTop() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace sismed::app
