// Linux and the other POSIX systems: the installation directory comes from
// the system settings file (install_dir_xdg.cpp).
#include "install/install_dir.h"

namespace sismed::install {

std::unique_ptr<InstallDirSource> makePlatformInstallDirSource()
{
    return std::make_unique<XdgInstallDirSource>();
}

} // namespace sismed::install
