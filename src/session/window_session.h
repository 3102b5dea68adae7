#pragma once
// The window's rules, free of any window toolkit: what the connect step
// does and what a failed one forgets, the branch list and the selected
// branch, "connect first when the shown company is not the connected one",
// the export run with its progress and its cancel, and every text the
// window shows for an outcome. A front end (the Qt window) is a view: it
// lays out the controls, takes the keys and the focus, and calls the
// handlers below with what the operator typed; the session answers through
// the SessionView it was given.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/data_module.h"
#include "report/export_run.h"
#include "session/branches.h"
#include "session/error_advice.h"
#include "session/run_inputs.h"

namespace sismed::install {
class InstallDirSource;
}

namespace sismed::session {

// What the session is waiting for.
enum class Busy { Idle, Connecting, Exporting };

// A modal box, in the session's words (UTF-8).
struct Message {
    enum class Kind {
        Plain,         // the program's title, no icon, one OK button
        PlatformError, // an error that ended a handler: the error icon
        Warning,       // the files are written, with findings: the warning icon
    };
    Message() = default;
    Message(Kind kind, std::string text, std::string written = {}, std::string folder = {})
        : kind(kind), text(std::move(text)), written(std::move(written)), folder(std::move(folder))
    {
    }

    Kind kind = Kind::Plain;
    std::string text;
    // Only the box of a completed export: what it wrote, one item a line
    // (the folder, the period, the company and its NIT, the branch, each
    // file with its rows), and the folder itself, which the box offers to
    // open.
    std::string written;
    std::string folder;
    // Only an error's box: the field the operator corrects next, where the
    // front end puts the focus (its text selected) once the box is closed,
    // without that move counting as leaving the field it comes from.
    Field correct = Field::None;
    bool operator==(const Message&) const = default;
};

// What the session asks of the front end that shows it. Every call comes
// on the front end's own thread.
class SessionView {
public:
    virtual ~SessionView() = default;
    // The progress panel with `caption`, shown and painted at once (the
    // work that follows may hold the front end).
    virtual void showProgress(const std::string& caption) = 0;
    virtual void hideProgress() = 0;
    // Runs `work` on a thread of its own and returns once it has ended
    // (true), or once abandonWait() was called meanwhile (false; the work
    // goes on alone). Meanwhile the front end keeps painting, shows
    // WindowSession::progressText() while exporting and lets the operator
    // cancel (WindowSession::cancel); nothing else of the form takes input.
    virtual bool runBusy(std::function<void()> work) = 0;
    // Ends the runBusy in progress without its work.
    virtual void abandonWait() = 0;
    // A modal box; returns when the operator has closed it.
    virtual void showMessage(const Message& message) = 0;
    // branchEntries() changed: the list shows them, chosenEntry() selected.
    virtual void branchesChanged() = 0;
};

class WindowSession {
public:
    // `fdm` exists before the session and outlives it; `installDir` is
    // where the installation directory is looked up, anew on every use.
    WindowSession(data::Tfdm& fdm, SessionView& view,
                  std::unique_ptr<install::InstallDirSource> installDir);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

private:
    // The chosen branch; each export's request gets a copy of it, so that a
    // choice made while the files are written does not change them.
    Branch branch_;

public:
    // The selected branch: "0" for all branches, else a SUCU_ID in decimal.
    const std::string& idsucursal = branch_.id;
    // The server entries read from SERVIDORES.cfg, bytes as in the file.
    std::vector<std::string> listaservidores;
    // The branch rows of the connected company (over fdm.TSubEmpresa).
    data::ClientDataSet CSubemp;

    // The installation directory, looked up afresh; shows the "key not
    // found" message and returns "" when the key is missing; throws
    // sismed::Error when the value is not text.
    std::string diraplicacion();

    // The window's creation: all branches, and the server list read from
    // SERVIDORES.cfg in the installation directory. Throws what reading
    // it throws; the list then keeps its initial entry, c:\varquel.
    void start();
    // The server list's entries: initialServerEntries() until start() has
    // read the file, then the file's.
    const std::vector<ServerEntry>& serverEntries() const { return serverEntries_; }

    // The connect step (focus left the company code or the year): with
    // company code, user and password all given, connects to the company
    // `login` names, loads its configuration and its branch list. The
    // chosen branch stays when the company is the one connected before
    // (same server entry, company code and user) and the reloaded list
    // still has an entry of its name; a branch gone from the list is said
    // in a box; any other company starts from "Todas". A failure shows its
    // box and leaves no company connected and "Todas" alone; given up
    // (cancel()), the company connected before stays with its branches.
    // Does nothing while busy.
    void connectStep(const data::CompanyLogin& login);
    // The operator chose the entry at `index` of branchEntries().
    void chooseBranch(std::size_t index);
    const std::vector<BranchEntry>& branchEntries() const { return branchEntries_; }
    // The entry of branchEntries() that the list shows selected.
    std::size_t chosenEntry() const { return chosenEntry_; }
    // The chosen branch, as the export gets it.
    const Branch& chosenBranch() const { return branch_; }

