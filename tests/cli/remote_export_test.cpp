// sismed-export through a Firebird server that checks the password: the
// private server of the CTest fixture "fbserver".
#include <gtest/gtest.h>

#include "report/error.h"
#include "export_fixture.h"
#include "listeners.h"
#include "streaming_company.h"

#include <chrono>

namespace sismed::test {
namespace {

namespace fs = std::filesystem;

class RemoteExportTest : public ExportTest {
protected:
    void SetUp() override
    {
        auto found = remoteServer();
        if (!found)
            GTEST_SKIP() << "needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)";
        server = *found;
        // Built with the embedded engine before the server opens it; from
        // here on only the server touches the database.
        makeCompany("01", companySql);
        // The server entry in the client's notation, written in SERVIDORES.cfg.
        writeBytes(install() / "SERVIDORES.cfg", server.database(servers()) + "\r\n");
    }

    std::vector<std::string> args(std::vector<std::string> more = {}) const
    {
        std::vector<std::string> all{"--company", "01", "--user", server.user, "--year", "2024"};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    // Nothing of the run mentions the password.
    static void expectSecret(const RunResult& r, const std::string& password)
    {
        EXPECT_EQ(r.out.find(password), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(password), std::string::npos) << r.err;
    }

    std::string sales() const { return (install() / "MED113MVEN20240331NI000800123456.txt").string(); }
    std::string purchases() const
    {
        return (install() / "MED114MCOM20240331NI000800123456.txt").string();
    }

    RemoteServer server;
};

TEST_F(RemoteExportTest, PasswordFromTheEnvironment)
{
    const RunResult r = run(args(), {{"SISMED_PASSWORD", server.password}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, sales() + "\t3\t1185.1\n" + purchases() + "\t2\t7025\n");
    expectSecret(r, server.password);
}

TEST_F(RemoteExportTest, PasswordFileFirstLineWithoutItsLineEnd)
{
    for (const std::string& bytes : {server.password + "\r\notra linea\r\n", server.password + "\n",
                                     server.password}) {
        const fs::path file = dir / "clave";
        writePasswordFile(file, bytes);
        // The file wins over the variable.
        const RunResult r = run(args({"--password-file", file.string()}),
                                {{"SISMED_PASSWORD", "no-es-la-clave"}});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);
        expectSecret(r, server.password);
        fs::remove(sales());
        fs::remove(purchases());
    }
}

// The client's words, then what to do in Spanish.
std::string loginRefused(const std::string& company)
{
    const std::string prefix = "compañía " + company + ": ";
    return prefix +
           "Your user name and password are not defined. Ask your database administrator to set "
           "up a Firebird login.\n" +
           prefix +
           "El servidor de bases de datos no aceptó el usuario o la clave. Revise --user y la "
           "clave (el archivo de --password-file o la variable SISMED_PASSWORD) y exporte de "
           "nuevo; si no los conoce, pídalos al administrador del sistema.\n";
}

TEST_F(RemoteExportTest, WrongPasswordIsAConnectionFailure)
{
    const std::string wrong = "clave-equivocada-7319";
    const RunResult r = run(args(), {{"SISMED_PASSWORD", wrong}});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, loginRefused("01"));
    EXPECT_EQ(r.out, "");
    expectSecret(r, wrong);
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});

    // The same from a password file; the file's text appears nowhere.
    const fs::path file = dir / "clave";
    writePasswordFile(file, wrong + "\r\n");
    const RunResult fromFile = run(args({"--password-file", file.string()}));
    EXPECT_EQ(fromFile.code, 3);
    EXPECT_EQ(fromFile.err, r.err);
    expectSecret(fromFile, wrong);
}

TEST_F(RemoteExportTest, UnknownUserForEveryCompany)
{
    // The server refuses the login before it looks for a database.
    const RunResult r = run({"--company", "01,02", "--user", "NADIE", "--year", "2024"},
                            {{"SISMED_PASSWORD", "x-secreto"}});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, loginRefused("01") + loginRefused("02") +
                         "sismed-export: 2 de 2 compañías fallaron: 01 (usuario o clave "
                         "rechazados), 02 (usuario o clave rechazados)\n");
    expectSecret(r, "x-secreto");
}

// Wire compression changes what travels, never what is written: the
// accented company's files and those of twenty thousand generated rows a
// report come out byte for byte as without it.
TEST_F(RemoteExportTest, CompressedLinkWritesTheSameBytes)
{
    makeCompany("02", streamingCompanySql(20000, 20000));
    for (const std::string company : {"01", "02"}) {
        SCOPED_TRACE(company);
        std::vector<std::string> plainArgs{"--company", company, "--user", server.user, "--year",
                                           "2024"};
        const RunResult plain = run(plainArgs, {{"SISMED_PASSWORD", server.password}});
        ASSERT_EQ(plain.code, 0) << plain.err;
        const std::string salesBytes = readBytes(sales());
        const std::string purchaseBytes = readBytes(purchases());
        fs::remove(sales());
        fs::remove(purchases());

        plainArgs.push_back("--compress");
        const RunResult compressed = run(plainArgs, {{"SISMED_PASSWORD", server.password}});
        EXPECT_EQ(compressed.code, 0) << compressed.err;
        EXPECT_EQ(compressed.err, "");
        EXPECT_EQ(compressed.out, plain.out);
        EXPECT_EQ(readBytes(sales()), salesBytes);
        EXPECT_EQ(readBytes(purchases()), purchaseBytes);
        fs::remove(sales());
        fs::remove(purchases());
    }
}

// A server that answers the first N packets of a connect and then stalls
// (a relay in front of the test server passes on only its first N
// replies): the connect timeout bounds the whole attach, not only the
// network connection and the first answer. The company fails with its
// message and exit code 3, and the program does not wait for the attach
// it gave up.
class StallingServerTest : public RemoteExportTest, public ::testing::WithParamInterface<int> {};

TEST_P(StallingServerTest, ConnectTimeoutEndsTheAttach)
{
    StallRelay relay(std::stoi(server.port), GetParam(), std::chrono::seconds(60));
    writeBytes(install() / "SERVIDORES.cfg", relay.entry(servers()) + "\r\n");
    const auto started = std::chrono::steady_clock::now();
    const RunResult r = run(args({"--connect-timeout", "2"}), {{"SISMED_PASSWORD", server.password}});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("compañía 01: El servidor no respondió en 2 segundos; no se pudo conectar a "
                         "localhost/" + std::to_string(relay.port()) + ":"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("rejected"), std::string::npos) << r.err;
    EXPECT_GE(relay.connections(), 1);
    // Only against a hang: the limit is 2 s.
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_FALSE(fs::exists(sales()));
}

INSTANTIATE_TEST_SUITE_P(RemoteRepliesBeforeTheStall, StallingServerTest, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param);
                         });

} // namespace
} // namespace sismed::test
