/*
 * Turns a caught exception into the text of an error box by looking up Spanish advice for its
 * cause. errorBoxText takes the cause and detail from the exception, asks errorAdvice for a lead
 * and puts it before the exception's own text. An empty optional from errorAdvice is the signal to
 * show the own text alone. Nothing here keeps state or shows the box itself.
 */
#include "session/error_advice.h"

#include "report/text.h"

namespace sismed::session {

std::optional<std::string> errorAdvice(ErrorCause cause, const std::string& detail)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a cause added without its advice.
    switch (cause) {
    case ErrorCause::None:
        return std::nullopt;
    case ErrorCause::LoginRejected:
        return "El servidor de bases de datos no aceptó el usuario o la clave. Escríbalos de "
               "nuevo en Usuario y Clave y pulse Enter en Compañía para conectar; si no los "
               "conoce, pídalos al administrador del sistema.";
    case ErrorCause::ServerUnreachable:
        return "No se pudo llegar al servidor de bases de datos: está apagado, no está en la red "
               "o no acepta conexiones. Compruebe el servidor elegido en Servidor y la red, y "
               "pulse Enter en Compañía para conectar de nuevo; si sigue igual, avise al "
               "administrador del sistema.";
    case ErrorCause::DatabaseNotFound:
        return "No se encontró la base de datos de la compañía, o no se pudo abrir. Revise el "
               "código escrito en Compañía y el servidor elegido en Servidor, y pulse Enter en "
               "Compañía para conectar de nuevo; si son correctos, avise al administrador del "
               "sistema.";
    case ErrorCause::ConnectionLost:
        return "Se perdió la conexión con el servidor de bases de datos: el servidor se detuvo o "
               "la red se cortó. Cuando vuelvan a funcionar, pulse Enter en Compañía para "
               "conectar de nuevo y repita lo que estaba haciendo.";
    // This lead gives only the steps to take, without first saying what happened; the error's own
    // text still follows it in the box.
    case ErrorCause::ConnectTimeout:
        return "Compruebe que el servidor de bases de datos esté encendido y que la red "
               "funcione, y pulse Enter en Compañía para conectar de nuevo; si sigue sin "
               "responder, avise al administrador del sistema.";
    // The detail goes through printable because it lands in the middle of a sentence, where a raw
    // control character would disturb the text.
    case ErrorCause::ClientLibraryMissing:
        return "No se pudo cargar el cliente de Firebird (" + printable(detail) +
               "), que el programa necesita para leer las bases de datos. Pida al administrador "
               "del sistema que instale el cliente de Firebird en este equipo.";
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
    // Reached only when the cause matches none of the labels above; it is then treated like None.
    return std::nullopt;
}

std::string errorBoxText(const std::exception& error)
{
    const std::string own = platformErrorText(error.what());
    // The pointer form of the cast gives null for another exception type instead of throwing
    // std::bad_cast, so such errors keep just their own text.
    const auto* known = dynamic_cast<const Error*>(&error);
    if (!known)
        return own;
    const std::optional<std::string> lead = errorAdvice(known->cause(), known->detail());
    if (!lead)
        return own;
    return *lead + "\n\n" + own;
}

} // namespace sismed::session
