// What sismed-export tells the operator to do when a company fails for a
// cause it knows (a database that is not there, a server that cannot be
// reached, a folder it may not write), after the error's own text, which
// stays as it was; and how a run of several companies ends: one line that
// names each company that failed and why, and an exit code that does not
// depend on the order of the companies. Real processes on real databases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "listeners.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;

using FailureAdviceTest = ExportTest;

// The client's text comes first, line for line as before; the Spanish line
// follows, naming where the server entry came from.
TEST_F(FailureAdviceTest, AMissingDatabaseSaysWhatToCheck)
{
    const std::string own = messageLines(
        "compañía 09: ", platformErrorText(connectError(servers().string(), "09")));
    ASSERT_NE(own.find("I/O error during \"open\" operation"), std::string::npos) << own;

    const RunResult fromList = run({"--company", "09", "--user", "SYSDBA"});
    EXPECT_EQ(fromList.code, 3);
    EXPECT_EQ(fromList.err, own + databaseNotFoundAdvice("09"));
    EXPECT_EQ(fromList.out, "");

    const RunResult fromOption =
        run({"--company", "09", "--user", "SYSDBA", "--server", servers().string()});
    EXPECT_EQ(fromOption.code, 3);
    EXPECT_EQ(fromOption.err, own + databaseNotFoundAdvice("09", "--server"));
}

TEST_F(FailureAdviceTest, AServerThatCannotBeReachedSaysWhatToCheck)
{
    // A port nobody listens on: one taken and given back.
    std::string entry;
    {
        SilentListener listener;
        entry = listener.entry(servers());
    }
    const RunResult r = run({"--company", "01", "--user", "SYSDBA", "--server", entry});
    EXPECT_EQ(r.code, 3);
    const std::string own = messageLines("compañía 01: ", platformErrorText(connectError(entry, "01")));
    ASSERT_NE(own.find("Unable to complete network request"), std::string::npos) << own;
    EXPECT_EQ(r.err, own +
                         "compañía 01: No se pudo llegar al servidor de bases de datos: está "
                         "apagado, no está en la red o no acepta conexiones. Compruebe la entrada "
                         "de servidor (--server) y la red, y exporte de nuevo; si sigue igual, "
                         "avise al administrador del sistema.\n");
}

// A folder the system refuses to create files in, for a real process held
// to the permission bits: root runs the export as the user nobody, who owns
// the company's database and the engine's lock folder but not the output
// folder.
TEST_F(FailureAdviceTest, AFolderItMayNotWriteSaysWhoCanHelp)
{
    makeCompany("01", companySql);
    const fs::path out = dir / "sin-permiso";
    const fs::path lock = dir / "lock";
    fs::create_directories(out);
    fs::create_directories(lock);
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    std::vector<std::string> args{"--company", "01", "--user", "SYSDBA", "--year", "2024",
                                  "--out", out.string()};
    fs::path program = exporterPath();
    if (::geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
        for (const fs::path& owned : {lock, servers(), servers() / "datos", servers() / "datos" / "01",
                                      servers() / "datos" / "01" / "varquel.fdb"})
            ASSERT_EQ(::chown(owned.c_str(), kNobody, kNobody), 0) << owned;
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                   exporterPath()});
        program = "/usr/bin/setpriv";
    }
    const RunResult r =
        ChildProcess(program, args, env({{"FIREBIRD_LOCK", lock.string()}})).finish();
    fs::permissions(out, fs::perms::owner_all);
    EXPECT_EQ(r.code, 6) << r.err;
    const std::string sales = (out / "MED113MVEN20240331NI000800123456.txt").string();
    EXPECT_TRUE(r.err.ends_with(
        "compañía 01: No se pudo escribir el archivo " + sales + ": Permission denied.\n"
        "compañía 01: No tiene permiso para crear archivos en la carpeta " + out.string() +
        ". Pida a un administrador del equipo permiso de escritura en esa carpeta, o indique "
        "otra con --out, y exporte de nuevo.\n"))
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listFolder(out), std::vector<std::string>{});
}

// ---- Several companies ----------------------------------------------------

// The exit code is the largest of the companies' codes whatever their
// order, and the last line names the companies that failed, in the run's
// order, each with why.
TEST_F(FailureAdviceTest, TheLargestCodeWhateverTheOrderAndOneSummaryLine)
{
    makeCompany("01", companySql);
    makeCompany("08", "INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', NULL, NULL);");
    const std::string missing =
        messageLines("compañía 09: ", platformErrorText(connectError(servers().string(), "09"))) +
        databaseNotFoundAdvice("09");
    const std::string noNit = "compañía 08: No se encontró la configuración NIT COMPANIA\n";
    const auto files = expectedFiles("01", "2024", 1, 3, "0", "", install());
    struct Order {
        std::string companies;
        std::string err;
    };
    const Order orders[] = {
        {"08,09,01", noNit + missing +
                         "sismed-export: 2 de 3 compañías fallaron: 08 (falta el NIT de la "
                         "compañía), 09 (base de datos no encontrada)\n"},
        {"09,01,08", missing + noNit +
                         "sismed-export: 2 de 3 compañías fallaron: 09 (base de datos no "
                         "encontrada), 08 (falta el NIT de la compañía)\n"},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.companies);
        fs::remove(install() / files[0].name);
        fs::remove(install() / files[1].name);
        const RunResult r =
            run({"--company", order.companies, "--user", "SYSDBA", "--year", "2024"});
        EXPECT_EQ(r.code, 4);
        EXPECT_EQ(r.err, order.err);
        EXPECT_EQ(r.out, files[0].stdoutLine + files[1].stdoutLine);
        EXPECT_EQ(readBytes(install() / files[0].name), files[0].bytes);
    }
}

// One failure of several is said in the singular; a run whose companies
// all succeed, or of one company, has no summary (the other tests of the
// command line see their stderr whole).
TEST_F(FailureAdviceTest, OneFailureOfSeveral)
{
    makeCompany("01", companySql);
    makeCompany("02", otherCompanySql);
    const RunResult r = run({"--company", "01,02", "--user", "SYSDBA", "--year", "2024",
                             "--branch", "BODEGA SUR"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "compañía 01: no se encontró la sucursal \"BODEGA SUR\"\n"
                     "sismed-export: 1 de 2 compañías falló: 01 (sucursal no encontrada)\n");
    const RunResult both = run({"--company", "01,02", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(both.code, 0);
    EXPECT_EQ(both.err, "");
}

} // namespace
} // namespace sismed::test
