#pragma once
// The command line of sismed-export: its options, their checks and the
// exit codes the program ends with.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/period.h"

namespace sismed::cli {

using sismed::Period;

// Exit codes, also listed by --help.
enum ExitCode : int {
    kExitOk = 0,          // everything done (every file consistent, for --check)
    kExitInternal = 1,    // an unexpected internal error
    kExitUsage = 2,       // bad arguments
    kExitConnect = 3,     // the connection to a company database failed
    kExitConfig = 4,      // configuration missing or unusable (NIT, installation)
    kExitQuery = 5,       // a query on the company database failed
    kExitFile = 6,        // a report file could not be written
    kExitInconsistent = 7, // --check: a file is inconsistent or unreadable
    kExitCancelled = 8,   // the run was cancelled: a stop signal or --timeout
};

inline constexpr std::string_view kProgramName = "sismed-export";
inline constexpr std::string_view kPasswordVariable = "SISMED_PASSWORD";
// The largest --timeout (a day) and --connect-timeout (an hour), in seconds.
inline constexpr int kTimeoutMax = 86400;
inline constexpr int kConnectTimeoutMax = 3600;

struct Options {
    enum class Mode { Export, Check, Help, Version };
    Mode mode = Mode::Export;

    std::optional<std::string> server;
    std::optional<std::string> user;
    std::optional<std::string> passwordFile;
    std::vector<std::string> companies;
    std::optional<std::string> year; // checked: 1 to 4 digits, 1..9999
    std::optional<int> from;         // checked: 1..12
    std::optional<int> to;           // checked: 1..12, only with from
    std::optional<std::string> branch;
    std::optional<std::string> out;
    std::optional<int> timeout;        // checked: seconds, 1..kTimeoutMax
    std::optional<int> connectTimeout; // checked: seconds, 1..kConnectTimeoutMax
    bool compress = false;             // wire compression with the server

    std::vector<std::string> checkFiles;
};

struct ParsedArguments {
    Options options;
    // Non-empty when the arguments are refused: the one line to show
    // (without the program name). It never repeats the value of an unknown
    // option, so a password typed by mistake is not echoed.
    std::string error;
};

// Parses the arguments after the program name. Accepts "--name value" and
// "--name=value"; "--" ends the options. Checks every value that can be
// checked without the installation or a database.
ParsedArguments parseArguments(std::span<const std::string> args);

// The period a run exports: the window's start-up period (startPeriod of
// `currentYear`), with --year, --from and --to in place of its parts; the
// end month for --from alone as the window's month rule gives it (start + 2,
// at most 12). Both months are always given.
Period resolvePeriod(const Options& options, int currentYear);

// The text of --help (ends with a line break).
std::string helpText();
// The text of --version (ends with a line break).
std::string versionText();

} // namespace sismed::cli
