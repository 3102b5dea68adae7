// Output folders and targets that cannot take the files: a read-only folder,
// a full file system (before the run and in the middle of either file), a
// read-only target and a target that is a folder. A failed file leaves the
// earlier file of that name as it was and no temporary file behind.
#include <algorithm>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "fault_support.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;

bool root()
{
    return ::geteuid() == 0;
}

// A tmpfs mounted on a folder of the test, unmounted when the object goes.
class TmpfsMount {
public:
    TmpfsMount(const fs::path& dir, const std::string& options) : dir_(dir)
    {
        if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            throw std::runtime_error("mount tmpfs on " + dir.string() + ": " + std::strerror(errno));
    }
    ~TmpfsMount() { ::umount2(dir_.c_str(), MNT_DETACH); }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    void remount(unsigned long flags, const std::string& options)
    {
        if (::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV | flags,
                    options.c_str()) != 0)
            throw std::runtime_error("remount " + dir_.string() + ": " + std::strerror(errno));
    }

private:
    fs::path dir_;
};

// Writes into `file` until the file system is full.
void fillUp(const fs::path& file)
{
    std::ofstream out(file, std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
}

class OutputFaultTest : public ::testing::Test {
protected:
    OutputFaultTest() { fs::create_directories(out()); }

    void makeCompany(int salesRows, int purchaseRows)
    {
        buildStreamingCompany(dir / "srv", "01", salesRows, purchaseRows);
    }

    fs::path out() const { return dir / "out"; }

    RunResult run() const
    {
        return runExporter({"--company", "01", "--user", "SYSDBA", "--year", "2024", "--server",
                            (dir / "srv").string(), "--out", out().string()},
                           {{"SISMED_PASSWORD", "x"}});
    }

    std::string failed(const std::string& name, const std::string& reason) const
    {
        return "compañía 01: No se pudo escribir el archivo " + (out() / name).string() + ": " +
               reason + ".\n";
    }

    // The file the sales step of a run listed on stdout.
    std::string salesLine(int rows, const std::string& total) const
    {
        return (out() / salesName).string() + "\t" + std::to_string(rows) + "\t" + total + "\n";
    }

    // A run after the fault is gone writes both files.
    void expectBothWritten()
    {
        const RunResult again = run();
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(again.code, 0);
        EXPECT_NE(readBytes(out() / salesName), previousSales);
        EXPECT_NE(readBytes(out() / purchaseName), previousPurchases);
        const RunResult check = runExporter(
            {"--check", (out() / salesName).string(), (out() / purchaseName).string()});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
    }

    TempDir dir;
};

// --- The output folder -----------------------------------------------------

TEST_F(OutputFaultTest, ReadOnlyFolder)
{
    makeCompany(3, 2);
    std::optional<TmpfsMount> mount;
    std::string reason;
    std::string advice;
    if (root()) {
        // Permissions do not stop root: a file system mounted read-only does.
        mount.emplace(out(), "size=1m");
        writePreviousFiles(out());
        mount->remount(MS_RDONLY, "size=1m");
        reason = "Read-only file system";
        advice = "La carpeta " + out().string() + " está en un disco o una unidad de solo lectura";
    } else {
        writePreviousFiles(out());
        fs::permissions(out(), fs::perms::owner_read | fs::perms::owner_exec);
        reason = "Permission denied";
        advice = "No tiene permiso para crear archivos en la carpeta " + out().string();
    }

    const RunResult r = run();
    EXPECT_EQ(r.code, 6);
    // The client's line, then what to do about this folder.
    const std::string first = failed(salesName, reason);
    EXPECT_TRUE(r.err.starts_with(first + "compañía 01: " + advice)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listFolder(out()), (std::vector<std::string>{salesName, purchaseName}));
    EXPECT_EQ(readBytes(out() / salesName), previousSales);
    EXPECT_EQ(readBytes(out() / purchaseName), previousPurchases);

    if (mount)
        mount->remount(0, "size=1m");
    else
        fs::permissions(out(), fs::perms::owner_all);
    expectBothWritten();
}

// Where the file system runs full.
enum class Full { BeforeTheRun, DuringSales, DuringPurchases };

struct FullCase {
    const char* name;
    Full when;
    int salesRows;
    int purchaseRows;
    const char* size; // of the tmpfs
};

void PrintTo(const FullCase& c, std::ostream* os)
{
    *os << c.name;
}

class FullFileSystemTest : public OutputFaultTest, public ::testing::WithParamInterface<FullCase> {
};

TEST_P(FullFileSystemTest, NoSpaceLeft)
{
    if (!root())
        GTEST_SKIP() << "needs root to mount a small tmpfs (a full file system cannot be made "
                        "otherwise without touching the machine's own file systems)";
    const FullCase& c = GetParam();
    makeCompany(c.salesRows, c.purchaseRows);
    TmpfsMount mount(out(), std::string("size=") + c.size);
    writePreviousFiles(out());
    std::vector<std::string> names{salesName, purchaseName};
    if (c.when == Full::BeforeTheRun) {
        fillUp(out() / "relleno");
        names.push_back("relleno");
    }
    const auto before = snapshot(out());

    const RunResult r = run();
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(listFolder(out()), names);
    EXPECT_EQ(readBytes(out() / purchaseName), previousPurchases);
    if (c.when == Full::DuringPurchases) {
        EXPECT_EQ(r.err, failed(purchaseName, "No space left on device"));
        EXPECT_EQ(r.out.substr(0, r.out.find('\t')), (out() / salesName).string());
        EXPECT_NE(readBytes(out() / salesName), previousSales);
    } else {
        EXPECT_EQ(r.err, failed(salesName, "No space left on device"));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(out()), before);
    }

    // Room again: the same export goes through.
    fs::remove(out() / "relleno");
    mount.remount(0, "size=16m");
    expectBothWritten();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FullFileSystemTest,
    ::testing::Values(FullCase{"BeforeTheRun", Full::BeforeTheRun, 3, 2, "64k"},
                      // About 1.4 MB of sales details.
                      FullCase{"DuringSales", Full::DuringSales, 20000, 2, "256k"},
                      // The sales file fits, the purchase details do not.
                      FullCase{"DuringPurchases", Full::DuringPurchases, 2000, 20000, "1m"}),
    [](const ::testing::TestParamInfo<FullCase>& info) { return std::string(info.param.name); });

