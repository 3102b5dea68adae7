// The main window on the offscreen platform: start-up defaults, server list,
// keys, tab order, the connect-step trigger, month rule and progress panel.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "app/message_boxes.h"
#include "app/month_edit.h"
#include "app/pictures.h"
#include "box_probe.h"
#include "app/rngcalvorin.h"
#include "app/speed_button.h"
#include "install/install_dir.h"
#include "install_setting.h"
#include "key_input.h"
#include "report/error.h"
#include "session/window_session.h"

using sismed::app::MessageBoxes;
using sismed::app::MonthEdit;
using sismed::app::Tfcalvorin;
using sismed::apptest::focusName;
using sismed::apptest::focusOn;
using sismed::apptest::press;

namespace {

// The caption that RecordingBoxes and the real boxes of these tests are built with. It is fixed
// here because programTitle() follows the executable's name, which for this test program is
// "app_window_tests".
const QString kTitle = QStringLiteral("reportes-sismed");
// The suite's own part of the missing-key message. The start-up test checks the box with
// startsWith(), since keyMissingShown() may hold more text after it. Other tests use it as an
// ordinary plain box text.
const QString kKeyMissing = QStringLiteral(
    "No se encontró la Clave HKEY_LOCAL_MACHINE\\Software\\QMX\\Varquel2018\\Directorio");
// What the window shows when the key is missing: the suite's message and,
// where the value is not in the registry, where this system keeps it (the
// wording is the installation layer's, tested there).
QString keyMissingShown()
{
    // Asks a freshly made platform source for its wording, so the expected text follows the system
    // the test is built for and need not be spelt out here.
    return QString::fromStdString(
        sismed::install::makePlatformInstallDirSource()->missingKeyMessage());
}
// A month field with no number in it, as MonthEdit::value() reports it. It is different from any
// month, so a comparison with it fails as soon as the field holds a value.
constexpr std::optional<int> kEmpty;
// Wraps a plain number so that the expected value has the type of MonthEdit::value(). The data
// tables need it too: a column declared as std::optional<int> takes a value of exactly that type,
// not an int.
std::optional<int> month(int v) { return v; }

bool mainWindowShown()
{
    // Searches the application's top-level widgets because start-up boxes come up while create()
    // is still building the window, when window_ does not point to it yet. A window that exists
    // but is still hidden counts as not shown.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<Tfcalvorin*>(w) && w->isVisible())
            return true;
    return false;
}

// Answers every box at once and remembers it.
class RecordingBoxes : public MessageBoxes {
public:
    // One recorded box. The tests compare these after the code under test has returned, so
    // whatever may have changed by then has to be stored at the moment of the box.
    struct Shown {
        Kind kind;
        QString title;
        QString text;
        // Whether the main window was on screen when the box came up. It tells start-up messages,
        // shown before the window, from those of a running window.
        bool windowShown;
        Written written; // empty but for an export's box
    };
    // Hands the base class the fixed caption, which then comes back in `title` for plain and
    // platform boxes; errorDialog() brings its own, "Error".
    RecordingBoxes() : MessageBoxes(kTitle) {}
    std::vector<Shown> shown;

protected:
    void show(Kind kind, const QString& caption, const QString& text,
              const Written& written) override
    {
        // Returns at once and runs no event loop, so the caller goes on as if the operator had
        // already answered. mainWindowShown() is evaluated here because a later look would tell of
        // the window after start-up, not of the moment of the box.
        shown.push_back({kind, caption, text, mainWindowShown(), written});
    }
};

// What a real box (QtMessageBoxes) showed; it is answered with OK as soon
// as it is up.
struct RealBox {
    // Stays false when show() returned without a modal box having been seen. Tests check it first,
    // since the other fields then hold nothing but their initial values.
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString informative;  // as the box holds it (rich text)
    QStringList lines;    // the informative text as shown, one line each
    bool linesWhole = true; // every line fits the box's width unwrapped
    QStringList buttons;  // captions, without their "&"
    // This list, laterLines and laterButtons grow together, one entry for each later box, so index
    // i means the same box in the three of them.
    QStringList later;    // the texts of the boxes after it
    QList<QStringList> laterLines; // and their informative texts as shown
    QList<QStringList> laterButtons; // and their buttons
};

// The first box that comes up: what it shows, then a click on the button
// captioned `answer` (OK when empty). Boxes after it are answered with OK.
RealBox answerRealBox(const std::function<void()>& show, const QString& answer = {})
{
    // A real box blocks its caller in an event loop of its own, so it has to be read and answered
    // from inside that loop. The timer does this: it is started first, show() then blocks, and the
    // ticks that run while the box is up fill `seen` and click a button, which lets show() return.
    RealBox seen;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&seen, &answer] {
        // Ticks that come before a box is up, or between two boxes, find no modal message box and
        // do nothing; the next tick looks again 10 ms later.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // A second box comes when the answer to the first one leads to more. With a desktop that
        // cannot open the folder, "Abrir carpeta" is followed by two boxes: the notice of the
        // failure and the export box again. Without an answer here show() would not return.
        if (seen.shown) {
            seen.later << box->text();
            seen.laterLines << sismed::apptest::informativeLines(*box).lines;
            QStringList captions;
            for (QAbstractButton* button : box->buttons())
                captions << button->text().remove(QLatin1Char('&'));
            seen.laterButtons << captions;
            box->button(QMessageBox::Ok)->click();
            return;
        }
        seen.shown = true;
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.informative = box->informativeText();
        // Read while the box is still open, because the lines and whether they fit depend on how
        // the box has laid out its text on the screen.
        const sismed::apptest::InformativeLines shown = sismed::apptest::informativeLines(*box);
        seen.lines = shown.lines;
        seen.linesWhole = shown.whole;
        // OK is the fallback. An empty `answer` leaves it in place, and so does a caption that no
        // button has, so the box is closed in that case too. A test that cares about a button
        // therefore also checks `buttons`.
        QAbstractButton* chosen = box->button(QMessageBox::Ok);
        for (QAbstractButton* button : box->buttons()) {
            // text() returns a copy, so taking the "&" of the keyboard mnemonic out of it leaves
            // the button itself as it is.
            const QString caption = button->text().remove(QLatin1Char('&'));
            seen.buttons << caption;
            if (caption == answer)
                chosen = button;
        }
        // Comes last: the click ends the box, and what was to be read from it has to be in `seen`
        // by then.
        chosen->click();
    });
    // Has to run before show(), which does not come back until the box is answered.
    timer.start();
    show();
    return seen;
}

// The window with its later handlers counted instead of run.
class ProbeWindow : public Tfcalvorin {
public:
    using Tfcalvorin::Tfcalvorin;
    // The counters tell how often the window called its handlers. As the overrides do not call the
    // base class, moving the focus or pressing F2 needs no database. By the rules of C++, a
    // virtual call made while Tfcalvorin is being constructed would still reach the base version
    // and not be counted.
    int ciaExits = 0;
    int exports = 0;
    int branchChanges = 0;
    // Not owned. A test points it at the list its KeySpy writes to, so that the export and the key
    // press appear in one sequence and their order can be compared.
    QStringList* log = nullptr;
    // What an export does in this test, if anything. It may throw a sismed::Error to play a
    // failing run, or look at the window while the run is under way.
    std::function<void()> onExport;

    void CiaExit() override { ++ciaExits; }
    void CboAgenciaChange() override { ++branchChanges; }
    void SpeedButton1Click() override
    {
        // Counted before onExport is called, so a run that throws is counted as well. The error
        // test relies on it: one failed and one good run make 2.
        ++exports;
        if (log)
            log->append(QStringLiteral("export"));
        // Calling an empty std::function throws std::bad_function_call, so a test without a body
        // for the export, or one that has set it back to nullptr, is left out here.
        if (onExport)
            onExport();
    }
};

// Records the key presses that reach one control.
class KeySpy : public QObject {
public:
    // `log` is kept by reference and has to outlive the spy; the tests declare the list first. Qt
    // asks the filter installed last before earlier ones on the same object, so the spy sees a key
    // before the control handles it.
    KeySpy(QWidget* control, QStringList& log) : control_(control), log_(log)
    {
        control->installEventFilter(this);
    }
    ~KeySpy() override
    {
        // The QPointer is null if the control was destroyed first, and there is then no filter
        // left to remove.
        if (control_)
            control_->removeEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Writes the control's name and the key, for instance "Cia:F2". Only presses are logged;
        // the release that belongs to a key would otherwise show up as a second entry.
        if (event->type() == QEvent::KeyPress)
            log_.append(control_->objectName() + QLatin1Char(':')
                        + QKeySequence(static_cast<QKeyEvent*>(event)->key()).toString());
        // False lets the event go on to the control, so that watching a key does not change what
        // it does.
        return false;
    }

private:
    QPointer<QWidget> control_;
    QStringList& log_;
};

} // namespace

// Each test gets its own temporary folder, installation setting, recorded boxes and data module
// from init(), but no window: the test first prepares the files and the setting, because the
// window reads them while it is constructed. It then calls create() for a hidden window or open()
// for an active one.
class WindowTest : public QObject {
    Q_OBJECT

private:
    // Made in init() and deleted in cleanup(), null between tests. The helpers that build paths
    // need it to be set.
    QTemporaryDir* tmp_ = nullptr;
    // Where the program finds its installation directory. set() gives it a text, remove() takes
    // the key away, and setNotText() stores a value that is not text.
    std::unique_ptr<sismed::test::InstallSetting> setting_;
    std::unique_ptr<RecordingBoxes> boxes_;
    // Stands between the data module and the boxes: it is built on *boxes_, and fdm_ is built on
    // it. This fixes the order in init().
    std::unique_ptr<sismed::app::DataModuleDialogs> dialogs_;
    std::unique_ptr<sismed::data::Tfdm> fdm_;
    std::unique_ptr<ProbeWindow> window_;

    // Gives the path and does not create it. In the "no file" case the test makes the folder
    // itself, so that the folder exists and the list does not.
    QString installDir() const { return tmp_->filePath(QStringLiteral("varquel")); }

