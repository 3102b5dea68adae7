// sismed-export.exe under wine, through the private Firebird server on the
// loopback with the Firebird client for Windows beside it: the same files,
// byte for byte, as the Linux sismed-export writes from the same database,
// for companies in each character set of ERP databases; its errors and exit
// codes; the time limit while rows stream; two runs for the same pair of
// files.
#include <gtest/gtest.h>

#include "accented_company.h"
#include "data/data_module.h"
#include "doubtful_company.h"
#include "export_fixture.h"
#include "files.h"
#include "listeners.h"
#include "streaming_company.h"
#include "wine_support.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a run left: its exit code and texts, and the files of its folder.
struct Outcome {
    int code = -1;
    std::string out; // the folder written as "<out>/"
    std::string err;
    std::map<std::string, std::string> files; // name (UTF-8) -> bytes
};

// Windows' line ends: the messages on stderr end in CR LF there (stdout,
// the machine-read list of files, keeps LF).
std::string crlf(const std::string& text)
{
    return replaceAll(text, "\n", "\r\n");
}

class WineExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string whyNot;
        const std::optional<WineSetting> setting = wineSetting(whyNot);
        if (!setting)
            GTEST_SKIP() << whyNot;
        wine = setting->wine;
        server = setting->server;
    }

    fs::path servers() const { return dir / "srv"; }

    // Built before the server first opens it.
    void makeCompany(const std::string& code, const std::string& sql,
                     const std::string& charset = "NONE")
    {
        BuildOptions options;
        options.charset = charset;
        buildDatabase(data::companyDatabasePath(servers().string(), code), sql, options);
    }

    std::vector<std::string> args(const std::string& entry, const std::string& company,
                                  const std::string& out,
                                  const std::vector<std::string>& more) const
    {
        std::vector<std::string> all{"--server", entry, "--company", company, "--user", server.user,
                                     "--out", out};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    EnvChanges env(const std::string& password) const
    {
        return {{"SISMED_PASSWORD", password}, {"WINEDLLOVERRIDES", nativeZlibOverrides()}};
    }

    // One program's run into a new folder of its own: sismed-export.exe
    // under wine, or the Linux sismed-export with the same arguments. The
    // server entry and the password are the test server's unless given.
    Outcome exportOn(bool onWindows, const std::string& company,
                     const std::vector<std::string>& more, const std::string& entry,
                     const std::string& password)
    {
        const fs::path out = dir / ((onWindows ? "win" : "linux") + std::to_string(++runs));
        fs::create_directories(out);
        const std::string shownOut = onWindows ? windowsPath(out) : out.string();
        const std::vector<std::string> all =
            args(entry.empty() ? server.database(servers()) : entry, company, shownOut, more);
        const EnvChanges changes = env(password.empty() ? server.password : password);
        const RunResult r = onWindows ? runUnderWine(wine, wine.exporter(), all, changes)
                                      : runExporter(all, changes);
        const std::string shownPrefix = shownOut + (onWindows ? "\\" : "/");
        Outcome o{r.code, replaceAll(r.out, shownPrefix, "<out>/"),
                  replaceAll(r.err, shownPrefix, "<out>/"), {}};
        for (const std::string& name : listFolder(out))
            o.files[name] = readBytes(out / pathFromUtf8(name));
        return o;
    }
    Outcome windows(const std::string& company, const std::vector<std::string>& more,
                    const std::string& entry = {}, const std::string& password = {})
    {
        return exportOn(true, company, more, entry, password);
    }
    Outcome linux(const std::string& company, const std::vector<std::string>& more,
                  const std::string& entry = {}, const std::string& password = {})
    {
        return exportOn(false, company, more, entry, password);
    }

    static void expectSame(const Outcome& windows, const Outcome& linux)
    {
        EXPECT_EQ(windows.code, linux.code) << windows.err;
        EXPECT_EQ(windows.err, crlf(linux.err));
        EXPECT_EQ(windows.out, linux.out);
        EXPECT_EQ(windows.files.size(), linux.files.size());
        for (const auto& [name, bytes] : linux.files) {
            const auto found = windows.files.find(name);
            if (found == windows.files.end())
                ADD_FAILURE() << "the Windows program did not write " << name;
            else
                EXPECT_TRUE(found->second == bytes) << name << " differs";
        }
    }

    TempDir dir;
    WineBuild wine;
    RemoteServer server;
    int runs = 0;
};

// Companies whose text is full of accents, in the character sets of ERP
// databases: every period shape and branch choice gives the Linux bytes.
class WineCharsetExport : public WineExport, public ::testing::WithParamInterface<CompanyCharset> {
};

