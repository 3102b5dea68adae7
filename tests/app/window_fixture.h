#pragma once
// The main window on real company databases, on the offscreen platform.
//
// Every test gets an installation of its own in a temporary folder:
//   <root>/xdg/QMX/Varquel2018.conf   Directorio = <root>/varquel
//   <root>/varquel/SERVIDORES.cfg     one entry: <root>/servidor
//   <root>/servidor/datos/<code>/varquel.fdb   the company databases
// and a data module and a main window of its own; every message box is
// recorded instead of shown.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "accented_company.h"
#include "app/message_boxes.h"
#include "app/month_edit.h"
#include "app/rngcalvorin.h"
#include "data/data_module.h"
#include "files.h"
#include "key_input.h"
#include "report/error.h"
#include "report/text.h"
#include "session/error_advice.h"
#include "test_support.h"

namespace sismed::wintest {

namespace fs = std::filesystem;
using app::MessageBoxes;
using app::Tfcalvorin;
using apptest::focusName;
using apptest::focusOn;
using apptest::press;
using test::writeBytes;

// One box the window showed, and whether the progress panel was on screen
// at that moment.
struct ShownBox {
    MessageBoxes::Kind kind;
    QString title;
    QString text;
    bool panelVisible;
    MessageBoxes::Written written; // empty but for an export's box
};

// Answers every box at once and remembers it.
class RecordingBoxes : public MessageBoxes {
public:
    std::vector<ShownBox> shown;
    QPointer<QWidget> panel; // the progress panel, once the window exists

    // "kind|title|text" of every box, for messages of failed comparisons
    // (what an export wrote left out).
    QStringList summary() const
    {
        QStringList out;
        for (const ShownBox& box : shown)
            out << QStringLiteral("%1|%2|%3").arg(int(box.kind)).arg(box.title, box.text);
        return out;
    }

protected:
    void show(Kind kind, const QString& caption, const QString& text,
              const Written& written) override
    {
        shown.push_back({kind, caption, text, panel && panel->isVisible(), written});
    }
};

// Every paint of the progress panel: its caption, and what `probe` tells of
// the window at that moment.
class PanelWatch : public QObject {
public:
    struct Paint {
        QString caption;
        QString probe;
    };

    PanelWatch(QLabel* panel, std::function<QString()> probe = {})
        : panel_(panel), probe_(std::move(probe))
    {
        panel->installEventFilter(this);
    }
    ~PanelWatch() override
    {
        if (panel_)
            panel_->removeEventFilter(this);
    }

    std::vector<Paint> paints;

    QStringList captions() const
    {
        QStringList out;
        for (const Paint& p : paints)
            if (out.isEmpty() || out.back() != p.caption)
                out << p.caption;
        return out;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == panel_ && event->type() == QEvent::Paint && panel_->isVisible())
            paints.push_back({panel_->text(), probe_ ? probe_() : QString()});
        return false;
    }

private:
    QPointer<QLabel> panel_;
    std::function<QString()> probe_;
};

