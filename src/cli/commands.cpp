#include "cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "data/data_module_export.h"
#include "session/branches.h"
#include "session/run_inputs.h"
#include "install/install_dir.h"
#include "install/server_list.h"
#include "platform/process.h"
#include "cli/report_check.h"
#include "cli/run_stop.h"
#include "data/data_module.h"
#include "report/error.h"
#include "report/export_run.h"
#include "report/report_file.h"
#include "report/text.h"
#include "session/error_advice.h"

namespace sismed::cli {

using namespace platform;

namespace {

const std::string kMessagePrefix = std::string(kProgramName) + ": ";

// The longest first line a password file may have, in bytes.
constexpr std::size_t kPasswordLineMax = 4096;

void usageError(std::ostream& err, std::string_view text)
{
    printMessage(err, kMessagePrefix, text);
    err << "Pruebe '" << kProgramName << " --help' para más información.\n";
}

std::string companyPrefix(std::string_view company)
{
    return "compañía " + printable(company) + ": ";
}

// The first line of the password file, without its CR LF or LF. Only a
// regular file is read, and only its first line: at most kPasswordLineMax
// bytes, no NUL. Warns on `err` when other users may read the file.
// Nothing, and `refusal` set, when the file cannot give a password.
std::optional<std::string> readPasswordFile(const std::string& path, std::ostream& err,
                                            std::string& refusal)
{
    const std::string shown = printable(path);
    InputFile file(path);
    if (!file.isOpen()) {
        refusal = "no se pudo leer el archivo de la clave " + shown + ": " + file.error();
        return std::nullopt;
    }
    if (file.readableByOthers()) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", file.permissions());
        printMessage(err, kMessagePrefix,
                     "advertencia: el archivo de la clave " + shown +
                         " lo pueden leer otros usuarios (permisos " + mode + "); use chmod 600");
    }

    // One byte more than the longest line: a line that fills the buffer
    // without its end is too long.
    char bytes[kPasswordLineMax + 1];
    std::size_t size = 0;
    const char* lineEnd = nullptr;
    while (size < sizeof bytes && !lineEnd) {
        const long n = file.read(bytes + size, sizeof bytes - size);
        if (n < 0) {
            wipe(bytes, size);
            refusal = "no se pudo leer el archivo de la clave " + shown + ": " + file.error();
            return std::nullopt;
        }
        if (n == 0)
            break;
        lineEnd = static_cast<const char*>(std::memchr(bytes + size, '\n', static_cast<std::size_t>(n)));
        size += static_cast<std::size_t>(n);
    }
    std::optional<std::string> password;
    std::size_t length = lineEnd ? static_cast<std::size_t>(lineEnd - bytes) : size;
    if (length > kPasswordLineMax) {
        refusal = "la clave del archivo " + shown + " pasa de " + std::to_string(kPasswordLineMax) +
                  " bytes";
    } else if (std::memchr(bytes, '\0', length)) {
        refusal = "la clave del archivo " + shown + " contiene un byte nulo";
    } else {
        if (length > 0 && bytes[length - 1] == '\r')
            --length;
        password.emplace(bytes, length);
    }
    wipe(bytes, sizeof bytes);
    return password;
}

void printFile(std::ostream& out, const WrittenFile& file)
{
    out << printable(file.path) + '\t' + std::to_string(file.rows) + '\t' +
               (file.total ? renderDecimal(*file.total) : std::string()) + '\n'
        << std::flush;
}

// The bytes of a secret, overwritten on every way out of the scope that
// holds it, errors included.
class WipedOnExit {
public:
    explicit WipedOnExit(std::string& secret) : secret_(secret) {}
    ~WipedOnExit() { wipe(secret_); }
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;

private:
    std::string& secret_;
};

// What every company of the run shares.
struct Job {
    std::string server;
    // Where the server entry came from, as the advice after a connect
    // error names it: "--server", or the SERVIDORES.cfg it was read from.
    std::string serverSource;
    std::string user;
    const std::string& password;
    std::string outDir;
    Period period;
    std::optional<std::string> branch;
    int connectTimeout;
    bool compress;
    std::ostream& out;
    Console& console;
    RunStopper& stopper;
    // Every file written so far in this run, by path: the company that
    // wrote it.
    std::map<std::string, std::string> writtenBy;
    // The company being exported is the run's last one, and the exit code
    // of those before it.
    bool lastCompany = false;
    int codeBefore = kExitOk;
    // A folder without locks has been warned of.
    bool unlockedWarned = false;
};

// The data module's one dialog becomes lines on stderr.
class StderrMessages : public data::MessageSink {
public:
    StderrMessages(Console& console, std::string prefix)
        : console_(console), prefix_(std::move(prefix))
    {
    }
    void errorDialog(const std::string& text) override { console_.message(prefix_, text); }

private:
    Console& console_;
    std::string prefix_;
};

// Threads: see ExportEnvironment. The main thread calls companyNit,
// fileNamed, waitingForOtherExport and fileWritten (and touches the job's
// list of written files only there); each report thread calls openReport
// and rowsWritten for its file, so the progress of both files is kept under
// a lock of its own.
class CommandLineEnvironment : public data::DataModuleExport {
public:
    CommandLineEnvironment(data::Tfdm& fdm, Job& job, std::string company, std::string prefix)
        : DataModuleExport(fdm), job_(job), company_(std::move(company)), prefix_(std::move(prefix))
    {
    }

