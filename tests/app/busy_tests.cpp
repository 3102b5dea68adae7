// The window while it works: a long export or a connect to a server that
// does not answer runs on a thread of its own, the window goes on painting
// and counting, input to the form is blocked, and Esc, "Cancelar", closing
// the window or a stop signal end the work within moments.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "app/background_work.h"
#include "app/speed_button.h"
#include "app/stop_requests.h"
#include "listeners.h"
#include "platform/name_lock.h"
#include "platform/process.h"
#include "process.h"
#include "report/pair_lock.h"
#include "report/report_file.h"
#include "streaming_company.h"

#include "window_fixture.h"

using namespace sismed::wintest;
using sismed::app::MessageBoxes;

namespace {

using sismed::test::SilentListener;

// Rows of each report: far more than a test waits for.
constexpr int kManyRows = 20'000'000;

const QString kCancelledNothing =
    QStringLiteral("Exportación cancelada. No se generó ningún archivo.");

const std::string kPreviousSales = "archivo anterior de ventas\r\n";
const std::string kPreviousPurchases = "archivo anterior de compras\r\n";
const std::string kSalesName = "MED113MVEN20240331NI000800123456.txt";
const std::string kPurchaseName = "MED114MCOM20240331NI000800123456.txt";

// Runs `step` once, from the event loop, as soon as `ready` holds (checked
// every 20 ms); the timer goes with the object.
class WhenReady : public QObject {
public:
    WhenReady(std::function<bool()> ready, std::function<void()> step)
        : ready_(std::move(ready)), step_(std::move(step))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (done_ || !ready_())
                return;
            done_ = true;
            timer_.stop();
            step_();
        });
        timer_.start(20);
    }
    bool done() const { return done_; }

private:
    std::function<bool()> ready_;
    std::function<void()> step_;
    QTimer timer_;
    bool done_ = false;
};

} // namespace

class BusyTest : public WindowOnDatabase {
    Q_OBJECT

    QString boxes() const { return boxes_->summary().join(QLatin1Char('\n')); }

    // A company whose reports stream for much longer than any test waits,
    // connected; earlier files of the run's names in the installation.
    Tfcalvorin& connectedToALongRun()
    {
        makeCompany("01", sismed::test::streamingCompanySql(kManyRows, kManyRows));
        writeBytes(installDir_ / kSalesName, kPreviousSales);
        writeBytes(installDir_ / kPurchaseName, kPreviousPurchases);
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        typeInto(w.Ano, QStringLiteral("2024"));
        [&] { QVERIFY2(boxes_->shown.empty(), qPrintable(boxes())); }();
        return w;
    }

    // Both files' counts on the panel.
    static bool bothCounting(const Tfcalvorin& w)
    {
        const QString text = w.Panel5->text();
        return w.Panel5->isVisible() && text.contains(QStringLiteral("precios de venta: "))
            && text.contains(QStringLiteral("precios de compra: "));
    }

    // The earlier files, untouched, and nothing else in the installation.
    void expectPreviousFilesOnly()
    {
        const auto files = installFiles();
        QCOMPARE(files.size(), std::size_t(2));
        QCOMPARE(files.at(kSalesName), kPreviousSales);
        QCOMPARE(files.at(kPurchaseName), kPreviousPurchases);
    }

    void expectCancelledBox()
    {
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        const ShownBox& box = boxes_->shown.front();
        QCOMPARE(box.kind, MessageBoxes::Kind::Plain);
        QCOMPARE(box.text, kCancelledNothing);
        QVERIFY(!box.panelVisible);
        QVERIFY(window_->Panel5->isHidden());
        QVERIFY(window_->Cancelar->isHidden());
        QCOMPARE(window_->busy(), Tfcalvorin::Busy::Idle);
    }

