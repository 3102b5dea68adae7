// Connecting with the embedded engine: the connect step, its failures, and
// the client library itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "company_fixture.h"

namespace sismed::data::testing {
namespace {

const char* const companyA = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', NULL, NULL);
INSERT INTO SUCURSALES VALUES (2, 'CENTRO', NULL, NULL);
)sql";

const char* const companyB = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '900555111');
INSERT INTO SUCURSALES VALUES (10, 'BODEGA SUR', NULL, NULL);
)sql";

TEST_F(CompanyTest, ConnectStepSetsTheParametersAndLoadsTheConfiguration)
{
    makeCompany("01", companyA);
    connectCompany(fdm, {dir.path().string(), "01", "SYSDBA", "clave"});

    EXPECT_TRUE(fdm.Varquel.connected());
    const ParamList& params = fdm.Varquel.params();
    EXPECT_EQ(params.value("Database"), dir.path().string() + "/datos/01/varquel.fdb");
    EXPECT_EQ(params.value("User_Name"), "SYSDBA");
    EXPECT_EQ(params.entries()[6], (ParamList::Entry{"password", "clave"}));
    EXPECT_EQ(params.size(), 13u);
    EXPECT_TRUE(fdm.CConfiguracion.active());
    EXPECT_EQ(fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "800123456");
}

TEST_F(CompanyTest, CompanyAThenCompanyB)
{
    makeCompany("01", companyA);
    makeCompany("02", companyB);
    ClientDataSet CSubemp = makeBranchDataSet(fdm);

    connectTo("01");
    EXPECT_EQ(loadBranches(CSubemp), (std::vector<std::string>{"Todas", "PRINCIPAL", "CENTRO"}));
    connectTo("02");
    EXPECT_EQ(loadBranches(CSubemp), (std::vector<std::string>{"Todas", "BODEGA SUR"}));
    EXPECT_EQ(fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "900555111");
    // The same step again reconnects and reloads.
    connectTo("02");
    EXPECT_EQ(fdm.CConfiguracion.recordCount(), 1u);
    EXPECT_TRUE(sink.dialogs.empty());
}

