// The parts of file_names.h that are the same on every system.
#include "platform/file_names.h"

namespace sismed::platform {

std::string joinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (!path.empty() && !isPathSeparator(path.back()))
        path += kPathSeparator;
    path += name;
    return path;
}

} // namespace sismed::platform
