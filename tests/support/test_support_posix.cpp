// The Firebird parts of the test support: company databases built with
// isql-fb and the embedded engine's lock folder.
#include "test_support.h"

#include "files.h"
#include "process.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace sismed::test {

namespace {

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

std::string runIsqlScript(const fs::path& scriptFolder, const std::string& script,
                          std::vector<std::string> extraArgs)
{
    usePrivateFirebirdLock();
    static unsigned counter = 0;
    const fs::path file = scriptFolder / (".isql-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(++counter) + ".sql");
    writeBytes(file, script);
    std::vector<std::string> args{SISMED_TEST_ISQL, "-q", "-b", "-i", file.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::string output;
    const int code = runProgram(args, output);
    std::error_code ignored;
    fs::remove(file, ignored);
    if (code != 0)
        throw std::runtime_error("isql-fb failed (exit " + std::to_string(code) + "):\n" + output);
    return output;
}

bool processAlive(const std::string& name)
{
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    if (!end || *end != '\0' || pid <= 0)
        return true; // not ours to judge
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Set before main() runs, so that no client library can load before it.
const bool lockFolderReady = (usePrivateFirebirdLock(), true);

} // namespace

// --- Firebird lock folder -----------------------------------------------

void usePrivateFirebirdLock()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    (void)lockFolderReady;
    if (const char* set = std::getenv("FIREBIRD_LOCK"); set && *set)
        return;

    std::error_code ec;
    const fs::path parent =
        fs::temp_directory_path() / ("sismed-fblock-" + std::to_string(::getuid()));
    fs::create_directories(parent, ec);
    // Folders of test processes that have ended.
    for (auto it = fs::directory_iterator(parent, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (!processAlive(it->path().filename().string())) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
    const fs::path mine = parent / std::to_string(::getpid());
    fs::create_directories(mine, ec);
    ::setenv("FIREBIRD_LOCK", mine.c_str(), 1);
}

// --- Databases ------------------------------------------------------------

void buildDatabase(const fs::path& path, const std::string& extraSql, const BuildOptions& options)
{
    fs::create_directories(path.parent_path());
    std::string script;
    if (options.charset != "NONE")
        script += "SET NAMES " + options.charset + ";\n";
    script += "CREATE DATABASE " + quoted(path.string()) + " USER " + quoted(options.owner) +
              " PAGE_SIZE 8192 DEFAULT CHARACTER SET " + options.charset + ";\n";
    script += "INPUT " + quoted(schemaSql().string()) + ";\n";
    if (options.demoData)
        script += "INPUT " + quoted(demoSql().string()) + ";\n";
    script += extraSql;
    script += "\nCOMMIT;\n";
    runIsqlScript(path.parent_path(), script, {});
}

std::string runIsql(const fs::path& database, const std::string& script)
{
    return runIsqlScript(database.parent_path(), script,
                         {"-user", "SYSDBA", database.string()});
}

} // namespace sismed::test
