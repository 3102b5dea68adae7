#pragma once
// The command line of sismed-export: its options and their checks. The
// exit codes it ends with are in cli/exit_codes.h.
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/period.h"

namespace sismed::cli {

using sismed::Period;

inline constexpr std::string_view kProgramName = "sismed-export";
inline constexpr std::string_view kPasswordVariable = "SISMED_PASSWORD";
// What the program's own messages on stderr begin with.
inline const std::string kMessagePrefix = std::string(kProgramName) + ": ";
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

// A refusal of the arguments on `err`: "sismed-export: TEXT" and the line
// that points to --help.
void usageError(std::ostream& err, std::string_view text);

// The text of --help (ends with a line break).
std::string helpText();
// The text of --version (ends with a line break).
std::string versionText();

} // namespace sismed::cli
