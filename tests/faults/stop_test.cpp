// sismed-export stopped from outside while it runs: SIGINT, SIGTERM and
// SIGHUP (Ctrl+C, a kill, a scheduler's stop, a closed terminal) while it
// connects, while the sales rows stream, while the purchase rows stream
// (the sales price file in place) and while the last file goes in place,
// each many times over; a stop with several companies; and a second
// signal while the first is handled. Every such run ends with exit code 8
// (never killed by the signal), leaves no scratch file, and leaves each
// earlier file of the same name byte for byte as it was, or, once the file
// was complete, replaced by the whole new file. A finished run stays
// finished: a signal that comes once the last file has begun to go in
// place, or later, changes nothing: the run ends complete, with 0 and both
// files listed, as if no signal had come.
#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <thread>

#include "fault_support.h"
#include "stop_support.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs of each signal at each step: enough to catch a fault that shows in
// one run of five.
constexpr int kRepeats = 8;
constexpr int kLastMomentRepeats = 20;

enum class Step {
    Attaching,      // inside the first attach of the process (a real database)
    ConnectWaiting, // inside a connect to a server that never answers
    SalesRows,      // both reports stream, no file in place yet
    PurchaseRows,   // the sales price file in place, the purchase rows stream
    LastFile,       // the sales price file in place, the purchase file going in place
    AfterLastFile,  // both files in place, the program ending
};

struct StopCase {
    int signal;
    Step step;
};

std::string stepName(Step step)
{
    switch (step) {
    case Step::Attaching:
        return "Attaching";
    case Step::ConnectWaiting:
        return "ConnectWaiting";
    case Step::SalesRows:
        return "SalesRows";
    case Step::PurchaseRows:
        return "PurchaseRows";
    case Step::LastFile:
        return "LastFile";
    case Step::AfterLastFile:
        return "AfterLastFile";
    }
    return "?";
}

// Rows of each report of the company of each step: the sales report
// longer than the purchase report when the purchase rows must be all in
// before the sales price file goes in place, shorter when they must still
// stream after it.
struct Rows {
    int sales;
    int purchases;
};

Rows rowsFor(Step step)
{
    switch (step) {
    case Step::PurchaseRows:
        return {5000, 400000};
    case Step::LastFile:
    case Step::AfterLastFile:
        return {40000, 20000};
    default:
        return {300000, 300000};
    }
}

class StopSignalTest : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override
    {
        const Rows rows = rowsFor(step());
        buildStreamingCompany(dir / "srv", "01", rows.sales, rows.purchases);
        fs::create_directories(out());
        if (step() == Step::PurchaseRows || step() >= Step::LastFile) {
            // The files a whole run writes, to compare with.
            const fs::path whole = dir / "whole";
            fs::create_directories(whole);
            const RunResult r = runExporter(exportArgs(whole, serverEntry()), env());
            ASSERT_EQ(r.code, 0) << r.err;
            reference = snapshot(whole);
            // What a whole run lists, named for out().
            referenceOut = r.out;
            for (std::size_t at; (at = referenceOut.find(whole.string())) != std::string::npos;)
                referenceOut.replace(at, whole.string().size(), out().string());
        }
    }

    Step step() const { return GetParam().step; }
    int signal() const { return GetParam().signal; }
    fs::path out() const { return dir / "out"; }
    std::string serverEntry() const
    {
        return step() == Step::ConnectWaiting ? listener.entry(dir / "srv") : (dir / "srv").string();
    }
    EnvChanges env() const { return {{"SISMED_PASSWORD", "x"}}; }

    // Starts the export and sends the signal once the run is at the step;
    // `attempt` spreads the moment of the signal over the step.
    RunResult stopAtStep(int attempt)
    {
        // stderr on a terminal: the progress shows which rows stream.
        Exporter run(exportArgs(out(), serverEntry()), env(), true);
        bool atStep = false;
        switch (step()) {
        case Step::Attaching:
            // From the moment the program takes the signals into its first
            // attach, which begins a few milliseconds later and lasts some
            // 15 ms: the database client takes the signals over there.
            atStep = waitForStopSignalsTaken(run.pid(), 30s);
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * attempt));
            break;
        case Step::ConnectWaiting:
            atStep = listener.waitForClient(30s);
            break;
        case Step::SalesRows:
            atStep = run.waitForError("compañía 01: precios de venta: ", 120s);
            break;
        case Step::PurchaseRows:
            // The sales price file goes in place long before the purchase
            // rows are all in.
            atStep = waitForReplacement(run, out() / salesName, 120s) &&
                     run.waitForError("compañía 01: precios de compra: ", 120s);
            break;
        case Step::LastFile:
            // The purchase rows are all in by then; the sales price file
            // has just gone in place, the purchase file follows within some
            // 20 ms, and the end of the run soon after.
            atStep = waitForReplacement(run, out() / salesName, 120s);
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt % 8 * 4));
            break;
        case Step::AfterLastFile:
            atStep = waitForReplacement(run, out() / purchaseName, 120s);
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt % 4));
            break;
        }
        if (!atStep) {
            const RunResult r = run.finish();
            ADD_FAILURE() << "the run never reached the step: " << r.err;
            return r;
        }
        EXPECT_EQ(::kill(run.pid(), signal()), 0);
        return run.finish();
    }

    TempDir dir;
    SilentListener listener;
    std::map<std::string, std::string> reference;
    std::string referenceOut;
};

