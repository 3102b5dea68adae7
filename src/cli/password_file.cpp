#include "cli/password_file.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "cli/console.h"
#include "report/text.h"

namespace sismed::cli {

using namespace platform;

namespace {

// The first line of the password file, without its CR LF or LF. Only a
// regular file is read, and only its first line: at most kPasswordLineMax
// bytes, no NUL. Warns on `err` when other users may read the file.
// Nothing, and `refusal` set, when the file cannot give a password.
std::optional<std::string> readPasswordFile(const std::string& path, std::ostream& err,
                                            std::string& refusal)
{
    const std::string shown = printable(path);
    InputFile file(path);
    if (!file.isOpen()) {
        refusal = "no se pudo leer el archivo de la clave " + shown + ": " + file.error();
        return std::nullopt;
    }
    if (file.readableByOthers()) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", file.permissions());
        printMessage(err, kMessagePrefix,
                     "advertencia: el archivo de la clave " + shown +
                         " lo pueden leer otros usuarios (permisos " + mode + "); use chmod 600");
    }

    // One byte more than the longest line: a line that fills the buffer
    // without its end is too long.
    char bytes[kPasswordLineMax + 1];
    std::size_t size = 0;
    const char* lineEnd = nullptr;
    while (size < sizeof bytes && !lineEnd) {
        const long n = file.read(bytes + size, sizeof bytes - size);
        if (n < 0) {
            wipe(bytes, size);
            refusal = "no se pudo leer el archivo de la clave " + shown + ": " + file.error();
            return std::nullopt;
        }
        if (n == 0)
            break;
        lineEnd = static_cast<const char*>(std::memchr(bytes + size, '\n', static_cast<std::size_t>(n)));
        size += static_cast<std::size_t>(n);
    }
    std::optional<std::string> password;
    std::size_t length = lineEnd ? static_cast<std::size_t>(lineEnd - bytes) : size;
    if (length > kPasswordLineMax) {
        refusal = "la clave del archivo " + shown + " pasa de " + std::to_string(kPasswordLineMax) +
                  " bytes";
    } else if (std::memchr(bytes, '\0', length)) {
        refusal = "la clave del archivo " + shown + " contiene un byte nulo";
    } else {
        if (length > 0 && bytes[length - 1] == '\r')
            --length;
        password.emplace(bytes, length);
    }
    wipe(bytes, sizeof bytes);
    return password;
}

} // namespace

bool takePassword(const Options& options, std::optional<std::string>& passwordVariable,
                  std::ostream& err, std::string& password)
{
    if (options.passwordFile) {
        std::string refusal;
        std::optional<std::string> read = readPasswordFile(*options.passwordFile, err, refusal);
        if (passwordVariable)
            wipe(*passwordVariable);
        if (!read) {
            usageError(err, refusal);
            return false;
        }
        password = std::move(*read);
    } else if (passwordVariable) {
        password = std::move(*passwordVariable);
    } else {
        usageError(err, "falta la clave: póngala en el archivo de --password-file o en la variable "
                        "de entorno " +
                            std::string(kPasswordVariable));
        return false;
    }
    if (password.empty()) {
        usageError(err, options.passwordFile
                            ? "la clave está vacía en el archivo " + printable(*options.passwordFile)
                            : "la clave de " + std::string(kPasswordVariable) + " está vacía");
        return false;
    }
    return true;
}

} // namespace sismed::cli
