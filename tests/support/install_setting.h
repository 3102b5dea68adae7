#pragma once
// The suite's installation directory as a test sets it, where the program
// looks it up on this system: the registry value Directorio of
// HKEY_LOCAL_MACHINE\Software\QMX\Varquel2018 (32-bit view) on Windows; a
// settings file QMX/Varquel2018.conf of the test's own elsewhere, with
// $XDG_CONFIG_DIRS pointed at its folder. Removed again when the object
// goes.
#include <filesystem>
#include <string>

namespace sismed::test {

class InstallSetting {
public:
    // `scratch`: a folder of the test's own for the settings file (not used
    // on Windows).
    explicit InstallSetting(const std::filesystem::path& scratch);
    ~InstallSetting();
    InstallSetting(const InstallSetting&) = delete;
    InstallSetting& operator=(const InstallSetting&) = delete;

    // Directorio holds `directory` (UTF-8) as text.
    void set(const std::string& directory);
    // Directorio holds a value that is not text (the program refuses it).
    void setNotText();
    // No key (no settings file) at all.
    void remove();

private:
    std::filesystem::path folder_;
};

} // namespace sismed::test
