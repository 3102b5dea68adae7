#pragma once
// xdotool, the X server's keyboard and window list as the tests that drive
// a real window use them (Linux only).
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace sismed::test {

// Runs xdotool with `args`, at most 20 seconds; its output, or nothing when
// it failed.
inline std::optional<std::string> xdotool(std::vector<std::string> args)
{
    args.insert(args.begin(), {"/usr/bin/timeout", "20", "xdotool"});
    std::string output;
    if (runProgram(args, output) != 0)
        return std::nullopt;
    return output;
}

} // namespace sismed::test
