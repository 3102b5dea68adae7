#include "app/install_dir.h"

#ifdef _WIN32
#include "app/install_dir_win.h"
#endif

namespace sismed::app {

std::unique_ptr<InstallDirSource> makePlatformInstallDirSource()
{
#ifdef _WIN32
    return std::make_unique<RegistryInstallDirSource>();
#else
    return std::make_unique<XdgInstallDirSource>();
#endif
}

} // namespace sismed::app
