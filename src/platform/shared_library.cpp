// What SharedLibrary does the same on every system; loading and unloading
// are the twins' (shared_library_posix.cpp, shared_library_win.cpp).
#include "platform/shared_library.h"

#include <utility>

namespace sismed::platform {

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
