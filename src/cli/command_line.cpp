// The program sismed-export from its start to its exit code: the standard
// streams and the password variable taken first, the arguments parsed, one
// command run, the listing on stdout checked, the database client shut
// down.
#include "cli/commands.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "data/connection.h"
#include "platform/process.h"
#include "report/text.h"

namespace sismed::cli {

using namespace platform;

namespace {

// Shuts the database client down. A connect still under way (its thread
// cannot be stopped) would hold the client's exit handlers: then the
// process leaves at once, with `code`.
void endClient(int code)
{
    if (!data::shutdownClient())
        leaveNow(code);
}

} // namespace

int runCommandLine(int argc, char** argv)
{
    // Descriptors 0, 1 and 2 first: no file opened from here on takes the
    // number of a standard descriptor that the program was started without.
    const StandardStreams closedAtStart = claimStandardStreams();
    // Taken out of the environment before anything else, whatever the mode.
    std::optional<std::string> passwordVariable =
        takeEnvironmentVariable(kPasswordVariable);

    ignoreBrokenPipeSignal();
    prepareConsole();
    // A stdout that was closed lists nothing: the run fails to list, as
    // with a stdout that cannot be written.
    StdoutBuffer stdoutBuffer(closedAtStart.output);
    std::ostream out(&stdoutBuffer);

    // UTF-8 whatever the system hands them over in; the program's name
    // is not one of them.
    std::vector<std::string> args = commandLineArguments(argc, argv);
    if (!args.empty())
        args.erase(args.begin());
    int code = exitCode(Ending::Unexpected);
    try {
        const ParsedArguments parsed = parseArguments(args);
        if (!parsed.error.empty()) {
            usageError(std::cerr, parsed.error);
            code = exitCode(Ending::ArgumentsRefused);
        } else {
            switch (parsed.options.mode) {
            case Options::Mode::Help:
                out << helpText() << std::flush;
                code = exitCode(Ending::Done);
                break;
            case Options::Mode::Version:
                out << versionText() << std::flush;
                code = exitCode(Ending::Done);
                break;
            case Options::Mode::Check:
                code = runCheckCommand(parsed.options.checkFiles, out, std::cerr);
                break;
            case Options::Mode::Export:
                secureProcess();
                code = runExportCommand(parsed.options, std::move(passwordVariable), out,
                                        std::cerr, stderrIsTerminal());
                break;
            }
        }
    } catch (const std::exception& e) {
        printMessage(std::cerr, kMessagePrefix, platformErrorText(e.what()));
        code = exitCode(Ending::Unexpected);
    }
    if (passwordVariable)
        wipe(*passwordVariable);

    // A listing that did not reach its reader is a failure, even when every
    // file was written.
    out.flush();
    if (stdoutBuffer.failed()) {
        printMessage(std::cerr, kMessagePrefix,
                     "no se pudo escribir la salida estándar: " + stdoutBuffer.errorText());
        if (code == exitCode(Ending::Done))
            code = exitCode(Ending::StdoutUnwritable);
    }
    // Last, once everything is said: it may leave at once.
    endClient(code);
    return code;
}

} // namespace sismed::cli
