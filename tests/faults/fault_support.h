#pragma once
// Pieces of the fault tests: sismed-export run as a process that the test
// can watch while it runs, a private Firebird server of the test's own that
// it can stop at any moment, company databases whose report procedures
// stream as many rows as the test wants. The process runner and the file
// helpers (folder snapshots among them) are the shared ones (process.h,
// files.h).
#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "process.h"
#include "test_support.h"

namespace sismed::test {

// sismed-export started with `args` (see ChildProcess); the test can watch
// it while it runs. With `terminal`, stderr is a pseudo-terminal, so the
// program shows how many rows it has written.
class Exporter : public ChildProcess {
public:
    Exporter(const std::vector<std::string>& args, const EnvChanges& env = {},
             bool terminal = false);
};

RunResult runExporter(const std::vector<std::string>& args, const EnvChanges& env = {});

// A Firebird server of the test's own (scripts/fbserver) on a free port of
// 127.0.0.1, user SISMED / clave. It runs as the user who runs the tests,
// so it can read every database file the test builds. Killed when the
// object goes (an orderly stop takes some 1.5 seconds; stop() does one).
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

// What a run of company 01 says when it finds another run writing the pair
// of those names into `out` and waits for it: one line.
std::string waitLine(const std::filesystem::path& out);

// Recognisable files of those names written before a run that must not
// touch them.
inline const std::string previousSales = "archivo anterior de ventas\r\n";
inline const std::string previousPurchases = "archivo anterior de compras\r\n";
void writePreviousFiles(const std::filesystem::path& dir);

} // namespace sismed::test
