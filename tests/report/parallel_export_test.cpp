// Both reports streaming at once: which file goes in place when one of
// them fails or the run is cancelled, what stays of the previous files, and
// that the two streams really run side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/name_lock.h"
#include "report/export_run.h"
#include "report/pair_lock.h"
#include "report_test_support.h"

namespace sismed {
namespace {

using namespace std::chrono_literals;
using test::errorText;

// What one report does while the run reads it.
struct Script {
    // Counts the rows that ScriptedRows::next delivers before it reports the end. failAt and
    // blockAt number the row about to be delivered, so {.rows = 5000, .failAt = 5000} hands over
    // 4999 rows and then throws.
    std::size_t rows = 3;
    // Throws instead of delivering row number `failAt` (1-based); 0: never.
    std::size_t failAt = 0;
    // Blocks before row number `blockAt` until the run interrupts the
    // report (as a fetch waits on a server); 0: never.
    std::size_t blockAt = 0;
    // The blocked fetch ignores a plain interruption and ends only when the
    // link is dropped (a server that does not answer).
    bool onlyDropEnds = false;
    // Fails when it is opened.
    bool failOpen = false;
    // Before row `failAt` fails, waits until the other report is blocked.
    bool failWhenOtherBlocked = false;
};

// Builds a row with one value for each column of the kind, of the type that column declares, so it
// follows the column table when that changes. The rows of a kind are all alike; the tests look at
// counts and file beginnings, not at values.
test::Row rowOf(FileKind kind)
{
    test::Row row;
    for (const Column& column : columns(kind)) {
        switch (column.type) {
        case ColumnType::Integer: row.push_back(test::Int(7)); break;
        case ColumnType::Decimal: row.push_back(test::Dec(1250)); break;
        case ColumnType::Text: row.push_back(test::Txt("01")); break;
        }
    }
    return row;
}

// Declared ahead because ScriptedRows keeps a reference to it, while openReport has to construct a
// ScriptedRows. For the same reason next() is defined only after both classes are complete.
class ScriptedEnvironment;

// Plays one report by the script of its kind. It keeps no script of its own but reads it from the
// environment on each call, so the environment must outlive it.
class ScriptedRows : public RowSource {
public:
    ScriptedRows(ScriptedEnvironment& env, FileKind kind) : env_(env), kind_(kind) {}
    bool next(std::span<Field> row) override;
    int charset(std::size_t) const override { return charset::None; }

private:
    ScriptedEnvironment& env_;
    FileKind kind_;
    // Rows handed over so far; the row that next() is working on is this plus one.
    std::size_t delivered_ = 0;
};

// Stands in for the server and the surroundings of a run. The report streams, the run's
// interruptions and the test's own threads meet here: the four counters at the end are guarded by
// lock_, and each change that a waiter may depend on is announced through changed_. The script is
// read without that lock, so a test fills it in before runExport and then leaves it alone.
class ScriptedEnvironment : public ExportEnvironment {
public:
    explicit ScriptedEnvironment(std::string dir) : dir_(std::move(dir)) {}

    std::string outputDir() override { return dir_; }
    std::optional<std::string> companyNit() override { return "800123456"; }
    std::unique_ptr<RowSource> openReport(FileKind kind, const std::string&) override
    {
        {
            // The count goes up before failOpen is looked at, so a report that fails to open
            // counts as opened too. The inner scope lets the lock go before the throw or the
            // allocation.
            const std::lock_guard lock(lock_);
            ++opened_;
            changed_.notify_all();
        }
        if (script[kind].failOpen)
            throw Error(ErrorKind::Query, std::string(name(kind)) + ": procedure unknown");
        return std::make_unique<ScriptedRows>(*this, kind);
    }
    void fileWritten(const WrittenFile& file) override
    {
        // Recorded before the hook runs, so a hook that cancels the run still leaves this file in
        // the list. An empty std::function throws when called, hence the test before it.
        written.push_back(file.path);
        if (onFileWritten)
            onFileWritten();
    }
    void waitingForOtherExport(const std::string& salesPath,
                               const std::string& purchasePath) override
    {
        // The paths are stored before the counter goes up, because a test thread polls the counter
        // to learn that the wait has begun.
        waitedFor = {salesPath, purchasePath};
        ++waits;
        if (onWait)
            onWait();
    }
    void otherExportEnded() override { ++waitsEnded; }
    int opened()
    {
        const std::lock_guard lock(lock_);
        return opened_;
    }
    void interruptReport(FileKind kind, bool drop) noexcept override
    {
        // Counts instead of waking a particular waiter, so an interruption that arrives before the
        // report reaches block() is not lost: block() checks the counts before it sleeps.
        const std::lock_guard lock(lock_);
        (drop ? drops_ : interrupts_)[kind] += 1;
        // Wakes every waiter, since threads with different conditions (blocked, opened,
        // interrupted) share this one variable.
        changed_.notify_all();
    }

