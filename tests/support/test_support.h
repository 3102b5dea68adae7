#pragma once
// Shared helpers of the test executables: temporary folders, company
// databases built with isql-fb from db/schema.sql, the embedded engine's
// lock folder, and the private Firebird server started by CTest. The
// Windows builds have temporary folders only: no Firebird client and no
// isql there (see below).
#include <filesystem>
#include <optional>
#include <string>

namespace sismed::test {

// A new empty folder under the system's temporary folder, removed with all
// its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
    // Names written as text are UTF-8, whatever the system.
    std::filesystem::path operator/(const char* name) const;
    std::filesystem::path operator/(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Points FIREBIRD_LOCK at a lock folder of this process (unless the
// environment names one already), so that the embedded engine does not need
// /tmp/firebird, which a Firebird server may own. Safe because every test
// opens database files of its own. Runs by itself when the program starts;
// calling it again does nothing. Does nothing on Windows.
void usePrivateFirebirdLock();

struct BuildOptions {
    bool demoData = false;        // also run db/demo.sql
    std::string owner = "SYSDBA"; // user that creates (and owns) the database
    // The database's default character set; the script's literals are read
    // in it too (SET NAMES), so their bytes are stored as written.
    std::string charset = "NONE";
};

// Creates the database `path` (its folder is created when missing) from
// db/schema.sql, then db/demo.sql when asked, then `extraSql` (an isql
// script: statements end with ";", SET TERM is allowed). Throws
// std::runtime_error with isql's output when a statement fails. On Windows
// this and runIsql throw std::runtime_error ("not available on Windows
// builds"): tests that need a database skip there.
void buildDatabase(const std::filesystem::path& path, const std::string& extraSql = {},
                   const BuildOptions& options = {});

// Runs an isql script on an existing database (embedded, as SYSDBA) and
// returns what isql printed. Throws std::runtime_error when it fails.
std::string runIsql(const std::filesystem::path& database, const std::string& script);

std::filesystem::path schemaSql();
std::filesystem::path demoSql();

// The private server of the CTest fixture "fbserver", from the environment
// (SISMED_FB_HOST, SISMED_FB_PORT, SISMED_FB_USER, SISMED_FB_PASSWORD);
// nothing when the test does not run under that fixture.
struct RemoteServer {
    std::string host;
    std::string port;
    std::string user;
    std::string password;
    // "host/port:" followed by the path: how the client names a database
    // on this server.
    std::string database(const std::filesystem::path& path) const;
};
std::optional<RemoteServer> remoteServer();

} // namespace sismed::test
