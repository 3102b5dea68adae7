#pragma once
// A flat button that takes no focus and shows its picture above its
// caption. The caption is drawn whole, centred, never shortened.
#include <QToolButton>

namespace sismed::app {

class SpeedButton : public QToolButton {
public:
    SpeedButton(const QString& caption, const QPixmap& picture, QWidget* parent = nullptr);

    // The caption font: "Arial Narrow", or a narrowed stand-in when that
    // face is not installed.
    static QFont captionFont();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace sismed::app
