#include "session/window_session.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>

#include "data/data_module_export.h"
#include "install/install_dir.h"
#include "install/server_list.h"
#include "report/error.h"
#include "report/report_file.h"
#include "report/text.h"
#include "session/error_advice.h"
#include "session/warnings_text.h"

namespace sismed::session {

const std::string WindowSession::kSuccessText =
    "Archivos de precios y compras generados exitosamente.";
const std::string WindowSession::kExportCaption = "Generando archivo de precios de venta...";
const std::string WindowSession::kWaitCaption =
    "Otra exportación está escribiendo estos archivos;\nse espera a que termine...";
const std::string WindowSession::kCancellingCaption = "Cancelando la exportación...";
const std::string WindowSession::kNoMovementsText = "Sin movimientos en el período";
const std::string WindowSession::kFindingsFollowText =
    "Revisión: se encontraron datos que SISMED puede rechazar; se muestran en el aviso que sigue.";

namespace {

const std::string kNotShownText = "Escriba el usuario, la clave y la compañía antes de exportar.";

} // namespace

std::string WindowSession::connectCaption(const std::string& company)
{
    return "Conectando a la base de datos " + company + " ...";
}

std::string WindowSession::writtenSummary(const ExportPlan& plan, const ExportOutcome& outcome,
                                          const std::string& company)
{
    const ReportParams& params = plan.sales;
    const std::string& folder = params.outputDir;
    std::string text = "Carpeta: " + printable(folder) + "\nPeríodo: ";
    if (params.period.startMonth != params.period.endMonth)
        text += monthName(params.period.startMonth) + " a ";
    text += monthName(params.period.endMonth) + " de " + params.period.yearText;
    text += "\nCompañía: " + printable(company) + ", NIT " + params.nit + "-" +
            std::to_string(params.checkDigit);
    text += "\nAgencia: " + (params.branch.all()
                                 ? std::string("Todas")
                                 : printable(decodeText(params.branch.name, params.branch.charset)));
    // Sales first, then purchases; those without rows noted on the way (a
    // period without movement looks like any other: it is said in words).
    std::vector<std::string> empty;
    for (std::size_t i = 0; i < outcome.files.size() && i < 2; ++i) {
        const WrittenFile& file = outcome.files[i];
        std::string what(fileWhat(i == 0 ? FileKind::Sales : FileKind::Purchases));
        if (file.rows == 0)
            empty.push_back(what);
        what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
        text += "\n" + what + ", " + rowsText(file.rows) + ": " +
                printable(fileInFolder(file.path, folder));
    }
    if (!empty.empty()) {
        text += "\n" + kNoMovementsText + ": " +
                (empty.size() == 1 ? "el archivo de " + empty[0] + " no tiene filas."
                                   : "ninguno de los dos archivos tiene filas.") +
                "\nRevise el año, los meses y la agencia antes de enviarlos.";
    }
    if (!outcome.notLocked.empty()) {
        text += "\nAdvertencia: la carpeta no admite bloqueos (" + outcome.notLocked +
                "); no se impidió que otra exportación escribiera los mismos archivos al "
                "mismo tiempo.";
    }
    return text;
}

// The export run's view of the session. Its lookups (the installation
// directory, the NIT) run on the front end's thread before the reports
// start; the reports' calls come from their own threads and only count.
class WindowSession::Export final : public data::DataModuleExport {
public:
    explicit Export(WindowSession& session) : DataModuleExport(session.fdm_), session_(session) {}

    std::string outputDir() override { return session_.diraplicacion(); }
    void rowsWritten(FileKind kind, std::int64_t rows) override
    {
        (kind == FileKind::Sales ? salesRows : purchaseRows).store(rows);
    }
    void waitingForOtherExport(const std::string& /*salesPath*/,
                               const std::string& /*purchasePath*/) override
    {
        waiting.store(true);
    }
    void otherExportEnded() override { waiting.store(false); }

    std::atomic<std::int64_t> salesRows{-1}; // -1: none read yet
    std::atomic<std::int64_t> purchaseRows{-1};
    std::atomic<bool> waiting{false};

private:
    WindowSession& session_;
};

// The session busy for the life of the object.
class WindowSession::BusyState {
public:
    BusyState(WindowSession& session, Busy busy, ExportControl* control = nullptr,
              Export* run = nullptr)
        : session_(session)
    {
        session_.busy_ = busy;
        session_.control_ = control;
        session_.export_ = run;
    }
    ~BusyState()
    {
        session_.busy_ = Busy::Idle;
        session_.control_ = nullptr;
        session_.export_ = nullptr;
    }
    BusyState(const BusyState&) = delete;
    BusyState& operator=(const BusyState&) = delete;

private:
    WindowSession& session_;
};

WindowSession::WindowSession(data::Tfdm& fdm, SessionView& view,
                             std::unique_ptr<install::InstallDirSource> installDir)
    : CSubemp(data::makeBranchDataSet(fdm)), fdm_(fdm), view_(view),
      installDir_(std::move(installDir))
{
}

WindowSession::~WindowSession() = default;

template <class Step>
void WindowSession::guarded(const data::CompanyLogin& shown, Step&& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        failed(e, shown);
    }
}

