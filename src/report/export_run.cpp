#include "report/export_run.h"

#include <chrono>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/file_names.h"
#include "platform/name_lock.h"
#include "report/error.h"
#include "report/nit.h"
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
    sql += '\'';
    for (const char c : period.yearText) {
        if (c == '\'')
            sql += '\'';
        sql += c;
    }
    sql += "',";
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

// What has the lock's name, in the message's words.
std::string_view occupantText(platform::NameLock::Occupant occupant)
{
    switch (occupant) {
    case platform::NameLock::Occupant::Folder:
        return "una carpeta";
    case platform::NameLock::Occupant::Link:
        return "un enlace simbólico";
    case platform::NameLock::Occupant::Fifo:
        return "una tubería con nombre (FIFO)";
    case platform::NameLock::Occupant::Device:
        return "un dispositivo";
    case platform::NameLock::Occupant::Socket:
        return "un socket";
    case platform::NameLock::Occupant::File:
        return "un archivo con contenido, que no es de este programa";
    }
    return "algo que no es de este programa";
}

// The lock of the pair as this run holds it: a lock file removed or
// replaced while held no longer keeps another run out (that one makes a new
// file and takes it), so a run whose lock file went puts nothing more in
// place.
struct PairLock {
    platform::NameLock lock;
    std::string path; // the lock file's; empty while none is held
};

// The lock of the pair cannot be had (NameLock::Attempt::Refused): the run
// stops before anything is read or written. A lock file that the folder
// does not take fails as the first report file would, with its error; the
// others name the lock file.
[[noreturn]] void refuseUnlocked(const platform::NameLock& lock, const std::string& lockPath,
                                 const std::string& salesPath, const std::string& outputDir)
{
    const std::string shown = printable(lockPath);
    const std::string& why = lock.failure();
    switch (lock.refusal()) {
    case platform::NameLock::Refusal::NotCreated: {
        const ErrorCause cause = createRefusalCause(lock.error());
        throw Error(ErrorKind::File, "No se pudo escribir el archivo " + salesPath + ": " +
                                         lock.failure(),
                    cause, cause == ErrorCause::None ? std::string() : outputDir);
    }
    case platform::NameLock::Refusal::NotOpened:
        throw Error(ErrorKind::File,
            "No se puede abrir el archivo " + shown +
                ", que esta exportación usa para que otra no escriba los mismos archivos al "
                "mismo tiempo (" + why + "): lo creó otro usuario con permisos que no dejan "
                "abrirlo a los demás. Pida a ese usuario o al administrador del equipo que lo "
                "borre cuando no haya ninguna exportación en curso, y exporte de nuevo; no se "
                "generó ningún archivo.");
    case platform::NameLock::Refusal::NotLocked:
        break;
    }
    throw Error(ErrorKind::File,
        "No se pudo bloquear el archivo " + shown +
            ", que esta exportación usa para que otra no escriba los mismos archivos al mismo "
            "tiempo (" + why + "). Exporte de nuevo; si vuelve a ocurrir, avise al "
            "administrador del equipo. No se generó ningún archivo.");
}

// How often a run that waits for another one's pair tries the lock again.
constexpr std::chrono::milliseconds kLockPoll{50};

