// POSIX file names: "/" separates, every other byte is part of a name.
#include "platform/file_names.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

namespace sismed::platform {

bool isPathSeparator(char c)
{
    return c == '/';
}

// Both parts are views into the caller's buffer, so they must not outlive it.
PathParts splitPath(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {{}, path};
    // With "/a" the slash is at 0, so the folder is "/" and not empty.
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool startsWithDrive(std::string_view /*path*/)
{
    return false;
}

std::optional<std::string> nameProblem(std::string_view /*name*/, NameUse /*use*/)
{
    return std::nullopt;
}

std::size_t nameLength(std::string_view name)
{
    return name.size();
}

std::string_view nameLengthUnit()
{
    return "bytes";
}

std::optional<std::size_t> longestName(const std::string& folder)
{
    // pathconf() returns -1 both for no limit and for an error, and only an error sets errno;
    // without this reset, a stale value would turn "no limit" into NAME_MAX.
    errno = 0;
    const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (longest > 0)
        return static_cast<std::size_t>(longest);
    if (errno == 0)
        return std::nullopt; // no limit
    return NAME_MAX;
}

} // namespace sismed::platform
