/*
 * Sets up what the fault tests run against: earlier output files, company databases, and a private
 * server driven through a script. An OwnServer picks its port once, in the constructor, and then
 * starts; stop() and start() can follow in turn on the same port and state folder. Failures of
 * start and stop are thrown with the script's output, so a test does not go on without the server
 * state it asked for.
 */
#include "fault_support.h"

#include "streaming_company.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sismed::test {

namespace fs = std::filesystem;

void writePreviousFiles(const fs::path& dir)
{
    writeBytes(dir / salesName, previousSales);
    writeBytes(dir / purchaseName, previousPurchases);
}

std::string waitLine(const fs::path& out)
{
    return "compañía 01: otra exportación está escribiendo los archivos " +
           (out / salesName).string() + " y " + (out / purchaseName).string() +
           "; se espera a que termine\n";
}

// --- sismed-export as a process --------------------------------------------

Exporter::Exporter(const std::vector<std::string>& args, const EnvChanges& env, bool terminal)
    : ChildProcess(SISMED_EXPORT_BIN, args, env, terminal)
{
}

RunResult runExporter(const std::vector<std::string>& args, const EnvChanges& env)
{
    // The temporary lives until the full expression ends, so finish() has returned its result
    // before the process object is destroyed.
    return Exporter(args, env).finish();
}

// --- A private server --------------------------------------------------------

namespace {

// Reads errno, so it has to be called before another library call can change it.
[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel choose an unused port; getsockname() then reads the choice back into
    // the same structure.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        fail("bind");
    }
    ::close(fd);
    // The port is stored in network byte order: bytes 0x9C 0x40 become 40000 on any host.
    return ntohs(address.sin_port);
}

} // namespace

OwnServer::OwnServer(std::string password) : password(std::move(password)), port_(freePort())
{
    start();
}

OwnServer::~OwnServer()
{
    // The test is done with it: no need to wait for an orderly shutdown.
    std::string output;
    // The exit code is ignored, unlike in stop(), because a destructor must not throw.
    runProgram({SISMED_FBSERVER_SCRIPT, "kill", state_.path().string()}, output);
}

void OwnServer::start()
{
    std::string output;
    // env puts the credentials into the script's environment, while the folder and port go as
    // arguments.
    if (runProgram({"/usr/bin/env", "FBSERVER_USER=" + user, "FBSERVER_PASSWORD=" + password,
                    SISMED_FBSERVER_SCRIPT, "start", state_.path().string(), std::to_string(port_)},
                   output) != 0)
        throw std::runtime_error("the private server did not start:\n" + output);
}

void OwnServer::stop()
{
    std::string output;
    if (runProgram({SISMED_FBSERVER_SCRIPT, "stop", state_.path().string()}, output) != 0)
        throw std::runtime_error("the private server did not stop:\n" + output);
}

pid_t OwnServer::pid() const
{
    const fs::path file = state_ / "server.pid";
    if (!fs::exists(file))
        return -1;
    // stol stops at the first non-digit, so a newline after the number does no harm.
    return static_cast<pid_t>(std::stol(readBytes(file)));
}

std::string OwnServer::entry(const fs::path& path) const
{
    return "localhost/" + std::to_string(port_) + ":" + path.string();
}

// --- Company databases ----------------------------------------------------

void buildStreamingCompany(const fs::path& serverFolder, const std::string& code, int salesRows,
                           int purchaseRows, const std::string& tag)
{
    // Only the folder and code decide the path; row counts and tag change just the SQL.
    buildDatabase(serverFolder / "datos" / code / "varquel.fdb",
                  streamingCompanySql(salesRows, purchaseRows, tag));
}

} // namespace sismed::test