    // Creates the parent folders as needed and writes the bytes as they are. A failed QVERIFY
    // marks the test as failed but returns from this helper only; its caller continues. The file
    // is closed when `file` goes out of scope.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Changes the setting only. The directory need not exist, which lets a test use a path such as
    // /opt/uno just to see it read back.
    void installAt(const QString& dir) { setting_->set(dir.toStdString()); }
    // Points the setting at installDir() as well, so a test that had changed or removed it gets a
    // consistent installation. An empty argument still creates the file, with no bytes in it.
    void writeServers(const QByteArray& bytes)
    {
        installAt(installDir());
        writeFile(installDir() + QStringLiteral("/SERVIDORES.cfg"), bytes);
    }

    // Constructs the window without showing it. Its start-up steps have run when this returns, so
    // their boxes are already in boxes_->shown and the fields hold their defaults. Files and
    // setting have to be in place before the call.
    ProbeWindow& create()
    {
        window_ = std::make_unique<ProbeWindow>(*fdm_, *boxes_);
        return *window_;
    }
    // Shows the window and waits until it is active (the focus is only
    // real from then on).
    bool showActive()
    {
        window_->show();
        window_->activateWindow();
        // Callers check the result: key and focus tests mean nothing in a window that has not
        // become active.
        return QTest::qWaitForWindowActive(window_.get());
    }
    ProbeWindow& open()
    {
        create();
        // QVERIFY contains a return without a value, which would not compile in a function that
        // returns a reference. The lambda gives it a void function to return from; after a failure
        // the test is marked as failed and the window is returned all the same.
        [&] { QVERIFY(showActive()); }();
        return *window_;
    }
    // The window with three servers and three branches to choose from.
    ProbeWindow& windowWithLists()
    {
        // The first of the three servers is the current one after start-up, and the first branch
        // becomes current as items are added to an empty combo box. Both lists therefore start at
        // index 0, which the tests with an open list count on.
        writeServers("c:\\varquel\r\ne:\\copia\r\nf:\\otra\r\n");
        ProbeWindow& w = open();
        w.CboAgencia->addItems({QStringLiteral("Todas"), QStringLiteral("Centro"),
                                QStringLiteral("Norte")});
        return w;
    }
    // Opens the drop-down list of `list` and waits until its view has the
    // keys.
    static void openList(QComboBox* list)
    {
        focusOn(list);
        list->showPopup();
        QTRY_VERIFY(list->view()->isVisible());
        // press() takes no target and acts where the focus is. Waiting for the view to have it
        // makes the following keys go to the open list and not to the closed field behind it.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list->view()));
    }
    QWidget* control(const QString& name) const
    {
        // Looks the widget up by its object name, the same name focusName() is compared with. It
        // gives null for an unknown name and needs window_ to be set.
        return window_->findChild<QWidget*>(name);
    }

private slots:
    void init()
    {
        tmp_ = new QTemporaryDir;
        QVERIFY(tmp_->isValid());
        // The setting is placed under the temporary folder, so the folder has to exist first, and
        // the tests do not touch the installation setting of the machine they run on.
        setting_ = std::make_unique<sismed::test::InstallSetting>(
            std::filesystem::path(QFile::encodeName(tmp_->path()).toStdString()));
        // With the key present, start-up brings up no box about a missing key. A test that wants
        // servers calls writeServers(), and one that wants the message removes the key.
        installAt(installDir()); // a directory without SERVIDORES.cfg
        boxes_ = std::make_unique<RecordingBoxes>();
        dialogs_ = std::make_unique<sismed::app::DataModuleDialogs>(*boxes_);
        // Built last, on the dialogs, which are built on the boxes. The window is left to the
        // test, which may still change the list or the setting.
        fdm_ = std::make_unique<sismed::data::Tfdm>(*dialogs_);
    }
    void cleanup()
    {
        // Null when the test made no window, or ended before it did.
        if (window_)
            window_->close();
        window_.reset();
        // A test that failed half-way may leave a box or another top-level widget open. Closing
        // them keeps them from holding the activation and the focus that the next test waits for.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        // Handles what the closing has queued before the next test starts, while the temporary
        // folder is still there.
        QCoreApplication::processEvents();
        // Goes before the folder it was placed in is deleted.
        setting_.reset();
        delete tmp_;
        tmp_ = nullptr;
    }

    // ------------------------------------------------------------ start-up

