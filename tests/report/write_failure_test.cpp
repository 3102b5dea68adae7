// The system refusing to create, write or rename: each failure reaches the
// caller with the file's path and the system's reason, the previous file is
// kept and nothing of ours is left in the directory.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

#include "file_rights.h"
#include "report_test_support.h"

namespace sismed {
namespace {

using test::Dec;
using test::errorText;
using test::Int;
using test::readFile;
using test::Row;
using test::Txt;
using test::VectorRows;
using test::writeReportFile;

// Rows differ in their first column alone, numbered 1 to `count`, so the size of the report grows
// with `count` and a test picks the size it needs: 3 rows for a small file, 20000 to cross a
// limit.
std::vector<Row> purchaseRows(int count)
{
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i) {
        rows.push_back({Int(i), Txt("03"), Txt("20012345-3"), Dec(100), Dec(200), Dec(300),
                        Dec(400), Txt("UNIDAD"), Txt("CAJA")});
    }
    return rows;
}

class WriteFailure : public ::testing::Test {
protected:
    // Reads `params` at the moment of the call, so a test changes the output directory or the
    // branch first and then calls this. The row source is built anew for each call.
    std::string write(const std::vector<Row>& rows)
    {
        VectorRows source(rows);
        return errorText([&] { writeReportFile(FileKind::Purchases, params, source); });
    }
    std::string target() const { return dir.file(test::purchaseName()); }

    // Must stay declared before `params`: members are initialized in this order, and the
    // initializer of `params` reads the path of `dir`.
    test::ScratchDir dir;
    ReportParams params = test::standardParams(dir.path());
};

TEST_F(WriteFailure, DirectoryDoesNotExist)
{
    // The parent exists and is writable, so the empty listing at the end also shows that the
    // writer did not create the missing folder itself.
    params.outputDir = dir.file("no-such-dir");
    EXPECT_EQ(write(purchaseRows(3)),
              "No se pudo escribir el archivo " + dir.file("no-such-dir/") + test::purchaseName() +
                  ": No such file or directory");
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(WriteFailure, TargetIsADirectory)
{
    // A folder holding a file stands under the report's own name. The file inside shows afterwards
    // that the folder was neither emptied nor replaced.
    ASSERT_EQ(::mkdir(target().c_str(), 0755), 0);
    test::writeFile(target() + "/inside", "kept");
    EXPECT_EQ(write(purchaseRows(3)),
              "No se pudo escribir el archivo " + target() + ": Is a directory");
    EXPECT_EQ(dir.entries(), (std::set<std::string>{test::purchaseName()}));
    EXPECT_EQ(readFile(target() + "/inside"), "kept");
}

// The system's refusal, and the folder it refused as the error's cause.
TEST_F(WriteFailure, ReadOnlyDirectory)
{
    test::writeFile(target(), "previous");
    // Done after the previous file is written, since mode 0555 lets the folder be read and entered
    // but no entry be created or renamed in it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    std::optional<Error> refused;
    {
        // Root too is held to the bits.
        const test::PermissionBitsBind bits;
        // Root passes over permission bits unless `bits` holds it to them; the write would then
        // succeed. The mode is put back here because GTEST_SKIP returns from the test before the
        // chmod further down.
        if (::geteuid() == 0 && !bits.held()) {
            ::chmod(dir.path().c_str(), 0755);
            GTEST_SKIP() << "permission bits do not stop root here";
        }
        VectorRows source(purchaseRows(3));
        // Caught here instead of through write(), which returns the text alone: the kind, cause
        // and detail are checked too. The copy in `refused` outlives the block, so the checks run
        // once the folder is writable again.
        try {
            writeReportFile(FileKind::Purchases, params, source);
        } catch (const Error& e) {
            refused = e;
        }
    }
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_TRUE(refused);
    EXPECT_EQ(std::string(refused->what()),
              "No se pudo escribir el archivo " + target() + ": Permission denied");
    EXPECT_EQ(refused->kind(), ErrorKind::File);
    EXPECT_EQ(refused->cause(), ErrorCause::FolderNotWritable);
    // The detail is the folder that refused, not the path of the report, which stands in the
    // message.
    EXPECT_EQ(refused->detail(), dir.path());
    EXPECT_EQ(readFile(target()), "previous");
    EXPECT_EQ(dir.entries(), (std::set<std::string>{test::purchaseName()}));
}

// Lowers this process's file size limit for the test's duration: a write
// that crosses it fails with EFBIG, for root as well.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write
        // returns EFBIG instead, so this comes before the limit is lowered.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        // The soft limit alone changes. The hard one stays, so the destructor can raise the soft
        // limit again without privileges.
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        // Restored after the limit, so the default action is not back while the low limit still
        // holds.
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(WriteFailure, DiskRefusesTheDetails)
{
    test::writeFile(target(), "previous");
    std::string message;
    {
        // 65536 bytes, crossed while the records are still being written. The block ends before
        // the checks, so they run under the normal limit.
        FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.ok());
        message = write(purchaseRows(20000)); // about 1 MB of records
    }
    EXPECT_EQ(message, "No se pudo escribir el archivo " + target() + ": File too large");
    EXPECT_EQ(readFile(target()), "previous");
    EXPECT_EQ(dir.entries(), (std::set<std::string>{test::purchaseName()}));
}

TEST_F(WriteFailure, DiskRefusesTheFinishedFile)
{
    // The details fit under the limit; the header in front of them does not.
    const std::vector<Row> rows = purchaseRows(1000);
    std::int64_t detailBytes = 0;
    {
        // Writes the same rows once without a limit, in a directory of its own, to measure the
        // records instead of assuming their size.
        test::ScratchDir probe;
        params.outputDir = probe.path();
        VectorRows source(rows);
        writeReportFile(FileKind::Purchases, params, source);
        const std::string whole = readFile(probe.file(test::purchaseName()));
        // What follows the header line: in a file of 1042 bytes whose first line break is at 40,
        // 1042 - 40 - 2 = 1000 bytes of details.
        detailBytes = static_cast<std::int64_t>(whole.size() - whole.find("\r\n") - 2);
        // write() uses `params`, so the output directory must point back at `dir` before the
        // limited run.
        params.outputDir = dir.path();
    }
    test::writeFile(target(), "previous");
    std::string message;
    {
        // With 1000 bytes of details the limit is 1010. The case rests on the header line and its
        // line break taking more than 10 bytes.
        FileSizeLimit limit(static_cast<rlim_t>(detailBytes + 10));
        ASSERT_TRUE(limit.ok());
        message = write(rows);
    }
    EXPECT_EQ(message, "No se pudo escribir el archivo " + target() + ": File too large");
    EXPECT_EQ(readFile(target()), "previous");
    EXPECT_EQ(dir.entries(), (std::set<std::string>{test::purchaseName()}));
}

TEST_F(WriteFailure, NameTooLong)
{
    params.branch.id = "9";
    // The name goes into the file name after "SU": 34 + 300 + 4 = 338 bytes, over the 255 that
    // Linux file systems commonly allow for one name.
    params.branch.name = std::string(300, 'B');
    EXPECT_EQ(write(purchaseRows(1)),
              "No se pudo escribir el archivo " +
                  dir.file("MED114MCOM20180331NI000800123456SU" + std::string(300, 'B') + ".txt") +
                  ": File name too long");
    EXPECT_TRUE(dir.entries().empty());
}

} // namespace
} // namespace sismed
