#pragma once
// The two commands of sismed-export: exporting the SISMED files of one or
// more companies, and checking files already written.
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/options.h"

namespace sismed::cli {

// Exports both files for every company of `options` (mode Export), each
// company connected, exported and reported on its own. Writes one line per
// written file to `out` ("path<TAB>rows<TAB>total") and every message to
// `err`; shows the rows read so far on `err` when `showProgress`. Returns the
// exit code: 0, or the code of the first failure.
int runExportCommand(const Options& options, std::ostream& out, std::ostream& err,
                     bool showProgress);

// Checks every file; one line per problem ("FILE:LINE: problem") or
// "FILE: correcto" on `out`, unreadable files on `err`. Returns 0 when every
// file is consistent, kExitInconsistent otherwise.
int runCheckCommand(const std::vector<std::string>& files, std::ostream& out, std::ostream& err);

// The whole program: parses argv, runs the command, returns the exit code.
int runCommandLine(int argc, char** argv);

} // namespace sismed::cli
