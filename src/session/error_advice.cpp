/*
 * Turns the cause carried by an error into Spanish advice for the operator. The window goes
 * through errorBoxText, which puts the result of errorAdvice before the error's own text, and
 * fieldToCorrect, which picks the field to go back to; the command line has commandLineAdvice,
 * which speaks of options instead of fields and keys. Both advice functions take their opening
 * sentence from whatHappened, so a shared cause is described in the same words. Nothing is stored:
 * the result depends on the cause, its detail and what the caller passes in.
 */
#include "session/error_advice.h"

#include <vector>

#include "install/install_dir.h"
#include "install/server_list.h"
#include "report/period.h"
#include "report/text.h"

namespace sismed::session {

namespace {

// What happened, in the words both front ends lead with; what to do
// follows, in each front end's terms.
std::string whatHappened(ErrorCause cause, const std::string& detail)
{
    // `detail` is the client library for ClientLibraryMissing and the folder for the two folder
    // causes; the other cases ignore it. It passes through printable so that control characters in
    // a name or path cannot disturb the message.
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
    case ErrorCause::FolderNotWritable:
        return "No tiene permiso para crear archivos en la carpeta " + printable(detail) + ".";
    case ErrorCause::ReadOnlyFileSystem:
        return "La carpeta " + printable(detail) +
               " está en un disco o una unidad de solo lectura: no se puede crear ningún "
               "archivo en ella.";
    // Empty for causes whose callers write the entire advice themselves. A caller that starts with
    // this text for such a cause would begin its message with a blank, so a new cause that needs a
    // lead must get a case above.
    default:
        return {};
    }
}

// Shared by both front ends, since the remedy does not depend on how the export was started.
const char* const kInstallClient =
    "Pida al administrador del sistema que instale el cliente de Firebird en este equipo.";

// The fields of `shown` still empty, as the window labels them.
std::vector<std::string> emptyFields(const data::CompanyLogin& shown)
{
    // The order here is the order in which the advice lists the fields, and fieldToCorrect tests
    // them in the same order. Keep both alike, so that the field chosen is the first one named.
    std::vector<std::string> empty;
    if (shown.user.empty())
        empty.push_back("Usuario");
    if (shown.password.empty())
        empty.push_back("Clave");
    if (shown.company.empty())
        empty.push_back("Compañía");
    return empty;
}

std::string noCompanyAdvice(const std::optional<data::CompanyLogin>& shown)
{
    const std::string lead = "No hay ninguna compañía conectada: F2 exporta la compañía que se "
                             "conectó al salir de Compañía. ";
    // Without the window's values it is not known which fields are empty, so the advice names all
    // three.
    if (!shown)
        return lead + "Escriba usuario, clave y compañía y pulse Enter en Compañía para "
                      "conectarla antes de exportar.";
    const std::vector<std::string> empty = emptyFields(*shown);
    // With all three filled in, what remains is pressing Enter to connect. This case must come
    // before the sentence below, which would otherwise ask the operator to write an empty list.
    if (empty.empty())
        return lead + "Pulse Enter en Compañía para conectarla y, cuando esté conectada, pulse "
                      "F2 de nuevo.";
    // With the user filled in and the other two empty, the list reads "Clave y Compañía".
    return lead + "Escriba " + spanishList(empty) +
           ", pulse Enter en Compañía para conectarla y, cuando esté conectada, pulse F2 de "
           "nuevo.";
}

// The year rule as the first words of a sentence.
std::string yearRuleSentence(ErrorCause cause)
{
    // A rule that starts with "el" gets a capital E; any other beginning is kept. No final period
    // is added, because the callers continue the sentence differently: one with a period, the
    // other with a colon.
    std::string rule = yearRule(cause);
    if (!rule.empty() && rule.compare(0, 2, "el") == 0)
        rule[0] = 'E';
    return rule;
}

} // namespace

