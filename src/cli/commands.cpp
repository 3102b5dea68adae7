#include "cli/commands.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string_view>

#include "app/error_text.h"
#include "app/install_dir.h"
#include "app/server_list.h"
#include "platform/process.h"
#include "cli/report_check.h"
#include "data/data_module.h"
#include "report/error.h"
#include "report/export_run.h"
#include "report/report_file.h"
#include "report/text.h"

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

// Reads a whole regular file; nothing, and `error` set, when it cannot be
// read (a FIFO or a device is not read at all).
std::optional<std::string> readFile(const std::string& path, std::string& error)
{
    InputFile file(path);
    if (!file.isOpen()) {
        error = file.error();
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const long n = file.read(buffer, sizeof buffer);
        if (n < 0) {
            error = file.error();
            return std::nullopt;
        }
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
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

std::string_view fileLabel(FileKind kind)
{
    return kind == FileKind::Sales ? "precios de venta" : "precios de compra";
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
    std::string user;
    const std::string& password;
    std::string outDir;
    Period period;
    std::optional<std::string> branch;
    std::ostream& out;
    std::ostream& err;
    bool showProgress;
    // Every file written so far in this run, by path: the company that
    // wrote it.
    std::map<std::string, std::string> writtenBy;
};

// The data module's one dialog becomes lines on stderr.
class StderrMessages : public data::MessageSink {
public:
    StderrMessages(std::ostream& err, std::string prefix) : err_(err), prefix_(std::move(prefix)) {}
    void errorDialog(const std::string& text) override { printMessage(err_, prefix_, text); }

private:
    std::ostream& err_;
    std::string prefix_;
};

// Where an export failed, as the environment saw it: the exit code follows
// from where the error came from, not from its text.
enum class Failure { None, Configuration, Query };

// The rows of one report on their way to the writer: a failure to read them
// is a query failure.
class ReportRows : public RowSource {
public:
    ReportRows(std::unique_ptr<RowSource> rows, Failure& failure)
        : rows_(std::move(rows)), failure_(failure)
    {
    }

    bool next(std::span<Field> row) override
    {
        try {
            return rows_->next(row);
        } catch (...) {
            failure_ = Failure::Query;
            throw;
        }
    }

    int charset(std::size_t column) const override { return rows_->charset(column); }

private:
    std::unique_ptr<RowSource> rows_;
    Failure& failure_;
};

class CommandLineEnvironment : public ExportEnvironment {
public:
    CommandLineEnvironment(data::Tfdm& fdm, Job& job, std::string company, std::string prefix)
        : fdm_(fdm), job_(job), company_(std::move(company)), prefix_(std::move(prefix))
    {
    }

    std::string installDir() override { return job_.outDir; }

    std::optional<std::string> companyNit() override
    {
        try {
            nit_ = fdm_.nit_compania();
        } catch (...) {
            failure_ = Failure::Configuration;
            throw;
        }
        return nit_;
    }

    int checkDigit(const std::string& nit) override { return data::Tfdm::dv(nit); }

    // Two companies of one run with the same NIT would write the same files:
    // the later one is refused before anything of it is written, and the
    // earlier one's files stay as they were written.
    void fileNamed(FileKind /*kind*/, const std::string& path) override
    {
        const auto earlier = job_.writtenBy.find(path);
        if (earlier == job_.writtenBy.end() || earlier->second == company_)
            return;
        failure_ = Failure::Configuration;
        throw Error("el archivo " + printable(path) + " ya lo generó la compañía " +
                    printable(earlier->second) + " en esta ejecución; no se sobrescribe.");
    }

    std::unique_ptr<RowSource> openReport(FileKind kind, const std::string& sql) override
    {
        std::unique_ptr<RowSource> rows;
        try {
            rows = fdm_.openReport(kind, sql);
        } catch (...) {
            failure_ = Failure::Query;
            throw;
        }
        return std::make_unique<ReportRows>(std::move(rows), failure_);
    }

    // One line on stdout for each file in place, as soon as it is, so that
    // a sales price file finished before a later failure is listed too; its
    // records with PRMIN above PRMAX as warnings on stderr.
    void fileWritten(const WrittenFile& file) override
    {
        job_.writtenBy.emplace(file.path, company_);
        endProgress();
        printFile(job_.out, file);
        for (const std::string& warning : priceWarnings(file))
            printMessage(job_.err, prefix_ + "advertencia: ", warning);
    }

    void rowsWritten(FileKind kind, std::int64_t rows) override
    {
        // Only for results large enough to take a while, and only on a
        // terminal: a log or a pipe gets no carriage returns.
        if (!job_.showProgress || (!progressShown_ && rows < 4096))
            return;
        job_.err << '\r' + prefix_ + std::string(fileLabel(kind)) + ": " + std::to_string(rows) +
                        " filas"
                 << std::flush;
        progressShown_ = true;
    }

    void endProgress()
    {
        if (progressShown_)
            job_.err << std::endl;
        progressShown_ = false;
    }

    // The exit code of an error that ended the run.
    int failureCode() const
    {
        if (failure_ == Failure::Query)
            return kExitQuery;
        if (failure_ == Failure::Configuration || (nit_ && !validNit(*nit_)))
            return kExitConfig;
        return kExitFile;
    }

private:
    data::Tfdm& fdm_;
    Job& job_;
    std::string company_;
    std::string prefix_;
    Failure failure_ = Failure::None;
    std::optional<std::string> nit_;
    bool progressShown_ = false;
};

struct ChosenBranch {
    std::string id;      // idsucursal
    std::string name;    // SUCU_NOMBRE as delivered
    int charset = charset::None; // its character set
};

// A whole number as --branch may give a SUCU_ID: an optional "-", then 1 to
// 18 digits.
std::optional<std::int64_t> branchNumber(std::string_view text)
{
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 18)
        return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return std::stoll(std::string(text));
}

// Finds the branch `wanted` among the company's branches: by SUCU_ID when
// it is a number one of them has (negative ids too), otherwise by name, the
// first in row order whose SUCU_NOMBRE, read in its character set, has
// exactly the characters of `wanted` (UTF-8). "Todas" that names no branch
// stands for all branches, as in the window's list. Nothing when there is
// no such branch.
std::optional<ChosenBranch> findBranch(data::ClientDataSet& CSubemp, const std::string& wanted)
{
    data::loadBranches(CSubemp);
    const auto chosen = [&CSubemp] {
        return ChosenBranch{CSubemp.fieldAsString("SUCU_ID"), CSubemp.fieldAsString("SUCU_NOMBRE"),
                            CSubemp.fieldCharset("SUCU_NOMBRE")};
    };
    if (const std::optional<std::int64_t> id = branchNumber(wanted)) {
        for (CSubemp.first(); !CSubemp.eof(); CSubemp.next()) {
            if (!CSubemp.fieldIsNull("SUCU_ID") && CSubemp.fieldAsInteger("SUCU_ID") == *id)
                return chosen();
        }
    }
    for (CSubemp.first(); !CSubemp.eof(); CSubemp.next()) {
        if (CSubemp.fieldAsText("SUCU_NOMBRE") == wanted)
            return chosen();
    }
    if (wanted == "Todas")
        return ChosenBranch{"0", {}, charset::None};
    return std::nullopt;
}

int exportCompany(Job& job, const std::string& company)
{
    const std::string prefix = companyPrefix(company);
    auto report = [&](const std::exception& e) {
        printMessage(job.err, prefix, app::platformErrorText(e.what()));
    };

    StderrMessages messages(job.err, prefix);
    data::Tfdm fdm(messages);
    try {
        data::connectCompany(fdm, {job.server, company, job.user, job.password});
    } catch (const data::ConnectError& e) {
        report(e);
        switch (e.stage()) {
        case data::ConnectError::Stage::Refused:
            return kExitUsage;
        case data::ConnectError::Stage::Connect:
            return kExitConnect;
        case data::ConnectError::Stage::Configuration:
            // Connected, but the configuration did not load: a query failed.
            return kExitQuery;
        }
        return kExitConnect;
    }

    ExportRequest request;
    request.yearText = job.period.yearText;
    request.startMonth = job.period.startMonth;
    request.endMonth = job.period.endMonth;
    if (job.branch) {
        data::ClientDataSet CSubemp = data::makeBranchDataSet(fdm);
        std::optional<ChosenBranch> branch;
        try {
            branch = findBranch(CSubemp, *job.branch);
        } catch (const Error& e) {
            report(e);
            return kExitQuery;
        }
        if (!branch) {
            printMessage(job.err, prefix,
                         "no se encontró la sucursal \"" + printable(*job.branch) + "\"");
            return kExitUsage;
        }
        request.branchId = branch->id;
        request.branchName = branch->name;
        request.branchCharset = branch->charset;
    }

    CommandLineEnvironment env(fdm, job, company, prefix);
    ExportOutcome outcome;
    try {
        outcome = runExport(env, request);
    } catch (const Error& e) {
        env.endProgress();
        report(e);
        return env.failureCode();
    }
    env.endProgress();
    // Without the NIT entry (reported already) nothing was written.
    return outcome.completed ? kExitOk : kExitConfig;
}

} // namespace

