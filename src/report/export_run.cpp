#include "report/export_run.h"

#include <chrono>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/file_names.h"
#include "report/error.h"
#include "report/nit.h"
#include "report/pair_lock.h"
#include "report/text.h"

namespace sismed {

namespace {

// "0" or the decimal SUCU_ID of one branch; it goes unquoted into the query.
bool validBranchId(const std::string& id)
{
    int value = 0;
    const char* end = id.data() + id.size();
    const auto [ptr, error] = std::from_chars(id.data(), end, value);
    return !id.empty() && error == std::errc{} && ptr == end;
}

// Refuses a name longer than the folder's file system takes, before any
// report runs: the system would refuse it only once the whole file had
// been read and written. `what` says whose name it is; `branchName`, shown
// as in the file's name, is the likely cause when there is one.
void checkNameLength(const std::string& folder, const std::string& name, const std::string& what,
                     const std::string& branchName)
{
    const std::optional<std::size_t> longest = platform::longestName(folder);
    const std::size_t length = platform::nameLength(name);
    if (!longest || length <= *longest)
        return;
    const std::string unit(platform::nameLengthUnit());
    std::string text = "El nombre " + what + ", " + printable(name) + ", tiene " +
                       std::to_string(length) + " " + unit + ", y la carpeta " +
                       printable(folder.empty() ? std::string(".") : folder) +
                       " solo admite nombres de hasta " + std::to_string(*longest) + " " + unit +
                       ". ";
    if (!branchName.empty())
        text += "El nombre de la sucursal (" + printable(branchName) +
                ") es demasiado largo para formar parte del nombre de un archivo: exporte todas "
                "las sucursales u otra, o acorte ese nombre en el ERP. ";
    else
        text += "Exporte a una carpeta cuyo sistema de archivos admita nombres más largos. ";
    text += "No se generó ningún archivo.";
    throw Error(ErrorKind::File, text);
}

} // namespace

std::string reportQuery(FileKind kind, const CheckedPeriod& period, const Branch& branch)
{
    std::string sql = kind == FileKind::Sales ? "SELECT * FROM REP_PRECIOS_SISMED("
                                              : "SELECT * FROM REP_COMPRAS_SISMED(";
    sql += sqlLiteral(period.yearText);
    sql += ',';
    sql += std::to_string(period.startMonth);
    sql += ',';
    sql += std::to_string(period.endMonth);
    sql += ',';
    sql += branch.id;
    sql += ')';
    return sql;
}

ExportCancelled::ExportCancelled(std::vector<WrittenFile> written)
    : Error(ErrorKind::Cancelled, [&written] {
          std::string text = "Exportación cancelada.";
          for (std::size_t i = 0; i < written.size(); ++i) {
              text += "\nYa se había generado el archivo de ";
              text += fileWhat(i == 0 ? FileKind::Sales : FileKind::Purchases);
              text += ": " + written[i].path;
          }
          if (written.empty())
              text += " No se generó ningún archivo.";
          return text;
      }()),
      files_(std::move(written))
{
}

std::optional<ExportPlan> planExport(ExportEnvironment& env, const ExportRequest& request)
{
    const std::optional<std::string> nit = env.companyNit();
    if (!nit)
        return std::nullopt;

    // Everything is checked before the first file is touched. What both
    // files get: the checked period, the NIT and its check digit, the
    // branch; each file then asks for its folder.
    ReportParams common;
    common.period = checkPeriod(request.period);
    if (!validNit(*nit)) {
        throw Error(ErrorKind::Configuration,
            "El NIT de la compañía no es válido: '" + printable(*nit) +
                "'. Debe tener de 1 a 15 dígitos.");
    }
    const Branch& chosen = request.branch;
    if (!validBranchId(chosen.id))
        throw Error(ErrorKind::Input,
            "El identificador de la sucursal no es válido: '" + printable(chosen.id) + "'.");
    // The name as the file's name shows it; empty for all branches.
    const std::string branch =
        chosen.all() ? std::string() : branchFileText(chosen.name, chosen.charset);
    if (!chosen.all() && chosen.name.find(',') != std::string::npos) {
        throw Error(ErrorKind::File,
            "El nombre de la sucursal contiene una coma y dañaría el encabezado "
            "del archivo de precios de compra: " +
                printable(branch));
    }
    common.nit = *nit;
    common.checkDigit = *nitCheckDigit(*nit);
    common.branch = chosen;

    ExportPlan plan;
    for (const FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
        ReportParams& params = kind == FileKind::Sales ? plan.sales : plan.purchases;
        params = common;
        params.outputDir = env.outputDir();
        if (params.outputDir.empty()) {
            throw Error(ErrorKind::Configuration,
                "No se conoce el directorio de instalación; no se generó el archivo de " +
                    std::string(fileWhat(kind)) + ".");
        }
        // Refuses the name before any query runs: what the system would
        // refuse, the names of the file and of the pair's lock (the
        // scratch files' names, 32 bytes, are shorter than any file's).
        const std::string path = composeFileName(kind, params);
        const platform::PathParts parts = platform::splitPath(path);
        const std::string folder(parts.folder);
        checkNameLength(folder, std::string(parts.name),
                        "del archivo de " + std::string(fileWhat(kind)), branch);
        if (kind == FileKind::Sales)
            checkNameLength(folder, pairLockName(parts.name),
                            "que esta exportación usa para que otra no escriba los mismos "
                            "archivos al mismo tiempo",
                            branch);
        env.fileNamed(kind, path);
    }
    return plan;
}

namespace {

using Clock = std::chrono::steady_clock;

// How long an interrupted report gets to end before its link is cut, and
// how often a cut is tried again while it has not ended.
constexpr std::chrono::milliseconds kAnswerWait{400};
constexpr std::chrono::milliseconds kDropRepeat{200};
// How often the run looks at its control while it waits.
constexpr std::chrono::milliseconds kPoll{20};

// One report streaming on a thread of its own.
class ReportStream {
public:
    ReportStream(ExportEnvironment& env, FileKind kind, const ReportParams& params)
        : env_(env), kind_(kind), params_(params)
    {
    }