    std::string outputDir() override { return job_.outDir; }

    // The company was refused because an earlier one of the run has its NIT.
    bool sameNitRefused() const { return sameNitRefused_; }

    // Two companies of one run with the same NIT would write the same files:
    // the later one is refused before anything of it is written, and the
    // earlier one's files stay as they were written.
    void fileNamed(FileKind /*kind*/, const std::string& path) override
    {
        const auto earlier = job_.writtenBy.find(path);
        if (earlier == job_.writtenBy.end() || earlier->second == company_)
            return;
        sameNitRefused_ = true;
        throw Error(ErrorKind::Configuration,
                    "el archivo " + printable(path) + " ya lo generó la compañía " +
                        printable(earlier->second) + " en esta ejecución; no se sobrescribe.");
    }

    // Another run (another process, the window) is writing files of these
    // names into this folder: one line says that this run waits for it.
    void waitingForOtherExport(const std::string& salesPath,
                               const std::string& purchasePath) override
    {
        job_.console.message(prefix_, "otra exportación está escribiendo los archivos " +
                                          printable(salesPath) + " y " +
                                          printable(purchasePath) +
                                          "; se espera a que termine");
    }

    // Said once in a run: the folder's file system cannot lock.
    void pairNotLocked(const std::string& lockPath, const std::string& reason) override
    {
        if (job_.unlockedWarned)
            return;
        job_.unlockedWarned = true;
        job_.console.message(prefix_ + "advertencia: ",
                             "no se pudo bloquear " + printable(lockPath) + " (" + reason +
                                 "); la carpeta no admite bloqueos y no se impide que otra "
                                 "exportación escriba los mismos archivos al mismo tiempo");
    }

    std::unique_ptr<RowSource> openReport(FileKind kind, const std::string& sql) override
    {
        // A report whose connection is not attached attaches it first (the
        // purchase report its own): a connect, which no interruption ends.
        const data::Connection& connection =
            kind == FileKind::Sales ? fdm_.Varquel : fdm_.VarquelCompras;
        const RunStopper::Uninterruptible attaching(job_.stopper, !connection.connected());
        return DataModuleExport::openReport(kind, sql);
    }

