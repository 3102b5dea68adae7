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
// (sismed::ErrorCause), never by its text.
#include <exception>
#include <optional>
#include <string>

#include "report/error.h"

namespace sismed::session {

// The Spanish lead for `cause`, with `detail` (the folder, the library)
// where the cause has one; nothing for ErrorCause::None.
std::optional<std::string> errorAdvice(ErrorCause cause, const std::string& detail);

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
std::string errorBoxText(const std::exception& error);

} // namespace sismed::session
