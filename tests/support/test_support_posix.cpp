// The Firebird parts of the test support: company databases built with
// isql-fb and the embedded engine's lock folder.
#include "test_support.h"

#include "files.h"
#include "process.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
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

// --- Built databases, kept for the next test ---------------------------
//
// Building a company database runs isql on the whole schema (about a
// second); copying one already built takes milliseconds. Every test process
// of this build shares one folder of databases, each kept under the hash of
// everything that made it: the script without the new file's name, and the
// schema and demo scripts it reads. An entry is made in a folder of its
// own and renamed into place whole, so that processes building the same
// database at once never see half of one.

std::uint64_t fnv1a(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

fs::path databaseCache()
{
    return pathFromUtf8(SISMED_TEST_DB_CACHE);
}

// What makes a database: the script with its own name left out, and the
// scripts it reads.
std::string databaseKey(const std::string& scriptWithoutName, const BuildOptions& options)
{
    std::string key = scriptWithoutName;
    key += "\n-- schema.sql\n" + readBytes(schemaSql());
    if (options.demoData)
        key += "\n-- demo.sql\n" + readBytes(demoSql());
    return key;
}

// The folder that keeps the database of `key`.
fs::path keptEntry(const std::string& key)
{
    return databaseCache() / hex(fnv1a(key));
}

// Copies the database kept in `entry` for `key` to `path`; false when there
// is none.
bool copyKeptDatabase(const fs::path& entry, const std::string& key, const fs::path& path)
{
    std::error_code error;
    if (!fs::exists(entry / "database.fdb", error))
        return false;
    if (readBytes(entry / "key.sql") != key)
        return false; // another database under the same hash: build anew
    fs::copy_file(entry / "database.fdb", path, error);
    if (error)
        throw std::runtime_error("copying the kept test database " + (entry / "database.fdb").string() +
                                 " to " + path.string() + ": " + error.message());
    return true;
}

// Keeps a copy of the database just built at `path` in `entry`.
void keepDatabase(const fs::path& entry, const std::string& key, const fs::path& path)
{
    static unsigned counter = 0;
    const fs::path work = databaseCache() / (".new-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(++counter));
    std::error_code error;
    fs::create_directories(work, error);
    if (!error)
        fs::copy_file(path, work / "database.fdb", error);
    if (!error)
        writeBytes(work / "key.sql", key);
    // Taken by another process meanwhile: its copy is the same database.
    if (!error)
        fs::rename(work, entry, error);
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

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
    // The script, with the new file's name in the one place it goes.
    const auto scriptFor = [&](const std::string& name) {
        std::string script;
        if (options.charset != "NONE")
            script += "SET NAMES " + options.charset + ";\n";
        script += "CREATE DATABASE " + name + " USER " + quoted(options.owner) +
                  " PAGE_SIZE 8192 DEFAULT CHARACTER SET " + options.charset + ";\n";
        script += "INPUT " + quoted(schemaSql().string()) + ";\n";
        if (options.demoData)
            script += "INPUT " + quoted(demoSql().string()) + ";\n";
        script += extraSql;
        script += "\nCOMMIT;\n";
        return script;
    };
    const std::string key = databaseKey(scriptFor("?"), options);
    if (fs::exists(path))
        throw std::runtime_error("buildDatabase: " + path.string() + " exists already");
    const fs::path entry = keptEntry(key);
    if (copyKeptDatabase(entry, key, path))
        return;
    runIsqlScript(path.parent_path(), scriptFor(quoted(path.string())), {});
    keepDatabase(entry, key, path);
}

std::string runIsql(const fs::path& database, const std::string& script)
{
    return runIsqlScript(database.parent_path(), script,
                         {"-user", "SYSDBA", database.string()});
}

} // namespace sismed::test
