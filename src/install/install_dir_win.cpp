#include "app/install_dir_win.h"

#include <windows.h>

#include <string>
#include <vector>

#include "report/error.h"

namespace sismed::app {

InstallDirLookup RegistryInstallDirSource::lookup()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\QMX\\Varquel2018", 0,
                      KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return {false, {}};

    struct KeyCloser {
        HKEY key;
        ~KeyCloser() { RegCloseKey(key); }
    } closer{key};

    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, "Directorio", nullptr, &type, nullptr, &size) != ERROR_SUCCESS
        || size == 0)
        return {true, {}}; // absent or no data: empty, no message
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw Error(std::string(kInstallInvalidTypeMessage));

    std::vector<char> data(size + 1, '\0');
    if (RegQueryValueExA(key, "Directorio", nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return {true, {}};
    data[size] = '\0';
    return {true, std::string(data.data())}; // up to the first NUL, not expanded
}

} // namespace sismed::app
