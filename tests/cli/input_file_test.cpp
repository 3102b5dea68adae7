// What sismed-export reads from files the operator names: the password file
// (a regular file, its first line only, within 4 KiB, no NUL, a warning when
// others may read it) and the files of --check (regular files only). A FIFO
// or a device must neither block the program nor be read forever; every run
// here is guarded so that such a hang fails the test instead of stopping it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "export_fixture.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string hint = "Pruebe 'sismed-export --help' para más información.\n";

// Longer than any of these runs takes; reached only by a program that hangs.
constexpr std::chrono::seconds kHang = 60s;

class InputFileTest : public ExportTest {
protected:
    RunResult runGuarded(const std::vector<std::string>& args, EnvChanges more = {})
    {
        ChildProcess child(exporterPath(), args, env(std::move(more)));
        std::optional<RunResult> r = finishWithin(child, kHang);
        if (!r) {
            ADD_FAILURE() << "sismed-export did not end: it blocks on or keeps reading the file";
            return {};
        }
        return *r;
    }

    std::vector<std::string> exportArgs(const fs::path& passwordFile) const
    {
        return {"--company", "01", "--user", "SYSDBA", "--year", "2024", "--password-file",
                passwordFile.string()};
    }

    // A FIFO that nobody writes to.
    fs::path fifo()
    {
        const fs::path path = dir / "tuberia";
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        return path;
    }
};

// ---- Password files that give no password --------------------------------

enum class Source { Bytes, DevZero, Fifo, Folder };

struct RefusedFileCase {
    const char* name;
    Source source;
    std::string bytes;   // for Source::Bytes
    const char* message; // "%F": the file's path
};

void PrintTo(const RefusedFileCase& c, std::ostream* os) { *os << c.name; }

class RefusedPasswordFile : public InputFileTest,
                            public ::testing::WithParamInterface<RefusedFileCase> {};

// Refused before any database is opened, even though SISMED_PASSWORD holds
// a good password: the file named wins, and a bad file is never worked
// around.
TEST_P(RefusedPasswordFile, EndsWithExitCode2)
{
    const RefusedFileCase& c = GetParam();
    makeCompany("01", companySql);
    fs::path file;
    switch (c.source) {
    case Source::Bytes:
        file = dir / "clave";
        writePasswordFile(file, c.bytes);
        break;
    case Source::DevZero:
        file = "/dev/zero";
        break;
    case Source::Fifo:
        file = fifo();
        break;
    case Source::Folder:
        file = dir / "carpeta";
        fs::create_directories(file);
        break;
    }
    const RunResult r = runGuarded(exportArgs(file), {{"SISMED_PASSWORD", "clave-buena"}});
    std::string message = c.message;
    message.replace(message.find("%F"), 2, file.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "sismed-export: " + message + "\n" + hint);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

INSTANTIATE_TEST_SUITE_P(
    Cli, RefusedPasswordFile,
    ::testing::ValuesIn(std::vector<RefusedFileCase>{
        {"DevZero", Source::DevZero, "",
         "no se pudo leer el archivo de la clave %F: no es un archivo regular"},
        {"Fifo", Source::Fifo, "", "no se pudo leer el archivo de la clave %F: no es un archivo regular"},
        {"Folder", Source::Folder, "", "no se pudo leer el archivo de la clave %F: Is a directory"},
        {"NulInTheFirstLine", Source::Bytes, std::string("cla\0ve\n", 7),
         "la clave del archivo %F contiene un byte nulo"},
        {"NulAtTheStart", Source::Bytes, std::string("\0clave", 6),
         "la clave del archivo %F contiene un byte nulo"},
        {"FirstLineOf4097Bytes", Source::Bytes, std::string(4097, 'k') + "\n",
         "la clave del archivo %F pasa de 4096 bytes"},
        {"LongLineWithoutLineEnd", Source::Bytes, std::string(100000, 'k'),
         "la clave del archivo %F pasa de 4096 bytes"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Password files that do ----------------------------------------------

struct AcceptedFileCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const AcceptedFileCase& c, std::ostream* os) { *os << c.name; }

class AcceptedPasswordFile : public InputFileTest,
                             public ::testing::WithParamInterface<AcceptedFileCase> {};

// Only the first line counts: its length is what is limited, and what
// follows it is not looked at.
TEST_P(AcceptedPasswordFile, ExportsWithoutAWord)
{
    makeCompany("01", companySql);
    const fs::path file = dir / "clave";
    writePasswordFile(file, GetParam().bytes);
    const RunResult r = runGuarded(exportArgs(file), {{"SISMED_PASSWORD", std::nullopt}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(fileNames(install()).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, AcceptedPasswordFile,
    ::testing::ValuesIn(std::vector<AcceptedFileCase>{
        {"FirstLineOf4096Bytes", std::string(4096, 'k') + "\n"},
        {"FileOf4096BytesWithoutLineEnd", std::string(4096, 'k')},
        {"NulAfterTheFirstLine", std::string("clave\r\n\0\0resto", 14)},
        {"LongSecondLine", "clave\n" + std::string(100000, 'x')},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Who may read the password file ---------------------------------------

struct PermissionCase {
    const char* name;
    fs::perms perms;
    const char* shown; // in the warning; nullptr: no warning
};

void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

class PasswordFilePermissions : public InputFileTest,
                                public ::testing::WithParamInterface<PermissionCase> {};

// A warning, and the export goes on.
TEST_P(PasswordFilePermissions, WarnWhenOthersMayRead)
{
    const PermissionCase& c = GetParam();
    makeCompany("01", companySql);
    const fs::path file = dir / "clave";
    writePasswordFile(file, "clave\n", c.perms);
    const RunResult r = runGuarded(exportArgs(file));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, c.shown ? "sismed-export: advertencia: el archivo de la clave " + file.string() +
                                   " lo pueden leer otros usuarios (permisos " + c.shown +
                                   "); use chmod 600\n"
                             : std::string());
    EXPECT_EQ(fileNames(install()).size(), 3u);
}

constexpr fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;

INSTANTIATE_TEST_SUITE_P(
    Cli, PasswordFilePermissions,
    ::testing::ValuesIn(std::vector<PermissionCase>{
        {"OwnerOnly", rw, nullptr},
        {"OwnerReadOnly", fs::perms::owner_read, nullptr},
        {"OthersMayWriteButNotRead", rw | fs::perms::group_write | fs::perms::others_write, nullptr},
        {"WorldReadable", rw | fs::perms::group_read | fs::perms::others_read, "0644"},
        {"GroupReadable", rw | fs::perms::group_read, "0640"},
        {"OthersReadable", rw | fs::perms::others_read, "0604"},
        {"Everything", fs::perms::all, "0777"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files of --check -------------------------------------------------------

TEST_F(InputFileTest, CheckReadsRegularFilesOnly)
{
    const fs::path good = dir / "MED114MCOM20240331NI000800123456.txt";
    writeBytes(good, "1,2,NI,800123456,5,,2024,01,03,1,4000\r\n"
                     "2,1,01,19903475-1,40,40,4000,100,FC1,FC1");
    const fs::path pipe = fifo();
    const RunResult r = runGuarded({"--check", "/dev/zero", pipe.string(), good.string()});
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.err, "/dev/zero: no se pudo leer el archivo: no es un archivo regular\n" +
                         pipe.string() + ": no se pudo leer el archivo: no es un archivo regular\n");
    // The files after them are still checked.
    EXPECT_EQ(r.out, good.string() + ": correcto\n");
}

} // namespace
} // namespace sismed::test
