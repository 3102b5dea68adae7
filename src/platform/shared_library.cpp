// What SharedLibrary does the same on every system: the order in which the
// library is looked for and what is said when it is not found, and owning
// it. Loading one file and unloading are the twins' (shared_library_posix.cpp,
// shared_library_win.cpp).
#include "platform/shared_library.h"
#include "platform/file_names.h"

#include <algorithm>
#include <utility>

namespace sismed::platform {

SharedLibrary::SharedLibrary(const std::string& name, const std::vector<std::string>& folders)
{
    std::string tried;
    std::string reason;
    if (std::none_of(name.begin(), name.end(), isPathSeparator)) {
        for (const std::string& folder : folders) {
            const std::string file = joinPath(folder, name);
            if (load(file, false, reason))
                return;
            tried += file + ", ";
        }
        if (load(name, true, reason))
            return;
        tried += name + " in the system's library search path";
    } else {
        if (load(name, false, reason))
            return;
        tried += name;
    }
    error_ = "tried " + tried + ": " + reason;
}

SharedLibrary::~SharedLibrary()
{
    if (handle_ != nullptr)
        unload(handle_);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      error_(std::move(other.error_)),
      loadedFrom_(std::move(other.loadedFrom_))
{
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept
{
    if (this != &other) {
        if (handle_ != nullptr)
            unload(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
        loadedFrom_ = std::move(other.loadedFrom_);
    }
    return *this;
}

} // namespace sismed::platform