    // Blocks the calling report until the run interrupts it.
    void block(FileKind kind)
    {
        // Never returns normally: it ends in a throw, as an interrupted fetch does, so next()
        // delivers nothing after it. The wait lets go of the mutex, which is what allows
        // interruptReport and the other report to get in.
        std::unique_lock lock(lock_);
        ++blocked_;
        changed_.notify_all();
        const bool onlyDrop = script[kind].onlyDropEnds;
        // The limit of 20 seconds turns a missing interruption into a test failure instead of a
        // hang. With onlyDropEnds, one interruption and no drop keeps the report waiting; the
        // first drop ends it. Without it, either one does.
        const bool ended = changed_.wait_for(lock, 20s, [&] {
            return drops_[kind] > 0 || (!onlyDrop && interrupts_[kind] > 0);
        });
        if (!ended)
            ADD_FAILURE() << name(kind) << " was never interrupted";
        // A drop decides the text even if a plain interruption came first. The mutex is still held
        // while the count is read.
        throw Error(ErrorKind::Query,
            std::string(name(kind)) +
                (drops_[kind] > 0 ? ": connection lost" : ": operation was cancelled"));
    }

    // Waits until `count` reports are blocked (or opened).
    bool waitBlocked(int count)
    {
        // The number of blocked reports only grows. A report leaves block() only when interrupted
        // or timed out, so a count of 2 before any interruption means that both are held at the
        // same moment.
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 20s, [&] { return blocked_ >= count; });
    }
    bool waitOpened(int count)
    {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 20s, [&] { return opened_ >= count; });
    }
    int interrupts(FileKind kind)
    {
        const std::lock_guard lock(lock_);
        return interrupts_[kind];
    }
    int drops(FileKind kind)
    {
        const std::lock_guard lock(lock_);
        return drops_[kind];
    }

    static std::string_view name(FileKind kind)
    {
        return kind == FileKind::Sales ? "CRepprecios" : "CRepProv";
    }

    // Both kinds have an entry from the start, so script[kind] finds one and inserts nothing. The
    // two count maps below start empty, and there a first lookup does insert a zero, which is why
    // even the readers take the lock.
    std::map<FileKind, Script> script{{FileKind::Sales, {}}, {FileKind::Purchases, {}}};
    std::vector<std::string> written;
    std::function<void()> onFileWritten;
    // The waits for another run's pair: how many began, with which paths,
    // and how many ended with the run going on.
    std::atomic<int> waits{0};
    std::atomic<int> waitsEnded{0};
    std::vector<std::string> waitedFor;
    std::function<void()> onWait;

private:
    std::string dir_;
    std::mutex lock_;
    std::condition_variable changed_;
    int opened_ = 0;
    int blocked_ = 0;
    std::map<FileKind, int> interrupts_;
    std::map<FileKind, int> drops_;
};

bool ScriptedRows::next(std::span<Field> row)
{
    // The order of the checks matters: block, then fail, then end of data. With rows = 3 and
    // failAt = 3, two rows are delivered and the third call throws. A blockAt or failAt of rows +
    // 1 would take effect in place of the end.
    const Script& script = env_.script[kind_];
    const std::size_t number = delivered_ + 1;
    if (script.blockAt == number)
        env_.block(kind_);
    // The result is not looked at: if the other report does not block within the time limit, this
    // one fails all the same and the test's expectations decide.
    if (script.failAt == number && script.failWhenOtherBlocked)
        env_.waitBlocked(1);
    if (script.failAt == number)
        throw Error(ErrorKind::Query,
            std::string(ScriptedEnvironment::name(kind_)) + ": Error reading data");
    // Tested before the count goes up, so further calls after the end keep returning false.
    if (delivered_ == script.rows)
        return false;
    ++delivered_;
    const test::Row source = rowOf(kind_);
    // The caller's span must have room for at least as many fields as columns(kind) has entries;
    // nothing is checked here.
    std::copy(source.begin(), source.end(), row.begin());
    return true;
}

