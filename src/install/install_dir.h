#pragma once
// The installation directory of the suite (`diraplicacion`): where
// SERVIDORES.cfg lives and where the report files are written.
//
// Windows keeps it in the registry value Directorio of
// HKEY_LOCAL_MACHINE\Software\QMX\Varquel2018 (32-bit view). Elsewhere the
// same value lives in the system settings file QMX/Varquel2018.conf, in the
// first directory of $XDG_CONFIG_DIRS that has one (default /etc/xdg), as
// Directorio under [General]. Like the registry value, it is the machine's:
// no file of the user's own ($XDG_CONFIG_HOME, ~/.config) is read.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sismed::install {

// Shown (as a plain message) when the key cannot be opened; where the
// value is not in the registry, a line saying where it is follows (see
// InstallDirSource::missingKeyMessage).
inline constexpr std::string_view kInstallKeyMissingMessage =
    "No se encontr\xc3\xb3 la Clave HKEY_LOCAL_MACHINE\\Software\\QMX\\Varquel2018\\Directorio";
// Thrown (as sismed::Error) when Directorio holds something other than text.
inline constexpr std::string_view kInstallInvalidTypeMessage =
    "Invalid data type for 'Directorio'";

struct InstallDirLookup {
    bool keyFound = false;  // false: the caller shows kInstallKeyMissingMessage
    std::string directory;  // empty when not found or empty
};

class InstallDirSource {
public:
    virtual ~InstallDirSource() = default;
    // Looks the value up afresh on every call. Throws sismed::Error with
    // kInstallInvalidTypeMessage when the value is not a plain string.
    virtual InstallDirLookup lookup() = 0;
    // What the operator is told when lookup() finds no key: the suite's
    // message, kInstallKeyMissingMessage, as it is for the registry.
    virtual std::string missingKeyMessage() const
    {
        return std::string(kInstallKeyMissingMessage);
    }
};

// What the error box advises after "No tiene permiso para crear archivos
// en la carpeta X.": on Windows, that an administrator give the write
// permission; elsewhere also the fix of the package's installation, the
// group sismed and a new session. Ends with "pulse F2 de nuevo.".
std::string folderPermissionAdvice();

// The registry on Windows, the XDG settings file elsewhere.
std::unique_ptr<InstallDirSource> makePlatformInstallDirSource();

// The settings-file back end, available on every platform.
class XdgInstallDirSource : public InstallDirSource {
public:
    InstallDirLookup lookup() override;
    // kInstallKeyMissingMessage, then a line that names the settings file
    // (or the files, in the order they are looked for) and says whether it
    // is missing or could not be read: the registry key in the message is
    // not where this system keeps the value.
    std::string missingKeyMessage() const override;
    // The settings file that lookup() reads now, or empty when no directory
    // of $XDG_CONFIG_DIRS has one.
    static std::string settingsFile();
    // The files looked for, in order: QMX/Varquel2018.conf in each
    // directory of $XDG_CONFIG_DIRS (default /etc/xdg).
    static std::vector<std::string> candidateFiles();
};

// The value of Directorio under [General] of INI text written in QSettings'
// notation: nothing when absent (or "@Invalid()"), its text when a plain
// string. Throws sismed::Error(kInstallInvalidTypeMessage) for a list
// (an unquoted top-level comma) or a typed value (@ByteArray(...),
// @Variant(...), ...); "@@" at the start stands for a literal "@".
std::optional<std::string> iniDirectorio(std::string_view ini);

// Looks the directory up; when the key is missing calls `notify` with the
// source's missingKeyMessage() and returns "". Shared by the window and the
// command line, which show the message each in their own way.
template <class Notify>
std::string resolveInstallDir(InstallDirSource& source, Notify&& notify)
{
    InstallDirLookup found = source.lookup();
    if (!found.keyFound) {
        notify(source.missingKeyMessage());
        return {};
    }
    return std::move(found.directory);
}

} // namespace sismed::install