    ~ReportStream() { join(); }

    void start()
    {
        thread_ = std::thread([this] { run(); });
    }

    bool finished() const
    {
        const std::lock_guard lock(lock_);
        return finished_;
    }

    // Asks the stream to end early: no further row is read, and the call in
    // progress on the database is interrupted. Returns at once.
    void requestStop()
    {
        if (stopped_.exchange(true) || !thread_.joinable())
            return;
        asked_ = Clock::now();
        if (!finished())
            env_.interruptReport(kind_, false);
    }

    // requestStop, then waits for the thread, cutting the link of a call
    // that has not ended kAnswerWait after the request, again every
    // kDropRepeat.
    void stop()
    {
        requestStop();
        if (!thread_.joinable())
            return;
        Clock::time_point lastDrop{};
        std::unique_lock lock(lock_);
        while (!finished_) {
            lock.unlock();
            const Clock::time_point now = Clock::now();
            if (now - asked_ >= kAnswerWait && now - lastDrop >= kDropRepeat) {
                env_.interruptReport(kind_, true);
                lastDrop = now;
            }
            lock.lock();
            done_.wait_for(lock, kPoll, [this] { return finished_; });
        }
        lock.unlock();
        join();
    }

    // Waits until the stream has ended or `control` asks to stop; true when
    // it has ended.
    bool waitUnlessCancelled(const ExportControl* control)
    {
        std::unique_lock lock(lock_);
        while (!finished_) {
            if (control && control->cancelled())
                return false;
            done_.wait_for(lock, kPoll, [this] { return finished_; });
        }
        lock.unlock();
        join();
        return true;
    }

    // After the end: the streamed report, or the stream's error rethrown.
    StreamedReport take()
    {
        if (error_)
            std::rethrow_exception(error_);
        return std::move(*report_);
    }
    bool failed() const { return static_cast<bool>(error_); }

private:
    // The rows of the report, as long as no one asked the stream to stop.
    class Rows final : public RowSource {
    public:
        Rows(RowSource& rows, const std::atomic<bool>& stopped) : rows_(rows), stopped_(stopped) {}
        bool next(std::span<Field> row) override
        {
            if (stopped_)
                throw Error(ErrorKind::Cancelled, "Exportación cancelada.");
            return rows_.next(row);
        }
        int charset(std::size_t column) const override { return rows_.charset(column); }

    private:
        RowSource& rows_;
        const std::atomic<bool>& stopped_;
    };

