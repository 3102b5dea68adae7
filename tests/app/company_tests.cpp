// The connect step and the branch list of the main window, on real company
// databases: leaving Cia or Ano connects, reloads the configuration and
// lists the branches; choosing a branch sets idsucursal.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "listeners.h"
#include "window_fixture.h"

using namespace sismed::wintest;
using sismed::app::MessageBoxes;
using sismed::app::programTitle;

namespace {

// In this company the SUCU_ID of each branch equals its place in the list, since "Todas" takes
// place 0: choosing entry 2 gives NORTE, whose id is "2". Tests that must tell an entry's index
// from its id use the other companies.
const char* const kCompany01 = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', 'Calle 1', NULL);
INSERT INTO SUCURSALES VALUES (2, 'NORTE', 'Calle 2', NULL);
)sql";

// Shares neither its NIT nor a branch id with company 01, so anything left over from 01 after a
// switch shows up in the list, in the configuration or in an exported file. Its one branch is
// entry 1 with id 8, which also keeps index and id apart.
const char* const kCompany02 = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '900555111');
INSERT INTO SUCURSALES VALUES (8, 'BODEGA SUR', 'Calle 8', NULL);
)sql";

// Branch names that a lookup by text can confuse.
const char* const kTrickyBranches = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', 'Calle 1', NULL);
INSERT INTO SUCURSALES VALUES (2, 'CENTRO', 'Calle 2', NULL);
INSERT INTO SUCURSALES VALUES (7, 'O''HIGGINS', 'Calle 7', NULL);
INSERT INTO SUCURSALES VALUES (3, 'CENTRO', 'Calle 3', NULL);
INSERT INTO SUCURSALES VALUES (4, 'Todas', 'Calle 4', NULL);
)sql";

// SUCURSALES whose SUCU_ID is text: the branch rows cannot be bound.
const char* const kTextBranchIds = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '900555111');
ALTER TABLE FACTURAS_VENTA DROP CONSTRAINT FK_FACV_SUCURSAL;
ALTER TABLE FACTURAS_COMPRA DROP CONSTRAINT FK_FACC_SUCURSAL;
DROP TABLE SUCURSALES;
CREATE TABLE SUCURSALES (
  SUCU_ID         VARCHAR(10) NOT NULL,
  SUCU_NOMBRE     VARCHAR(60),
  SUCU_DIRECCION  VARCHAR(60),
  SUCU_TELEFONOS  VARCHAR(60)
);
INSERT INTO SUCURSALES VALUES ('1', 'PRINCIPAL', NULL, NULL);
)sql";

// Real boxes (QMessageBox), each closed with its OK button as soon as it
// shows, their texts kept: the focus leaves the window for the box and
// comes back as it does for the operator.
class AnsweredBoxes {
public:
    // Polls for a box instead of waiting for one: a modal box blocks its caller in a nested event
    // loop, and the timer still fires inside that loop, so the box is answered while the code that
    // opened it waits.
    AnsweredBoxes()
    {
        // The timer repeats, as a test may meet several boxes, one after another. Each box is gone
        // after about one interval of 10 ms.
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Null both when nothing modal is open and when the modal widget is no QMessageBox; in
            // either case this tick does nothing and the next one looks again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // The text is read before the click, because the click closes the box and its owner
            // may then destroy it.
            texts << box->text();
            // Every box met here needs an OK button: button() gives null for a standard button
            // that the box does not have.
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start();
    }
    // The object to hand to open(), so that the window shows real boxes in place of the fixture's
    // recorded ones. With it a test counts boxes in `texts`, not in boxes_->shown.
    sismed::app::QtMessageBoxes boxes{programTitle()};
    QStringList texts;

    // The box is gone, and the window active again as the desktop makes
    // it (the offscreen platform has no window manager that would): true
    // when the window's focus was already in `field` before that.
    static bool backIn(QWidget& window, QWidget* field)
    {
        // Waits with the event loop turning, up to Qt Test's default timeout; a box still open by
        // then makes the whole check false.
        if (!QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }))
            return false;
        // Read before the window is activated, so the answer tells where the program itself had
        // put the focus. QWidget::focusWidget() remembers the focused child even while the window
        // is inactive, where QApplication::focusWidget() would give nothing useful.
        const bool there = window.focusWidget() == field;
        window.activateWindow();
        // The wait stands first in the condition, so the window is made active even when the focus
        // was in the wrong field. Key presses sent afterwards need an active window to arrive as
        // they do for the operator.
        return QTest::qWaitForWindowActive(&window) && there;
    }

private:
    // Declared last and so destroyed first: the timer's handler writes to `texts` and must not
    // outlive it.
    QTimer timer_;
};

// The panel's caption for a connect to company 01. Tests compare it with all the captions a
// PanelWatch collected, so a one-item list also proves that the step ran once.
const QString kConnecting01 = QStringLiteral("Conectando a la base de datos 01 ...");
// The boxes lead with what happened and what to do, then the error's own
// text.
const QString kClosedConfiguration = noCompanyWithAllTyped();
const QString kWrongLogin = withLead(
    sismed::ErrorCause::LoginRejected,
    QStringLiteral("Your user name and password are not defined. Ask your database administrator "
                   "to set up a Firebird login."));

// `path` is the full database path the engine was asked to open, so comparing a box with this text
// also checks how the path was put together from the server entry and the company code.
QString missingFileError(const std::string& path)
{
    return withLead(sismed::ErrorCause::DatabaseNotFound,
                    QStringLiteral("I/O error during \"open\" operation for file \"%1\"\nError "
                                   "while trying to open file\nNo such file or directory.")
                        .arg(QString::fromStdString(path)));
}

