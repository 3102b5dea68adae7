// Runs side by side for the same file names: sismed-export processes
// writing into one folder from company databases with the same NIT (a test
// copy and the real one) but different rows take turns for the pair, so
// the folder always ends with both files of one database; a run for other
// names does not wait; and a run that finds the pair's lock held waits,
// says so, and ends as the operator asks (the lock let go, --timeout, a
// stop signal).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "fault_support.h"
#include "platform/name_lock.h"
#include "report/pair_lock.h"
#include "report/report_file.h"
#include "stop_support.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::NameLock;

// Three databases of the same company code and NIT, each with rows (and
// lengths) of its own.
struct Source {
    const char* server;
    int salesRows;
    int purchaseRows;
    const char* tag;
};
const Source kSources[] = {
    {"srvA", 900, 900, "A"},
    {"srvB", 901, 899, "BB"},
    {"srvC", 899, 901, "CCC"},
};

using Pair = std::map<std::string, std::string>;

class PairLockTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        pairs_ = new std::map<std::string, Pair>;
        for (const Source& source : kSources) {
            buildStreamingCompany(*dir_ / source.server, "01", source.salesRows,
                                  source.purchaseRows, source.tag);
            // Each database's pair, written by a run alone.
            const fs::path out = *dir_ / (std::string("alone-") + source.server);
            fs::create_directories(out);
            const RunResult r = runExporter(exportArgs(out, server(source.server)), env());
            ASSERT_EQ(r.code, 0) << r.err;
            (*pairs_)[source.server] = snapshot(out);
            ASSERT_EQ((*pairs_)[source.server].size(), 2u);
        }
        for (const std::string& name : {salesName, purchaseName}) {
            ASSERT_NE(pairs_->at("srvA").at(name), pairs_->at("srvB").at(name));
            ASSERT_NE(pairs_->at("srvA").at(name), pairs_->at("srvC").at(name));
            ASSERT_NE(pairs_->at("srvB").at(name), pairs_->at("srvC").at(name));
        }
    }
    static void TearDownTestSuite()
    {
        delete pairs_;
        delete dir_;
    }

    static std::string server(const std::string& name) { return (*dir_ / name).string(); }
    static EnvChanges env() { return {{"SISMED_PASSWORD", "x"}}; }

    // The database whose pair the folder holds, or nothing when it holds
    // anything else (a mixed pair, a file missing, anything left over).
    static std::optional<std::string> pairOf(const fs::path& out)
    {
        const Pair found = snapshot(out);
        for (const auto& [source, pair] : *pairs_) {
            if (found == pair)
                return source;
        }
        return std::nullopt;
    }

    // Holds the lock of the Q1 2024 pair of NIT 800123456 in `out`, as
    // another run writing those files would.
    static void holdPair(NameLock& lock, const fs::path& out)
    {
        ASSERT_EQ(lock.tryLock(utf8(out), pairLockName(salesName)), NameLock::Attempt::Taken);
    }

    static TempDir* dir_;
    static std::map<std::string, Pair>* pairs_;
};

TempDir* PairLockTest::dir_ = nullptr;
std::map<std::string, Pair>* PairLockTest::pairs_ = nullptr;

// Two or three runs at once, the order of their starts turning from round
// to round: each writes its complete pair in turn, the last one's pair
// stays, and nothing else is left in the folder.
struct SideBySide {
    const char* label;
    int runs;
    int rounds;
};

void PrintTo(const SideBySide& c, std::ostream* os)
{
    *os << c.label;
}

class PairLockSideBySide : public PairLockTest,
                           public ::testing::WithParamInterface<SideBySide> {
};

TEST_P(PairLockSideBySide, EveryPairComesFromOneDatabase)
{
    const SideBySide& c = GetParam();
    const fs::path out = *dir_ / (std::string("side-by-side-") + c.label);
    fs::create_directories(out);
    writePreviousFiles(out);
    std::map<std::string, int> lastPairs;
    int waits = 0;
    for (int round = 0; round < c.rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<Exporter>> runs;
        for (int i = 0; i < c.runs; ++i) {
            const Source& source = kSources[(round + i) % c.runs];
            runs.push_back(std::make_unique<Exporter>(exportArgs(out, server(source.server)),
                                                      env()));
        }
        for (const std::unique_ptr<Exporter>& run : runs) {
            const std::optional<RunResult> r = finishWithin(*run, 60s);
            ASSERT_TRUE(r) << "a run did not end: deadlocked";
            EXPECT_EQ(r->code, 0) << r->err;
            // Quiet, or the one line of a wait.
            if (!r->err.empty()) {
                EXPECT_EQ(r->err, waitLine(out));
                ++waits;
            }
            EXPECT_NE(r->out, "");
        }
        const std::optional<std::string> source = pairOf(out);
        ASSERT_TRUE(source) << "mixed pair or leftovers: " << ::testing::PrintToString(
                                   listFolder(out));
        ++lastPairs[*source];
    }
    std::cout << c.runs << " runs at once, " << c.rounds << " rounds: " << waits
              << " waited; pairs left by " << ::testing::PrintToString(lastPairs) << "\n";
}

