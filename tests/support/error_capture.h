#pragma once
// The text a sismed::Error carries, for assertions on exact messages.
#include <functional>
#include <string>

#include "report/error.h"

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
