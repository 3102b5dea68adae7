// The installation directory in a settings file of the test's own.
#include "install_setting.h"

#include <cstdlib>

#include "files.h"

namespace sismed::test {

namespace fs = std::filesystem;

// The QMX folder is made here because set() and setNotText() write the file without creating
// folders. The environment variable applies to the whole process.
InstallSetting::InstallSetting(const fs::path& scratch) : folder_(scratch / "xdg")
{
    fs::create_directories(folder_ / "QMX");
    ::setenv("XDG_CONFIG_DIRS", folder_.c_str(), 1);
}

InstallSetting::~InstallSetting()
{
    remove();
}

void InstallSetting::set(const std::string& directory)
{
    writeBytes(folder_ / "QMX" / "Varquel2018.conf", "[General]\nDirectorio=" + directory + "\n");
}

void InstallSetting::setNotText()
{
    // In the INI notation of Qt's QSettings, @ByteArray(...) denotes a byte array, not a string.
    writeBytes(folder_ / "QMX" / "Varquel2018.conf",
               "[General]\nDirectorio=@ByteArray(/opt/varquel)\n");
}

void InstallSetting::remove()
{
    // The error_code overload does not throw on a filesystem error, which matters because the
    // destructor calls this.
    std::error_code ignored;
    fs::remove(folder_ / "QMX" / "Varquel2018.conf", ignored);
}

} // namespace sismed::test