const SideBySide kSideBySide[] = {
    {"Two", 2, 30},
    {"Three", 3, 20},
};

INSTANTIATE_TEST_SUITE_P(Runs, PairLockSideBySide, ::testing::ValuesIn(kSideBySide),
                         [](const auto& info) { return std::string(info.param.label); });

// A held lock holds only its own names: another period's names, the same
// names in another folder go ahead without a wait.
struct OtherNames {
    const char* label;
    std::vector<std::string> more; // arguments after the usual ones
    bool otherFolder;
    std::vector<std::string> files;
};

void PrintTo(const OtherNames& c, std::ostream* os)
{
    *os << c.label;
}

class PairLockOtherNames : public PairLockTest,
                           public ::testing::WithParamInterface<OtherNames> {
};

TEST_P(PairLockOtherNames, DoNotWait)
{
    const OtherNames& c = GetParam();
    const fs::path held = *dir_ / (std::string("held-") + c.label);
    const fs::path out = c.otherFolder ? *dir_ / (std::string("other-") + c.label) : held;
    fs::create_directories(held);
    fs::create_directories(out);
    NameLock lock;
    holdPair(lock, held);
    Exporter run(exportArgs(out, server("srvA"), c.more), env());
    const std::optional<RunResult> r = finishWithin(run, 30s);
    ASSERT_TRUE(r) << "the run waited for a lock of other names";
    EXPECT_EQ(r->code, 0) << r->err;
    // No wait said; another period may bring the checker's warnings about
    // rows of months outside it.
    EXPECT_EQ(r->err.find("otra exportación"), std::string::npos) << r->err;
    EXPECT_EQ(r->err.find("esper"), std::string::npos) << r->err;
    std::vector<std::string> expected = c.files;
    if (!c.otherFolder)
        expected.push_back(pairLockName(salesName)); // the held lock's
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listFolder(out), expected);
}

const OtherNames kOtherNames[] = {
    {"AnotherPeriod", {"--from", "4"}, false,
     {"MED113MVEN20240630NI000800123456.txt", "MED114MCOM20240630NI000800123456.txt"}},
    {"AnotherEndMonth", {"--from", "1", "--to", "2"}, false,
     {"MED113MVEN20240229NI000800123456.txt", "MED114MCOM20240229NI000800123456.txt"}},
    {"AnotherFolder", {}, true, {salesName, purchaseName}},
};

INSTANTIATE_TEST_SUITE_P(Names, PairLockOtherNames, ::testing::ValuesIn(kOtherNames),
                         [](const auto& info) { return std::string(info.param.label); });

// A run that finds the lock held says so once and waits; how the wait
// ends: the lock let go (the run writes its pair), --timeout or SIGTERM
// (exit code 8, no file of its own, the earlier files untouched).
struct WaitEnding {
    const char* label;
    std::vector<std::string> more;
    enum { Release, Timeout, Term } how;
};

void PrintTo(const WaitEnding& c, std::ostream* os)
{
    *os << c.label;
}

class PairLockWait : public PairLockTest, public ::testing::WithParamInterface<WaitEnding> {
};

