#pragma once
// For the tests that look at real message boxes: Qt's Spanish texts
// installed as the program installs them, and a box's informative text as
// it shows.
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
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

// A warning box's list (the text area "hallazgos") as shown.
struct ListShown {
    bool found = false;
    QStringList lines;    // one a paragraph, as the area holds them
    QStringList notWhole; // wrapped although they fit the area, or inside a word
    bool wrapped = false; // some line is wrapped
    bool scrolls = false; // up and down
    bool scrollsAcross = false;
};

inline ListShown listShown(const QMessageBox& box)
{
    ListShown shown;
    const auto* area = box.findChild<QTextEdit*>(QStringLiteral("hallazgos"));
    if (!area)
        return shown;
    shown.found = true;
    QTextDocument* document = area->document();
    const qreal room = document->textWidth() - 2 * document->documentMargin();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        shown.lines << block.text();
        const QTextLayout* layout = block.layout();
        const qreal width = layout->maximumWidth() + block.blockFormat().leftMargin();
        if (layout->lineCount() > 1 && width <= room)
            shown.notWhole << block.text();
        // A wrapped line ends after a blank.
        for (int i = 0; i + 1 < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int end = line.textStart() + line.textLength();
            if (end < 1 || !block.text().at(end - 1).isSpace())
                shown.notWhole << block.text();
            shown.wrapped = true;
        }
    }
    shown.scrolls = area->verticalScrollBar()->maximum() > 0;
    shown.scrollsAcross = area->horizontalScrollBar()->maximum() > 0;
    return shown;
}

} // namespace sismed::apptest
