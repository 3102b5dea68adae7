// The company database server going away while sismed-export fetches a large
// report, and the password kept out of everything the program shows, writes
// or exposes while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "fault_support.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRows = 300000;
// More purchase rows than sales rows: both reports stream at once, and the
// purchase rows go on after the sales file is in place.
constexpr int kPurchaseRows = 4 * kRows;

// The totals that the streaming procedures give for kRows sales rows and
// kPurchaseRows purchase rows.
std::string salesTotal()
{
    std::int64_t hundredths = 0;
    for (int item = 1; item <= kRows; ++item)
        hundredths += (item % 1000) * 100 + 75;
    return std::to_string(hundredths / 100) + (hundredths % 100 ? "." + std::to_string(hundredths % 100) : "");
}

std::string purchaseTotal()
{
    std::int64_t hundredths = 0;
    for (int item = 1; item <= kPurchaseRows; ++item)
        hundredths += (item % 700) * 100 + 50;
    return std::to_string(hundredths / 100) + (hundredths % 100 ? "." + std::to_string(hundredths % 100) : "");
}

// How the server goes away once the export is fetching the rows of one file.
struct StopCase {
    const char* name;
    const char* progress; // the progress text of the file being fetched
    bool crash;           // SIGKILL, or else an orderly SIGTERM shutdown
    // What the client says about it. An orderly shutdown announces itself,
    // unless the socket closes before the notice reaches the client: then it
    // reads as a lost connection.
    std::vector<std::string> messages;
};

const std::string kLost = "Error reading data from the connection.";
// What sismed-export says to do then, on the message's last line.
const std::string kLostAdvice =
    "Se perdió la conexión con el servidor de bases de datos: el servidor se detuvo o la red se "
    "cortó. Cuando vuelvan a funcionar, exporte de nuevo esta compañía.";
const std::string kShutdown = "connection shutdown.";

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerStopTest : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override
    {
        fs::create_directories(out());
        // Built with the embedded engine before the server opens it.
        buildStreamingCompany(servers(), "01", kRows, kPurchaseRows);
        writePreviousFiles(out());
    }

    fs::path servers() const { return dir / "srv"; }
    fs::path out() const { return dir / "out"; }

    std::vector<std::string> args() const
    {
        return {"--company", "01", "--user", server.user, "--year", "2024",
                "--server", server.entry(servers()), "--out", out().string()};
    }
    EnvChanges env() const { return {{"SISMED_PASSWORD", server.password}}; }

    std::string line(const std::string& name, int rows, const std::string& total) const
    {
        return (out() / name).string() + "\t" + std::to_string(rows) + "\t" + total + "\n";
    }

    TempDir dir;
    OwnServer server;
};

