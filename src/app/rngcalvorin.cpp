#include "app/rngcalvorin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include "app/auto_drop_combo.h"
#include "app/background_work.h"
#include "install/install_dir.h"
#include "app/message_boxes.h"
#include "app/month_edit.h"
#include "app/pictures.h"
#include "install/server_list.h"
#include "app/speed_button.h"
#include "report/export_run.h"
#include "report/month_rule.h"

namespace sismed::app {
namespace {

// Client area at 96 dots per inch.
constexpr int kClientWidth = 347;
constexpr int kClientHeight = 287;
constexpr int kFieldHeight = 21;

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->adjustSize();
    label->move(left, top);
    return label;
}

QLineEdit* addEdit(QWidget* parent, const char* name, int left, int top, int width)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFrame(false); // flat, no border
    edit->setGeometry(left, top, width, kFieldHeight);
    return edit;
}

MonthEdit* addMonth(QWidget* parent, const char* name, int left, int top)
{
    auto* edit = new MonthEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFrame(false);
    edit->setGeometry(left, top, 50, kFieldHeight);
    return edit;
}

QFrame* addPanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

SpeedButton* addButton(QWidget* parent, const char* name, const QString& caption,
                       const QPixmap& picture, int left, int top)
{
    auto* button = new SpeedButton(caption, picture, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, 65, 50);
    return button;
}

// Stand-ins, in order of preference, for the window font where it is not
// installed; the last one is narrow enough for the labels at 8 points.
void registerFontFallbacks()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                QStringLiteral("Liberation Sans"),
                                QStringLiteral("DejaVu Sans Condensed")});
    QFont::insertSubstitutions(QStringLiteral("Arial Narrow"),
                               {QStringLiteral("Liberation Sans Narrow"),
                                QStringLiteral("Nimbus Sans Narrow")});
}

// A drop-down list opening below the field with `rows` rows, whatever the
// style's habit for selection-only lists.
void useListPopup(QComboBox* combo, int rows)
{
    combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    combo->setMaxVisibleItems(rows);
}

