#pragma once
// Registry back end of the installation directory (Windows only).
#include <string>

#include "install/install_dir.h"

namespace sismed::install {

// The key that the suite's installer writes, under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kInstallKey = "Software\\QMX\\Varquel2018";

// The value Directorio of `key` under HKEY_LOCAL_MACHINE, read in the
// registry view of 32-bit programs (the suite's installer is one), with
// read access only. A value of string type (plain or expandable) gives its
// text up to its first zero character, not expanded, as UTF-8; an absent
// value, or one without data, gives an empty text; any other type is
// refused with kInstallInvalidTypeMessage. A key that does not open is
// "not found".
class RegistryInstallDirSource : public InstallDirSource {
public:
    explicit RegistryInstallDirSource(std::string key = std::string(kInstallKey));
    InstallDirLookup lookup() override;
    // kInstallKeyMissingMessage, then a line saying that the suite's
    // installer writes the value and giving the command with which an
    // administrator writes it on a computer without the suite (reg add,
    // in the 32-bit view).
    std::string missingKeyMessage() const override;

private:
    std::string key_;
};

} // namespace sismed::install
