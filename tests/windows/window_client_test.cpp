// The window on Windows before any company opens, on a machine without the
// Firebird client (as under wine, and as on an office computer where the
// ERP suite's Firebird is not installed): the installation directory from
// the registry, the server list, and what Enter in Cia and F2 show. The
// real handlers run; every box is recorded instead of shown.
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "app/message_boxes.h"
#include "app/rngcalvorin.h"
#include "data/data_module.h"
#include "files.h"
#include "install_setting.h"
#include "key_input.h"

using sismed::app::MessageBoxes;
using sismed::app::Tfcalvorin;
using sismed::apptest::focusOn;
using sismed::apptest::press;

namespace {

class RecordingBoxes : public MessageBoxes {
public:
    struct Shown {
        Kind kind;
        QString text;
    };
    RecordingBoxes() : MessageBoxes(QStringLiteral("reportes-sismed")) {}
    std::vector<Shown> shown;
    QString all() const
    {
        QStringList texts;
        for (const Shown& box : shown)
            texts << box.text;
        return texts.join(QStringLiteral(" | "));
    }

protected:
    void show(Kind kind, const QString&, const QString& text, const Written&) override
    {
        shown.push_back({kind, text});
    }
};

} // namespace

class WindowWithoutClientTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<sismed::test::InstallSetting> setting_;
    std::unique_ptr<RecordingBoxes> boxes_;
    std::unique_ptr<sismed::app::DataModuleDialogs> dialogs_;
    std::unique_ptr<sismed::data::Tfdm> fdm_;
    std::unique_ptr<Tfcalvorin> window_;

    QString suiteDir() const { return tmp_->filePath(QStringLiteral("Varquel Bogot\u00e1")); }

    // Files the window wrote into the installation directory.
    QStringList reportFiles() const
    {
        return QDir(suiteDir()).entryList({QStringLiteral("*MED11*")},
                                          QDir::Files | QDir::Hidden);
    }

private slots:
    void init()
    {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        QVERIFY(QDir().mkpath(suiteDir()));
        sismed::test::writeBytes(
            std::filesystem::path(suiteDir().toStdWString()) / "SERVIDORES.cfg",
            "c:\\varquel\r\nservidor:c:\\varquel\r\n");
        setting_ = std::make_unique<sismed::test::InstallSetting>(
            std::filesystem::path(tmp_->path().toStdWString()));
        setting_->set(QDir::toNativeSeparators(suiteDir()).toStdString());
        boxes_ = std::make_unique<RecordingBoxes>();
        dialogs_ = std::make_unique<sismed::app::DataModuleDialogs>(*boxes_);
        fdm_ = std::make_unique<sismed::data::Tfdm>(*dialogs_);
        window_ = std::make_unique<Tfcalvorin>(*fdm_, *boxes_);
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    void cleanup()
    {
        window_.reset();
        fdm_.reset();
        dialogs_.reset();
        boxes_.reset();
        setting_.reset();
        tmp_.reset();
    }

    void startsWithTheServersOfTheRegistrysDirectory()
    {
        QCOMPARE(boxes_->all(), QString());
        QCOMPARE(window_->Servidor->count(), 2);
        QCOMPARE(window_->Servidor->itemText(0), QStringLiteral("c:\\varquel"));
        QCOMPARE(window_->Servidor->itemText(1), QStringLiteral("servidor:c:\\varquel"));
        QCOMPARE(QString::fromStdString(window_->diraplicacion()),
                 QDir::toNativeSeparators(suiteDir()));
    }

    // Without fbclient.dll the connect fails with a box that names every
    // place the program looked, and no company stays open.
    void enterInCiaTellsWhereTheClientWasSought()
    {
        window_->Tusua->setText(QStringLiteral("SYSDBA"));
        window_->TClave->setText(QStringLiteral("masterkey"));
        focusOn(window_->Cia);
        QTest::keyClicks(window_->Cia, QStringLiteral("01"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!boxes_->shown.empty(), 30000);
        const QString text = boxes_->shown.front().text;
        QVERIFY2(text.contains(QStringLiteral("fbclient.dll")), qPrintable(boxes_->all()));
        QVERIFY2(text.contains(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()),
                               Qt::CaseInsensitive),
                 qPrintable(boxes_->all()));
        QCOMPARE(window_->CboAgencia->count(), 1); // "Todas" alone
        QVERIFY(reportFiles().isEmpty());
    }

    // F2 with nothing connected exports nothing and says why.
    void f2BeforeAnyConnectWritesNothing()
    {
        press(Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(!boxes_->shown.empty(), 30000);
        QTest::qWait(200);
        QVERIFY(reportFiles().isEmpty());
        QVERIFY2(!boxes_->all().isEmpty(), "a box says why");
        QVERIFY(window_->isVisible());
    }
};

QTEST_MAIN(WindowWithoutClientTest)
#include "window_client_test.moc"
