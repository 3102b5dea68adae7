// sismed-export --check on files whose records are far too long to hold:
// each such record one finding, every finding listed within a few
// megabytes of memory. The checker's rules on files in bytes are tested in
// tests/report (check_rules_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

#include "cli_test_support.h"
#include "report/report_check.h"
#include "report/report_file.h"

namespace sismed::cli {
namespace {

constexpr const char* salesName = "MED113MVEN20180331NI000800123456.txt";

// ---- Records too long to hold ----------------------------------------------

// A folder for large sparse files: on tmpfs when there is one (/dev/shm),
// where a hole reads as the kernel's one page of zeros; a disk's file
// system first fills its page cache with zeros, about a second a gibibyte
// on the development machine.
class SparseDir {
public:
    SparseDir()
    {
        if (std::filesystem::is_directory("/dev/shm")) {
            std::random_device random;
            // create_directory returns false both for a name already taken and for a failure, so
            // another process's folder is not adopted. If no attempt succeeds, as when /dev/shm
            // cannot be written, path_ stays empty and the ordinary temporary folder is used
            // below.
            for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
                const std::filesystem::path candidate =
                    "/dev/shm/sismed-test-" + std::to_string(random());
                std::error_code error;
                if (std::filesystem::create_directory(candidate, error))
                    path_ = candidate;
            }
        }
        // Constructs the TempDir inside the optional and takes its path. Whether the optional
        // holds a value later tells the destructor who owns the folder.
        if (path_.empty())
            path_ = fallback_.emplace().path();
    }
    ~SparseDir()
    {
        // Without a fallback the folder was created here and must be removed here, or its files
        // would go on taking up memory in /dev/shm. The overload with an error code is used
        // because an exception leaving a destructor ends the program.
        if (!fallback_) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    // Two copies would both remove the same folder. Deleting the copy operations also leaves the
    // class without move operations.
    SparseDir(const SparseDir&) = delete;
    SparseDir& operator=(const SparseDir&) = delete;

    // A file of `start` followed by zero bytes up to `size` bytes in all,
    // without writing them. A zero byte is no line break.
    std::string file(const char* name, const std::string& start, std::uintmax_t size) const
    {
        const std::filesystem::path path = path_ / name;
        // The file must exist before it is resized, since resize_file does not create one. `size`
        // counts the bytes of `start` too, and a smaller value would cut them off.
        sismed::test::writeFile(path, start);
        std::filesystem::resize_file(path, size);
        return path.string();
    }

private:
    // Holds a value only when /dev/shm could not be used; the TempDir then owns the folder that
    // path_ names.
    std::optional<sismed::test::TempDir> fallback_;
    std::filesystem::path path_;
};

// sismed-export --check reads a file a piece at a time and holds at most
// one record of recordBound() bytes: a record far longer is one finding, on
// its line, and the check goes on (exit 7 like any other finding).
TEST(CheckCommand, RecordsTooLongToHoldAreOneFindingEach)
{
    const SparseDir dir;
    // Taken from the checker itself, so the expected messages follow when the longest valid record
    // changes.
    const std::string bound = std::to_string(recordBound(FileKind::Sales));
    // Of type uintmax_t, so that the shifts and 600 * kMiB are not computed in int.
    constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;
    constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;

    // A whole gibibyte without a line break: one header record, far too long.
    const std::string noBreaks = dir.file(salesName, "", kGiB);
    // Runs the whole command rather than checkReportFile, which takes all the bytes at once and
    // would need the full gibibyte in memory.
    sismed::test::RunResult r = sismed::test::runExporter({"--check", noBreaks});
    EXPECT_EQ(r.code, 7) << r.err;
    EXPECT_EQ(r.out, noBreaks + ":1: el registro tiene 1073741824 bytes; ningún registro válido "
                                "pasa de " + bound + " bytes\n" +
                         noBreaks + ":1: falta el salto de línea CR LF después del encabezado\n");
    EXPECT_EQ(r.err, "");
    // The next file takes the same name, because the checker needs a valid sales name for the same
    // header values.
    std::filesystem::remove(noBreaks);

    // A sales file whose one detail record is 600 MiB long: the header's
    // count still holds, its total cannot be checked.
    const std::string header = "1,1,NI,800123456,5,1,,,,2018,1,3,1,\r\n";
    // The size makes the second record exactly 600 * 1048576 = 629145600 bytes, with its starting
    // "2," counted among them.
    const std::string longLine = dir.file(salesName, header + "2,", header.size() + 600 * kMiB);
    r = sismed::test::runExporter({"--check", longLine});
    EXPECT_EQ(r.code, 7) << r.err;
    // The whole output is this one finding. The record too long to hold still counts as the one
    // row the header announces, and the empty total is not reported because the record's VENTAS
    // could not be read.
    EXPECT_EQ(r.out, longLine + ":2: el registro tiene 629145600 bytes; ningún registro válido pasa "
                                "de " + bound + " bytes\n");
    EXPECT_EQ(r.err, "");
}

// sismed-export --check prints each finding as it finds it and holds none:
// files with millions of findings are listed whole, byte for byte as
// before, within an address space of 300 MB, where holding every finding
// (a few hundred bytes each, in two wordings) ran out of memory after
// printing nothing. The output goes through awk, which keeps its first and
// last lines and counts them.
TEST(CheckCommand, ListsEveryFindingWithinAFewMegabytes)
{
#ifdef SISMED_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit a limited address space";
#else
    struct Case {
        const char* what;
        std::string bytes;
        std::string first;        // the first line printed
        std::string last;         // the last one
        std::uintmax_t count = 0; // lines printed
    };
    const std::string header = "1,1,NI,800123456,5,1,,,,2018,1,3,1,\r\n";
    // A lone CR after the header, 1 MiB of them: each is an empty record
    // with its line break and its field count wrong.
    constexpr std::size_t kCrs = std::size_t{1} << 20;
    Case crs{"lone CRs", header + std::string(kCrs, '\r'),
             ":1: la cantidad de registros del encabezado (campo 6) es 1 y el archivo tiene " +
                 std::to_string(kCrs) + " registros de detalle",
             ":" + std::to_string(kCrs + 1) + ": el registro de detalle tiene 1 campos y debe "
                                              "tener 12",
             2 * kCrs + 3};
    // Half a million details, each with a MES outside the period and
    // PRMIN above PRMAX; the header agrees with them otherwise.
    constexpr std::size_t kRecords = 500000;
    std::string details = "1,1,NI,800123456,5," + std::to_string(kRecords) + ",,,,2018,1,3," +
                          std::to_string(kRecords) + ",";
    details += std::to_string(kRecords) + "\r\n";
    for (std::size_t i = 1; i <= kRecords; ++i) {
        details += "2," + std::to_string(i) + ",05,INS,19934567-01,SI,95,90.5,1,12,FV1,FV2";
        if (i != kRecords)
            details += "\r\n";
    }
    Case doubtful{"two findings a record", std::move(details),
                  ":2: el mes \"05\" del registro está fuera del período del encabezado (01 a 03)",
                  ":" + std::to_string(kRecords + 1) + ": PRMIN (95) es mayor que PRMAX (90.5)",
                  2 * kRecords};
    // The limit is set by prlimit(1) in a POSIX shell, which a build for
    // another system (a Windows program under wine) cannot be run from.
    std::string probe;
    if (sismed::test::runProgram({"/bin/sh", "-c", "prlimit -- \"$0\" --version",
                                  sismed::test::exporterPath()},
                                 probe) != 0)
        GTEST_SKIP() << "the program cannot be run under prlimit here: " << probe;
    const SparseDir dir;
    for (Case* c : {&crs, &doubtful}) {
        SCOPED_TRACE(c->what);
        const std::string file = dir.file(salesName, c->bytes, c->bytes.size());
        c->bytes = {};
        std::string output;
        const int code = sismed::test::runProgram(
            {"/bin/sh", "-c",
             "(prlimit --as=314572800 -- \"$0\" --check \"$1\"; echo \"exit $?\") | "
             "awk 'NR == 1 { print } { before = last; last = $0 } "
             "END { print before; print last; print NR - 1 }'",
             sismed::test::exporterPath(), file},
            output);
        ASSERT_EQ(code, 0) << output;
        EXPECT_EQ(output, file + c->first + "\n" + file + c->last + "\nexit 7\n" +
                              std::to_string(c->count) + "\n");
        std::filesystem::remove(file);
    }
#endif
}

} // namespace
} // namespace sismed::cli