TEST_P(WineCharsetExport, FilesAreTheLinuxBytes)
{
    makeCompany("01", storedText(kAccentedCompanySql, GetParam().charset), GetParam().charset);
    const std::vector<std::vector<std::string>> periods = {
        {"--year", "2024"},                               // January to March
        {"--year", "2024", "--from", "2", "--to", "2"},   // one month
        {"--year", "2024", "--from", "11"},               // November and December
        {"--year", "2024", "--from", "1", "--to", "12"},  // the whole year
    };
    const std::vector<std::vector<std::string>> branches = {
        {},
        {"--branch", "1"},
        {"--branch", "BOGOTÁ"},
        {"--branch=-3"},
        {"--branch", "Ñuñoa Cañas"},
    };
    for (const auto& period : periods) {
        for (const auto& branch : branches) {
            std::vector<std::string> more = period;
            more.insert(more.end(), branch.begin(), branch.end());
            SCOPED_TRACE(::testing::PrintToString(more));
            const Outcome linuxRun = linux("01", more);
            ASSERT_EQ(linuxRun.code, 0) << linuxRun.err;
            ASSERT_EQ(linuxRun.files.size(), 2u);
            expectSame(windows("01", more), linuxRun);
        }
    }
    // The accented name reaches the file names as characters.
    Outcome bogota = windows("01", {"--year", "2024", "--branch", "BOGOTÁ"});
    EXPECT_TRUE(bogota.files.contains(accentedSalesName("BOGOTÁ")));
    EXPECT_TRUE(bogota.files.contains(accentedPurchasesName("BOGOTÁ")));
    EXPECT_EQ(bogota.files[accentedSalesName("BOGOTÁ")],
              storedText(kAccentedSalesQ1, GetParam().charset));
}

INSTANTIATE_TEST_SUITE_P(Server, WineCharsetExport,
                         ::testing::Values(CompanyCharset{"None", "NONE"},
                                           CompanyCharset{"Win1252", "WIN1252"},
                                           CompanyCharset{"Utf8", "UTF8"}),
                         [](const ::testing::TestParamInfo<CompanyCharset>& info) {
                             return std::string(info.param.label);
                         });

// Several companies in one run, the checker's warnings and wire
// compression: the same as on Linux.
TEST_F(WineExport, CompaniesWarningsAndCompressionAsOnLinux)
{
    makeCompany("01", companySql);
    makeCompany("02", streamingCompanySql(3000, 2000));
    const std::vector<DoubtfulCase> doubtful = doubtfulCases();
    const auto prices = std::find_if(doubtful.begin(), doubtful.end(), [](const DoubtfulCase& c) {
        return std::string_view(c.name) == "PRMIN above PRMAX";
    });
    ASSERT_NE(prices, doubtful.end());
    makeCompany("03", doubtfulCompanySql(*prices));
    makeCompany("04", otherCompanySql);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"02", {"--year", "2024"}},
        {"01", {"--year", "2024", "--compress"}},
        {"02", {"--year", "2024", "--from", "1", "--to", "12", "--compress"}},
        {"01,04", {"--year", "2024", "--from", "2"}},
    };
    for (const auto& [company, more] : cases) {
        SCOPED_TRACE(company + " " + ::testing::PrintToString(more));
        const Outcome linuxRun = linux(company, more);
        EXPECT_EQ(linuxRun.code, 0) << linuxRun.err;
        expectSame(windows(company, more), linuxRun);
    }
    const std::vector<std::string> warned{"--year", "2024"};
    const Outcome linuxWarned = linux("03", warned);
    EXPECT_NE(linuxWarned.err.find("advertencia"), std::string::npos) << linuxWarned.err;
    expectSame(windows("03", warned), linuxWarned);
}

