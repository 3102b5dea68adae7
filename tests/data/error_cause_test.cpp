// The causes that failures of the company database carry for the window's
// error box (sismed::ErrorCause), told by the database client's error codes
// and the data module's state, from real failures: databases of the
// embedded engine, and ports of this machine where nothing, or nothing
// that answers, listens. (Through a server: remote_test.cpp.)
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "company_fixture.h"
#include "listeners.h"

namespace sismed::data::testing {
namespace {

const char* const company = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
)sql";

// The connect step's failures, and their texts unchanged.
TEST_F(CompanyTest, FailedConnectStepsCarryTheirCause)
{
    makeCompany("01", company);
    const std::string missing = dir.path().string() + "/datos/09/varquel.fdb";
    // A port nobody listens on: one taken and given back.
    std::string closedPort;
    {
        sismed::test::SilentListener listener;
        closedPort = "localhost/" + std::to_string(listener.port());
    }
    sismed::test::SilentListener silent;

    const struct {
        const char* name;
        CompanyLogin login;
        int connectTimeout;
        ErrorCause cause;
        std::optional<std::string> text; // when the test knows it whole
    } cases[] = {
        {"database file absent", {dir.path().string(), "09", "SYSDBA", "x"}, 30,
         ErrorCause::DatabaseNotFound,
         "I/O error during \"open\" operation for file \"" + missing +
             "\"\nError while trying to open file\nNo such file or directory"},
        {"closed port", {closedPort + ":" + dir.path().string(), "01", "SYSDBA", "x"}, 30,
         ErrorCause::ServerUnreachable,
         "Unable to complete network request to host \"localhost\".\nFailed to establish a "
         "connection."},
        {"server that does not answer", {silent.entry(dir.path()), "01", "SYSDBA", "x"}, 1,
         ErrorCause::ConnectTimeout,
         "El servidor no respondió en 1 segundos; no se pudo conectar a " +
             silent.entry(dir.path()) + "/datos/01/varquel.fdb."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fdm.Varquel.setConnectTimeout(c.connectTimeout);
        const std::optional<Error> failed = errorOf([&] { connectCompany(fdm, c.login); });
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind(), ErrorKind::Connection);
        EXPECT_EQ(failed->cause(), c.cause) << failed->what();
        if (c.text) {
            EXPECT_EQ(std::string(failed->what()), *c.text);
        }
        EXPECT_FALSE(fdm.compania_conectada());
    }
}

// F2 with no company connected: before any connect step, and after one
// failed (the previous company is gone then).
TEST_F(CompanyTest, NoConfigurationLoadedIsNoCompanyConnected)
{
    const auto lookUp = [&] { fdm.nit_compania(); };
    const std::string closed = "CConfiguracion: Cannot perform this operation on a closed dataset";
    EXPECT_EQ(errorText(lookUp), closed);
    EXPECT_EQ(errorCause(lookUp), ErrorCause::NoCompanyConnected);

    makeCompany("01", company);
    connectTo("01");
    EXPECT_EQ(fdm.nit_compania(), "800123456");
    EXPECT_NE(errorText([&] { connectTo("09"); }), "");
    EXPECT_EQ(errorText(lookUp), closed);
    EXPECT_EQ(errorCause(lookUp), ErrorCause::NoCompanyConnected);
    EXPECT_TRUE(sink.dialogs.empty());
}

TEST(ClientLibraryCause, AMissingLibraryIsNamedAsTheCause)
{
    RecordingSink sink;
    Tfdm fdm(sink);
    fdm.Varquel.setVendorLib("libfbclient-no-existe.so.9");
    const std::optional<Error> failed =
        errorOf([&] { connectCompany(fdm, {"/tmp", "01", "SYSDBA", "x"}); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(std::string(failed->what()).rfind("Unable to Load libfbclient-no-existe.so.9 (", 0),
              0u)
        << failed->what();
    EXPECT_EQ(failed->cause(), ErrorCause::ClientLibraryMissing);
    EXPECT_EQ(failed->detail(), "libfbclient-no-existe.so.9");
}

} // namespace
} // namespace sismed::data::testing