// Gives each test a folder that already holds both report files, so that it can tell a replaced
// file from one left as it was. The mark is the word "previous" at the beginning.
class ParallelExport : public ::testing::Test {
protected:
    ParallelExport() : env(tmp.path())
    {
        request.period.yearText = "2018";
        request.period.startMonth = 1;
        request.period.endMonth = 3;
        test::writeFile(tmp.file(test::salesName()), "previous sales\r\n");
        test::writeFile(tmp.file(test::purchaseName()), "previous purchases\r\n");
    }

    bool salesIsNew() const { return !test::readFile(tmp.file(test::salesName())).starts_with("previous"); }
    bool purchasesIsNew() const
    {
        return !test::readFile(tmp.file(test::purchaseName())).starts_with("previous");
    }
    // Only the two report files: no scratch file of either.
    void expectNoScratchFile() const
    {
        // The listing must match exactly, so the pair's lock file has to be gone as well.
        EXPECT_EQ(tmp.entries(), (std::set<std::string>{test::salesName(), test::purchaseName()}));
    }

    // Must stay declared before env, which is constructed from its path; members are initialized
    // in the order of declaration.
    test::ScratchDir tmp;
    ScriptedEnvironment env;
    ExportRequest request;
    ExportControl control;
};

// The sales file goes in place first. An error in sales therefore leaves both previous files,
// while an error in purchases still leaves the new sales file, and purchases are not replaced in
// any of the cases.
TEST_F(ParallelExport, FailuresOfEitherStream)
{
    struct Case {
        const char* label;
        Script sales;
        Script purchases;
        const char* error;     // the text the run ends with
        bool salesWritten;     // the sales file replaced the previous one
    };
    // Fields not named in a script keep their defaults. Where purchases have a blockAt, the run
    // can end in time only if the failure of sales interrupts them. Where both fail, purchases may
    // well fail first, on row 1 against row 2, and the sales error is still the one expected.
    const Case cases[] = {
        {"sales fails early, purchases streaming", {.rows = 3, .failAt = 1},
         {.rows = 5, .blockAt = 2}, "CRepprecios: Error reading data", false},
        {"sales fails late", {.rows = 5000, .failAt = 4999}, {.rows = 5000},
         "CRepprecios: Error reading data", false},
        {"sales fails to open", {.failOpen = true}, {.rows = 5, .blockAt = 1},
         "CRepprecios: procedure unknown", false},
        {"purchases fail early", {.rows = 3}, {.rows = 3, .failAt = 1},
         "CRepProv: Error reading data", true},
        {"purchases fail late", {.rows = 5000}, {.rows = 5000, .failAt = 5000},
         "CRepProv: Error reading data", true},
        {"purchases fail to open", {.rows = 3}, {.failOpen = true}, "CRepProv: procedure unknown",
         true},
        {"both fail: the sales error counts", {.rows = 3, .failAt = 2}, {.rows = 3, .failAt = 1},
         "CRepprecios: Error reading data", false},
        {"sales fails while purchases wait on a server that does not answer",
         {.rows = 3, .failAt = 1, .failWhenOtherBlocked = true},
         {.rows = 5, .blockAt = 1, .onlyDropEnds = true},
         "CRepprecios: Error reading data", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder and environment for each case, because some cases replace the sales file
        // and the counters must start at zero. The control is shared, as no case cancels it.
        test::ScratchDir dir;
        test::writeFile(dir.file(test::salesName()), "previous sales\r\n");
        test::writeFile(dir.file(test::purchaseName()), "previous purchases\r\n");
        ScriptedEnvironment scripted(dir.path());
        scripted.script[FileKind::Sales] = c.sales;
        scripted.script[FileKind::Purchases] = c.purchases;
        const std::string error = errorText([&] { runExport(scripted, request, &control); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(!test::readFile(dir.file(test::salesName())).starts_with("previous"),
                  c.salesWritten);
        EXPECT_EQ(test::readFile(dir.file(test::purchaseName())), "previous purchases\r\n");
        EXPECT_EQ(scripted.written.size(), c.salesWritten ? 1u : 0u);
        EXPECT_EQ(dir.entries(),
                  (std::set<std::string>{test::salesName(), test::purchaseName()}));
        // Such a report ignores plain interruptions, so the run must have gone on to drop the
        // link.
        if (c.purchases.onlyDropEnds) {
            EXPECT_GT(scripted.drops(FileKind::Purchases), 0);
        }
    }
}

TEST_F(ParallelExport, BothStreamsRunAtTheSameTime)
{
    // Each report blocks until interrupted; the run sees both blocked at
    // once only when they stream side by side.
    env.script[FileKind::Sales] = {.rows = 3, .blockAt = 2};
    env.script[FileKind::Purchases] = {.rows = 3, .blockAt = 2};
    std::thread canceller([&] {
        // An expectation and not an assertion, so that the cancellation below is reached even when
        // it fails and the run can end.
        EXPECT_TRUE(env.waitBlocked(2)) << "the two reports never streamed at the same time";
        control.cancel();
    });
    const std::string error = errorText([&] { runExport(env, request, &control); });
    // Joined before the checks, since the thread uses the fixture's environment and control.
    canceller.join();
    EXPECT_EQ(error, "Exportación cancelada. No se generó ningún archivo.");
    EXPECT_FALSE(salesIsNew());
    EXPECT_FALSE(purchasesIsNew());
    EXPECT_GT(env.interrupts(FileKind::Sales), 0);
    EXPECT_GT(env.interrupts(FileKind::Purchases), 0);
    expectNoScratchFile();
}

TEST_F(ParallelExport, CancelWhileBothStreamOnAServerThatDoesNotAnswer)
{
    env.script[FileKind::Sales] = {.rows = 3, .blockAt = 1, .onlyDropEnds = true};
    env.script[FileKind::Purchases] = {.rows = 3, .blockAt = 1, .onlyDropEnds = true};
    std::thread canceller([&] {
        env.waitBlocked(2);
        control.cancel();
    });
    try {
        runExport(env, request, &control);
        ADD_FAILURE() << "the run was not cancelled";
    } catch (const ExportCancelled& e) {
        // No file had gone in place, so the exception has none to name.
        EXPECT_TRUE(e.files().empty());
    }
    canceller.join();
    EXPECT_GT(env.drops(FileKind::Sales), 0);
    EXPECT_GT(env.drops(FileKind::Purchases), 0);
    EXPECT_FALSE(salesIsNew());
    EXPECT_FALSE(purchasesIsNew());
    expectNoScratchFile();
}

TEST_F(ParallelExport, CancelAfterTheSalesFileIsInPlace)
{
    env.script[FileKind::Sales] = {.rows = 3};
    // Purchases stop at their second row until interrupted, so they cannot finish before the
    // cancellation, however the threads are scheduled. Sales have no such stop and reach
    // fileWritten, whose hook cancels.
    env.script[FileKind::Purchases] = {.rows = 3, .blockAt = 2};
    env.onFileWritten = [&] { control.cancel(); };
    try {
        runExport(env, request, &control);
        ADD_FAILURE() << "the run was not cancelled";
    } catch (const ExportCancelled& e) {
        ASSERT_EQ(e.files().size(), 1u);
        EXPECT_EQ(std::string(e.what()),
                  "Exportación cancelada.\nYa se había generado el archivo de precios de venta: " +
                      tmp.file(test::salesName()));
    }
    EXPECT_TRUE(salesIsNew());
    EXPECT_FALSE(purchasesIsNew());
    expectNoScratchFile();
}

TEST_F(ParallelExport, CancelBeforeTheRunStartsOpensNothing)
{
    // The control keeps a cancellation made before the run begins, and runExport honours it on
    // entry.
    control.cancel();
    EXPECT_EQ(errorText([&] { runExport(env, request, &control); }),
              "Exportación cancelada. No se generó ningún archivo.");
    EXPECT_TRUE(env.written.empty());
    EXPECT_FALSE(salesIsNew());
    expectNoScratchFile();
}

TEST_F(ParallelExport, CompleteRunCommitsSalesThenPurchases)
{
    // Purchases have far fewer rows and may be read to the end long before sales, yet the order of
    // the written files must still be sales first.
    env.script[FileKind::Sales] = {.rows = 10000};
    env.script[FileKind::Purchases] = {.rows = 3};
    const ExportOutcome outcome = runExport(env, request, &control);
    EXPECT_TRUE(outcome.completed);
    ASSERT_EQ(outcome.files.size(), 2u);
    EXPECT_EQ(outcome.files[0].rows, 10000);
    EXPECT_EQ(outcome.files[1].rows, 3);
    EXPECT_EQ(env.written,
              (std::vector<std::string>{tmp.file(test::salesName()),
                                        tmp.file(test::purchaseName())}));
    EXPECT_TRUE(salesIsNew());
    EXPECT_TRUE(purchasesIsNew());
    expectNoScratchFile();
}

// Another run holds the pair's lock: this one waits before it opens a
// report or makes a scratch file, says so once, and then goes on when the
// lock is let go, or ends with nothing written when it is cancelled.
TEST_F(ParallelExport, WaitsWhileAnotherRunWritesThePair)
{
    struct Case {
        const char* label;
        bool cancel;
    };
    for (const Case c : {Case{"lock let go", false}, Case{"cancelled", true}}) {
        SCOPED_TRACE(c.label);
        // Written again in each round, because the round that lets the lock go replaces both files
        // in the shared folder.
        test::writeFile(tmp.file(test::salesName()), "previous sales\r\n");
        test::writeFile(tmp.file(test::purchaseName()), "previous purchases\r\n");
        ScriptedEnvironment runEnv(tmp.path());
        ExportControl runControl;
        // Held by the test itself, in the part of the other run.
        platform::NameLock other;
        const std::string lockName = pairLockName(test::salesName());
        ASSERT_EQ(other.tryLock(tmp.path(), lockName), platform::NameLock::Attempt::Taken);
        std::string error;
        std::optional<ExportOutcome> outcome;
        // The run needs its own thread because it stays inside runExport while the lock is held.
        // It writes error and outcome, which are read only after the join.
        std::thread run([&] {
            error = errorText([&] { outcome = runExport(runEnv, request, &runControl); });
        });
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        while (runEnv.waits == 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(runEnv.waits, 1) << "the run never waited";
        // Time enough for a run that announced its wait on each attempt to raise the count above
        // 1.
        std::this_thread::sleep_for(200ms); // it goes on waiting
        EXPECT_EQ(runEnv.waits, 1);
        EXPECT_EQ(runEnv.opened(), 0);
        // Only the lock file and the two previous files: no scratch file has been made yet.
        EXPECT_EQ(tmp.entries(),
                  (std::set<std::string>{lockName, test::salesName(), test::purchaseName()}));
        if (c.cancel)
            runControl.cancel();
        else
            other.unlock();
        run.join();
        EXPECT_EQ(runEnv.waitedFor, (std::vector<std::string>{tmp.file(test::salesName()),
                                                               tmp.file(test::purchaseName())}));
        if (c.cancel) {
            EXPECT_EQ(error, "Exportación cancelada. No se generó ningún archivo.");
            // A wait that ends by cancellation is not reported as ended; only one that ends with
            // the lock is.
            EXPECT_EQ(runEnv.waitsEnded, 0);
            EXPECT_EQ(runEnv.opened(), 0);
            EXPECT_FALSE(salesIsNew());
            EXPECT_FALSE(purchasesIsNew());
            // Let go before the listing below, which accepts the two report files and nothing
            // else. In the other round it was released to let the run go on.
            other.unlock();
        } else {
            EXPECT_EQ(error, "<no error>");
            ASSERT_TRUE(outcome && outcome->completed);
            EXPECT_EQ(runEnv.waitsEnded, 1);
            EXPECT_TRUE(salesIsNew());
            EXPECT_TRUE(purchasesIsNew());
        }
        expectNoScratchFile();
    }
}

// A lock of other names (another period's pair) is not waited for.
TEST_F(ParallelExport, OtherNamesAreNotWaitedFor)
{
    platform::NameLock other;
    ASSERT_EQ(other.tryLock(tmp.path(), pairLockName("MED113MVEN20180630NI000800123456.txt")),
              platform::NameLock::Attempt::Taken);
    // If the run did wait, it would end as cancelled and fail the test at once, instead of hanging
    // on a lock that nobody releases.
    env.onWait = [&] { control.cancel(); }; // a wait ends the run at once
    const ExportOutcome outcome = runExport(env, request, &control);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(env.waits, 0);
    EXPECT_TRUE(salesIsNew());
    EXPECT_TRUE(purchasesIsNew());
}

} // namespace
} // namespace sismed
