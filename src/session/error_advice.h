#pragma once
// What the window's error box says for an error that ended a handler, and
// what sismed-export adds to the message of an error of the same causes. For
// the errors an operator can do something about (the login, the server,
// the company's database, the connection, the client library, a folder
// that may not be written, F2 with no company connected, the year), the
// box says first, in Spanish, what happened and what to do; then, after a
// blank line, the error's own text unchanged (the database client's or the
// system's words, which support staff search for). Every other error shows
// its own text alone. The choice goes by the error's cause
// (sismed::ErrorCause), never by its text, and by what the window showed
// when the error came (the server entry, which fields were typed).
//
// It also says which field the operator corrects next (fieldToCorrect):
// the window puts the focus there once the box is closed.
#include <exception>
#include <optional>
#include <string>

#include "data/data_module.h"
#include "report/error.h"

namespace sismed::session {

// A field of the window that an error's box sends the operator to.
enum class Field {
    None, // the focus stays where it was
    Server,
    User,
    Password,
    Company,
    Year,
};

// The Spanish lead for `cause`, with `detail` (the folder, the library)
// where the cause has one; nothing for ErrorCause::None. `shown` is the
// company the window showed (server entry, company code, user, password as
// typed) when the handler ran for one: with it, a server that cannot be
// reached on this machine's own folder and F2 with nothing connected get
// the lead that fits what was typed.
std::optional<std::string> errorAdvice(ErrorCause cause, const std::string& detail,
                                       const std::optional<data::CompanyLogin>& shown = {});

// What sismed-export says after the text of an error with `cause`, as the
// message's last line: what happened in the window's words, then what to do
// in the command line's terms (its options, the run's server entry: where
// it came from is `serverSource`, "--server" or the SERVIDORES.cfg it was
// read from). Nothing for ErrorCause::None and for the causes a
// command-line run does not meet.
std::optional<std::string> commandLineAdvice(ErrorCause cause, const std::string& detail,
                                             const std::string& serverSource);

// The box's text for `error`: errorAdvice of its cause, a blank line and
// platformErrorText of its text; or that text alone when there is no lead
// (no cause, or not a sismed::Error).
std::string errorBoxText(const std::exception& error,
                         const std::optional<data::CompanyLogin>& shown = {});

// The field to correct after `error`: Clave for a refused login (the user
// rarely is what is wrong), Compañía for a company database that is not
// there, Servidor for a server that cannot be reached or does not answer,
// Año for a year that is no year; for F2 with nothing connected, the first
// of Usuario, Clave and Compañía left empty in `shown`, else Compañía
// (where Enter connects). Field::None for anything else.
Field fieldToCorrect(const std::exception& error,
                     const std::optional<data::CompanyLogin>& shown = {});

} // namespace sismed::session