TEST_P(ServerStopTest, EndsWithTheClientsErrorAndLeavesTheEarlierFiles)
{
    const StopCase& c = GetParam();
    const bool purchaseStep = std::string_view(c.progress) == "precios de compra: ";
    {
        // stderr on a terminal: the program shows the rows written so far,
        // which tells that it is in the middle of the fetch.
        Exporter run(args(), env(), true);
        ASSERT_TRUE(run.waitForError(std::string("compañía 01: ") + c.progress, 120s))
            << run.finish().err;
        if (purchaseStep) {
            // The purchase count may lead while the sales rows still come:
            // the step begins when the sales file is in place.
            const auto deadline = std::chrono::steady_clock::now() + 120s;
            while (readBytes(out() / salesName) == previousSales &&
                   std::chrono::steady_clock::now() < deadline && run.running())
                std::this_thread::sleep_for(10ms);
            ASSERT_NE(readBytes(out() / salesName), previousSales) << run.finish().err;
        }
        const pid_t serverPid = server.pid();
        ASSERT_GT(serverPid, 0);
        // Frozen first, so that the export cannot finish the fetch before
        // the server is gone.
        ASSERT_EQ(::kill(serverPid, SIGSTOP), 0);
        EXPECT_TRUE(run.running()) << "the export ended before the server was stopped";
        if (c.crash) {
            ::kill(serverPid, SIGKILL);
        } else {
            ::kill(serverPid, SIGTERM); // handled as soon as it runs again
            ::kill(serverPid, SIGCONT);
        }
        server.stop(); // waits for its end

        const RunResult r = run.finish();
        EXPECT_EQ(r.code, 5) << r.err;
        // The progress line ends before the client's message (the terminal
        // turns each LF into CR LF).
        const std::string label = purchaseStep ? "CRepProv: " : "CRepprecios: ";
        const std::size_t message = r.err.find("\ncompañía 01: " + label);
        ASSERT_NE(message, std::string::npos) << r.err;
        const std::string text = r.err.substr(message + 1);
        std::vector<std::string> expected;
        for (const std::string& m : c.messages)
            expected.push_back("compañía 01: " + label + m + "\r\ncompañía 01: " + kLostAdvice +
                               "\r\n");
        EXPECT_NE(std::find(expected.begin(), expected.end(), text), expected.end()) << r.err;

        if (purchaseStep) {
            // The sales price file was finished before the purchase step.
            EXPECT_EQ(r.out, line(salesName, kRows, salesTotal()));
            EXPECT_NE(readBytes(out() / salesName), previousSales);
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(readBytes(out() / salesName), previousSales);
        }
        EXPECT_EQ(readBytes(out() / purchaseName), previousPurchases);
        EXPECT_EQ(listFolder(out()), (std::vector<std::string>{salesName, purchaseName}));
    }

    // The server back: the same export goes through.
    server.start();
    const RunResult again = runExporter(args(), env());
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out, line(salesName, kRows, salesTotal()) + line(purchaseName, kPurchaseRows, purchaseTotal()));
    EXPECT_EQ(listFolder(out()), (std::vector<std::string>{salesName, purchaseName}));
    const RunResult check = runExporter(
        {"--check", (out() / salesName).string(), (out() / purchaseName).string()});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerStopTest,
    ::testing::Values(
        StopCase{"SalesFetchServerKilled", "precios de venta: ", true, {kLost}},
        StopCase{"SalesFetchServerShutDown", "precios de venta: ", false, {kShutdown, kLost}},
        StopCase{"PurchaseFetchServerKilled", "precios de compra: ", true, {kLost}},
        StopCase{"PurchaseFetchServerShutDown", "precios de compra: ", false,
                 {kShutdown, kLost}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// --- The password ------------------------------------------------------------

class PasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(out());
        buildStreamingCompany(servers(), "01", 5, 5);
    }

    fs::path servers() const { return dir / "srv"; }
    fs::path out() const { return dir / "out"; }

    std::vector<std::string> args(const fs::path& passwordFile) const
    {
        return {"--company", "01", "--user", server.user, "--year", "2024",
                "--server", server.entry(servers()), "--out", out().string(),
                "--password-file", passwordFile.string()};
    }

    // Runs the export and reads, while it runs, what any user of the machine
    // sees of it: its command line (and its environment, readable by the
    // same account).
    RunResult runWatched(const std::vector<std::string>& arguments, std::string& seen)
    {
        Exporter run(arguments);
        const std::string proc = "/proc/" + std::to_string(run.pid());
        int looks = 0;
        while (run.running()) {
            for (const char* part : {"/cmdline", "/environ"}) {
                std::ifstream in(proc + part, std::ios::binary);
                std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (std::string_view(part) == "/cmdline" && bytes.find("--password-file") != std::string::npos)
                    ++looks;
                seen += bytes;
            }
            ::usleep(500);
        }
        EXPECT_GT(looks, 0) << "the running program's command line was never seen";
        return run.finish();
    }

    TempDir dir;
    OwnServer server{"Pw-7d3q-Sismed"};
};

TEST_F(PasswordTest, NeverShownWrittenOrExposed)
{
    const std::string wrong = "Equivocada-5821-xq";
    const fs::path wrongFile = dir / "clave-mala";
    writeBytes(wrongFile, wrong + "\r\n");
    fs::permissions(wrongFile, fs::perms::owner_read | fs::perms::owner_write);
    std::string seen;
    const RunResult refused = runWatched(args(wrongFile), seen);
    EXPECT_EQ(refused.code, 3);
    EXPECT_EQ(refused.err, "compañía 01: Your user name and password are not defined. Ask your "
                           "database administrator to set up a Firebird login.\n"
                           "compañía 01: El servidor de bases de datos no aceptó el usuario o la "
                           "clave. Revise --user y la clave (el archivo de --password-file o la "
                           "variable SISMED_PASSWORD) y exporte de nuevo; si no los conoce, "
                           "pídalos al administrador del sistema.\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(listFolder(out()), std::vector<std::string>{});

    const fs::path rightFile = dir / "clave-buena";
    writeBytes(rightFile, server.password + "\n");
    fs::permissions(rightFile, fs::perms::owner_read | fs::perms::owner_write);
    const RunResult accepted = runWatched(args(rightFile), seen);
    EXPECT_EQ(accepted.err, "");
    EXPECT_EQ(accepted.code, 0);
    EXPECT_EQ(listFolder(out()), (std::vector<std::string>{salesName, purchaseName}));

    for (const std::string& password : {wrong, server.password}) {
        EXPECT_EQ(seen.find(password), std::string::npos) << "in /proc";
        for (const RunResult* r : {&refused, &accepted}) {
            EXPECT_EQ(r->out.find(password), std::string::npos) << r->out;
            EXPECT_EQ(r->err.find(password), std::string::npos) << r->err;
        }
        for (const auto& [name, bytes] : snapshot(out()))
            EXPECT_EQ(bytes.find(password), std::string::npos) << name;
    }
}

} // namespace
} // namespace sismed::test
