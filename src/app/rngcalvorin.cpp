#include "app/rngcalvorin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "app/auto_drop_combo.h"
#include "app/background_work.h"
#include "app/group_box.h"
#include "install/install_dir.h"
#include "app/message_boxes.h"
#include "app/month_edit.h"
#include "app/pictures.h"
#include "app/speed_button.h"
#include "platform/process.h"
#include "report/month_rule.h"
#include "report/period.h"

namespace sismed::app {
namespace {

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

// How often the panel shows new counts.
constexpr std::chrono::milliseconds kCountInterval{100};
// How often a window to be closed looks whether its boxes are gone.
constexpr std::chrono::milliseconds kCloseRetry{100};

// Space between the panel's text, "Cancelar" and the panel's edge.
constexpr int kPanelGap = 4;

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

// The window waiting for `work` for the life of the object: the
// "Cancelar" button shows, input to the form is blocked (eventFilter), and
// a close that came meanwhile is carried out afterwards.
class BusyScope {
public:
    BusyScope(Tfcalvorin& window, BackgroundWork& work) : window_(window)
    {
        window_.work_ = &work;
        window_.Cancelar->setEnabled(true);
        window_.Cancelar->show();
        window_.Cancelar->raise();
        window_.layoutProgress();
    }
    ~BusyScope()
    {
        window_.work_ = nullptr;
        window_.Cancelar->hide();
        window_.layoutProgress();
        if (window_.session_.closing()) {
            // After the handler has ended, not inside it, and after the box
            // that lists the files a finished run wrote.
            QTimer::singleShot(0, &window_, [w = &window_] { w->closeAfterBoxes(); });
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Tfcalvorin& window_;
};

Tfcalvorin::Tfcalvorin(data::Tfdm& fdm, MessageBoxes& boxes, QWidget* parent)
    : QWidget(parent),
      session_(fdm, *this, install::makePlatformInstallDirSource()),
      idsucursal(session_.idsucursal),
      listaservidores(session_.listaservidores),
      CSubemp(session_.CSubemp),
      boxes_(boxes)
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
        session_.failed(e);
    }
}

std::string Tfcalvorin::diraplicacion()
{
    return session_.diraplicacion();
}

std::string Tfcalvorin::servidorEntry() const
{
    // The entry's bytes as the file holds them, whatever the list shows.
    return currentBytes(Servidor);
}

data::CompanyLogin Tfcalvorin::shownLogin() const
{
    return {servidorEntry(), typed(Cia), typed(Tusua), typed(TClave)};
}

Period Tfcalvorin::shownPeriod() const
{
    return {typed(Ano), MesIni->value(), MesFin->value()};
}

void Tfcalvorin::layoutProgress()
{
    if (!Cancelar) // not built yet
        return;
    layout()->activate(); // the groups in their places before the window shows
    // The panel runs past the client area's right edge: its text and the
    // button keep to the part that shows, the text left of the button.
    const int shown = std::clamp(width() - kPanelRect.left(), 0, kPanelRect.width());
    const int button = Cancelar->isHidden() ? 0 : Cancelar->width() + kPanelGap;
    Panel5->setContentsMargins(kPanelGap, 1, kPanelRect.width() - shown + button + kPanelGap, 1);
    // As many lines as the text takes; once the panel would reach the
    // parameters' caption it grows upwards, over the source fields it
    // covers anyway.
    const int height = std::max(kPanelRect.height(), Panel5->heightForWidth(kPanelRect.width()));
    const int top = std::max(0, std::min(kPanelRect.top(), GroupBox2->y() - height));
    Panel5->setGeometry(kPanelRect.left(), top, kPanelRect.width(), height);
    Cancelar->move(shown - Cancelar->width() - kPanelGap, (height - Cancelar->height()) / 2);
}

void Tfcalvorin::showProgress(const QString& caption)
{
    Panel5->setText(caption);
    layoutProgress();
    Panel5->show();
    Panel5->raise();
    repaint(); // the work that follows holds the event loop
    // The panel fills its own background: the first time it is shown the
    // window's repaint leaves it out, so it is painted on its own as well.
    Panel5->repaint();
}

void Tfcalvorin::showProgress(const std::string& caption)
{
    showProgress(fromUtf8(caption));
}

void Tfcalvorin::hideProgress()
{
    Panel5->hide();
    layoutProgress();
}

void Tfcalvorin::showProgressText()
{
    const QString text = fromUtf8(session_.progressText());
    Cancelar->setEnabled(!session_.cancelling());
    if (text == Panel5->text())
        return;
    Panel5->setText(text);
    layoutProgress();
}

bool Tfcalvorin::runBusy(std::function<void()> work)
{
    BackgroundWork background(std::move(work));
    const BusyScope busy(*this, background);
    QTimer counts;
    if (session_.busy() == Busy::Exporting) {
        connect(&counts, &QTimer::timeout, this, [this] { showProgressText(); });
        counts.start(kCountInterval);
    }
    const bool ended = background.wait();
    if (session_.busy() == Busy::Exporting) {
        // The last counts, whatever the timer managed to show.
        showProgressText();
        Panel5->repaint();
    }
    return ended;
}

void Tfcalvorin::abandonWait()
{
    if (work_)
        work_->abandon();
}

void Tfcalvorin::showMessage(const session::Message& message)
{
    const QString text = fromUtf8(message.text);
    switch (message.kind) {
    case session::Message::Kind::Plain:
        if (message.folder.empty())
            boxes_.plain(text);
        else
            boxes_.exportDone(text, {fromUtf8(message.written), fromUtf8(message.folder)});
        return;
    case session::Message::Kind::PlatformError:
        boxes_.platformError(text);
        focusToCorrect(message.correct);
        return;
    case session::Message::Kind::Warning:
        boxes_.warning(text);
        return;
    }
}

void Tfcalvorin::focusToCorrect(session::Field field)
{
    QWidget* target = nullptr;
    switch (field) {
    case session::Field::None:
        return;
    case session::Field::Server:
        target = Servidor;
        break;
    case session::Field::User:
        target = Tusua;
        break;
    case session::Field::Password:
        target = TClave;
        break;
    case session::Field::Company:
        target = Cia;
        break;
    case session::Field::Year:
        target = Ano;
        break;
    }
    if (!target || !target->isEnabled())
        return;
    // The connect step that failed is not to run again on the way: with
    // the same wrong password it would only show the same box.
    correcting_ = true;
    target->setFocus(Qt::OtherFocusReason);
    correcting_ = false;
    if (auto* edit = qobject_cast<QLineEdit*>(target))
        edit->selectAll();
}

void Tfcalvorin::branchesChanged()
{
    CboAgencia->clear();
    for (const session::BranchEntry& entry : session_.branchEntries())
        addItem(CboAgencia, entry.text, entry.bytes);
    CboAgencia->setCurrentIndex(int(session_.chosenEntry()));
}

void Tfcalvorin::showServers()
{
    Servidor->clear();
    for (const session::ServerEntry& entry : session_.serverEntries())
        addServerItem(Servidor, entry.text, entry.bytes);
    if (Servidor->count() > 0)
        Servidor->setCurrentIndex(0);
}

void Tfcalvorin::cancelWork()
{
    session_.cancel();
    if (session_.cancelling())
        showProgressText();
}

void Tfcalvorin::FormCreate()
{
    runHandler([this] {
        session_.start();
        showServers();
        const Period period = startPeriod(platform::currentYear());
        Ano->setText(fromUtf8(period.yearText));
        MesIni->setValue(period.startMonth); // the month rule makes the end month 3
    });
}

void Tfcalvorin::CiaExit()
{
    session_.connectStep(shownLogin());
}

void Tfcalvorin::CboAgenciaChange()
{
    session_.chooseBranch(std::size_t(std::max(0, CboAgencia->currentIndex())));
}

void Tfcalvorin::MesIniChange()
{
    MesFin->setValue(monthRule(MesIni->value(), MesFin->value()));
}

void Tfcalvorin::SpeedButton1Click()
{
    session_.exportRun(shownLogin(), shownPeriod());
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
    if (busy() != Busy::Idle && blockWhileBusy(watched, event))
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
    if ((old == Cia || old == Ano) && now && now->window() == this && !correcting_)
        runHandler([this] { CiaExit(); });
}

void Tfcalvorin::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutProgress();
}

void Tfcalvorin::closeAfterBoxes()
{
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(kCloseRetry, this, [this] { closeAfterBoxes(); });
        return;
    }
    close();
}

void Tfcalvorin::closeEvent(QCloseEvent* event)
{
    if (!session_.requestClose()) {
        // The work is cancelled first; the window closes when it has ended.
        if (session_.cancelling())
            showProgressText();
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void Tfcalvorin::FormClose()
{
    runHandler([this] { session_.close(); }); // the window closes all the same
    emit closed();
}

} // namespace sismed::app
