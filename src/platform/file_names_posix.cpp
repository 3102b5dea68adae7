// POSIX file names: "/" separates, every other byte is part of a name.
#include "platform/file_names.h"

namespace sismed::platform {

bool isPathSeparator(char c)
{
    return c == '/';
}

std::string_view baseName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> nameProblem(std::string_view /*name*/, NameUse /*use*/)
{
    return std::nullopt;
}

} // namespace sismed::platform
