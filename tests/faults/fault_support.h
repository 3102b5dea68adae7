#pragma once
// Pieces of the fault tests: sismed-export run as a process that the test
// can watch while it runs, a private Firebird server of the test's own that
// it can stop at any moment, company databases whose report procedures
// stream as many rows as the test wants, and folder listings.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace sismed::test {

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

// Every entry of `dir` (files, hidden files, folders), sorted by name.
std::vector<std::string> listFolder(const std::filesystem::path& dir);

// Every file below `dir` with its bytes, keyed by the path relative to `dir`.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

// Environment changes for one run: a value sets the variable, nothing
// removes it. SISMED_PASSWORD and XDG_CONFIG_DIRS are removed unless given.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

// sismed-export started with `args`; stdout and stderr are collected while
// it runs. With `terminal`, stderr is a pseudo-terminal, so the program
// shows how many rows it has written.
class Exporter {
public:
    Exporter(const std::vector<std::string>& args, const EnvChanges& env = {},
             bool terminal = false);
    ~Exporter();
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    pid_t pid() const { return pid_; }
    // Collects output until `needle` is in stderr (true) or the program ends
    // or `timeout` passes (false).
    bool waitForError(std::string_view needle, std::chrono::milliseconds timeout);
    // False once the program has ended (it is not reaped).
    bool running() const;
    // Waits for the end and returns all of the output.
    RunResult finish();

private:
    bool collect(int timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    RunResult result_;
    bool finished_ = false;
};

RunResult runExporter(const std::vector<std::string>& args, const EnvChanges& env = {});

// Runs a program to its end; its stdout and stderr go to `output`.
int runProgram(const std::vector<std::string>& args, std::string& output);

// A Firebird server of the test's own (scripts/fbserver) on a free port of
// 127.0.0.1, user SISMED / clave. It runs as the user who runs the tests,
// so it can read every database file the test builds. Stopped when the
// object goes.
class OwnServer {
public:
    // `password` is the one of the user SISMED.
    explicit OwnServer(std::string password = "clave");
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    void start();
    // Orderly: SIGTERM, as scripts/fbserver stop does it.
    void stop();
    // The server process as the script started it.
    pid_t pid() const;
    // "localhost/PORT:" + path.
    std::string entry(const std::filesystem::path& path) const;
    int port() const { return port_; }

    const std::string user = "SISMED";
    const std::string password;

private:
    TempDir state_;
    int port_;
};

// A company database under `serverFolder` (<folder>/datos/<code>/varquel.fdb)
// with NIT 800123456 whose report procedures stream `salesRows` and
// `purchaseRows` generated rows; `tag` goes into every CUM, so that two
// companies with different tags write different bytes.
void buildStreamingCompany(const std::filesystem::path& serverFolder, const std::string& code,
                           int salesRows, int purchaseRows, const std::string& tag = "A");

// The two file names of NIT 800123456, all branches, January to March 2024.
inline const std::string salesName = "MED113MVEN20240331NI000800123456.txt";
inline const std::string purchaseName = "MED114MCOM20240331NI000800123456.txt";

// Recognisable files of those names written before a run that must not
// touch them.
inline const std::string previousSales = "archivo anterior de ventas\r\n";
inline const std::string previousPurchases = "archivo anterior de compras\r\n";
void writePreviousFiles(const std::filesystem::path& dir);

} // namespace sismed::test