// The code is quoted exactly as typed, followed by the rules it can break; the same text serves
// each refused code, whichever rule it broke.
QString refusedCompanyCode(const QString& code)
{
    return withLead(sismed::ErrorCause::CompanyCodeRefused,
                    QStringLiteral("El código de compañía no es válido: '%1'. No puede contener "
                                   "\"/\", \"\\\", \":\" ni ser \".\" ni empezar por \"..\".")
                        .arg(code));
}

// Holds a database file the way another engine does (an exclusive lock on
// the file): the embedded engine cannot open it while the object lives.
class HeldFile {
public:
    // The lock is asked for without waiting (LOCK_NB): if another process or descriptor already
    // holds the file, the test program ends at once through qFatal instead of hanging. Create it
    // while the database is not open in the test itself.
    explicit HeldFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC))
    {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
            qFatal("cannot hold %s", path.c_str());
    }
    // Closing the descriptor releases the lock too, as a flock belongs to the open file and no
    // other descriptor shares it.
    ~HeldFile() { ::close(fd_); }
    // A copy would close the same descriptor twice, and the first close would already let the lock
    // go.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    int fd_;
};

} // namespace

// Each test prepares company databases and, where it needs its own, the server list before open(),
// as the window reads that list when it is created. It then drives the form by keys and checks
// three places: the boxes shown, the window's state() and the connection in fdm_. Tests that need
// a network server skip themselves when none is configured.
class CompanyTest : public WindowOnDatabase {
    Q_OBJECT

    // The state the connect step leaves or keeps, in one text.
    QString state() const
    {
        // One text for the whole state makes a failed comparison print everything at once. Two
        // results look alike but differ: "list=[] index=-1" means that no connect step has run to
        // an end yet, "list=[Todas] index=0" is what a failed step leaves behind.
        const Tfcalvorin& w = *window_;
        return QStringLiteral("list=[%1] index=%2 idsucursal=%3 panel=%4")
            .arg(texts(w.CboAgencia).join(QLatin1Char(',')))
            .arg(w.CboAgencia->currentIndex())
            .arg(QString::fromStdString(w.idsucursal))
            .arg(w.Panel5->isVisible() ? "visible" : "hidden");
    }
    QString databaseParam() const
    {
        // The last path put in the parameters, not proof of a connection: after a failed connect
        // to company 09 it still names 09's file, and a refused company code leaves the path of
        // the company before. Check Varquel.connected() beside it.
        return QString::fromStdString(fdm_->Varquel.params().value("Database"));
    }
    QString nit() const
    {
        return QString::fromStdString(
            fdm_->buscar_configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA")
                .value_or("<none>"));
    }

    // Company 01 under the server folder "compañía" (its name in UTF-8 on
    // disk and in SERVIDORES.cfg), reached directly or through `server`.
    void checkAccentedServerFolder(const std::optional<sismed::test::RemoteServer>& server)
    {
        // The literal is split before the "a" because a hexadecimal escape takes every hex digit
        // that follows: unsplit, "\xADa" would be read as one number too large for a char.
        serverDir_ = tmp_->path() / "compa\xC3\xB1\xC3\xAD" "a";
        makeCompany("01", kCompany01);
        // With a server the entry has the form host/port:folder; without one it is the bare
        // folder, opened by the embedded engine. The rest of the check is the same for both.
        const std::string entry = server ? server->database(serverDir_) : serverDir_.string();
        writeServers(entry + "\r\n");
        Tfcalvorin& w = open();
        // The two checks differ on purpose: the list shows the entry as characters, while
        // servidorEntry() must give back the file's bytes, which are what the connection path is
        // built from.
        QCOMPARE(texts(w.Servidor), QStringList{utf8(entry)});
        QCOMPARE(w.servidorEntry(), entry);
        connectTo(QStringLiteral("01"),
                  QString::fromStdString(server ? server->user : std::string("SYSDBA")),
                  QString::fromStdString(server ? server->password : std::string("masterkey")));

        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes_->summary().join('\n')));
        const std::string database = companyPath("01").string();
        QCOMPARE(databaseParam(), utf8(server ? server->database(database) : database));
        QCOMPARE(state(),
                 QStringLiteral("list=[Todas,PRINCIPAL,NORTE] index=0 idsucursal=0 panel=hidden"));
        QCOMPARE(nit(), QStringLiteral("800123456"));
        choose(2);
        QCOMPARE(w.idsucursal, std::string("2"));
    }

