// Program libraries on Windows: LoadLibraryExW. A library loaded from a
// folder of our choosing finds the libraries it needs in that same folder
// first (LOAD_WITH_ALTERED_SEARCH_PATH), as the Firebird client kit expects.
#include "platform/shared_library.h"

#include <cstring>

#include "platform/win32_support.h"

namespace sismed::platform {

// A file of a folder finds the libraries it needs beside it first
// (LOAD_WITH_ALTERED_SEARCH_PATH); a bare name goes through the system's
// own search.
bool SharedLibrary::load(const std::string& file, bool systemSearch, std::string& reason)
{
    const DWORD flags = systemSearch ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH;
    HMODULE module = ::LoadLibraryExW(win32::widePath(file).c_str(), nullptr, flags);
    if (module != nullptr) {
        handle_ = reinterpret_cast<void*>(module);
        wchar_t path[MAX_PATH * 4];
        const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH * 4);
        loadedFrom_ = length != 0 ? win32::narrow(std::wstring_view(path, length)) : file;
        return true;
    }
    reason = win32::lastError().message();
    return false;
}

void SharedLibrary::unload(void* handle)
{
    ::FreeLibrary(reinterpret_cast<HMODULE>(handle));
}

void* SharedLibrary::symbol(const char* symbol) const
{
    if (handle_ == nullptr)
        return nullptr;
    const FARPROC address = ::GetProcAddress(reinterpret_cast<HMODULE>(handle_), symbol);
    void* result = nullptr;
    static_assert(sizeof result == sizeof address);
    // Copies the bits because a function pointer has no portable cast to void*; the assertion
    // above ensures the sizes match.
    std::memcpy(&result, &address, sizeof result);
    return result;
}

namespace {

// The folder of the default Firebird instance (64-bit view), or empty.
std::wstring defaultFirebirdInstance()
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                        L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances", 0,
                        KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return {};
    std::wstring folder;
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer, this call only asks for the type and the size in bytes.
    if (::RegQueryValueExW(key, L"DefaultInstance", nullptr, &type, nullptr, &size) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(wchar_t)) {
        // Registry strings may lack a terminator, hence the spare element. "C:\F" stored with its
        // terminator is 10 bytes: 6 elements here, 5 after the read, 4 once cut at the null.
        folder.assign(size / sizeof(wchar_t) + 1, L'\0');
        DWORD read = size;
        // A value that grew since the size was asked fails here and counts as no instance.
        if (::RegQueryValueExW(key, L"DefaultInstance", nullptr, &type,
                               reinterpret_cast<BYTE*>(folder.data()), &read) == ERROR_SUCCESS) {
            folder.resize(read / sizeof(wchar_t));
            if (const std::size_t end = folder.find(L'\0'); end != std::wstring::npos)
                folder.resize(end);
        } else {
            folder.clear();
        }
    }
    ::RegCloseKey(key);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return folder;
}

} // namespace

std::vector<std::string> firebirdClientFolders()
{
    // Order is priority: a client beside the program comes before the installed instance.
    std::vector<std::string> folders;
    if (const std::wstring own = win32::executableFolder(); !own.empty())
        folders.push_back(win32::narrow(own));
    if (const std::wstring instance = defaultFirebirdInstance(); !instance.empty())
        folders.push_back(win32::narrow(instance));
    return folders;
}

} // namespace sismed::platform
