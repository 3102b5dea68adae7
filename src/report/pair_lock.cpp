/*
 * Makes runs that would write files of the same names into one folder take turns, by way of a lock
 * file next to them. The constructor derives the lock's name from the first file; take polls
 * NameLock until the lock is had, the wait is stopped or an error is thrown; checkBeforePlacing
 * then confirms that the lock file is still in place. A folder that cannot lock does not end the
 * run: take stores the reason and returns NotLocked.
 */
#include "report/pair_lock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/file_names.h"
#include "platform/name_lock.h"
#include "report/error.h"
#include "report/report_file.h"
#include "report/text.h"

namespace sismed {

namespace {

using platform::NameLock;

// How often a run that waits for another one's files tries the lock again.
constexpr std::chrono::milliseconds kLockPoll{50};

// What has the lock's name, in the message's words.
std::string_view occupantText(NameLock::Occupant occupant)
{
    switch (occupant) {
    case NameLock::Occupant::Folder:
        return "una carpeta";
    case NameLock::Occupant::Link:
        return "un enlace simbólico";
    case NameLock::Occupant::Fifo:
        return "una tubería con nombre (FIFO)";
    case NameLock::Occupant::Device:
        return "un dispositivo";
    case NameLock::Occupant::Socket:
        return "un socket";
    case NameLock::Occupant::File:
        return "un archivo con contenido, que no es de este programa";
    }
    return "algo que no es de este programa";
}

// The lock cannot be had (NameLock::Attempt::Refused): the run stops before
// anything is read or written. A lock file that the folder does not take
// fails as the run's first file would, with its error; the others name the
// lock file.
[[noreturn]] void refuseUnlocked(const NameLock& lock, const std::string& lockPath,
                                 const std::string& firstPath, const std::string& outputDir)
{
    const std::string shown = printable(lockPath);
    const std::string& why = lock.failure();
    switch (lock.refusal()) {
    case NameLock::Refusal::NotCreated: {
        // The folder goes along as the error's detail only when createRefusalCause finds a cause
        // for the system's error; with ErrorCause::None the detail is empty.
        const ErrorCause cause = createRefusalCause(lock.error());
        throw Error(ErrorKind::File, "No se pudo escribir el archivo " + firstPath + ": " +
                                         lock.failure(),
                    cause, cause == ErrorCause::None ? std::string() : outputDir);
    }
    case NameLock::Refusal::NotOpened:
        throw Error(ErrorKind::File,
            "No se puede abrir el archivo " + shown +
                ", que esta exportación usa para que otra no escriba los mismos archivos al "
                "mismo tiempo (" + why + "): lo creó otro usuario con permisos que no dejan "
                "abrirlo a los demás. Pida a ese usuario o al administrador del equipo que lo "
                "borre cuando no haya ninguna exportación en curso, y exporte de nuevo; no se "
                "generó ningún archivo.");
    // Leaves the switch for the throw below, which also catches a value the switch does not name:
    // a [[noreturn]] function must not reach its end.
    case NameLock::Refusal::NotLocked:
        break;
    }
    throw Error(ErrorKind::File,
        "No se pudo bloquear el archivo " + shown +
            ", que esta exportación usa para que otra no escriba los mismos archivos al mismo "
            "tiempo (" + why + "). Exporte de nuevo; si vuelve a ocurrir, avise al "
            "administrador del equipo. No se generó ningún archivo.");
}

bool asked(const std::function<bool()>& stopped)
{
    // Calling an empty std::function throws, so an unset `stopped` counts as no wish to stop.
    return stopped && stopped();
}

} // namespace

std::string pairLockName(std::string_view fileName)
{
    constexpr std::string_view kExtension = ".txt";
    // Both prefixes have 10 characters, so cutting the sales one's length leaves the same rest for
    // either file of a pair, and with it the same lock. The min keeps substr from throwing on a
    // shorter name, which leaves an empty rest.
    std::string_view shared =
        fileName.substr(std::min(fileName.size(), filePrefix(FileKind::Sales).size()));
    if (shared.ends_with(kExtension))
        shared.remove_suffix(kExtension.size());
    return ".MED11x" + std::string(shared) + ".lock";
}

struct PairLock::Lock {
    NameLock lock;
};

PairLock::PairLock(std::string outputDir, std::vector<RunFile> files)
    : outputDir_(std::move(outputDir)), files_(std::move(files)), lock_(std::make_unique<Lock>())
{
    if (!files_.empty()) {
        const platform::PathParts parts = platform::splitPath(files_.front().path);
        folder_ = parts.folder;
        name_ = pairLockName(parts.name);
    }
    path_ = platform::joinPath(folder_, name_);
}

// Defaulted here, where Lock is a complete type: unique_ptr needs that to delete it, and the
// header only declares it.
PairLock::~PairLock() = default;

PairLock::Taking PairLock::take(const PairLockEvents& events)
{
    NameLock& lock = lock_->lock;
    bool waited = false;
    // Each pass makes one attempt, and only Busy gets past the switch to the pause. The first
    // attempt comes before any question to `stopped`, so a free lock is taken even if a stop was
    // already asked for.
    for (;;) {
        switch (lock.tryLock(folder_, name_)) {
        case NameLock::Attempt::Taken:
            if (waited && events.waitEnded)
                events.waitEnded();
            return Taking::Held;
        case NameLock::Attempt::Unavailable:
            if (events.notLocked)
                events.notLocked(path_, lock.failure());
            notLocked_ = printable(path_) + ": " + lock.failure();
            return Taking::NotLocked;
        case NameLock::Attempt::Occupied:
            throw Error(ErrorKind::File,
                "El nombre " + printable(path_) +
                    ", que esta exportación usa para que otra no escriba los mismos archivos "
                    "al mismo tiempo, lo ocupa " + std::string(occupantText(lock.occupant())) +
                    ". Retírelo y exporte de nuevo; no se generó ningún archivo.");
        // Does not fall through into Busy, since refuseUnlocked ends in a throw.
        case NameLock::Attempt::Refused:
            refuseUnlocked(lock, path_, files_.empty() ? std::string() : files_.front().path,
                           outputDir_);
        case NameLock::Attempt::Busy:
            break;
        }
        if (!waited) {
            waited = true;
            if (events.waitBegins)
                events.waitBegins();
        }
        // Asked on both sides of the pause: a stop already set skips the sleep, and one that comes
        // during it prevents another attempt.
        if (asked(events.stopped))
            return Taking::Stopped;
        std::this_thread::sleep_for(kLockPoll);
        if (asked(events.stopped))
            return Taking::Stopped;
    }
}

void PairLock::checkBeforePlacing(std::size_t index) const
{
    const NameLock& lock = lock_->lock;
    if (!lock.held() || lock.intact())
        return;
    const RunFile& file = files_.at(index);
    std::string text = "El archivo " + printable(path_) +
                       ", que reservaba los nombres de estos archivos para esta exportación, fue "
                       "borrado o reemplazado mientras se exportaba, y otra exportación de los "
                       "mismos archivos pudo empezar a escribirlos. No se reemplazó el archivo "
                       "de " + std::string(fileWhat(file.kind)) + " " + file.path;
    if (index == 0) {
        text += "; no se generó ningún archivo.";
    } else {
        // Takes the files before `index` as placed, so callers must place them in the order of
        // files_. With sales first and index 1, the list holds just the sales file and the
        // singular wording is used.
        std::vector<std::string> placed;
        for (std::size_t i = 0; i < index; ++i)
            placed.push_back("el archivo de " + std::string(fileWhat(files_[i].kind)) + ": " +
                             files_[i].path);
        text += (index == 1 ? "; ya se había generado " : "; ya se habían generado ") +
                spanishList(placed) + ".";
    }
    text += " No borre los archivos .MED11x….lock mientras haya una exportación en curso; "
            "exporte de nuevo cuando haya terminado la otra.";
    throw Error(ErrorKind::File, text);
}

} // namespace sismed