    // The window closed once the cancelled run had ended, without a box,
    // and the earlier files untouched.
    void expectClosedAfterTheRun(const Tfcalvorin& w, const QSignalSpy& closed)
    {
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!w.isVisible());
        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes()));
        expectPreviousFilesOnly();
    }

    // Waits, with the event loop turning, for abandoned connects to end.
    static void waitForAbandonedWork()
    {
        QTRY_COMPARE_WITH_TIMEOUT(sismed::app::BackgroundWork::running(), 0, 30000);
    }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // While the rows stream, a timer of the window's thread fires, both
    // counts show, the form takes no key and no click, and Esc cancels.
    void escCancelsAnExportWhileTheWindowLives()
    {
        Tfcalvorin& w = connectedToALongRun();
        const QString yearBefore = w.Ano->text();
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QString focusDuringRun;
        QElapsedTimer sinceEsc;
        WhenReady act([&] { return bothCounting(w); }, [&] {
            QCOMPARE(w.busy(), Tfcalvorin::Busy::Exporting);
            QVERIFY(w.Cancelar->isVisible());
            // Keys and clicks that would change the form do nothing.
            focusDuringRun = focusName();
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("99"));
            press(Qt::Key_Tab);
            press(Qt::Key_F2);
            press(Qt::Key_Escape, Qt::ShiftModifier);
            QTest::mouseClick(w.SpeedButton2, Qt::LeftButton);
            QTest::mouseClick(w.Ano, Qt::LeftButton);
            QCOMPARE(w.Ano->text(), yearBefore);
            QCOMPARE(focusName(), focusDuringRun);
            QVERIFY(w.isVisible());
            QCOMPARE(w.busy(), Tfcalvorin::Busy::Exporting);
            sinceEsc.start();
            press(Qt::Key_Escape);
        });
        f2();
        QVERIFY(act.done());
        QVERIFY2(sinceEsc.elapsed() < 10000, "the run did not end after Esc");
        QVERIFY2(ticks > 5, qPrintable(QString::number(ticks)));
        expectCancelledBox();
        expectPreviousFilesOnly();
        QVERIFY(w.isVisible());
        QCOMPARE(w.Ano->text(), yearBefore);
    }

    void cancelButtonCancelsAnExport()
    {
        Tfcalvorin& w = connectedToALongRun();
        WhenReady act([&] { return bothCounting(w); },
                      [&] { QTest::mouseClick(w.Cancelar, Qt::LeftButton); });
        f2();
        QVERIFY(act.done());
        expectCancelledBox();
        expectPreviousFilesOnly();
    }

    // Closing the window during a run cancels the run first; the window
    // closes when it has ended, without a box.
    void closingCancelsTheRunFirst()
    {
        Tfcalvorin& w = connectedToALongRun();
        QSignalSpy closed(&w, &Tfcalvorin::closed);
        WhenReady act([&] { return bothCounting(w); }, [&] {
            w.close();
            QVERIFY(w.isVisible()); // not before the run has ended
            QCOMPARE(closed.count(), 0);
        });
        f2();
        QVERIFY(act.done());
        expectClosedAfterTheRun(w, closed);
    }

    // A stop signal during a run, on the window's own watch: the run is
    // cancelled first and the window closes once it has ended, without a
    // box, as the close box does; a second signal while the run ends does
    // not end the program.
    void aStopSignalCancelsTheRunFirstThenClosesTheWindow()
    {
        Tfcalvorin& w = connectedToALongRun();
        sismed::app::StopRequests stops;
        stops.watch(w);
        QSignalSpy closed(&w, &Tfcalvorin::closed);
        WhenReady act([&] { return bothCounting(w); }, [&] {
            QVERIFY(::kill(::getpid(), SIGTERM) == 0);
            QTRY_VERIFY(stops.requested());
            // The first request taken (the look comes ten times a second),
            // with the run still ending: the second one is a later request.
            QTest::qWait(250);
            // An application exit would end this loop early (with 0).
            QEventLoop stillRunning;
            QTimer::singleShot(400, &stillRunning, [&] { stillRunning.exit(7); });
            QVERIFY(::kill(::getpid(), SIGINT) == 0);
            QCOMPARE(stillRunning.exec(), 7);
        });
        f2();
        QVERIFY(act.done());
        expectClosedAfterTheRun(w, closed);
    }

    // After a cancelled run the company's connection serves the next run.
    void aRunAfterACancelledOneWorks()
    {
        Tfcalvorin& w = connectedToALongRun();
        WhenReady act([&] { return bothCounting(w); }, [&] { press(Qt::Key_Escape); });
        f2();
        QVERIFY(act.done());
        expectCancelledBox();
        // No cancel is left over for the next query on the company's
        // connection, and the run's second attachment is gone.
        QVERIFY(!fdm_->VarquelCompras.connected());
        QVERIFY(fdm_->Varquel.connected());
        std::vector<sismed::Field> row(sismed::columns(sismed::FileKind::Sales).size());
        const std::unique_ptr<sismed::RowSource> rows = fdm_->abrir_reporte(
            sismed::FileKind::Sales, "SELECT * FROM REP_PRECIOS_SISMED('2024',1,3,0)");
        QVERIFY(rows->next(row));
    }

    // A server that takes the connection and never answers: the panel
    // shows, Esc gives the connect up at once, and the company connected
    // before stays with its branch list.
    void escGivesUpAConnectToASilentServer()
    {
        SilentListener silent;
        makeCompany("01", sismed::test::streamingCompanySql(1, 1));
        writeServers(serverDir_.string() + "\r\n127.0.0.1/" + std::to_string(silent.port()) + ":"
                     + serverDir_.string() + "\r\n");
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        const QStringList branchesBefore = [&] {
            QStringList out;
            for (int i = 0; i < w.CboAgencia->count(); ++i)
                out << w.CboAgencia->itemText(i);
            return out;
        }();
        const auto companyBefore = fdm_->compania_conectada();
        QVERIFY(companyBefore.has_value());

        fdm_->Varquel.setConnectTimeout(5); // the given-up attach ends soon after
        w.Servidor->setCurrentIndex(1);
        QElapsedTimer sinceEsc;
        WhenReady act([&] { return w.busy() == Tfcalvorin::Busy::Connecting && w.Panel5->isVisible(); },
                      [&] {
                          QVERIFY(w.Cancelar->isVisible());
                          sinceEsc.start();
                          press(Qt::Key_Escape);
                      });
        focusOn(w.Cia);
        press(Qt::Key_Return); // leaves Cia: the connect step
        QVERIFY(act.done());
        QVERIFY2(sinceEsc.elapsed() < 2000, qPrintable(QString::number(sinceEsc.elapsed())));
        QCOMPARE(w.busy(), Tfcalvorin::Busy::Idle);
        QVERIFY(w.Panel5->isHidden());
        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes()));
        QVERIFY(w.isVisible());
        QStringList branchesAfter;
        for (int i = 0; i < w.CboAgencia->count(); ++i)
            branchesAfter << w.CboAgencia->itemText(i);
        QCOMPARE(branchesAfter, branchesBefore);
        QVERIFY(fdm_->compania_conectada() == companyBefore);
        QVERIFY(fdm_->Varquel.connected());
        waitForAbandonedWork();
    }

    // Without Esc, a silent server fails the connect after the connect
    // timeout, with its message, and no company stays connected.
    void aSilentServerFailsTheConnectAfterItsTimeout()
    {
        SilentListener silent;
        writeServers("127.0.0.1/" + std::to_string(silent.port()) + ":" + serverDir_.string()
                     + "\r\n");
        Tfcalvorin& w = open();
        fdm_->Varquel.setConnectTimeout(2);
        QElapsedTimer took;
        took.start();
        connectTo(QStringLiteral("01"));
        QVERIFY2(took.elapsed() < 15000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        QVERIFY2(boxes_->shown.front().text.startsWith(
                     withLead(sismed::ErrorCause::ConnectTimeout,
                              QStringLiteral("El servidor no respondió en 2 segundos"))),
                 qPrintable(boxes()));
        QVERIFY(!fdm_->compania_conectada());
        QCOMPARE(w.busy(), Tfcalvorin::Busy::Idle);
    }

    // Another export holds the lock of the run's file names in the
    // installation: F2 waits and says so in the panel, Esc or "Cancelar"
    // gives the wait up without a file; with the lock let go, F2 writes
    // both files and no lock file stays.
    void theWaitForAnotherExportShowsAndCancels_data()
    {
        QTest::addColumn<bool>("button");
        QTest::newRow("Esc") << false;
        QTest::newRow("Cancelar") << true;
    }
    void theWaitForAnotherExportShowsAndCancels()
    {
        QFETCH(bool, button);
        makeCompany("01", sismed::test::streamingCompanySql(30, 20));
        writeBytes(installDir_ / kSalesName, kPreviousSales);
        writeBytes(installDir_ / kPurchaseName, kPreviousPurchases);
        const std::string lockName = sismed::pairLockName(kSalesName);
        sismed::platform::NameLock other;
        QCOMPARE(other.tryLock(sismed::test::utf8(installDir_), lockName),
                 sismed::platform::NameLock::Attempt::Taken);
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        typeInto(w.Ano, QStringLiteral("2024"));
        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes()));

        QString caption;
        WhenReady act(
            [&] {
                return w.Panel5->isVisible()
                    && w.Panel5->text().startsWith(
                        QStringLiteral("Otra exportación está escribiendo estos archivos;"));
            },
            [&] {
                caption = w.Panel5->text();
                QCOMPARE(w.busy(), Tfcalvorin::Busy::Exporting);
                QVERIFY(w.Cancelar->isVisible());
                if (button)
                    QTest::mouseClick(w.Cancelar, Qt::LeftButton);
                else
                    press(Qt::Key_Escape);
            });
        f2();
        QVERIFY(act.done());
        QCOMPARE(caption, QStringLiteral("Otra exportación está escribiendo estos archivos;\n"
                                         "se espera a que termine..."));
        expectCancelledBox();
        // The earlier files, and the other export's lock file.
        const std::map<std::string, std::string> whileHeld = {
            {lockName, ""}, {kSalesName, kPreviousSales}, {kPurchaseName, kPreviousPurchases}};
        QCOMPARE(installFiles(), whileHeld);

        other.unlock();
        boxes_->shown.clear();
        f2();
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        QCOMPARE(boxes_->shown.front().text,
                 QStringLiteral("Archivos de precios y compras generados exitosamente."));
        const auto files = installFiles();
        QCOMPARE(files.size(), std::size_t(2));
        QVERIFY(files.at(kSalesName).starts_with("1,1,NI,800123456,"));
        QVERIFY(files.at(kPurchaseName).starts_with("1,2,NI,800123456,"));
    }

    // The program itself: SIGTERM, SIGINT and SIGHUP close its window and
    // it ends normally.
    // Also while creation shows the installation directory's message (no
    // settings file): the box goes and the program ends.
    void stopSignalsCloseTheProgram_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("startUpBox");
        for (const bool box : {false, true}) {
            const char* when = box ? " with the start-up box open" : "";
            QTest::newRow(qPrintable(QStringLiteral("SIGTERM%1").arg(when))) << SIGTERM << box;
            QTest::newRow(qPrintable(QStringLiteral("SIGINT%1").arg(when))) << SIGINT << box;
            QTest::newRow(qPrintable(QStringLiteral("SIGHUP%1").arg(when))) << SIGHUP << box;
        }
    }
    void stopSignalsCloseTheProgram()
    {
        QFETCH(int, signal);
        QFETCH(bool, startUpBox);
        const fs::path settings = tmp_->path() / (startUpBox ? "no-settings" : "xdg");
        fs::create_directories(settings);
        sismed::test::ChildProcess program(
            SISMED_TEST_WINDOW_PROGRAM, {},
            {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_CONFIG_DIRS", settings.string()}});
        // Up and its window shown: give it a moment, then signal.
        QTest::qWait(1500);
        QVERIFY(program.running());
        QVERIFY(::kill(program.pid(), signal) == 0);
        const sismed::test::RunResult result = program.finish();
        QCOMPARE(result.code, 0);
    }
};

// Before any thread starts (Qt Test's watchdog, the database engine's): the
// stop signals of the tests reach the watcher's signalfd only, as in the
// program, which blocks them first thing in main(). A thread that let them
// in would take them through the handler instead, and ThreadSanitizer holds
// a signal for a thread that waits on a condition until the wait ends (the
// watchdog's: the end of the test function), so the request would come too
// late.
static const bool stopSignalsBlocked = (sismed::platform::blockStopSignals(), true);

QTEST_MAIN(BusyTest)
#include "busy_tests.moc"