void printMessage(std::ostream& err, std::string_view prefix, std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::string lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines += prefix;
        lines += printable(line);
        lines += '\n';
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    err << lines << std::flush;
}

int runExportCommand(const Options& options, std::optional<std::string> passwordVariable,
                     std::ostream& out, std::ostream& err, bool showProgress)
{
    std::string password;
    const WipedOnExit wipePassword(password);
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

    if (options.out && !isDirectory(*options.out)) {
        usageError(err, "--out: \"" + printable(*options.out) + "\" no es un directorio");
        return kExitUsage;
    }

    Job job{options.server.value_or(std::string()),
            *options.user,
            password,
            options.out.value_or(std::string()),
            resolvePeriod(options, currentYear()),
            options.branch,
            out,
            err,
            showProgress,
            {}};

    if (!options.out || !options.server) {
        std::string dir;
        try {
            const std::unique_ptr<app::InstallDirSource> source = app::makePlatformInstallDirSource();
            dir = app::resolveInstallDir(
                *source, [&err](std::string_view text) { printMessage(err, kMessagePrefix, text); });
        } catch (const Error& e) {
            printMessage(err, kMessagePrefix, app::platformErrorText(e.what()));
            return kExitConfig;
        }
        if (dir.empty()) {
            printMessage(err, kMessagePrefix,
                         "no se conoce el directorio de instalación; indique --out y --server");
            return kExitConfig;
        }
        if (!options.server) {
            const std::string list = app::serverListPath(dir);
            const std::vector<std::string> servers = app::readServerListFile(list);
            if (servers.empty()) {
                printMessage(err, kMessagePrefix,
                             "no hay ninguna entrada de servidor en " + printable(list) +
                                 "; indique --server");
                return kExitConfig;
            }
            job.server = servers.front();
        }
        if (!options.out)
            job.outDir = dir;
    }

    int code = kExitOk;
    for (const std::string& company : options.companies) {
        int result = kExitInternal;
        try {
            result = exportCompany(job, company);
        } catch (const std::exception& e) {
            printMessage(err, companyPrefix(company), app::platformErrorText(e.what()));
        }
        if (code == kExitOk)
            code = result;
    }
    return code;
}

