// What a running sismed-export exposes of the password beyond its output:
// SISMED_PASSWORD is gone from its environment as /proc shows it (the bytes
// the process was started with included), and it dumps no core that could
// hold the password. Looked at while the export is in the middle of a large
// report, stopped there by the test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "fault_support.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readProc(pid_t pid, const char* part)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + part, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The soft and hard limits of one line of /proc/PID/limits.
std::pair<std::string, std::string> limitOf(const std::string& limits, const std::string& name)
{
    std::istringstream in(limits);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(name))
            continue;
        std::istringstream values(line.substr(name.size()));
        std::string soft;
        std::string hard;
        values >> soft >> hard;
        return {soft, hard};
    }
    return {};
}

// Lets the test's children dump cores as far as the hard limit allows (a
// shell's "ulimit -c 0" would otherwise hide a program that leaves the
// limit as it finds it); the limit as it was when the object goes.
class CoreLimitRaised {
public:
    CoreLimitRaised()
    {
        ::getrlimit(RLIMIT_CORE, &saved_);
        rlimit raised{RLIM_INFINITY, RLIM_INFINITY}; // allowed to an administrator
        if (::setrlimit(RLIMIT_CORE, &raised) != 0) {
            raised = saved_;
            raised.rlim_cur = raised.rlim_max;
            ::setrlimit(RLIMIT_CORE, &raised);
        }
    }
    ~CoreLimitRaised() { ::setrlimit(RLIMIT_CORE, &saved_); }
    CoreLimitRaised(const CoreLimitRaised&) = delete;
    CoreLimitRaised& operator=(const CoreLimitRaised&) = delete;

    // True when a child would get a limit above 0.
    static bool effective()
    {
        rlimit now{};
        return ::getrlimit(RLIMIT_CORE, &now) == 0 && now.rlim_cur != 0;
    }

private:
    rlimit saved_{};
};

TEST(RunningExporter, HoldsNoPasswordInItsEnvironmentAndDumpsNoCore)
{
    const CoreLimitRaised cores;
    TempDir dir;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    buildStreamingCompany(dir / "srv", "01", 200000, 5);
    const std::string secret = "Secreto-Entorno-4417-zq";

    // stderr on a terminal: the rows shown tell that the run is under way.
    Exporter run({"--company", "01", "--user", "SYSDBA", "--year", "2024", "--server",
                  (dir / "srv").string(), "--out", out.string()},
                 {{"SISMED_PASSWORD", secret}, {"SISMED_PRUEBA_VISIBLE", "si"}}, true);
    ASSERT_TRUE(run.waitForError("compañía 01: precios de venta: ", 120s)) << run.finish().err;
    ASSERT_EQ(::kill(run.pid(), SIGSTOP), 0);
    ASSERT_TRUE(run.running()) << "the export ended before it could be looked at";
    const std::string environment = readProc(run.pid(), "environ");
    const std::string limits = readProc(run.pid(), "limits");
    ::kill(run.pid(), SIGCONT);

    // The process is not dumpable: only an administrator reads its
    // environment, and then it no longer holds the password.
    if (::geteuid() == 0)
        EXPECT_NE(environment.find("SISMED_PRUEBA_VISIBLE=si"), std::string::npos)
            << "not the environment of the running program";
    EXPECT_EQ(environment.find(secret), std::string::npos);
    EXPECT_EQ(environment.find("SISMED_PASSWORD=" + secret.substr(0, 1)), std::string::npos);

    // Started with core dumps allowed, it has switched them off.
    const bool coresAllowed = CoreLimitRaised::effective();
    if (coresAllowed) {
        EXPECT_EQ(limitOf(limits, "Max core file size"),
                  (std::pair<std::string, std::string>{"0", "0"}))
            << limits;
    }

    const RunResult r = run.finish();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find(secret), std::string::npos);
    EXPECT_EQ(r.out.find(secret), std::string::npos);
    if (!coresAllowed)
        GTEST_SKIP() << "the core dump limit is 0 for this account and cannot be raised: not checked";
}

} // namespace
} // namespace sismed::test
