#pragma once
// The export run behind F2 and the command-line exporter: reads the NIT,
// checks the period, runs both report procedures and writes the sales price
// file and then the purchase price file.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "branch.h"
#include "error.h"
#include "nit.h"
#include "period.h"
#include "report_file.h"
#include "rows.h"

namespace sismed {

// What the operator chose for this run: the period as typed (planExport
// checks it) and the branch.
struct ExportRequest {
    Period period;
    Branch branch;
};

// What the run needs from the program around it (window or command line).
class ExportEnvironment {
public:
    virtual ~ExportEnvironment() = default;
    // The folder the files go to, asked anew for each file: the window's
    // installation directory, the command line's --out. Empty when unknown
    // (the caller has already told the operator why, if it must).
    virtual std::string outputDir() = 0;
    // The configured NIT ("CONTABILIDAD"/"GENERAL"/"NIT COMPANIA"), or
    // nothing when the entry is missing (its dialog has been shown). Throws
    // when the configuration is not loaded.
    virtual std::optional<std::string> companyNit() = 0;
    // Runs the query text on the company database and returns its rows bound
    // to the columns of `kind`; throws sismed::Error (with the result set's
    // name first) when the query or the binding fails.
    virtual std::unique_ptr<RowSource> openReport(FileKind kind, const std::string& sql) = 0;
    // A file's full path, composed and checked, before its report runs and
    // before anything of it is written. May throw to stop the run there.
    virtual void fileNamed(FileKind /*kind*/, const std::string& /*path*/) {}
    // Progress while a file's rows stream in.
    virtual void rowsWritten(FileKind /*kind*/, std::int64_t /*rows*/) {}
    // A file goes in place now: the rename that replaces the earlier file of
    // its name follows at once. Then, in this order, fileWritten when it is
    // in place, and filePlacingEnded whatever happened (also when the
    // rename failed). In between the program must not end before it has
    // said which file is in place.
    virtual void filePlacing(FileKind /*kind*/) {}
    // A file is complete and in place (also when a later step then fails).
    // Its findings are what sismed-export --check says of it: the checker
    // has read its bytes as they were written.
    virtual void fileWritten(const WrittenFile& /*file*/) {}
    virtual void filePlacingEnded(FileKind /*kind*/) {}
    // The folder's file system cannot lock the pair's names (`reason`, the
    // system's words): this run goes on without excluding another one that
    // writes the same names at the same time. Called once, before the
    // reports run.
    virtual void pairNotLocked(const std::string& /*lockPath*/, const std::string& /*reason*/) {}
    // Another run, of this program or another, is writing files of the
    // same names into the same folder: this run waits until that one has
    // put its files in place (or ended otherwise), unless it is cancelled
    // meanwhile. Called once, when the wait begins, with both paths; then
    // otherExportEnded once if the wait ends with this run going on.
    virtual void waitingForOtherExport(const std::string& /*salesPath*/,
                                       const std::string& /*purchasePath*/)
    {
    }
    virtual void otherExportEnded() {}
    // Stops what the report of `kind` is doing on the database now (opening
    // or fetching) so that the call in progress throws; `drop`: the
    // database did not answer an earlier interruption, cut the link.
    virtual void interruptReport(FileKind /*kind*/, bool /*drop*/) noexcept {}
};

// Threads: outputDir, companyNit, fileNamed, filePlacing, fileWritten,
// filePlacingEnded, pairNotLocked, waitingForOtherExport and
// otherExportEnded are called on the thread that runs the export; openReport and
// rowsWritten of each file on a thread of that file's own, the two files
// at the same time; interruptReport on the thread that runs the export
// while the other two run.

// "SELECT * FROM REP_PRECIOS_SISMED('2018',1,3,0)" and its purchase twin:
// the period's year text, its months and the branch id.
std::string reportQuery(FileKind kind, const CheckedPeriod& period, const Branch& branch);

struct ExportOutcome {
    bool completed = false;           // false: stopped after the NIT dialog
    std::vector<WrittenFile> files;   // sales first, then purchases
    // Why the pair's names could not be locked (pairNotLocked), the lock's
    // path first; empty when they were.
    std::string notLocked;
};

// Stops a run from another thread: Esc, a signal, a time limit.
//
// A finished run stays finished: once the run's last file begins to go in
// place (finish()), nothing stops it any more; a cancel that comes then,
// or later, changes nothing, and the run ends as done, with both files.
class ExportControl {
public:
    // Asks the run to stop and returns at once; any thread, any number of
    // times. The run interrupts its reports, commits nothing more and ends
    // with ExportCancelled. Returns false, doing nothing, once the run is
    // finishing.
    bool cancel() noexcept
    {
        int running = kRunning;
        return state_.compare_exchange_strong(running, kCancelled) || state_ == kCancelled;
    }
    bool cancelled() const noexcept { return state_ == kCancelled; }
    // The run's last file goes in place from now on: true, and later cancels
    // do nothing; false when a cancel came first.
    bool finish() noexcept
    {
        int running = kRunning;
        return state_.compare_exchange_strong(running, kFinishing) || state_ == kFinishing;
    }

private:
    static constexpr int kRunning = 0;
    static constexpr int kCancelled = 1;
    static constexpr int kFinishing = 2;
    std::atomic<int> state_{kRunning};
};

// How a cancelled run ends: "Exportación cancelada." and, on a line of
// its own for each, the files that were already in place (sales first),
// or that none was.
class ExportCancelled : public Error {
public:
    explicit ExportCancelled(std::vector<WrittenFile> written);
    const std::vector<WrittenFile>& files() const { return files_; }

private:
    std::vector<WrittenFile> files_;
};

// Everything a run reads and checks before any query runs.
struct ExportPlan {
    ReportParams sales;
    ReportParams purchases;
};

// The checks and lookups of a run, in its order: the NIT (nothing at once
// when its entry is missing: the dialog has been shown), the period
// (checkPeriod), the NIT's digits, the branch id and name, the check digit, then
// for each file the installation directory and its name: a name longer
// than the folder's file system takes (the file's or the pair's lock's) is
// refused, then fileNamed.
// Throws sismed::Error with the operator's text when one fails.
std::optional<ExportPlan> planExport(ExportEnvironment& env, const ExportRequest& request);

// First takes the lock of the pair's names in their folder
// (report/pair_lock.h), waiting while another run holds it, so that two runs for
// the same names, in this process or in others, write their pairs one
// after the other; runs for other names never wait. When something else
// (a folder, a FIFO, a link, a file of another program) has the lock's
// name, throws sismed::Error (File) naming it, before anything is written.
// Where the folder's file system cannot lock, goes on without the lock
// (pairNotLocked); where the lock cannot be had otherwise (no lock file can
// be made there, one of another user's cannot be opened), throws
// sismed::Error (File) before any report runs. Before each file goes in
// place, checks that the lock file is still the one at the lock's name
// (removed or replaced, it keeps no one out): if not, throws sismed::Error
// (File) saying so, with nothing more put in place. Holding the lock, runs both reports at once, each on a
// thread and a connection of its own, streaming their details into
// scratch files and through the file checker, and puts the files in place
// one after the other: the sales price file as soon as its rows are all
// in, then the purchase price file, each with filePlacing, fileWritten and
// filePlacingEnded. A sales failure stops the purchase
// report and commits neither; a purchase failure keeps the sales file in
// place. Throws the failing report's sismed::Error, or ExportCancelled
// when `control` asked to stop (within a second: the wait for the lock
// ends, the reports are interrupted, and dropped when they do not answer).
// Files already committed stay; nothing half-written remains. The lock is
// let go when the call ends, however it ends. Once the purchase file
// begins to go in place (control->finish()) a cancel no longer counts: the
// run ends complete.
ExportOutcome carryOutExport(ExportEnvironment& env, const ExportPlan& plan,
                             ExportControl* control = nullptr);

// planExport and then carryOutExport. Returns {completed=false} when the
// NIT entry is missing.
ExportOutcome runExport(ExportEnvironment& env, const ExportRequest& request,
                        ExportControl* control = nullptr);

} // namespace sismed
