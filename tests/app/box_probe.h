#pragma once
// For the tests that look at real message boxes: Qt's Spanish texts
// installed as the program installs them, and a box's informative text as
// it shows.
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTextDocument>
#include <QTranslator>

#include "app/qt_texts.h"

namespace sismed::apptest {

// Qt's Spanish texts (loadQtTexts) for the life of the object.
class SpanishQtTexts {
    QTranslator texts_; // before `loaded`, which loads it

public:
    SpanishQtTexts() : loaded(app::loadQtTexts(texts_))
    {
        if (loaded)
            QCoreApplication::installTranslator(&texts_);
    }
    ~SpanishQtTexts() { QCoreApplication::removeTranslator(&texts_); }
    SpanishQtTexts(const SpanishQtTexts&) = delete;
    SpanishQtTexts& operator=(const SpanishQtTexts&) = delete;

    const bool loaded;
};

// The lines of a box's informative text as shown, and whether each fits
// the label's width without wrapping.
struct InformativeLines {
    QStringList lines;
    bool whole = true;
};

inline InformativeLines informativeLines(const QMessageBox& box)
{
    InformativeLines shown;
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!label)
        return shown;
    QTextDocument document;
    document.setHtml(label->text());
    shown.lines = document.toPlainText().split(QLatin1Char('\n'));
    for (const QString& line : shown.lines)
        shown.whole &= label->fontMetrics().horizontalAdvance(line) <= label->width();
    return shown;
}

} // namespace sismed::apptest