private slots:
    // Qt Test calls init() and cleanup() around every test function and around every data row, so
    // a row starts from a fresh fixture and cannot lean on what the row before it created or
    // connected.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // ---------------------------------------------------------- no connect

    void emptyUserPasswordOrCompanyDoesNothing_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("field");
        // Both fields that trigger the connect step are tried with each of the four gaps, giving
        // eight rows. The names "Cia" and "Ano" are compared with focusName(), so they must stay
        // the widgets' own names.
        for (const char* field : {"Cia", "Ano"}) {
            QTest::addRow("no user, leaving %s", field) << "" << "masterkey" << "01" << field;
            QTest::addRow("no password, leaving %s", field) << "SYSDBA" << "" << "01" << field;
            QTest::addRow("no company, leaving %s", field) << "SYSDBA" << "masterkey" << ""
                                                          << field;
            QTest::addRow("nothing, leaving %s", field) << "" << "" << "" << field;
        }
    }
    void emptyUserPasswordOrCompanyDoesNothing()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, company);
        QFETCH(QString, field);
        makeCompany("01", kCompany01);
        Tfcalvorin& w = open();
        // Set up before anything is typed, so a panel painted even for a moment on the way is
        // recorded. Checking the panel at the end alone would miss one that came and went.
        PanelWatch watch(w.Panel5);
        login(user, password, company);
        focusOn(field == QLatin1String("Cia") ? static_cast<QWidget*>(w.Cia) : w.Ano);
        press(Qt::Key_Tab);
        // Makes sure the field was really left. If Tab had not moved the focus, no connect step
        // would have been due and the checks below would pass without testing anything.
        QVERIFY(focusName() != field);

        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes_->summary().join('\n')));
        QVERIFY(watch.paints.empty());
        // Not even "Todas" is listed: a step that did nothing leaves the list as creation made it,
        // unlike a failed step, which leaves "Todas" alone.
        QCOMPARE(state(), QStringLiteral("list=[] index=-1 idsucursal=0 panel=hidden"));
        QVERIFY(!fdm_->Varquel.connected());
        QVERIFY(!w.CSubemp.active());
        QCOMPARE(databaseParam(), QString());
    }

    // ----------------------------------------------------------- the list

    void branchListFollowsTheRows_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("expected");
        // The ids come in the order 3, 1, 9, 5, 6 and the names are not alphabetical either, so a
        // list sorted by id or by name would fail. A null name becomes an empty entry and is not
        // dropped, and character 209 must arrive as Ñ.
        QTest::newRow("row order, null and Latin-1 names")
            << "INSERT INTO SUCURSALES VALUES (3, 'ZONA SUR', NULL, NULL);"
               "INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', NULL, NULL);"
               "INSERT INTO SUCURSALES VALUES (9, NULL, NULL, NULL);"
               "INSERT INTO SUCURSALES VALUES (5, 'centro', NULL, NULL);"
               "INSERT INTO SUCURSALES VALUES (6, 'PE' || ASCII_CHAR(209) || 'A', NULL, NULL);"
            << QStringList{"Todas", "ZONA SUR", "PRINCIPAL", "", "centro",
                           QString::fromUtf8("PEÑA")};
        QTest::newRow("no branches") << "" << QStringList{"Todas"};
    }
    void branchListFollowsTheRows()
    {
        QFETCH(QString, rows);
        QFETCH(QStringList, expected);
        // The NIT is part of every row's database because the test reads it back through nit() to
        // see that the configuration was loaded along with the branches.
        makeCompany("01", "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', "
                          "'NIT COMPANIA', '800123456');\n"
                              + rows.toStdString());
        Tfcalvorin& w = open();
        // While the panel is painted the branch list is still untouched.
        PanelWatch watch(w.Panel5, [&w] {
            // Evaluated at each paint of the panel. childAt() gives the topmost visible child at a
            // point, so getting Panel5 at the centre of Cia proves that the panel covers the form
            // at that moment.
            const QPoint cia = w.Cia->mapTo(&w, w.Cia->rect().center());
            return QStringLiteral("%1 branches, %2")
                .arg(w.CboAgencia->count())
                .arg(w.childAt(cia) == w.Panel5 ? "over Cia" : "elsewhere");
        });
        connectTo(QStringLiteral("01"));

        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes_->summary().join('\n')));
        QCOMPARE(texts(w.CboAgencia), expected);
        QCOMPARE(w.CboAgencia->currentIndex(), 0);
        QCOMPARE(w.CboAgencia->currentText(), QStringLiteral("Todas"));
        QCOMPARE(w.idsucursal, std::string("0"));
        QVERIFY(w.Panel5->isHidden());
        QCOMPARE(watch.captions(), QStringList{kConnecting01});
        // "0 branches" shows the order of the step: the panel is painted before the list is
        // filled. Painted later, it would be of no use during the wait for the server.
        QCOMPARE(watch.paints.front().probe, QStringLiteral("0 branches, over Cia"));

        QVERIFY(fdm_->Varquel.connected());
        QCOMPARE(databaseParam(), QString::fromStdString(companyPath("01").string()));
        QCOMPARE(QString::fromStdString(fdm_->Varquel.params().value("User_Name")),
                 QStringLiteral("SYSDBA"));
        QCOMPARE(QString::fromStdString(fdm_->Varquel.params().value("password")),
                 QStringLiteral("masterkey"));
        QCOMPARE(nit(), QStringLiteral("800123456"));
        // One less than the list, as "Todas" is an entry of the list without a row of its own.
        QCOMPARE(w.CSubemp.recordCount(), std::size_t(expected.size() - 1));
    }

    void choosingABranch_data()
    {
        // List positions chosen one after another, not ids; the expectations apply after the last
        // one. {5, 4} picks the branch named "Todas" and then the second "CENTRO".
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<QString>("idsucursal");
        QTest::addColumn<QString>("row"); // current branch row afterwards, "" = not checked
        // Entries: Todas, PRINCIPAL, CENTRO (2), O'HIGGINS, CENTRO (3), Todas (4).
        QTest::newRow("plain name") << QList<int>{1} << "1" << "1|Calle 1";
        // CENTRO stands at position 2 with id 2 and at position 4 with id 3. Both choices are
        // expected to give id 2: the row is found by its name, and the first row of that name
        // counts.
        QTest::newRow("first of two of a name") << QList<int>{2} << "2" << "2|Calle 2";
        QTest::newRow("second of two of a name") << QList<int>{4} << "2" << "2|Calle 2";
        // Comes from another row, so the row that is current beforehand is shown to have no
        // influence on which CENTRO is found.
        QTest::newRow("second of a name, coming back") << QList<int>{5, 4} << "2" << "2|Calle 2";
        QTest::newRow("apostrophe") << QList<int>{3} << "7" << "7|Calle 7";
        // Position 0 alone means all branches. The branch that happens to be named "Todas" sits at
        // position 5 and must give its own id, 4.
        QTest::newRow("branch named Todas") << QList<int>{5} << "4" << "4|Calle 4";
        // The reverse case: with a branch of that name in the rows, position 0 must still give "0"
        // and not be looked up by its text, which would find id 4.
        QTest::newRow("first entry after a branch") << QList<int>{5, 0} << "0" << "";
    }
    void choosingABranch()
    {
        QFETCH(QList<int>, path);
        QFETCH(QString, idsucursal);
        QFETCH(QString, row);
        makeCompany("01", kTrickyBranches);
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        QCOMPARE(texts(w.CboAgencia),
                 QStringList({"Todas", "PRINCIPAL", "CENTRO", "O'HIGGINS", "CENTRO", "Todas"}));

        for (int index : path)
            choose(index);
        QCOMPARE(QString::fromStdString(w.idsucursal), idsucursal);
        if (!row.isEmpty())
            QCOMPARE(currentBranchRow(), row);
        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes_->summary().join('\n')));
        QVERIFY(w.Panel5->isHidden());
    }

    void switchingCompanyListsTheNewBranchesOnly()
    {
        makeCompany("01", kCompany01);
        makeCompany("02", kCompany02);
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        // Position 2 does not exist in company 02's list, so a choice carried over by position
        // would be noticed after the switch.
        choose(2);
        QCOMPARE(w.idsucursal, std::string("2"));

        // Typing alone connects nothing; the step runs when the focus leaves Cia. Until then 01 is
        // still the connected company while the form shows 02.
        typeInto(w.Cia, QStringLiteral("02"));
        leaveCia();
        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes_->summary().join('\n')));
        QCOMPARE(state(), QStringLiteral("list=[Todas,BODEGA SUR] index=0 idsucursal=0 "
                                         "panel=hidden"));
        QCOMPARE(databaseParam(), QString::fromStdString(companyPath("02").string()));
        QCOMPARE(nit(), QStringLiteral("900555111"));

        // Position 1 gives id 8: the id comes from the row, not from the position.
        choose(1);
        QCOMPARE(w.idsucursal, std::string("8"));
        QCOMPARE(currentBranchRow(), QStringLiteral("8|Calle 8"));
    }

    void leavingTheYearReconnectsAndKeepsTheChoice_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("tab") << int(Qt::Key_Tab);
        QTest::newRow("enter") << int(Qt::Key_Return);
    }
    // The tab order leads from the branch list to the year: leaving the
    // year connects again to the same company and keeps the branch chosen.
    void leavingTheYearReconnectsAndKeepsTheChoice()
    {
        QFETCH(int, key);
        makeCompany("01", kCompany01);
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        choose(2);
        QCOMPARE(w.idsucursal, std::string("2"));

        // Created after the first connect, so the single caption expected below belongs to the
        // reconnect caused by leaving the year.
        PanelWatch watch(w.Panel5);
        focusOn(w.Ano);
        press(Qt::Key(key));
        QCOMPARE(focusName(), QStringLiteral("MesIni"));
        QCOMPARE(watch.captions(), QStringList{kConnecting01});
        // Position 2 would look the same had nothing happened; together with the caption above it
        // shows that the list was loaded again and NORTE picked out of it once more.
        QCOMPARE(state(),
                 QStringLiteral("list=[Todas,PRINCIPAL,NORTE] index=2 idsucursal=2 panel=hidden"));
        QVERIFY(fdm_->Varquel.connected());
        QVERIFY(boxes_->shown.empty());
    }

    void f2WithCiaEmptiedExportsNothing()
    {
        makeCompany("01", kCompany01);
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        // Company 01 is still connected, since Cia was emptied but not left. The export must go by
        // what the form shows and not fall back on 01.
        typeInto(w.Cia, QString());
        f2();

        // Each line of summary() reads kind, title and text with "|" between them; 2 is the kind
        // PlatformError. Comparing the whole list also proves that no further box was shown.
        QCOMPARE(boxes_->summary(),
                 QStringList{QStringLiteral("2|%1|Escriba el usuario, la clave y la compa\u00f1\u00eda "
                                            "antes de exportar.")
                                 .arg(programTitle())});
        QCOMPARE(describe(installFiles()), QString());
    }

    // ------------------------------------------------------------- failures

    void failedConnectForgetsThePreviousCompany()
    {
        makeCompany("01", kCompany01);
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        // Chosen so that there is something to forget: starting from "Todas", a list position or
        // id that survived the failure could not be told from a reset.
        choose(2);
        QCOMPARE(state(),
                 QStringLiteral("list=[Todas,PRINCIPAL,NORTE] index=2 idsucursal=2 panel=hidden"));

        PanelWatch watch(w.Panel5);
        typeInto(w.Cia, QStringLiteral("09"));
        leaveCia();
        QCOMPARE(watch.captions(), QStringList{QStringLiteral("Conectando a la base de datos 09 ...")});
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        const ShownBox& box = boxes_->shown.front();
        QCOMPARE(box.kind, MessageBoxes::Kind::PlatformError);
        QCOMPARE(box.title, programTitle());
        QCOMPARE(box.text, missingFileError(companyPath("09").string()));
        // Recorded at the moment the box was shown: the panel has to go first, or it would stay
        // behind the box until the operator closes it.
        QVERIFY(!box.panelVisible);

        QCOMPARE(state(), QStringLiteral("list=[Todas] index=0 idsucursal=0 panel=hidden"));
        QVERIFY(!w.CSubemp.active());
        QVERIFY(!fdm_->Varquel.connected());
        QVERIFY(!fdm_->CConfiguracion.active());
        // The parameters keep the path of the attempt that failed, as they are set before the
        // database is opened. The missing connection, not this value, tells that no company is
        // left.
        QCOMPARE(databaseParam(), QString::fromStdString(companyPath("09").string()));
    }

    // After a failed connect step the focus is in the field to correct,
    // its text selected, with the real boxes: typing replaces it, and
    // leaving Compañía connects. Moving the focus there is no connect step
    // of its own (no second box for the same mistake).
    void aFailedConnectSendsTheFocusToTheFieldToCorrect()
    {
        makeCompany("01", kCompany01);
        AnsweredBoxes real;
        Tfcalvorin& w = open(&real.boxes);
        PanelWatch watch(w.Panel5);
        login(QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), QStringLiteral("09"));
        press(Qt::Key_Return);
        // Retries because the count is filled in by a timer in the event loop. An exact count is
        // asked for, so two boxes would fail as well.
        QTRY_COMPARE(real.texts.size(), qsizetype(1));
        QCOMPARE(real.texts[0], missingFileError(companyPath("09").string()));
        QVERIFY(AnsweredBoxes::backIn(w, w.Cia));
        QCOMPARE(focusName(), QStringLiteral("Cia"));
        QCOMPARE(w.Cia->selectedText(), QStringLiteral("09"));
        // About five rounds of the 10 ms timer, enough for a second box, caused by moving the
        // focus, to be met and counted by the next check.
        QTest::qWait(50);
        QCOMPARE(real.texts.size(), qsizetype(1));
        QCOMPARE(watch.captions(), QStringList{QStringLiteral("Conectando a la base de datos 09 ...")});

        // Typed without clearing the field first. The result is "01" because the selected "09" is
        // replaced; without the selection the old digits would remain in the text.
        QTest::keyClicks(w.Cia, QStringLiteral("01"));
        QCOMPARE(w.Cia->text(), QStringLiteral("01"));
        press(Qt::Key_Return);
        QCOMPARE(focusName(), QStringLiteral("CboAgencia"));
        QCOMPARE(state(),
                 QStringLiteral("list=[Todas,PRINCIPAL,NORTE] index=0 idsucursal=0 panel=hidden"));
        QCOMPARE(real.texts.size(), qsizetype(1));

        // A year that is no year, F2 in Compañía: the focus goes to Año
        // without connecting again on the way.
        typeInto(w.Ano, QStringLiteral("-1"));
        focusOn(w.Cia); // leaving Año connects 01 again
        // Drops the captions of the connects before this point, the one from leaving Año included,
        // so the loop further down judges F2 and its focus move alone.
        watch.paints.clear();
        f2();
        QTRY_COMPARE(real.texts.size(), qsizetype(2));
        QVERIFY2(real.texts[1].startsWith(QStringLiteral(
                     "El a\u00f1o debe estar entre 1 y 9999. Corrija el campo A\u00f1o")),
                 qPrintable(real.texts[1]));
        QVERIFY(AnsweredBoxes::backIn(w, w.Ano));
        QCOMPARE(focusName(), QStringLiteral("Ano"));
        QCOMPARE(w.Ano->selectedText(), QStringLiteral("-1"));
        for (const QString& caption : watch.captions())
            QVERIFY2(!caption.startsWith(QStringLiteral("Conectando")), qPrintable(caption));
        // Unlike a failed connect step, a refused period forgets nothing: company 01 stays
        // connected and the operator has just the year to correct.
        QVERIFY(fdm_->compania_conectada());
        QCOMPARE(describe(installFiles()), QString());
    }

    // F2 at first start with user, password and company typed: refused, and
    // the box says to press Enter in Compañía; doing so connects it, and F2
    // then exports it.
    void f2WithAllTypedButNothingConnectedSaysToPressEnterInCia()
    {
        makeCompany("01", kCompany01);
        AnsweredBoxes real;
        Tfcalvorin& w = open(&real.boxes);
        login(QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), QStringLiteral("01"));
        f2();
        QTRY_COMPARE(real.texts.size(), qsizetype(1));
        QCOMPARE(real.texts[0], noCompanyWithAllTyped());
        QVERIFY(real.texts[0].contains(QStringLiteral("Pulse Enter en Compa\u00f1\u00eda para conectarla")));
        // Besides checking the field, this makes the window active again, which the Enter below
        // relies on to reach Cia and start the connect step.
        QVERIFY(AnsweredBoxes::backIn(w, w.Cia));
        QCOMPARE(focusName(), QStringLiteral("Cia"));
        QVERIFY(!fdm_->compania_conectada());
        QCOMPARE(describe(installFiles()), QString());

        press(Qt::Key_Return);
        QCOMPARE(focusName(), QStringLiteral("CboAgencia"));
        QVERIFY(fdm_->compania_conectada());
        f2();
        QTRY_COMPARE(real.texts.size(), qsizetype(2));
        QCOMPARE(real.texts[1],
                 QStringLiteral("Archivos de precios y compras generados exitosamente."));
        // One file of sales and one of purchases; a lock or temporary file left behind would make
        // the count three.
        QCOMPARE(installFiles().size(), std::size_t(2));
    }

    // Company 01 connected, NORTE chosen; company 02 typed while its
    // database cannot be opened; the error dismissed; F2 — at once, or once
    // 02 can be opened again. Nothing is written: no file named for 01 and
    // filled with 02's rows, or any other mix. Leaving Cia again then
    // connects 02, and F2 exports 02 alone.
    void failedSwitchThenF2WritesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("reachableAgain");
        // Two faults, each with and without a repair before F2, give four rows. "missing" moves
        // the file away, "held" leaves it in place but impossible to open.
        for (const char* fault : {"missing", "held"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, F2 at once").arg(fault)))
                << QString::fromLatin1(fault) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, F2 once reachable").arg(fault)))
                << QString::fromLatin1(fault) << true;
        }
    }
    void failedSwitchThenF2WritesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(bool, reachableAgain);
        makeCompany("01", kCompany01);
        const fs::path company02 = makeCompany("02", kCompany02);
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        choose(2);

        // Filled in the "held" case alone; whether it holds a value later tells which repair is
        // due.
        std::optional<HeldFile> held;
        const fs::path aside = company02.string() + ".aparte";
        if (fault == QLatin1String("missing"))
            fs::rename(company02, aside);
        else
            held.emplace(company02);
        typeInto(w.Cia, QStringLiteral("02"));
        leaveCia();
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        QCOMPARE(boxes_->shown.front().kind, MessageBoxes::Kind::PlatformError);
        QCOMPARE(state(), QStringLiteral("list=[Todas] index=0 idsucursal=0 panel=hidden"));
        // Emptied so that the next comparison sees F2's box alone, without the one of the failed
        // switch.
        boxes_->shown.clear();

        if (reachableAgain) {
            if (held)
                held.reset();
            else
                fs::rename(aside, company02);
        }
        // The same refusal is expected even when 02 can be opened again: with no company
        // connected, F2 does not connect the one shown by itself. It takes another connect step,
        // as the second half of the test does.
        f2();
        QCOMPARE(boxes_->summary(),
                 QStringList{QStringLiteral("2|%1|%2").arg(programTitle(), kClosedConfiguration)});
        QCOMPARE(describe(installFiles()), QString());
        QVERIFY(!fdm_->Varquel.connected());

        if (!reachableAgain)
            return;
        boxes_->shown.clear();
        // The form still shows 02, so leaving Cia again, with nothing retyped, is enough to
        // connect it.
        leaveCia();
        f2();
        QCOMPARE(boxes_->summary(),
                 QStringList{QStringLiteral("0|%1|Archivos de precios y compras generados "
                                            "exitosamente.")
                                 .arg(programTitle())});
        const auto files = installFiles();
        QCOMPARE(files.size(), std::size_t(2));
        // Name and content are checked apart because a mix could be in either. A file named for 01
        // would carry NI000800123456 and fail the first check; rows of another company under 02's
        // name would fail the second.
        for (const auto& [name, bytes] : files) {
            QVERIFY2(name.find("NI000900555111.txt") != std::string::npos, name.c_str());
            QVERIFY2(bytes.find(",NI,900555111,6,") != std::string::npos, bytes.c_str());
        }
    }

    void companyCodeThatIsAPathIsRefused_data()
    {
        QTest::addColumn<QString>("code");
        // Between them the rows touch each rule of the message: "../x" and "01/x" have a slash,
        // ".." begins with two dots, "." is the folder itself, and the last two have a backslash
        // and a colon.
        QTest::newRow("parent and down") << "../x";
        QTest::newRow("parent") << "..";
        QTest::newRow("current") << ".";
        QTest::newRow("slash") << "01/x";
        QTest::newRow("backslash") << "01\\x";
        QTest::newRow("colon") << "c:01";
    }
    void companyCodeThatIsAPathIsRefused()
    {
        QFETCH(QString, code);
        makeCompany("01", kCompany01);
        // Without the check "../x" would reach a real database.
        makeCompany("../x", kCompany02);
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        choose(2);

        typeInto(w.Cia, code);
        leaveCia();
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        const ShownBox& box = boxes_->shown.front();
        QCOMPARE(box.kind, MessageBoxes::Kind::PlatformError);
        QCOMPARE(box.title, programTitle());
        QCOMPARE(box.text, refusedCompanyCode(code));
        QVERIFY(!box.panelVisible);

        // A refused code is a failed step: no company stays connected, and
        // the path it names was never put in the parameters.
        QCOMPARE(state(), QStringLiteral("list=[Todas] index=0 idsucursal=0 panel=hidden"));
        QVERIFY(!fdm_->Varquel.connected());
        QCOMPARE(databaseParam(), QString::fromStdString(companyPath("01").string()));
    }

    void emptyServerListGivesAPathFromTheRoot()
    {
        // The list is empty, so nothing stands in front of the company's part of the path and it
        // begins at the root. The test counts on the machine having no /datos/01/varquel.fdb; were
        // there one, the expected error would not come.
        writeServers("");
        Tfcalvorin& w = open();
        QCOMPARE(w.Servidor->count(), 0);
        connectTo(QStringLiteral("01"));

        QCOMPARE(databaseParam(), QStringLiteral("/datos/01/varquel.fdb"));
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        QCOMPARE(boxes_->shown.front().kind, MessageBoxes::Kind::PlatformError);
        QCOMPARE(boxes_->shown.front().text, missingFileError("/datos/01/varquel.fdb"));
        QCOMPARE(state(), QStringLiteral("list=[Todas] index=0 idsucursal=0 panel=hidden"));
    }

    void branchRowsThatCannotLoadEmptyTheList()
    {
        makeCompany("01", kCompany01);
        // This database opens and its configuration is sound; the failure comes when the branch
        // rows are read. The test therefore covers a step that fails late, with the connection
        // already made, and expects that to be undone as well.
        makeCompany("02", kTextBranchIds);
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        choose(2);

        typeInto(w.Cia, QStringLiteral("02"));
        leaveCia();
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        const ShownBox& box = boxes_->shown.front();
        QCOMPARE(box.kind, MessageBoxes::Kind::PlatformError);
        QCOMPARE(box.title, programTitle());
        QCOMPARE(box.text, QStringLiteral("CSubemp: Type mismatch for field 'SUCU_ID', "
                                          "expecting: Integer actual: String."));
        QVERIFY(!box.panelVisible);
        // The step failed: no company stays connected.
        QCOMPARE(state(), QStringLiteral("list=[Todas] index=0 idsucursal=0 panel=hidden"));
        QVERIFY(!fdm_->Varquel.connected());
        QVERIFY(!fdm_->CConfiguracion.active());
        QVERIFY(!w.CSubemp.active());

        // Back to a sound company, everything is as usual.
        typeInto(w.Cia, QStringLiteral("01"));
        leaveCia();
        // Still one, because the box of the failure was not cleared from the record: the reconnect
        // added none.
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        QCOMPARE(state(),
                 QStringLiteral("list=[Todas,PRINCIPAL,NORTE] index=0 idsucursal=0 panel=hidden"));
    }

    // ---------------------------------------------------------- server list

    // SERVIDORES.cfg as people read it: all in UTF-8 when every entry is,
    // otherwise all in Windows-1252; the chosen entry is the file's bytes
    // whichever way it is shown.
    void serverListShowsItsEntriesInCharacters_data()
    {
        // Three columns: the file's bytes, the entries as the list shows them, and the entries as
        // bytes. The last two differ as soon as an entry has an accent, which is why one column
        // would not do.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("shownEntries");
        QTest::addColumn<QList<QByteArray>>("entries");
        QTest::newRow("UTF-8")
            << QByteArray("/srv/compa\xC3\xB1\xC3\xAD" "a\r\nc:\\varquel\r\n")
            << QStringList{QStringLiteral("/srv/compañía"), QStringLiteral("c:\\varquel")}
            << QList<QByteArray>{"/srv/compa\xC3\xB1\xC3\xAD" "a", "c:\\varquel"};
        QTest::newRow("Windows-1252")
            << QByteArray("/srv/compa\xF1\xED" "a\r\nc:\\varquel\r\n")
            << QStringList{QStringLiteral("/srv/compañía"), QStringLiteral("c:\\varquel")}
            << QList<QByteArray>{"/srv/compa\xF1\xED" "a", "c:\\varquel"};
        // One entry that is not UTF-8: the UTF-8 one is read as Windows-1252
        // too (Ã± for ñ, Ã and a soft hyphen for í).
        QTest::newRow("one of each")
            << QByteArray("/srv/compa\xC3\xB1\xC3\xAD" "a\r\n/srv/compa\xF1\xED" "a\r\n")
            << QStringList{QStringLiteral("/srv/compaÃ±Ã\u00ADa"), QStringLiteral("/srv/compañía")}
            << QList<QByteArray>{"/srv/compa\xC3\xB1\xC3\xAD" "a", "/srv/compa\xF1\xED" "a"};
    }
    void serverListShowsItsEntriesInCharacters()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, shownEntries);
        QFETCH(QList<QByteArray>, entries);
        writeServers(file.toStdString());
        Tfcalvorin& w = open();

        QCOMPARE(texts(w.Servidor), shownEntries);
        QCOMPARE(w.Servidor->currentIndex(), 0);
        QCOMPARE(w.listaservidores.size(), std::size_t(entries.size()));
        for (int i = 0; i < entries.size(); ++i) {
            // List and vector share their order, so selecting position i must give element i from
            // servidorEntry() and from listaservidores alike, both as bytes and without the line
            // ending.
            w.Servidor->setCurrentIndex(i);
            QCOMPARE(QByteArray::fromStdString(w.servidorEntry()), entries[i]);
            QCOMPARE(QByteArray::fromStdString(w.listaservidores[std::size_t(i)]), entries[i]);
        }
        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes_->summary().join('\n')));
    }

    // A server folder whose name has an accent, its entry in UTF-8 as the
    // folder's name is on disk.
    void connectThroughAnAccentedServerFolder()
    {
        // No server given: the embedded engine opens the file by its path, so the folder's bytes
        // must reach the file system unchanged.
        checkAccentedServerFolder(std::nullopt);
    }

    // --------------------------------------------------------------- server

    void remoteConnectListsTheBranches()
    {
        // QSKIP leaves the test function, so `server` has a value in everything below it. The
        // database is made at a local path and then opened by the server at that same path, so the
        // server must see the same files.
        const auto server = sismed::test::remoteServer();
        if (!server)
            QSKIP("needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)");
        makeCompany("01", kCompany01);
        const std::string entry = server->database(serverDir_);
        writeServers(entry + "\r\n");
        Tfcalvorin& w = open();
        QCOMPARE(w.servidorEntry(), entry);
        PanelWatch watch(w.Panel5);
        connectTo(QStringLiteral("01"), QString::fromStdString(server->user),
                  QString::fromStdString(server->password));

        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes_->summary().join('\n')));
        QCOMPARE(watch.captions(), QStringList{kConnecting01});
        // Put together here by hand as host/port:path instead of through server->database(), which
        // also made the entry: a mistake in that helper would otherwise appear on both sides and
        // cancel out.
        QCOMPARE(databaseParam(),
                 QString::fromStdString(server->host + "/" + server->port + ":"
                                        + companyPath("01").string()));
        QCOMPARE(state(),
                 QStringLiteral("list=[Todas,PRINCIPAL,NORTE] index=0 idsucursal=0 panel=hidden"));
        QCOMPARE(nit(), QStringLiteral("800123456"));
        choose(2);
        QCOMPARE(w.idsucursal, std::string("2"));
    }

    // A server that answers the first N packets and then stalls (a relay in
    // front of the test server): the connect step fails at its timeout with
    // its message, and no company stays connected.
    void remoteStallingServerFailsTheConnect_data()
    {
        QTest::addColumn<int>("replies");
        // One row for each number of answered packets from 1 to 4, so the stall falls at a
        // different point of the exchange each time. Wherever it falls, the operator must get the
        // same timeout message.
        for (int n = 1; n <= 4; ++n)
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }
    void remoteStallingServerFailsTheConnect()
    {
        QFETCH(int, replies);
        const auto server = sismed::test::remoteServer();
        if (!server)
            QSKIP("needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)");
        makeCompany("01", kCompany01);
        // The 60 seconds given to the relay lie far above the connect timeout of 2 seconds set
        // below, so it is the timeout that ends the attempt.
        sismed::test::StallRelay relay(std::stoi(server->port), replies, std::chrono::seconds(60));
        writeServers(relay.entry(serverDir_) + "\r\n");
        Tfcalvorin& w = open();
        fdm_->Varquel.setConnectTimeout(2);
        connectTo(QStringLiteral("01"), QString::fromStdString(server->user),
                  QString::fromStdString(server->password));
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        // Just the beginning is compared, up to "localhost/": what follows depends on the relay's
        // port and changes from run to run.
        QVERIFY2(boxes_->shown.front().text.startsWith(withLead(
                     sismed::ErrorCause::ConnectTimeout,
                     QStringLiteral("El servidor no respondió en 2 segundos; no se pudo conectar "
                                    "a localhost/"))),
                 qPrintable(boxes_->summary().join('\n')));
        QVERIFY(!boxes_->shown.front().text.contains(QStringLiteral("rejected")));
        // Shows that the attempt went through the relay; a connect that never reached it would not
        // test a stalling server.
        QVERIFY(relay.connections() >= 1);
        QVERIFY(!fdm_->compania_conectada());
        QCOMPARE(w.busy(), Tfcalvorin::Busy::Idle);
        QCOMPARE(state(), QStringLiteral("list=[Todas] index=0 idsucursal=0 panel=hidden"));
    }

    void remoteConnectThroughAnAccentedServerFolder()
    {
        const auto server = sismed::test::remoteServer();
        if (!server)
            QSKIP("needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)");
        checkAccentedServerFolder(server);
    }

    void remoteWrongPasswordForgetsTheCompany_data()
    {
        QTest::addColumn<bool>("rightPasswordAgain");
        QTest::newRow("F2 at once") << false;
        QTest::newRow("F2 after the right password") << true;
    }
    void remoteWrongPasswordForgetsTheCompany()
    {
        const auto server = sismed::test::remoteServer();
        if (!server)
            QSKIP("needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)");
        makeCompany("01", kCompany01);
        writeServers(server->database(serverDir_) + "\r\n");
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"), QString::fromStdString(server->user),
                  QString::fromStdString(server->password));
        choose(2);
        // The database of 02 exists, so the wrong password is the one thing that can fail, and the
        // message cannot be that of a missing file.
        makeCompany("02", kCompany02);

        // Typed before the company on purpose: leaving Clave does not connect, and the step runs
        // once, when Cia is left with both new values in place.
        typeInto(w.TClave, QStringLiteral("no-es-la-clave"));
        typeInto(w.Cia, QStringLiteral("02"));
        leaveCia();
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        const ShownBox& box = boxes_->shown.front();
        QCOMPARE(box.kind, MessageBoxes::Kind::PlatformError);
        QCOMPARE(box.title, programTitle());
        QCOMPARE(box.text, kWrongLogin);
        QVERIFY(!box.panelVisible);
        QCOMPARE(state(), QStringLiteral("list=[Todas] index=0 idsucursal=0 panel=hidden"));
        QVERIFY(!fdm_->Varquel.connected());
        // The focus in Clave, its text selected; back to Usuario and again
        // to Clave crosses no Compañía, so nothing connects on the way.
        QCOMPARE(focusName(), QStringLiteral("TClave"));
        QCOMPARE(w.TClave->selectedText(), QStringLiteral("no-es-la-clave"));
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusName(), QStringLiteral("Tusua"));
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("TClave"));
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        boxes_->shown.clear();

        QFETCH(bool, rightPasswordAgain);
        if (rightPasswordAgain) // typed, not yet left: nothing connects
            typeInto(w.TClave, QString::fromStdString(server->password));
        // Both rows expect the same refusal. A right password typed but not followed by a connect
        // step changes nothing about which company is connected, which is none.
        f2();
        QCOMPARE(boxes_->summary(),
                 QStringList{QStringLiteral("2|%1|%2").arg(programTitle(), kClosedConfiguration)});
        QCOMPARE(describe(installFiles()), QString());
    }

    // A refused password, as the operator mends it: the right one typed
    // where the focus is (over the selected wrong one), Enter to Compañía,
    // Enter again: connected, with the one box of the refusal.
    void remoteRefusedPasswordIsTypedAgainWhereTheFocusIs()
    {
        const auto server = sismed::test::remoteServer();
        if (!server)
            QSKIP("needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)");
        makeCompany("01", kCompany01);
        writeServers(server->database(serverDir_) + "\r\n");
        Tfcalvorin& w = open();
        login(QString::fromStdString(server->user), QStringLiteral("no-es-la-clave"),
              QStringLiteral("01"));
        press(Qt::Key_Return);
        QCOMPARE(boxes_->summary(),
                 QStringList{QStringLiteral("2|%1|%2").arg(programTitle(), kWrongLogin)});
        QCOMPARE(focusName(), QStringLiteral("TClave"));
        // Goes straight into the focused field without clearing it; the comparison below fails if
        // the refused password was not selected and part of it stayed.
        QTest::keyClicks(w.TClave, QString::fromStdString(server->password));
        QCOMPARE(w.TClave->text(), QString::fromStdString(server->password));
        // Enter in Clave leads to Cia without connecting, hence the unchanged count of boxes. The
        // connect step comes with the second Enter, when Cia is left.
        press(Qt::Key_Return);
        QCOMPARE(focusName(), QStringLiteral("Cia"));
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        press(Qt::Key_Return);
        QCOMPARE(focusName(), QStringLiteral("CboAgencia"));
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        QCOMPARE(state(),
                 QStringLiteral("list=[Todas,PRINCIPAL,NORTE] index=0 idsucursal=0 panel=hidden"));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs every private slot of the
// class as a test. As the Q_OBJECT class is defined in a .cpp, the moc output has to be included
// after it.
QTEST_MAIN(CompanyTest)
#include "company_tests.moc"
