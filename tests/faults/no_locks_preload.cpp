// Loaded into sismed-export with LD_PRELOAD: the report folder's file
// system cannot lock, as NFS without its lock service answers flock(). Only
// the pair's lock files (".MED11x….lock") are refused; the database
// engine's own locks go to the real flock().
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

extern "C" int flock(int fd, int operation)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target);
    const std::string_view path(target, size > 0 ? std::size_t(size) : 0);
    const std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.starts_with(".MED11x") && name.ends_with(".lock")) {
        errno = ENOLCK;
        return -1;
    }
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}
