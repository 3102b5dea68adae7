// The form's controls as Tfcalvorin::buildControls makes them: their
// names (the tests find them by name), places and sizes at 96 dots per
// inch, captions, fonts and tab order.
#include "app/rngcalvorin.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/auto_drop_combo.h"
#include "app/group_box.h"
#include "app/month_edit.h"
#include "app/pictures.h"
#include "app/speed_button.h"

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

} // namespace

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

    GroupBox1 = new CaptionedGroupBox(QStringLiteral("Origen:"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(105);
    addLabel(GroupBox1, "Label1", QStringLiteral("Servidor : "), 16, 16);
    Servidor = new WholeEntriesComboBox(GroupBox1);
    Servidor->setObjectName(QStringLiteral("Servidor"));
    showServers(); // the initial entry, until FormCreate reads the file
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

    GroupBox2 = new CaptionedGroupBox(QStringLiteral("Parámetros "), this);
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
    Panel5->setGeometry(kPanelRect);
    Panel5->setWordWrap(true); // a long caption takes another line, never the button's place
    Panel5->hide();
    Panel5->raise();
    // Within the part of the panel the client area shows.
    Cancelar = new QPushButton(QStringLiteral("Cancelar"), Panel5);
    Cancelar->setObjectName(QStringLiteral("Cancelar"));
    Cancelar->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    Cancelar->setFocusPolicy(Qt::NoFocus);
    Cancelar->resize(58, 18);
    Cancelar->hide();

    const std::vector<QWidget*> tabOrder{Servidor, Tusua, TClave, Cia,
                                         CboAgencia, Ano, MesIni, MesFin};
    for (QWidget* w : tabOrder)
        w->setFocusPolicy(Qt::StrongFocus);
    for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
    Servidor->setFocus(); // first focus when the window becomes active
    // The focus mark shows from the start, not only once a key has moved
    // the focus: the operator starts with the keyboard.
    setAttribute(Qt::WA_KeyboardFocusChange);
    enterMovesOn_ = {Servidor, Tusua, TClave, Cia, CboAgencia, Ano};

    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

} // namespace sismed::app
