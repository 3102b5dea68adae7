#pragma once
// The export run behind F2 and the command-line exporter: reads the NIT,
// checks the period, runs both report procedures and writes the sales price
// file and then the purchase price file.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report_file.h"
#include "rows.h"

namespace sismed {

// What the operator chose for this run.
struct ExportRequest {
    std::string yearText;            // as typed
    std::optional<int> startMonth;   // empty when the field is empty
    std::optional<int> endMonth;
    std::string branchId = "0";      // idsucursal
    std::string branchName;          // SUCU_NOMBRE of the chosen branch, as delivered
    int branchCharset = charset::None; // the character set of those bytes
};

// What the run needs from the program around it (window or command line).
class ExportEnvironment {
public:
    virtual ~ExportEnvironment() = default;
    // The installation directory, looked up anew on every call; empty when
    // unknown (the caller has already told the operator why, if it must).
    virtual std::string installDir() = 0;
    // The configured NIT ("CONTABILIDAD"/"GENERAL"/"NIT COMPANIA"), or
    // nothing when the entry is missing (its dialog has been shown). Throws
    // when the configuration is not loaded.
    virtual std::optional<std::string> companyNit() = 0;
    // The NIT check digit.
    virtual int checkDigit(const std::string& nit) = 0;
    // Runs the query text on the company database and returns its rows bound
    // to the columns of `kind`; throws sismed::Error (with the result set's
    // name first) when the query or the binding fails.
    virtual std::unique_ptr<RowSource> openReport(FileKind kind, const std::string& sql) = 0;
    // A file's full path, composed and checked, before its report runs and
    // before anything of it is written. May throw to stop the run there.
    virtual void fileNamed(FileKind /*kind*/, const std::string& /*path*/) {}
    // Progress while a file's rows stream in.
    virtual void rowsWritten(FileKind /*kind*/, std::int64_t /*rows*/) {}
    // A file is complete and in place (also when a later step then fails).
    virtual void fileWritten(const WrittenFile& /*file*/) {}
};

// A NIT the files can carry: 1 to 15 decimal digits.
bool validNit(std::string_view nit);

// "SELECT * FROM REP_PRECIOS_SISMED('2018',1,3,0)" and its purchase twin.
std::string reportQuery(FileKind kind, const std::string& yearText, int startMonth,
                        int endMonth, const std::string& branchId);

struct ExportOutcome {
    bool completed = false;           // false: stopped after the NIT dialog
    std::vector<WrittenFile> files;   // sales first, then purchases
};

// Runs the whole export. Returns {completed=false} at once when the NIT entry
// is missing. Checks the months, the year, the NIT, the branch id and the
// branch name before any query runs or any file is written. Throws
// sismed::Error with the operator's text when a check or a step fails; files
// already committed stay, nothing half-written remains.
ExportOutcome runExport(ExportEnvironment& env, const ExportRequest& request);

} // namespace sismed
