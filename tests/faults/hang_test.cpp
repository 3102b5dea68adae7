// sismed-export against what never answers: a server stopped (SIGSTOP) in
// the middle of a fetch, a listener that takes the connection and never
// answers, and a report procedure that never returns its first row (with
// the embedded engine and through a server). The time limit (--timeout 2)
// ends every such run with exit code 8 within 3 s, and so does SIGINT
// within 2 s; the connect's own limit (--connect-timeout 2) ends a connect
// to the silent listener with its message and exit code 3. The earlier
// files stay as they were.
#include <gtest/gtest.h>

#include <signal.h>

#include <optional>

#include "fault_support.h"
#include "stop_support.h"
#include "streaming_company.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Hang {
    ServerStopped,    // SIGSTOP on the server while the rows stream
    SilentListener,   // a listener that never answers the connect
    EndlessEmbedded,  // the sales procedure never returns, embedded engine
    EndlessOnServer,  // the same through the server
};

enum class Stop { TimeLimit, Interrupt };

struct HangCase {
    const char* name;
    Hang hang;
    Stop stop;
};

void PrintTo(const HangCase& c, std::ostream* os)
{
    *os << c.name;
}

class HangTest : public ::testing::TestWithParam<HangCase> {
protected:
    void SetUp() override
    {
        const Hang hang = GetParam().hang;
        if (hang == Hang::ServerStopped)
            buildStreamingCompany(dir / "srv", "01", 300000, 300000);
        else if (hang != Hang::SilentListener)
            buildDatabase(dir / "srv" / "datos" / "01" / "varquel.fdb",
                          streamingCompanySql(0, 5000) + endlessSalesSql());
        if (hang == Hang::ServerStopped || hang == Hang::EndlessOnServer)
            server.emplace();
        fs::create_directories(out());
        writePreviousFiles(out());
    }

    void TearDown() override
    {
        // A stopped server goes on, so that it can be stopped for good.
        if (server && server->pid() > 0)
            ::kill(server->pid(), SIGCONT);
    }

    fs::path out() const { return dir / "out"; }

    std::string entry() const
    {
        switch (GetParam().hang) {
        case Hang::ServerStopped:
        case Hang::EndlessOnServer:
            return server->entry(dir / "srv");
        case Hang::SilentListener:
            return listener.entry(dir / "srv");
        case Hang::EndlessEmbedded:
            break;
        }
        return (dir / "srv").string();
    }

    EnvChanges env() const { return {{"SISMED_PASSWORD", server ? server->password : "x"}}; }
    std::vector<std::string> args(const std::vector<std::string>& more) const
    {
        std::vector<std::string> all = exportArgs(out(), entry(), more);
        if (server)
            all[3] = server->user;
        return all;
    }

    // Waits until the run hangs where this case makes it hang.
    void waitForTheHang(Exporter& run)
    {
        switch (GetParam().hang) {
        case Hang::ServerStopped:
            ASSERT_TRUE(run.waitForError("compañía 01: precios de venta: ", 60s)) << run.finish().err;
            ASSERT_EQ(::kill(server->pid(), SIGSTOP), 0);
            break;
        case Hang::SilentListener:
            ASSERT_TRUE(listener.waitForClient(30s)) << run.finish().err;
            break;
        case Hang::EndlessEmbedded:
        case Hang::EndlessOnServer:
            // The purchase rows stream beside the sales procedure, which
            // keeps counting.
            ASSERT_TRUE(run.waitForError("compañía 01: precios de compra: ", 60s))
                << run.finish().err;
            break;
        }
    }

    TempDir dir;
    std::optional<OwnServer> server;
    SilentListener listener;
};

