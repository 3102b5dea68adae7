// The error box's text by the error's cause: the Spanish lead first (what
// happened, what to do), a blank line, then the error's own text as it
// came, with the "." the box adds to it; errors without a cause show their
// text alone. And sismed-export's line for the same causes.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>

#include "error_capture.h"
#include "report/error.h"
#include "install/server_list.h"
#include "session/error_advice.h"

namespace sismed::session {
namespace {

// One error and the whole text its box must show. `box` is written out in full instead of being
// built from `text`, so a change in the wording of a lead or in the closing "." shows up as a
// failure.
struct AdviceCase {
    // Becomes part of the test's name, with anything but letters and digits turned into "_". Two
    // names must still differ after that, because gtest refuses duplicates.
    const char* name;
    ErrorKind kind;
    ErrorCause cause;
    // What the lead names for some causes: the library that did not load or the folder that
    // refused the file. It is empty where the lead needs no such value.
    std::string detail;
    std::string text; // the error's own text
    std::string box;  // what the box shows
};

// The rows also cover how the error's own text is closed. One ending in a word gets a ".", while
// one that already ends in "." or in ")" stays as it is, as in the rows for the connection lost
// and the missing client library. Line breaks inside the text are kept.
const AdviceCase kAdviceCases[] = {
    {"wrong user or password", ErrorKind::Connection, ErrorCause::LoginRejected, "",
     "Your user name and password are not defined. Ask your database administrator to set up a "
     "Firebird login.",
     "El servidor de bases de datos no aceptó el usuario o la clave. Escríbalos de nuevo en "
     "Usuario y Clave y pulse Enter en Compañía para conectar; si no los conoce, pídalos al "
     "administrador del sistema.\n\n"
     "Your user name and password are not defined. Ask your database administrator to set up a "
     "Firebird login."},
    // The client's lines stay as they are; the last one gets its ".".
    {"server not reachable", ErrorKind::Connection, ErrorCause::ServerUnreachable, "",
     "Unable to complete network request to host \"srv\".\nFailed to establish a "
     "connection.\nConnection refused",
     "No se pudo llegar al servidor de bases de datos: está apagado, no está en la red o no "
     "acepta conexiones. Compruebe el servidor elegido en Servidor y la red, y pulse Enter en "
     "Compañía para conectar de nuevo; si sigue igual, avise al administrador del sistema.\n\n"
     "Unable to complete network request to host \"srv\".\nFailed to establish a "
     "connection.\nConnection refused."},
    {"company database not found", ErrorKind::Connection, ErrorCause::DatabaseNotFound, "",
     "I/O error during \"open\" operation for file \"/srv/datos/09/varquel.fdb\"\nError while "
     "trying to open file\nNo such file or directory",
     "No se encontró la base de datos de la compañía, o no se pudo abrir. Revise el código "
     "escrito en Compañía y el servidor elegido en Servidor, y pulse Enter en Compañía para "
     "conectar de nuevo; si son correctos, avise al administrador del sistema.\n\n"
     "I/O error during \"open\" operation for file \"/srv/datos/09/varquel.fdb\"\nError while "
     "trying to open file\nNo such file or directory."},
    {"connection lost", ErrorKind::Query, ErrorCause::ConnectionLost, "",
     "CRepprecios: Error reading data from the connection.",
     "Se perdió la conexión con el servidor de bases de datos: el servidor se detuvo o la red "
     "se cortó. Cuando vuelvan a funcionar, pulse Enter en Compañía para conectar de nuevo y "
     "repita lo que estaba haciendo.\n\n"
     "CRepprecios: Error reading data from the connection."},
    // The program's own text already says what happened: the lead says
    // what to do.
    {"connect timeout", ErrorKind::Connection, ErrorCause::ConnectTimeout, "",
     "El servidor no respondió en 30 segundos; no se pudo conectar a srv:/datos/01/varquel.fdb.",
     "Compruebe que el servidor de bases de datos esté encendido y que la red funcione, y pulse "
     "Enter en Compañía para conectar de nuevo; si sigue sin responder, avise al administrador "
     "del sistema.\n\n"
     "El servidor no respondió en 30 segundos; no se pudo conectar a srv:/datos/01/varquel.fdb."},
    {"client library missing", ErrorKind::Connection, ErrorCause::ClientLibraryMissing,
     "libfbclient.so.2",
     "Unable to Load libfbclient.so.2 (tried libfbclient.so.2 in the system's library search "
     "path: libfbclient.so.2: cannot open shared object file: No such file or directory)",
     "No se pudo cargar el cliente de Firebird (libfbclient.so.2), que el programa necesita "
     "para leer las bases de datos. Pida al administrador del sistema que instale el cliente de "
     "Firebird en este equipo.\n\n"
     "Unable to Load libfbclient.so.2 (tried libfbclient.so.2 in the system's library search "
     "path: libfbclient.so.2: cannot open shared object file: No such file or directory)"},
    // The folder as people read it: a control character escaped.
    {"folder not writable", ErrorKind::File, ErrorCause::FolderNotWritable, "/srv/var\tquel",
     "No se pudo escribir el archivo /srv/var\\tquel/MED113MVEN20250331NI000800123456.txt: "
     "Permission denied",
     "No tiene permiso para crear archivos en la carpeta /srv/var\\tquel. Un administrador del "
     "equipo debe darle permiso de escritura en esa carpeta; con el paquete instalado, basta con "
     "que lo agregue al grupo sismed (sudo adduser USUARIO sismed). El cambio vale desde su "
     "próxima sesión: cierre la sesión, vuelva a entrar y pulse F2 de nuevo.\n\n"
     "No se pudo escribir el archivo /srv/var\\tquel/MED113MVEN20250331NI000800123456.txt: "
     "Permission denied."},
    {"read-only file system", ErrorKind::File, ErrorCause::ReadOnlyFileSystem, "/media/cd",
     "No se pudo escribir el archivo /media/cd/MED113MVEN20250331NI000800123456.txt: Read-only "
     "file system",
     "La carpeta /media/cd está en un disco o una unidad de solo lectura: no se puede crear "
     "ningún archivo en ella. Un administrador del equipo debe permitir la escritura en esa "
     "unidad o elegir otra carpeta como directorio de instalación; después pulse F2 de nuevo.\n\n"
     "No se pudo escribir el archivo /media/cd/MED113MVEN20250331NI000800123456.txt: Read-only "
     "file system."},
    {"company code refused", ErrorKind::Input, ErrorCause::CompanyCodeRefused, "",
     "El código de compañía no es válido: '../01'. No puede contener \"/\".",
     "Corrija el código escrito en Compañía: es el nombre de la carpeta de la compañía en el "
     "servidor, como 01. Después pulse Enter en Compañía para conectar.\n\n"
     "El código de compañía no es válido: '../01'. No puede contener \"/\"."},
    // Without the window's fields (the session gives them, SessionTest).
    {"no company connected", ErrorKind::Query, ErrorCause::NoCompanyConnected, "",
     "CConfiguracion: Cannot perform this operation on a closed dataset",
     "No hay ninguna compañía conectada: F2 exporta la compañía que se conectó al salir de "
     "Compañía. Escriba usuario, clave y compañía y pulse Enter en Compañía para conectarla "
     "antes de exportar.\n\n"
     "CConfiguracion: Cannot perform this operation on a closed dataset."},
    {"year not a number", ErrorKind::Input, ErrorCause::YearNotANumber, "",
     "'20x5' is not a valid integer value",
     "El año debe ser un número entero, escrito con cifras, como 2025. Corrija el campo Año y "
     "pulse F2 de nuevo.\n\n"
     "'20x5' is not a valid integer value."},
    {"year not plain", ErrorKind::Input, ErrorCause::YearNotPlain, "",
     "El año '02025' lleva signo o ceros a la izquierda",
     "El año se escribe solo con cifras, sin signo ni ceros a la izquierda, como 2025. Corrija "
     "el campo Año y pulse F2 de nuevo.\n\n"
     "El año '02025' lleva signo o ceros a la izquierda."},
    {"year out of the calendar", ErrorKind::Input, ErrorCause::YearOutOfCalendar, "",
     "Invalid argument to date encode",
     "El año debe estar entre 1 y 9999. Corrija el campo Año y pulse F2 de nuevo.\n\n"
     "Invalid argument to date encode."},
    // Without a cause the error's own text is the whole box, whatever its kind.
    {"Spanish text of the program", ErrorKind::Input, ErrorCause::None, "",
     "Escriba el usuario, la clave y la compañía antes de exportar.",
     "Escriba el usuario, la clave y la compañía antes de exportar."},
    {"client text without a cause", ErrorKind::Query, ErrorCause::None, "",
     "CRepprecios: Dynamic SQL Error\nSQL error code = -204\nProcedure unknown\nREP_PRECIOS_SISMED",
     "CRepprecios: Dynamic SQL Error\nSQL error code = -204\nProcedure unknown\n"
     "REP_PRECIOS_SISMED."},
};

// Carries no state of its own; each row of kAdviceCases becomes a separate test, so one wrong text
// does not hide the others.
class ErrorBox : public ::testing::TestWithParam<AdviceCase> {};

// Checks each row twice: as the error was first raised, and wrapped in a second error that takes
// its cause from the first. The second expected text is derived from `box`, so a row needs no
// extra column for it.
TEST_P(ErrorBox, LeadsWithWhatToDoAndKeepsTheErrorsOwnText)
{
    const AdviceCase& c = GetParam();
    const Error error(c.kind, c.text, c.cause, c.detail);
    EXPECT_EQ(errorBoxText(error), c.box);
    // An error passed on (another kind, its text with more in front) keeps
    // the lead of its cause.
    const Error passedOn(ErrorKind::Query, "CSubemp: " + c.text, error);
    const std::string box = errorBoxText(passedOn);
    // Where the error's own text begins in the box, counted from the end. For "'20x5' is not a
    // valid integer value" the text shown is 35 characters plus the ".", so `own` lies 36 bytes
    // before the end. The prefix "CSubemp: " is expected exactly there, after the lead and the
    // blank line. Without a cause there is no lead, `own` is 0 and the prefix opens the box.
    const std::size_t own = c.box.size() - platformErrorText(c.text).size();
    EXPECT_EQ(box, c.box.substr(0, own) + "CSubemp: " + c.box.substr(own));
}

INSTANTIATE_TEST_SUITE_P(Causes, ErrorBox, ::testing::ValuesIn(kAdviceCases),
                         [](const auto& info) {
                             // gtest accepts letters, digits and "_" in a parameter's name, so
                             // "year not a number" becomes "year_not_a_number". The cast to
                             // unsigned char is needed because isalnum is undefined for negative
                             // values, which a plain char may hold.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(ErrorBoxTest, EveryCauseHasALeadButNone)
{
    // Walks the enumeration by number, `Last` included, so a cause added before `Last` is tested
    // without touching this loop. This relies on the values running from 0 without gaps and on
    // `Last` naming the highest one.
    for (int i = 0; i <= static_cast<int>(ErrorCause::Last); ++i) {
        const auto cause = static_cast<ErrorCause>(i);
        SCOPED_TRACE(::testing::PrintToString(cause));
        // Every cause gets the same folder as its detail, whether its lead uses it or not.
        const std::optional<std::string> lead = errorAdvice(cause, "/srv/varquel");
        EXPECT_EQ(lead.has_value(), cause != ErrorCause::None);
        if (lead) {
            // One paragraph, ended as a sentence.
            EXPECT_EQ(lead->find('\n'), std::string::npos);
            // errorBoxText sets the lead apart with a blank line, so a line break inside it would
            // blur where the error's own text starts, and a missing "." would leave the sentence
            // open.
            EXPECT_EQ(lead->back(), '.');
        }
    }
}

// sismed-export's line for each cause: one line, a sentence, in the
// command line's terms: never a key or a field of the window. Only the
// causes a command-line run cannot meet have none.
TEST(CommandLineAdviceTest, EveryCauseItMeetsHasALineWithoutTheWindowsKeys)
{
    // Same walk over the causes as for the box, this time with a folder that holds a raw tab and
    // the server given as "--server". A tab is not a line break, so its escaping is checked
    // separately after the loop.
    for (int i = 0; i <= static_cast<int>(ErrorCause::Last); ++i) {
        const auto cause = static_cast<ErrorCause>(i);
        SCOPED_TRACE(::testing::PrintToString(cause));
        const std::optional<std::string> line =
            commandLineAdvice(cause, "/srv/var\tquel", "--server");
        // NoCompanyConnected has a lead in the window but no line here, so the two functions
        // differ in which causes they answer.
        EXPECT_EQ(line.has_value(),
                  cause != ErrorCause::None && cause != ErrorCause::NoCompanyConnected);
        // Nothing to inspect for the two causes without a line, and the checks below dereference
        // it.
        if (!line)
            continue;
        EXPECT_EQ(line->find('\n'), std::string::npos);
        EXPECT_EQ(line->back(), '.');
        // Keys, verbs and field names that make sense in front of the window alone. " en Compañía"
        // and " en Servidor" carry their leading words, so a line may still speak of the company
        // or the server without pointing at the field.
        for (const char* windowWord : {"F2", "Enter", "pulse", "campo", " en Compañía",
                                       " en Servidor", "Usuario y Clave"})
            EXPECT_EQ(line->find(windowWord), std::string::npos) << windowWord << ": " << *line;
    }
    // The folder as people read it, the server entry as the run got it.
    EXPECT_NE(commandLineAdvice(ErrorCause::FolderNotWritable, "/srv/var\tquel", "--server")
                  ->find("/srv/var\\tquel"),
              std::string::npos);
    // The third argument appears as given, in parentheses. It describes where the server came
    // from, which may be an option or, as here, an entry of a list.
    EXPECT_NE(commandLineAdvice(ErrorCause::DatabaseNotFound, "", "la primera entrada de /x/S.cfg")
                  ->find("(la primera entrada de /x/S.cfg)"),
              std::string::npos);
}

// A server that cannot be reached: on a folder of this machine the lead
// speaks of this machine's Firebird server, not of the network.
TEST(ErrorBoxTest, AServerOfThisMachineIsNotSentToTheNetwork)
{
    // The client's text is the same for all four servers and itself speaks of a network request,
    // so the choice of lead has to come from the server entry and not from the words of the error.
    const Error error(ErrorKind::Connection,
                      "Unable to complete network request to host \"xnet://Global\\FIREBIRD\".",
                      ErrorCause::ServerUnreachable);
    // The lead as given without a login. It is the expected opening for entries with a host, so
    // its wording is not repeated here.
    const std::string network = errorAdvice(ErrorCause::ServerUnreachable, "").value();
    const struct {
        const char* server;
        bool local;
    } cases[] = {{"c:\\varquel", true}, {"/var/lib/firebird/varquel", true},
                 {"srv:c:\\varquel", false}, {"localhost:/var/lib/firebird/varquel", false}};
    // Two paths without a host and two with one. "localhost:" counts as a host although it is the
    // same machine, so it keeps the network lead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        // The login as the window's fields show it: server, company, user and password, in that
        // order. The server is what varies between the cases.
        const data::CompanyLogin shown{c.server, "01", "SISMED", "clave"};
        const std::string box = errorBoxText(error, shown);
        // An entry with a host must open with the unchanged general lead, followed by the blank
        // line. The checks after this block are for local entries.
        if (!c.local) {
            EXPECT_TRUE(box.starts_with(network + "\n\n")) << box;
            continue;
        }
        // The local lead names the entry in parentheses, so the operator sees which folder was
        // tried.
        EXPECT_TRUE(box.starts_with("No se pudo abrir la base de datos en este equipo (" +
                                    std::string(c.server) + "): "))
            << box;
        EXPECT_NE(box.find("servicio de Firebird de este equipo"), std::string::npos) << box;
        // Searched in the whole box, the client's text included. That text says "network" in
        // English, so it cannot match the Spanish words.
        EXPECT_EQ(box.find(" la red"), std::string::npos) << box;
        // Swapping the lead must not touch what follows it: the blank line and the error's own
        // text, closed as in any other box.
        EXPECT_TRUE(box.ends_with("\n\n" + platformErrorText(error.what()))) << box;
    }
}

// Which server entries are a folder of this machine (no host).
TEST(LocalEntry, Table)
{
    // The cases turn on what stands before the first colon or slash. One letter is a drive, so
    // "c:" is local, while the two letters of "cc:/datos" are a host. "/srv/a:b" starts with a
    // slash, so its colon belongs to the path. Two leading slashes or backslashes name a server.
    // Of the protocol prefixes, xnet is local in either case of its letters, while inet, inet4 and
    // wnet are not. An empty entry or a bare name has no host and counts as local.
    const struct {
        const char* entry;
        bool local;
    } cases[] = {
        {"c:\\varquel", true},
        {"C:\\Varquel\\Datos", true},
        {"d:/varquel", true},
        {"c:", true},
        {"/var/lib/firebird/varquel", true},
        {"/srv/a:b", true},
        {"varquel", true},
        {"", true},
        {"xnet://c:\\varquel", true},
        {"XNET://c:\\varquel", true},
        {"srv:c:\\varquel", false},
        {"srv:/var/lib/firebird/varquel", false},
        {"localhost:/var/lib/firebird/varquel", false},
        {"127.0.0.1:c:\\varquel", false},
        {"srv/3051:/datos", false},
        {"[::1]:/datos", false},
        {"inet://srv/datos", false},
        {"inet4://srv:3050/datos", false},
        {"wnet://srv/datos", false},
        {"\\\\srv\\datos", false},
        {"//srv/datos", false},
        {"cc:/datos", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(install::isLocalEntry(c.entry), c.local);
    }
}

// Where the focus goes once the box is closed: the field that is wrong.
TEST(ErrorBoxTest, SendsTheOperatorToTheFieldToCorrect)
{
    // Nothing is left blank here, so the cases using it show which field follows from the cause
    // itself.
    const data::CompanyLogin typed{"srv:/datos", "01", "SISMED", "clave"};
    const struct {
        ErrorCause cause;
        // What the window's fields hold when the box closes, or nothing when that is not known. In
        // the cases below it changes the answer for NoCompanyConnected, where a blank field has to
        // be filled before connecting: the user comes first, then the password. With both filled,
        // or without a login, the focus goes to the company, where connecting starts.
        std::optional<data::CompanyLogin> shown;
        // Field::None means there is nothing to correct in the window, as with a lost connection
        // or a folder that cannot be written.
        Field field;
    } cases[] = {
        {ErrorCause::LoginRejected, typed, Field::Password},
        {ErrorCause::DatabaseNotFound, typed, Field::Company},
        {ErrorCause::CompanyCodeRefused, typed, Field::Company},
        {ErrorCause::ServerUnreachable, typed, Field::Server},
        {ErrorCause::ConnectTimeout, typed, Field::Server},
        {ErrorCause::YearNotANumber, typed, Field::Year},
        {ErrorCause::YearOutOfCalendar, typed, Field::Year},
        {ErrorCause::YearNotPlain, typed, Field::Year},
        {ErrorCause::NoCompanyConnected, typed, Field::Company},
        {ErrorCause::NoCompanyConnected, data::CompanyLogin{"srv:/datos", "", "SISMED", ""},
         Field::Password},
        {ErrorCause::NoCompanyConnected, data::CompanyLogin{"srv:/datos", "", "", ""},
         Field::User},
        {ErrorCause::NoCompanyConnected, std::nullopt, Field::Company},
        {ErrorCause::ConnectionLost, typed, Field::None},
        {ErrorCause::FolderNotWritable, typed, Field::None},
        {ErrorCause::ReadOnlyFileSystem, typed, Field::None},
        {ErrorCause::None, typed, Field::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.cause));
        // Kind and text are the same in each case, even for the causes about the year or a file,
        // so the answer can depend on the cause and the login alone.
        EXPECT_EQ(fieldToCorrect(Error(ErrorKind::Connection, "x", c.cause), c.shown), c.field);
    }
    // An exception that is not an Error carries no cause, so no field is chosen even with a
    // complete login.
    EXPECT_EQ(fieldToCorrect(std::runtime_error("x"), typed), Field::None);
}

// These exceptions take the path of an error without a cause: no lead and no blank line, just the
// text closed with a ".".
TEST(ErrorBoxTest, OtherExceptionsShowTheirTextAlone)
{
    EXPECT_EQ(errorBoxText(std::runtime_error("std::bad_alloc")), "std::bad_alloc.");
    // An empty text stays empty; the closing "." is not added on its own.
    EXPECT_EQ(errorBoxText(std::runtime_error("")), "");
}

} // namespace
} // namespace sismed::session
