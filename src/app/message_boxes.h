#pragma once
// Every modal box of the program goes through here, so that a test can
// answer and inspect them instead of blocking on a real dialog.
#include <functional>

#include <QString>

#include "data/data_module.h"

namespace sismed::app {

// The program's title: the executable's file name without its extension.
QString programTitle();

class MessageBoxes {
public:
    enum class Kind {
        Plain,         // program title, no icon (key missing, export done)
        Error,         // caption "Error", error icon (configuration entry missing)
        PlatformError, // program title, error icon (an error that ended a handler)
        Warning,       // program title, warning icon (files written, with findings)
    };

    MessageBoxes();
    explicit MessageBoxes(QString title);
    virtual ~MessageBoxes() = default;
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    // What a completed export wrote: one item a line, shown below the
    // box's text, and the folder the box offers to open.
    struct Written {
        QString summary;
        QString folder;
    };

    // Each shows one modal box with an OK button and returns when it closes.
    void plain(const QString& text);
    // The plain box of a completed export, with what it wrote below its
    // text and an "Abrir carpeta" button beside OK.
    void exportDone(const QString& text, const Written& written);
    void errorDialog(const QString& text);
    // `text` is the error's own text; the box closes it with "." as
    // platformErrorText() says.
    void platformError(const QString& text);
    // The files are written, with findings. The first paragraph of `text`
    // is the box's text; what follows its first blank line, when there is
    // one, is the list below it: one item a line, blank lines between
    // groups, an indented line belonging to the group above.
    void warning(const QString& text);

    const QString& title() const { return title_; }

protected:
    // `written` is empty for every box but exportDone's.
    virtual void show(Kind kind, const QString& caption, const QString& text,
                      const Written& written) = 0;

private:
    QString title_;
};

// The data module's dialogs, shown as the window's error dialog.
class DataModuleDialogs final : public data::MessageSink {
public:
    explicit DataModuleDialogs(MessageBoxes& boxes) : boxes_(boxes) {}
    void errorDialog(const std::string& text) override;

private:
    MessageBoxes& boxes_;
};

// Opens `folder` in the desktop's file manager; false when it cannot.
using FolderOpener = std::function<bool(const QString& folder)>;
bool openFolderOnDesktop(const QString& folder);

// The real boxes (QMessageBox). Each line of an export's summary stays on
// one line, as wide as the screen allows; "Abrir carpeta" closes the box
// and opens the folder through `openFolder`; when that fails a box says
// so, and the export's box shows again with its list (without the button).
// A warning's list (objectName "hallazgos") is a read-only text
// area below its text: each line whole as far as the screen allows and
// beyond that wrapped between words, the area as tall as the list up to
// what the screen leaves and scrolled beyond; the box stays on the screen.
// Ctrl+C copies a warning box with its list.
class QtMessageBoxes final : public MessageBoxes {
public:
    explicit QtMessageBoxes(FolderOpener openFolder = openFolderOnDesktop);
    explicit QtMessageBoxes(QString title, FolderOpener openFolder = openFolderOnDesktop);

protected:
    void show(Kind kind, const QString& caption, const QString& text,
              const Written& written) override;

private:
    FolderOpener openFolder_;
};

} // namespace sismed::app
