#pragma once
// How sismed-export's runs end: its exit codes, what leads to each (an
// error by its kind, or an ending that has no error object), the lines
// --help lists them with and the words that name a company's failure. Every
// exit code the program gives comes from the tables of exit_codes.cpp.
#include <string>
#include <string_view>

#include "report/error.h"

namespace sismed::cli {

enum ExitCode : int {
    kExitOk = 0,           // everything done (every file consistent, for --check)
    kExitInternal = 1,     // an unexpected internal error
    kExitUsage = 2,        // bad arguments
    kExitConnect = 3,      // the connection to a company database failed
    kExitConfig = 4,       // configuration missing or unusable (NIT, installation)
    kExitQuery = 5,        // a query on the company database failed
    kExitFile = 6,         // a report file could not be written
    kExitInconsistent = 7, // --check: a file is inconsistent or unreadable
    kExitCancelled = 8,    // the run was cancelled: a stop signal or --timeout
};

// The ways a run, a company's export or a check ends that no error object
// (sismed::Error) stands for. Unexpected stays the last.
enum class Ending {
    Done,                // everything done: every file written, or consistent
    ArgumentsRefused,    // an option or its value refused before anything runs
    PasswordRefused,     // no password, an empty one, or a password file that gives none
    OutputNotAFolder,    // --out names no folder
    BranchNotFound,      // the company has no branch that --branch names
    InstallationUnknown, // no installation directory, while --out or --server is left out
    NoServerEntry,       // SERVIDORES.cfg has no entry, while --server is left out
    NitMissing,          // the company has no NIT entry: nothing written
    StdoutUnwritable,    // the listing on stdout did not reach its reader
    FileInconsistent,    // --check: a file is inconsistent or could not be read
    Stopped,             // a stop signal or --timeout cancelled the run
    Unexpected,          // an exception that is not one of the program's errors
};

// The exit code of an error that ended a company's run, by its kind.
ExitCode exitCode(ErrorKind kind);
// The exit code of an ending.
ExitCode exitCode(Ending ending);

// The exit code of a run of several companies after one more company
// ended with `company`: the largest of their codes, whatever their order.
// (A run that a stop cut short ends with exitCode(Ending::Stopped) instead.)
ExitCode combinedCode(ExitCode soFar, ExitCode company);

// The exit codes as --help lists them: "Códigos de salida:", one entry
// per code ("  N  what it means") and the rule for a run of several
// companies, each line ending with a line break.
std::string exitCodesHelp();

// A company's failure of exit code `code` in a few words, as the summary
// of a run of several companies names it when the error has no cause of
// its own: "no se pudo conectar" for kExitConnect, "error interno" for a
// code that has no words.
std::string_view exitCodeWords(int code);

} // namespace sismed::cli
