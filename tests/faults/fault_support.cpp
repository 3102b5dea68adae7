#include "fault_support.h"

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

// --- sismed-export as a process --------------------------------------------

Exporter::Exporter(const std::vector<std::string>& args, const EnvChanges& env, bool terminal)
    : ChildProcess(SISMED_EXPORT_BIN, args, env, terminal)
{
}

RunResult runExporter(const std::vector<std::string>& args, const EnvChanges& env)
{
    return Exporter(args, env).finish();
}

// --- A private server --------------------------------------------------------

namespace {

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
