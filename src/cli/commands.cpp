#include "cli/commands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/error_text.h"
#include "app/install_dir.h"
#include "app/server_list.h"
#include "cli/report_check.h"
#include "data/data_module.h"
#include "report/error.h"
#include "report/export_run.h"
#include "report/report_file.h"

namespace sismed::cli {

namespace {

const std::string kMessagePrefix = std::string(kProgramName) + ": ";

void usageError(std::ostream& err, std::string_view text)
{
    err << kMessagePrefix << text << '\n'
        << "Pruebe '" << kProgramName << " --help' para más información.\n";
}

// Reads a whole file; nothing, and `error` set, when it cannot be read.
std::optional<std::string> readFile(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = std::strerror(EISDIR);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The first line of the file, without its CR LF or LF.
std::optional<std::string> readPasswordFile(const std::string& path, std::string& error)
{
    std::optional<std::string> bytes = readFile(path, error);
    if (!bytes)
        return std::nullopt;
    std::string password = bytes->substr(0, bytes->find('\n'));
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    // Nothing of the rest of the file stays in memory longer than needed.
    std::fill(bytes->begin(), bytes->end(), '\0');
    return password;
}

int currentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local.tm_year + 1900;
}

std::string_view fileLabel(FileKind kind)
{
    return kind == FileKind::Sales ? "precios de venta" : "precios de compra";
}

void printFile(std::ostream& out, const WrittenFile& file)
{
    out << file.path << '\t' << file.rows << '\t'
        << (file.total ? renderDecimal(*file.total) : std::string()) << std::endl;
}

// What every company of the run shares.
struct Job {
    std::string server;
    std::string user;
    std::string password;
    std::string outDir;
    Period period;
    std::optional<std::string> branch;
    std::ostream& out;
    std::ostream& err;
    bool showProgress;
};

// The data module's one dialog becomes a line on stderr.
class StderrMessages : public data::MessageSink {
public:
    StderrMessages(std::ostream& err, std::string prefix) : err_(err), prefix_(std::move(prefix)) {}
    void errorDialog(const std::string& text) override { err_ << prefix_ << text << std::endl; }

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

private:
    std::unique_ptr<RowSource> rows_;
    Failure& failure_;
};

class CommandLineEnvironment : public ExportEnvironment {
public:
    CommandLineEnvironment(data::Tfdm& fdm, const Job& job, std::string prefix)
        : fdm_(fdm), job_(job), prefix_(std::move(prefix))
    {
    }

    std::string installDir() override { return job_.outDir; }

    std::optional<std::string> companyNit() override
    {
        try {
            nit_ = fdm_.consultar_configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA");
        } catch (...) {
            failure_ = Failure::Configuration;
            throw;
        }
        return nit_;
    }

    int checkDigit(const std::string& nit) override { return data::Tfdm::dv(nit); }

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
    // a sales price file finished before a later failure is listed too.
    void fileWritten(const WrittenFile& file) override
    {
        endProgress();
        printFile(job_.out, file);
    }