    // One line on stdout for each file in place, as soon as it is, so that
    // a sales price file finished before a later failure is listed too;
    // what --check finds in it as warnings on stderr. The files come in
    // their order: the sales price file first.
    // From just before a file's rename until it is listed, the process does
    // not end (a stop signal's leave waits for the line).
    void filePlacing(FileKind /*kind*/) override { job_.stopper.filePlacing(); }
    void fileWritten(const WrittenFile& file) override
    {
        job_.writtenBy.emplace(file.path, company_);
        job_.stopper.fileWritten(file);
        {
            const std::lock_guard lock(progressLock_);
            progress_[filesWritten_ == 0 ? 0 : 1].written = true;
            ++filesWritten_;
            job_.console.endProgress();
        }
        printFile(job_.out, file);
        // A period without movement: a file of its header alone, said as
        // such (a scheduled run would otherwise file it unseen).
        if (file.rows == 0) {
            job_.console.message(prefix_ + "advertencia: ",
                                 printable(file.path) + ": sin movimientos en el período (0 filas)");
        }
        for (const std::string& warning : fileWarnings(file))
            job_.console.message(prefix_ + "advertencia: ", warning);
        if (filesWritten_ == 2 && job_.lastCompany)
            job_.stopper.runWritten(job_.codeBefore);
    }
    void filePlacingEnded(FileKind kind) override
    {
        job_.stopper.filePlacingEnded(kind == FileKind::Purchases);
    }

    // One line for both files, rewritten in place: "compañía 01: precios
    // de venta: N filas, precios de compra: M filas". A file appears once
    // its result is large enough to take a while, and leaves the line once
    // it is in place. Only on a terminal: a log or a pipe gets no carriage
    // returns.
    void rowsWritten(FileKind kind, std::int64_t rows) override
    {
        if (!job_.console.showsProgress())
            return;
        const std::lock_guard lock(progressLock_);
        Progress& mine = progress_[kind == FileKind::Sales ? 0 : 1];
        mine.rows = rows;
        mine.large = mine.large || rows >= kLargeResult;
        if (!mine.large || mine.written)
            return;
        std::string line = prefix_;
        for (const FileKind shown : {FileKind::Sales, FileKind::Purchases}) {
            const Progress& p = progress_[shown == FileKind::Sales ? 0 : 1];
            if (!p.large || p.written)
                continue;
            if (line.size() > prefix_.size())
                line += ", ";
            line += std::string(fileWhat(shown)) + ": " + session::rowsText(p.rows);
        }
        job_.console.progress(line);
    }

private:
    // Rows of a result from which on its progress is shown.
    static constexpr std::int64_t kLargeResult = 4096;

    struct Progress {
        std::int64_t rows = 0;
        bool large = false;   // shown: the result has reached kLargeResult rows
        bool written = false; // the file is in place
    };

