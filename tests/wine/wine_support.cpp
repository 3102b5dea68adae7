/*
 * Starts Windows programs under wine for the tests and waits for them when asked. A test gets its
 * setting first, or a reason to skip; launches then go through one function, which puts the wine
 * prefix ahead of the program and adds the locale. Registry setup takes the same route.
 */
#include "wine_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sismed::test {

namespace fs = std::filesystem;

std::optional<WineSetting> wineSetting(std::string& whyNot)
{
    const char* build = std::getenv("SISMED_WINDOWS_BUILD");
    const char* prefix = std::getenv("WINEPREFIX");
    WineBuild wine{build != nullptr ? build : "", prefix != nullptr ? prefix : ""};
    // An unset variable counts as empty. Only the exporter is looked for, so a missing window
    // program is not noticed here.
    if (wine.build.empty() || wine.prefix.empty() || !fs::exists(wine.exporter())) {
        whyNot = "needs the Windows build under wine (scripts/run-windows-tests)";
        return std::nullopt;
    }
    const std::optional<RemoteServer> server = remoteServer();
    if (!server) {
        whyNot = "needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)";
        return std::nullopt;
    }
    return WineSetting{wine, *server};
}

std::string windowsPath(const fs::path& path)
{
    // Purely textual, so symbolic links stay: /tmp/a/../b becomes Z:\tmp\b.
    std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return text;
}

EnvChanges wineEnvironment(EnvChanges env)
{
    // emplace keeps an LC_ALL the caller already set.
    env.emplace("LC_ALL", "C.UTF-8");
    return env;
}

std::string nativeZlibOverrides()
{
    const char* overrides = std::getenv("WINEDLLOVERRIDES");
    // Existing overrides are kept: "a=b" gives "a=b;zlib1=n".
    return (overrides != nullptr && *overrides != '\0' ? std::string(overrides) + ";" : std::string()) +
           "zlib1=n";
}

std::unique_ptr<ChildProcess> startUnderWine(const WineBuild& wine, const fs::path& program,
                                             const std::vector<std::string>& args,
                                             const EnvChanges& env)
{
    std::vector<std::string> all{wine.prefix.string(), program.string()};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(SISMED_WINE_RUN, all, wineEnvironment(env));
}

RunResult runUnderWine(const WineBuild& wine, const fs::path& program,
                       const std::vector<std::string>& args, const EnvChanges& env)
{
    return startUnderWine(wine, program, args, env)->finish();
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so "a" to "aa" turns "aba" into "aabaa" and
    // ends. `from` must not be empty: it would match forever.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void setInstallDirectory(const WineBuild& wine, const fs::path& folder)
{
    const RunResult r = runUnderWine(
        wine, "reg",
        {"add", "HKLM\\Software\\QMX\\Varquel2018", "/v", "Directorio", "/t", "REG_SZ", "/d",
         windowsPath(folder), "/f", "/reg:32"});
    // Non-fatal: the caller carries on after the failure.
    if (r.code != 0)
        ADD_FAILURE() << "reg add failed (" << r.code << "): " << r.out << r.err;
}

} // namespace sismed::test
