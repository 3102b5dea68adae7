// Program libraries on POSIX systems: dlopen.
#include "platform/shared_library.h"
#include "platform/file_names.h"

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

SharedLibrary::SharedLibrary(const std::string& name, const std::vector<std::string>& folders)
{
    std::string tried;
    std::string reason;
    const auto attempt = [&](const std::string& file) {
        // RTLD_NOW resolves undefined functions here, so a missing one fails this attempt instead
        // of a later call; RTLD_LOCAL keeps the library's symbols from resolving references in
        // libraries loaded afterwards.
        handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            loadedFrom_ = file;
            return true;
        }
        reason = lastDlError();
        return false;
    };
    // dlopen searches the system's path only for a name without a slash, so the bare name comes
    // last, after each folder has failed.
    if (name.find('/') == std::string::npos) {
        for (const std::string& folder : folders) {
            const std::string file = joinPath(folder, name);
            if (attempt(file))
                return;
            tried += file + ", ";
        }
        if (attempt(name))
            return;
        tried += name + " in the system's library search path";
    } else {
        if (attempt(name))
            return;
        tried += name;
    }
    error_ = "tried " + tried + ": " + reason;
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