// Nothing of company 01 may stay loaded once a step towards another company
// failed: its NIT on the other company's rows is the worst outcome.
TEST_F(CompanyTest, FailedConnectLeavesNoCompany)
{
    makeCompany("01", companyA);
    ClientDataSet CSubemp = makeBranchDataSet(fdm);
    connectTo("01");
    loadBranches(CSubemp);
    ASSERT_EQ(fdm.compania_conectada(),
              (CompanySource{dir.path().string(), "01"}));

    const std::string missing = dir.path().string() + "/datos/03/varquel.fdb";
    EXPECT_EQ(errorText([&] { connectTo("03"); }),
              "I/O error during \"open\" operation for file \"" + missing +
                  "\"\nError while trying to open file\nNo such file or directory");
    EXPECT_FALSE(fdm.Varquel.connected());
    EXPECT_FALSE(fdm.compania_conectada());
    EXPECT_EQ(fdm.Varquel.params().value("Database"), missing);
    EXPECT_EQ(errorText([&] { fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"); }),
              "CConfiguracion: Cannot perform this operation on a closed dataset");
    EXPECT_EQ(errorText([&] { loadBranches(CSubemp); }),
              "CSubemp: No hay conexión con la base de datos de la compañía");

    // A refused company code is a failed step too.
    connectTo("01");
    EXPECT_FALSE(errorText([&] { connectTo("../01"); }).empty());
    EXPECT_FALSE(fdm.Varquel.connected());
    EXPECT_FALSE(fdm.compania_conectada());
}

// A program ends right after its last connect, failed or not, and shuts
// the client down only when no connect is under way: a connect that has
// returned or thrown must no longer count (otherwise the program leaves
// at once, skipping what it still had to say).
TEST_F(CompanyTest, FinishedConnectIsNoLongerUnderWay)
{
    makeCompany("01", companyA);
    for (int attempt = 0; attempt < 50; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
        EXPECT_FALSE(errorText([&] { connectTo("03"); }).empty());
        EXPECT_EQ(connectsUnderWay(), 0);
        connectTo("01");
        EXPECT_EQ(connectsUnderWay(), 0);
    }
}

TEST_F(CompanyTest, ConnectAndDisconnectTwiceDoNothingMore)
{
    const auto path = makeCompany("01");
    fdm.Varquel.disconnect();
    attach(path);
    fdm.Varquel.connect();
    EXPECT_TRUE(fdm.Varquel.connected());
    fdm.Varquel.disconnect();
    fdm.Varquel.disconnect();
    EXPECT_FALSE(fdm.Varquel.connected());
}

TEST_F(CompanyTest, RoleNamePlaceholderIsNoRole)
{
    attach(makeCompany("01"));
    ASSERT_EQ(fdm.Varquel.params().value("RoleName"), "RoleName");
    Query query(fdm.Varquel, "SELECT CURRENT_ROLE AS ROL, CURRENT_USER AS USUARIO,"
                             " MON$READ_ONLY AS SOLO_LECTURA FROM RDB$DATABASE"
                             " CROSS JOIN MON$TRANSACTIONS WHERE MON$TRANSACTION_ID ="
                             " CURRENT_TRANSACTION");
    ClientDataSet session("CSesion", query,
                          {{"ROL", FieldType::String, 31, false},
                           {"USUARIO", FieldType::String, 31, false},
                           {"SOLO_LECTURA", FieldType::SmallInt, 0, false}});
    session.open();
    EXPECT_EQ(session.fieldAsString("ROL").substr(0, 4), "NONE");
    EXPECT_EQ(session.fieldAsString("USUARIO").substr(0, 6), "SYSDBA");
    EXPECT_EQ(session.fieldAsInteger("SOLO_LECTURA"), 1);
}

TEST_F(CompanyTest, TextPassesByteForByte)
{
    const auto path = makeCompany("01", "INSERT INTO CONFIGURACION VALUES ('A', 'B', 'C',"
                                        " 'Ñandú ' || ASCII_CHAR(9) || ASCII_CHAR(255));");
    fdm.entradas_configuracion.push_back({"A", "B", "C"});
    connectTo("01");
    EXPECT_EQ(fdm.configuracion("A", "B", "C"), "Ñandú \t\xff");
}

TEST(ClientLibraryTest, MissingLibraryIsNamed)
{
    Connection connection;
    connection.setVendorLib("libfbclient-no-existe.so.9");
    connection.params().setValue("Database", "/tmp/no-importa.fdb");
    // Named, and where it was looked for with the system's reason.
    EXPECT_EQ(errorText([&] { connection.connect(); }),
              "Unable to Load libfbclient-no-existe.so.9 (tried libfbclient-no-existe.so.9 in "
              "the system's library search path: libfbclient-no-existe.so.9: cannot open shared "
              "object file: No such file or directory)");
    EXPECT_FALSE(connection.connected());
}

#ifdef SISMED_TEST_FIREBIRD_MSG
// A client whose configuration offers no embedded engine (as when the engine
// package is missing) reaches a bare path only through a server on this
// machine; the error says what is missing. Runs in a process of its own,
// since the client reads its configuration once.
TEST(ClientLibraryTest, MissingEmbeddedEngineIsNamed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            sismed::test::TempDir root;
            std::filesystem::create_symlink(SISMED_TEST_FIREBIRD_MSG, root / "firebird.msg");
            std::ofstream(root / "firebird.conf") << "Providers = Remote, Loopback\n"
                                                     "RemoteServicePort = 1\n";
            ::setenv("FIREBIRD", root.path().c_str(), 1);
            Connection connection;
            connection.params().setValue("Database", (root / "varquel.fdb").string());
            const std::string text = errorText([&] { connection.connect(); });
            const std::string expected =
                "Unable to complete network request to host \"localhost\".\n"
                "Failed to establish a connection.\n"
                "El motor embebido de Firebird no está instalado (paquete "
                "firebird3.0-server-core): una ruta local sólo se abre con él.";
            std::fprintf(stderr, "%s", text.c_str());
            std::error_code ignored;
            std::filesystem::remove_all(root.path(), ignored);
            std::_Exit(text == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "motor embebido");
}
#endif

} // namespace
} // namespace sismed::data::testing