// Texts typed in the window as the bytes the database and the files get.
std::string typed(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The list items carry the bytes they stand for (a server entry, a branch
// name as the database delivers it); their text is those bytes decoded.
constexpr int kBytesRole = Qt::UserRole;

void addItem(QComboBox* combo, const std::string& text, const std::string& bytes)
{
    combo->addItem(fromUtf8(text), QByteArray(bytes.data(), qsizetype(bytes.size())));
}

// A server entry: its whole text is its tooltip too, the field being too
// narrow for long entries (two may differ only in a port at the end).
void addServerItem(QComboBox* combo, const std::string& text, const std::string& bytes)
{
    addItem(combo, text, bytes);
    const int index = combo->count() - 1;
    combo->setItemData(index, combo->itemText(index), Qt::ToolTipRole);
}

std::string currentBytes(const QComboBox* combo)
{
    const QVariant bytes = combo->currentData(kBytesRole);
    if (bytes.isValid())
        return bytes.toByteArray().toStdString();
    return combo->currentText().toStdString();
}

// A row count with its thousands grouped: 1234567 as "1.234.567".
QString groupedCount(std::int64_t count)
{
    QString digits = QString::number(count);
    for (qsizetype at = digits.size() - 3; at > (count < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char('.'));
    return digits;
}

// The written files' full paths, one a line, in the outcome's order (sales
// first): the success box's detailed text.
QString writtenPaths(const std::vector<WrittenFile>& files)
{
    QStringList paths;
    for (const WrittenFile& file : files)
        paths << QString::fromStdString(file.path); // UTF-8
    return paths.join(QLatin1Char('\n'));
}

// The export run's view of the window and the data module. Its lookups
// (installation directory, NIT) run on the window's thread before the
// reports start; the reports' calls come from their own threads and touch
// no control.
class WindowExport final : public ExportEnvironment {
public:
    WindowExport(Tfcalvorin& window, data::Tfdm& fdm) : window_(window), fdm_(fdm) {}

    std::string installDir() override { return window_.diraplicacion(); }
    std::optional<std::string> companyNit() override
    {
        return fdm_.nit_compania();
    }
    int checkDigit(const std::string& nit) override { return data::Tfdm::dv(nit); }
    std::unique_ptr<RowSource> openReport(FileKind kind, const std::string& sql) override
    {
        return fdm_.openReport(kind, sql);
    }
    void interruptReport(FileKind kind, bool drop) noexcept override
    {
        fdm_.interrumpir_reporte(kind, drop ? data::Connection::Interrupt::Drop
                                            : data::Connection::Interrupt::Cancel);
    }
    // The counts travel to the window's thread, which shows them.
    void rowsWritten(FileKind kind, std::int64_t rows) override
    {
        (kind == FileKind::Sales ? salesRows : purchaseRows).store(rows);
    }
    // So does the wait for another export of the same files.
    void waitingForOtherExport(const std::string& /*salesPath*/,
                               const std::string& /*purchasePath*/) override
    {
        waiting.store(true);
    }
    void otherExportEnded() override { waiting.store(false); }

    std::atomic<std::int64_t> salesRows{-1};    // -1: none read yet
    std::atomic<std::int64_t> purchaseRows{-1};
    std::atomic<bool> waiting{false};

private:
    Tfcalvorin& window_;
    data::Tfdm& fdm_;
};

// How often the panel shows new counts.
constexpr std::chrono::milliseconds kCountInterval{100};

// The panel's captions while exporting, and while another export writes the
// same files first.
const QString kExportCaption = QStringLiteral("Generando archivo de precios de venta...");
const QString kWaitCaption = QStringLiteral(
    "Otra exportación está escribiendo estos archivos;\nse espera a que termine...");

// Height of the progress panel with the counts of both files below its
// caption.
constexpr int kPanelHeight = 41;
constexpr int kPanelCountsHeight = 58;

// F2 and Esc act (FormKeyDown) unless Shift, Ctrl or Alt is held.
bool isPreviewKey(const QKeyEvent& key)
{
    return (key.key() == Qt::Key_F2 || key.key() == Qt::Key_Escape)
        && !(key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

bool isEnter(const QKeyEvent& key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        && !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

// The window busy with `work` for the life of the object: the "Cancelar"
// button shows, input to the form is blocked (eventFilter), and a close
// that came meanwhile is carried out afterwards.
class BusyScope {
public:
    BusyScope(Tfcalvorin& window, Tfcalvorin::Busy busy, BackgroundWork& work,
              ExportControl* control)
        : window_(window)
    {
        window_.busy_ = busy;
        window_.work_ = &work;
        window_.control_ = control;
        window_.Cancelar->setEnabled(true);
        window_.Cancelar->show();
        window_.Cancelar->raise();
    }
    ~BusyScope()
    {
        window_.busy_ = Tfcalvorin::Busy::Idle;
        window_.work_ = nullptr;
        window_.control_ = nullptr;
        window_.Cancelar->hide();
        if (window_.closeAfterWork_) {
            // After the handler has ended, not inside it.
            QTimer::singleShot(0, &window_, [w = &window_] { w->close(); });
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Tfcalvorin& window_;
};

Tfcalvorin::Tfcalvorin(data::Tfdm& fdm, MessageBoxes& boxes, QWidget* parent)
    : QWidget(parent),
      CSubemp(data::makeBranchDataSet(fdm)),
      fdm_(fdm),
      boxes_(boxes),
      installDir_(install::makePlatformInstallDirSource())
{
    buildControls();
    bindHandlers();
    FormCreate();
}

Tfcalvorin::~Tfcalvorin()
{
    // The children go after this body; nothing may reach this window then.
    QObject::disconnect(focusConnection_);
    qApp->removeEventFilter(this);
}

void Tfcalvorin::buildControls()
{
    registerFontFallbacks();
    setObjectName(QStringLiteral("fcalvorin"));
    setWindowTitle(QStringLiteral("Reportes SISMED"));
    setWindowIcon(programIcon());
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(kClientWidth, kClientHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel2 = addPanel(this, "Panel2");
    Panel2->setFixedHeight(41);
    Label2 = new QLabel(
        QStringLiteral("Este programa genera los informes de precios de compra y precios de "
                       "venta para el SISMED"),
        Panel2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2->setGeometry(16, 6, 333, 32);
    Label2->setContentsMargins(0, 0, 4, 0); // wrap clear of the panel's edge
    layout->addWidget(Panel2);

    GroupBox1 = new QGroupBox(QStringLiteral("Origen:"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(105);
    addLabel(GroupBox1, "Label1", QStringLiteral("Servidor : "), 16, 16);
    Servidor = new QComboBox(GroupBox1);
    Servidor->setObjectName(QStringLiteral("Servidor"));
    Servidor->setEditable(false);
    addServerItem(Servidor, "c:\\varquel", "c:\\varquel");
    Servidor->setGeometry(76, 8, 120, kFieldHeight);
    useListPopup(Servidor, 8);
    addLabel(GroupBox1, "Label3", QStringLiteral("Usuario : "), 16, 40);
    Tusua = addEdit(GroupBox1, "Tusua", 76, 32, 97);
    addLabel(GroupBox1, "Label4", QStringLiteral("Clave : "), 17, 64);
    TClave = addEdit(GroupBox1, "TClave", 76, 56, 97);
    TClave->setEchoMode(QLineEdit::Password);
    // "*" for each character whatever the style (its own default is often a
    // bullet); a sheet of the field's own outranks any other sheet, and the
    // field reads the character again whenever the style changes.
    TClave->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    if (!qApp->styleSheet().isEmpty()) {
        // Under a program-wide sheet the field read its character from that
        // sheet when it was made, and the rules stay as read until it is
        // polished: polish it and have it read the character now.
        TClave->ensurePolished();
        QEvent styleChange(QEvent::StyleChange);
        QCoreApplication::sendEvent(TClave, &styleChange);
    }
    addLabel(GroupBox1, "Label5", QStringLiteral("Compañía:"), 17, 88);
    Cia = addEdit(GroupBox1, "Cia", 76, 80, 45);
    layout->addWidget(GroupBox1);

    GroupBox2 = new QGroupBox(QStringLiteral("Parámetros "), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    addLabel(GroupBox2, "Label6", QStringLiteral("Año:"), 32, 16);
    Ano = addEdit(GroupBox2, "Ano", 76, 7, 45);
    addLabel(GroupBox2, "Label7", QStringLiteral("Mes Ini:"), 136, 15);
    MesIni = addMonth(GroupBox2, "MesIni", 176, 7);
    addLabel(GroupBox2, "Label8", QStringLiteral("Mes fin:"), 240, 15);
    MesFin = addMonth(GroupBox2, "MesFin", 280, 7);
    addLabel(GroupBox2, "Label9", QStringLiteral("Agencia:"), 28, 39);
    CboAgencia = new AutoDropComboBox(GroupBox2);
    CboAgencia->setObjectName(QStringLiteral("CboAgencia"));
    useListPopup(CboAgencia, 4);
    CboAgencia->setGeometry(76, 31, 257, kFieldHeight);
    Label11 = addLabel(GroupBox2, "Label11", QStringLiteral("Revision: 2018/11/19"), 224, 64);
    layout->addWidget(GroupBox2, 1);

    Panel1 = addPanel(this, "Panel1");
    Panel1->setFixedHeight(54);
    SpeedButton1 = addButton(Panel1, "SpeedButton1", QStringLiteral("F2: Exportar"),
                             exportPicture(), 38, 3);
    SpeedButton2 = addButton(Panel1, "SpeedButton2", QStringLiteral("Esc: Cancelar"),
                             cancelPicture(), 274, 1);
    layout->addWidget(Panel1);

    // Not in the layout: lies over the lower half of the source group.
    Panel5 = new QLabel(QStringLiteral("Generando informe. espere un momento..."), this);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel5->setAlignment(Qt::AlignCenter);
    Panel5->setAutoFillBackground(true);
    Panel5->setFont(QFont(QStringLiteral("MS Sans Serif"), 10));
    QPalette navy = Panel5->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Panel5->setPalette(navy);
    Panel5->setGeometry(16, 92, 337, kPanelHeight);
    Panel5->hide();
    Panel5->raise();
    // Within the part of the panel the client area shows.
    Cancelar = new QPushButton(QStringLiteral("Cancelar"), Panel5);
    Cancelar->setObjectName(QStringLiteral("Cancelar"));
    Cancelar->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    Cancelar->setFocusPolicy(Qt::NoFocus);
    Cancelar->setGeometry(kClientWidth - 16 - 62, kPanelHeight - 22, 58, 18);
    Cancelar->hide();

    const std::vector<QWidget*> tabOrder{Servidor, Tusua, TClave, Cia,
                                         CboAgencia, Ano, MesIni, MesFin};
    for (QWidget* w : tabOrder)
        w->setFocusPolicy(Qt::StrongFocus);
    for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
    Servidor->setFocus(); // first focus when the window becomes active
    enterMovesOn_ = {Servidor, Tusua, TClave, Cia, CboAgencia, Ano};

    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void Tfcalvorin::bindHandlers()
{
    qApp->installEventFilter(this); // key preview
    // The field's tooltip is the whole text of the chosen entry.
    const auto showServerTip = [this] { Servidor->setToolTip(Servidor->currentText()); };
    connect(Servidor, &QComboBox::currentIndexChanged, this, showServerTip);
    showServerTip();
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this,
                               [this](QWidget* old, QWidget* now) { onFocusChanged(old, now); });
    connect(CboAgencia, &QComboBox::activated, this,
            [this] { runHandler([this] { CboAgenciaChange(); }); });
    connect(MesIni, &MonthEdit::valueChanged, this,
            [this] { runHandler([this] { MesIniChange(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { runHandler([this] { SpeedButton1Click(); }); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(Cancelar, &QPushButton::clicked, this, [this] { cancelWork(); });
}

void Tfcalvorin::runHandler(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        hideProgress();
        // The operator closed the window meanwhile: nothing more to read.
        if (!closeAfterWork_)
            boxes_.platformError(QString::fromUtf8(e.what()));
    }
}

std::string Tfcalvorin::diraplicacion()
{
    return install::resolveInstallDir(*installDir_, [this](std::string_view message) {
        boxes_.plain(QString::fromUtf8(message.data(), qsizetype(message.size())));
    });
}

std::string Tfcalvorin::servidorEntry() const
{
    // The entry's bytes as the file holds them, whatever the list shows.
    return currentBytes(Servidor);
}

void Tfcalvorin::showProgress(const QString& caption)
{
    caption_ = caption;
    Panel5->setText(caption);
    Panel5->show();
    Panel5->raise();
    repaint(); // the work that follows holds the event loop
    // The panel fills its own background: the first time it is shown the
    // window's repaint leaves it out, so it is painted on its own as well.
    Panel5->repaint();
}

void Tfcalvorin::hideProgress()
{
    Panel5->hide();
    Panel5->resize(Panel5->width(), kPanelHeight);
    Cancelar->move(Cancelar->x(), kPanelHeight - 22);
}

void Tfcalvorin::showCounts(std::int64_t salesRows, std::int64_t purchaseRows)
{
    QString text = caption_;
    if (salesRows >= 0)
        text += QStringLiteral("\nprecios de venta: ") + groupedCount(salesRows)
            + QStringLiteral(" filas");
    if (purchaseRows >= 0)
        text += QStringLiteral("\nprecios de compra: ") + groupedCount(purchaseRows)
            + QStringLiteral(" filas");
    if (text == Panel5->text())
        return;
    const int height = text.contains(QLatin1Char('\n')) ? kPanelCountsHeight : kPanelHeight;
    if (Panel5->height() != height) {
        Panel5->resize(Panel5->width(), height);
        Cancelar->move(Cancelar->x(), height - 22);
    }
    Panel5->setText(text);
}

void Tfcalvorin::cancelWork()
{
    switch (busy_) {
    case Busy::Idle:
        return;
    case Busy::Connecting:
        work_->abandon();
        return;
    case Busy::Exporting:
        // Nothing to cancel once the last file goes in place.
        if (!control_->cancelled() && control_->cancel()) {
            caption_ = QStringLiteral("Cancelando la exportación...");
            Panel5->setText(caption_);
            Cancelar->setEnabled(false);
        }
        return;
    }
}

void Tfcalvorin::FormCreate()
{
    runHandler([this] {
        idsucursal = std::string("0"); // all branches
        listaservidores.clear();
        listaservidores = install::readServerListFile(install::serverListPath(diraplicacion()));
        Servidor->clear();
        const std::vector<std::string> texts = install::shownServerEntries(listaservidores);
        for (std::size_t i = 0; i < listaservidores.size(); ++i)
            addServerItem(Servidor, texts[i], listaservidores[i]);
        if (Servidor->count() > 0)
            Servidor->setCurrentIndex(0);
        Ano->setText(QStringLiteral("%1").arg(QDate::currentDate().year(), 4, 10, QLatin1Char('0')));
        MesIni->setValue(1); // the month rule makes the end month 3
    });
}

void Tfcalvorin::CiaExit()
{
    if (busy_ != Busy::Idle)
        return;
    if (Cia->text().isEmpty() || Tusua->text().isEmpty() || TClave->text().isEmpty())
        return;
    showProgress(QStringLiteral("Conectando a la base de datos ") + Cia->text()
                 + QStringLiteral(" ..."));
    const data::CompanyLogin login{servidorEntry(), typed(Cia), typed(Tusua), typed(TClave)};
    try {
        // The attach waits on the server (up to its connect timeout) on a
        // thread of its own; given up, it ends there and lets go of what it
        // opened, and the company connected before stays as it was.
        const std::shared_ptr<data::Connection> attached = data::companyConnection(fdm_, login);
        BackgroundWork work([attached] { data::attachCompany(*attached); });
        bool ended = false;
        {
            const BusyScope busy(*this, Busy::Connecting, work, nullptr);
            ended = work.wait();
        }
        connectGivenUp_ = !ended;
        if (!ended) {
            hideProgress();
            return;
        }
        try {
            work.rethrow();
        } catch (const data::ConnectError&) {
            data::companyNotAttached(fdm_, *attached);
            throw;
        }
        data::adoptCompany(fdm_, *attached, login);
        hideProgress();

        // The old entries name another company's branches: whatever happens
        // next, they go.
        CboAgencia->clear();
        idsucursal = "0";
        const std::vector<std::string> names =
            data::loadBranches(CSubemp, fdm_.Varquel.connectDeadline());
        CboAgencia->addItem(fromUtf8(names.front())); // "Todas"
        for (CSubemp.first(); !CSubemp.eof(); CSubemp.next())
            addItem(CboAgencia, CSubemp.fieldAsText("SUCU_NOMBRE"),
                    CSubemp.fieldAsString("SUCU_NOMBRE"));
        CboAgencia->setCurrentIndex(0);
    } catch (...) {
        // Nothing of the previous company may stay for F2 to mix with the
        // rows of the one typed now.
        forgetCompany();
        throw;
    }
}

void Tfcalvorin::forgetCompany()
{
    fdm_.cerrar_compania();
    CSubemp.close();
    CboAgencia->clear();
    CboAgencia->addItem(QStringLiteral("Todas"));
    CboAgencia->setCurrentIndex(0);
    idsucursal = "0";
}

data::CompanySource Tfcalvorin::shownCompany() const
{
    return {servidorEntry(), typed(Cia)};
}

void Tfcalvorin::CboAgenciaChange()
{
    // The first entry, "Todas", stands for all branches, also when a branch
    // itself bears that name (its own entry further down selects it).
    const int index = CboAgencia->currentIndex();
    const std::string name = currentBytes(CboAgencia);
    if (index > 0 && CSubemp.active() && CSubemp.locate("SUCU_NOMBRE", {name}))
        idsucursal = std::to_string(CSubemp.fieldAsInteger("SUCU_ID"));
    else
        idsucursal = "0";
}

void Tfcalvorin::MesIniChange()
{
    MesFin->setValue(monthRule(MesIni->value(), MesFin->value()));
}

void Tfcalvorin::SpeedButton1Click()
{
    if (busy_ != Busy::Idle)
        return;
    // The files belong to the company the window shows: a company code (or
    // server) chosen but not yet left is connected first, and the export
    // goes on only when that succeeds.
    const std::optional<data::CompanySource>& connected = fdm_.compania_conectada();
    if (connected && *connected != shownCompany()) {
        connectGivenUp_ = false;
        CiaExit();
        if (connectGivenUp_)
            return;
        if (fdm_.compania_conectada() != shownCompany())
            throw Error("Escriba el usuario, la clave y la compañía antes de exportar.");
    }
    showProgress(kExportCaption);
    ExportRequest request;
    request.yearText = typed(Ano);
    request.startMonth = MesIni->value();
    request.endMonth = MesFin->value();
    request.branchId = idsucursal;
    if (idsucursal != "0") {
        request.branchName = CSubemp.fieldAsString("SUCU_NOMBRE");
        request.branchCharset = CSubemp.fieldCharset("SUCU_NOMBRE");
    }
    // The lookups and checks here, where their dialogs may show; the
    // reports on threads of their own while the window goes on painting.
    WindowExport environment(*this, fdm_);
    const std::optional<ExportPlan> plan = planExport(environment, request);
    if (!plan) {
        hideProgress();
        return;
    }
    ExportControl control;
    ExportOutcome outcome;
    {
        BackgroundWork work([&] { outcome = carryOutExport(environment, *plan, &control); });
        {
            const BusyScope busy(*this, Busy::Exporting, work, &control);
            // The wait for another export of the same files, then the
            // counts; a cancel's caption stays once given.
            bool waitShown = false;
            const auto showState = [&] {
                const bool waiting = environment.waiting.load();
                if (waiting != waitShown && !control.cancelled()) {
                    waitShown = waiting;
                    caption_ = waiting ? kWaitCaption : kExportCaption;
                }
                showCounts(environment.salesRows.load(), environment.purchaseRows.load());
            };
            QTimer counts;
            connect(&counts, &QTimer::timeout, this, showState);
            counts.start(kCountInterval);
            work.wait();
            // The last counts, whatever the timer managed to show.
            showState();
            Panel5->repaint();
        }
        // Both reports have ended: the second attachment goes, and a cancel
        // left on the company's connection does not reach its next query.
        fdm_.cerrar_reportes();
        try {
            work.rethrow();
        } catch (const ExportCancelled& e) {
            hideProgress();
            if (!closeAfterWork_)
                boxes_.plain(QString::fromUtf8(e.what()));
            return;
        }
    }
    hideProgress();
    if (closeAfterWork_)
        return;
    boxes_.plain(QStringLiteral("Archivos de precios y compras generados exitosamente."),
                 writtenPaths(outcome.files));
    // What the file checker (sismed-export --check) finds in the files, in
    // its words: one box for both files.
    QStringList warnings;
    for (const WrittenFile& file : outcome.files) {
        for (const std::string& line : fileWarnings(file))
            warnings << QString::fromStdString(line);
    }
    if (!warnings.isEmpty()) {
        boxes_.warning(QStringLiteral("La revisión de los archivos encontró problemas; se "
                                      "escribieron como los entregó la base de datos:\n")
                       + warnings.join(QLatin1Char('\n')));
    }
}

void Tfcalvorin::SpeedButton2Click()
{
    close();
}

void Tfcalvorin::FormKeyDown(const QKeyEvent& key)
{
    if (!isPreviewKey(key))
        return;
    if (key.key() == Qt::Key_F2)
        runHandler([this] { SpeedButton1Click(); });
    if (key.key() == Qt::Key_Escape)
        SpeedButton2Click();
}

void Tfcalvorin::Enteratab()
{
    focusNextChild();
}

bool Tfcalvorin::isKeyTarget(const QObject* watched) const
{
    // Only the first receiver: an ignored key travels on to the parents.
    const QWidget* focus = focusWidget();
    return watched == (focus ? focus : this);
}

QComboBox* Tfcalvorin::openListTargeted(const QObject* watched) const
{
    // An open list is a popup of its own that takes the keys, its focus
    // control (the list view) first; this window's focus stays on the field.
    const QWidget* popup = QApplication::activePopupWidget();
    if (!popup)
        return nullptr;
    for (QComboBox* combo : {Servidor, CboAgencia}) {
        // The list's popup is a child of its field (asked first: view()
        // would make a list that was never opened).
        if (popup->parentWidget() != combo || combo->view()->window() != popup)
            continue;
        const QWidget* focus = popup->focusWidget();
        return watched == (focus ? focus : popup) ? combo : nullptr;
    }
    return nullptr;
}

bool Tfcalvorin::blockWhileBusy(QObject* watched, QEvent* event)
{
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.key() == Qt::Key_Escape && !(key.modifiers() & (Qt::ShiftModifier
                                                                 | Qt::ControlModifier
                                                                 | Qt::AltModifier)))
            cancelWork();
        return true;
    }
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        // Only "Cancelar" takes clicks.
        return widget != Cancelar;
    default:
        return false;
    }
}

bool Tfcalvorin::eventFilter(QObject* watched, QEvent* event)
{
    if (busy_ != Busy::Idle && blockWhileBusy(watched, event))
        return true;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (QComboBox* list = openListTargeted(watched)) {
        // F2 and Esc act as with the list closed, once it is closed; any
        // other key (arrows, Enter, letters) is the list's.
        if (!isPreviewKey(key))
            return QWidget::eventFilter(watched, event);
        if (event->type() == QEvent::ShortcutOverride) {
            // The list would close on Esc already here, before the key
            // press: the key is to come as a key press, the list untouched.
            event->accept();
            return true;
        }
        list->hidePopup();
        FormKeyDown(key);
        return true; // the list is gone: the key is spent
    }
    if (event->type() != QEvent::KeyPress || !isKeyTarget(watched))
        return QWidget::eventFilter(watched, event);
    FormKeyDown(key); // seen first, not consumed
    const bool bound = std::find(enterMovesOn_.begin(), enterMovesOn_.end(), watched)
        != enterMovesOn_.end();
    if (bound && isEnter(key)) {
        Enteratab();
        return true; // the control gets no key and no beep
    }
    return QWidget::eventFilter(watched, event);
}

void Tfcalvorin::onFocusChanged(QWidget* old, QWidget* now)
{
    // Only a move to another control of this window counts, not the window
    // losing activation (message box, other window, other program).
    if ((old == Cia || old == Ano) && now && now->window() == this)
        runHandler([this] { CiaExit(); });
}

void Tfcalvorin::closeEvent(QCloseEvent* event)
{
    if (busy_ != Busy::Idle) {
        // The work is cancelled first; the window closes when it has ended.
        closeAfterWork_ = true;
        cancelWork();
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void Tfcalvorin::FormClose()
{
    runHandler([this] { closeBranchDataset(); }); // the window closes all the same
    emit closed();
}

void Tfcalvorin::closeBranchDataset()
{
    CSubemp.close();
}

} // namespace sismed::app
