#include "session/error_advice.h"

#include <vector>

#include "install/install_dir.h"
#include "install/server_list.h"
#include "report/period.h"
#include "report/text.h"

namespace sismed::session {

namespace {

// The fields of `shown` still empty, as the window labels them.
std::vector<std::string> emptyFields(const data::CompanyLogin& shown)
{
    std::vector<std::string> empty;
    if (shown.user.empty())
        empty.push_back("Usuario");
    if (shown.password.empty())
        empty.push_back("Clave");
    if (shown.company.empty())
        empty.push_back("Compañía");
    return empty;
}

// "A", "A y B", "A, B y C".
std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " y " : ", ";
        text += items[i];
    }
    return text;
}

std::string noCompanyAdvice(const std::optional<data::CompanyLogin>& shown)
{
    const std::string lead = "No hay ninguna compañía conectada: F2 exporta la compañía que se "
                             "conectó al salir de Compañía. ";
    if (!shown)
        return lead + "Escriba usuario, clave y compañía y pulse Enter en Compañía para "
                      "conectarla antes de exportar.";
    const std::vector<std::string> empty = emptyFields(*shown);
    if (empty.empty())
        return lead + "Pulse Enter en Compañía para conectarla y, cuando esté conectada, pulse "
                      "F2 de nuevo.";
    return lead + "Escriba " + joined(empty) +
           ", pulse Enter en Compañía para conectarla y, cuando esté conectada, pulse F2 de "
           "nuevo.";
}

std::string yearAdvice(ErrorCause cause)
{
    std::string rule = yearRule(cause);
    if (!rule.empty() && rule.compare(0, 2, "el") == 0)
        rule[0] = 'E';
    return rule + ". Corrija el campo Año y pulse F2 de nuevo.";
}

} // namespace

std::optional<std::string> errorAdvice(ErrorCause cause, const std::string& detail,
                                       const std::optional<data::CompanyLogin>& shown)
{
    switch (cause) {
    case ErrorCause::None:
        return std::nullopt;
    case ErrorCause::LoginRejected:
        return "El servidor de bases de datos no aceptó el usuario o la clave. Escríbalos de "
               "nuevo en Usuario y Clave y pulse Enter en Compañía para conectar; si no los "
               "conoce, pídalos al administrador del sistema.";
    case ErrorCause::ServerUnreachable:
        if (shown && install::isLocalEntry(shown->server))
            return "No se pudo abrir la base de datos en este equipo (" +
                   printable(shown->server) +
                   "): el servidor elegido es una carpeta de este equipo, que se lee con el "
                   "servidor de Firebird instalado aquí, y ese servidor no está funcionando o "
                   "no acepta conexiones. Compruebe que el servicio de Firebird de este equipo "
                   "esté iniciado y que la carpeta exista, y pulse Enter en Compañía para "
                   "conectar de nuevo; si sigue igual, avise al administrador del sistema.";
        return "No se pudo llegar al servidor de bases de datos: está apagado, no está en la red "
               "o no acepta conexiones. Compruebe el servidor elegido en Servidor y la red, y "
               "pulse Enter en Compañía para conectar de nuevo; si sigue igual, avise al "
               "administrador del sistema.";
    case ErrorCause::DatabaseNotFound:
        return "No se encontró la base de datos de la compañía, o no se pudo abrir. Revise el "
               "código escrito en Compañía y el servidor elegido en Servidor, y pulse Enter en "
               "Compañía para conectar de nuevo; si son correctos, avise al administrador del "
               "sistema.";
    case ErrorCause::CompanyCodeRefused:
        return "Corrija el código escrito en Compañía: es el nombre de la carpeta de la compañía "
               "en el servidor, como 01. Después pulse Enter en Compañía para conectar.";
    case ErrorCause::ConnectionLost:
        return "Se perdió la conexión con el servidor de bases de datos: el servidor se detuvo o "
               "la red se cortó. Cuando vuelvan a funcionar, pulse Enter en Compañía para "
               "conectar de nuevo y repita lo que estaba haciendo.";
    case ErrorCause::ConnectTimeout:
        return "Compruebe que el servidor de bases de datos esté encendido y que la red "
               "funcione, y pulse Enter en Compañía para conectar de nuevo; si sigue sin "
               "responder, avise al administrador del sistema.";
    case ErrorCause::ClientLibraryMissing:
        return "No se pudo cargar el cliente de Firebird (" + printable(detail) +
               "), que el programa necesita para leer las bases de datos. Pida al administrador "
               "del sistema que instale el cliente de Firebird en este equipo.";
    case ErrorCause::FolderNotWritable:
        return "No tiene permiso para crear archivos en la carpeta " + printable(detail) + ". " +
               install::folderPermissionAdvice();
    case ErrorCause::ReadOnlyFileSystem:
        return "La carpeta " + printable(detail) +
               " está en un disco o una unidad de solo lectura: no se puede crear ningún "
               "archivo en ella. Un administrador del equipo debe permitir la escritura en esa "
               "unidad o elegir otra carpeta como directorio de instalación; después pulse F2 "
               "de nuevo.";
    case ErrorCause::NoCompanyConnected:
        return noCompanyAdvice(shown);
    case ErrorCause::YearNotANumber:
    case ErrorCause::YearOutOfCalendar:
    case ErrorCause::YearNotPlain:
        return yearAdvice(cause);
    }
    return std::nullopt;
}

std::string errorBoxText(const std::exception& error,
                         const std::optional<data::CompanyLogin>& shown)
{
    const std::string own = platformErrorText(error.what());
    const auto* known = dynamic_cast<const Error*>(&error);
    if (!known)
        return own;
    const std::optional<std::string> lead = errorAdvice(known->cause(), known->detail(), shown);
    if (!lead)
        return own;
    return *lead + "\n\n" + own;
}

Field fieldToCorrect(const std::exception& error, const std::optional<data::CompanyLogin>& shown)
{
    const auto* known = dynamic_cast<const Error*>(&error);
    if (!known)
        return Field::None;
    switch (known->cause()) {
    case ErrorCause::LoginRejected:
        return Field::Password;
    case ErrorCause::DatabaseNotFound:
    case ErrorCause::CompanyCodeRefused:
        return Field::Company;
    case ErrorCause::ServerUnreachable:
    case ErrorCause::ConnectTimeout:
        return Field::Server;
    case ErrorCause::YearNotANumber:
    case ErrorCause::YearOutOfCalendar:
    case ErrorCause::YearNotPlain:
        return Field::Year;
    case ErrorCause::NoCompanyConnected:
        if (shown && shown->user.empty())
            return Field::User;
        if (shown && shown->password.empty())
            return Field::Password;
        return Field::Company;
    default:
        return Field::None;
    }
}

} // namespace sismed::session
