#pragma once
// The two SISMED files: their names and their bytes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "branch.h"
#include "error.h"
#include "nit.h"
#include "findings.h"
#include "forms.h"
#include "layout.h"
#include "period.h"
#include "rows.h"

namespace sismed {

// Everything a file's name and header need, the same for both files of a run.
struct ReportParams {
    std::string outputDir;  // as found, concatenated unchanged, the system's separator after it
    CheckedPeriod period;   // the export run checks the typed period (checkPeriod)
    std::string nit;        // as configured, not padded
    int checkDigit = 0;     // 0..9
    // When not all branches: the purchase header carries the name's bytes
    // as delivered, the file name carries the name decoded with its
    // character set.
    Branch branch;
};

// The branch name `bytes` (in the Firebird character set `charsetId`) as
// it becomes part of a file name: decoded to UTF-8 (decodeText). Throws
// sismed::Error "El nombre de la sucursal no puede formar parte del nombre
// de un archivo: " + the decoded name when it holds "/", "\\", a control
// character (C0, DEL, C1, U+2028/U+2029), a bidirectional control, one of
// < > : " | ? *, a byte the character set cannot read (U+FFFD), or is
// exactly "." or "..".
std::string branchFileText(std::string_view bytes, int charsetId);

// Full path of the file, in UTF-8: outputDir + the system's separator ("\"
// on Windows, "/" elsewhere) + prefix + year + MM + DD
// + "NI" + rellenaceros(nit, 12) [+ "SU" + branchFileText(branch)] +
// ".txt". Throws sismed::Error when the branch name cannot be part of a file
// name (see branchFileText), and likewise
// "El año no puede formar parte del nombre de un archivo: " + year text or
// "El NIT no puede formar parte del nombre de un archivo: " + NIT when one of
// them holds such a character.
std::string composeFileName(FileKind kind, const ReportParams& params);

// Why the system refused to create a file in its folder, as the error's
// cause: a missing right (EACCES, EPERM; ERROR_ACCESS_DENIED on Windows) is
// FolderNotWritable, a read-only file system or disk (EROFS;
// ERROR_WRITE_PROTECT on Windows) ReadOnlyFileSystem, anything else None.
ErrorCause createRefusalCause(const std::error_code& error);

struct WrittenFile {
    std::string path;
    std::int64_t rows = 0;
    // Hundredths; empty when no row has an amount (no rows, or all NULL).
    std::optional<std::int64_t> total;
    // What sismed-export --check finds in the file as it is in place, read
    // from its bytes as the writer wrote them (the file is not read back):
    // its first kListedFindings problems and how many there are in all. A
    // file holds what the procedures deliver, so a value that the checker
    // doubts (PRMIN above PRMAX, a MES outside the period, a CANAL or
    // COMERC of another length) is written and found here.
    std::vector<CheckProblem> findings;
    std::size_t findingCount = 0;
};

inline constexpr std::size_t kListedFindings = 10;

// Every problem sismed-export --check finds in the file at `path` (UTF-8;
// only a regular file is read), each
// handed to `problem` as soon as it is known, in checkReportFile's order,
// in memory bounded by a record whatever the file and however many
// problems it holds: the file is read twice (ReportFileCheck::headOnly,
// then ReportFileCheck::streaming), a piece at a time, and its problems of
// lines 0 and 1 (a few dozen at most) go first, after the first reading.
// Gives how many problems there are in all; nothing, and `unreadable` set,
// when it cannot be opened or read, or when its bytes changed between the
// two readings (some problems may have been handed on by then).
std::optional<std::size_t> listFileProblems(const std::string& path,
                                            const std::function<void(const CheckProblem&)>& problem,
                                            std::string& unreadable);

// The warnings about a written file, one line each, as sismed-export
// --check words them: "PATH:LINE: PRMIN (95) es mayor que PRMAX (90.5)"
// (formatProblem), after the listed ones "PATH: y N problemas más, M en
// total". Empty when the check found nothing.
std::vector<std::string> fileWarnings(const WrittenFile& file);

// Called now and then while rows stream in (rows written so far).
using RowProgress = std::function<void(std::int64_t rows)>;

// Writing one whole file from `rows`, in two halves (streamReportFile, then
// commitReportFile) so that the details of both files of a pair can stream
// at the same time and the files still go in place one after the other:
// details are streamed to a scratch file
// in the target's directory while rows are counted and summed, and every
// byte written goes through the file checker (the result's findings), then the
// header is put in front of them and the finished file replaces the target
// in one step (platform/scratch_file.h: without a name until complete where
// the file system allows it; a regular file's permissions at most 0664, its
// group and, for root, its owner are kept; a symbolic link is replaced, not
// followed). First, scratch files that killed runs left in that directory
// are removed (platform::sweepScratchFiles). On any failure (read error, a
// text value holding a comma or a control character (findControl with the
// column's encoding), a create/write/flush/close/rename error) throws
// sismed::Error naming the path and the reason (a file the system refuses
// to create for want of a right: cause FolderNotWritable, the folder
// `params.outputDir`); the previous file of that name is left untouched and
// no scratch file remains. Errors thrown by
// `rows` or `progress` pass through unchanged, with the same guarantee. NULL
// amounts are left out of the total; a total beyond 64 bits is refused.

// What the first half hands to the second: between the halves the details
// wait in a scratch file that no one else sees and that disappears with the
// object.
class StreamedReport {
public:
    StreamedReport();
    ~StreamedReport();
    StreamedReport(StreamedReport&& other) noexcept;
    StreamedReport& operator=(StreamedReport&& other) noexcept;

    // The file as it will be written: path, rows, total.
    const WrittenFile& file() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend StreamedReport streamReportFile(FileKind, const ReportParams&, RowSource&,
                                           const RowProgress&);
    friend WrittenFile commitReportFile(StreamedReport&&, const std::function<void()>&);
};

// The first half: checks, the sweep of old scratch files, every row read,
// checked, counted and written as a detail record. Throws as
// said above; nothing is left behind.
StreamedReport streamReportFile(FileKind kind, const ReportParams& params, RowSource& rows,
                                const RowProgress& progress = {});
// The second half: header, details behind it, the finished file in place
// of the target in one step. `placing`, when given, is called just before
// that step. Throws as said above; the previous file stays whole
// and no scratch file remains.
WrittenFile commitReportFile(StreamedReport&& report, const std::function<void()>& placing = {});

} // namespace sismed
