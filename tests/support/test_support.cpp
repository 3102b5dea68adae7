// The parts of the test support that every system has: temporary folders,
// the paths of the database scripts and the test server's settings. The
// Firebird parts are in test_support_posix.cpp (and test_support_win.cpp,
// which only says that Windows builds have none).
#include "test_support.h"

#include "files.h"

#ifdef _WIN32
#include "win_text.h"
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace sismed::test {

namespace {

std::string environmentValue(const char* name)
{
#ifdef _WIN32
    const wchar_t* value = ::_wgetenv(detail::widen(name).c_str());
    return value ? detail::narrow(value) : std::string();
#else
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
#endif
}

// The lock folder is ready before main() runs in every program that uses
// the test support (see usePrivateFirebirdLock()).
const bool lockFolderReady = (usePrivateFirebirdLock(), true);

} // namespace

// --- TempDir -----------------------------------------------------------

TempDir::TempDir()
{
    (void)lockFolderReady;
#ifdef _WIN32
    // No mkdtemp: a random name, taken only when creating it succeeds.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed() ^ static_cast<unsigned>(::GetCurrentProcessId()));
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    const fs::path parent = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "sismed-test-";
        for (int i = 0; i < 8; ++i)
            name += letters[pick(random)];
        std::error_code ec;
        if (fs::create_directory(parent / name, ec)) {
            path_ = parent / name;
            return;
        }
        if (ec)
            throw std::runtime_error("cannot create a folder in " + utf8(parent) + ": " +
                                     ec.message());
    }
    throw std::runtime_error("cannot find a free folder name in " + utf8(parent));
#else
    std::string pattern = (fs::temp_directory_path() / "sismed-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    path_ = pattern;
#endif
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (ec) {
        // A test may have made part of the tree read-only.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
}

fs::path TempDir::operator/(const char* name) const
{
    return path_ / pathFromUtf8(name);
}

fs::path TempDir::operator/(const std::string& name) const
{
    return path_ / pathFromUtf8(name);
}

// --- Database scripts ---------------------------------------------------------

fs::path schemaSql()
{
    return pathFromUtf8(SISMED_TEST_DB_DIR) / "schema.sql";
}

fs::path demoSql()
{
    return pathFromUtf8(SISMED_TEST_DB_DIR) / "demo.sql";
}

// --- Private server ----------------------------------------------------------

std::string RemoteServer::database(const fs::path& path) const
{
    return host + "/" + port + ":" + utf8(path);
}

std::optional<RemoteServer> remoteServer()
{
    RemoteServer server{environmentValue("SISMED_FB_HOST"), environmentValue("SISMED_FB_PORT"),
                        environmentValue("SISMED_FB_USER"),
                        environmentValue("SISMED_FB_PASSWORD")};
    if (server.host.empty() || server.port.empty())
        return std::nullopt;
    return server;
}

} // namespace sismed::test