TEST_P(PairLockWait, EndsAsAsked)
{
    const WaitEnding& c = GetParam();
    const fs::path out = *dir_ / (std::string("wait-") + c.label);
    fs::create_directories(out);
    writePreviousFiles(out);
    std::optional<NameLock> lock(std::in_place);
    holdPair(*lock, out);
    Exporter run(exportArgs(out, server("srvB"), c.more), env());
    ASSERT_TRUE(run.waitForError(waitLine(out), 30s)) << run.finish().err;
    const Pair earlier = snapshot(out);
    // Still waiting a while later (its time limit aside).
    if (c.how != WaitEnding::Timeout) {
        EXPECT_FALSE(finishWithin(run, 1s));
    }
    switch (c.how) {
    case WaitEnding::Release:
        lock.reset();
        break;
    case WaitEnding::Term:
        ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
        break;
    case WaitEnding::Timeout:
        break;
    }
    const std::optional<RunResult> r = finishWithin(run, 30s);
    ASSERT_TRUE(r) << "the wait did not end";
    if (c.how == WaitEnding::Release) {
        EXPECT_EQ(r->code, 0) << r->err;
        EXPECT_EQ(r->err, waitLine(out));
        EXPECT_EQ(pairOf(out), "srvB");
        return;
    }
    EXPECT_EQ(r->code, 8) << r->err;
    const std::string why = c.how == WaitEnding::Term
                                ? "sismed-export: se recibió SIGTERM; se cancela la exportación\n"
                                : "sismed-export: se alcanzó el tiempo límite de 2 s; se cancela "
                                  "la exportación\n";
    EXPECT_EQ(r->err, waitLine(out) + why +
                          "compañía 01: Exportación cancelada. No se generó ningún archivo.\n");
    EXPECT_EQ(r->out, "");
    // The earlier files and the held lock, as they were.
    EXPECT_EQ(snapshot(out), earlier);
    EXPECT_EQ(listFolder(out),
              (std::vector<std::string>{pairLockName(salesName), salesName, purchaseName}));
}

const WaitEnding kWaitEndings[] = {
    {"LockLetGo", {}, WaitEnding::Release},
    {"Timeout", {"--timeout", "2"}, WaitEnding::Timeout},
    {"Sigterm", {}, WaitEnding::Term},
};

INSTANTIATE_TEST_SUITE_P(Endings, PairLockWait, ::testing::ValuesIn(kWaitEndings),
                         [](const auto& info) { return std::string(info.param.label); });

// Something else at the lock's name (planted by anyone who can write to
// the folder) would switch the exclusion off: every run refuses instead,
// names the entry, writes nothing and leaves the entry as it is; two runs
// side by side from different databases never mix a pair.
struct Planted {
    const char* label;
    const char* said; // what the message calls it
    void (*make)(const fs::path& at, const fs::path& outside);
};

const Planted kPlanted[] = {
    {"Folder", "lo ocupa una carpeta",
     [](const fs::path& at, const fs::path&) { fs::create_directories(at); }},
    {"Fifo", "lo ocupa una tubería con nombre (FIFO)",
     [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"LinkToAFile", "lo ocupa un enlace simbólico",
     [](const fs::path& at, const fs::path& outside) {
         writeFile(outside / "destino", "");
         fs::create_symlink(outside / "destino", at);
     }},
    {"LinkToAFolder", "lo ocupa un enlace simbólico",
     [](const fs::path& at, const fs::path& outside) { fs::create_directory_symlink(outside, at); }},
    {"DanglingLink", "lo ocupa un enlace simbólico",
     [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside / "nada", at); }},
    {"FileOfSomeoneElse", "lo ocupa un archivo con contenido, que no es de este programa",
     [](const fs::path& at, const fs::path&) { writeFile(at, "no borrar\n"); }},
};

void PrintTo(const Planted& c, std::ostream* os)
{
    *os << c.label;
}

class PairLockPlanted : public PairLockTest, public ::testing::WithParamInterface<Planted> {
};

TEST_P(PairLockPlanted, IsRefused)
{
    const Planted& c = GetParam();
    const fs::path out = *dir_ / (std::string("planted-") + c.label);
    const fs::path outside = *dir_ / (std::string("outside-") + c.label);
    fs::create_directories(out);
    fs::create_directories(outside);
    writePreviousFiles(out);
    const fs::path lockPath = out / pairLockName(salesName);
    c.make(lockPath, outside);
    const Pair earlier = snapshot(out);
    const std::vector<std::string> outsideBefore = listFolder(outside);

    Exporter a(exportArgs(out, server("srvA")), env());
    Exporter b(exportArgs(out, server("srvB")), env());
    for (Exporter* run : {&a, &b}) {
        const std::optional<RunResult> r = finishWithin(*run, 30s);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->code, 6) << r->err;
        EXPECT_EQ(r->out, "");
        EXPECT_NE(r->err.find("compañía 01: El nombre " + lockPath.string() +
                              ", que esta exportación usa para que otra no escriba los mismos "
                              "archivos al mismo tiempo, " +
                              c.said + ". Retírelo y exporte de nuevo; no se generó ningún archivo."),
                  std::string::npos)
            << r->err;
    }
    EXPECT_EQ(snapshot(out), earlier);
    EXPECT_EQ(listFolder(out),
              (std::vector<std::string>{pairLockName(salesName), salesName, purchaseName}));
    EXPECT_EQ(listFolder(outside), outsideBefore);
}

