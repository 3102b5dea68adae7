#include "fault_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace sismed::test {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeBytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> listFolder(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] = readBytes(entry.path());
        else if (entry.is_directory())
            files[fs::relative(entry.path(), dir).string() + "/"] = "";
    }
    return files;
}

void writePreviousFiles(const fs::path& dir)
{
    writeBytes(dir / salesName, previousSales);
    writeBytes(dir / purchaseName, previousPurchases);
}

// --- sismed-export as a process --------------------------------------------

namespace {

std::vector<std::string> childEnvironment(const EnvChanges& changes)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos)
            env[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const char* name : {"SISMED_PASSWORD", "XDG_CONFIG_DIRS", "SISMED_FB_HOST",
                             "SISMED_FB_PORT", "SISMED_FB_USER", "SISMED_FB_PASSWORD"})
        env.erase(name);
    for (const auto& [name, value] : changes) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> list;
    for (const auto& [name, value] : env)
        list.push_back(name + "=" + value);
    return list;
}

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

Exporter::Exporter(const std::vector<std::string>& args, const EnvChanges& env, bool terminal)
{
    usePrivateFirebirdLock(); // the child shares the lock folder of the test
    const std::vector<std::string> environment = childEnvironment(env);

    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        fail("pipe");
    int errRead = -1;
    int errWrite = -1;
    if (terminal) {
        if (::openpty(&errRead, &errWrite, nullptr, nullptr, nullptr) != 0)
            fail("openpty");
        ::fcntl(errRead, F_SETFD, FD_CLOEXEC);
        ::fcntl(errWrite, F_SETFD, FD_CLOEXEC);
    } else {
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0)
            fail("pipe");
        errRead = errPipe[0];
        errWrite = errPipe[1];
    }

    std::vector<char*> argv{const_cast<char*>(SISMED_EXPORT_BIN)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errWrite, 2);
        ::execve(argv[0], argv.data(), envp.data());
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errWrite);
    out_ = outPipe[0];
    err_ = errRead;
}

Exporter::~Exporter()
{
    if (!finished_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0)
        ::close(out_);
    if (err_ >= 0)
        ::close(err_);
}

// Reads what is there, waiting up to `timeoutMs`; false when both outputs
// have ended.
bool Exporter::collect(int timeoutMs)
{
    std::vector<pollfd> fds;
    std::vector<std::pair<int*, std::string*>> sources;
    if (out_ >= 0) {
        fds.push_back({out_, POLLIN, 0});
        sources.push_back({&out_, &result_.out});
    }
    if (err_ >= 0) {
        fds.push_back({err_, POLLIN, 0});
        sources.push_back({&err_, &result_.err});
    }
    if (fds.empty())
        return false;
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno != EINTR)
        fail("poll");
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sources[i].second->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) { // the end (EIO on a terminal)
            ::close(fds[i].fd);
            *sources[i].first = -1;
        }
    }
    return out_ >= 0 || err_ >= 0;
}

bool Exporter::waitForError(std::string_view needle, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (result_.err.find(needle) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !collect(static_cast<int>(std::min<long long>(left.count(), 100))))
            return result_.err.find(needle) != std::string::npos;
    }
    return true;
}

bool Exporter::running() const
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

RunResult Exporter::finish()
{
    if (finished_)
        return result_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (collect(1000)) {
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error("sismed-export did not finish within five minutes");
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    finished_ = true;
    result_.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result_;
}

RunResult runExporter(const std::vector<std::string>& args, const EnvChanges& env)
{
    return Exporter(args, env).finish();
}

int runProgram(const std::vector<std::string>& args, std::string& output)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        fail("pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// --- A private server --------------------------------------------------------

namespace {

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        fail("bind");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

OwnServer::OwnServer(std::string password) : password(std::move(password)), port_(freePort())
{
    start();
}

OwnServer::~OwnServer()
{
    try {
        stop();
    } catch (...) {
    }
}

void OwnServer::start()
{
    std::string output;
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
    const std::string sql = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
COMMIT;
SET TERM ^ ;
ALTER PROCEDURE REP_PRECIOS_SISMED (
  ANO VARCHAR(10), MESINI INTEGER, MESFIN INTEGER, SUCURSAL INTEGER)
RETURNS (
  ITEM INTEGER, MES CHAR(2), CANAL CHAR(3), CUM VARCHAR(18), COMERC CHAR(2),
  PRMIN NUMERIC(15,2), PRMAX NUMERIC(15,2), VENTAS NUMERIC(15,2),
  CANTIDAD NUMERIC(15,2), FACMIN VARCHAR(12), FACMAX VARCHAR(12))
AS
BEGIN
  ITEM = 0;
  WHILE (ITEM < )sql" + std::to_string(salesRows) + R"sql() DO
  BEGIN
    ITEM = ITEM + 1;
    MES = '01';
    CANAL = 'COM';
    CUM = ')sql" + tag + R"sql(-' || ITEM;
    COMERC = 'SI';
    PRMIN = 10.5;
    PRMAX = 12.25;
    VENTAS = MOD(ITEM, 1000) + 0.75;
    CANTIDAD = 3;
    FACMIN = 'FV' || ITEM;
    FACMAX = 'FV' || (ITEM + 7);
    SUSPEND;
  END
END^
ALTER PROCEDURE REP_COMPRAS_SISMED (
  ANO VARCHAR(10), MESINI INTEGER, MESFIN INTEGER, SUCURSAL INTEGER)
RETURNS (
  ITEM INTEGER, MES CHAR(2), CUM VARCHAR(18), PRMIN NUMERIC(15,2),
  PRMAX NUMERIC(15,2), COMPRAS NUMERIC(15,2), CANTIDAD NUMERIC(15,2),
  FACMIN VARCHAR(12), FACMAX VARCHAR(12))
AS
BEGIN
  ITEM = 0;
  WHILE (ITEM < )sql" + std::to_string(purchaseRows) + R"sql() DO
  BEGIN
    ITEM = ITEM + 1;
    MES = '02';
    CUM = ')sql" + tag + R"sql(-' || ITEM;
    PRMIN = 40;
    PRMAX = 41.5;
    COMPRAS = MOD(ITEM, 700) + 0.5;
    CANTIDAD = 2;
    FACMIN = 'FC' || ITEM;
    FACMAX = 'FC' || (ITEM + 3);
    SUSPEND;
  END
END^
SET TERM ; ^
)sql";
    buildDatabase(serverFolder / "datos" / code / "varquel.fdb", sql);
}

} // namespace sismed::test
