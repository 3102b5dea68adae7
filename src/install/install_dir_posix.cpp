// Linux and the other POSIX systems: the installation directory comes from
// the system settings file (install_dir_xdg.cpp).
#include "install/install_dir.h"

namespace sismed::install {

std::unique_ptr<InstallDirSource> makePlatformInstallDirSource()
{
    return std::make_unique<XdgInstallDirSource>();
}

std::string folderPermissionAdvice()
{
    // packaging/LEEME, "Quién puede exportar: el grupo sismed".
    return "Un administrador del equipo debe darle permiso de escritura en esa carpeta; con el "
           "paquete instalado, basta con que lo agregue al grupo sismed (sudo adduser USUARIO "
           "sismed). El cambio vale desde su próxima sesión: cierre la sesión, vuelva a entrar "
           "y pulse F2 de nuevo.";
}

} // namespace sismed::install
