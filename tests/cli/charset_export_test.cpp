// sismed-export on companies whose databases use the character sets of ERP
// databases (NONE, WIN1252, ISO8859_1, UTF8), through the embedded engine
// and through the private test server: file names in UTF-8, file contents in
// the database's own bytes, --branch by characters, messages in UTF-8.
#include <gtest/gtest.h>

#include "accented_company.h"
#include "export_fixture.h"
#include "report/text.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;

class CharsetExport : public ExportTest, public ::testing::WithParamInterface<CompanyCharset> {
protected:
    void SetUp() override
    {
        buildAccentedCompany(data::companyDatabasePath(servers().string(), "01"), charset());
    }

    std::string charset() const { return GetParam().charset; }
    std::string stored(std::string_view text) const { return storedText(text, charset()); }

    RunResult exportBranch(const std::string& branch)
    {
        return run({"--company", "01", "--user", user, "--year", "2024", "--branch=" + branch},
                   {{"SISMED_PASSWORD", password}});
    }

    std::string user = "SYSDBA";
    std::string password = "clave-de-prueba";
};

TEST_P(CharsetExport, FilesOfEachAccentedBranchAreNamedByItsCharacters)
{
    for (const char* branch : {"BOGOTÁ", "MEDELLÍN", "Ñuñoa Cañas", "CÚCUTA"}) {
        SCOPED_TRACE(branch);
        const RunResult r = exportBranch(branch);
        ASSERT_EQ(r.code, 0) << r.err;
        const fs::path sales = install() / accentedSalesName(branch);
        const fs::path purchases = install() / accentedPurchasesName(branch);
        const bool withRows = std::string_view(branch) == "BOGOTÁ";
        // A branch without movement: both files said to have no rows.
        EXPECT_EQ(r.err, withRows ? std::string()
                                  : noRowsWarning("01", sales.string()) +
                                        noRowsWarning("01", purchases.string()));
        EXPECT_EQ(readFile(sales), withRows ? stored(kAccentedSalesQ1) : emptySalesQ1());
        EXPECT_EQ(readFile(purchases), withRows ? stored(kAccentedPurchasesQ1)
                                                : stored(emptyPurchasesQ1(branch)));
        EXPECT_EQ(r.out, sales.string() + "\t" + (withRows ? "1\t855" : "0\t") + "\n" +
                             purchases.string() + "\t" + (withRows ? "1\t4000" : "0\t") + "\n");
        // The checker reads them back as they were written.
        const RunResult check = run({"--check", sales.string(), purchases.string()});
        EXPECT_EQ(check.err, "");
        EXPECT_EQ(check.out, sales.string() + ": correcto\n" + purchases.string() + ": correcto\n");
        EXPECT_EQ(check.code, 0);
        fs::remove(sales);
        fs::remove(purchases);
    }
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

TEST_P(CharsetExport, BranchByNegativeId)
{
    const RunResult r = exportBranch("-3");
    EXPECT_EQ(r.err, noRowsWarning("01", (install() / accentedSalesName("IBAGUÉ")).string()) +
                         noRowsWarning("01", (install() / accentedPurchasesName("IBAGUÉ")).string()));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(readFile(install() / accentedSalesName("IBAGUÉ")), emptySalesQ1());
    EXPECT_EQ(readFile(install() / accentedPurchasesName("IBAGUÉ")),
              stored(emptyPurchasesQ1("IBAGUÉ")));
}

TEST_P(CharsetExport, MessagesNameAccentedBranchesInUtf8)
{
    struct Case {
        std::string branch;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {"CÚCUTA/NORTE", 6,
         "compañía 01: El nombre de la sucursal no puede formar parte del nombre de un archivo: "
         "CÚCUTA/NORTE.\n"},
        {"MEDELLÍN, ANT", 6,
         "compañía 01: El nombre de la sucursal contiene una coma y dañaría el encabezado del "
         "archivo de precios de compra: MEDELLÍN, ANT.\n"},
        // By characters, exact: the name without its accent is another name.
        {"BOGOTA", 2, "compañía 01: no se encontró la sucursal \"BOGOTA\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        const RunResult r = exportBranch(c.branch);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(validUtf8(r.err));
        EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
    }
}

INSTANTIATE_TEST_SUITE_P(Embedded, CharsetExport, ::testing::ValuesIn(kCompanyCharsets),
                         [](const auto& info) { return std::string(info.param.label); });

// The same through a server, which sends the text of its databases over the
// wire in their own character sets.
class RemoteCharsetExport : public CharsetExport {
protected:
    void SetUp() override
    {
        const std::optional<RemoteServer> server = remoteServer();
        if (!server)
            GTEST_SKIP() << "needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)";
        CharsetExport::SetUp();
        writeBytes(install() / "SERVIDORES.cfg", server->database(servers()) + "\r\n");
        user = server->user;
        password = server->password;
    }
};

TEST_P(RemoteCharsetExport, FilesOfAnAccentedBranch)
{
    const RunResult r = exportBranch("BOGOTÁ");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(readFile(install() / accentedSalesName("BOGOTÁ")), stored(kAccentedSalesQ1));
    EXPECT_EQ(readFile(install() / accentedPurchasesName("BOGOTÁ")), stored(kAccentedPurchasesQ1));
}

TEST_P(RemoteCharsetExport, MessageNamingAnAccentedBranch)
{
    const RunResult r = exportBranch("CÚCUTA/NORTE");
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err, "compañía 01: El nombre de la sucursal no puede formar parte del nombre de "
                     "un archivo: CÚCUTA/NORTE.\n");
}

// "Remote" first: the suite runs under the private server with the other
// Remote* tests.
INSTANTIATE_TEST_SUITE_P(Remote, RemoteCharsetExport, ::testing::ValuesIn(kCompanyCharsets),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace sismed::test