// A folder whose file system cannot lock: the run goes on as before, and
// says so once.
TEST_F(PairLockTest, WithoutLocksTheRunSaysSoOnce)
{
#ifndef SISMED_NO_LOCKS_PRELOAD
    GTEST_SKIP() << "no LD_PRELOAD in a sanitized build";
#else
    const fs::path out = *dir_ / "no-locks";
    fs::create_directories(out);
    EnvChanges changes = env();
    changes["LD_PRELOAD"] = SISMED_NO_LOCKS_PRELOAD;
    const RunResult r = runExporter(exportArgs(out, server("srvA")), changes);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(pairOf(out).value_or("mixed"), "srvA");
    const std::string warning = "compañía 01: advertencia: no se pudo bloquear " +
                                (out / pairLockName(salesName)).string() + " (";
    const std::size_t at = r.err.find(warning);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("); la carpeta no admite bloqueos y no se impide que otra exportación "
                         "escriba los mismos archivos al mismo tiempo\n"),
              std::string::npos)
        << r.err;
#endif
}

// Waits until the lock file of the Q1 2024 pair is in `out`, that is, until
// a run holds the lock, and stops that run there (SIGSTOP) so that the test
// can act while it holds it. False when the run ended or never took it.
bool stopOnceLocked(Exporter& run, const fs::path& out)
{
    const fs::path lockFile = out / pairLockName(salesName);
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < giveUp && run.running()) {
        if (fs::exists(lockFile))
            return ::kill(run.pid(), SIGSTOP) == 0;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// A lock file removed or replaced while a run holds it (an administrator's
// clean-up of ".MED11x*.lock"): the next run takes a new lock at once and
// writes its whole pair; the run whose lock file went puts nothing more in
// place, says so, and ends with exit code 6. The folder ends with the pair
// of one database.
struct Lost {
    const char* label;
    bool otherWaits; // the other run starts before the lock file goes
    bool replaced;   // an empty file takes its place
};

void PrintTo(const Lost& c, std::ostream* os)
{
    *os << c.label;
}

class PairLockLost : public PairLockTest, public ::testing::WithParamInterface<Lost> {
protected:
    static void SetUpTestSuite()
    {
        PairLockTest::SetUpTestSuite();
        // Long enough that a run stopped as soon as it holds the lock has
        // not put both files in place yet.
        buildStreamingCompany(*dir_ / "srvLong", "01", 300000, 300000, "LONG");
    }
};

TEST_P(PairLockLost, TheRunThatLostItReplacesNothingMore)
{
    const Lost& c = GetParam();
    const fs::path out = *dir_ / (std::string("lost-") + c.label);
    fs::create_directories(out);
    writePreviousFiles(out);
    const fs::path lockFile = out / pairLockName(salesName);
    Exporter holder(exportArgs(out, server("srvLong")), env());
    ASSERT_TRUE(stopOnceLocked(holder, out)) << holder.finish().err;
    std::optional<Exporter> other;
    if (c.otherWaits) {
        other.emplace(exportArgs(out, server("srvB")), env());
        ASSERT_TRUE(other->waitForError(waitLine(out), 30s)) << other->finish().err;
    }
    if (c.replaced) {
        writeFile(out / "nuevo", "");
        fs::rename(out / "nuevo", lockFile);
    } else {
        fs::remove(lockFile);
    }
    if (!other)
        other.emplace(exportArgs(out, server("srvB")), env());
    const std::optional<RunResult> second = finishWithin(*other, 60s);
    ::kill(holder.pid(), SIGCONT);
    ASSERT_TRUE(second) << "the other run waited for a lock whose file had gone";
    EXPECT_EQ(second->code, 0) << second->err;
    EXPECT_EQ(second->err, c.otherWaits ? waitLine(out) : "");
    EXPECT_EQ(pairOf(out).value_or("mixed"), "srvB");

    const std::optional<RunResult> first = finishWithin(holder, 60s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, 6) << first->err;
    EXPECT_NE(first->err.find("compañía 01: El archivo " + lockFile.string() +
                              ", que reservaba los nombres de estos archivos para esta "
                              "exportación, fue borrado o reemplazado mientras se exportaba"),
              std::string::npos)
        << first->err;
    EXPECT_NE(first->err.find("No borre los archivos .MED11x….lock mientras haya una exportación "
                              "en curso"),
              std::string::npos)
        << first->err;
    // Its pair never mixed with the other's: the other run's pair, and, of
    // a replacement, the file put there.
    EXPECT_EQ(pairOf(out).value_or("mixed"), "srvB") << ::testing::PrintToString(listFolder(out));
}

const Lost kLost[] = {
    {"RemovedWhileAnotherWaits", true, false},
    {"RemovedBeforeAnotherStarts", false, false},
    {"ReplacedWhileAnotherWaits", true, true},
};

INSTANTIATE_TEST_SUITE_P(Ways, PairLockLost, ::testing::ValuesIn(kLost),
                         [](const auto& info) { return std::string(info.param.label); });

// Runs of two users into one folder (an office's shared folder): the
// second user (nobody, through setpriv) exports through a server of the
// test's own. A run of the first under umask 077 still excludes the
// second, who waits and then writes its own pair; a lock file of another
// user that shuts the second out is refused, named, and left as it is.
class PairLockOtherUser : public PairLockLost {
protected:
    static constexpr uid_t kNobody = 65534;

    void SetUp() override
    {
        if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "needs root and setpriv to run as another user";
        // Reachable by the other user: the suite's folder, and one to write into.
        fs::permissions(dir_->path(), fs::perms::owner_all | fs::perms::others_exec);
        out_ = dir_->path() / ("shared-" + std::string(::testing::UnitTest::GetInstance()
                                                           ->current_test_info()
                                                           ->name()));
        fs::create_directories(out_);
        fs::permissions(out_, fs::perms::all);
        // The other user's own lock folder for the database client.
        clientLock_ = out_.string() + "-fblock";
        fs::create_directories(clientLock_);
        ASSERT_EQ(::chown(clientLock_.c_str(), kNobody, kNobody), 0);
        writePreviousFiles(out_);
        server_.emplace();
    }

    // The other user's run of the srvB database, through the server.
    std::unique_ptr<ChildProcess> otherUsersRun()
    {
        std::vector<std::string> args{"--reuid=65534", "--regid=65534", "--clear-groups",
                                      SISMED_EXPORT_BIN, "--company", "01", "--user",
                                      server_->user, "--year", "2024", "--server",
                                      server_->entry(dir_->path() / "srvB"), "--out",
                                      out_.string()};
        return std::make_unique<ChildProcess>(
            "/usr/bin/setpriv", args,
            EnvChanges{{"SISMED_PASSWORD", server_->password}, {"FIREBIRD_LOCK", clientLock_},
                       {"HOME", clientLock_}});
    }

    fs::path out_;
    std::string clientLock_;
    std::optional<OwnServer> server_;
};

TEST_F(PairLockOtherUser, ALockMadeUnderUmask077StillExcludesTheOtherUser)
{
    const mode_t saved = ::umask(077);
    Exporter holder(exportArgs(out_, server("srvLong")), env());
    ::umask(saved);
    ASSERT_TRUE(stopOnceLocked(holder, out_)) << holder.finish().err;
    struct stat lockFile {};
    ASSERT_EQ(::lstat((out_ / pairLockName(salesName)).c_str(), &lockFile), 0);
    EXPECT_EQ(lockFile.st_mode & 0777, 0444u);
    const std::unique_ptr<ChildProcess> other = otherUsersRun();
    const bool waited = other->waitForError(waitLine(out_), 30s);
    ::kill(holder.pid(), SIGCONT);
    const std::optional<RunResult> first = finishWithin(holder, 60s);
    const std::optional<RunResult> second = finishWithin(*other, 60s);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(waited) << second->err;
    EXPECT_EQ(first->code, 0) << first->err;
    EXPECT_EQ(second->code, 0) << second->err;
    EXPECT_EQ(second->err, waitLine(out_));
    EXPECT_EQ(pairOf(out_).value_or("mixed"), "srvB") << ::testing::PrintToString(listFolder(out_));
}

TEST_F(PairLockOtherUser, ALockFileThatShutsTheOtherUserOutIsRefused)
{
    const fs::path lockFile = out_ / pairLockName(salesName);
    writeFile(lockFile, "");
    fs::permissions(lockFile, fs::perms::owner_read | fs::perms::owner_write);
    const Pair earlier = snapshot(out_);
    const RunResult r = otherUsersRun()->finish();
    EXPECT_EQ(r.code, 6) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "compañía 01: No se puede abrir el archivo " + lockFile.string() +
                  ", que esta exportación usa para que otra no escriba los mismos archivos al "
                  "mismo tiempo (Permission denied): lo creó otro usuario con permisos que no "
                  "dejan abrirlo a los demás. Pida a ese usuario o al administrador del equipo "
                  "que lo borre cuando no haya ninguna exportación en curso, y exporte de nuevo; "
                  "no se generó ningún archivo.\n");
    EXPECT_EQ(snapshot(out_), earlier);
    EXPECT_EQ(fs::status(lockFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(Entries, PairLockPlanted, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace sismed::test