    void run()
    {
        try {
            if (stopped_)
                throw Error(ErrorKind::Cancelled, "Exportación cancelada.");
            std::unique_ptr<RowSource> source = env_.openReport(
                kind_, reportQuery(kind_, params_.period, params_.branch));
            Rows rows(*source, stopped_);
            report_ = streamReportFile(kind_, params_, rows,
                                       [this](std::int64_t n) { env_.rowsWritten(kind_, n); });
            source.reset(); // the cursor ends on the thread that used it
        } catch (...) {
            report_.reset();
            error_ = std::current_exception();
        }
        const std::lock_guard lock(lock_);
        finished_ = true;
        done_.notify_all();
    }

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    ExportEnvironment& env_;
    const FileKind kind_;
    const ReportParams& params_;
    std::thread thread_;
    std::atomic<bool> stopped_{false};
    Clock::time_point asked_{};
    mutable std::mutex lock_;
    std::condition_variable done_;
    bool finished_ = false;
    std::optional<StreamedReport> report_;
    std::exception_ptr error_;
};

bool cancelled(const ExportControl* control)
{
    return control && control->cancelled();
}

// Puts a streamed file in place and says so at once: filePlacing just
// before its rename, fileWritten as soon as it is in place, and
// filePlacingEnded however it ends. Before the rename, the run's lock is
// checked (PairLock::checkBeforePlacing): the file is the run's number
// `index`; when the lock is lost, the streamed file is discarded with the
// exception, and the earlier file of its name stays as it was.
WrittenFile placeFile(ExportEnvironment& env, FileKind kind, StreamedReport&& streamed,
                      const PairLock& lock, std::size_t index)
{
    struct Placing {
        ExportEnvironment& env;
        FileKind kind;
        bool begun = false;
        ~Placing()
        {
            if (begun)
                env.filePlacingEnded(kind);
        }
    } placing{env, kind};
    WrittenFile file = commitReportFile(std::move(streamed), [&] {
        lock.checkBeforePlacing(index);
        placing.begun = true;
        placing.env.filePlacing(placing.kind);
    });
    env.fileWritten(file);
    return file;
}

} // namespace

ExportOutcome carryOutExport(ExportEnvironment& env, const ExportPlan& plan,
                             ExportControl* control)
{
    ExportOutcome outcome;
    if (cancelled(control))
        throw ExportCancelled({});
    // The pair's names are this run's from before its first scratch file
    // until both files are in place or the run has ended otherwise: the
    // lock goes last.
    const std::string salesPath = composeFileName(FileKind::Sales, plan.sales);
    const std::string purchasePath = composeFileName(FileKind::Purchases, plan.purchases);
    PairLock pairLock(plan.sales.outputDir,
                      {{FileKind::Sales, salesPath}, {FileKind::Purchases, purchasePath}});
    PairLockEvents events;
    events.notLocked = [&env](const std::string& path, const std::string& reason) {
        env.pairNotLocked(path, reason);
    };
    events.waitBegins = [&] { env.waitingForOtherExport({salesPath, purchasePath}); };
    events.waitEnded = [&env] { env.otherExportEnded(); };
    events.stopped = [control] { return cancelled(control); };
    if (pairLock.take(events) == PairLock::Taking::Stopped || cancelled(control))
        throw ExportCancelled({});
    outcome.notLocked = pairLock.notLockedText();
    // Destroyed in reverse order: whatever ends this call, each stream is
    // stopped and its thread joined before the objects it uses go.
    ReportStream purchases(env, FileKind::Purchases, plan.purchases);
    ReportStream sales(env, FileKind::Sales, plan.sales);
    struct StopBoth {
        ReportStream& a;
        ReportStream& b;
        ~StopBoth()
        {
            a.requestStop();
            b.requestStop();
            a.stop();
            b.stop();
        }
    } stopBoth{sales, purchases};
    sales.start();
    purchases.start();

    if (!sales.waitUnlessCancelled(control))
        throw ExportCancelled({});
    if (sales.failed()) {
        purchases.stop();
        if (cancelled(control))
            throw ExportCancelled({});
        sales.take(); // rethrows its error
    }
    if (cancelled(control))
        throw ExportCancelled({});
    // The sales price file goes in place now; the purchase report streams on
    // meanwhile.
    outcome.files.push_back(
        placeFile(env, FileKind::Sales, sales.take(), pairLock, 0));

    if (!purchases.waitUnlessCancelled(control) || cancelled(control))
        throw ExportCancelled(outcome.files);
    StreamedReport streamed = purchases.take(); // rethrows its error
    // From here on the run is finished: the last file goes in place
    // whatever comes, and a cancel no longer changes the outcome.
    if (control && !control->finish())
        throw ExportCancelled(outcome.files);
    outcome.files.push_back(
        placeFile(env, FileKind::Purchases, std::move(streamed), pairLock, 1));
    outcome.completed = true;
    return outcome;
}

ExportOutcome runExport(ExportEnvironment& env, const ExportRequest& request,
                        ExportControl* control)
{
    const std::optional<ExportPlan> plan = planExport(env, request);
    if (!plan)
        return {};
    return carryOutExport(env, *plan, control);
}

} // namespace sismed