TEST_P(HangTest, EndsCancelledInTime)
{
    const HangCase& c = GetParam();
    const Clock::time_point started = Clock::now();
    Exporter run(args(c.stop == Stop::TimeLimit ? std::vector<std::string>{"--timeout", "2"}
                                                : std::vector<std::string>{}),
                 env(), true);
    waitForTheHang(run);
    if (HasFatalFailure())
        return;
    Clock::time_point limit = started + 3s;
    std::string announced = "sismed-export: se alcanzó el tiempo límite de 2 s; se cancela la "
                            "exportación\r\n";
    if (c.stop == Stop::Interrupt) {
        ASSERT_TRUE(run.running()) << run.finish().err;
        ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
        limit = Clock::now() + 2s;
        announced = "sismed-export: se recibió SIGINT; se cancela la exportación\r\n";
    }
    const std::optional<RunResult> r = finishWithin(
        run, std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()));
    ASSERT_TRUE(r) << "still running";
    EXPECT_EQ(r->code, 8) << r->err;
    // The stop on a line of its own, and at the end the company's
    // cancelled run.
    const std::string lines = "\n" + r->err;
    EXPECT_NE(lines.find("\n" + announced), std::string::npos) << r->err;
    EXPECT_TRUE(lines.ends_with(
        "\ncompañía 01: Exportación cancelada. No se generó ningún archivo.\r\n"))
        << r->err;
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(listFolder(out()), (std::vector<std::string>{salesName, purchaseName}));
    EXPECT_EQ(readFile(out() / salesName), previousSales);
    EXPECT_EQ(readFile(out() / purchaseName), previousPurchases);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HangTest,
    ::testing::Values(HangCase{"ServerStoppedTimeLimit", Hang::ServerStopped, Stop::TimeLimit},
                      HangCase{"ServerStoppedInterrupt", Hang::ServerStopped, Stop::Interrupt},
                      HangCase{"SilentListenerTimeLimit", Hang::SilentListener, Stop::TimeLimit},
                      HangCase{"SilentListenerInterrupt", Hang::SilentListener, Stop::Interrupt},
                      HangCase{"EndlessEmbeddedTimeLimit", Hang::EndlessEmbedded, Stop::TimeLimit},
                      HangCase{"EndlessEmbeddedInterrupt", Hang::EndlessEmbedded, Stop::Interrupt},
                      HangCase{"EndlessOnServerTimeLimit", Hang::EndlessOnServer, Stop::TimeLimit},
                      HangCase{"EndlessOnServerInterrupt", Hang::EndlessOnServer, Stop::Interrupt}),
    [](const ::testing::TestParamInfo<HangCase>& info) { return std::string(info.param.name); });

// --- The connect's own limit ---------------------------------------------------------

TEST(ConnectTimeout, EndsTheConnectToASilentServerWithItsMessage)
{
    TempDir dir;
    SilentListener listener;
    fs::create_directories(dir / "out");
    writePreviousFiles(dir / "out");
    const std::string entry = listener.entry(dir / "srv");
    const Clock::time_point started = Clock::now();
    Exporter run(exportArgs(dir / "out", entry, {"--connect-timeout", "2"}),
                 {{"SISMED_PASSWORD", "x"}});
    const std::optional<RunResult> r = finishWithin(run, 3s);
    ASSERT_TRUE(r) << "still running after 3 s";
    EXPECT_GE(Clock::now() - started, 2s) << "the connect did not wait";
    EXPECT_EQ(r->code, 3) << r->err;
    // What happened, without the client's misleading "connection rejected".
    // Then what to do, the command line's way.
    EXPECT_EQ(r->err, "compañía 01: El servidor no respondió en 2 segundos; no se pudo conectar a " +
                          entry +
                          "/datos/01/varquel.fdb.\n"
                          "compañía 01: Compruebe que el servidor de bases de datos esté encendido "
                          "y que la red funcione, y exporte de nuevo; en un enlace lento, dé más "
                          "tiempo con --connect-timeout.\n");
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(readFile(dir / "out" / salesName), previousSales);
    EXPECT_EQ(readFile(dir / "out" / purchaseName), previousPurchases);
}

} // namespace
} // namespace sismed::test
