#pragma once
// The two commands of sismed-export: exporting the SISMED files of one or
// more companies, and checking files already written.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/options.h"

namespace sismed::cli {

// Exports both files for every company of `options` (mode Export), each
// company connected, exported and reported on its own. The password comes
// from the password file of `options` or else from `passwordVariable` (the
// value SISMED_PASSWORD had); it is wiped when the run ends. Writes one line
// per written file to `out` ("path<TAB>rows<TAB>total") and every message to
// `err`; shows the rows read so far on `err` when `showProgress`. A company
// whose file was already written in this run by another company (the same
// NIT) is refused before anything of it is written. An error whose cause is
// known (report/error.h) is followed by a line saying what to do; a run of
// several companies of which some failed ends with one line naming each of
// them and why ("sismed-export: 2 de 3 compañías fallaron: 02 (base de
// datos no encontrada), 05 (usuario o clave rechazados)"). Returns the exit
// code: the largest of the companies' codes (0 when all were exported).
//
// From its start to its end it takes SIGINT, SIGTERM and SIGHUP (one per
// process at a time): the first, or the time limit of options.timeout,
// stops the run (one line on `err`), cancels the current company's export
// (reported with the ExportCancelled text), starts no further company and
// makes the exit code kExitCancelled. A second signal, and a stopped run
// that stays in a connect or detach longer than
// RunStopper::kUninterruptibleWait, end the process at once with
// kExitCancelled (platform::leaveNow). The calling thread keeps the three
// signals blocked afterwards, and they do nothing to the process any more.
// The database client stays loaded: the caller shuts it down
// (data::shutdownClient()) once it has said everything, as runCommandLine
// does.
int runExportCommand(const Options& options, std::optional<std::string> passwordVariable,
                     std::ostream& out, std::ostream& err, bool showProgress);

// Checks every regular file; one line per problem ("FILE:LINE: problem") or
// "FILE: correcto" on `out`, unreadable files (a FIFO or a device among
// them, which are not read) on `err`; FILE is shown through printable().
// Returns 0 when every file is consistent, kExitInconsistent otherwise.
int runCheckCommand(const std::vector<std::string>& files, std::ostream& out, std::ostream& err);

// The whole program: takes SISMED_PASSWORD out of the environment, parses
// argv, runs the command, returns the exit code. A write to stdout that
// failed (a full disk, a closed pipe) is reported on stderr and turns an
// exit code 0 into kExitFile.
int runCommandLine(int argc, char** argv);

} // namespace sismed::cli
