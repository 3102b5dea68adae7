#pragma once
// Program libraries loaded at run time (the database client), and where the
// Firebird client is looked for. Plain C++, the same interface on every
// system; the twins are shared_library_posix.cpp and shared_library_win.cpp,
// what they share is shared_library.cpp.
#include <string>
#include <vector>

namespace sismed::platform {

// The Firebird client library's name on this system.
#ifdef _WIN32
inline constexpr const char* kFirebirdClientLibrary = "fbclient.dll";
#else
inline constexpr const char* kFirebirdClientLibrary = "libfbclient.so.2";
#endif

// Said after the client's own error when a local path cannot be opened
// and no embedded engine comes with the client. On Windows the client
// without an engine (the one the package ships) opens a local path through
// a Firebird server running on the same computer (XNET), so that is what
// the operator should look at first.
#ifdef _WIN32
inline constexpr const char* kEmbeddedEngineMissing =
    "Una ruta local se abre con el servidor Firebird de este equipo o con el motor embebido, "
    "que no está junto a fbclient.dll (carpeta plugins): compruebe que el servicio de Firebird "
    "esté en marcha, o escriba la carpeta con el nombre del servidor (servidor:c:\\varquel).";
#else
inline constexpr const char* kEmbeddedEngineMissing =
    "El motor embebido de Firebird no está instalado (paquete firebird3.0-server-core): "
    "una ruta local sólo se abre con él.";
#endif

class SharedLibrary {
public:
    // Loads `name` (UTF-8). A bare name is looked for in each of `folders`
    // first, in order, then where the system looks for program libraries; a
    // name with a folder in it is loaded from there only. On failure
    // isLoaded() is false and error() says which files and folders were
    // tried and why the last one failed.
    explicit SharedLibrary(const std::string& name, const std::vector<std::string>& folders = {});
    // Unloads the library unless it was kept.
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isLoaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    // The file the library was loaded from, as the system names it.
    const std::string& loadedFrom() const { return loadedFrom_; }
    // The address of the exported `symbol`, or null.
    void* symbol(const char* symbol) const;
    // Keeps the library loaded for the rest of the process (a library whose
    // threads or exit handlers outlive this object).
    void keep() { handle_ = nullptr; }

private:
    // The twins' own: one attempt to load `file` (through the system's
    // search for libraries when `systemSearch`, the bare name), true when
    // loaded; else `reason` is the system's.
    bool load(const std::string& file, bool systemSearch, std::string& reason);
    // Gives the library back to the system.
    static void unload(void* handle);

    void* handle_ = nullptr;
    std::string error_;
    std::string loadedFrom_;
};

// The folders that the Firebird client is looked for in before the system's
// own search. On Windows: the folder of the running program, then the
// folder of the default Firebird instance that the registry names
// (HKEY_LOCAL_MACHINE\SOFTWARE\Firebird Project\Firebird Server\Instances,
// value DefaultInstance, 64-bit view). None elsewhere: the system's search
// (ld.so.conf, LD_LIBRARY_PATH) finds the packaged client.
std::vector<std::string> firebirdClientFolders();

} // namespace sismed::platform
