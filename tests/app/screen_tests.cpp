// The window as an operator sees it on a real X server (Xvfb, Qt's xcb
// platform, Qt's Spanish texts loaded as the program loads them): the
// start-up focus, the open server list, the progress panel with both
// counts, the real box of a completed export and the warning box of one
// with doubtful values, each also saved as a picture in the test's output
// folder (SISMED_SCREENSHOT_DIR) for a person to look at.
#include <filesystem>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "box_probe.h"
#include "doubtful_company.h"
#include "session/window_session.h"
#include "window_fixture.h"

using namespace sismed::wintest;

namespace {

// The whole screen, saved as `name`.png in the output folder.
void saveScreen(const QString& name)
{
    QDir().mkpath(QStringLiteral(SISMED_SCREENSHOT_DIR));
    const QString path = QStringLiteral(SISMED_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(path));
    qInfo("picture: %s", qPrintable(path));
}

} // namespace

class ScreenTest : public WindowOnDatabase {
    Q_OBJECT

    sismed::apptest::SpanishQtTexts spanish_;
    QStringList opened_; // folders "Abrir carpeta" handed to the desktop
    std::unique_ptr<sismed::app::QtMessageBoxes> realBoxes_;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X server (xvfb-run and QT_QPA_PLATFORM=xcb)");
        QVERIFY(spanish_.loaded);
    }

    void init()
    {
        setUp();
        opened_.clear();
        realBoxes_ = std::make_unique<sismed::app::QtMessageBoxes>(
            QStringLiteral("reportes-sismed"), [this](const QString& folder) {
                opened_ << folder;
                return true;
            });
    }

    void cleanup()
    {
        tearDown();
        realBoxes_.reset();
    }

    // Start-up: the focus mark on Servidor; the open list shows two long
    // entries that differ only in their port, each whole.
    void startUpAndTheServerList()
    {
        const std::string tail = ":" + serverDir_.string() + "/instalaciones/bogota";
        writeServers(serverDir_.string() + "\r\n127.0.0.1/39123" + tail + "\r\n127.0.0.1/39124" +
                     tail + "\r\n");
        Tfcalvorin& w = open(realBoxes_.get());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Servidor));
        saveScreen(QStringLiteral("inicio"));

        w.Servidor->showPopup();
        QAbstractItemView* view = w.Servidor->view();
        QTRY_VERIFY(view->isVisible());
        QTest::qWait(100); // drawn
        saveScreen(QStringLiteral("lista-servidores"));
        const QRect screen = w.screen()->geometry();
        QVERIFY(screen.contains(view->window()->frameGeometry()));
        for (int row = 0; row < w.Servidor->count(); ++row) {
            const QRect item = view->visualRect(view->model()->index(row, 0));
            QVERIFY(view->viewport()->rect().contains(item));
            QVERIFY(item.width() > view->fontMetrics().horizontalAdvance(w.Servidor->itemText(row)));
        }
        w.Servidor->hidePopup();
    }

    // The progress panel with both counts, "Cancelar" beside them.
    void progressPanelWithBothCounts()
    {
        Tfcalvorin& w = open(realBoxes_.get());
        w.Cancelar->show();
        w.showProgress(QString::fromStdString(sismed::session::WindowSession::kExportCaption) +
                       QStringLiteral("\nprecios de venta: 1.000.000 filas"
                                      "\nprecios de compra: 734.208 filas"));
        QTest::qWait(100);
        saveScreen(QStringLiteral("progreso"));
        QVERIFY(!w.Cancelar->geometry().intersects(w.Panel5->contentsRect()));
        QVERIFY(w.Panel5->geometry().bottom() < w.GroupBox2->y());
        w.hideProgress();
        w.Cancelar->hide();
    }

    // The demo company, one branch, the year 2025: the box of the completed
    // export on the screen, whole, in Spanish, naming what it wrote; its
    // "Abrir carpeta" hands the installation folder to the desktop.
    void completedExportBox()
    {
        makeCompany("01", {}, true);
        Tfcalvorin& w = open(realBoxes_.get());
        typeInto(w.Ano, QStringLiteral("2025"));
        connectTo(QStringLiteral("01"));
        choose(QStringLiteral("SUCURSAL USAQUÉN"));

        struct Seen {
            bool shown = false;
            bool onScreen = false;
            QStringList lines;
            bool linesWhole = true;
            QStringList buttons;
        } seen;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || seen.shown || !box->isVisible())
                return;
            seen.shown = true;
            QTest::qWait(200); // drawn where the X server put it
            saveScreen(QStringLiteral("exportacion-terminada"));
            seen.onScreen = box->screen()->geometry().contains(box->frameGeometry());
            const sismed::apptest::InformativeLines shown = sismed::apptest::informativeLines(*box);
            seen.lines = shown.lines;
            seen.linesWhole = shown.whole;
            QAbstractButton* open = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                seen.buttons << button->text().remove(QLatin1Char('&'));
                if (seen.buttons.back() == QStringLiteral("Abrir carpeta"))
                    open = button;
            }
            (open ? open : box->button(QMessageBox::Ok))->click();
        });
        answer.start(20);
        f2();
        QTRY_VERIFY(seen.shown);

        QVERIFY(seen.onScreen);
        QVERIFY2(seen.linesWhole, qPrintable(seen.lines.join(QLatin1Char('|'))));
        QCOMPARE(seen.buttons.size(), 2);
        QVERIFY(seen.buttons.contains(QStringLiteral("Aceptar")));
        QVERIFY(seen.buttons.contains(QStringLiteral("Abrir carpeta")));
        const QString folder = QString::fromStdString(installDir_.string());
        QCOMPARE(seen.lines.value(0), QStringLiteral("Carpeta: ") + folder);
        QCOMPARE(seen.lines.value(1), QStringLiteral("Período: enero a marzo de 2025"));
        QCOMPARE(seen.lines.value(3), QStringLiteral("Agencia: SUCURSAL USAQUÉN"));
        QVERIFY2(seen.lines.value(4).endsWith(QStringLiteral("SUSUCURSAL USAQUÉN.txt")),
                 qPrintable(seen.lines.value(4)));
        QCOMPARE(opened_, QStringList{folder});
        QCOMPARE(installFiles().size(), std::size_t(2));
    }

    // A company whose procedures deliver values the file checker doubts,
    // more of them than are listed: after the success box, the warning box
    // on the screen, whole, its list under each file's name with every
    // line whole.
    void warningBoxOfDoubtfulValues()
    {
        sismed::test::DoubtfulCase doubtful;
        for (int item = 1; item <= 12; ++item) {
            doubtful.salesBody += sismed::test::saleSql(item, "05", "INST", "S", "95", "90.5");
            doubtful.purchaseBody += sismed::test::purchaseSql(item, "04");
        }
        makeCompany("01", sismed::test::doubtfulCompanySql(doubtful));
        Tfcalvorin& w = open(realBoxes_.get());
        typeInto(w.Ano, QStringLiteral("2025"));
        connectTo(QStringLiteral("01"));

        struct Seen {
            int boxes = 0;
            bool onScreen = false;
            QString text;
            sismed::apptest::ListShown list;
        } seen;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (++seen.boxes == 2) {
                QTest::qWait(200); // drawn where the X server put it
                saveScreen(QStringLiteral("advertencias"));
                seen.onScreen = box->screen()->availableGeometry().contains(box->frameGeometry());
                seen.text = box->text();
                seen.list = sismed::apptest::listShown(*box);
            }
            box->button(QMessageBox::Ok)->click();
        });
        answer.start(20);
        f2();
        QTRY_COMPARE(seen.boxes, 2);

        QVERIFY(seen.onScreen);
        QCOMPARE(seen.text, QString::fromStdString(sismed::test::kWarningBoxFirst));
        QVERIFY(seen.list.found);
        QVERIFY2(seen.list.notWhole.isEmpty(),
                 qPrintable(seen.list.notWhole.join(QLatin1Char('|'))));
        QVERIFY(!seen.list.scrollsAcross);
        QCOMPARE(seen.list.lines.value(0),
                 QStringLiteral("MED113MVEN20250331NI000800123456.txt (precios de venta):"));
        QCOMPARE(seen.list.lines.value(1),
                 QStringLiteral("l\u00ednea 2: el mes 05 (mayo) est\u00e1 fuera del período del "
                                "reporte (enero a marzo)"));
        QVERIFY(seen.list.lines.contains(QStringLiteral("y 38 problemas m\u00e1s (48 en total)")));
        QVERIFY(seen.list.lines.contains(
            QStringLiteral("MED114MCOM20250331NI000800123456.txt (precios de compra):")));
        QVERIFY(seen.list.lines.contains(QStringLiteral("y 2 problemas m\u00e1s (12 en total)")));
    }
};

QTEST_MAIN(ScreenTest)
#include "screen_tests.moc"