int runCheckCommand(const std::vector<std::string>& files, std::ostream& out, std::ostream& err)
{
    bool consistent = true;
    for (const std::string& file : files) {
        const std::string shown = printable(file);
        std::string error;
        const std::optional<std::string> bytes = readFile(file, error);
        if (!bytes) {
            printMessage(err, shown + ": ", "no se pudo leer el archivo: " + error);
            consistent = false;
            continue;
        }
        const std::vector<CheckProblem> problems = checkReportFile(file, *bytes);
        if (problems.empty())
            out << shown + ": correcto\n" << std::flush;
        for (const CheckProblem& problem : problems)
            out << formatProblem(shown, problem) + '\n' << std::flush;
        consistent = consistent && problems.empty();
    }
    return consistent ? kExitOk : kExitInconsistent;
}

int runCommandLine(int argc, char** argv)
{
    // Taken out of the environment before anything else, whatever the mode.
    std::optional<std::string> passwordVariable =
        takeEnvironmentVariable(kPasswordVariable);

    ignoreBrokenPipeSignal();
    StdoutBuffer stdoutBuffer;
    std::ostream out(&stdoutBuffer);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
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
        printMessage(std::cerr, kMessagePrefix, app::platformErrorText(e.what()));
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
    return code;
}

} // namespace sismed::cli
