// Connecting through a Firebird server: the private server of the CTest
// fixture "fbserver", and one more started and stopped by a test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "company_fixture.h"
#include "data/cursor.h"

namespace sismed::data::testing {
namespace {

const char* const company = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', NULL, NULL);
INSERT INTO SUCURSALES VALUES (2, 'NORTE', NULL, NULL);
)sql";

class RemoteTest : public CompanyTest {
protected:
    void SetUp() override
    {
        auto found = sismed::test::remoteServer();
        if (!found)
            GTEST_SKIP() << "needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)";
        server = *found;
        makeCompany("01", company);
    }

    // The server entry that reaches the test folder through the server.
    std::string serverEntry() const { return server.database(dir.path()); }

    sismed::test::RemoteServer server;
};

TEST_F(RemoteTest, ConnectStepThroughTheServer)
{
    connectCompany(fdm, {serverEntry(), "01", server.user, server.password});
    EXPECT_EQ(fdm.Varquel.params().value("Database"),
              server.host + "/" + server.port + ":" + dir.path().string() +
                  "/datos/01/varquel.fdb");
    EXPECT_EQ(fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "800123456");
    ClientDataSet CSubemp = makeBranchDataSet(fdm);
    EXPECT_EQ(loadBranches(CSubemp), (std::vector<std::string>{"Todas", "PRINCIPAL", "NORTE"}));

    auto rows =
        fdm.abrir_reporte(FileKind::Sales, "SELECT * FROM REP_PRECIOS_SISMED('2024',1,3,0)");
    std::vector<Field> row(columns(FileKind::Sales).size());
    EXPECT_FALSE(rows->next(row));
}

TEST_F(RemoteTest, WrongPasswordGivesTheClientText)
{
    const auto wrongPassword = [&] {
        connectCompany(fdm, {serverEntry(), "01", server.user, "no-es-la-clave"});
    };
    EXPECT_EQ(errorText(wrongPassword),
              "Your user name and password are not defined. Ask your database administrator "
              "to set up a Firebird login.");
    EXPECT_FALSE(fdm.Varquel.connected());
    // Told by the client's error code, for the box to say it in Spanish.
    EXPECT_EQ(errorCause(wrongPassword), ErrorCause::LoginRejected);
}

TEST_F(RemoteTest, UnknownUserGivesTheClientText)
{
    const auto unknownUser = [&] { connectCompany(fdm, {serverEntry(), "01", "NADIE", "x"}); };
    EXPECT_EQ(errorText(unknownUser),
              "Your user name and password are not defined. Ask your database administrator "
              "to set up a Firebird login.");
    EXPECT_EQ(errorCause(unknownUser), ErrorCause::LoginRejected);
}

TEST_F(RemoteTest, MissingDatabaseOnTheServer)
{
    const std::string missing = dir.path().string() + "/datos/09/varquel.fdb";
    const auto missingCompany = [&] {
        connectCompany(fdm, {serverEntry(), "09", server.user, server.password});
    };
    EXPECT_EQ(errorText(missingCompany),
              "I/O error during \"open\" operation for file \"" + missing +
                  "\"\nError while trying to open file\nNo such file or directory");
    EXPECT_EQ(errorCause(missingCompany), ErrorCause::DatabaseNotFound);
}

// Whether the server sees an attachment as compressed.
bool wireCompressed(Connection& connection)
{
    Query query(connection,
                "SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_COMPRESSED') FROM RDB$DATABASE");
    const std::unique_ptr<Cursor> cursor = query.open();
    EXPECT_TRUE(cursor->fetch());
    return cursor->text(0) == "TRUE";
}

// Wire compression, asked for on the company's connection, reaches every
// attachment of the company: the connect step's and the purchase report's
// second one. Without it nothing is compressed.
TEST_F(RemoteTest, WireCompressionOnEveryAttachmentWhenAsked)
{
    for (const char* compress : {"", "False", "True", "true"}) {
        SCOPED_TRACE(compress);
        Tfdm company(sink);
        company.Varquel.params().setValue(Connection::kWireCompression, compress);
        connectCompany(company, {serverEntry(), "01", server.user, server.password});
        const bool expected = std::string_view(compress) == "True" ||
                              std::string_view(compress) == "true";
        EXPECT_EQ(wireCompressed(company.Varquel), expected);
        auto rows = company.abrir_reporte(FileKind::Purchases,
                                          "SELECT * FROM REP_COMPRAS_SISMED('2024',1,3,0)");
        ASSERT_TRUE(company.VarquelCompras.connected());
        EXPECT_EQ(wireCompressed(company.VarquelCompras), expected);
        rows.reset();
        company.cerrar_compania();
    }
}

// A server of this test alone, stopped while the connection is open and then
// again before connecting.
TEST_F(RemoteTest, StoppedServer)
{
    const std::string port = std::to_string(std::stoi(server.port) + 1);
    const std::string state = (dir / "servidor").string();
    const std::string script = SISMED_TEST_FBSERVER_SCRIPT;
    ASSERT_EQ(std::system((script + " start '" + state + "' " + port + " 2>/dev/null").c_str()), 0);
    sismed::test::RemoteServer own = server;
    own.port = port;

    connectCompany(fdm, {own.database(dir.path()), "01", own.user, own.password});
    ClientDataSet CSubemp = makeBranchDataSet(fdm);
    loadBranches(CSubemp);

    ASSERT_EQ(std::system((script + " stop '" + state + "'").c_str()), 0);
    // The open connection fails on its next use, as a connection lost
    // whatever the client's words for it; the rows already loaded stay.
    const std::optional<Error> lost = errorOf([&] { loadBranches(CSubemp); });
    ASSERT_TRUE(lost);
    EXPECT_NE(std::string(lost->what()), "");
    EXPECT_EQ(lost->cause(), ErrorCause::ConnectionLost) << lost->what();
    // The report's query as well, its result set's name first.
    const std::optional<Error> report = errorOf([&] {
        fdm.abrir_reporte(FileKind::Sales, "SELECT * FROM REP_PRECIOS_SISMED('2024',1,3,0)");
    });
    ASSERT_TRUE(report);
    EXPECT_EQ(std::string(report->what()).rfind("CRepprecios: ", 0), 0u) << report->what();
    EXPECT_EQ(report->cause(), ErrorCause::ConnectionLost) << report->what();
    EXPECT_EQ(fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "800123456");
    fdm.Varquel.disconnect();
    EXPECT_FALSE(fdm.Varquel.connected());

    // Nothing listens on the port any more.
    const auto closedPort = [&] {
        connectCompany(fdm, {own.database(dir.path()), "01", own.user, own.password});
    };
    EXPECT_EQ(errorText(closedPort),
              "Unable to complete network request to host \"" + own.host +
                  "\".\nFailed to establish a connection.");
    EXPECT_EQ(errorCause(closedPort), ErrorCause::ServerUnreachable);
    EXPECT_FALSE(fdm.Varquel.connected());
}

} // namespace
} // namespace sismed::data::testing