TEST_P(StopSignalTest, EndsCancelledAndLeavesWholeFiles)
{
    const std::string announced = std::string("sismed-export: se recibió SIG") +
                                  ::sigabbrev_np(signal()) + "; se cancela la exportación";
    // The last moments of a run, where the rule changes, more often.
    const int repeats = step() >= Step::LastFile ? kLastMomentRepeats : kRepeats;
    for (int attempt = 0; attempt < repeats; ++attempt) {
        SCOPED_TRACE("run " + std::to_string(attempt + 1));
        writePreviousFiles(out());
        const RunResult r = stopAtStep(attempt);

        // Nothing of the run's own beside the two files.
        EXPECT_EQ(listFolder(out()), (std::vector<std::string>{salesName, purchaseName}));
        const std::string sales = readFile(out() / salesName);
        const std::string purchases = readFile(out() / purchaseName);
        const bool purchasesReplaced = purchases != previousPurchases;

        const std::size_t at = r.err.find(announced);
        if (step() >= Step::LastFile && purchasesReplaced) {
            // The signal came once the last file had begun to go in place,
            // or later: the run is complete, as if no signal had come.
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(sales == reference.at(salesName) && purchases == reference.at(purchaseName))
                << "a run that was not stopped left files that are not whole";
            EXPECT_EQ(r.out, referenceOut);
            EXPECT_EQ(r.err.find("Exportación cancelada"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_NE(step(), Step::AfterLastFile) << "the purchase file was not written";
        ASSERT_EQ(r.code, 8) << r.err;
        // One line for the signal, and the company's run reported cancelled:
        // always but when the signal came before the company began (that
        // line alone) or once the company's files were both in place.
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(announced, at + 1), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.find("compañía 01: Exportación cancelada.") != std::string::npos ||
                    (step() == Step::Attaching && r.err == announced + "\r\n"))
            << r.err;

        switch (step()) {
        case Step::Attaching:
        case Step::ConnectWaiting:
        case Step::SalesRows:
            EXPECT_EQ(sales, previousSales);
            EXPECT_EQ(purchases, previousPurchases);
            EXPECT_EQ(r.out, "");
            break;
        case Step::PurchaseRows:
            EXPECT_TRUE(sales == reference.at(salesName)) << "the sales price file is not whole";
            EXPECT_EQ(purchases, previousPurchases);
            EXPECT_EQ(r.out.find(purchaseName), std::string::npos) << r.out;
            break;
        case Step::LastFile:
        case Step::AfterLastFile:
            // Stopped before the last file began to go in place: not there.
            EXPECT_TRUE(sales == reference.at(salesName)) << "the sales price file is not whole";
            EXPECT_EQ(r.out.find(purchaseName), std::string::npos) << r.out;
            break;
        }
    }
}

std::vector<StopCase> allCases()
{
    std::vector<StopCase> cases;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        for (const Step step : {Step::Attaching, Step::ConnectWaiting, Step::SalesRows,
                                Step::PurchaseRows, Step::LastFile, Step::AfterLastFile})
            cases.push_back({signal, step});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, StopSignalTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string("SIG") + ::sigabbrev_np(info.param.signal) +
                                    stepName(info.param.step);
                         });

// --- Several companies -------------------------------------------------------------

// A stop ends the run: the company under way is cancelled, the next ones
// never start, and the exit code says cancelled even after an earlier
// company failed.
TEST(StopSignalCompanies, NoFurtherCompanyAfterTheStop)
{
    TempDir dir;
    buildStreamingCompany(dir / "srv", "01", 300000, 300000);
    buildStreamingCompany(dir / "srv", "02", 5, 5, "B");
    fs::create_directories(dir / "out");
    Exporter run({"--company", "00,01,02", "--user", "SYSDBA", "--year", "2024", "--server",
                  (dir / "srv").string(), "--out", (dir / "out").string()},
                 {{"SISMED_PASSWORD", "x"}}, true);
    ASSERT_TRUE(run.waitForError("compañía 01: precios de venta: ", 120s)) << run.finish().err;
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    const RunResult r = run.finish();
    EXPECT_EQ(r.code, 8) << r.err;
    // Company 00 has no database: its message comes first.
    EXPECT_TRUE(r.err.starts_with("compañía 00: ")) << r.err;
    EXPECT_NE(r.err.find("\nsismed-export: se recibió SIGTERM; se cancela la exportación\r\n"
                         "compañía 01: Exportación cancelada. No se generó ningún archivo.\r\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("compañía 02"), std::string::npos) << r.err;
    // The last line names every company not exported, and why.
    EXPECT_TRUE(r.err.ends_with("sismed-export: 3 de 3 compañías fallaron: 00 (base de datos no "
                                "encontrada), 01 (cancelada), 02 (no iniciada)\r\n"))
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listFolder(dir / "out"), std::vector<std::string>{});
}

// --- A second signal -------------------------------------------------------------

// The first signal stops a run that waits for a server that does not
// answer (the stop would take a moment more: half a second for a connect,
// the cut of the connection for a fetch); the second one, of another kind,
// ends the process at once, without that wait. Both while the first connect
// waits (the signals are not yet with the watcher) and in the middle of a
// fetch (they are).
struct SecondSignalCase {
    const char* name;
    bool fetching; // a stopped server in the middle of a fetch; else a silent listener
};

class SecondSignalTest : public ::testing::TestWithParam<SecondSignalCase> {};

TEST_P(SecondSignalTest, EndsTheProcessAtOnce)
{
    TempDir dir;
    std::optional<OwnServer> server;
    SilentListener listener;
    std::string entry = listener.entry(dir / "srv");
    EnvChanges env{{"SISMED_PASSWORD", "x"}};
    if (GetParam().fetching) {
        buildStreamingCompany(dir / "srv", "01", 300000, 300000);
        server.emplace();
        entry = server->entry(dir / "srv");
        env = {{"SISMED_PASSWORD", server->password}};
    }
    fs::create_directories(dir / "out");
    writePreviousFiles(dir / "out");
    for (const auto& [first, second] : {std::pair{SIGINT, SIGTERM}, std::pair{SIGTERM, SIGHUP},
                                        std::pair{SIGHUP, SIGINT}}) {
        SCOPED_TRACE(std::string(::sigabbrev_np(first)) + " then " + ::sigabbrev_np(second));
        std::vector<std::string> args = exportArgs(dir / "out", entry);
        if (server)
            args[3] = server->user;
        Exporter run(args, env, true);
        // A stopped server goes on at the end, whatever happens.
        struct Resumed {
            pid_t pid = -1;
            ~Resumed()
            {
                if (pid > 0)
                    ::kill(pid, SIGCONT);
            }
        } resumed;
        if (server) {
            ASSERT_TRUE(run.waitForError("compañía 01: precios de venta: ", 60s))
                << run.finish().err;
            resumed.pid = server->pid();
            ASSERT_EQ(::kill(resumed.pid, SIGSTOP), 0);
        } else {
            ASSERT_TRUE(listener.waitForClient(30s));
        }
        ASSERT_EQ(::kill(run.pid(), first), 0);
        std::this_thread::sleep_for(50ms);
        ASSERT_EQ(::kill(run.pid(), second), 0);
        const RunResult r = run.finish();
        EXPECT_EQ(r.code, 8) << r.err;
        // The progress line ended, the two signals, nothing of the company.
        const std::string lines = "\n" + r.err;
        EXPECT_TRUE(lines.ends_with("\nsismed-export: se recibió SIG" +
                                    std::string(::sigabbrev_np(first)) +
                                    "; se cancela la exportación\r\n"
                                    "sismed-export: se recibió SIG" +
                                    ::sigabbrev_np(second) +
                                    " durante la cancelación; se termina sin esperar\r\n"))
            << r.err;
        EXPECT_EQ(r.err.find("Exportación cancelada"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(listFolder(dir / "out"), (std::vector<std::string>{salesName, purchaseName}));
        EXPECT_EQ(readFile(dir / "out" / salesName), previousSales);
        EXPECT_EQ(readFile(dir / "out" / purchaseName), previousPurchases);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SecondSignalTest,
                         ::testing::Values(SecondSignalCase{"WhileConnecting", false},
                                           SecondSignalCase{"WhileFetching", true}),
                         [](const ::testing::TestParamInfo<SecondSignalCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Signals in a burst as a file goes in place -----------------------------------

// Two or three signals a few milliseconds apart, sent the moment a file
// appears, on a company whose files bring the checker's warnings (rows of
// months outside the period). Whatever the burst does, every file in place
// is listed on stdout with its warnings, the exit code is 0 exactly when
// both files are in place (the burst came too late to cancel) and 8
// otherwise, and nothing but the two files is left in the folder.
struct Burst {
    const char* label;
    bool atSales; // when the sales price file appears; else the purchase file
    int signals;
    int gapMs;
};

class SignalBurstTest : public ::testing::TestWithParam<Burst> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        // The purchase rows stream on well after the sales price file is in
        // place.
        buildStreamingCompany(*dir_ / "srv", "01", 3000, 60000);
    }
    static void TearDownTestSuite() { delete dir_; }
    static TempDir* dir_;
};

TempDir* SignalBurstTest::dir_ = nullptr;

TEST_P(SignalBurstTest, EveryFileInPlaceIsListed)
{
    const Burst& c = GetParam();
    constexpr int kRounds = 3;
    const int kinds[] = {SIGTERM, SIGINT, SIGHUP};
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path out = *dir_ / (std::string(c.label) + "-" + std::to_string(round));
        fs::create_directories(out);
        writePreviousFiles(out);
        // March alone: January's sales rows and February's purchase rows
        // are outside the period, a warning each.
        Exporter run(exportArgs(out, (*dir_ / "srv").string(), {"--from", "3", "--to", "3"}),
                     {{"SISMED_PASSWORD", "x"}});
        const fs::path watched = out / (c.atSales ? salesName : purchaseName);
        ASSERT_TRUE(waitForReplacement(run, watched, 120s)) << run.finish().err;
        for (int i = 0; i < c.signals; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs + round));
            ASSERT_EQ(::kill(run.pid(), kinds[(i + round) % 3]), 0);
        }
        const RunResult r = run.finish();
        ASSERT_TRUE(r.code == 0 || r.code == 8) << r.code << "\n" << r.err;
        EXPECT_EQ(listFolder(out), (std::vector<std::string>{salesName, purchaseName}));
        int inPlace = 0;
        for (const auto& [name, previous] :
             {std::pair{salesName, previousSales}, std::pair{purchaseName, previousPurchases}}) {
            const std::string path = (out / name).string();
            if (readFile(out / name) == previous) {
                EXPECT_EQ(r.out.find(path), std::string::npos) << r.out;
                continue;
            }
            ++inPlace;
            EXPECT_NE(r.out.find(path + "\t"), std::string::npos)
                << name << " is in place and not listed\n" << r.out << r.err;
            EXPECT_NE(r.err.find("compañía 01: advertencia: " + path + ":2: el mes \"0"),
                      std::string::npos)
                << name << "'s warnings are missing\n" << r.err;
        }
        // The sales price file was in place when the burst began.
        EXPECT_GE(inPlace, 1);
        EXPECT_EQ(r.code, inPlace == 2 ? 0 : 8) << r.err;
    }
}

const Burst kBursts[] = {
    {"SalesTwoAtOnce", true, 2, 0},      {"SalesTwo20ms", true, 2, 20},
    {"SalesThree5ms", true, 3, 5},       {"SalesThree50ms", true, 3, 50},
    {"PurchaseTwoAtOnce", false, 2, 0},  {"PurchaseTwo20ms", false, 2, 20},
    {"PurchaseThree5ms", false, 3, 5},   {"PurchaseThree50ms", false, 3, 50},
};

INSTANTIATE_TEST_SUITE_P(Faults, SignalBurstTest, ::testing::ValuesIn(kBursts),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace sismed::test
