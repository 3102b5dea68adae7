// sismed-export.exe run as a program on Windows: help and version, the
// checker on files written by the Linux build (backslash paths, folders
// with accents), password files with CR LF, names Windows would change, and
// the message when the Firebird client cannot be found.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "platform/win32_support.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using platform::win32::narrow;

constexpr const char* kSalesName = "MED113MVEN20180331NI000800123456.txt";
constexpr const char* kPurchaseName = "MED114MCOM20180331NI000800123456.txt";

std::string utf8(const fs::path& path)
{
    return narrow(path.wstring());
}

// A folder with accents holding copies of two golden report files.
class WindowsExporter : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = dir.path() / L"A\u00f1o Bogot\u00e1";
        fs::create_directories(folder);
        fs::copy_file(fs::path(SISMED_GOLDEN_DIR) / "sales-one-row.txt", folder / kSalesName);
        fs::copy_file(fs::path(SISMED_GOLDEN_DIR) / "purchases-one-row.txt",
                      folder / kPurchaseName);
    }

    std::string file(const char* name) const { return utf8(folder / name); }

    TempDir dir;
    fs::path folder;
};

TEST_F(WindowsExporter, HelpAndVersion)
{
    const RunResult help = runExporter({"--help"});
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_NE(help.out.find("sismed-export"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("compa\xc3\xb1\xc3\xad"), std::string::npos) << "UTF-8 Spanish";
    EXPECT_EQ(help.out.find("\r\r\n"), std::string::npos) << "no doubled CR";

    const RunResult version = runExporter({"--version"});
    EXPECT_EQ(version.code, 0) << version.err;
    EXPECT_FALSE(version.out.empty());
}

TEST_F(WindowsExporter, CheckTakesBackslashPathsWithAccents)
{
    const std::string sales = file(kSalesName);
    const std::string purchases = file(kPurchaseName);
    ASSERT_NE(sales.find('\\'), std::string::npos);
    const RunResult r = runExporter({"--check", sales, purchases});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(sales + ": correcto"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(purchases + ": correcto"), std::string::npos) << r.out;
}

TEST_F(WindowsExporter, CheckFindsADamagedFile)
{
    std::string bytes = readBytes(folder / kSalesName);
    bytes.insert(bytes.find("\r\n") + 2, "\r\n"); // an empty line among the records
    writeBytes(folder / kSalesName, bytes);
    const RunResult r = runExporter({"--check", file(kSalesName)});
    EXPECT_EQ(r.code, 7) << r.out << r.err;
}

TEST_F(WindowsExporter, CheckRefusesDevicesAndFolders)
{
    for (const std::string& path : {std::string("NUL"), std::string("CON"), utf8(folder)}) {
        const RunResult r = runExporter({"--check", path});
        EXPECT_EQ(r.code, 7) << path << ": " << r.out << r.err;
        EXPECT_NE(r.err.find("no se pudo leer el archivo"), std::string::npos) << r.err;
    }
}

// An export that gets as far as the database: the local folder C:\Varquel,
// which no Firebird server of this computer serves here.
std::vector<std::string> exportArgs(const std::string& passwordFile, const std::string& company,
                                    const std::string& out)
{
    return {"--server", "C:\\Varquel", "--user", "SYSDBA", "--password-file", passwordFile,
            "--company", company, "--year", "2018", "--from", "1", "--to", "3", "--out", out};
}

TEST_F(WindowsExporter, PasswordFileWithCrLfIsTaken)
{
    const fs::path password = folder / L"clave \u00f1.txt";
    writeBytes(password, "masterkey\r\n");
    const RunResult r = runExporter(exportArgs(utf8(password), "01", utf8(folder)));
    EXPECT_EQ(r.err.find("clave"), std::string::npos) << "the password file was refused: " << r.err;
    EXPECT_EQ(r.code, 3) << r.err;
    // The client beside the program tried the server of this computer.
    EXPECT_NE(r.err.find("compañía 01: Unable to complete network request"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fileNames(folder).size() == 3) << "nothing written";
}

// The program alone in a folder, without the client the build puts beside
// it: the export ends at loading the client, naming each place it looked
// in, the program's folder first.
TEST_F(WindowsExporter, WithoutAClientEveryPlaceLookedInIsNamed)
{
    const fs::path alone = folder / L"solo \u00f1";
    fs::create_directories(alone);
    fs::copy_file(pathFromUtf8(exporterPath()), alone / "sismed-export.exe");
    const fs::path password = folder / "clave.txt";
    writeBytes(password, "masterkey\r\n");
    const fs::path out = folder / "salida";
    fs::create_directories(out);
    const RunResult r = ChildProcess(alone / "sismed-export.exe",
                                     exportArgs(utf8(password), "01", utf8(out)))
                            .finish();
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("Unable to Load fbclient.dll"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(utf8(alone / "fbclient.dll")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fbclient.dll in the system's library search path"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fileNames(out).empty()) << "nothing written";
}

TEST_F(WindowsExporter, CompanyCodesWindowsWouldChangeAreRefused)
{
    const fs::path password = folder / "clave.txt";
    writeBytes(password, "masterkey\r\n");
    for (const char* company : {"01.", "01 ", "CON", "com1.fdb"}) {
        const RunResult r = runExporter(exportArgs(utf8(password), company, utf8(folder)));
        EXPECT_EQ(r.code, 2) << company << ": " << r.err;
        // Refused with the options, by the rule the connect step applies.
        EXPECT_NE(r.err.find(std::string("--company: el c\xc3\xb3" "digo de compa\xc3\xb1\xc3\xad" "a \"")
                             + company + "\" "),
                  std::string::npos)
            << company << ": " << r.err;
        EXPECT_EQ(r.err.find("Unable to Load"), std::string::npos)
            << company << ": refused before the client is loaded";
    }
}

} // namespace
} // namespace sismed::test
