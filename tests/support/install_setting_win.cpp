// The installation directory in the suite's own registry key.
#include "install_setting.h"

#include <windows.h>

#include <stdexcept>

#include "platform/win32_support.h"

namespace sismed::test {

namespace {

constexpr const wchar_t* kKey = L"Software\\QMX\\Varquel2018";

void setValue(DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    // Opens the key, or creates it if absent. KEY_WOW64_32KEY selects the 32-bit view on 64-bit
    // Windows, and remove() must name the same view to delete this key.
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0,
                          KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create the installation key");
    const LSTATUS status =
        ::RegSetValueExW(key, L"Directorio", 0, type, static_cast<const BYTE*>(data), size);
    ::RegCloseKey(key);
    // Checked after the key is closed, so that the throw does not leak the handle.
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("cannot set the installation directory");
}

} // namespace

InstallSetting::InstallSetting(const std::filesystem::path& scratch) : folder_(scratch)
{
    // Starts from no key at all, even if an earlier run left one behind.
    remove();
}

InstallSetting::~InstallSetting()
{
    remove();
}

void InstallSetting::set(const std::string& directory)
{
    // REG_SZ data should include its terminating zero, and the size is in bytes: a four-character
    // path gives 5 characters, 10 bytes.
    const std::wstring text = platform::win32::widen(directory) + L'\0';
    setValue(REG_SZ, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
}

void InstallSetting::setNotText()
{
    // The value type REG_DWORD, not the number, is what makes this something other than text.
    const DWORD number = 42;
    setValue(REG_DWORD, &number, sizeof number);
}

void InstallSetting::remove()
{
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0);
}

} // namespace sismed::test