    Job& job_;
    std::string company_;
    std::string prefix_;
    std::mutex progressLock_;
    Progress progress_[2]; // sales, purchases
    int filesWritten_ = 0;
    bool sameNitRefused_ = false;
};

// The exit code of an error that ended a company's run: by the error's
// kind, not by its text, nor by errors of the other report thread that the
// end of the run brought about (a purchase report interrupted because the
// sales report failed).
int exitCode(ErrorKind kind)
{
    struct KindCode {
        ErrorKind kind;
        int code;
    };
    static constexpr KindCode kCodes[] = {
        {ErrorKind::Input, kExitUsage},       {ErrorKind::Configuration, kExitConfig},
        {ErrorKind::Connection, kExitConnect}, {ErrorKind::Query, kExitQuery},
        {ErrorKind::File, kExitFile},         {ErrorKind::Cancelled, kExitCancelled},
        {ErrorKind::Internal, kExitInternal},
    };
    for (const KindCode& entry : kCodes) {
        if (entry.kind == kind)
            return entry.code;
    }
    return kExitInternal;
}

// How a company's export ended: its exit code and, when it failed, why in
// a few words, as the summary of a run of several companies names it.
struct CompanyEnd {
    int code = kExitOk;
    std::string why;
};

// Why a company failed, in a few words: by the error's cause where it has
// one, else by the exit code. No words hold a comma or a parenthesis, so
// the summary line reads back unambiguously.
std::string failureWords(ErrorCause cause, int code)
{
    switch (cause) {
    case ErrorCause::None:
        break;
    case ErrorCause::LoginRejected:
        return "usuario o clave rechazados";
    case ErrorCause::ServerUnreachable:
        return "servidor inalcanzable";
    case ErrorCause::DatabaseNotFound:
        return "base de datos no encontrada";
    case ErrorCause::ConnectionLost:
        return "conexión perdida";
    case ErrorCause::ConnectTimeout:
        return "servidor sin respuesta";
    case ErrorCause::ClientLibraryMissing:
        return "cliente de Firebird no disponible";
    case ErrorCause::FolderNotWritable:
        return "carpeta sin permiso de escritura";
    case ErrorCause::ReadOnlyFileSystem:
        return "carpeta de solo lectura";
    case ErrorCause::CompanyCodeRefused:
        return "código de compañía no válido";
    case ErrorCause::NoCompanyConnected:
        return "compañía no conectada";
    case ErrorCause::YearNotANumber:
    case ErrorCause::YearOutOfCalendar:
    case ErrorCause::YearNotPlain:
        return "año no válido";
    }
    switch (code) {
    case kExitUsage:
        return "argumento no válido";
    case kExitConnect:
        return "no se pudo conectar";
    case kExitConfig:
        return "configuración no válida";
    case kExitQuery:
        return "falló una consulta";
    case kExitFile:
        return "no se pudo escribir un archivo";
    case kExitCancelled:
        return "cancelada";
    default:
        return "error interno";
    }
}

// The message of an error that ended a company's run, and after it, when
// its cause has one, a last line in Spanish saying what to do.
void reportFailure(const Job& job, const std::string& prefix, const std::exception& error)
{
    job.console.message(prefix, platformErrorText(error.what()));
    const auto* known = dynamic_cast<const Error*>(&error);
    if (!known)
        return;
    if (const std::optional<std::string> advice =
            session::commandLineAdvice(known->cause(), known->detail(), job.serverSource))
        job.console.message(prefix, *advice);
}

// The branch --branch names among the company's branches, read now;
// nothing when the company has no such branch.
std::optional<Branch> chosenBranch(data::Tfdm& fdm, const std::string& wanted)
{
    data::ClientDataSet CSubemp = data::makeBranchDataSet(fdm);
    data::loadBranches(CSubemp, fdm.Varquel.connectDeadline());
    return session::findBranch(CSubemp, wanted);
}

// The connect step, the branch and the export of one company, on the data
// module that the stopper knows as the current company.
CompanyEnd exportConnected(Job& job, data::Tfdm& fdm, const std::string& company,
                           const std::string& prefix)
{
    // Once the run is stopped, whatever the stop ended (an interrupted
    // query, a connection cut, the client shut down by the signal) is
    // reported as the cancelled run it is.
    auto cancelled = [&]() -> CompanyEnd {
        job.stopper.reportCancelled();
        return {kExitCancelled, failureWords(ErrorCause::None, kExitCancelled)};
    };
    auto report = [&](const Error& e) -> CompanyEnd {
        if (job.stopper.stopped())
            return cancelled();
        reportFailure(job, prefix, e);
        const int code = exitCode(e.kind());
        return {code, failureWords(e.cause(), code)};
    };

    try {
        const RunStopper::FirstClientCall firstCall(job.stopper);
        const RunStopper::Uninterruptible connecting(job.stopper);
        data::connectCompany(fdm, {job.server, company, job.user, job.password});
    } catch (const Error& e) {
        return report(e);
    }
    if (job.stopper.stopped())
        return cancelled();

    ExportRequest request;
    request.period = job.period;
    if (job.branch) {
        std::optional<Branch> branch;
        try {
            branch = chosenBranch(fdm, *job.branch);
        } catch (const Error& e) {
            return report(e);
        }
        if (!branch) {
            job.console.message(prefix,
                                "no se encontró la sucursal \"" + printable(*job.branch) + "\"");
            return {kExitUsage, "sucursal no encontrada"};
        }
        request.branch = *branch;
    }

    CommandLineEnvironment env(fdm, job, company, prefix);
    ExportControl control;
    ExportOutcome outcome;
    {
        const RunStopper::Exporting exporting(job.stopper, control);
        // After the run, whatever ended it: the purchase report's
        // connection goes, and a cancel request left on the company's
        // connection is cleared.
        struct ReportsClosed {
            data::Tfdm& fdm;
            RunStopper& stopper;
            ~ReportsClosed()
            {
                const RunStopper::Uninterruptible detaching(stopper);
                fdm.cerrar_reportes();
            }
        } reportsClosed{fdm, job.stopper};
        try {
            outcome = runExport(env, request, &control);
        } catch (const Error& e) {
            CompanyEnd end = report(e);
            if (env.sameNitRefused() && end.code != kExitCancelled)
                end.why = "mismo NIT que otra compañía";
            return end;
        }
    }
    job.console.endProgress();
    // Without the NIT entry (reported already) nothing was written.
    if (!outcome.completed)
        return {kExitConfig, "falta el NIT de la compañía"};
    return {};
}

CompanyEnd exportCompany(Job& job, const std::string& company)
{
    const std::string prefix = companyPrefix(company);
    StderrMessages messages(job.console, prefix);
    data::Tfdm fdm(messages);
    fdm.Varquel.setConnectTimeout(job.connectTimeout);
    if (job.compress) // the company's attachments, the purchase report's too
        fdm.Varquel.params().setValue(data::Connection::kWireCompression, "True");
    const RunStopper::Company current(job.stopper, fdm, prefix);
    // The company's connections are detached while the stopper still knows
    // them, on every way out. After a stop they are cut first: a server that
    // stopped answering would hold a detach, which no interruption ends.
    struct CompanyClosed {
        data::Tfdm& fdm;
        RunStopper& stopper;
        ~CompanyClosed()
        {
            const RunStopper::Uninterruptible detaching(stopper);
            if (stopper.stopped()) {
                fdm.interrumpir_reporte(FileKind::Sales, data::Connection::Interrupt::Drop);
                fdm.interrumpir_reporte(FileKind::Purchases, data::Connection::Interrupt::Drop);
            }
            fdm.cerrar_compania();
        }
    } companyClosed{fdm, job.stopper};
    return exportConnected(job, fdm, company, prefix);
}

// The password of the run, from the password file of `options` or else
// from `passwordVariable` (wiped either way), into `password`. Nothing, or
// the exit code after the refusal is said on `err`.
std::optional<int> takePassword(const Options& options, std::optional<std::string>& passwordVariable,
                                std::ostream& err, std::string& password)
{
    if (options.passwordFile) {
        std::string refusal;
        std::optional<std::string> read = readPasswordFile(*options.passwordFile, err, refusal);
        if (passwordVariable)
            wipe(*passwordVariable);
        if (!read) {
            usageError(err, refusal);
            return kExitUsage;
        }
        password = std::move(*read);
    } else if (passwordVariable) {
        password = std::move(*passwordVariable);
    } else {
        usageError(err, "falta la clave: póngala en el archivo de --password-file o en la variable "
                        "de entorno " +
                            std::string(kPasswordVariable));
        return kExitUsage;
    }
    if (password.empty()) {
        usageError(err, options.passwordFile
                            ? "la clave está vacía en el archivo " + printable(*options.passwordFile)
                            : "la clave de " + std::string(kPasswordVariable) + " está vacía");
        return kExitUsage;
    }
    return std::nullopt;
}

// The output folder and the server entry of the run: --out and --server,
// or else the installation directory and the first entry of its
// SERVIDORES.cfg. Nothing, or the exit code after the reason is said on
// `err`.
std::optional<int> resolveOutputAndServer(const Options& options, std::ostream& err, Job& job)
{
    if (options.out && options.server)
        return std::nullopt;
    std::string dir;
    try {
        const std::unique_ptr<install::InstallDirSource> source =
            install::makePlatformInstallDirSource();
        dir = install::resolveInstallDir(
            *source, [&err](std::string_view text) { printMessage(err, kMessagePrefix, text); });
    } catch (const Error& e) {
        printMessage(err, kMessagePrefix, platformErrorText(e.what()));
        return kExitConfig;
    }
    if (dir.empty()) {
        printMessage(err, kMessagePrefix,
                     "no se conoce el directorio de instalación; indique --out y --server");
        return kExitConfig;
    }
    if (!options.server) {
        const std::string list = install::serverListPath(dir);
        const std::vector<std::string> servers = install::readServerListFile(list);
        if (servers.empty()) {
            printMessage(err, kMessagePrefix,
                         "no hay ninguna entrada de servidor en " + printable(list) +
                             "; indique --server");
            return kExitConfig;
        }
        job.server = servers.front();
        job.serverSource = "la primera entrada de " + printable(list);
    }
    if (!options.out)
        job.outDir = dir;
    return std::nullopt;
}

// The last line of a run of several companies in which some failed:
// "K de N compañías fallaron: 02 (base de datos no encontrada), 05
// (usuario o clave rechazados)", the companies in the run's order.
std::string failureSummary(const std::vector<std::pair<const std::string*, std::string>>& failed,
                           std::size_t companies)
{
    std::string text = std::to_string(failed.size()) + " de " + std::to_string(companies) +
                       (failed.size() == 1 ? " compañías falló: " : " compañías fallaron: ");
    for (std::size_t i = 0; i < failed.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += printable(*failed[i].first) + " (" + failed[i].second + ")";
    }
    return text;
}

// runExportCommand without its stop signals and its ending.
int exportAll(const Options& options, std::optional<std::string> passwordVariable,
              std::ostream& out, std::ostream& err, Console& console, RunStopper& stopper)
{
    std::string password;
    const WipedOnExit wipePassword(password);
    if (const std::optional<int> refused = takePassword(options, passwordVariable, err, password))
        return *refused;
    if (options.out && !isDirectory(*options.out)) {
        usageError(err, "--out: \"" + printable(*options.out) + "\" no es un directorio");
        return kExitUsage;
    }

    Job job{options.server.value_or(std::string()),
            "--server",
            *options.user,
            password,
            options.out.value_or(std::string()),
            resolvePeriod(options, currentYear()),
            options.branch,
            options.connectTimeout.value_or(data::Connection::kDefaultConnectTimeout),
            options.compress,
            out,
            console,
            stopper,
            {}};
    if (const std::optional<int> failed = resolveOutputAndServer(options, err, job))
        return *failed;

    // A stop cancels the run when it stops something: a company's export,
    // or a company that was still to come. One that comes once the last
    // company's files are going in place changes nothing.
    //
    // The exit code is the largest of the companies' codes, whatever their
    // order (so 8 for a cancelled run); a run of several companies names
    // those that failed in one last line.
    int code = kExitOk;
    bool cut = false;
    std::vector<std::pair<const std::string*, std::string>> failed; // company, why
    for (const std::string& company : options.companies) {
        // After a stop no further company starts.
        if (stopper.stopped()) {
            cut = true;
            failed.emplace_back(&company, "no iniciada");
            continue;
        }
        job.lastCompany = &company == &options.companies.back();
        job.codeBefore = code;
        CompanyEnd end{kExitInternal, failureWords(ErrorCause::None, kExitInternal)};
        try {
            end = exportCompany(job, company);
        } catch (const std::exception& e) {
            reportFailure(job, companyPrefix(company), e);
            if (const auto* known = dynamic_cast<const Error*>(&e))
                end.why = failureWords(known->cause(), kExitInternal);
        }
        cut = cut || end.code == kExitCancelled;
        code = std::max(code, end.code);
        if (end.code != kExitOk)
            failed.emplace_back(&company, std::move(end.why));
    }
    if (cut)
        code = kExitCancelled;
    else if (stopper.stopped())
        console.message(kMessagePrefix, "la exportación ya había terminado; no se canceló nada");
    if (options.companies.size() > 1 && !failed.empty())
        console.message(kMessagePrefix, failureSummary(failed, options.companies.size()));
    return code;
}

// Shuts the database client down. A connect still under way (its thread
// cannot be stopped) would hold the client's exit handlers: then the
// process leaves at once, with `code`.
void endClient(int code)
{
    if (!data::shutdownClient())
        leaveNow(code);
}

} // namespace

