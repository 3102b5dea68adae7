#pragma once
// What the Windows twins of the platform layer share: text between the
// program's UTF-8 and the system's UTF-16, paths for the wide file calls,
// and the system's error codes as std::error_code. Windows only: included by
// the Windows twins of src/platform and by the few other files that exist
// only on Windows (the registry reader of the installation directory).
#ifndef _WIN32
#error "win32_support.h is for the Windows twins of the platform layer"
#endif

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

namespace sismed::platform::win32 {

// UTF-8 to UTF-16. Bytes that are not UTF-8 become U+FFFD each.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view wide);

// `path` for the wide file calls: widened, "/" turned into "\", and, when
// the whole path would pass the classic limit of 260 characters (MAX_PATH),
// made absolute and given the "\\?\" prefix ("\\?\UNC\" for a share), which
// lifts that limit. Nothing else of the path changes.
std::wstring widePath(std::string_view path);

// The category of the system's error codes (GetLastError()): its messages
// say what happened in plain words, and each code compares equal to the
// std::errc condition it stands for (ERROR_ACCESS_DENIED ==
// std::errc::permission_denied, ERROR_SHARING_VIOLATION ==
// std::errc::device_or_resource_busy, ...).
const std::error_category& systemErrors();
std::error_code errorFrom(DWORD code);
// errorFrom(GetLastError()).
std::error_code lastError();

// The folder of the running executable, with no separator at its end.
std::wstring executableFolder();

} // namespace sismed::platform::win32