// Database text of a column in the Firebird character set `charsetId` as
// people read it: UTF-8 columns as UTF-8, the single-byte ones one byte a
// character (the fixtures keep to U+0000..U+00FF there, where Latin-1 and
// Windows-1252 agree).
inline QString shown(const std::string& bytes, int charsetId)
{
    if (charsetId == sismed::charset::Utf8 || charsetId == sismed::charset::UnicodeFss)
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// UTF-8 text of a test (a file name, a branch name) as a QString.
inline QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// An error box's text for an error of `cause` whose own text is `text`:
// the Spanish lead of the cause, a blank line, then `text`.
inline QString withLead(sismed::ErrorCause cause, const QString& text,
                        const std::string& detail = {},
                        const std::optional<data::CompanyLogin>& shown = {})
{
    return utf8(sismed::session::errorAdvice(cause, detail, shown).value()) +
           QStringLiteral("\n\n") + text;
}

// The box of F2 with nothing connected, user, password and company typed.
inline QString noCompanyWithAllTyped()
{
    return withLead(sismed::ErrorCause::NoCompanyConnected,
                    QStringLiteral("CConfiguracion: Cannot perform this operation on a closed "
                                   "dataset."),
                    {}, data::CompanyLogin{"servidor", "01", "usuario", "clave"});
}

// Files and their bytes as readable text, CR and LF spelt out, for
// comparisons whose failures should show the difference.
inline QString describe(const std::map<std::string, std::string>& files)
{
    QString out;
    for (const auto& [name, bytes] : files) {
        out += QString::fromStdString(name) + QStringLiteral(":\n");
        for (const char c : bytes) {
            if (c == '\r')
                out += QStringLiteral("<CR>");
            else if (c == '\n')
                out += QStringLiteral("<LF>\n");
            else
                out += QChar(uchar(c));
        }
        out += QStringLiteral("<EOF>\n");
    }
    return out;
}

inline QStringList texts(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// The fixture. A Qt Test class derives from it and calls setUp() from its
// init() and tearDown() from its cleanup().
class WindowOnDatabase : public QObject {
protected:
    std::unique_ptr<test::TempDir> tmp_;
    fs::path installDir_;
    fs::path serverDir_;
    std::unique_ptr<RecordingBoxes> boxes_;
    std::unique_ptr<app::DataModuleDialogs> dialogs_;
    std::unique_ptr<data::Tfdm> fdm_;
    std::unique_ptr<Tfcalvorin> window_;

    fs::path settingsFile() const { return tmp_->path() / "xdg" / "QMX" / "Varquel2018.conf"; }

    void setUp()
    {
        tmp_ = std::make_unique<test::TempDir>();
        installDir_ = tmp_->path() / "varquel";
        serverDir_ = tmp_->path() / "servidor";
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(QString::fromStdString(
                                       (tmp_->path() / "xdg").string())));
        installAt(installDir_.string());
        writeServers(serverDir_.string() + "\r\n");
        fs::create_directories(serverDir_);
        boxes_ = std::make_unique<RecordingBoxes>();
        dialogs_ = std::make_unique<app::DataModuleDialogs>(*boxes_);
        fdm_ = std::make_unique<data::Tfdm>(*dialogs_);
    }

    void tearDown()
    {
        if (window_)
            window_->close();
        window_.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::processEvents();
        fdm_.reset(); // lets go of the database files before they go
        dialogs_.reset();
        boxes_.reset();
        // A connect that a test gave up ends once its server has gone (the
        // test's listener or relay): waited for here, as the program waits
        // for it before it shuts the client down.
        QTRY_COMPARE_WITH_TIMEOUT(sismed::data::connectsUnderWay(), 0, 30000);
        tmp_.reset();
    }

    // ------------------------------------------------------- installation

    void installAt(const std::string& dir)
    {
        fs::create_directories(settingsFile().parent_path());
        writeBytes(settingsFile(), "[General]\nDirectorio=" + dir + "\n");
    }
    void removeInstallKey() { fs::remove(settingsFile()); }
    void writeServers(const std::string& bytes)
    {
        fs::create_directories(installDir_);
        writeBytes(installDir_ / "SERVIDORES.cfg", bytes);
    }

    fs::path companyPath(const std::string& code) const
    {
        return serverDir_ / "datos" / code / "varquel.fdb";
    }
    // The company full of accents (accented_company.h), its database in
    // `charset`.
    fs::path makeAccentedCompany(const std::string& code, const std::string& charset)
    {
        const fs::path path = companyPath(code);
        test::buildAccentedCompany(path, charset);
        return path;
    }
    fs::path makeCompany(const std::string& code, const std::string& sql = {},
                         bool demoData = false)
    {
        const fs::path path = companyPath(code);
        test::BuildOptions options;
        options.demoData = demoData;
        test::buildDatabase(path, sql, options);
        return path;
    }

    // The report files (and anything else) in the installation folder,
    // SERVIDORES.cfg left out.
    std::map<std::string, std::string> installFiles() const
    {
        auto files = test::snapshot(installDir_);
        files.erase("SERVIDORES.cfg");
        return files;
    }

    // --------------------------------------------------------------- window

    // The window's boxes are recorded, unless `boxes` are given.
    Tfcalvorin& create(MessageBoxes* boxes = nullptr)
    {
        window_ = std::make_unique<Tfcalvorin>(*fdm_, boxes ? *boxes : *boxes_);
        boxes_->panel = window_->Panel5;
        return *window_;
    }
    // Creates the window, shows it and waits until it is active (focus is
    // real from then on).
    Tfcalvorin& open(MessageBoxes* boxes = nullptr)
    {
        create(boxes);
        window_->show();
        window_->activateWindow();
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
            QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        }();
        return *window_;
    }

    // Replaces the text of `edit` as the operator does: focus, select all,
    // type (an empty text just deletes).
    static void typeInto(QLineEdit* edit, const QString& text)
    {
        focusOn(edit);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        QCOMPARE(edit->text(), text);
    }
    // User, password and company typed; the focus stays in Cia.
    void login(const QString& user, const QString& password, const QString& company)
    {
        typeInto(window_->Tusua, user);
        typeInto(window_->TClave, password);
        typeInto(window_->Cia, company);
    }
    // Whether an error's box was shown since the first `before` boxes.
    bool errorBoxSince(std::size_t before) const
    {
        for (std::size_t i = before; i < boxes_->shown.size(); ++i)
            if (boxes_->shown[i].kind == MessageBoxes::Kind::PlatformError)
                return true;
        return false;
    }
    // Leaves Cia with Tab: the connect step runs. The focus is then in
    // CboAgencia, or, when the step failed, in the field its box sent the
    // operator to (FocusTest checks which).
    void leaveCia()
    {
        const std::size_t before = boxes_->shown.size();
        focusOn(window_->Cia);
        press(Qt::Key_Tab);
        if (!errorBoxSince(before))
            QCOMPARE(focusName(), QStringLiteral("CboAgencia"));
    }
    // Types a login for `company` and leaves Cia with Enter; the focus as
    // after leaveCia().
    void connectTo(const QString& company, const QString& user = QStringLiteral("SYSDBA"),
                   const QString& password = QStringLiteral("masterkey"))
    {
        const std::size_t before = boxes_->shown.size();
        login(user, password, company);
        press(Qt::Key_Return);
        if (!errorBoxSince(before))
            QCOMPARE(focusName(), QStringLiteral("CboAgencia"));
    }
    // The operator picks entry `index` of the branch list with the arrow
    // keys; every entry passed on the way is chosen too.
    void choose(int index)
    {
        QComboBox* list = window_->CboAgencia;
        focusOn(list);
        while (list->currentIndex() < index)
            press(Qt::Key_Down);
        while (list->currentIndex() > index)
            press(Qt::Key_Up);
        QCOMPARE(list->currentIndex(), index);
    }
    // The same for the entry that reads `text` (the first of that text).
    void choose(const QString& text)
    {
        const int index = window_->CboAgencia->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        choose(index);
    }
    // F2 with the focus where it is.
    void f2() { press(Qt::Key_F2); }

    // The current branch row's SUCU_ID and SUCU_DIRECCION.
    QString currentBranchRow() const
    {
        const data::ClientDataSet& rows = window_->CSubemp;
        return QString::number(rows.fieldAsInteger("SUCU_ID")) + QLatin1Char('|')
            + shown(rows.fieldAsString("SUCU_DIRECCION"), rows.fieldCharset("SUCU_DIRECCION"));
    }
};

} // namespace sismed::wintest