int runExportCommand(const Options& options, std::optional<std::string> passwordVariable,
                     std::ostream& out, std::ostream& err, bool showProgress)
{
    Console console(err, showProgress);
    // From here on the stop signals and the time limit stop the run.
    RunStopper stopper(console, options.timeout);

    int code = kExitInternal;
    try {
        code = exportAll(options, std::move(passwordVariable), out, err, console, stopper);
    } catch (const std::exception& e) {
        console.message(kMessagePrefix, platformErrorText(e.what()));
    }

    // The end, in order: every company's connections are detached by now;
    // the supervisor ends. Signals that came until now are taken and change
    // nothing: the run is over. The database client goes last
    // (endClient()).
    stopper.end();
    stopper.stopWatching();
    // After a stop or a signal, a stderr that nobody reads holds the end
    // for kLastResort at most.
    if (!console.drainInTime())
        leaveNow(code);
    return code;
}

int runCheckCommand(const std::vector<std::string>& files, std::ostream& out, std::ostream& err)
{
    bool consistent = true;
    for (const std::string& file : files) {
        const std::string shown = printable(file);
        // Each problem printed as it is found and then forgotten: memory
        // stays that of a record, however many problems the file holds.
        // stdout is flushed once the file is done, before anything goes to
        // stderr, and otherwise as its buffer fills.
        std::string error;
        const std::optional<std::size_t> found = listFileProblems(
            file, [&](const CheckProblem& problem) { out << formatProblem(shown, problem) << '\n'; },
            error);
        out << std::flush;
        if (!found) {
            printMessage(err, shown + ": ", "no se pudo leer el archivo: " + error);
            consistent = false;
            continue;
        }
        if (*found == 0)
            out << shown + ": correcto\n" << std::flush;
        consistent = consistent && *found == 0;
    }
    return consistent ? kExitOk : kExitInconsistent;
}

