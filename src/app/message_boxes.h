#pragma once
// Every modal box of the program goes through here, so that a test can
// answer and inspect them instead of blocking on a real dialog.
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

    // Each shows one modal box with an OK button and returns when it closes.
    // `details`, when not empty, is the plain box's detailed text (the
    // written files' paths after an export), one item a line.
    void plain(const QString& text, const QString& details = {});
    void errorDialog(const QString& text);
    // `text` is the error's own text; the box closes it with "." as
    // platformErrorText() says.
    void platformError(const QString& text);
    void warning(const QString& text);

    const QString& title() const { return title_; }

protected:
    // `details` is empty for every box but a plain one given details.
    virtual void show(Kind kind, const QString& caption, const QString& text,
                      const QString& details) = 0;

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

// The real boxes (QMessageBox).
class QtMessageBoxes final : public MessageBoxes {
public:
    using MessageBoxes::MessageBoxes;

protected:
    void show(Kind kind, const QString& caption, const QString& text,
              const QString& details) override;
};

} // namespace sismed::app
