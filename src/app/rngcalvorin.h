#pragma once
// The main window: the source fields (server, user, password, company), the
// report period and branch, the export and cancel buttons, the progress
// panel, the keys F2 / Esc / Enter and the start-up defaults.
//
// The window is a view of a WindowSession, which holds its rules: the
// handlers (named control plus event) hand the session what the operator
// typed, and the session answers through the SessionView the window is.
// An error that ends a handler hides the progress panel and shows the
// platform error box; the window stays open.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QWidget>

#include "data/data_module.h"
#include "session/window_session.h"

class QComboBox;
class QPushButton;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;

namespace sismed::app {

class BackgroundWork;
class MessageBoxes;
class MonthEdit;
class SpeedButton;

class Tfcalvorin : public QWidget, private session::SessionView {
    Q_OBJECT
    // First: the names below refer to its members.
    session::WindowSession session_;

public:
    // Builds the window and runs FormCreate (before the window is shown).
    // The data module exists before the window and outlives it.
    Tfcalvorin(data::Tfdm& fdm, MessageBoxes& boxes, QWidget* parent = nullptr);
    ~Tfcalvorin() override;

    // The session's, under the names of the window.
    // The selected branch: "0" for all branches, else a SUCU_ID in decimal.
    const std::string& idsucursal;
    // The server entries read from SERVIDORES.cfg, bytes as in the file.
    const std::vector<std::string>& listaservidores;
    // The branch rows of the connected company (over fdm.TSubEmpresa).
    data::ClientDataSet& CSubemp;

    // The installation directory, looked up afresh; shows the "key not
    // found" message and returns "" when the key is missing; throws
    // sismed::Error when the value is not text.
    std::string diraplicacion();

    // The chosen server entry as the bytes of the file ("" with no entries).
    std::string servidorEntry() const;

    // The progress panel: caption set, shown and painted at once.
    void showProgress(const QString& caption);
    // The panel's height for its text, and "Cancelar" beside the text.
    void layoutProgress();
    void hideProgress() override;

    // What runs on a thread of its own while the window waits for it: the
    // attach of a connect step, the streaming of an export. Meanwhile the
    // window paints and shows its progress, input to the form is blocked,
    // and Esc, "Cancelar" or closing the window cancel it.
    using Busy = session::Busy;
    // Closes the window once no box of the program is open.
    void closeAfterBoxes();
    Busy busy() const { return session_.busy(); }
    // Esc or "Cancelar" while busy: an export is cancelled (its statements
    // interrupted; it ends within a second), a connect is given up (the
    // previous company and its branches stay). Does nothing when idle.
    void cancelWork();

    // Source group.
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* Servidor = nullptr;
    QLineEdit* Tusua = nullptr;
    QLineEdit* TClave = nullptr;
    QLineEdit* Cia = nullptr;
    // Parameters group.
    QGroupBox* GroupBox2 = nullptr;
    QLineEdit* Ano = nullptr;
    MonthEdit* MesIni = nullptr;
    MonthEdit* MesFin = nullptr;
    QComboBox* CboAgencia = nullptr;
    QLabel* Label11 = nullptr;
    // Top and bottom panels.
    QFrame* Panel2 = nullptr;
    QLabel* Label2 = nullptr;
    QFrame* Panel1 = nullptr;
    SpeedButton* SpeedButton1 = nullptr;
    SpeedButton* SpeedButton2 = nullptr;
    // Progress panel, hidden at rest, with its "Cancelar" button shown
    // while something can be cancelled.
    QLabel* Panel5 = nullptr;
    QPushButton* Cancelar = nullptr;

    // Handlers.
    void FormCreate();
    // Focus left Cia or Ano for another control of this window: the
    // connect step.
    virtual void CiaExit();
    // The operator chose an entry of CboAgencia.
    virtual void CboAgenciaChange();
    // The start month changed: keeps the end month from falling behind.
    virtual void MesIniChange();
    // F2 or "F2: Exportar": the export run.
    virtual void SpeedButton1Click();
    // Esc or "Esc: Cancelar": closes the window.
    void SpeedButton2Click();

signals:
    // The window closed; the program ends.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Runs `step` as a handler body: an error hides the progress panel and
    // shows the platform error box.
    void runHandler(const std::function<void()>& step);

private:
    // The progress panel's place at rest, in the window.
    static constexpr QRect kPanelRect{16, 92, 337, 41};

    // Makes the controls (rngcalvorin_controls.cpp).
    void buildControls();
    void bindHandlers();
    void FormKeyDown(const QKeyEvent& key);
    void Enteratab();
    void FormClose();
    // The company the window shows, with the user and password typed.
    data::CompanyLogin shownLogin() const;
    // The period the window shows.
    Period shownPeriod() const;
    // The session's server entries in Servidor, the first one chosen.
    void showServers();
    void onFocusChanged(QWidget* old, QWidget* now);
    bool isKeyTarget(const QObject* watched) const;
    // The drop-down list (Servidor, CboAgencia) that is open and whose
    // first receiver of keys is `watched`, else nullptr.
    QComboBox* openListTargeted(const QObject* watched) const;
    // The session's progress text in the panel, which grows to the counts
    // of both files; "Cancelar" is disabled once a cancel is under way.
    void showProgressText();
    // Blocks input to the form while busy; true when `event` is spent.
    bool blockWhileBusy(QObject* watched, QEvent* event);
    // The focus to the field an error's box sent the operator to, its text
    // selected; leaving the company or the year that way is no connect step.
    void focusToCorrect(session::Field field);

    // The session's view.
    void showProgress(const std::string& caption) override;
    bool runBusy(std::function<void()> work) override;
    void abandonWait() override;
    void showMessage(const session::Message& message) override;
    void branchesChanged() override;

    friend class BusyScope;

    MessageBoxes& boxes_;
    BackgroundWork* work_ = nullptr; // while busy
    std::vector<QWidget*> enterMovesOn_; // controls where Enter acts as Tab
    bool correcting_ = false; // focusToCorrect is moving the focus
    QMetaObject::Connection focusConnection_;
};

} // namespace sismed::app
