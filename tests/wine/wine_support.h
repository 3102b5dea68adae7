#pragma once
// The programs of a Windows build, run under wine from Linux tests: the
// Windows build (SISMED_WINDOWS_BUILD) and its wine prefix and X server
// (WINEPREFIX, DISPLAY, WINEPATH), as scripts/run-windows-tests sets them up.
// The company databases, the private Firebird server, the misbehaving
// listeners and the Linux sismed-export to compare with are the Linux test
// support's.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "test_support.h"

namespace sismed::test {

struct WineBuild {
    std::filesystem::path build;  // the Windows build folder
    std::filesystem::path prefix; // its wine prefix

    std::filesystem::path exporter() const { return build / "src" / "cli" / "sismed-export.exe"; }
    std::filesystem::path window() const { return build / "src" / "app" / "reportes-sismed.exe"; }
};

// What every test here runs against: the Windows build of the environment
// and the private server of the CTest fixture "fbserver".
struct WineSetting {
    WineBuild wine;
    RemoteServer server;
};

// The setting of the environment; nothing when the test does not run under
// scripts/run-windows-tests with that fixture, and then `whyNot` says
// what is missing (the test skips).
std::optional<WineSetting> wineSetting(std::string& whyNot);

// How a Windows program names a Linux path: on wine's drive Z:, with
// backslashes.
std::string windowsPath(const std::filesystem::path& path);

// The environment every program under wine gets beside `env`: arguments
// and environment read as UTF-8 (LC_ALL=C.UTF-8), whatever the test
// machine's locale.
EnvChanges wineEnvironment(EnvChanges env = {});

// WINEDLLOVERRIDES for a program that should load the zlib1.dll beside the
// Firebird client, as on Windows, rather than wine's own. Only for
// sismed-export: wine's own programs and the window's libraries need
// wine's zlib1 and fail without it (reg.exe exits 53, the window never
// shows).
std::string nativeZlibOverrides();

// `program` (a Windows program) started under wine through scripts/wine-run
// in the build's prefix, with `args` (UTF-8) and the test's environment
// changed by `env`.
std::unique_ptr<ChildProcess> startUnderWine(const WineBuild& wine,
                                             const std::filesystem::path& program,
                                             const std::vector<std::string>& args,
                                             const EnvChanges& env = {});
RunResult runUnderWine(const WineBuild& wine, const std::filesystem::path& program,
                       const std::vector<std::string>& args, const EnvChanges& env = {});

// `text` with every `from` replaced by `to`.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

// Writes the installation directory where the window and sismed-export
// look for it on Windows: the value Directorio of
// HKEY_LOCAL_MACHINE\Software\QMX\Varquel2018 in the registry's 32-bit view
// of the prefix. Fails the test (ADD_FAILURE) when reg.exe does.
void setInstallDirectory(const WineBuild& wine, const std::filesystem::path& folder);

} // namespace sismed::test
