// Program libraries on POSIX systems: dlopen.
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace sismed::platform {

namespace {

std::string lastDlError()
{
    // dlerror() clears the pending message as it returns it and gives null when there is none; a
    // std::string must not be built from null.
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown error";
}

} // namespace

// Where the file is looked for makes no difference to dlopen: a name
// without "/" goes through the system's search, any other is the path.
bool SharedLibrary::load(const std::string& file, bool /*systemSearch*/, std::string& reason)
{
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) {
        loadedFrom_ = file;
        return true;
    }
    reason = lastDlError();
    return false;
}

void SharedLibrary::unload(void* handle)
{
    ::dlclose(handle);
}

void* SharedLibrary::symbol(const char* symbol) const
{
    // After keep() the handle is null and this returns null, so addresses have to be fetched
    // before that call.
    return handle_ != nullptr ? ::dlsym(handle_, symbol) : nullptr;
}

std::vector<std::string> firebirdClientFolders()
{
    return {};
}

} // namespace sismed::platform