// --- The target --------------------------------------------------------------

// A read-only file does not stop the export: the finished file is renamed
// over it, and whether a name may be replaced is up to the folder, which is
// writable. The file keeps its read-only mode, so it stays protected from
// editors and other programs, which is what the mode was set for.
TEST_F(OutputFaultTest, ReadOnlyTargetIsReplacedAndStaysReadOnly)
{
    makeCompany(3, 2);
    writePreviousFiles(out());
    for (const std::string& name : {salesName, purchaseName})
        fs::permissions(out() / name, fs::perms::owner_read | fs::perms::group_read |
                                          fs::perms::others_read);
    const RunResult r = run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(listFolder(out()), (std::vector<std::string>{salesName, purchaseName}));
    for (const std::string& name : {salesName, purchaseName})
        EXPECT_EQ(fs::status(out() / name).permissions(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read)
            << name;
    EXPECT_NE(readBytes(out() / salesName), previousSales);
    EXPECT_NE(readBytes(out() / purchaseName), previousPurchases);
    const RunResult check = runExporter(
        {"--check", (out() / salesName).string(), (out() / purchaseName).string()});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
}

class FolderTargetTest : public OutputFaultTest, public ::testing::WithParamInterface<bool> {
};

// A folder where a file should go is not replaced: the run ends with exit
// 6 and the folder keeps what it holds.
TEST_P(FolderTargetTest, FolderInThePlaceOfTheFile)
{
    const bool purchases = GetParam();
    makeCompany(3, 2);
    writePreviousFiles(out());
    const std::string name = purchases ? purchaseName : salesName;
    fs::remove(out() / name);
    fs::create_directory(out() / name);
    writeBytes(out() / name / "dentro.txt", "no tocar\r\n");
    const auto before = snapshot(out());

    const RunResult r = run();
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err, failed(name, "Is a directory"));
    EXPECT_EQ(listFolder(out()), (std::vector<std::string>{salesName, purchaseName}));
    EXPECT_EQ(snapshot(out() / name), (std::map<std::string, std::string>{{"dentro.txt", "no tocar\r\n"}}));
    if (purchases) {
        EXPECT_EQ(r.out, salesLine(3, "8.25"));
        EXPECT_NE(readBytes(out() / salesName), previousSales);
    } else {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(out()), before);
    }

    fs::remove_all(out() / name);
    if (!purchases)
        writeBytes(out() / salesName, previousSales);
    expectBothWritten();
}

INSTANTIATE_TEST_SUITE_P(Faults, FolderTargetTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "PurchaseFile" : "SalesFile");
                         });

} // namespace
} // namespace sismed::test