    void rowsWritten(FileKind kind, std::int64_t rows) override
    {
        // Only for results large enough to take a while, and only on a
        // terminal: a log or a pipe gets no carriage returns.
        if (!job_.showProgress || (!progressShown_ && rows < 4096))
            return;
        job_.err << '\r' << prefix_ << fileLabel(kind) << ": " << rows << " filas" << std::flush;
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
    const Job& job_;
    std::string prefix_;
    Failure failure_ = Failure::None;
    std::optional<std::string> nit_;
    bool progressShown_ = false;
};

// Finds the branch `wanted` among the company's branches: by SUCU_ID when
// it is a number one of them has, otherwise by exact name, the first in row
// order. "Todas" that names no branch stands for all branches, as in the
// window's list. Nothing when there is no such branch.
std::optional<std::pair<std::string, std::string>> findBranch(data::ClientDataSet& CSubemp,
                                                              const std::string& wanted)
{
    data::loadBranches(CSubemp);
    bool number = !wanted.empty() && wanted.size() <= 18;
    for (const char c : wanted)
        number = number && c >= '0' && c <= '9';
    if (number) {
        const std::int64_t id = std::stoll(wanted);
        for (CSubemp.first(); !CSubemp.eof(); CSubemp.next()) {
            if (!CSubemp.fieldIsNull("SUCU_ID") && CSubemp.fieldAsInteger("SUCU_ID") == id)
                return std::pair{CSubemp.fieldAsString("SUCU_ID"), CSubemp.fieldAsString("SUCU_NOMBRE")};
        }
    }
    if (CSubemp.locate("SUCU_NOMBRE", {wanted}))
        return std::pair{CSubemp.fieldAsString("SUCU_ID"), CSubemp.fieldAsString("SUCU_NOMBRE")};
    if (wanted == "Todas")
        return std::pair{std::string("0"), std::string()};
    return std::nullopt;
}

int exportCompany(const Job& job, const std::string& company)
{
    const std::string prefix = "compañía " + company + ": ";
    auto report = [&](const std::exception& e) {
        job.err << prefix << app::platformErrorText(e.what()) << std::endl;
    };

    StderrMessages messages(job.err, prefix);
    data::Tfdm fdm(messages);
    try {
        data::connectCompany(fdm, {job.server, company, job.user, job.password});
    } catch (const Error& e) {
        report(e);
        // Connected but the configuration did not load: a query failed.
        return fdm.Varquel.connected() ? kExitQuery : kExitConnect;
    }

    ExportRequest request;
    request.yearText = job.period.yearText;
    request.startMonth = job.period.startMonth;
    request.endMonth = job.period.endMonth;
    if (job.branch) {
        data::ClientDataSet CSubemp = data::makeBranchDataSet(fdm);
        std::optional<std::pair<std::string, std::string>> branch;
        try {
            branch = findBranch(CSubemp, *job.branch);
        } catch (const Error& e) {
            report(e);
            return kExitQuery;
        }
        if (!branch) {
            job.err << prefix << "no se encontró la sucursal \"" << *job.branch << "\"" << std::endl;
            return kExitUsage;
        }
        request.branchId = branch->first;
        request.branchName = branch->second;
    }

    CommandLineEnvironment env(fdm, job, prefix);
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

int runExportCommand(const Options& options, std::ostream& out, std::ostream& err,
                     bool showProgress)
{
    std::string password;
    if (options.passwordFile) {
        std::string error;
        std::optional<std::string> read = readPasswordFile(*options.passwordFile, error);
        if (!read) {
            usageError(err, "no se pudo leer el archivo de la clave " + *options.passwordFile + ": " +
                                error);
            return kExitUsage;
        }
        password = std::move(*read);
    } else if (const char* variable = std::getenv(std::string(kPasswordVariable).c_str())) {
        password = variable;
    } else {
        usageError(err, "falta la clave: póngala en el archivo de --password-file o en la variable "
                        "de entorno " +
                            std::string(kPasswordVariable));
        return kExitUsage;
    }
    if (password.empty()) {
        usageError(err, options.passwordFile ? "la clave está vacía en el archivo " + *options.passwordFile
                                             : "la clave de " + std::string(kPasswordVariable) +
                                                   " está vacía");
        return kExitUsage;
    }

    if (options.out) {
        struct stat info {};
        if (::stat(options.out->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            usageError(err, "--out: \"" + *options.out + "\" no es un directorio");
            return kExitUsage;
        }
    }

    Job job{options.server.value_or(std::string()),
            *options.user,
            std::move(password),
            options.out.value_or(std::string()),
            resolvePeriod(options, currentYear()),
            options.branch,
            out,
            err,
            showProgress};

    if (!options.out || !options.server) {
        std::string dir;
        try {
            const std::unique_ptr<app::InstallDirSource> source = app::makePlatformInstallDirSource();
            dir = app::resolveInstallDir(
                *source, [&err](std::string_view text) { err << kMessagePrefix << text << '\n'; });
        } catch (const Error& e) {
            err << kMessagePrefix << app::platformErrorText(e.what()) << '\n';
            return kExitConfig;
        }
        if (dir.empty()) {
            err << kMessagePrefix
                << "no se conoce el directorio de instalación; indique --out y --server\n";
            return kExitConfig;
        }
        if (!options.server) {
            const std::string list = app::serverListPath(dir);
            const std::vector<std::string> servers = app::readServerListFile(list);
            if (servers.empty()) {
                err << kMessagePrefix << "no hay ninguna entrada de servidor en " << list
                    << "; indique --server\n";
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
            err << "compañía " << company << ": " << app::platformErrorText(e.what()) << std::endl;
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
        std::string error;
        const std::optional<std::string> bytes = readFile(file, error);
        if (!bytes) {
            err << file << ": no se pudo leer el archivo: " << error << std::endl;
            consistent = false;
            continue;
        }
        const std::vector<CheckProblem> problems = checkReportFile(file, *bytes);
        if (problems.empty())
            out << file << ": correcto" << std::endl;
        for (const CheckProblem& problem : problems)
            out << formatProblem(file, problem) << std::endl;
        consistent = consistent && problems.empty();
    }
    return consistent ? kExitOk : kExitInconsistent;
}

int runCommandLine(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    try {
        const ParsedArguments parsed = parseArguments(args);
        if (!parsed.error.empty()) {
            usageError(std::cerr, parsed.error);
            return kExitUsage;
        }
        switch (parsed.options.mode) {
        case Options::Mode::Help:
            std::cout << helpText() << std::flush;
            return kExitOk;
        case Options::Mode::Version:
            std::cout << versionText() << std::flush;
            return kExitOk;
        case Options::Mode::Check:
            return runCheckCommand(parsed.options.checkFiles, std::cout, std::cerr);
        case Options::Mode::Export:
            return runExportCommand(parsed.options, std::cout, std::cerr,
                                    ::isatty(STDERR_FILENO) == 1);
        }
    } catch (const std::exception& e) {
        std::cerr << kMessagePrefix << app::platformErrorText(e.what()) << std::endl;
    }
    return kExitInternal;
}

} // namespace sismed::cli
