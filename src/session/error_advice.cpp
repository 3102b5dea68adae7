#include "session/error_advice.h"

#include "report/text.h"

namespace sismed::session {

namespace {

// What happened, in the words both front ends lead with; what to do
// follows, in each front end's terms.
std::string whatHappened(ErrorCause cause, const std::string& detail)
{
    switch (cause) {
    case ErrorCause::LoginRejected:
        return "El servidor de bases de datos no aceptó el usuario o la clave.";
    case ErrorCause::ServerUnreachable:
        return "No se pudo llegar al servidor de bases de datos: está apagado, no está en la red "
               "o no acepta conexiones.";
    case ErrorCause::DatabaseNotFound:
        return "No se encontró la base de datos de la compañía, o no se pudo abrir.";
    case ErrorCause::ConnectionLost:
        return "Se perdió la conexión con el servidor de bases de datos: el servidor se detuvo o "
               "la red se cortó.";
    case ErrorCause::ClientLibraryMissing:
        return "No se pudo cargar el cliente de Firebird (" + printable(detail) +
               "), que el programa necesita para leer las bases de datos.";
    default:
        return {};
    }
}

const char* const kInstallClient =
    "Pida al administrador del sistema que instale el cliente de Firebird en este equipo.";

} // namespace

std::optional<std::string> errorAdvice(ErrorCause cause, const std::string& detail)
{
    const std::string what = whatHappened(cause, detail);
    switch (cause) {
    case ErrorCause::None:
        return std::nullopt;
    case ErrorCause::LoginRejected:
        return what + " Escríbalos de nuevo en Usuario y Clave y pulse Enter en Compañía para "
                      "conectar; si no los conoce, pídalos al administrador del sistema.";
    case ErrorCause::ServerUnreachable:
        return what + " Compruebe el servidor elegido en Servidor y la red, y pulse Enter en "
                      "Compañía para conectar de nuevo; si sigue igual, avise al administrador "
                      "del sistema.";
    case ErrorCause::DatabaseNotFound:
        return what + " Revise el código escrito en Compañía y el servidor elegido en Servidor, "
                      "y pulse Enter en Compañía para conectar de nuevo; si son correctos, avise "
                      "al administrador del sistema.";
    case ErrorCause::ConnectionLost:
        return what + " Cuando vuelvan a funcionar, pulse Enter en Compañía para conectar de "
                      "nuevo y repita lo que estaba haciendo.";
    case ErrorCause::ConnectTimeout:
        return "Compruebe que el servidor de bases de datos esté encendido y que la red "
               "funcione, y pulse Enter en Compañía para conectar de nuevo; si sigue sin "
               "responder, avise al administrador del sistema.";
    case ErrorCause::ClientLibraryMissing:
        return what + " " + kInstallClient;
    case ErrorCause::FolderNotWritable:
        return "No tiene permiso para crear archivos en la carpeta " + printable(detail) +
               ". Un administrador del equipo debe darle permiso de escritura en esa carpeta; "
               "después pulse F2 de nuevo.";
    case ErrorCause::NoCompanyConnected:
        return "No hay ninguna compañía conectada. Escriba usuario, clave y compañía y pulse "
               "Enter para conectar antes de exportar.";
    case ErrorCause::YearNotANumber:
        return "El año debe ser un número entero, como 2025. Corrija el campo Año y pulse F2 de "
               "nuevo.";
    case ErrorCause::YearOutOfCalendar:
        return "El año debe estar entre 1 y 9999. Corrija el campo Año y pulse F2 de nuevo.";
    }
    return std::nullopt;
}

std::optional<std::string> commandLineAdvice(ErrorCause cause, const std::string& detail,
                                             const std::string& serverSource)
{
    const std::string what = whatHappened(cause, detail);
    switch (cause) {
    case ErrorCause::None:
    case ErrorCause::NoCompanyConnected: // every command-line export connects its company
        return std::nullopt;
    case ErrorCause::LoginRejected:
        return what + " Revise --user y la clave (el archivo de --password-file o la variable "
                      "SISMED_PASSWORD) y exporte de nuevo; si no los conoce, pídalos al "
                      "administrador del sistema.";
    case ErrorCause::ServerUnreachable:
        return what + " Compruebe la entrada de servidor (" + serverSource +
               ") y la red, y exporte de nuevo; si sigue igual, avise al administrador del "
               "sistema.";
    case ErrorCause::DatabaseNotFound:
        return what + " Revise el código de --company y la entrada de servidor (" + serverSource +
               "); si son correctos, avise al administrador del sistema.";
    case ErrorCause::ConnectionLost:
        return what + " Cuando vuelvan a funcionar, exporte de nuevo esta compañía.";
    case ErrorCause::ConnectTimeout:
        return "Compruebe que el servidor de bases de datos esté encendido y que la red "
               "funcione, y exporte de nuevo; en un enlace lento, dé más tiempo con "
               "--connect-timeout.";
    case ErrorCause::ClientLibraryMissing:
        return what + " " + kInstallClient;
    case ErrorCause::FolderNotWritable:
        return "No tiene permiso para crear archivos en la carpeta " + printable(detail) +
               ". Pida a un administrador del equipo permiso de escritura en esa carpeta, o "
               "indique otra con --out, y exporte de nuevo.";
    case ErrorCause::YearNotANumber:
    case ErrorCause::YearOutOfCalendar:
        return "El año debe ser un número de 1 a 9999: corrija --year y exporte de nuevo.";
    }
    return std::nullopt;
}

std::string errorBoxText(const std::exception& error)
{
    const std::string own = platformErrorText(error.what());
    const auto* known = dynamic_cast<const Error*>(&error);
    if (!known)
        return own;
    const std::optional<std::string> lead = errorAdvice(known->cause(), known->detail());
    if (!lead)
        return own;
    return *lead + "\n\n" + own;
}

} // namespace sismed::session