std::optional<std::string> errorAdvice(ErrorCause cause, const std::string& detail,
                                       const std::optional<data::CompanyLogin>& shown)
{
    // Computed before the switch for all causes; it is empty for those whatHappened does not word,
    // and their cases below do not use it.
    const std::string what = whatHappened(cause, detail);
    switch (cause) {
    case ErrorCause::None:
        return std::nullopt;
    case ErrorCause::LoginRejected:
        return what + " Escríbalos de nuevo en Usuario y Clave y pulse Enter en Compañía para "
                      "conectar; si no los conoce, pídalos al administrador del sistema.";
    case ErrorCause::ServerUnreachable:
        // A local folder gets its own text, without the common lead: that lead speaks of a server
        // that is off or not on the network, while here the Firebird service of this same computer
        // is what to check. When `shown` is absent the network wording is used.
        if (shown && install::isLocalEntry(shown->server))
            return "No se pudo abrir la base de datos en este equipo (" +
                   printable(shown->server) +
                   "): el servidor elegido es una carpeta de este equipo, que se lee con el "
                   "servidor de Firebird instalado aquí, y ese servidor no está funcionando o "
                   "no acepta conexiones. Compruebe que el servicio de Firebird de este equipo "
                   "esté iniciado y que la carpeta exista, y pulse Enter en Compañía para "
                   "conectar de nuevo; si sigue igual, avise al administrador del sistema.";
        return what + " Compruebe el servidor elegido en Servidor y la red, y pulse Enter en "
                      "Compañía para conectar de nuevo; si sigue igual, avise al administrador "
                      "del sistema.";
    case ErrorCause::DatabaseNotFound:
        return what + " Revise el código escrito en Compañía y el servidor elegido en Servidor, "
                      "y pulse Enter en Compañía para conectar de nuevo; si son correctos, avise "
                      "al administrador del sistema.";
    case ErrorCause::CompanyCodeRefused:
        return "Corrija el código escrito en Compañía: es el nombre de la carpeta de la compañía "
               "en el servidor, como 01. Después pulse Enter en Compañía para conectar.";
    case ErrorCause::ConnectionLost:
        return what + " Cuando vuelvan a funcionar, pulse Enter en Compañía para conectar de "
                      "nuevo y repita lo que estaba haciendo.";
    // whatHappened has no sentence for a timeout, so the advice starts directly with what to
    // check.
    case ErrorCause::ConnectTimeout:
        return "Compruebe que el servidor de bases de datos esté encendido y que la red "
               "funcione, y pulse Enter en Compañía para conectar de nuevo; si sigue sin "
               "responder, avise al administrador del sistema.";
    case ErrorCause::ClientLibraryMissing:
        return what + " " + kInstallClient;
    case ErrorCause::FolderNotWritable:
        return what + " " + install::folderPermissionAdvice();
    case ErrorCause::ReadOnlyFileSystem:
        return what + " Un administrador del equipo debe permitir la escritura en esa unidad o "
                      "elegir otra carpeta como directorio de instalación; después pulse F2 de "
                      "nuevo.";
    case ErrorCause::NoCompanyConnected:
        return noCompanyAdvice(shown);
    // The year plays no part in the connection, so the operator is sent back to F2 and not to
    // Enter in Compañía.
    case ErrorCause::YearNotANumber:
    case ErrorCause::YearOutOfCalendar:
    case ErrorCause::YearNotPlain:
        return yearRuleSentence(cause) + ". Corrija el campo Año y pulse F2 de nuevo.";
    }
    // The switch has no default, which lets a compiler that checks enum switches warn when a new
    // cause has no case. A value without a case gets no advice.
    return std::nullopt;
}

// Follows the same causes as errorAdvice, so a cause added to one usually needs a case in the
// other. `serverSource` goes into the sentence unchanged, in parentheses, to tell the operator
// which server entry to check.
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
    // Offers a remedy the window's advice does not mention: a longer limit through
    // --connect-timeout.
    case ErrorCause::ConnectTimeout:
        return "Compruebe que el servidor de bases de datos esté encendido y que la red "
               "funcione, y exporte de nuevo; en un enlace lento, dé más tiempo con "
               "--connect-timeout.";
    case ErrorCause::ClientLibraryMissing:
        return what + " " + kInstallClient;
    // The command line can name another folder for the run with --out, so that choice is offered
    // beside asking for permission.
    case ErrorCause::FolderNotWritable:
        return what + " Pida a un administrador del equipo permiso de escritura en esa carpeta, "
                      "o indique otra con --out, y exporte de nuevo.";
    case ErrorCause::ReadOnlyFileSystem:
        return what + " Indique otra carpeta con --out, o pida a un administrador del equipo "
                      "que permita la escritura en esa unidad, y exporte de nuevo.";
    case ErrorCause::CompanyCodeRefused:
        return "El código de --company es el nombre de la carpeta de la compañía en el "
               "servidor, como 01: corríjalo y exporte de nuevo.";
    case ErrorCause::YearNotANumber:
    case ErrorCause::YearOutOfCalendar:
    case ErrorCause::YearNotPlain:
        return yearRuleSentence(cause) + ": corrija --year y exporte de nuevo.";
    }
    return std::nullopt;
}

std::string errorBoxText(const std::exception& error,
                         const std::optional<data::CompanyLogin>& shown)
{
    const std::string own = platformErrorText(error.what());
    // Casting the pointer gives null instead of throwing when the exception is of another type.
    // Such an error carries no cause, so its own text is shown alone.
    const auto* known = dynamic_cast<const Error*>(&error);
    if (!known)
        return own;
    const std::optional<std::string> lead = errorAdvice(known->cause(), known->detail(), shown);
    // A cause without advice, such as None, also leaves the error's own text alone, with no blank
    // lines before it.
    if (!lead)
        return own;
    // The advice comes first and the technical text after an empty line, so the operator reads
    // what to do before the details.
    return *lead + "\n\n" + own;
}

// Field::None means there is no field to go to: the error carries no cause, or its cause is not
// tied to one. The choice should agree with the field that errorAdvice tells the operator to
// correct.
Field fieldToCorrect(const std::exception& error, const std::optional<data::CompanyLogin>& shown)
{
    const auto* known = dynamic_cast<const Error*>(&error);
    if (!known)
        return Field::None;
    switch (known->cause()) {
    // The server does not say which of the two was wrong; the advice names both, and the password
    // is the one chosen.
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
    // Goes to the first empty field: with an empty user and an empty password, the user. With both
    // filled in, or without `shown`, it is Compañía, where Enter makes the connection, even if the
    // company is already written.
    case ErrorCause::NoCompanyConnected:
        if (shown && shown->user.empty())
            return Field::User;
        if (shown && shown->password.empty())
            return Field::Password;
        return Field::Company;
    // A lost connection, a missing client library or a folder that cannot be written is not mended
    // by editing a field.
    default:
        return Field::None;
    }
}

} // namespace sismed::session