// Takes the lock of the pair's names into `pair`, waiting while another run
// holds it; throws ExportCancelled when `control` asks to stop meanwhile,
// and sismed::Error when something else has the lock's name. Leaves `lock`
// unheld where the folder's file system cannot lock, and returns the lock's
// path and why (empty when it is held); throws sismed::Error when the lock
// cannot be had otherwise (refuseUnlocked).
std::string lockPair(PairLock& pair, ExportEnvironment& env, const ExportPlan& plan,
                     const ExportControl* control)
{
    platform::NameLock& lock = pair.lock;
    const std::string salesPath = composeFileName(FileKind::Sales, plan.sales);
    const platform::PathParts parts = platform::splitPath(salesPath);
    const std::string folder(parts.folder);
    const std::string name = pairLockName(parts.name);
    bool waited = false;
    for (;;) {
        switch (lock.tryLock(folder, name)) {
        case platform::NameLock::Attempt::Taken:
            pair.path = platform::joinPath(folder, name);
            if (waited)
                env.otherExportEnded();
            return {};
        case platform::NameLock::Attempt::Unavailable:
            env.pairNotLocked(platform::joinPath(folder, name), lock.failure());
            return printable(platform::joinPath(folder, name)) + ": " + lock.failure();
        case platform::NameLock::Attempt::Occupied:
            throw Error(ErrorKind::File,
                "El nombre " + printable(platform::joinPath(folder, name)) +
                    ", que esta exportación usa para que otra no escriba los mismos archivos "
                    "al mismo tiempo, lo ocupa " + std::string(occupantText(lock.occupant())) +
                    ". Retírelo y exporte de nuevo; no se generó ningún archivo.");
        case platform::NameLock::Attempt::Refused:
            refuseUnlocked(lock, platform::joinPath(folder, name), salesPath, plan.sales.outputDir);
        case platform::NameLock::Attempt::Busy:
            break;
        }
        if (!waited) {
            waited = true;
            env.waitingForOtherExport(salesPath,
                                      composeFileName(FileKind::Purchases, plan.purchases));
        }
        if (cancelled(control))
            throw ExportCancelled({});
        std::this_thread::sleep_for(kLockPoll);
        if (cancelled(control))
            throw ExportCancelled({});
    }
}

// Before a file goes in place: stops the run when its lock file is no longer
// the one at the lock's name. The streamed file is discarded with the
// exception; the earlier file of its name stays as it was.
void checkPairLock(const PairLock& pair, FileKind kind, const std::string& target,
                   const std::vector<WrittenFile>& placed)
{
    if (!pair.lock.held() || pair.lock.intact())
        return;
    std::string text = "El archivo " + printable(pair.path) +
                       ", que reservaba los nombres de estos archivos para esta exportación, fue "
                       "borrado o reemplazado mientras se exportaba, y otra exportación de los "
                       "mismos archivos pudo empezar a escribirlos. No se reemplazó el archivo "
                       "de " + std::string(fileWhat(kind)) + " " + target;
    if (placed.empty())
        text += "; no se generó ningún archivo.";
    else
        text += "; ya se había generado el archivo de " + std::string(fileWhat(FileKind::Sales)) +
                ": " + placed.front().path + ".";
    text += " No borre los archivos .MED11x….lock mientras haya una exportación en curso; "
            "exporte de nuevo cuando haya terminado la otra.";
    throw Error(ErrorKind::File, text);
}

// Puts a streamed file in place and says so at once: filePlacing just
// before its rename, fileWritten as soon as it is in place, and
// filePlacingEnded however it ends. Before the rename, the pair's lock is
// checked (checkPairLock).
WrittenFile placeFile(ExportEnvironment& env, FileKind kind, StreamedReport&& streamed,
                      const PairLock& lock, const std::vector<WrittenFile>& placed)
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
    const std::string target = streamed.file().path;
    WrittenFile file = commitReportFile(std::move(streamed), [&] {
        checkPairLock(lock, kind, target, placed);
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
    PairLock pairLock;
    outcome.notLocked = lockPair(pairLock, env, plan, control);
    if (cancelled(control))
        throw ExportCancelled({});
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
        placeFile(env, FileKind::Sales, sales.take(), pairLock, outcome.files));

    if (!purchases.waitUnlessCancelled(control) || cancelled(control))
        throw ExportCancelled(outcome.files);
    StreamedReport streamed = purchases.take(); // rethrows its error
    // From here on the run is finished: the last file goes in place
    // whatever comes, and a cancel no longer changes the outcome.
    if (control && !control->finish())
        throw ExportCancelled(outcome.files);
    outcome.files.push_back(
        placeFile(env, FileKind::Purchases, std::move(streamed), pairLock, outcome.files));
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
