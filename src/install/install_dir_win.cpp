#include "install/install_dir_win.h"

#include <windows.h>

#include <string>
#include <cstring>
#include <vector>

#include "platform/win32_support.h"
#include "report/error.h"

namespace sismed::install {

namespace {

constexpr const wchar_t* kValueName = L"Directorio";

struct KeyCloser {
    HKEY key;
    ~KeyCloser() { ::RegCloseKey(key); }
};

} // namespace

RegistryInstallDirSource::RegistryInstallDirSource(std::string key) : key_(std::move(key)) {}

InstallDirLookup RegistryInstallDirSource::lookup()
{
    HKEY key = nullptr;
    const std::wstring name = platform::win32::widen(key_);
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return {false, {}};
    const KeyCloser closer{key};

    // The value may change between asking for its size and reading it:
    // ask again while it grows.
    std::vector<BYTE> data;
    DWORD type = 0;
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS status = ::RegQueryValueExW(key, kValueName, nullptr, &type,
                                                  data.empty() ? nullptr : data.data(), &size);
        if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && data.empty() && size > 0)) {
            data.assign(size + sizeof(wchar_t), 0);
            continue;
        }
        if (status != ERROR_SUCCESS || size == 0)
            return {true, {}}; // absent or no data: empty, no message
        data.resize(size);
        break;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw Error(ErrorKind::Configuration, std::string(kInstallInvalidTypeMessage));

    // UTF-16 text up to its first zero character (an odd last byte is not
    // a character); expandable values are taken literally.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    if (const std::size_t end = text.find(L'\0'); end != std::wstring::npos)
        text.resize(end);
    return {true, platform::win32::narrow(text)};
}

std::string RegistryInstallDirSource::missingKeyMessage() const
{
    // The key in the message is the suite's own; the command names the key
    // this source reads (the same one, but for the registry tests).
    return std::string(kInstallKeyMissingMessage) +
           "\nEl instalador de la suite escribe ese valor. Sin la suite, un administrador lo "
           "crea en un s\xc3\xadmbolo del sistema abierto como administrador, con la carpeta "
           "donde est\xc3\xa1 SERVIDORES.cfg en lugar de C:\\Varquel: reg add \"HKLM\\" +
           key_ + "\" /v Directorio /t REG_SZ /d \"C:\\Varquel\" /reg:32";
}

std::unique_ptr<InstallDirSource> makePlatformInstallDirSource()
{
    return std::make_unique<RegistryInstallDirSource>();
}

std::string folderPermissionAdvice()
{
    return "Un administrador del equipo debe darle permiso de escritura en esa carpeta; "
           "después pulse F2 de nuevo.";
}

} // namespace sismed::install
