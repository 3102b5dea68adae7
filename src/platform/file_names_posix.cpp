// POSIX file names: "/" separates, every other byte is part of a name.
#include "platform/file_names.h"

namespace sismed::platform {

bool isPathSeparator(char c)
{
    return c == '/';
}

PathParts splitPath(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {{}, path};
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

} // namespace sismed::platform
