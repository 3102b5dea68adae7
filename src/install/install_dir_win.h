#pragma once
// Registry back end of the installation directory (Windows only).
#include "app/install_dir.h"

namespace sismed::app {

class RegistryInstallDirSource : public InstallDirSource {
public:
    InstallDirLookup lookup() override;
};

} // namespace sismed::app