// What fails, fails with the client's texts and the documented exit codes,
// and writes nothing.
TEST_F(WineExport, ConnectFailures)
{
    makeCompany("01", companySql);
    // A port nobody listens on: one taken and given back.
    std::string closedEntry;
    {
        SilentListener listener;
        closedEntry = "localhost/" + std::to_string(listener.port()) + ":" + servers().string();
    }
    StallRelay relay(std::stoi(server.port), 1, 60s);
    struct Case {
        const char* name;
        std::string company;
        std::string entry;
        std::string password;
        std::vector<std::string> more;
        std::string err;
    };
    // After the client's text, what to do, as on Linux.
    const std::string unreachable =
        "No se pudo llegar al servidor de bases de datos: está apagado, no está en la red o no "
        "acepta conexiones. Compruebe la entrada de servidor (--server) y la red, y exporte de "
        "nuevo; si sigue igual, avise al administrador del sistema.\n";
    const std::string connectFailed =
        "compañía 01: Unable to complete network request to host \"localhost\".\n"
        "compañía 01: Failed to establish a connection.\n"
        "compañía 01: " + unreachable;
    const Case cases[] = {
        {"WrongPassword", "01", {}, "no-es-la-clave", {},
         "compañía 01: Your user name and password are not defined. Ask your database "
         "administrator to set up a Firebird login.\n"
         "compañía 01: El servidor de bases de datos no aceptó el usuario o la clave. Revise "
         "--user y la clave (el archivo de --password-file o la variable SISMED_PASSWORD) y "
         "exporte de nuevo; si no los conoce, pídalos al administrador del sistema.\n"},
        {"ClosedPort", "01", closedEntry, {}, {}, connectFailed},
        {"MissingCompany", "09", {}, {}, {},
         "compañía 09: I/O error during \"open\" operation for file \"" +
             (servers() / "datos" / "09" / "varquel.fdb").string() +
             "\"\ncompañía 09: Error while trying to open file\ncompañía 09: No such file or "
             "directory.\n"
             "compañía 09: No se encontró la base de datos de la compañía, o no se pudo abrir. "
             "Revise el código de --company y la entrada de servidor (--server); si son "
             "correctos, avise al administrador del sistema.\n"},
        // A local folder, as the suite's default c:\varquel: the client
        // without an engine tries the server of this computer (XNET), which
        // wine does not offer.
        {"LocalFolderWithoutALocalServer", "01", "C:\\varquel", {}, {},
         "compañía 01: Unable to complete network request to host \"xnet://Global\\FIREBIRD\".\n"
         "compañía 01: Una ruta local se abre con el servidor Firebird de este equipo o con el motor "
         "embebido, que no está junto a fbclient.dll (carpeta plugins): compruebe que el servicio de "
         "Firebird esté en marcha, o escriba la carpeta con el nombre del servidor "
         "(servidor:c:\\varquel).\n"
         "compañía 01: " + unreachable},
        {"StallsAfterItsFirstReply", "01", relay.entry(servers()), {}, {"--connect-timeout", "2"},
         "compañía 01: El servidor no respondió en 2 segundos; no se pudo conectar a localhost/" +
             std::to_string(relay.port()) + ":" + servers().string() + "/datos/01/varquel.fdb.\n"
             "compañía 01: Compruebe que el servidor de bases de datos esté encendido y que la "
             "red funcione, y exporte de nuevo; en un enlace lento, dé más tiempo con "
             "--connect-timeout.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> more{"--year", "2024"};
        more.insert(more.end(), c.more.begin(), c.more.end());
        const Outcome r = windows(c.company, more, c.entry, c.password);
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.err, crlf(c.err));
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.files.empty());
        EXPECT_EQ(r.err.find(c.password.empty() ? server.password : c.password), std::string::npos);
    }
}

// --timeout while the rows stream: the run ends cancelled, exit code 8,
// and leaves no file, not even a scratch file.
TEST_F(WineExport, TimeLimitWhileRowsStream)
{
    makeCompany("01", streamingCompanySql(0, 5000) + endlessSalesSql());
    const auto started = std::chrono::steady_clock::now();
    const Outcome r = windows("01", {"--year", "2024", "--timeout", "3"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(r.code, 8) << r.err;
    EXPECT_NE(r.err.find("sismed-export: se alcanzó el tiempo límite de 3 s; se cancela la "
                         "exportación\r\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.err.ends_with(
        "compañía 01: Exportación cancelada. No se generó ningún archivo.\r\n"))
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.files.empty());
}

// Two runs for the same pair of files into one folder take turns under
// Windows' locks too: the second waits while the first is stuck, says so,
// and writes its whole pair once the first has given up.
TEST_F(WineExport, SecondRunForTheSamePairWaits)
{
    makeCompany("01", streamingCompanySql(0, 5000) + endlessSalesSql());
    makeCompany("02", streamingCompanySql(40, 30));
    const fs::path out = dir / "shared";
    fs::create_directories(out);
    const auto start = [&](const std::string& company, std::vector<std::string> more) {
        more.insert(more.begin(), {"--year", "2024"});
        return startUnderWine(wine, wine.exporter(),
                              args(server.database(servers()), company, windowsPath(out), more),
                              env(server.password));
    };
    auto stuck = start("01", {"--timeout", "8"});
    // The stuck run holds the pair's lock (no progress lines without a
    // console to show them on).
    const fs::path lock = out / ".MED11x20240331NI000800123456.lock";
    for (int i = 0; i < 600 && !fs::exists(lock) && stuck->running(); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(lock)) << stuck->finish().err;
    auto second = start("02", {});
    const std::string sales = windowsPath(out / "MED113MVEN20240331NI000800123456.txt");
    const std::string purchases = windowsPath(out / "MED114MCOM20240331NI000800123456.txt");
    EXPECT_TRUE(second->waitForError("compañía 02: otra exportación está escribiendo los "
                                     "archivos " + sales + " y " + purchases +
                                         "; se espera a que termine",
                                     60s));
    const RunResult first = stuck->finish();
    EXPECT_EQ(first.code, 8) << first.err;
    const RunResult waited = second->finish();
    EXPECT_EQ(waited.code, 0) << waited.err;
    EXPECT_EQ(waited.out.substr(0, sales.size()), sales);
    const Outcome linuxRun = linux("02", {"--year", "2024"});
    EXPECT_EQ(listFolder(out), (std::vector<std::string>{"MED113MVEN20240331NI000800123456.txt",
                                                        "MED114MCOM20240331NI000800123456.txt"}));
    for (const auto& [name, bytes] : linuxRun.files)
        EXPECT_TRUE(readBytes(out / name) == bytes) << name;
}

} // namespace
} // namespace sismed::test