    void startsWithTheDefaults()
    {
        writeServers("c:\\varquel\r\ne:\\copia\r\n");
        // create() and not open(): the values checked next are those the constructor has set,
        // before showing the window could change any of them.
        ProbeWindow& w = create();

        QCOMPARE(w.Servidor->count(), 2);
        QCOMPARE(w.Servidor->itemText(0), QStringLiteral("c:\\varquel"));
        QCOMPARE(w.Servidor->itemText(1), QStringLiteral("e:\\copia"));
        QCOMPARE(w.Servidor->itemData(0, Qt::ToolTipRole).toString(),
                 QStringLiteral("c:\\varquel"));
        QCOMPARE(w.Servidor->itemData(1, Qt::ToolTipRole).toString(),
                 QStringLiteral("e:\\copia"));
        QCOMPARE(w.Servidor->toolTip(), QStringLiteral("c:\\varquel"));
        QCOMPARE(w.Servidor->currentIndex(), 0);
        // The entry as bytes from the list file, which is what the rest of the program works with;
        // the combo box holds it as converted text.
        QCOMPARE(w.servidorEntry(), std::string("c:\\varquel"));
        QCOMPARE(w.listaservidores, (std::vector<std::string>{"c:\\varquel", "e:\\copia"}));
        QCOMPARE(w.Ano->text(), QString::number(QDate::currentDate().year()));
        QCOMPARE(w.MesIni->text(), QStringLiteral("1"));
        QCOMPARE(w.MesFin->text(), QStringLiteral("3"));
        // text() and displayedText() are checked apart, so that the number held by the field and
        // the one the operator sees are both covered.
        QCOMPARE(w.MesIni->displayedText(), QStringLiteral("1"));
        QCOMPARE(w.MesFin->displayedText(), QStringLiteral("3"));
        QCOMPARE(w.Tusua->text(), QString());
        QCOMPARE(w.TClave->text(), QString());
        QCOMPARE(w.Cia->text(), QString());
        QCOMPARE(w.CboAgencia->count(), 0);
        QCOMPARE(w.idsucursal, std::string("0"));
        QVERIFY(w.Panel5->isHidden());
        QVERIFY(boxes_->shown.empty());

        QVERIFY(showActive());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Servidor));
        // Showing the window and giving Servidor the focus must not look like leaving Cia or Ano,
        // which would start a connect step before anything has been typed.
        QCOMPARE(w.ciaExits, 0);
        QCOMPARE(w.exports, 0);
    }

    void emptyServerListShowsNoText_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("empty file") << true;
        QTest::newRow("no file") << false;
    }
    // An empty list file and a missing one end alike: no entries, no selection, an empty server
    // entry and no box. That MesFin reads "3" shows that start-up went on to its later steps.
    void emptyServerListShowsNoText()
    {
        QFETCH(bool, fileExists);
        if (fileExists) {
            writeServers("");
        } else {
            QDir().mkpath(installDir());
        }
        ProbeWindow& w = create();
        QCOMPARE(w.Servidor->count(), 0);
        // No entry gives index -1, while an entry that is an empty line gives index 0 with an
        // empty text, as the next test shows.
        QCOMPARE(w.Servidor->currentIndex(), -1);
        QCOMPARE(w.Servidor->currentText(), QString());
        QCOMPARE(w.Servidor->toolTip(), QString());
        QCOMPARE(w.servidorEntry(), std::string());
        QVERIFY(boxes_->shown.empty());
        QCOMPARE(w.MesFin->text(), QStringLiteral("3"));
    }

    void emptyFirstEntryIsSelected()
    {
        // An empty line is an entry of its own, so this makes two: "" and "srv:/datos". The line
        // end after the last entry does not add a third.
        writeServers("\r\nsrv:/datos\r\n");
        ProbeWindow& w = create();
        QCOMPARE(w.Servidor->count(), 2);
        QCOMPARE(w.Servidor->currentIndex(), 0);
        QCOMPARE(w.Servidor->currentText(), QString());
    }

    void entriesKeepTheirBytes()
    {
        // 0xE9 and 0xF1 are one byte each in the file and are shown as é and ñ. servidorEntry()
        // has to give back those single bytes, where UTF-8 would have two for each letter. The
        // blanks around the second entry belong to it and are not trimmed.
        writeServers("\xE9quipo:/d\xF1\r\n  blancos  \r\n");
        ProbeWindow& w = create();
        QCOMPARE(w.Servidor->itemText(0), QString::fromUtf8("équipo:/dñ"));
        QCOMPARE(w.Servidor->itemData(0, Qt::ToolTipRole).toString(),
                 QString::fromUtf8("équipo:/dñ"));
        QCOMPARE(w.Servidor->toolTip(), QString::fromUtf8("équipo:/dñ"));
        QCOMPARE(w.servidorEntry(), std::string("\xE9quipo:/d\xF1"));
        // A selection made by the program moves the entry and the tooltip along too, not just one
        // made with the keys.
        w.Servidor->setCurrentIndex(1);
        QCOMPARE(w.servidorEntry(), std::string("  blancos  "));
        QCOMPARE(w.Servidor->toolTip(), QStringLiteral("  blancos  "));
    }

    void directoryEndingInSeparatorStillFindsTheList()
    {
        // The entry ends in a lone LF here, which is accepted like the CR LF of the other tests.
        writeServers("a\n");
        // The list's path is built from the directory and the file name, and a separator already
        // at the end must not keep the file from being found.
        installAt(installDir() + QLatin1Char('/'));
        ProbeWindow& w = create();
        QCOMPARE(w.Servidor->count(), 1);
        QCOMPARE(w.Servidor->currentText(), QStringLiteral("a"));
    }

    void missingKeyShowsItsMessageBeforeTheWindow()
    {
        setting_->remove();
        ProbeWindow& w = create();
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        const auto& box = boxes_->shown.front();
        QCOMPARE(box.kind, MessageBoxes::Kind::Plain);
        QCOMPARE(box.title, kTitle);
        QCOMPARE(box.text, keyMissingShown());
        QVERIFY(box.text.startsWith(kKeyMissing));
        // The box came during create(), so the operator reads it before there is a window.
        QVERIFY(!box.windowShown);

        // A missing key leaves the server list empty but does not stop start-up: year and months
        // get their defaults as usual. A value of the wrong type, in the next test, does stop it.
        QCOMPARE(w.Servidor->count(), 0);
        QCOMPARE(w.Ano->text(), QString::number(QDate::currentDate().year()));
        QCOMPARE(w.MesIni->text(), QStringLiteral("1"));
        QCOMPARE(w.MesFin->text(), QStringLiteral("3"));

        QVERIFY(showActive());
        // The look-up is not remembered. The two calls add one box each to the one from start-up,
        // which makes three, and each call returns an empty directory.
        QCOMPARE(w.diraplicacion(), std::string());
        QCOMPARE(w.diraplicacion(), std::string());
        QCOMPARE(boxes_->shown.size(), std::size_t(3)); // every look-up tells again
        QVERIFY(boxes_->shown.back().windowShown);
        QCOMPARE(boxes_->shown.back().text, keyMissingShown());
    }

    void invalidValueEndsStartUpAndKeepsTheInitialServer()
    {
        // The key exists but its value cannot be read as text. This is raised as an error and not
        // treated as a missing key, so it comes as a PlatformError box.
        setting_->setNotText();
        ProbeWindow& w = create();
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        const auto& box = boxes_->shown.front();
        QCOMPARE(box.kind, MessageBoxes::Kind::PlatformError);
        QCOMPARE(box.title, kTitle);
        // This text ends in a quotation mark and is shown without a final period, while "Unable to
        // complete network request" is shown with one added.
        QCOMPARE(box.text, QStringLiteral("Invalid data type for 'Directorio'"));
        QVERIFY(!box.windowShown);

        // The list was not loaded, so the single entry the field starts with is still there,
        // together with its tooltip and its value as bytes.
        QCOMPARE(w.Servidor->count(), 1);
        QCOMPARE(w.Servidor->currentText(), QStringLiteral("c:\\varquel"));
        QCOMPARE(w.Servidor->itemData(0, Qt::ToolTipRole).toString(),
                 QStringLiteral("c:\\varquel"));
        QCOMPARE(w.Servidor->toolTip(), QStringLiteral("c:\\varquel"));
        QCOMPARE(w.servidorEntry(), std::string("c:\\varquel"));
        QCOMPARE(w.idsucursal, std::string("0"));
        QCOMPARE(w.Ano->text(), QString()); // the remaining steps were skipped
        QCOMPARE(w.MesIni->value(), kEmpty);
        QCOMPARE(w.MesFin->value(), kEmpty);

        QVERIFY(showActive()); // the window opens all the same
        // Outside start-up the same error reaches the caller as an exception, and a caller of
        // diraplicacion() has to be ready for it. QFAIL covers the case that nothing is thrown.
        try {
            w.diraplicacion();
            QFAIL("no error");
        } catch (const sismed::Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Invalid data type for 'Directorio'"));
        }
    }

    void directoryIsLookedUpAfreshEachTime()
    {
        // The setting is changed while the window exists, and the second call already sees it. The
        // text comes back as stored, with its closing "/" kept.
        installAt(QStringLiteral("/opt/uno"));
        ProbeWindow& w = create();
        QCOMPARE(w.diraplicacion(), std::string("/opt/uno"));
        installAt(QStringLiteral("/opt/dos/"));
        QCOMPARE(w.diraplicacion(), std::string("/opt/dos/"));
        QVERIFY(boxes_->shown.empty());
    }

    // Two entries too long for the field, alike but for the port at their
    // end: the field keeps its width and every entry tells its whole text
    // as a tooltip, in the open list and on the field itself.
    void longServerEntriesShowTheirWholeTextAsTooltips()
    {
        const QString first = QStringLiteral(
            "servidor-principal.drogueria.local:/var/lib/firebird/varquel-puerto-3050");
        const QString second = QStringLiteral(
            "servidor-principal.drogueria.local:/var/lib/firebird/varquel-puerto-3051");
        writeServers(first.toUtf8() + "\r\n" + second.toUtf8() + "\r\n");
        ProbeWindow& w = open();
        QCOMPARE(w.Servidor->width(), 120);
        // A condition of the test itself: if the text fitted into 120 pixels, the checks of the
        // tooltips and of the wide list would prove nothing.
        QVERIFY(w.Servidor->fontMetrics().horizontalAdvance(first) > 120);
        QCOMPARE(w.Servidor->count(), 2);
        QCOMPARE(w.Servidor->itemText(0), first);
        QCOMPARE(w.Servidor->itemText(1), second);
        QCOMPARE(w.Servidor->itemData(0, Qt::ToolTipRole).toString(), first);
        QCOMPARE(w.Servidor->itemData(1, Qt::ToolTipRole).toString(), second);
        QCOMPARE(w.Servidor->toolTip(), first);

        // The open list is wide enough for every entry whole (the two differ
        // only at their end), and shows each entry's tooltip over it.
        w.Servidor->showPopup();
        QTRY_VERIFY(w.Servidor->view()->isVisible());
        QCOMPARE(w.Servidor->width(), 120);
        QAbstractItemView* view = w.Servidor->view();
        // Without elision a row that is too narrow would cut its text instead of showing dots, so
        // the loop below also compares widths.
        QCOMPARE(view->textElideMode(), Qt::ElideNone);
        for (int row = 0; row < 2; ++row) {
            // Two checks for each row: its rectangle lies inside the visible part of the list, so
            // no sideways scrolling is needed, and it is wider than the text. The message lists
            // the widths involved, since a failure depends on fonts and style.
            const QRect item = view->visualRect(view->model()->index(row, 0));
            QVERIFY2(view->viewport()->rect().contains(item),
                     qPrintable(QStringLiteral("item %1, viewport %2, view %3 min %4, popup %5")
                                    .arg(item.width())
                                    .arg(view->viewport()->width())
                                    .arg(view->width())
                                    .arg(view->minimumWidth())
                                    .arg(view->window()->width())));
            QVERIFY(item.width() > view->fontMetrics().horizontalAdvance(first));
        }
        for (int row = 0; row < 2; ++row) {
            const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
            // Sends the event that Qt sends after the pointer has rested on an item, so the test
            // needs neither a real pointer nor the delay. It goes to the viewport, where an item
            // view receives its pointer events.
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(view->viewport(), &help);
            QTRY_COMPARE(QToolTip::text(), row == 0 ? first : second);
        }
        // Takes the tooltip and then the list away, so that the Down key further on reaches the
        // closed field.
        QToolTip::hideText();
        w.Servidor->hidePopup();
        QTRY_VERIFY(!w.Servidor->view()->isVisible());

        // The field's own tooltip follows the operator's choice.
        focusOn(w.Servidor);
        press(Qt::Key_Down);
        QCOMPARE(w.Servidor->currentIndex(), 1);
        QCOMPARE(w.Servidor->toolTip(), second);
        QCOMPARE(w.servidorEntry(), second.toStdString());
        QCOMPARE(w.Servidor->width(), 120);
    }

    // ------------------------------------------------------------- controls

    void controlsCarryTheirNamesAndTexts()
    {
        ProbeWindow& w = create();
        QCOMPARE(w.windowTitle(), QStringLiteral("Reportes SISMED"));
        QCOMPARE(w.size(), QSize(347, 287));
        QVERIFY(!w.windowIcon().isNull());
        // family() gives the family that was asked for, also where the system has no such font and
        // draws with another, so this holds on any machine.
        QCOMPARE(w.font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(w.font().pointSize(), 8);

        // control() and focusName() work with these object names, so renaming one in the window
        // breaks the tests that look it up as well.
        const QStringList names{"Servidor", "Tusua", "TClave", "Cia", "Ano", "MesIni", "MesFin",
                                "CboAgencia", "Panel5", "SpeedButton1", "SpeedButton2",
                                "GroupBox1", "GroupBox2", "Panel1", "Panel2", "Label2", "Label11"};
        for (const QString& name : names)
            QVERIFY2(control(name), qPrintable(name));

        QCOMPARE(w.GroupBox1->title(), QStringLiteral("Origen:"));
        QCOMPARE(w.GroupBox2->title(), QStringLiteral("Parámetros "));
        QCOMPARE(w.Label2->text(),
                 QStringLiteral("Este programa genera los informes de precios de compra y "
                                "precios de venta para el SISMED"));
        QVERIFY(w.Label2->wordWrap());
        QCOMPARE(w.Label11->text(), QStringLiteral("Revision: 2018/11/19"));
        QCOMPARE(w.SpeedButton1->text(), QStringLiteral("F2: Exportar"));
        QCOMPARE(w.SpeedButton2->text(), QStringLiteral("Esc: Cancelar"));
        QCOMPARE(w.Panel5->text(), QStringLiteral("Generando informe. espere un momento..."));

        // The captions beside the fields are found by their text among the window's labels. Their
        // trailing blanks are part of the expected text.
        QStringList labels;
        for (const QLabel* label : w.findChildren<QLabel*>())
            labels << label->text();
        for (const char* text : {"Servidor : ", "Usuario : ", "Clave : ", "Compañía:", "Año:",
                                 "Mes Ini:", "Mes fin:", "Agencia:"})
            QVERIFY2(labels.contains(QString::fromUtf8(text)), text);

        QCOMPARE(w.TClave->echoMode(), QLineEdit::Password);
        QVERIFY(!w.Servidor->isEditable());
        QVERIFY(!w.CboAgencia->isEditable());
        QCOMPARE(w.CboAgencia->maxVisibleItems(), 4);
        QCOMPARE(w.CboAgencia->insertPolicy(), QComboBox::InsertAtBottom);
        // The buttons must not take the focus. If a click on "F2: Exportar" did, the field being
        // edited would lose it, and in Cia or Ano that would run CiaExit().
        QCOMPARE(w.SpeedButton1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(w.SpeedButton2->focusPolicy(), Qt::NoFocus);
        QCOMPARE(w.SpeedButton1->iconSize(), QSize(46, 32));
        QCOMPARE(w.SpeedButton1->font().family(), QStringLiteral("Arial Narrow"));
    }

    void progressPanelCoversTheLowerSourceFields()
    {
        ProbeWindow& w = open();
        QCOMPARE(w.Panel5->parentWidget(), static_cast<QWidget*>(&w));
        // The panel is wider than the window leaves room for: 16 + 337 = 353, while the window is
        // 347 wide. Text must therefore keep clear of the last pixels, which the next test checks.
        QCOMPARE(w.Panel5->geometry(), QRect(16, 92, 337, 41));
        QCOMPARE(w.Panel5->font().pointSize(), 10);
        QCOMPARE(w.Panel5->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        QVERIFY(w.Panel5->isHidden());

        w.showProgress(QStringLiteral("Conectando a la base de datos 01 ..."));
        QVERIFY(w.Panel5->isVisible());
        QCOMPARE(w.Panel5->text(), QStringLiteral("Conectando a la base de datos 01 ..."));
        for (QWidget* covered : {static_cast<QWidget*>(w.TClave), static_cast<QWidget*>(w.Cia)}) {
            // childAt() gives the topmost child at a point, so getting Panel5 at the centre of a
            // field proves that the panel lies over it and is not hidden behind the group box.
            const QPoint centre = covered->mapTo(&w, covered->rect().center());
            QCOMPARE(w.childAt(centre), static_cast<QWidget*>(w.Panel5));
        }
        QCOMPARE(w.Panel5->geometry(), QRect(16, 92, 337, 41)); // one line: as at rest
        w.hideProgress();
        QVERIFY(w.Panel5->isHidden());
    }

    // Whatever the panel says, with "Cancelar" shown or not: all its text
    // shows, none of it under the button or beyond the window's edge, and
    // the panel never reaches the "Parámetros " caption (it grows upwards
    // instead, over the source fields it covers anyway).
    void progressPanelShowsAllItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cancel");
        // Each count starts with a line break and is added to a caption, so the longest rows have
        // at least three lines.
        const QString counts = QStringLiteral("\nprecios de venta: 1.000.000 filas"
                                              "\nprecios de compra: 734.208 filas");
        const QString exporting = QString::fromStdString(sismed::session::WindowSession::kExportCaption);
        QTest::newRow("connecting") << QString::fromStdString(
            sismed::session::WindowSession::connectCaption("01")) << true;
        QTest::newRow("exporting") << exporting << true;
        QTest::newRow("one count") << exporting + QStringLiteral("\nprecios de venta: 1.000.000 filas")
                                   << true;
        QTest::newRow("both counts") << exporting + counts << true;
        QTest::newRow("waiting, both counts")
            << QString::fromStdString(sismed::session::WindowSession::kWaitCaption) + counts << true;
        QTest::newRow("cancelling, both counts")
            << QString::fromStdString(sismed::session::WindowSession::kCancellingCaption) + counts << true;
        QTest::newRow("both counts, no button") << exporting + counts << false;
    }

    void progressPanelShowsAllItsText()
    {
        QFETCH(QString, text);
        QFETCH(bool, cancel);
        ProbeWindow& w = open();
        w.Cancelar->setVisible(cancel);
        w.showProgress(text);
        QCOMPARE(w.Panel5->text(), text);
        QVERIFY(w.Panel5->isVisible());
        const QRect textRoom = w.Panel5->contentsRect();
        // Works out the rectangle the text takes when it is wrapped to the label's own area with
        // the label's own alignment. A text that is too tall or has a word that is too wide gives
        // a rectangle reaching outside textRoom, and contains() then fails.
        const QRect needed = w.Panel5->fontMetrics().boundingRect(
            textRoom, int(w.Panel5->alignment()) | Qt::TextWordWrap, text);
        QVERIFY2(textRoom.contains(needed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                           .arg(needed.x())
                                                           .arg(needed.y())
                                                           .arg(needed.width())
                                                           .arg(needed.height())));
        // Within the part of the panel the window shows.
        QVERIFY(w.Panel5->mapTo(&w, textRoom.topRight()).x() < w.width());
        if (cancel) {
            QVERIFY(w.Cancelar->isVisible());
            // "Cancelar" sits inside the panel, so its geometry and the panel's contents rectangle
            // use the same coordinates and can be compared directly.
            QVERIFY(!w.Cancelar->geometry().intersects(textRoom));
            QVERIFY(w.Cancelar->mapTo(&w, w.Cancelar->rect().topRight()).x() < w.width());
            QVERIFY(w.Panel5->rect().contains(w.Cancelar->geometry()));
        }
        // bottom() of a QRect is y + height - 1. At rest that is 92 + 41 - 1 = 132; a taller panel
        // has to move its top up, not its bottom down.
        QVERIFY2(w.Panel5->geometry().bottom() < w.GroupBox2->y(),
                 qPrintable(QString::number(w.Panel5->geometry().bottom())));
        // Still over the password and the company code.
        for (QWidget* covered : {static_cast<QWidget*>(w.TClave), static_cast<QWidget*>(w.Cia)}) {
            const QPoint centre = covered->mapTo(&w, covered->rect().center());
            QVERIFY(w.Panel5->geometry().contains(centre));
        }
        w.hideProgress();
        w.Cancelar->hide();
    }

    // Each group's title sits on its frame's top line, which runs above the
    // first row of fields, not through it.
    void groupTitlesSitOnTheirFrames()
    {
        ProbeWindow& w = open();
        for (const auto& [group, firstRow] :
             {std::pair<QGroupBox*, QWidget*>{w.GroupBox1, w.Servidor}, {w.GroupBox2, w.Ano}}) {
            // grab() draws the group into a picture, so the test looks at what the style really
            // paints and not at sizes the style reports.
            const QImage image = group->grab().toImage();
            const QColor background = group->palette().color(QPalette::Window);
            // The frame's top line: the first row drawn across the right half
            // of the group, where no title is.
            int line = -1;
            for (int y = 0; y < image.height() && line < 0; ++y) {
                int drawn = 0;
                // Counts the pixels of this row that differ from the background, leaving out the
                // last four columns at the corner of the frame.
                for (int x = image.width() / 2; x < image.width() - 4; ++x)
                    drawn += image.pixelColor(x, y) != background;
                // Nine tenths of the columns must be drawn. For a group 300 wide, columns 150 to
                // 295 are looked at, 146 in all, and 146 * 9 / 10 = 131, so 132 drawn pixels make
                // a line. Side borders and letters stay far below that.
                if (drawn > (image.width() / 2 - 4) * 9 / 10)
                    line = y;
            }
            QVERIFY2(line >= 0, qPrintable(group->objectName()));
            QVERIFY2(line < firstRow->y(), qPrintable(QStringLiteral("%1: line %2, fields at %3")
                                                        .arg(group->objectName())
                                                        .arg(line)
                                                        .arg(firstRow->y())));
            // The title's letters above and below that line: on it.
            const int titleWidth = group->fontMetrics().horizontalAdvance(group->title());
            // The starting values make the final check fail when no dark pixel is found: top is
            // then the full height and bottom is -1.
            int top = image.height(), bottom = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 8; x < 8 + titleWidth; ++x)
                    if (image.pixelColor(x, y).lightness() < 96) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            QVERIFY2(top < line && line < bottom,
                     qPrintable(QStringLiteral("%1: title %2..%3, line %4")
                                    .arg(group->objectName())
                                    .arg(top)
                                    .arg(bottom)
                                    .arg(line)));
        }
    }

    // At start-up the focus is on Servidor and its mark shows, before any
    // key has moved it.
    void focusMarkShowsOnServidorAtStartUp()
    {
        ProbeWindow& w = open();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Servidor));
        // Taken while Servidor has the focus and compared with a second picture without it. If no
        // mark were painted, the two would be equal and the last check would fail.
        const QImage focused = w.Servidor->grab().toImage();
        w.Tusua->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(!w.Servidor->hasFocus());
        QVERIFY(w.Servidor->grab().toImage() != focused);
    }

    void buttonPicturesAndIcon()
    {
        const QImage exportImage = sismed::app::exportPicture().toImage();
        const QImage cancelImage = sismed::app::cancelPicture().toImage();
        QCOMPARE(exportImage.size(), QSize(46, 32));
        QCOMPARE(cancelImage.size(), QSize(46, 32));
        QVERIFY(exportImage.hasAlphaChannel());
        QCOMPARE(exportImage.pixelColor(0, 0).alpha(), 0); // transparent around
        // Counts the fully opaque pixels that are clearly red; a true condition adds 1. More than
        // 100 of the picture's 46 * 32 = 1472 pixels are asked for, so the check does not depend
        // on exact shades.
        int red = 0;
        for (int y = 0; y < cancelImage.height(); ++y)
            for (int x = 0; x < cancelImage.width(); ++x) {
                const QColor c = cancelImage.pixelColor(x, y);
                red += c.alpha() == 255 && c.red() > 180 && c.green() < 80 && c.blue() < 80;
            }
        QVERIFY2(red > 100, qPrintable(QString::number(red)));
        QVERIFY(!sismed::app::programIcon().availableSizes().isEmpty());
    }

    void programTitleIsTheExecutableName()
    {
        QCOMPARE(sismed::app::programTitle(), QStringLiteral("app_window_tests"));
    }

    // Qt's standard buttons as the program shows them: in Spanish, from the
    // translations beside the program (Windows) or Qt's own (Linux).
    void qtTextsAreSpanish()
    {
        const sismed::apptest::SpanishQtTexts spanish;
        QVERIFY(spanish.loaded);
        QMessageBox box;
        // The box is not shown; creating its standard buttons is enough to give them their texts.
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')),
                 QStringLiteral("Aceptar"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')),
                 QStringLiteral("Cancelar"));
        // The fields' own menus (right click) too.
        QLineEdit edit;
        // The caller owns the menu that createStandardContextMenu() returns, hence the unique_ptr.
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        // The text of such an action can carry its shortcut after a tab. The part before the tab
        // is kept, and the "&" is removed, so that the plain word is left to compare.
        QStringList actions;
        for (const QAction* action : menu->actions())
            actions << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(actions.contains(QStringLiteral("Deshacer")), qPrintable(actions.join('|')));
        QVERIFY2(actions.contains(QStringLiteral("Pegar")), qPrintable(actions.join('|')));
    }

    void messageBoxesCarryTheirCaptions()
    {
        // A recorder of its own, used directly: what is tested is how the base class turns its
        // public calls into kind, caption and text before it calls show().
        RecordingBoxes boxes;
        const MessageBoxes::Written written{QStringLiteral("Carpeta: /datos"),
                                            QStringLiteral("/datos")};
        boxes.exportDone(QStringLiteral("Archivos de precios y compras generados exitosamente."),
                         written);
        boxes.errorDialog(QStringLiteral("No se encontró la configuración NIT COMPANIA"));
        boxes.platformError(QStringLiteral("Unable to complete network request"));
        boxes.platformError(QString());
        QCOMPARE(boxes.shown.size(), std::size_t(4));
        QCOMPARE(boxes.shown[0].kind, MessageBoxes::Kind::Plain);
        QCOMPARE(boxes.shown[0].title, kTitle);
        QCOMPARE(boxes.shown[0].text,
                 QStringLiteral("Archivos de precios y compras generados exitosamente."));
        QCOMPARE(boxes.shown[0].written.summary, written.summary);
        QCOMPARE(boxes.shown[0].written.folder, written.folder);
        QCOMPARE(boxes.shown[1].kind, MessageBoxes::Kind::Error);
        QCOMPARE(boxes.shown[1].title, QStringLiteral("Error"));
        QCOMPARE(boxes.shown[1].text, QStringLiteral("No se encontró la configuración NIT COMPANIA"));
        QCOMPARE(boxes.shown[2].kind, MessageBoxes::Kind::PlatformError);
        QCOMPARE(boxes.shown[2].title, kTitle);
        // The period is added by the box. An empty message, checked next, stays empty and does not
        // become a lone period.
        QCOMPARE(boxes.shown[2].text, QStringLiteral("Unable to complete network request."));
        QCOMPARE(boxes.shown[3].text, QString());

        boxes.plain(kKeyMissing);
        boxes.warning(QStringLiteral("Hay filas con PRMIN mayor que PRMAX"));
        QCOMPARE(boxes.shown.size(), std::size_t(6));
        QCOMPARE(boxes.shown[4].kind, MessageBoxes::Kind::Plain);
        QCOMPARE(boxes.shown[5].kind, MessageBoxes::Kind::Warning);
        // Starts at 1 because box 0 is the export's, the one kind of box that carries what was
        // written.
        for (std::size_t i = 1; i < boxes.shown.size(); ++i) {
            QCOMPARE(boxes.shown[i].written.summary, QString());
            QCOMPARE(boxes.shown[i].written.folder, QString());
        }
    }

    // The real box of a completed export, in Spanish as the program shows
    // it: its text, what was written below it with every line whole (a
    // branch's blank and the path's separators break nothing), "Abrir
    // carpeta" beside "Aceptar". The button hands the folder to the
    // desktop; when the desktop cannot open it, a box says so.
    void realExportBoxListsWhatWasWrittenAndOpensTheFolder()
    {
        const sismed::apptest::SpanishQtTexts spanish;
        QVERIFY(spanish.loaded);
        QStringList opened;
        // Captured by reference, so the test can change the desktop's answer between boxes without
        // building the boxes anew.
        bool opens = true;
        sismed::app::QtMessageBoxes boxes(kTitle, [&](const QString& folder) {
            opened << folder;
            return opens;
        });
        const QString done =
            QStringLiteral("Archivos de precios y compras generados exitosamente.");
        // The box holds its informative text as rich text. The "<", ">" and "&" of this name would
        // be taken for markup if they were not escaped, and its blank and slashes are places where
        // a line could break.
        const QString folder = QStringLiteral("/srv/varquel/instalaci\u00f3n <2025> & cia");
        const QStringList lines{
            QStringLiteral("Carpeta: ") + folder,
            QStringLiteral("Per\u00edodo: enero a marzo de 2025"),
            QStringLiteral("Compa\u00f1\u00eda: 01, NIT 800123456-5"),
            QStringLiteral("Agencia: SUCURSAL USAQU\u00c9N"),
            QStringLiteral("Precios de venta, 1.000.000 filas: "
                           "MED113MVEN20250331NI000800123456SUSUCURSAL USAQU\u00c9N.txt"),
            QStringLiteral("Precios de compra, 734.208 filas: "
                           "MED114MCOM20250331NI000800123456SUSUCURSAL USAQU\u00c9N.txt")};
        const MessageBoxes::Written written{lines.join(QLatin1Char('\n')), folder};

        RealBox box = answerRealBox([&] { boxes.exportDone(done, written); });
        QVERIFY(box.shown);
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.title, kTitle);
        QCOMPARE(box.text, done);
        QCOMPARE(box.lines, lines); // markup characters of the folder shown as such
        QVERIFY2(box.linesWhole, qPrintable(box.informative));
        QCOMPARE(box.buttons.size(), 2);
        QVERIFY2(box.buttons.contains(QStringLiteral("Aceptar")), qPrintable(box.buttons.join('|')));
        QVERIFY2(box.buttons.contains(QStringLiteral("Abrir carpeta")),
                 qPrintable(box.buttons.join('|')));
        QCOMPARE(opened, QStringList()); // "Aceptar" opens nothing

        box = answerRealBox([&] { boxes.exportDone(done, written); },
                            QStringLiteral("Abrir carpeta"));
        QVERIFY(box.shown);
        QCOMPARE(opened, QStringList{folder});

        // The desktop has no file manager: the operator hears of it, and
        // the box with the list of files comes back (without the button
        // that failed), so that nothing of it is lost.
        opens = false;
        box = answerRealBox([&] { boxes.exportDone(done, written); },
                            QStringLiteral("Abrir carpeta"));
        // One call from the box before and one from this one: the folder was handed over again,
        // and this time it was refused.
        QCOMPARE(opened.size(), 2);
        QCOMPARE(box.later, (QStringList{QStringLiteral("No se pudo abrir la carpeta ") + folder +
                                             QLatin1Char('.'),
                                         done}));
        // The number is checked first because the next lines take the second later box by index.
        // That one is the export box come back, with the same lines and with "Aceptar" alone.
        QCOMPARE(box.laterLines.size(), 2);
        QCOMPARE(box.laterLines[1], lines);
        QCOMPARE(box.laterButtons[1], QStringList{QStringLiteral("Aceptar")});
    }

    // The real warning box of an export with findings: the first paragraph
    // is the box's text, the list below it is in the text area "hallazgos",
    // every line of it whole: on one line when the screen is wide enough
    // for it, else wrapped between words only. The area scrolls when the
    // list is taller than the screen leaves, and the box stays on the
    // screen. Ctrl+C copies the box with its list.
    void realWarningBoxShowsEveryFindingWhole_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<int>("scrolls"); // 1 it does, 0 it does not, -1 as the screen allows
        const QString sales = QStringLiteral("MED113MVEN20250331NI000800123456.txt (precios de venta):");
        const QString purchases =
            QStringLiteral("MED114MCOM20250331NI000800123456SUSUCURSAL USAQU\u00c9N.txt "
                           "(precios de compra):");
        // %1 is filled in with the line number, so one pattern serves the short rows and the long
        // lists.
        const QString prices = QStringLiteral(
            "  l\u00ednea %1: el precio m\u00ednimo (95) es mayor que el precio m\u00e1ximo (90.5)");
        QTest::newRow("one finding") << QStringList{sales, prices.arg(2)} << 0;
        // Wider than the screen: wrapped between words.
        const QString wide = QStringLiteral(
            "  el nombre del archivo no tiene la forma que pide SISMED: MED113MVEN, el a\u00f1o, el "
            "mes y el \u00faltimo d\u00eda del período, NI y el NIT de 12 d\u00edgitos, SU y la "
            "sucursal cuando es de una sola, y .txt; la sucursal del nombre del archivo "
            "(SUCURSAL USAQU\u00c9N) no es la del encabezado (SUCURSAL CHAPINERO)");
        QTest::newRow("a line wider than the screen")
            << QStringList{sales, wide, prices.arg(2)} << 0;
        // Both files, ten findings and how many more each, and a file
        // outside the folder, named by its whole path.
        QStringList both{sales};
        for (int line = 2; line < 12; ++line)
            both << prices.arg(line);
        both << QStringLiteral("  y 25 problemas m\u00e1s (35 en total)") << QString() << purchases;
        for (int line = 2; line < 12; ++line)
            both << QStringLiteral("  l\u00ednea %1: el canal debe tener 3 caracteres y tiene 4 "
                                   "(\"ABCD\")")
                        .arg(line);
        both << QStringLiteral("  y 1 problema m\u00e1s (11 en total)") << QString()
             << QStringLiteral("/otra/carpeta/MED114MCOM20250331NI000800123456.txt (precios de compra):")
             << prices.arg(2);
        QTest::newRow("both files, more than are listed") << both << -1;
        // More lines than any screen has room for.
        QStringList tall{sales};
        for (int line = 2; line < 200; ++line)
            tall << prices.arg(line);
        QTest::newRow("a list taller than the screen") << tall << 1;
    }
    void realWarningBoxShowsEveryFindingWhole()
    {
        QFETCH(QStringList, list);
        QFETCH(int, scrolls);
        const sismed::apptest::SpanishQtTexts spanish;
        QVERIFY(spanish.loaded);
        const QString first = QStringLiteral(
            "Los archivos se generaron, pero la revisi\u00f3n encontr\u00f3 datos que SISMED puede "
            "rechazar. Se escribieron tal como los entreg\u00f3 la base de datos; no se cambi\u00f3 "
            "nada. Revise y corrija estos datos en el ERP, y genere los archivos de nuevo antes de "
            "enviarlos.");
        sismed::app::QtMessageBoxes boxes(kTitle, [](const QString&) { return true; });

        // Filled in from the timer while the box is open, because the layout, the position and the
        // clipboard have to be read before the box is answered.
        struct Seen {
            bool shown = false;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            QString text;
            sismed::apptest::ListShown list;
            bool onScreen = false;
            QString copied;
        } seen;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A box can be the active modal widget before it is visible. Its lines and position
            // would not be final then, so the timer waits for a later tick.
            if (!box || seen.shown || !box->isVisible())
                return;
            seen.shown = true;
            seen.icon = box->icon();
            seen.text = box->text();
            seen.list = sismed::apptest::listShown(*box);
            seen.onScreen = box->screen()->availableGeometry().contains(box->frameGeometry());
            // Sent to the box itself, as when the operator presses Ctrl+C in it. The clipboard is
            // read at once, before the box closes.
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            seen.copied = QApplication::clipboard()->text();
            box->button(QMessageBox::Ok)->click();
        });
        timer.start();
        // The blank line separates the two parts: what stands before it becomes the box's text,
        // the rest goes to the list.
        boxes.warning(first + QStringLiteral("\n\n") + list.join(QLatin1Char('\n')));

        QVERIFY(seen.shown);
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QCOMPARE(seen.text, first);
        QStringList shown;
        // listShown() is expected to give the lines without their indent, so the expected ones are
        // trimmed too; the empty line between two files stays as an empty entry.
        for (const QString& line : list)
            shown << line.trimmed();
        QVERIFY(seen.list.found);
        QCOMPARE(seen.list.lines, shown);
        QVERIFY2(seen.list.notWhole.isEmpty(),
                 qPrintable(seen.list.notWhole.join(QLatin1Char('|'))));
        // Just one row has a line too wide for the screen, and it is the one expected to wrap. Its
        // name is compared here, so it has to be changed in both places.
        QCOMPARE(seen.list.wrapped,
                 QTest::currentDataTag() == QByteArray("a line wider than the screen"));
        QVERIFY(!seen.list.scrollsAcross);
        if (scrolls >= 0)
            QCOMPARE(seen.list.scrolls, scrolls == 1);
        QVERIFY(seen.onScreen);
        // The copy holds the first paragraph, a line of dashes and the list as it was passed in,
        // with the indent that `shown` leaves out.
        QVERIFY2(seen.copied.contains(first + QStringLiteral("\n---------------------------\n") +
                                      list.join(QLatin1Char('\n'))),
                 qPrintable(seen.copied));
    }

    // The other boxes: their text alone, OK alone.
    void realBoxesWithoutAnExportHaveOnlyTheirText()
    {
        const sismed::apptest::SpanishQtTexts spanish;
        QVERIFY(spanish.loaded);
        sismed::app::QtMessageBoxes boxes(kTitle, [](const QString&) { return true; });
        // Pairs a call with the icon its box must have. The text with "<b>" goes through as an
        // ordinary message, and none of these boxes may have an informative text or a second
        // button.
        const std::vector<std::pair<std::function<void()>, QMessageBox::Icon>> cases{
            {[&] { boxes.plain(kKeyMissing); }, QMessageBox::NoIcon},
            {[&] { boxes.errorDialog(QStringLiteral("x")); }, QMessageBox::Critical},
            {[&] { boxes.platformError(QStringLiteral("<b>y</b>")); }, QMessageBox::Critical},
            {[&] { boxes.warning(QStringLiteral("z")); }, QMessageBox::Warning},
        };
        for (const auto& [show, icon] : cases) {
            const RealBox box = answerRealBox(show);
            QVERIFY(box.shown);
            QCOMPARE(box.icon, icon);
            QCOMPARE(box.informative, QString());
            QCOMPARE(box.buttons, QStringList{QStringLiteral("Aceptar")});
        }
    }

    // The password field echoes "*" for each character under any style,
    // also where a style sheet of the program asks for another character.
    void passwordEchoesAnAsteriskForEachCharacter_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("platform style") << QString() << QString();
        QTest::newRow("Fusion") << QStringLiteral("Fusion") << QString();
        QTest::newRow("Windows") << QStringLiteral("Windows") << QString();
        QTest::newRow("program sheet")
            << QString() << QStringLiteral("QLineEdit { color: navy; }");
        QTest::newRow("program sheet asking for bullets")
            << QStringLiteral("Windows")
            << QStringLiteral("QLineEdit { lineedit-password-character: 9679; }");
    }
    // The style or the program's sheet is set before the window is made;
    // then, with the window running, the style changes and a program sheet
    // asking for bullets comes.
    void passwordEchoesAnAsteriskForEachCharacter()
    {
        QFETCH(QString, style);
        QFETCH(QString, sheet);
        const QString oldStyle = QApplication::style()->name();
        const QString oldSheet = qApp->styleSheet();
        // A failing check returns from the test early, so the old style and sheet are put back by
        // a guard. It is set up before the first change, as both belong to the whole application
        // and would reach the tests that follow.
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(oldSheet);
            QApplication::setStyle(oldStyle);
        });
        if (!style.isEmpty())
            QVERIFY(QApplication::setStyle(style));
        if (!sheet.isEmpty())
            qApp->setStyleSheet(sheet);

        // Opened after the style and the sheet are set, so the field is built under them.
        ProbeWindow& w = open();
        focusOn(w.TClave);
        QTest::keyClicks(w.TClave, QStringLiteral("abc"));
        QCOMPARE(w.TClave->text(), QStringLiteral("abc"));
        QCOMPARE(w.TClave->displayText(), QStringLiteral("***"));
        QCOMPARE(w.TClave->echoMode(), QLineEdit::Password);
        // Whatever makes the field echo asterisks must leave its look alone: still no frame, and
        // the same font as the user field.
        QVERIFY(!w.TClave->hasFrame());
        QCOMPARE(w.TClave->font(), w.Tusua->font());

        // Switches to Windows in the row that began with Fusion and to Fusion in the other rows,
        // now that the field exists and has text in it.
        const QString other = style == QLatin1String("Fusion") ? QStringLiteral("Windows")
                                                               : QStringLiteral("Fusion");
        QVERIFY(QApplication::setStyle(other));
        // Typing one more character makes the field work out its display text anew under the
        // changed style: four characters, four asterisks.
        QTest::keyClick(w.TClave, Qt::Key_D);
        QCOMPARE(w.TClave->text(), QStringLiteral("abcd"));
        QCOMPARE(w.TClave->displayText(), QStringLiteral("****"));

        qApp->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 9679; }"));
        QTest::keyClick(w.TClave, Qt::Key_E);
        QCOMPARE(w.TClave->displayText(), QStringLiteral("*****"));
    }

    // ---------------------------------------------------------- focus, keys

    void tabVisitsTheFieldsInOrder()
    {
        open();
        QTRY_COMPARE(focusName(), QStringLiteral("Servidor"));
        QStringList forward;
        // There are eight fields, so eight Tabs lead once round and back to Servidor, and eight
        // steps backwards do the same in reverse. The branch list comes right after Cia, as
        // leaving Cia is what fills it.
        for (int i = 0; i < 8; ++i) {
            press(Qt::Key_Tab);
            forward << focusName();
        }
        QCOMPARE(forward, QStringList({"Tusua", "TClave", "Cia", "CboAgencia", "Ano", "MesIni",
                                       "MesFin", "Servidor"}));
        QStringList backward;
        for (int i = 0; i < 8; ++i) {
            // Qt reports Shift+Tab as the key Backtab with the Shift modifier, not as Tab.
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            backward << focusName();
        }
        QCOMPARE(backward, QStringList({"MesFin", "MesIni", "Ano", "CboAgencia", "Cia", "TClave",
                                        "Tusua", "Servidor"}));
    }

    void enterMovesToTheNextField_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("keypad");
        // The six fields that Enter leaves. MesIni and MesFin are not among them; the test after
        // this one covers them.
        const std::pair<const char*, const char*> moves[] = {
            {"Servidor", "Tusua"}, {"Tusua", "TClave"},     {"TClave", "Cia"},
            {"Cia", "CboAgencia"}, {"CboAgencia", "Ano"}, {"Ano", "MesIni"}};
        for (const auto& [from, to] : moves) {
            QTest::addRow("%s return", from) << from << to << false;
            QTest::addRow("%s keypad enter", from) << from << to << true;
        }
    }
    void enterMovesToTheNextField()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, keypad);
        open();
        focusOn(control(from));
        QStringList reached;
        // Installed once the field has the focus, to see whether the field itself gets the key.
        KeySpy spy(control(from), reached);
        // The two Enter keys are different keys for Qt: Key_Return on the main block, and
        // Key_Enter with the keypad modifier on the number pad. The window has to handle both.
        if (keypad)
            press(Qt::Key_Enter, Qt::KeypadModifier);
        else
            press(Qt::Key_Return);
        QCOMPARE(focusName(), to);
        // Enter is used up by the window before the field sees it. If it came through, the field
        // would act on it as well as losing the focus.
        QVERIFY2(reached.isEmpty(), qPrintable(reached.join(',')));
    }

    void enterInTheMonthFieldsStays_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("MesIni") << "MesIni";
        QTest::newRow("MesFin") << "MesFin";
    }
    void enterInTheMonthFieldsStays()
    {
        QFETCH(QString, field);
        open();
        focusOn(control(field));
        press(Qt::Key_Return);
        press(Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(focusName(), field);
    }

    void f2ExportsFirstAndTheFieldStillGetsTheKey()
    {
        ProbeWindow& w = open();
        QStringList log;
        w.log = &log;
        focusOn(w.Cia);
        KeySpy spy(w.Cia, log);
        press(Qt::Key_F2);
        QCOMPARE(w.exports, 1);
        // The shared list shows the order: the export runs first, and the key is then passed on to
        // the field instead of being used up, unlike Enter.
        QCOMPARE(log, QStringList({"export", "Cia:F2"}));
        QCOMPARE(focusName(), QStringLiteral("Cia"));
        QCOMPARE(w.ciaExits, 0); // the focus did not move
    }

    void f2WorksFromEveryField_data()
    {
        QTest::addColumn<QString>("field");
        for (const char* f : {"Servidor", "Tusua", "TClave", "Cia", "CboAgencia", "Ano", "MesIni",
                              "MesFin"})
            QTest::newRow(f) << f;
    }
    void f2WorksFromEveryField()
    {
        QFETCH(QString, field);
        ProbeWindow& w = open();
        focusOn(control(field));
        press(Qt::Key_F2);
        QCOMPARE(w.exports, 1);
        QCOMPARE(focusName(), field);
    }

    void exportButtonDoesNotTakeTheFocus()
    {
        ProbeWindow& w = open();
        focusOn(w.Ano);
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        QCOMPARE(w.exports, 1);
        QCOMPARE(focusName(), QStringLiteral("Ano"));
        QCOMPARE(w.ciaExits, 0);
    }

    void modifiedF2AndEscDoNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifier");
        const std::pair<const char*, Qt::KeyboardModifier> mods[] = {
            {"Shift", Qt::ShiftModifier}, {"Ctrl", Qt::ControlModifier}, {"Alt", Qt::AltModifier}};
        for (const auto& [name, mod] : mods) {
            // Key and modifier are stored as int to match the columns and are turned back into
            // Qt's types when the key is pressed.
            QTest::addRow("%s+F2", name) << int(Qt::Key_F2) << int(mod);
            QTest::addRow("%s+Esc", name) << int(Qt::Key_Escape) << int(mod);
        }
    }
    void modifiedF2AndEscDoNothing()
    {
        QFETCH(int, key);
        QFETCH(int, modifier);
        ProbeWindow& w = open();
        // Set up before the key is pressed, since a spy records only the signals that come after
        // it was made.
        QSignalSpy closed(&w, &Tfcalvorin::closed);
        focusOn(w.Tusua);
        press(Qt::Key(key), Qt::KeyboardModifiers(modifier));
        QCOMPARE(w.exports, 0);
        QCOMPARE(closed.count(), 0);
        QVERIFY(w.isVisible());
    }

    void escClosesFromAnyField_data()
    {
        QTest::addColumn<QString>("field");
        for (const char* f : {"Servidor", "Tusua", "TClave", "Cia", "CboAgencia", "Ano", "MesIni",
                              "MesFin"})
            QTest::newRow(f) << f;
    }
    void escClosesFromAnyField()
    {
        QFETCH(QString, field);
        ProbeWindow& w = open();
        QSignalSpy closed(&w, &Tfcalvorin::closed);
        focusOn(control(field));
        press(Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.exports, 0);
        // Cia and Ano are among the fields tried: closing the window from them does not count as
        // leaving the field, so no connect step starts on the way out.
        QCOMPARE(w.ciaExits, 0);
        QVERIFY(boxes_->shown.empty()); // no question asked
    }

    void cancelButtonAndCloseBoxClose()
    {
        ProbeWindow& w = open();
        QSignalSpy closed(&w, &Tfcalvorin::closed);
        QTest::mouseClick(w.SpeedButton2, Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w.isVisible());

        // Closing only hides this window; the object lives on and can be shown again. The spy's
        // count runs on, so the second close gives 2.
        QVERIFY(showActive());
        QVERIFY(w.close()); // the close box takes the same path
        QCOMPARE(closed.count(), 2);
        QVERIFY(!w.isVisible());
    }

    // ------------------------------------------------------------- CiaExit

    void leavingCiaOrAnoRunsCiaExit_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("how");
        // Four ways out of each of the two fields, eight rows in all: forwards, backwards, with
        // Enter and with the mouse.
        for (const char* field : {"Cia", "Ano"})
            for (const char* how : {"tab", "backtab", "enter", "click"})
                QTest::addRow("%s %s", field, how) << field << how;
    }
    void leavingCiaOrAnoRunsCiaExit()
    {
        QFETCH(QString, field);
        QFETCH(QString, how);
        ProbeWindow& w = open();
        focusOn(control(field));
        // Getting into the field must not count, so that the 1 at the end comes from leaving it.
        QCOMPARE(w.ciaExits, 0);
        if (how == QLatin1String("tab"))
            press(Qt::Key_Tab);
        else if (how == QLatin1String("backtab"))
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        else if (how == QLatin1String("enter"))
            press(Qt::Key_Return);
        else
            QTest::mouseClick(w.Tusua, Qt::LeftButton);
        QVERIFY(focusName() != field);
        QCOMPARE(w.ciaExits, 1);
    }

    void leavingOtherFieldsDoesNotRunCiaExit()
    {
        ProbeWindow& w = open();
        // Goes from Servidor over Tusua to TClave, then from MesIni over MesFin to Servidor. Both
        // walks stay clear of Cia and Ano, so the count has to remain 0.
        focusOn(w.Servidor);
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("TClave"));
        focusOn(w.MesIni);
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("Servidor"));
        QCOMPARE(w.ciaExits, 0);
    }

    void anotherWindowTakingActivationDoesNotRunCiaExit()
    {
        ProbeWindow& w = open();
        focusOn(w.Cia);

        // A second top-level window takes the activation, and with it the application's focus. Cia
        // loses the keyboard, but the operator has not moved to another field of the main window.
        QWidget other;
        auto* edit = new QLineEdit(&other);
        edit->setFocus();
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
        QCOMPARE(w.ciaExits, 0);

        other.close();
        QVERIFY(showActive());
        // Waits for the focus to return to Cia on its own. Neither going nor coming back may
        // count; the Tab after it is the first real exit.
        QTRY_COMPARE(focusName(), QStringLiteral("Cia"));
        QCOMPARE(w.ciaExits, 0);

        press(Qt::Key_Tab);
        QCOMPARE(w.ciaExits, 1);
    }

    void messageBoxTakingActivationDoesNotRunCiaExit()
    {
        ProbeWindow& w = open();
        focusOn(w.Ano);

        QMessageBox box(QMessageBox::Critical, kTitle, QStringLiteral("x"), QMessageBox::Ok, &w);
        // show() and not exec(), so the test goes on while the box is up. This is the case of an
        // error box over Ano, which must not start another connect step.
        box.show();
        box.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QCOMPARE(w.ciaExits, 0);
        box.accept();

        QVERIFY(showActive());
        QTRY_COMPARE(focusName(), QStringLiteral("Ano"));
        QCOMPARE(w.ciaExits, 0);
        QTest::mouseClick(w.Tusua, Qt::LeftButton);
        QCOMPARE(w.ciaExits, 1);
    }

    // ------------------------------------------------------------ branches

    void branchChangeOnlyOnTheOperatorsChoice()
    {
        ProbeWindow& w = open();
        w.CboAgencia->addItems({QStringLiteral("Todas"), QStringLiteral("Centro"),
                                QStringLiteral("Norte")});
        // Index changes made by the program, such as filling the list, must not run the branch
        // handler. Only the operator's Up key, from index 2 to 1, does so.
        w.CboAgencia->setCurrentIndex(0);
        w.CboAgencia->setCurrentIndex(2);
        QCOMPARE(w.branchChanges, 0);

        focusOn(w.CboAgencia);
        press(Qt::Key_Up);
        QCOMPARE(w.CboAgencia->currentText(), QStringLiteral("Centro"));
        QCOMPARE(w.branchChanges, 1);
    }

    void typingDropsTheBranchListDown()
    {
        ProbeWindow& w = open();
        w.CboAgencia->addItems({QStringLiteral("Todas"), QStringLiteral("Centro"),
                                QStringLiteral("Norte")});
        focusOn(w.CboAgencia);
        // The letter opens the list and highlights the entry that begins with it, without choosing
        // it yet. Enter in the view makes the choice, which is why the handler has run exactly
        // once at the end.
        QTest::keyClick(w.CboAgencia, Qt::Key_N, Qt::NoModifier);
        QTRY_VERIFY(w.CboAgencia->view()->isVisible());
        QCOMPARE(w.CboAgencia->view()->currentIndex().data().toString(), QStringLiteral("Norte"));

        QTest::keyClick(w.CboAgencia->view(), Qt::Key_Return);
        QTRY_VERIFY(!w.CboAgencia->view()->isVisible());
        QCOMPARE(w.CboAgencia->currentText(), QStringLiteral("Norte"));
        QCOMPARE(w.branchChanges, 1);
        // The same Enter must not have reached the window and done anything more there.
        QVERIFY(w.isVisible());
    }

    void openBranchListShowsFourRows()
    {
        ProbeWindow& w = open();
        // Seven entries, more than the four that maxVisibleItems() allows, so the height of the
        // list is set by that limit and not by its contents.
        for (int i = 0; i < 7; ++i)
            w.CboAgencia->addItem(QStringLiteral("Sucursal %1").arg(i));
        w.CboAgencia->showPopup();
        QTRY_VERIFY(w.CboAgencia->view()->isVisible());
        const int row = w.CboAgencia->view()->sizeHintForRow(0);
        const int shown = w.CboAgencia->view()->viewport()->height();
        // Four whole rows and less than a fifth, which leaves room for a few pixels of margin.
        // With rows of 18 pixels the height has to be from 72 to 89.
        QVERIFY2(shown >= 4 * row && shown < 5 * row,
                 qPrintable(QStringLiteral("%1 for rows of %2").arg(shown).arg(row)));
        w.CboAgencia->hidePopup();
    }

    // The list opened by typing: Esc closes it and the window, and the
    // entry only highlighted in the list was not chosen.
    void escInTheOpenListClosesTheListAndTheWindow()
    {
        ProbeWindow& w = open();
        QSignalSpy closed(&w, &Tfcalvorin::closed);
        w.CboAgencia->addItems({QStringLiteral("Todas"), QStringLiteral("Centro")});
        focusOn(w.CboAgencia);
        QTest::keyClick(w.CboAgencia, Qt::Key_C, Qt::NoModifier);
        QTRY_VERIFY(w.CboAgencia->view()->isVisible());
        QTest::keyClick(w.CboAgencia->view(), Qt::Key_Escape);
        // No waiting here: the list and the window have to be closed when the key press has been
        // handled.
        QVERIFY(!w.CboAgencia->view()->isVisible());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.CboAgencia->currentText(), QStringLiteral("Todas"));
        QCOMPARE(w.branchChanges, 0);
        QCOMPARE(w.exports, 0);
    }

    // F2 and Esc with a drop-down list open (opened with showPopup, the keys
    // sent where the focus then is: the list's view): the list closes first,
    // then F2 exports and Esc closes the window, as with the list closed.
    void f2AndEscActWithTheListOpen_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        for (const char* field : {"Servidor", "CboAgencia"}) {
            QTest::addRow("%s F2", field) << field << int(Qt::Key_F2);
            QTest::addRow("%s Esc", field) << field << int(Qt::Key_Escape);
        }
    }
    void f2AndEscActWithTheListOpen()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        ProbeWindow& w = windowWithLists();
        auto* list = qobject_cast<QComboBox*>(control(field));
        QVERIFY(list);
        QSignalSpy closed(&w, &Tfcalvorin::closed);
        // Empty until an export runs, so the comparison below tells "the list was closed" from "no
        // export ran".
        std::optional<bool> openDuringExport;
        w.onExport = [&] { openDuringExport = list->view()->isVisible(); };

        openList(list);
        press(Qt::Key_Down); // highlighted in the list, not chosen
        QVERIFY(list->view()->isVisible());
        press(Qt::Key(key));

        QVERIFY(!list->view()->isVisible());
        // The Down key moved the highlight to the second entry only. Closing the list with F2 or
        // Esc drops it, so the export works with the entry chosen before.
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(w.branchChanges, 0);
        QCOMPARE(w.ciaExits, 0);
        QVERIFY(boxes_->shown.empty());
        if (key == Qt::Key_F2) {
            QCOMPARE(w.exports, 1);
            QCOMPARE(openDuringExport, std::optional<bool>(false));
            QCOMPARE(closed.count(), 0);
            QVERIFY(w.isVisible());
            // The focus goes back to the field after the list has closed, which may take a moment,
            // hence the wait.
            QTRY_COMPARE(focusName(), field);
            // And F2 again, with the list closed: one more run, no more.
            press(Qt::Key_F2);
            QCOMPARE(w.exports, 2);
        } else {
            QCOMPARE(closed.count(), 1);
            QVERIFY(!w.isVisible());
            QCOMPARE(w.exports, 0);
        }
    }

    // An error of the run started in the open list is shown as any other.
    void f2InTheOpenListShowsTheRunsError()
    {
        writeServers("c:\\varquel\r\ne:\\copia\r\n");
        ProbeWindow& w = open();
        // Throws where a failing query would. The error has to be caught before it leaves the
        // window's event handling, as Qt does not support exceptions passing through its event
        // loop.
        w.onExport = [] {
            throw sismed::Error(
                sismed::ErrorKind::Query, "CRepprecios: Unable to complete network request");
        };
        focusOn(w.Servidor);
        w.Servidor->showPopup();
        QTRY_VERIFY(w.Servidor->view()->isVisible());
        QTest::keyClick(w.Servidor->view(), Qt::Key_F2);
        QCOMPARE(w.exports, 1);
        // The key was first caught in the popup and then led to the export, yet the error must be
        // shown once, not once for each step on that way.
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        QCOMPARE(boxes_->shown[0].kind, MessageBoxes::Kind::PlatformError);
        QCOMPARE(boxes_->shown[0].text,
                 QStringLiteral("CRepprecios: Unable to complete network request."));
        QVERIFY(!w.Servidor->view()->isVisible());
        QVERIFY(w.isVisible());
    }

    void modifiedF2AndEscDoNothingInTheOpenList_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifier");
        const std::pair<const char*, Qt::KeyboardModifier> mods[] = {
            {"Shift", Qt::ShiftModifier}, {"Ctrl", Qt::ControlModifier}, {"Alt", Qt::AltModifier}};
        for (const char* field : {"Servidor", "CboAgencia"}) {
            // Two lists, three modifiers and two keys: twelve rows. The plain keys are in
            // f2AndEscActWithTheListOpen.
            for (const auto& [name, mod] : mods) {
                QTest::addRow("%s %s+F2", field, name) << field << int(Qt::Key_F2) << int(mod);
                QTest::addRow("%s %s+Esc", field, name) << field << int(Qt::Key_Escape) << int(mod);
            }
        }
    }
    void modifiedF2AndEscDoNothingInTheOpenList()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(int, modifier);
        ProbeWindow& w = windowWithLists();
        auto* list = qobject_cast<QComboBox*>(control(field));
        QVERIFY(list);
        QSignalSpy closed(&w, &Tfcalvorin::closed);
        openList(list);
        press(Qt::Key(key), Qt::KeyboardModifiers(modifier));
        QCOMPARE(w.exports, 0);
        QCOMPARE(closed.count(), 0);
        QVERIFY(w.isVisible());
        QVERIFY(list->view()->isVisible()); // the list as before
        // The list is still open by design, so the test closes it itself.
        list->hidePopup();
    }

    // Every other key is the open list's: the arrows move, Enter chooses.
    void arrowsAndEnterChooseInTheOpenList_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("enter");
        for (const char* field : {"Servidor", "CboAgencia"}) {
            QTest::addRow("%s return", field) << field << int(Qt::Key_Return);
            QTest::addRow("%s keypad enter", field) << field << int(Qt::Key_Enter);
        }
    }
    void arrowsAndEnterChooseInTheOpenList()
    {
        QFETCH(QString, field);
        QFETCH(int, enter);
        ProbeWindow& w = windowWithLists();
        auto* list = qobject_cast<QComboBox*>(control(field));
        QVERIFY(list);
        QSignalSpy closed(&w, &Tfcalvorin::closed);
        openList(list);
        // The highlight goes 0, 1, 2 and back to 1, so the choice expected below is index 1. Going
        // too far and back shows that both arrows work in the list.
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        press(Qt::Key_Up);
        QVERIFY(list->view()->isVisible());
        press(Qt::Key(enter), enter == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QTRY_VERIFY(!list->view()->isVisible());
        QCOMPARE(list->currentIndex(), 1);
        // Choosing a server has no part in the branch handler, so the count is 1 for CboAgencia
        // and 0 for Servidor.
        QCOMPARE(w.branchChanges, field == QLatin1String("CboAgencia") ? 1 : 0);
        if (field == QLatin1String("Servidor")) {
            QCOMPARE(w.servidorEntry(), std::string("e:\\copia"));
            QCOMPARE(w.Servidor->toolTip(), QStringLiteral("e:\\copia"));
        }
        QCOMPARE(w.exports, 0);
        QCOMPARE(closed.count(), 0);
        QVERIFY(w.isVisible());
        QTRY_COMPARE(focusName(), field); // Enter chose; it did not move on
    }

    // ------------------------------------------------------------- months

    void startMonthPullsTheEndMonth_data()
    {
        // The rule, as the rows spell it out: when the start month changes and the end is empty or
        // lies before it, the end becomes start + 2, but at most 12. Start 5 with end 3 gives 7,
        // and 11 gives 12, not 13. An end equal to the start or later stays, and an empty start
        // changes nothing.
        QTest::addColumn<std::optional<int>>("end");
        QTest::addColumn<std::optional<int>>("start");
        QTest::addColumn<std::optional<int>>("result");
        QTest::newRow("5 with end 3") << month(3) << month(5) << month(7);
        QTest::newRow("10 with end 3") << month(3) << month(10) << month(12);
        QTest::newRow("11 with end 3") << month(3) << month(11) << month(12);
        QTest::newRow("12 with end 3") << month(3) << month(12) << month(12);
        QTest::newRow("2 with end 6") << month(6) << month(2) << month(6);
        QTest::newRow("equal") << month(6) << month(6) << month(6);
        QTest::newRow("4 with empty end") << kEmpty << month(4) << month(6);
        QTest::newRow("1 with empty end") << kEmpty << month(1) << month(3);
        QTest::newRow("empty start") << month(3) << kEmpty << month(3);
        QTest::newRow("both empty") << kEmpty << kEmpty << kEmpty;
    }
    void startMonthPullsTheEndMonth()
    {
        QFETCH(std::optional<int>, end);
        QFETCH(std::optional<int>, start);
        QFETCH(std::optional<int>, result);
        ProbeWindow& w = create();
        // Start-up leaves 1 in the start month. It is emptied first so that setting it below is a
        // change in the row that starts with 1 too, and so that setting the end has no start month
        // beside it.
        w.MesIni->setValue(kEmpty);
        w.MesFin->setValue(end);
        w.MesIni->setValue(start);
        QCOMPARE(w.MesFin->value(), result);
    }

    void endMonthSetBelowStartIsKept()
    {
        ProbeWindow& w = create();
        w.MesIni->setValue(5);
        QCOMPARE(w.MesFin->value(), month(7));
        // The rule runs when the start changes, not when the end does. An end before the start is
        // therefore kept as the operator set it, and the start stays at 5.
        w.MesFin->setValue(2);
        QCOMPARE(w.MesFin->value(), month(2));
        QCOMPARE(w.MesIni->value(), month(5));
    }

    void typingTheStartMonthDigitByDigit()
    {
        ProbeWindow& w = open();
        w.MesIni->setValue(kEmpty);
        w.MesFin->setValue(3);
        focusOn(w.MesIni);
        // The rule runs after each digit. "1" makes the start 1, and the end of 3 is not before
        // it, so it stays. "2" makes the start 12, which lies after 3: 12 + 2 is held at 12.
        QTest::keyClick(w.MesIni, Qt::Key_1);
        QCOMPARE(w.MesIni->value(), month(1));
        QCOMPARE(w.MesFin->value(), month(3));
        QTest::keyClick(w.MesIni, Qt::Key_2);
        QCOMPARE(w.MesIni->value(), month(12));
        QCOMPARE(w.MesFin->value(), month(12));
    }

    void steppingTheStartMonthRunsTheRule()
    {
        ProbeWindow& w = open();
        // Start first, then end: the start of 3 leaves the end at 3, and the end is then set to 5.
        // The first two Up keys reach 4 and 5, neither beyond the end. The third reaches 6, and
        // the end moves to 6 + 2 = 8.
        w.MesIni->setValue(3);
        w.MesFin->setValue(5);
        focusOn(w.MesIni);
        press(Qt::Key_Up);
        press(Qt::Key_Up);
        QCOMPARE(w.MesFin->value(), month(5));
        press(Qt::Key_Up);
        QCOMPARE(w.MesIni->value(), month(6));
        QCOMPARE(w.MesFin->value(), month(8));
    }

    void endMonthHasNoRule()
    {
        ProbeWindow& w = create();
        // The start of 8 lies after the default end of 3 and moves it to 10. Setting the end to 1
        // afterwards must not pull the start down with it.
        w.MesIni->setValue(8);
        QCOMPARE(w.MesFin->value(), month(10));
        w.MesFin->setValue(1);
        QCOMPARE(w.MesIni->value(), month(8));
    }

    // -------------------------------------------------------------- errors

    void errorInAHandlerIsShownAndHidesTheProgressPanel()
    {
        ProbeWindow& w = open();
        // Plays a run that fails while its progress is on screen. The window has to take the panel
        // down itself, as the run does not get as far as hideProgress().
        w.onExport = [&w] {
            w.showProgress(QStringLiteral("Generando archivo de precios de venta..."));
            // Makes sure the panel was up, so that finding it hidden afterwards means something.
            // If this failed, the lambda would return without throwing.
            QVERIFY(w.Panel5->isVisible());
            throw sismed::Error(
                sismed::ErrorKind::Query, "CRepprecios: Unable to complete network request");
        };
        focusOn(w.Cia);
        press(Qt::Key_F2);
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        QCOMPARE(boxes_->shown[0].kind, MessageBoxes::Kind::PlatformError);
        QCOMPARE(boxes_->shown[0].title, kTitle);
        QCOMPARE(boxes_->shown[0].text,
                 QStringLiteral("CRepprecios: Unable to complete network request."));
        QVERIFY(boxes_->shown[0].windowShown);
        QVERIFY(w.Panel5->isHidden());
        QVERIFY(w.isVisible());

        w.onExport = nullptr; // a new run can start at once
        // Started with the mouse this time. The second run is counted and brings no new box, so
        // the failed one has left nothing behind that blocks a new export.
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        QCOMPARE(w.exports, 2);
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots as tests.
// WindowTest is declared in this .cpp with Q_OBJECT, so the file that moc generates for it has to
// be included here at the end.
QTEST_MAIN(WindowTest)
#include "window_tests.moc"
