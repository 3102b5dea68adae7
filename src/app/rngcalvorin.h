#pragma once
// The main window: the source fields (server, user, password, company), the
// report period and branch, the export and cancel buttons, the progress
// panel, the keys F2 / Esc / Enter and the start-up defaults.
//
// Handlers are named control plus event. An error thrown by a handler ends
// it: the progress panel is hidden and the error's text is shown in the
// platform error box; the window stays open.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QWidget>

#include "data/data_module.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;

namespace sismed::app {

class InstallDirSource;
class MessageBoxes;
class MonthEdit;
class SpeedButton;

class Tfcalvorin : public QWidget {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate (before the window is shown).
    // The data module exists before the window and outlives it.
    Tfcalvorin(data::Tfdm& fdm, MessageBoxes& boxes, QWidget* parent = nullptr);
    ~Tfcalvorin() override;

    // The selected branch: "0" for all branches, else a SUCU_ID in decimal.
    std::string idsucursal;
    // The server entries read from SERVIDORES.cfg, bytes as in the file.
    std::vector<std::string> listaservidores;
    // The branch rows of the connected company (over fdm.TSubEmpresa).
    data::ClientDataSet CSubemp;

    // The installation directory, looked up afresh; shows the "key not
    // found" message and returns "" when the key is missing; throws
    // sismed::Error when the value is not text.
    std::string diraplicacion();

    // The chosen server entry as the bytes of the file ("" with no entries).
    std::string servidorEntry() const;

    // The progress panel: caption set, shown and painted at once.
    void showProgress(const QString& caption);
    void hideProgress();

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
    // Progress panel, hidden at rest.
    QLabel* Panel5 = nullptr;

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

    // Runs `step` as a handler body: an error hides the progress panel and
    // shows the platform error box.
    void runHandler(const std::function<void()>& step);

private:
    void buildControls();
    void bindHandlers();
    void FormKeyDown(const QKeyEvent& key);
    void Enteratab();
    void FormClose();
    // After a failed connect step: no company connected, no configuration,
    // the branch list "Todas" alone.
    void forgetCompany();
    // The company the window shows: the chosen server entry and Cia.
    data::CompanySource shownCompany() const;
    // FormClose's hook for the branch rows (CSubemp): closes them.
    void closeBranchDataset();
    void onFocusChanged(QWidget* old, QWidget* now);
    bool isKeyTarget(const QObject* watched) const;

    data::Tfdm& fdm_;
    MessageBoxes& boxes_;
    std::unique_ptr<InstallDirSource> installDir_;
    std::vector<QWidget*> enterMovesOn_; // controls where Enter acts as Tab
    QMetaObject::Connection focusConnection_;
};

} // namespace sismed::app
