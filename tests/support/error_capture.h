#pragma once
// The text a sismed::Error carries, for assertions on exact messages.
#include <cstddef>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "report/error.h"

namespace sismed {

// A cause by its name in failure messages.
inline void PrintTo(ErrorCause cause, std::ostream* out)
{
    static const char* const kNames[] = {
        "None",           "LoginRejected",        "ServerUnreachable", "DatabaseNotFound",
        "ConnectionLost", "ConnectTimeout",       "ClientLibraryMissing",
        "FolderNotWritable", "NoCompanyConnected", "YearNotANumber",  "YearOutOfCalendar",
    };
    const auto index = static_cast<std::size_t>(cause);
    *out << (index < std::size(kNames) ? kNames[index] : "ErrorCause(?)");
}

} // namespace sismed

namespace sismed::test {

// The message of the sismed::Error that `action` throws ("<no error>" if
// none).
inline std::string errorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

} // namespace sismed::test