    // The export run (F2) for the company the window shows (`shown`: the
    // server entry, the company code, user and password as typed) and the
    // period. An end month before the start month is refused first, before
    // anything is connected or read. When a company is connected and it is not the one shown, the
    // shown one is connected first, and the run goes on only when that
    // succeeds. Ends with a box: success (with the files' paths) and the
    // checker's warnings, cancelled, or the error. Does nothing while busy.
    void exportRun(const data::CompanyLogin& shown, const Period& period);

    Busy busy() const { return busy_; }
    // Esc or "Cancelar" while busy: an export is cancelled (it ends within a
    // second), a connect is given up. Does nothing when idle, nor once the
    // export's last file is going in place.
    void cancel();
    // A cancel of the export is under way.
    bool cancelling() const;
    // The progress panel's text: the caption and, while exporting, the rows
    // of each file read so far. Any time on the front end's thread.
    std::string progressText() const;

    // The window is asked to close. Idle: true, close now. Busy: the work
    // is cancelled, no box is shown any more, and false: the window closes
    // once the work has ended (closing()).
    bool requestClose();
    bool closing() const { return closing_; }
    // The window closes: the branch rows are closed.
    void close();

    // An error that ended a handler: the progress panel goes and the
    // error's box shows (none once the window is closing). `shown` is the
    // company the window showed when the handler was a connect step or an
    // export: the box's lead and the field to correct go by it too.
    void failed(const std::exception& error,
                const std::optional<data::CompanyLogin>& shown = std::nullopt);

    // The texts of the outcomes.
    static const std::string kSuccessText;
    static const std::string kExportCaption;
    static const std::string kWaitCaption;
    static const std::string kCancellingCaption;
    static std::string connectCaption(const std::string& company);
    // The line of the success box about files written without rows.
    static const std::string kNoMovementsText;
    // The success box's last line when a box of the checker's findings
    // follows it.
    static const std::string kFindingsFollowText;
    // What a completed export of `company` wrote, as its box lists it:
    //   Carpeta: /srv/varquel
    //   Período: enero a marzo de 2025
    //   Compañía: 01, NIT 800123456-5
    //   Agencia: Todas
    //   Precios de venta, 1.234 filas: MED113MVEN20250331NI000800123456.txt
    //   Precios de compra, 1 fila: MED114MCOM20250331NI000800123456.txt
    // then a line for files without rows (kNoMovementsText) and one for a
    // folder that cannot lock. A file outside the folder (looked up anew for each file) by its path.
    static std::string writtenSummary(const ExportPlan& plan, const ExportOutcome& outcome,
                                      const std::string& company);

private:
    class Export;
    class BusyState;
    enum class Connected { Skipped, GivenUp, Done };

    // The progress panel with `caption` (progressText()'s first line).
    void showProgress(const std::string& caption);
    // The connect step's work; throws what fails.
    Connected connect(const data::CompanyLogin& login);
    // After a failed connect step: no company connected, no configuration,
    // the branch list "Todas" alone.
    void forgetCompany();
    // The branch list of the company just connected as `login`: the
    // chosen branch kept (same company, an entry of its name still there)
    // or all branches.
    void showBranches(const data::CompanyLogin& login, std::vector<BranchEntry> entries);
    void exportConnected(const data::CompanyLogin& shown, const Period& period);
    // The box of a completed run, and the checker's findings.
    void showOutcome(const ExportPlan& plan, const ExportOutcome& outcome);
    // Runs `step` for the company the window shows, turning what it throws
    // into failed().
    template <class Step>
    void guarded(const data::CompanyLogin& shown, Step&& step);

    data::Tfdm& fdm_;
    SessionView& view_;
    std::unique_ptr<install::InstallDirSource> installDir_;
    std::vector<BranchEntry> branchEntries_;
    std::size_t chosenEntry_ = 0;
    std::vector<ServerEntry> serverEntries_ = initialServerEntries();
    // Who the last completed connect step connected (its password left
    // out): a connect step for the same keeps the chosen branch.
    std::optional<data::CompanyLogin> connectedAs_;
    Busy busy_ = Busy::Idle;
    std::string caption_;            // the panel's first line
    ExportControl* control_ = nullptr; // while exporting
    Export* export_ = nullptr;         // while exporting
    bool closing_ = false;
};

} // namespace sismed::session