void WindowSession::showProgress(const std::string& caption)
{
    caption_ = caption;
    view_.showProgress(caption);
}

void WindowSession::failed(const std::exception& error,
                           const std::optional<data::CompanyLogin>& shown)
{
    view_.hideProgress();
    // The operator closed the window meanwhile: nothing more to read.
    if (closing_)
        return;
    Message box{Message::Kind::PlatformError, errorBoxText(error, shown)};
    box.correct = fieldToCorrect(error, shown);
    view_.showMessage(box);
}

std::string WindowSession::diraplicacion()
{
    return install::resolveInstallDir(*installDir_, [this](std::string_view message) {
        view_.showMessage({Message::Kind::Plain, std::string(message)});
    });
}

void WindowSession::start()
{
    branch_ = {}; // all branches
    chosenEntry_ = 0;
    listaservidores.clear();
    listaservidores = install::readServerListFile(install::serverListPath(diraplicacion()));
    serverEntries_ = session::serverEntries(listaservidores);
}

void WindowSession::connectStep(const data::CompanyLogin& login)
{
    if (busy_ != Busy::Idle)
        return;
    guarded(login, [&] { connect(login); });
}

WindowSession::Connected WindowSession::connect(const data::CompanyLogin& login)
{
    // Texts as typed, without trimming; the server entry and the year may
    // be anything.
    if (login.company.empty() || login.user.empty() || login.password.empty())
        return Connected::Skipped;
    showProgress(connectCaption(login.company));
    try {
        // The attach waits on the server (up to its connect timeout) on a
        // thread of its own; given up, it ends there and lets go of what it
        // opened, and the company connected before stays as it was.
        const std::shared_ptr<data::Connection> attached = data::companyConnection(fdm_, login);
        const auto failure = std::make_shared<std::exception_ptr>();
        bool ended = false;
        {
            const BusyState busy(*this, Busy::Connecting);
            ended = view_.runBusy([attached, failure] {
                try {
                    data::attachCompany(*attached);
                } catch (...) {
                    *failure = std::current_exception();
                }
            });
        }
        if (!ended) {
            view_.hideProgress();
            return Connected::GivenUp;
        }
        if (*failure) {
            data::companyNotAttached(fdm_, *attached);
            std::rethrow_exception(*failure);
        }
        data::adoptCompany(fdm_, *attached, login);
        view_.hideProgress();

        // The old entries may name another company's branches: whatever
        // happens next, the choice is made again from the new list (a list
        // that fails to load leaves "Todas" alone, forgetCompany).
        showBranches(login, loadBranchList(CSubemp, fdm_.Varquel.connectDeadline()));
        return Connected::Done;
    } catch (...) {
        // Nothing of the previous company may stay for F2 to mix with the
        // rows of the one typed now.
        forgetCompany();
        throw;
    }
}

void WindowSession::forgetCompany()
{
    fdm_.cerrar_compania();
    CSubemp.close();
    connectedAs_.reset();
    branchEntries_ = allBranchesOnly();
    branch_ = {};
    chosenEntry_ = 0;
    view_.branchesChanged();
}

void WindowSession::showBranches(const data::CompanyLogin& login, std::vector<BranchEntry> entries)
{
    // Leaving the year (or the company code unchanged) connects again: the
    // branch the operator chose stays chosen when the company is the same.
    const bool sameCompany = connectedAs_ && connectedAs_->server == login.server &&
                             connectedAs_->company == login.company &&
                             connectedAs_->user == login.user;
    std::optional<BranchEntry> kept;
    std::size_t keptAt = 0;
    if (sameCompany && chosenEntry_ != 0 && chosenEntry_ < branchEntries_.size()) {
        kept = branchEntries_[chosenEntry_];
        keptAt = chosenEntry_;
    }
    connectedAs_ = data::CompanyLogin{login.server, login.company, login.user, {}};
    branchEntries_ = std::move(entries);
    branch_ = {};
    chosenEntry_ = 0;
    if (kept) {
        // The same entry when it still stands where it stood, else the
        // first of its name.
        std::size_t found = 0;
        if (keptAt < branchEntries_.size() && branchEntries_[keptAt].bytes == kept->bytes) {
            found = keptAt;
        } else {
            for (std::size_t i = 1; i < branchEntries_.size() && found == 0; ++i) {
                if (branchEntries_[i].bytes == kept->bytes)
                    found = i;
            }
        }
        if (found != 0) {
            branch_ = branchOfEntry(CSubemp, branchEntries_, found);
            chosenEntry_ = branch_.id == "0" ? 0 : found;
        }
    }
    view_.branchesChanged();
    if (kept && chosenEntry_ == 0) {
        view_.showMessage({Message::Kind::Plain,
                           "La agencia " + printable(kept->text) +
                               " ya no está en la lista de la compañía " + printable(login.company) +
                               "; se eligió Todas. Elija de nuevo la agencia antes de exportar."});
    }
}