int runCommandLine(int argc, char** argv)
{
    // Descriptors 0, 1 and 2 first: no file opened from here on takes the
    // number of a standard descriptor that the program was started without.
    const StandardStreams closedAtStart = claimStandardStreams();
    // Taken out of the environment before anything else, whatever the mode.
    std::optional<std::string> passwordVariable =
        takeEnvironmentVariable(kPasswordVariable);

    ignoreBrokenPipeSignal();
    prepareConsole();
    // A stdout that was closed lists nothing: the run fails to list, as
    // with a stdout that cannot be written.
    StdoutBuffer stdoutBuffer(closedAtStart.output);
    std::ostream out(&stdoutBuffer);

    // UTF-8 whatever the system hands them over in; the program's name
    // is not one of them.
    std::vector<std::string> args = commandLineArguments(argc, argv);
    if (!args.empty())
        args.erase(args.begin());
    int code = kExitInternal;
    try {
        const ParsedArguments parsed = parseArguments(args);
        if (!parsed.error.empty()) {
            usageError(std::cerr, parsed.error);
            code = kExitUsage;
        } else {
            switch (parsed.options.mode) {
            case Options::Mode::Help:
                out << helpText() << std::flush;
                code = kExitOk;
                break;
            case Options::Mode::Version:
                out << versionText() << std::flush;
                code = kExitOk;
                break;
            case Options::Mode::Check:
                code = runCheckCommand(parsed.options.checkFiles, out, std::cerr);
                break;
            case Options::Mode::Export:
                secureProcess();
                code = runExportCommand(parsed.options, std::move(passwordVariable), out,
                                        std::cerr, stderrIsTerminal());
                break;
            }
        }
    } catch (const std::exception& e) {
        printMessage(std::cerr, kMessagePrefix, platformErrorText(e.what()));
        code = kExitInternal;
    }
    if (passwordVariable)
        wipe(*passwordVariable);

    // A listing that did not reach its reader is a failure, even when every
    // file was written.
    out.flush();
    if (stdoutBuffer.failed()) {
        printMessage(std::cerr, kMessagePrefix,
                     "no se pudo escribir la salida estándar: " + stdoutBuffer.errorText());
        if (code == kExitOk)
            code = kExitFile;
    }
    // Last, once everything is said: it may leave at once.
    endClient(code);
    return code;
}

} // namespace sismed::cli
