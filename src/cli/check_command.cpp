// sismed-export --check: each file read through the checker the export
// runs on every file it writes.
#include "cli/commands.h"

#include <optional>
#include <ostream>

#include "cli/exit_codes.h"
#include "report/report_check.h"
#include "report/report_file.h"
#include "report/text.h"

namespace sismed::cli {

int runCheckCommand(const std::vector<std::string>& files, std::ostream& out, std::ostream& err)
{
    bool consistent = true;
    for (const std::string& file : files) {
        const std::string shown = printable(file);
        // Each problem printed as it is found and then forgotten: memory
        // stays that of a record, however many problems the file holds.
        // stdout is flushed once the file is done, before anything goes to
        // stderr, and otherwise as its buffer fills.
        std::string error;
        const std::optional<std::size_t> found = listFileProblems(
            file, [&](const CheckProblem& problem) { out << formatProblem(shown, problem) << '\n'; },
            error);
        out << std::flush;
        if (!found) {
            printMessage(err, shown + ": ", "no se pudo leer el archivo: " + error);
            consistent = false;
            continue;
        }
        if (*found == 0)
            out << shown + ": correcto\n" << std::flush;
        consistent = consistent && *found == 0;
    }
    return exitCode(consistent ? Ending::Done : Ending::FileInconsistent);
}

} // namespace sismed::cli