void WindowSession::chooseBranch(std::size_t index)
{
    branch_ = branchOfEntry(CSubemp, branchEntries_, index);
    chosenEntry_ = branch_.all() ? 0 : index;
}

void WindowSession::exportRun(const data::CompanyLogin& shown, const Period& period)
{
    if (busy_ != Busy::Idle)
        return;
    guarded(shown, [&] { exportConnected(shown, period); });
}

void WindowSession::exportConnected(const data::CompanyLogin& shown, const Period& period)
{
    // A period that cannot be right is refused before anything is read.
    refusedOrder(period);
    // The files belong to the company the window shows: a company code (or
    // server) chosen but not yet left is connected first, and the export
    // goes on only when that succeeds.
    const data::CompanySource source{shown.server, shown.company};
    const std::optional<data::CompanySource>& connected = fdm_.compania_conectada();
    if (connected && *connected != source) {
        if (connect(shown) == Connected::GivenUp)
            return;
        if (fdm_.compania_conectada() != source)
            throw Error(ErrorKind::Input, kNotShownText);
    }
    showProgress(kExportCaption);
    const ExportRequest request{period, branch_};
    // The lookups and checks here, where their boxes may show; the reports
    // on threads of their own while the front end goes on painting.
    Export run(*this);
    const std::optional<ExportPlan> plan = planExport(run, request);
    if (!plan) {
        view_.hideProgress();
        return;
    }
    ExportControl control;
    ExportOutcome outcome;
    std::exception_ptr failure;
    {
        const BusyState busy(*this, Busy::Exporting, &control, &run);
        view_.runBusy([&] {
            try {
                outcome = carryOutExport(run, *plan, &control);
            } catch (...) {
                failure = std::current_exception();
            }
        });
    }
    // Both reports have ended: the second attachment goes, and a cancel left
    // on the company's connection does not reach its next query.
    fdm_.cerrar_reportes();
    view_.hideProgress();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ExportCancelled& e) {
            // A file already in place is said, also to a window that is
            // closing.
            if (!closing_ || !e.files().empty())
                view_.showMessage({Message::Kind::Plain, e.what()});
            return;
        }
    }
    // The files are in place: said whatever else happened meanwhile (a
    // close that came too late to cancel the run).
    showOutcome(*plan, outcome);
}

void WindowSession::showOutcome(const ExportPlan& plan, const ExportOutcome& outcome)
{
    const std::optional<data::CompanySource>& company = fdm_.compania_conectada();
    // What the file checker (sismed-export --check) finds in the files, in
    // plain words: one box for both files, after this one, which says so.
    const std::string warnings = warningsBoxText(outcome.files, plan.sales.outputDir);
    std::string written = writtenSummary(plan, outcome, company ? company->company : std::string());
    if (!warnings.empty())
        written += "\n" + kFindingsFollowText;
    view_.showMessage({Message::Kind::Plain, kSuccessText, written, plan.sales.outputDir});
    if (!warnings.empty())
        view_.showMessage({Message::Kind::Warning, warnings});
}

void WindowSession::cancel()
{
    switch (busy_) {
    case Busy::Idle:
        return;
    case Busy::Connecting:
        view_.abandonWait();
        return;
    case Busy::Exporting:
        // Nothing to cancel once the last file goes in place (cancel()
        // then does nothing).
        control_->cancel();
        return;
    }
}

bool WindowSession::cancelling() const
{
    return busy_ == Busy::Exporting && control_->cancelled();
}

std::string WindowSession::progressText() const
{
    if (busy_ != Busy::Exporting)
        return caption_;
    // The wait for another export of the same files, then the counts; a
    // cancel's caption stays once given.
    std::string text = cancelling()              ? kCancellingCaption
                       : export_->waiting.load() ? kWaitCaption
                                                 : kExportCaption;
    if (export_->waiting.load())
        return text;
    // Both files stream at once: both are named from the start.
    for (const FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
        const std::atomic<std::int64_t>& counted =
            kind == FileKind::Sales ? export_->salesRows : export_->purchaseRows;
        text += "\n" + std::string(fileWhat(kind)) + ": " + rowsText(std::max<std::int64_t>(0, counted.load()));
    }
    return text;
}

bool WindowSession::requestClose()
{
    if (busy_ == Busy::Idle)
        return true;
    // The work is cancelled first; the window closes when it has ended.
    closing_ = true;
    cancel();
    return false;
}

void WindowSession::close()
{
    CSubemp.close();
}

} // namespace sismed::session
